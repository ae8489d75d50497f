// Cuts one file into frames of a fixed size and hands each frame to an event; a backup stores every file
// through it. The file is opened without sharing, so it cannot change while it is cut.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/FailureReason.h"
#include "container/FileSplitterClassHeaders.h"

using TOnFrameReadyEvent = std::function<void(int64_t ID, const std::vector<uint8_t>& BufferRAW)>;

class TFileSplitter {
 public:
  static constexpr int64_t FrameSizeMax = 67108864;

  // A host path or a drive path.
  const std::string& FilePath() const { return LocalOptions.FileFullPath; }
  void SetFilePath(const std::string& Value) { LocalOptions.FileFullPath = Value; }
  int64_t FrameSize() const { return LocalOptions.FrameSize; }
  void SetFrameSize(int64_t Value) { LocalOptions.FrameSize = Value; }
  // The number of the first frame to deliver; the frames before it are passed over unread.
  int64_t FrameFirst() const { return LocalOptions.FrameFirst; }
  void SetFrameFirst(int64_t Value) { LocalOptions.FrameFirst = Value; }
  const TOnFrameReadyEvent& OnFrameReadyEvent() const { return LocalOptions.FOnFrameReadyEvent; }
  void SetOnFrameReadyEvent(TOnFrameReadyEvent Value) { LocalOptions.FOnFrameReadyEvent = std::move(Value); }

  // Never raises. ErrorCode: 0 the whole file was delivered; 1 the file does not exist; 2 FrameSize is 0 or
  // negative; 3 FrameSize exceeds 64 MiB; 4 the file cannot be opened; 5 reading failed or the frame event
  // raised (the frames delivered so far stay delivered).
  bool Split(uint32_t& ErrorCode);
  // Why the last Split failed with code 4 or 5: the text of the exception (the file cannot be opened, a
  // sector cannot be read, the frame event's own failure). Empty after a success and the other codes.
  const std::string& LastErrorText() const { return LocalVariables.FailureReason.Text(); }

 private:
  struct TLocalOptions {
    std::string FileFullPath;
    int64_t FrameSize = 4096;
    int64_t FrameFirst = 0;
    TOnFrameReadyEvent FOnFrameReadyEvent;
  };
  struct TLocalVariables {
    TFailureReason FailureReason;
  };
  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
