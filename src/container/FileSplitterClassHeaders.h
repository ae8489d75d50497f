// Records of the file splitter (FileSplitterClass.h).
#pragma once

#include <cstdint>

// The codes Split leaves in ErrorCode.
struct TFileSplitterErrorCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t FileMissing = 1;
  static constexpr uint32_t FrameSizeNotPositive = 2;
  static constexpr uint32_t FrameSizeTooLarge = 3;
  static constexpr uint32_t OpenFailed = 4;
  // Reading the file, or a frame's handler, raised.
  static constexpr uint32_t ReadFailed = 5;
};
