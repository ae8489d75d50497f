/*
 * Fills a caller's array with the generator's output, beginning at byte SkipSequenceBytes.
 */
#include "container/StreamEncryptionRAWClass.h"

bool TStreamEncryptionRAW::ArrayFill(std::vector<uint8_t>& BufferSequence, uint32_t& ErrorCode) {
  // The array is emptied first, so every failing return leaves it empty.
  BufferSequence.clear();
  if (LocalClassOptions.BuildInAlhorutmType != 1) {
    ErrorCode = TStreamEncryptionErrorCode::AlgorithmUnknown;
    return false;
  }
  if (LocalOptions.LengthWhole == 0 || LocalClassOptions.SkipSequenceBytes < 0) {
    ErrorCode = TStreamEncryptionErrorCode::LengthWrong;
    return false;
  }
  BufferSequence.resize(LocalOptions.LengthWhole);
  TSequence sequence(static_cast<uint64_t>(LocalClassOptions.SkipSequenceBytes));
  sequence.Read(BufferSequence.data(), BufferSequence.size());
  ErrorCode = TStreamEncryptionErrorCode::OK;
  return true;
}
