/*
 * Decides whether to ask before repartitioning a drive and builds the question's text. The warning
 * level picks between always asking, never asking and checking the drive's content. The text names
 * the drive and lists the device's mounts.
 */
#include "gui/RepartitionQuestion.h"

#include <fstream>

#include "gui/DriveListWorks.h"
#include "language/LanguageClass.h"
#include "platform/MountTable.h"
#include "platform/RawDisk.h"

namespace {

// Any volume counts as data. Otherwise the device's first 512 bytes are read, and one non-zero
// byte is enough.
bool DriveHoldsData(const TFullDriveinformation& Drive) {
  if (!Drive.LogicalDriveArray.empty()) return true;
  std::ifstream device(Drive.PhisicalDrive.FDeviceID, std::ios::binary);
  char sector[512] = {};
  if (!device.read(sector, sizeof sector)) return true;  // unreadable: ask rather than assume empty
  for (char byte : sector)
    if (byte != 0) return true;
  return false;
}

}  // namespace

bool RepartitionQuestionNeeded(uint8_t FormatWarinigLavel, const TFullDriveinformation& Drive) {
  // Every level of 2 or more never asks, not just 2.
  if (FormatWarinigLavel >= 2) return false;
  return FormatWarinigLavel == 0 || DriveHoldsData(Drive);
}

std::string RepartitionQuestionText(const TFullDriveinformation& Drive) {
  std::string volumes;
  for (const auto& volume : Drive.LogicalDriveArray) volumes += " " + volume.DriveName;
  // Below the question, one mount a line.
  std::string mounts;
  for (const platform::MountEntry& mount : platform::RawDiskMounts(Drive.PhisicalDrive.FDeviceID)) {
    mounts += "\n" + mount.Source + " (" + mount.Type + ") " + LanguageText("Main Wizard - Repartition mounted at") +
              " " + mount.MountPoint;
  }
  // Each volume name follows a blank, so two volumes give "caption (size), n1 n2". The unmount
  // paragraph appears only when the device has mounts.
  return LanguageText("Main Wizard - Repartition question") + "\n\n" + Drive.PhisicalDrive.FCaption + " (" +
         TDriveListWorks::SizeToText(Drive.PhisicalDrive.FSize) + ")" +
         (volumes.empty() ? "" : "," + volumes) +
         (mounts.empty() ? "" : "\n\n" + LanguageText("Main Wizard - Repartition unmounts") + mounts);
}
