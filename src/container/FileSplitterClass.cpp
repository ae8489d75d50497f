#include "container/FileSplitterClass.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/FileApi.h"

bool TFileSplitter::Split(uint32_t& ErrorCode) {
  ErrorCode = 0;
  if (!platform::FileExists(LocalOptions.FileFullPath)) {
    ErrorCode = 1;
    return false;
  }
  if (LocalOptions.FrameSize <= 0) {
    ErrorCode = 2;
    return false;
  }
  if (LocalOptions.FrameSize > FrameSizeMax) {
    ErrorCode = 3;
    return false;
  }
  std::unique_ptr<platform::FileStream> file;
  try {
    file = std::make_unique<platform::FileStream>(LocalOptions.FileFullPath,
                                                  platform::fmOpenRead | platform::fmShareExclusive);
  } catch (const std::exception&) {
    ErrorCode = 4;
    return false;
  }
  try {
    int64_t frameNumber = std::max<int64_t>(0, LocalOptions.FrameFirst);
    file->SetPosition(std::min(frameNumber * LocalOptions.FrameSize, file->Size()));
    // The size is asked again before every frame.
    while (file->Position() < file->Size()) {
      const int64_t n = std::min(LocalOptions.FrameSize, file->Size() - file->Position());
      std::vector<uint8_t> frame(static_cast<size_t>(n), 0);
      if (file->Read(frame.data(), frame.size()) != frame.size()) {
        throw platform::Exception("Short read of " + LocalOptions.FileFullPath);
      }
      if (LocalOptions.FOnFrameReadyEvent) LocalOptions.FOnFrameReadyEvent(frameNumber, frame);
      ++frameNumber;
    }
    file->Close();
  } catch (const std::exception&) {
    ErrorCode = 5;
    return false;
  }
  return true;
}
