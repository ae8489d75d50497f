/*
 * Runs one collection of disks and volumes on this thread, passing the callbacks through, so they
 * fire here. An abort ends the run silently; any other std::exception goes to MainExceptionAction
 * on the main thread through Synchronize, or to stderr when none is set.
 */
#include "discovery/DriveInformationSearchThread.h"

#include <iostream>

#include "discovery/DriveInformationClass.h"

void TDeviceSearchThread::Execute() {
  try {
    TDriveInformation information;
    information.SetOnVolumeFound(LocalOptions.OnVolumeFound);
    information.SetOnPhysicalDiskFound(LocalOptions.OnPhysicalDiskFound);
    information.SetOnUnitedFound(LocalOptions.OnUnitedFound);
    information.PhysicalDisksAndVolumesCollect();
  } catch (const platform::EAbort&) {
  } catch (const std::exception& E) {
    Synchronize([this, &E] {
      if (LocalOptions.MainExceptionAction) {
        LocalOptions.MainExceptionAction(this, E);
      } else {
        std::cerr << E.what() << std::endl;
      }
    });
  }
}
