// The drive search: one background run of TDriveInformation whose found-callbacks fire on this thread.
// The owner creates it, fills the callbacks, lets it free itself, sets the lowest priority and a
// termination handler (which runs on the main thread), and starts it.
#pragma once

#include "common/ThreadClass.h"
#include "discovery/DriveInformationClassHeaders.h"
#include "log/ExceptionActionClassHeaders.h"

class TDeviceSearchThread : public TThread {
 public:
  void SetOnVolumeFound(TOnVolumeFound Value) { LocalOptions.OnVolumeFound = std::move(Value); }
  void SetOnPhysicalDiskFound(TOnPhysicalDiskFound Value) {
    LocalOptions.OnPhysicalDiskFound = std::move(Value);
  }
  void SetOnUnitedFound(TOnUnitedFound Value) { LocalOptions.OnUnitedFound = std::move(Value); }
  // Receives, on the main thread, an exception (other than an abort) that ended the search.
  void SetMainExceptionAction(TMainExceptionAction Value) {
    LocalOptions.MainExceptionAction = std::move(Value);
  }

 protected:
  void Execute() override;

 private:
  struct TLocalOptions {
    TOnVolumeFound OnVolumeFound;
    TOnPhysicalDiskFound OnPhysicalDiskFound;
    TOnUnitedFound OnUnitedFound;
    TMainExceptionAction MainExceptionAction;
  } LocalOptions;
};
