/*
 * Reads back each piece just written, in parts of at most kBufferBytes, and either compares each
 * part with the written bytes on the spot or hands it to the digester. Two buffers take turns, so
 * one part is digested while the next is read. Begin resets the state and waits for jobs still
 * pending, Piece may follow any number of times, and Finish waits for the digests before reading
 * them out.
 */
#include "transfer/FileReadBackClass.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/WorkerThreadClass.h"
#include "platform/FileStream.h"

namespace {

// The pieces are read in parts of at most this many bytes, each digested while the next is read.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

TFileReadBack::TFileReadBack(TWorkerThread& Worker) : Digester(Worker) {}

// The digester's jobs point into this object's buffers and digest contexts, so they are waited for
// before it goes; any exception from that wait is swallowed.
TFileReadBack::~TFileReadBack() {
  try {
    DigestsWait();
  } catch (...) {
  }
}

void TFileReadBack::DigestsWait() {
  TLocalVariables& v = LocalVariables;
  for (uint64_t& ticket : v.Tickets) Digester.WaitFor(std::exchange(ticket, 0));
}

void TFileReadBack::Begin(bool Compare) {
  TLocalVariables& v = LocalVariables;
  // Jobs of the previous file may still be feeding MD5 and SHA1, which are reset next.
  DigestsWait();
  MD5Init(v.MD5);
  SHA1Init(v.SHA1);
  v.Compare = Compare;
  v.Same = true;
  v.Bytes = 0;
  v.Failure = nullptr;
}

void TFileReadBack::Piece(platform::FileStream& Stream, const uint8_t* Written, size_t Count) {
  TLocalVariables& v = LocalVariables;
  // Once a read has failed, the later pieces of this file are skipped until the next Begin.
  if (v.Failure) return;
  const int64_t end = Stream.Position();
  try {
    Stream.SetPosition(end - static_cast<int64_t>(Count));
    // Example: a piece of 2.5 MiB is read as 1 MiB into buffer 0, then 1 MiB into buffer 1 while
    // buffer 0 is digested, then 0.5 MiB into buffer 0 after its job is done.
    for (size_t done = 0; done < Count;) {
      Digester.WaitFor(v.Tickets[v.Turn]);
      std::vector<uint8_t>& buffer = v.Buffers[v.Turn];
      buffer.resize(std::min(Count - done, kBufferBytes));
      const size_t count = Stream.Read(buffer.data(), buffer.size());
      // A read that gives nothing before Count bytes came back counts as a difference and ends the
      // piece.
      if (count == 0) {
        v.Same = false;
        break;
      }
      PartTake(Written + done, count);
      done += count;
    }
  } catch (...) {
    v.Failure = std::current_exception();
  }
  // Runs even after a failure, so the writing goes on at the end of the piece.
  Stream.SetPosition(end);
}

void TFileReadBack::PartTake(const uint8_t* Written, size_t Count) {
  TLocalVariables& v = LocalVariables;
  const uint8_t* bytes = v.Buffers[v.Turn].data();
  v.Bytes += static_cast<int64_t>(Count);
  if (v.Compare) {
    v.Same = v.Same && std::memcmp(bytes, Written, Count) == 0;
    return;
  }
  // The job reads this turn's buffer, which is not refilled until its ticket has been waited for;
  // the turn flips only when digesting.
  v.Tickets[v.Turn] = Digester.Submit([&v, bytes, Count] { AtomicUnitFeed(v.MD5, v.SHA1, bytes, Count); });
  v.Turn = 1 - v.Turn;
}

TAtomicUnit TFileReadBack::Finish() {
  TLocalVariables& v = LocalVariables;
  DigestsWait();
  TAtomicUnit unit;
  unit.MD5 = MD5Final(v.MD5);
  unit.SHA1 = SHA1Final(v.SHA1);
  unit.Size = v.Bytes;
  return unit;
}
