// Fetches the frames a restore will write next on a second thread: each frame is read from the image and
// checked against its atomic unit there, while the restore writes and reads back the files before it. The
// frames come out in the order they were planned; a bounded window keeps the memory small.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "collections/AtomicUnitManager.h"

class TFramesCollection;

class TFramesPrefetch {
 public:
  // Frames is only used by the fetching thread from Start until the object goes.
  TFramesPrefetch(TFramesCollection& Frames, int64_t WindowBytes);
  // Stops fetching and waits for the thread.
  ~TFramesPrefetch();
  TFramesPrefetch(const TFramesPrefetch&) = delete;
  TFramesPrefetch& operator=(const TFramesPrefetch&) = delete;

  // Plans one frame of the file that the restore writes as part of content number Content. Before Start.
  void PlanAdd(size_t Content, const TAtomicUnit& Frame);
  void Start();
  // The next planned frame of Content, as the frames collection's FrameGet left it (empty when it could
  // not be read, or when nothing more was planned). Planned frames of earlier contents that
  // were not taken are passed over.
  std::vector<uint8_t> Take(size_t Content);

 private:
  struct TPlanned {
    size_t Content;
    TAtomicUnit Frame;
  };
  struct TFetched {
    size_t Content;
    std::vector<uint8_t> Bytes;
  };
  struct TLocalVariables {
    std::vector<TPlanned> Plan;
    std::deque<TFetched> Fetched;
    int64_t FetchedBytes = 0;
    bool Stopping = false;
    bool AllFetched = false;
    // Who waits for the other now: only a waiting side is woken.
    bool FetcherWaits = false;
    bool TakerWaits = false;
    std::mutex Lock;
    std::condition_variable Changed;
    std::thread Fetcher;
  };

  void FetchAll();

  TFramesCollection& Frames;
  const int64_t WindowBytes;
  TLocalVariables LocalVariables;
};
