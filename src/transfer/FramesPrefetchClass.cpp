#include "transfer/FramesPrefetchClass.h"

#include "collections/FramesCollectionClass.h"

TFramesPrefetch::TFramesPrefetch(TFramesCollection& FramesCollection, int64_t Window)
    : Frames(FramesCollection), WindowBytes(Window) {}

TFramesPrefetch::~TFramesPrefetch() {
  {
    std::lock_guard lock(LocalVariables.Lock);
    LocalVariables.Stopping = true;
  }
  LocalVariables.Changed.notify_all();
  if (LocalVariables.Fetcher.joinable()) LocalVariables.Fetcher.join();
}

void TFramesPrefetch::PlanAdd(size_t Content, const TAtomicUnit& Frame) {
  LocalVariables.Plan.push_back({Content, Frame});
}

void TFramesPrefetch::Start() { LocalVariables.Fetcher = std::thread(&TFramesPrefetch::FetchAll, this); }

void TFramesPrefetch::FetchAll() {
  TLocalVariables& v = LocalVariables;
  for (const TPlanned& planned : v.Plan) {
    {
      // At least one frame is always let through, however large. A full window waits until half of it is
      // taken, so that the two threads wake each other once for many frames.
      std::unique_lock lock(v.Lock);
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
    if (!Frames.FrameGet(planned.Frame, fetched.Bytes, code)) fetched.Bytes.clear();
    bool wake = false;
    {
      std::lock_guard lock(v.Lock);
      v.FetchedBytes += static_cast<int64_t>(fetched.Bytes.size());
      v.Fetched.push_back(std::move(fetched));
      wake = v.TakerWaits;
    }
    if (wake) v.Changed.notify_all();
  }
  {
    std::lock_guard lock(v.Lock);
    v.AllFetched = true;
  }
  v.Changed.notify_all();
}

std::vector<uint8_t> TFramesPrefetch::Take(size_t Content) {
  TLocalVariables& v = LocalVariables;
  std::unique_lock lock(v.Lock);
  for (;;) {
    v.TakerWaits = true;
    v.Changed.wait(lock, [&] { return !v.Fetched.empty() || v.AllFetched; });
    v.TakerWaits = false;
    if (v.Fetched.empty()) return {};
    TFetched fetched = std::move(v.Fetched.front());
    v.Fetched.pop_front();
    v.FetchedBytes -= static_cast<int64_t>(fetched.Bytes.size());
    if (v.FetcherWaits && (v.Fetched.empty() || v.FetchedBytes <= WindowBytes / 2)) v.Changed.notify_all();
    if (fetched.Content >= Content) return std::move(fetched.Bytes);
  }
}
