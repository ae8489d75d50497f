// Reads back a file of several frames while a restore writes it: each piece is read from the drive right
// after it was written, while the frames that follow keep coming, so that the fetching of frames never
// waits for a whole file's check. Each piece read back is either compared with the bytes just written,
// when those were checked against their frames and the file's unit is known from them, or digested on a
// second thread while the next piece is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "collections/AtomicUnitManager.h"

class TWorkerThread;

namespace platform {
class FileStream;
}

class TFileReadBack {
 public:
  explicit TFileReadBack(TWorkerThread& Digester);
  // Waits for the digester, which may still read a piece.
  ~TFileReadBack();
  TFileReadBack(const TFileReadBack&) = delete;
  TFileReadBack& operator=(const TFileReadBack&) = delete;

  // Starts on a new file, comparing its pieces or digesting them.
  void Begin(bool Compare);
  // Reads back the Count bytes Written just before the stream's position; the position stays. A failing
  // read is kept (Failure) and ends the reading back of this file; the writing goes on.
  void Piece(platform::FileStream& Stream, const uint8_t* Written, size_t Count);
  // Waits for the digests: the unit of the bytes read back (when digesting), Size being how many.
  TAtomicUnit Finish();
  // Comparing: every byte read back so far was the one written.
  bool Same() const { return LocalVariables.Same; }
  // What ended the reading back, or nothing.
  std::exception_ptr Failure() const { return LocalVariables.Failure; }

 private:
  struct TLocalVariables {
    bool Compare = false;
    bool Same = true;
    TMD5Context MD5;
    TSHA1Context SHA1;
    int64_t Bytes = 0;
    // The parts of a piece take turns: one is digested while the next is read.
    std::vector<uint8_t> Buffers[2];
    uint64_t Tickets[2] = {0, 0};
    size_t Turn = 0;
    std::exception_ptr Failure;
  };

  void DigestsWait();
  // Takes Count bytes just read into the buffer of this turn.
  void PartTake(const uint8_t* Written, size_t Count);

  TWorkerThread& Digester;
  TLocalVariables LocalVariables;
};
