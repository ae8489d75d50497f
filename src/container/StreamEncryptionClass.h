// Scrambling of images: the built-in bit generator and the settings that its users share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/FailureReason.h"
#include "container/StreamEncryptionClassHeaders.h"

// Build constants shared by every program that writes or reads images. An image records only that it is
// scrambled, so changing any of these makes older images unreadable.
//
// K is the generator's initial state and its feedback mask. Bits 27 to 30 are clear, so the feedback is the
// primitive trinomial x^31 + x^3 + 1: the output repeats only after 2^31 - 1 bits and 64 bits of it can be
// computed at once.
constexpr uint32_t StreamEncryptionK = 0x8253A7C5;
constexpr uint32_t StreamEncryptionDataSkipSequenceBytes = 73421;
constexpr uint32_t StreamEncryptionMetaDataSkipSequenceBytes = 2201133;
// The crypt-array lengths both programs use.
constexpr uint32_t StreamEncryptionDataLengthWhole = 1048576;
constexpr uint32_t StreamEncryptionMetaDataLengthWhole = 129024;

class TStreamEncryption {
 public:
  TStreamEncryption() = default;
  virtual ~TStreamEncryption() = default;

  // 1 names the built-in generator; 0 after creation.
  uint32_t BuildInAlhorutmType() const { return LocalClassOptions.BuildInAlhorutmType; }
  void SetBuildInAlhorutmType(uint32_t value) { LocalClassOptions.BuildInAlhorutmType = value; }
  // Output bytes discarded before the sequence starts.
  int64_t SkipSequenceBytes() const { return LocalClassOptions.SkipSequenceBytes; }
  void SetSkipSequenceBytes(int64_t value) { LocalClassOptions.SkipSequenceBytes = value; }
  uint32_t LastErrorCode() const { return LocalClassVariables.LastErrorCode; }
  // Why the last operation failed, where an exception told it (a file that cannot be opened, created, read
  // or written); empty after a success and after a failure that the code explains alone.
  const std::string& LastErrorText() const { return LocalClassVariables.FailureReason.Text(); }

 protected:
  // The generator's output bytes from a given byte number on, read piece by piece.
  class TSequence {
   public:
    explicit TSequence(uint64_t firstByte);
    void Read(uint8_t* out, size_t count);

   private:
    uint64_t NextWord();

    uint64_t previousWords_[2] = {0, 0};  // the two words before the next one
    uint64_t wordIndex_ = 0;
    uint8_t pending_[8] = {};
    size_t pendingUsed_ = sizeof(pending_);
  };

  struct TLocalClassOptions {
    uint32_t BuildInAlhorutmType = 0;
    int64_t SkipSequenceBytes = 0;
  };
  struct TLocalClassVariables {
    uint32_t LastErrorCode = 0;
    TFailureReason FailureReason;
  };

  TLocalClassOptions LocalClassOptions;
  TLocalClassVariables LocalClassVariables;
};
