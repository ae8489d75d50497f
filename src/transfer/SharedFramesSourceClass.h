// What the jobs of one restore onto several targets share: the image's frames, each read, unscrambled and
// checked once on one thread and handed to every target's job, and the moments every target is known to take
// the image, before anything of any of them is unmounted, and to be open and locked, before anything is
// written to any of them.
//
// The frames wait in one window of bounded size. The reader waits while the window is full, so a slow
// target does not make it hold the whole image; only when another target is starved for frames does the
// target that holds the window's oldest frame let go: it reads what it missed from its own frames
// collection, and takes from the window again once it has caught up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collections/AtomicUnitManager.h"

class TFramesCollection;
class TFilesCollection;

// One frame of the file that a restore writes as part of content number Content: frame number Index of
// the Count frames of one path's file.
struct TPlannedFrame {
  size_t Content;
  TAtomicUnit Frame;
  size_t Index = 0;
  size_t Count = 1;
};

class TSharedFramesSource {
 public:
  // Every frame of every path of the catalogue, in the order a restore writes them; raises
  // TImageDamagedException when the catalogue cannot be walked to its end.
  static std::vector<TPlannedFrame> PlanOf(TFilesCollection& Files);

  // Frames is read by the source's own thread, which starts at once; Targets names the targets in the order
  // of their member numbers.
  TSharedFramesSource(TFramesCollection& Frames, std::vector<TPlannedFrame> Plan,
                      std::vector<std::string> Targets, int64_t WindowBytes);
  // Stops reading and waits for the thread.
  ~TSharedFramesSource();
  TSharedFramesSource(const TSharedFramesSource&) = delete;
  TSharedFramesSource& operator=(const TSharedFramesSource&) = delete;

  // The member's target takes the image. Waits until every target does, and raises
  // TDiskFormatRefusedException naming the target that did not (its job ended first), or whatever StopCheck
  // raises: it is called while waiting.
  void TargetFitWait(size_t Member, const std::function<void()>& StopCheck);
  // The same once the member's target is open and locked as well.
  void TargetReadyWait(size_t Member, const std::function<void()>& StopCheck);
  // The member starts taking frames; Own is its job's frames collection, read on the job's thread when the
  // member has fallen behind the window.
  void Join(size_t Member, TFramesCollection& Own);
  // The member's next planned frame of Content, as the frames collection's FrameGet left it (empty when it
  // could not be read). Planned frames of earlier contents that were not taken are passed over.
  std::vector<uint8_t> Take(size_t Member, const size_t Content);
  // The member's job has ended (or no longer takes frames); the others no longer wait for it.
  void Leave(size_t Member);

  // The member's target was found ready (open, locked, taking the image) and so were all the others, so
  // that the member's job went on to write.
  bool TargetPassed(size_t Member);
  // The member's target was fit for the step it had reached, but another target was not: it was held back
  // unwritten.
  bool TargetHeldBack(size_t Member);
  // The most bytes the window held at once.
  int64_t WindowPeakBytes();
  size_t TargetCount() const { return Targets.size(); }

 private:
  struct TMember {
    size_t Position = 0;
    bool Fits = false;
    bool FitsPassed = false;
    bool Ready = false;
    bool Passed = false;
    bool Joined = false;
    bool Gone = false;
    // The reader keeps the frames this member has not taken yet.
    bool Held = true;
    bool Starving = false;
    TFramesCollection* Own = nullptr;
  };
  struct TLocalVariables {
    std::deque<std::vector<uint8_t>> Window;
    // The plan index of the window's first frame.
    size_t Base = 0;
    int64_t WindowBytes = 0;
    int64_t PeakBytes = 0;
    std::vector<TMember> Members;
    bool Stopping = false;
    std::mutex Lock;
    std::condition_variable Changed;
    std::thread Reader;
  };

  // Marks the member's target at Step and waits until every target is; sets Passed of the member then.
  void StepWait(size_t Member, bool TMember::*Step, bool TMember::*Passed,
                const std::function<void()>& StopCheck);
  void ReadAll();
  // Waits, with the lock held, until the window has room for the next frame; false when nobody needs it.
  bool RoomWait(std::unique_lock<std::mutex>& Lock);
  void WindowRelease();
  bool LaggardsRelease();
  bool AnyStarving() const;
  bool AllGone() const;

  TFramesCollection& Frames;
  const std::vector<TPlannedFrame> Plan;
  const std::vector<std::string> Targets;
  const int64_t WindowBytesMax;
  TLocalVariables LocalVariables;
};
