// Reads back a file of several frames while a restore writes it: each piece is read from the drive right
// after it was written, and digested on a second thread while the next piece is written. The frames of the
// file keep coming meanwhile, so the fetching of the next frames never waits for the whole file's check.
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

  // Starts on a new file.
  void Begin();
  // Reads back the Count bytes just written before the stream's position and digests them; the position
  // stays. A failing read is kept (Failure) and ends the reading back of this file; the writing goes on.
  void Piece(platform::FileStream& Stream, size_t Count);
  // Waits for the digests: the unit of the bytes read back, Size being how many.
  TAtomicUnit Finish();
  // What ended the reading back, or nothing.
  std::exception_ptr Failure() const { return LocalVariables.Failure; }

 private:
  struct TLocalVariables {
    TMD5Context MD5;
    TSHA1Context SHA1;
    int64_t Bytes = 0;
    // The pieces take turns: one is digested while the next is read.
    std::vector<uint8_t> Buffers[2];
    uint64_t Tickets[2] = {0, 0};
    size_t Turn = 0;
    std::exception_ptr Failure;
  };

  void DigestsWait();

  TWorkerThread& Digester;
  TLocalVariables LocalVariables;
};
