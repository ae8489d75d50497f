#include "transfer/FileReadBackClass.h"

#include <algorithm>
#include <utility>

#include "common/WorkerThreadClass.h"
#include "platform/FileStream.h"

namespace {

// The pieces are read in parts of at most this many bytes, each digested while the next is read.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

TFileReadBack::TFileReadBack(TWorkerThread& Worker) : Digester(Worker) {}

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

void TFileReadBack::Begin() {
  TLocalVariables& v = LocalVariables;
  DigestsWait();
  MD5Init(v.MD5);
  SHA1Init(v.SHA1);
  v.Bytes = 0;
  v.Failure = nullptr;
}

void TFileReadBack::Piece(platform::FileStream& Stream, size_t Count) {
  TLocalVariables& v = LocalVariables;
  if (v.Failure) return;
  const int64_t end = Stream.Position();
  try {
    Stream.SetPosition(end - static_cast<int64_t>(Count));
    for (size_t left = Count; left > 0;) {
      Digester.WaitFor(v.Tickets[v.Turn]);
      std::vector<uint8_t>& buffer = v.Buffers[v.Turn];
      buffer.resize(std::min(left, kBufferBytes));
      const size_t count = Stream.Read(buffer.data(), buffer.size());
      if (count == 0) break;
      const uint8_t* bytes = buffer.data();
      v.Tickets[v.Turn] =
          Digester.Submit([&v, bytes, count] { AtomicUnitFeed(v.MD5, v.SHA1, bytes, count); });
      v.Bytes += static_cast<int64_t>(count);
      v.Turn = 1 - v.Turn;
      left -= count;
    }
  } catch (...) {
    v.Failure = std::current_exception();
  }
  Stream.SetPosition(end);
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
