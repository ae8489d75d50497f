// Reads a file once for a backup: the MD5 of the file and of its frames run together on a second thread
// while this one cuts the file into frames and makes their SHA-1, so that every byte is read once and both
// cores digest about as much. The first frames are held in memory up to a bound; the frames behind it are
// digested for the whole file only and have to be read again to be stored. A file no larger than one frame
// may be read ahead on the second thread, whole, while the file before it is stored.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "common/WorkerThreadClass.h"

namespace platform {
class FileStream;
}

class TFileFramesReader {
 public:
  struct TFrame {
    std::vector<uint8_t> Bytes;
    // The atomic unit of these very Bytes.
    TAtomicUnit Unit;
  };

  // At least one frame is held, whatever HeldBytesMax says.
  TFileFramesReader(int64_t FrameSize, int64_t HeldBytesMax);

  // The file's atomic unit as AtomicUnitOfFile makes it (Size from a directory search, digests of the bytes
  // read from a read-only open without sharing; its errors as well), while the file's first frames are
  // kept with their units.
  TAtomicUnit Read(const std::string& FileName);
  // Starts reading a file of Size bytes (as its folder listed it) on the second thread when it is no larger
  // than one frame and not read ahead already; its Read then gives what was read. Files are read in the
  // order they are asked for, and Read passes over files read ahead but never asked for.
  void ReadAhead(const std::string& FileName, int64_t Size);
  // The files read ahead and not taken yet, and the sum of their listed sizes.
  size_t AheadCount() const { return LocalVariables.Ahead.size(); }
  int64_t AheadBytes() const;
  // Drops the frames of the last read.
  void Clear();

  // The first frames of the file last read, in file order.
  const std::vector<TFrame>& Frames() const { return LocalVariables.Frames; }
  // Every frame of the file last read is among Frames.
  bool Whole() const { return LocalVariables.Whole; }
  // The second thread, idle between reads.
  TWorkerThread& Digester() { return LocalVariables.Worker; }

 private:
  struct TLocalOptions {
    size_t FrameSize = 0;
    size_t HeldFramesMax = 1;
  };
  // A file read ahead: its unit and only frame, or what its reading raised; Whole is false when the file
  // turned out larger than a frame and Read has to read it itself.
  struct TReadAhead {
    std::string FileName;
    int64_t ListedSize = 0;
    uint64_t Ticket = 0;
    TAtomicUnit Unit;
    TFrame Frame;
    bool Whole = false;
    // The worker leaves the SHA-1 to the thread that takes the file.
    bool SHA1Here = false;
    std::exception_ptr Failure;
  };
  struct TLocalVariables {
    std::vector<TFrame> Frames;
    bool Whole = false;
    // The whole-file digests, fed in file order: the MD5 on the worker, the SHA-1 here (on the worker for a
    // file listed as one frame that turned out longer).
    TMD5Context MD5;
    TSHA1Context SHA1;
    // Frame buffers of earlier files, reused so that each held frame does not cost fresh pages; at most as
    // many as frames are held.
    std::vector<std::vector<uint8_t>> Pool;
    // The MD5 of each held frame of a longer file, made on the worker together with the file's MD5.
    std::deque<TMD5Digest> FramesMD5;
    // Frames behind the held ones take turns in these buffers while the worker digests them.
    std::vector<uint8_t> Spare[2];
    uint64_t SpareTicket[2] = {0, 0};
    // Files being read or read on the worker, in the order they were asked for. The worker alone uses the
    // scratch buffer.
    std::deque<TReadAhead> Ahead;
    bool AheadSHA1Here = false;
    std::vector<uint8_t> AheadScratch;
    TWorkerThread Worker;
  };

  uint64_t WholeFileFeed(const std::vector<uint8_t>& Bytes);
  // A frame-sized buffer from the pool, or a new one.
  std::vector<uint8_t> BufferTake();
  // Reads the frames, holding the first ones; SingleFrame: the file is expected to be one frame long; Fed:
  // the ticket of the last whole-file digest job. True when every frame is held.
  bool ReadFrames(platform::FileStream& Stream, bool SingleFrame, uint64_t& Fed);
  // On the worker: reads a file of at most one frame into Ahead.
  void ReadWhole(TReadAhead& Ahead);
  // Takes the file read ahead as the last read; false when FileName was not read ahead whole.
  bool ReadAheadTake(const std::string& FileName, TAtomicUnit& Unit);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
