/*
 * Fetches the planned frames on one thread and hands them to the restore on another, through a
 * queue guarded by Lock. FetchAll walks the plan in order: a lone frame is fetched directly, and a
 * frame of a longer file goes through FetchOfFile. Take pops frames until it meets the content
 * asked for. The plan is filled before Start and is then read by the fetching thread without the
 * lock. FetcherWaits and TakerWaits are set under the lock around each wait, so either side
 * notifies only when the other sleeps, and no wakeup is lost.
 */
#include "transfer/FramesPrefetchClass.h"

#include "collections/FramesCollectionClass.h"
#include "collections/MD5calc.h"
#include "collections/SHA1Calc.h"

TFramesPrefetch::TFramesPrefetch(TFramesCollection& FramesCollection, int64_t Window)
    : Frames(FramesCollection), WindowBytes(Window) {}

TFramesPrefetch::~TFramesPrefetch() {
  {
    std::lock_guard lock(LocalVariables.Lock);
    LocalVariables.Stopping = true;
  }
  LocalVariables.Changed.notify_all();
  // Stopping is seen only before the next frame, so a frame being fetched is finished first;
  // without Start the thread is not joinable.
  if (LocalVariables.Fetcher.joinable()) LocalVariables.Fetcher.join();
}

void TFramesPrefetch::PlanAdd(const TPlannedFrame& Frame) { LocalVariables.Plan.push_back(Frame); }

void TFramesPrefetch::Start() { LocalVariables.Fetcher = std::thread(&TFramesPrefetch::FetchAll, this); }

void TFramesPrefetch::FetchAll() {
  TLocalVariables& v = LocalVariables;
  for (const TPlannedFrame& planned : v.Plan) {
    {
      // At least one frame is always let through, however large. A full window waits until half of it is
      // taken, so that the two threads wake each other once for many frames.
      std::unique_lock lock(v.Lock);
      // Example: with a window of 64 MiB, once 64 MiB or more are queued the fetcher sleeps until
      // Take has brought the queue down to 32 MiB or emptied it.
      if (!v.Fetched.empty() && v.FetchedBytes >= WindowBytes) {
        v.FetcherWaits = true;
        v.Changed.wait(lock,
                       [&] { return v.Stopping || v.Fetched.empty() || v.FetchedBytes <= WindowBytes / 2; });
        v.FetcherWaits = false;
      }
      if (v.Stopping) return;
    }
    TFetched fetched{planned.Content, {}};
    uint32_t code = 0;
    // A frame that cannot be read is handed on empty; the check of its file reports the damage.
    if (planned.Count > 1) {
      FetchOfFile(planned, fetched.Frame);
    } else if (!Frames.FrameGet(planned.Frame, fetched.Frame.Bytes, code)) {
      fetched.Frame.Bytes.clear();
    }
    bool wake = false;
    {
      std::lock_guard lock(v.Lock);
      v.FetchedBytes += static_cast<int64_t>(fetched.Frame.Bytes.size());
      v.Fetched.push_back(std::move(fetched));
      wake = v.TakerWaits;
    }
    if (wake) v.Changed.notify_all();
  }
  {
    std::lock_guard lock(v.Lock);
    // Lets a Take that waits on an empty queue return the empty frame.
    v.AllFetched = true;
  }
  v.Changed.notify_all();
}

void TFramesPrefetch::FetchOfFile(const TPlannedFrame& Planned, TFetchedFrame& Fetched) {
  TFileDigests& file = LocalVariables.File;
  // The first frame of a file starts the file's digests and size afresh and sets Sound again.
  if (Planned.Index == 0) {
    file = {};
    MD5Init(file.MD5);
    SHA1Init(file.SHA1);
  }
  std::vector<uint8_t>& bytes = Fetched.Bytes;
  uint32_t code = 0;
  if (Frames.FrameRead(Planned.Frame, bytes, code)) {
    TAtomicUnit unit;
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    const uint64_t sha1 = LocalVariables.Helper.Submit([&file, &unit, data, size] {
      TSHA1Context frame;
      SHA1Init(frame);
      SHA1UpdateBoth(file.SHA1, frame, data, size);
      unit.SHA1 = SHA1Final(frame);
    });
    TMD5Context frame;
    MD5Init(frame);
    MD5UpdateBoth(file.MD5, frame, data, size);
    unit.MD5 = MD5Final(frame);
    unit.Size = static_cast<int64_t>(size);
    // The helper's job writes unit and file through references, so it is waited for before unit is
    // read or goes out of scope.
    LocalVariables.Helper.WaitFor(sha1);
    file.Size += unit.Size;
    // A mismatching frame is handed on empty; the file's later frames are still fetched and
    // digested, but its unit is no longer given.
    if (AtomicUnitCompare(unit, Planned.Frame) != 0) {
      bytes.clear();
      file.Sound = false;
    }
  } else {
    bytes.clear();
    file.Sound = false;
  }
  if (Planned.Index + 1 == Planned.Count && file.Sound) {
    Fetched.FileUnitKnown = true;
    Fetched.FileUnit.MD5 = MD5Final(file.MD5);
    Fetched.FileUnit.SHA1 = SHA1Final(file.SHA1);
    Fetched.FileUnit.Size = file.Size;
  }
}

TFetchedFrame TFramesPrefetch::Take(size_t Content) {
  TLocalVariables& v = LocalVariables;
  std::unique_lock lock(v.Lock);
  for (;;) {
    v.TakerWaits = true;
    v.Changed.wait(lock, [&] { return !v.Fetched.empty() || v.AllFetched; });
    v.TakerWaits = false;
    if (v.Fetched.empty()) return {};
    TFetched fetched = std::move(v.Fetched.front());
    v.Fetched.pop_front();
    v.FetchedBytes -= static_cast<int64_t>(fetched.Frame.Bytes.size());
    // Wakes the fetcher only once the condition it waits on in FetchAll holds.
    if (v.FetcherWaits && (v.Fetched.empty() || v.FetchedBytes <= WindowBytes / 2)) v.Changed.notify_all();
    // Example: Take(3) with frames of contents 2, 2 and 3 queued drops both frames of content 2
    // and returns the third.
    if (fetched.Content >= Content) return std::move(fetched.Frame);
  }
}
