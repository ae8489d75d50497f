// Fills a crypt array with the generator's output; the container keeps two of them while an image is open.
#pragma once

#include <cstdint>
#include <vector>

#include "container/StreamEncryptionClass.h"

class TStreamEncryptionRAW : public TStreamEncryption {
 public:
  uint32_t LengthWhole() const { return LocalOptions.LengthWhole; }
  void SetLengthWhole(uint32_t value) { LocalOptions.LengthWhole = value; }

  // Sizes the array to LengthWhole and fills it with output bytes SkipSequenceBytes onwards.
  // ErrorCode: 0 done; 6 BuildInAlhorutmType is not 1; 7 LengthWhole is 0 or SkipSequenceBytes negative.
  // On failure the array is left empty.
  [[nodiscard]] bool ArrayFill(std::vector<uint8_t>& BufferSequence, uint32_t& ErrorCode);

 private:
  struct TLocalOptions {
    uint32_t LengthWhole = 1024;
  };
  TLocalOptions LocalOptions;
};
