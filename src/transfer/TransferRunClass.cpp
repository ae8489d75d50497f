/*
 * Derives the drive root from the profile's letter and turns a stop request into an exception.
 */
#include "transfer/TransferRunClass.h"

#include "transfer/TransferProfileClass.h"

std::string TTransferRun::DriveRoot() const { return std::string(1, Profile().DriveLetter()) + ":\\"; }

void TTransferRun::StopCheck() const {
  if (!StopRequested) return;
  // Any other transfer type counts as a restore.
  if (Profile().TransferType() == kTransferTypeBackup) throw TBackupStoppedException("the backup was stopped");
  throw TRestoreStoppedException("the restore was stopped");
}
