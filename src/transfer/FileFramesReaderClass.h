// Reads a file once for a backup: the whole-file digest runs on a second thread while this one cuts the
// file into frames and digests each of them, so that every byte is read once and both cores digest. The
// first frames are held in memory up to a bound; the frames behind it are digested for the whole file only
// and have to be read again to be stored.
#pragma once

#include <cstdint>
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
  struct TLocalVariables {
    std::vector<TFrame> Frames;
    bool Whole = false;
    // The whole-file digests, fed on the worker in file order.
    TMD5Context MD5;
    TSHA1Context SHA1;
    std::vector<uint8_t> Scratch;
    // Frames behind the held ones take turns in these buffers while the worker digests them.
    std::vector<uint8_t> Spare[2];
    uint64_t SpareTicket[2] = {0, 0};
    TWorkerThread Worker;
  };

  uint64_t WholeFileFeed(const std::vector<uint8_t>& Bytes);
  // Reads the frames, holding the first ones; SingleFrame: the file is expected to be one frame long; Fed:
  // the ticket of the last whole-file digest job. True when every frame is held.
  bool ReadFrames(platform::FileStream& Stream, bool SingleFrame, uint64_t& Fed);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
