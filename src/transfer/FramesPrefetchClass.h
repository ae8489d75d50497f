// Fetches the frames a restore will write next on a second thread: each frame is read from the image and
// checked against its atomic unit there, while the restore writes and reads back the files before it. For a
// file of several frames the file's own digests are made from the very bytes of its frames, together with
// theirs (both MD5 in one go here, both SHA-1 on a helper thread), so that the restore can compare what the
// drive gives back with those checked bytes instead of digesting it again. The frames come out in the order
// they were planned; a bounded window keeps the memory small.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "common/WorkerThreadClass.h"
#include "transfer/SharedFramesSourceClass.h"

class TFramesCollection;

struct TFetchedFrame {
  // The frame's bytes, checked against its unit; empty when the frame could not be read or did not match,
  // or when nothing more was planned.
  std::vector<uint8_t> Bytes;
  // With the last frame of a file of several frames, all of them read and matching: the unit of the file's
  // bytes.
  bool FileUnitKnown = false;
  TAtomicUnit FileUnit;
};

class TFramesPrefetch {
 public:
  // Frames is only used by the fetching thread from Start until the object goes.
  TFramesPrefetch(TFramesCollection& Frames, int64_t WindowBytes);
  // Stops fetching and waits for the thread.
  ~TFramesPrefetch();
  TFramesPrefetch(const TFramesPrefetch&) = delete;
  TFramesPrefetch& operator=(const TFramesPrefetch&) = delete;

  // Plans one frame of the file that the restore writes as part of a content. Before Start.
  void PlanAdd(const TPlannedFrame& Frame);
  void Start();
  // The next planned frame of Content. Planned frames of earlier contents that were not taken are passed
  // over.
  TFetchedFrame Take(size_t Content);

 private:
  struct TFetched {
    size_t Content;
    TFetchedFrame Frame;
  };
  // The digests of the file whose frames are being fetched; Sound while all its frames matched.
  struct TFileDigests {
    TMD5Context MD5;
    TSHA1Context SHA1;
    int64_t Size = 0;
    bool Sound = true;
  };
  struct TLocalVariables {
    std::vector<TPlannedFrame> Plan;
    std::deque<TFetched> Fetched;
    int64_t FetchedBytes = 0;
    bool Stopping = false;
    bool AllFetched = false;
    // Who waits for the other now: only a waiting side is woken.
    bool FetcherWaits = false;
    bool TakerWaits = false;
    std::mutex Lock;
    std::condition_variable Changed;
    TFileDigests File;
    TWorkerThread Helper;
    std::thread Fetcher;
  };

  void FetchAll();
  // A frame of a file of several frames, digested with the file.
  void FetchOfFile(const TPlannedFrame& Planned, TFetchedFrame& Fetched);

  TFramesCollection& Frames;
  const int64_t WindowBytes;
  TLocalVariables LocalVariables;
};
