/*
 * XORs the source file with the generator's output, starting at byte SkipSequenceBytes, and writes
 * the result to a destination that must not exist yet. It works one BlockLength at a time: it
 * draws the next block of the sequence, reads the next piece of the file and XORs the piece with
 * the block. Any exception after both files are open becomes code 5 and keeps its text.
 */
#include "container/StreamEncryptionDecryptClass.h"

#include <exception>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileApi.h"

// Runs the main overload and stores its code in LastErrorCode, which the main overload itself
// never sets.
bool TStreamEncryptionDecrypt::DecryptNow() {
  uint32_t code = 0;
  const bool result = DecryptNow(code);
  LocalClassVariables.LastErrorCode = code;
  return result;
}

bool TStreamEncryptionDecrypt::DecryptNow(uint32_t& ErrorCode) {
  LocalClassVariables.FailureReason.Clear();
  const std::string& sourcePath = LocalOptions.FileFullPathDecryptSource;
  const std::string& targetPath = LocalOptions.FileFullPathDecryptDestanation;
  // The algorithm is checked before the files, so a wrong type gives code 6 even when the files
  // are missing.
  if (LocalClassOptions.BuildInAlhorutmType != 1) {
    ErrorCode = TStreamEncryptionErrorCode::AlgorithmUnknown;
    return false;
  }
  if (!platform::FileExists(sourcePath)) {
    ErrorCode = TStreamEncryptionErrorCode::SourceMissing;
    return false;
  }
  // An existing destination is refused rather than overwritten.
  if (platform::FileExists(targetPath)) {
    ErrorCode = TStreamEncryptionErrorCode::TargetExists;
    return false;
  }
  std::unique_ptr<platform::FileStream> source;
  try {
    source =
        std::make_unique<platform::FileStream>(sourcePath, platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::exception&) {
    LocalClassVariables.FailureReason.KeepCurrentException();
    ErrorCode = TStreamEncryptionErrorCode::SourceOpenFailed;
    return false;
  }
  std::unique_ptr<platform::FileStream> target;
  try {
    target =
        std::make_unique<platform::FileStream>(targetPath, platform::fmCreate | platform::fmShareExclusive);
  } catch (const std::exception&) {
    LocalClassVariables.FailureReason.KeepCurrentException();
    ErrorCode = TStreamEncryptionErrorCode::TargetCreateFailed;
    return false;
  }
  try {
    // A negative skip is raised inside the try, so it gives code 5 and not code 7, after the
    // destination has already been created.
    if (LocalClassOptions.SkipSequenceBytes < 0) throw platform::Exception("Negative skip count");
    TSequence sequence(static_cast<uint64_t>(LocalClassOptions.SkipSequenceBytes));
    std::vector<uint8_t> block(BlockLength);
    std::vector<uint8_t> piece(BlockLength);
    for (;;) {
      // A whole block is drawn even for a last piece that is short. The unused bytes are never
      // needed again, so each piece meets the sequence exactly where the file offset says it
      // should.
      sequence.Read(block.data(), block.size());
      const size_t got = source->Read(piece.data(), piece.size());
      for (size_t i = 0; i < got; ++i) piece[i] ^= block[i];
      target->Write(piece.data(), got);
      // A 2.5 MiB source takes three passes of 1 MiB, 1 MiB and 0.5 MiB and stops on the short
      // read. An empty source reads 0 bytes, writes 0 bytes and leaves an empty destination.
      if (got < piece.size() || source->Position() >= source->Size()) break;
    }
    target->Close();
    source->Close();
  } catch (const std::exception&) {
    LocalClassVariables.FailureReason.KeepCurrentException();
    ErrorCode = TStreamEncryptionErrorCode::Failed;
    return false;
  }
  ErrorCode = TStreamEncryptionErrorCode::OK;
  return true;
}
