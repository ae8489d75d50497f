/*
 * Shares one reading of an image's frames among the restore jobs of several targets. PlanOf lists
 * every frame in the order a restore writes them, and the constructor starts a reader thread that
 * walks that plan. The reader appends each frame to a window and waits in RoomWait while the
 * window is full. Each job calls Join and then Take; a member the window has left behind reads
 * from its own collection until it is back inside the window. TargetFitWait and TargetReadyWait
 * are barriers that the members pass only together, and Leave lets the reader and those barriers
 * stop waiting for a job that has ended.
 */
#include "transfer/SharedFramesSourceClass.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "collections/FilesCollcetionClass.h"
#include "collections/FramesCollectionClass.h"
#include "drive/DiskFormatClassHeaders.h"
#include "transfer/CatalogueCheckWorks.h"
#include "transfer/TransferClassHeaders.h"

namespace {

// How often a target waiting for the others looks whether it was asked to stop.
constexpr auto kStopLookInterval = std::chrono::milliseconds(100);

// A frame that cannot be read is handed on empty; the check of its file reports the damage.
std::vector<uint8_t> FrameRead(TFramesCollection& Frames, const TAtomicUnit& Frame) {
  std::vector<uint8_t> bytes;
  uint32_t code = 0;
  // The error code is not passed on, and whatever a failed FrameGet left in bytes is cleared, so
  // the frame arrives empty.
  if (!Frames.FrameGet(Frame, bytes, code)) bytes.clear();
  return bytes;
}

}  // namespace

std::vector<TPlannedFrame> TSharedFramesSource::PlanOf(TFilesCollection& Files) {
  std::vector<TPlannedFrame> plan;
  size_t content = 0;
  Files.SetOnEnumerateAllCallBack([&](const TAtomicUnit&, const TPreferenceArray& Paths,
                                      const TFrameMetaInfoArray& FileFrames, bool& Next) {
    // Each path of a content gets its own run of the content's frames, because the file is written
    // once per path: a content with 2 paths and 3 frames adds 6 entries, all with the same Content
    // number.
    for (size_t path = 0; path < Paths.size(); ++path) {
      for (size_t index = 0; index < FileFrames.size(); ++index)
        plan.push_back({content, FileFrames[index].AtomicUnit, index, FileFrames.size()});
    }
    ++content;
    Next = true;
  });
  uint32_t code = 0;
  const bool walked = Files.FileEnumerateAll(code);
  // WalkCheck is what raises when the enumeration did not reach the catalogue's end.
  TCatalogueCheckWorks::WalkCheck(walked, code, Files.LastErrorText());
  return plan;
}

TSharedFramesSource::TSharedFramesSource(TFramesCollection& FramesCollection,
                                         std::vector<TPlannedFrame> Planned,
                                         std::vector<std::string> TargetNames, int64_t WindowBytes)
    : Frames(FramesCollection),
      Plan(std::move(Planned)),
      Targets(std::move(TargetNames)),
      WindowBytesMax(WindowBytes) {
  // Members is sized before the reader starts, because RoomWait and WindowRelease read it from the
  // first frame on.
  LocalVariables.Members.resize(Targets.size());
  LocalVariables.Reader = std::thread(&TSharedFramesSource::ReadAll, this);
}

TSharedFramesSource::~TSharedFramesSource() {
  {
    std::lock_guard lock(LocalVariables.Lock);
    // With Stopping set, RoomWait returns false and ReadAll ends before its next frame; a frame
    // already being read is finished first, and join waits for it.
    LocalVariables.Stopping = true;
  }
  LocalVariables.Changed.notify_all();
  if (LocalVariables.Reader.joinable()) LocalVariables.Reader.join();
}

void TSharedFramesSource::TargetFitWait(size_t Member, const std::function<void()>& StopCheck) {
  StepWait(Member, &TMember::Fits, &TMember::FitsPassed, StopCheck);
}

void TSharedFramesSource::TargetReadyWait(size_t Member, const std::function<void()>& StopCheck) {
  StepWait(Member, &TMember::Ready, &TMember::Passed, StopCheck);
}

void TSharedFramesSource::StepWait(size_t Member, bool TMember::*Step, bool TMember::*Passed,
                                   const std::function<void()>& StopCheck) {
  TLocalVariables& v = LocalVariables;
  std::unique_lock lock(v.Lock);
  v.Members[Member].*Step = true;
  v.Changed.notify_all();
  for (;;) {
    bool all = true;
    for (size_t other = 0; other < v.Members.size(); ++other) {
      const TMember& m = v.Members[other];
      // A member that has ended without reaching this step never will, so every waiting member
      // raises, naming that target. For example, with three targets, if the third leaves before
      // marking Fits, the first two raise and name it.
      if (m.Gone && !(m.*Step)) {
        throw TDiskFormatRefusedException(Targets[other] + " cannot be restored, so no target is written");
      }
      all = all && m.*Step;
    }
    if (all) {
      v.Members[Member].*Passed = true;
      return;
    }
    // The timed wait runs StopCheck at least every 100 ms even without a notify. The lock is
    // released around StopCheck because it may raise, and holding the lock would stall the reader.
    v.Changed.wait_for(lock, kStopLookInterval);
    lock.unlock();
    StopCheck();
    lock.lock();
  }
}

void TSharedFramesSource::Join(size_t Member, TFramesCollection& Own) {
  std::lock_guard lock(LocalVariables.Lock);
  TMember& m = LocalVariables.Members[Member];
  m.Joined = true;
  m.Own = &Own;
}

std::vector<uint8_t> TSharedFramesSource::Take(size_t Member, const size_t Content) {
  TLocalVariables& v = LocalVariables;
  std::unique_lock lock(v.Lock);
  TMember& m = v.Members[Member];
  while (m.Position < Plan.size() && Plan[m.Position].Content < Content) ++m.Position;
  if (m.Position >= Plan.size()) return {};
  for (;;) {
    if (m.Position < v.Base) {
      // The window went on without this member: it reads the frame itself, on its own thread.
      const TAtomicUnit frame = Plan[m.Position++].Frame;
      m.Held = false;
      TFramesCollection& own = *m.Own;
      lock.unlock();
      return FrameRead(own, frame);
    }
    if (m.Position < v.Base + v.Window.size()) {
      // The frame is copied, not moved, because other members may still take the same entry.
      std::vector<uint8_t> bytes = v.Window[m.Position - v.Base];
      ++m.Position;
      // Back inside the window, the member holds frames again, so WindowRelease keeps the frames
      // it has not taken yet; the notify lets RoomWait drop what it has just passed.
      m.Held = true;
      v.Changed.notify_all();
      return bytes;
    }
    // Starving tells RoomWait that a member is waiting at the window's end, which is the only case
    // in which LaggardsRelease runs.
    m.Starving = true;
    v.Changed.notify_all();
    v.Changed.wait(lock);
    m.Starving = false;
  }
}

void TSharedFramesSource::Leave(size_t Member) {
  {
    std::lock_guard lock(LocalVariables.Lock);
    // A gone member is ignored by WindowRelease and LaggardsRelease, makes the others' StepWait
    // raise if it had not reached the step, and stops the reader once every member is gone.
    LocalVariables.Members[Member].Gone = true;
  }
  LocalVariables.Changed.notify_all();
}

bool TSharedFramesSource::TargetPassed(size_t Member) {
  std::lock_guard lock(LocalVariables.Lock);
  return LocalVariables.Members[Member].Passed;
}

bool TSharedFramesSource::TargetHeldBack(size_t Member) {
  std::lock_guard lock(LocalVariables.Lock);
  const TMember& m = LocalVariables.Members[Member];
  return (m.Fits && !m.FitsPassed) || (m.Ready && !m.Passed);
}

int64_t TSharedFramesSource::WindowPeakBytes() {
  std::lock_guard lock(LocalVariables.Lock);
  return LocalVariables.PeakBytes;
}

void TSharedFramesSource::ReadAll() {
  TLocalVariables& v = LocalVariables;
  for (const TPlannedFrame& planned : Plan) {
    {
      std::unique_lock lock(v.Lock);
      // The lock is held only for the wait; the frame is read without it.
      if (!RoomWait(lock)) return;
    }
    std::vector<uint8_t> bytes = FrameRead(Frames, planned.Frame);
    {
      std::lock_guard lock(v.Lock);
      // The new frame becomes plan index Base + Window.size(), so Window holds plan entries Base
      // onward in order, and Take's indexing relies on that.
      v.WindowBytes += static_cast<int64_t>(bytes.size());
      v.PeakBytes = std::max(v.PeakBytes, v.WindowBytes);
      v.Window.push_back(std::move(bytes));
    }
    v.Changed.notify_all();
  }
}

bool TSharedFramesSource::RoomWait(std::unique_lock<std::mutex>& Lock) {
  TLocalVariables& v = LocalVariables;
  for (;;) {
    if (v.Stopping || AllGone()) return false;
    WindowRelease();
    // At least one frame is always let through, however large.
    if (v.Window.empty() || v.WindowBytes < WindowBytesMax) return true;
    // After laggards are let go, the loop runs WindowRelease again, which can now drop the oldest
    // frames.
    if (AnyStarving() && LaggardsRelease()) continue;
    v.Changed.wait(Lock);
  }
}

// Drops the frames every member that is held has taken; members that have not joined yet hold them all.
void TSharedFramesSource::WindowRelease() {
  TLocalVariables& v = LocalVariables;
  // With no held, live member, lowest stays at the maximum and the whole window is dropped.
  size_t lowest = std::numeric_limits<size_t>::max();
  for (const TMember& m : v.Members) {
    if (!m.Gone && m.Held) lowest = std::min(lowest, m.Position);
  }
  while (!v.Window.empty() && v.Base < lowest) {
    v.WindowBytes -= static_cast<int64_t>(v.Window.front().size());
    v.Window.pop_front();
    ++v.Base;
  }
}

// The members that hold the window's oldest frame while another waits for a new one are let go; they read
// what they miss themselves. A member still preparing its target is waited for. False when none was let go.
bool TSharedFramesSource::LaggardsRelease() {
  bool released = false;
  for (TMember& m : LocalVariables.Members) {
    // Position == Base picks the members whose next frame is the window's oldest; once they are
    // released, WindowRelease can move Base past it.
    if (m.Joined && m.Held && !m.Gone && !m.Starving && m.Position == LocalVariables.Base) {
      m.Held = false;
      released = true;
    }
  }
  return released;
}

bool TSharedFramesSource::AnyStarving() const {
  return std::any_of(LocalVariables.Members.begin(), LocalVariables.Members.end(),
                     [](const TMember& m) { return m.Starving && !m.Gone; });
}

bool TSharedFramesSource::AllGone() const {
  // all_of over an empty Members is true, so a source with no targets reads no frame.
  return std::all_of(LocalVariables.Members.begin(), LocalVariables.Members.end(),
                     [](const TMember& m) { return m.Gone; });
}
