// Runs one transfer on its thread as the programs do, and what it ended with; the profiles of the
// transfers between the tests' disk images and image files.
#pragma once

#include <string>
#include <vector>

#include "TransferTestServices.h"
#include "TransferTestVolumes.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

namespace transfertest {

struct Outcome {
  bool result = false;
  std::vector<std::string> lines;
  std::vector<std::string> notices;
  // Exceptions the thread had no reason for.
  std::vector<std::string> unexpected;
};

// A backup of the disk into the image, the disk known by a letter of Letters.
inline TTransferProfile BackupProfile(DiskLetters& letters, const std::string& disk, const std::string& image,
                                      uint8_t createAs = kBackupCreateAsRegular) {
  TTransferProfile profile;
  profile.SetTransferType(kTransferTypeBackup);
  profile.SetDriveLetter(letters.Letter(disk));
  profile.SetPhysicalDrivePath(disk);
  profile.SetBackupCreateAs(createAs);
  profile.SetBackupSaveToFileFullPath(image);
  return profile;
}

// A restore of the image onto the disk, the disk known by a letter of Letters.
inline TTransferProfile RestoreProfile(DiskLetters& letters, const std::string& disk,
                                       const std::string& image) {
  TTransferProfile profile;
  profile.SetTransferType(kTransferTypeRestore);
  profile.SetDriveLetter(letters.Letter(disk));
  profile.SetPhysicalDrivePath(disk);
  profile.SetRestoreFileFullPath(image);
  return profile;
}

inline Outcome TransferRun(TTransferClassThread& thread, TTransferProfile& profile,
                           const TTransferOptions& options, TransferServices& services) {
  Outcome outcome;
  thread.TransferObj().SetTransferProfile(&profile);
  thread.TransferObj().SetTransferOptions(options);
  thread.SetLog(&services.Log());
  thread.SetMainExceptionAction(
      [&](TThread*, const std::exception& E) { outcome.unexpected.push_back(E.what()); });
  thread.Start();
  thread.WaitFor();
  outcome.result = thread.OperationResult();
  outcome.lines = thread.ErrorMessageLines();
  outcome.notices = thread.NoticeLines();
  return outcome;
}

}  // namespace transfertest
