/*
 * Builds the options a job starts from and runs one transfer: Start picks the backup or restore
 * run from the profile's transfer type and runs it on the calling thread until it ends.
 */
#include "transfer/TransferClass.h"

#include <limits>

#include "container/StreamEncryptionClass.h"
#include "transfer/ImageFileWorksHeaders.h"
#include "transfer/BackupRunClass.h"
#include "transfer/RestoreRunClass.h"
#include "transfer/TransferImageClass.h"
#include "transfer/TransferProfileClass.h"

TTransferOptions TransferOptionsStandard(const std::string& ApplicationFolder) {
  TTransferOptions o;
  o.FrameSize = 524288;
  o.FramesCacheApplicable = true;
  o.FileSize = std::numeric_limits<int64_t>::max();
  o.WriteBufferEnabled = true;
  o.WriteBufferSize = 4194304;
  o.SFXShift = kSelfExtractingShift;
  o.SFXFilePath = ApplicationFolder + "RedarOvu/Kestrova/SFX/Vidodivi.exe";
  o.Encryption = true;
  o.EncryptionType = 1;
  o.EncryptionCryptArrayDataLengthWhole = StreamEncryptionDataLengthWhole;
  o.EncryptionCryptArrayDataSkipSequenceBytes = StreamEncryptionDataSkipSequenceBytes;
  o.EncryptionCryptArrayMetaDataLengthWhole = StreamEncryptionMetaDataLengthWhole;
  o.EncryptionCryptArrayMetaDataSkipSequenceBytes = StreamEncryptionMetaDataSkipSequenceBytes;
  return o;
}

bool TTransfer::Start() {
  // Without a profile, false is returned before any image is made.
  if (LocalOptions.TransferProfile == nullptr) return false;
  // The run goes before the image it reads and writes.
  TTransferImage image;
  switch (LocalOptions.TransferProfile->TransferType()) {
    case kTransferTypeBackup:
      // The run is a temporary, destroyed at the end of the return statement while image still
      // lives. StopRequested is passed by reference, so a StopRequest from another thread reaches
      // the running job.
      return TBackupRun(LocalOptions, image, LocalVariables.StopRequested).Run();
    case kTransferTypeRestore:
      return TRestoreRun(LocalOptions, image, LocalVariables.StopRequested).Run();
    default:
      return false;
  }
}
