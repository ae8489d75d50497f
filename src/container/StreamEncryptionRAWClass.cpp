#include "container/StreamEncryptionRAWClass.h"

bool TStreamEncryptionRAW::ArrayFill(std::vector<uint8_t>& BufferSequence, uint32_t& ErrorCode) {
  BufferSequence.clear();
  if (LocalClassOptions.BuildInAlhorutmType != 1) {
    ErrorCode = 6;
    return false;
  }
  if (LocalOptions.LengthWhole == 0 || LocalClassOptions.SkipSequenceBytes < 0) {
    ErrorCode = 7;
    return false;
  }
  BufferSequence.resize(LocalOptions.LengthWhole);
  TSequence sequence(static_cast<uint64_t>(LocalClassOptions.SkipSequenceBytes));
  sequence.Read(BufferSequence.data(), BufferSequence.size());
  ErrorCode = 0;
  return true;
}
