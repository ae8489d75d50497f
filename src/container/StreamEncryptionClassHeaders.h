// Records of the scrambling classes (StreamEncryptionClass.h).
#pragma once

#include <cstdint>

// The codes the scrambling classes leave in ErrorCode, one numbering for all of them.
struct TStreamEncryptionErrorCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t SourceMissing = 1;
  static constexpr uint32_t TargetExists = 2;
  static constexpr uint32_t SourceOpenFailed = 3;
  static constexpr uint32_t TargetCreateFailed = 4;
  // Reading, scrambling or writing raised.
  static constexpr uint32_t Failed = 5;
  // BuildInAlhorutmType names no generator.
  static constexpr uint32_t AlgorithmUnknown = 6;
  // An empty array, or a negative skip count.
  static constexpr uint32_t LengthWrong = 7;
};
