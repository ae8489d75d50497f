/*
 * Checks the settings and the file, opens it exclusively, then reads it frame by frame from frame
 * FrameFirst and passes each frame's number and bytes to the frame event. Every frame has
 * FrameSize bytes except the last one, which may be shorter. Any failure returns false with a
 * code, and codes 4 and 5 also keep the exception text.
 */
#include "container/FileSplitterClass.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/FileApi.h"

bool TFileSplitter::Split(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  ErrorCode = TFileSplitterErrorCode::OK;
  if (!platform::FileExists(LocalOptions.FileFullPath)) {
    ErrorCode = TFileSplitterErrorCode::FileMissing;
    return false;
  }
  if (LocalOptions.FrameSize <= 0) {
    ErrorCode = TFileSplitterErrorCode::FrameSizeNotPositive;
    return false;
  }
  if (LocalOptions.FrameSize > FrameSizeMax) {
    ErrorCode = TFileSplitterErrorCode::FrameSizeTooLarge;
    return false;
  }
  std::unique_ptr<platform::FileStream> file;
  try {
    file = std::make_unique<platform::FileStream>(LocalOptions.FileFullPath,
                                                  platform::fmOpenRead | platform::fmShareExclusive);
  } catch (const std::exception&) {
    LocalVariables.FailureReason.KeepCurrentException();
    ErrorCode = TFileSplitterErrorCode::OpenFailed;
    return false;
  }
  try {
    // A negative FrameFirst starts at frame 0. The start position is clamped to the file size, so
    // a first frame past the end delivers nothing and still returns true.
    int64_t frameNumber = std::max<int64_t>(0, LocalOptions.FrameFirst);
    file->SetPosition(std::min(frameNumber * LocalOptions.FrameSize, file->Size()));
    // The size is asked again before every frame. One buffer serves every frame.
    std::vector<uint8_t> frame;
    while (file->Position() < file->Size()) {
      // For a 10000-byte file with FrameSize 4096 and FrameFirst 1, the loop starts at 4096 and
      // delivers frame 1 with 4096 bytes, then frame 2 with 1808 bytes.
      const int64_t n = std::min(LocalOptions.FrameSize, file->Size() - file->Position());
      frame.resize(static_cast<size_t>(n));
      // Each frame must be read whole; a shorter read ends Split with code 5.
      if (file->Read(frame.data(), frame.size()) != frame.size()) {
        throw platform::Exception("Short read of " + LocalOptions.FileFullPath);
      }
      // Without an event the frames are still read and checked, but nobody receives them.
      if (LocalOptions.FOnFrameReadyEvent) LocalOptions.FOnFrameReadyEvent(frameNumber, frame);
      ++frameNumber;
    }
    file->Close();
  } catch (const std::exception&) {
    LocalVariables.FailureReason.KeepCurrentException();
    ErrorCode = TFileSplitterErrorCode::ReadFailed;
    return false;
  }
  return true;
}
