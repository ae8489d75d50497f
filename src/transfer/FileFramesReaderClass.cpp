#include "transfer/FileFramesReaderClass.h"

#include <algorithm>

#include "platform/FileApi.h"
#include "platform/FileStream.h"

namespace {

// Reads until Bytes is full or the file ends; returns the count read.
size_t ReadFull(platform::FileStream& Stream, std::vector<uint8_t>& Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    const size_t count = Stream.Read(Bytes.data() + done, Bytes.size() - done);
    if (count == 0) break;
    done += count;
  }
  return done;
}

}  // namespace

TFileFramesReader::TFileFramesReader(int64_t FrameSize, int64_t HeldBytesMax) {
  LocalOptions.FrameSize = static_cast<size_t>(FrameSize);
  LocalOptions.HeldFramesMax = static_cast<size_t>(std::max<int64_t>(1, HeldBytesMax / FrameSize));
}

void TFileFramesReader::Clear() {
  TLocalVariables& v = LocalVariables;
  for (TFrame& frame : v.Frames) {
    if (v.Pool.size() < LocalOptions.HeldFramesMax && frame.Bytes.capacity() >= LocalOptions.FrameSize)
      v.Pool.push_back(std::move(frame.Bytes));
  }
  v.Frames.clear();
  v.Whole = false;
}

std::vector<uint8_t> TFileFramesReader::BufferTake() {
  TLocalVariables& v = LocalVariables;
  std::vector<uint8_t> bytes;
  if (!v.Pool.empty()) {
    bytes = std::move(v.Pool.back());
    v.Pool.pop_back();
  }
  bytes.resize(LocalOptions.FrameSize);
  return bytes;
}

uint64_t TFileFramesReader::WholeFileFeed(const std::vector<uint8_t>& Bytes) {
  TLocalVariables& v = LocalVariables;
  const uint8_t* data = Bytes.data();
  const size_t size = Bytes.size();
  return v.Worker.Submit([&v, data, size] { AtomicUnitFeed(v.MD5, v.SHA1, data, size); });
}

bool TFileFramesReader::ReadFrames(platform::FileStream& Stream, bool SingleFrame, uint64_t& Fed) {
  TLocalVariables& v = LocalVariables;
  const size_t held = LocalOptions.HeldFramesMax;
  v.FramesMD5.clear();
  bool whole = true;
  size_t count = LocalOptions.FrameSize;
  for (size_t index = 0; count == LocalOptions.FrameSize; ++index) {
    if (index >= held) v.Worker.WaitFor(v.SpareTicket[index % 2]);
    std::vector<uint8_t>& bytes = index < held ? v.Frames.emplace_back().Bytes : v.Spare[index % 2];
    if (index < held) {
      bytes = BufferTake();
    } else {
      bytes.resize(LocalOptions.FrameSize);
    }
    count = ReadFull(Stream, bytes);
    bytes.resize(count);
    if (count == 0) {
      if (index < held) v.Frames.pop_back();
      break;
    }
    // The first frame of a file listed as one frame goes to the whole-file digest only once a second one
    // shows: a file of one frame has the frame's digests.
    if (SingleFrame && index == 1) Fed = WholeFileFeed(v.Frames[0].Bytes);
    const uint8_t* data = bytes.data();
    if (index >= held) {
      // Behind the held frames only the file's digests are made: the worker makes the MD5 and this thread
      // the SHA-1, once the worker has fed the frames before.
      if (index == held) v.Worker.WaitFor(Fed);
      Fed = v.Worker.Submit([&v, data, count] { MD5Update(v.MD5, data, count); });
      SHA1Update(v.SHA1, data, count);
      v.SpareTicket[index % 2] = Fed;
      whole = false;
      continue;
    }
    TAtomicUnit& unit = v.Frames.back().Unit;
    if (SingleFrame) {
      // The worker has nothing else to do for a file of one frame: it takes the frame's MD5.
      if (index >= 1) Fed = WholeFileFeed(bytes);
      unit = AtomicUnitOfBuffer(data, count, &v.Worker);
      continue;
    }
    // The worker makes the file's MD5 and the frame's in one go over the same bytes, at about the cost of
    // one, while this thread makes the two SHA-1 the same way between its reads.
    TMD5Digest& md5 = v.FramesMD5.emplace_back();
    Fed = v.Worker.Submit([&v, &md5, data, count] {
      TMD5Context frame;
      MD5Init(frame);
      MD5UpdateBoth(v.MD5, frame, data, count);
      md5 = MD5Final(frame);
    });
    TSHA1Context frame;
    SHA1Init(frame);
    SHA1UpdateBoth(v.SHA1, frame, data, count);
    unit.SHA1 = SHA1Final(frame);
    unit.Size = static_cast<int64_t>(count);
  }
  return whole;
}

void TFileFramesReader::ReadAhead(const std::string& FileName, int64_t Size) {
  TLocalVariables& v = LocalVariables;
  if (Size <= 0 || Size > static_cast<int64_t>(LocalOptions.FrameSize)) return;
  for (const TReadAhead& ahead : v.Ahead) {
    if (ahead.FileName == FileName) return;
  }
  TReadAhead& ahead = v.Ahead.emplace_back();
  ahead.FileName = FileName;
  ahead.ListedSize = Size;
  // The worker reads every file and makes its MD5; the SHA-1 of every other file is left to this thread,
  // which makes it as it takes the file, so that both threads have about as much to do.
  v.AheadSHA1Here = !v.AheadSHA1Here;
  ahead.SHA1Here = v.AheadSHA1Here;
  ahead.Ticket = v.Worker.Submit([this, &ahead] { ReadWhole(ahead); });
}

int64_t TFileFramesReader::AheadBytes() const {
  int64_t bytes = 0;
  for (const TReadAhead& ahead : LocalVariables.Ahead) bytes += ahead.ListedSize;
  return bytes;
}

void TFileFramesReader::ReadWhole(TReadAhead& Ahead) {
  try {
    platform::FindData found;
    if (platform::FindEntry(Ahead.FileName, platform::kSearchAnyFile, found)) {
      Ahead.Unit.Size = static_cast<int64_t>(found.Size);
    }
    platform::FileStream stream(Ahead.FileName,
                                platform::FileOpenMode{platform::FileAccess::Read, platform::FileShare::None,
                                                       platform::FileDisposition::OpenExisting});
    // One byte more than a frame tells a file that grew since its folder was listed. The frame is kept at
    // its own length.
    std::vector<uint8_t>& scratch = LocalVariables.AheadScratch;
    scratch.resize(LocalOptions.FrameSize + 1);
    const size_t count = ReadFull(stream, scratch);
    if (count > LocalOptions.FrameSize) return;
    std::vector<uint8_t>& bytes = Ahead.Frame.Bytes;
    bytes.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count));
    // A file of one frame has the frame's digests; an empty one has no frame.
    if (Ahead.SHA1Here) {
      Ahead.Frame.Unit.MD5 = MD5Buffer(bytes.data(), bytes.size());
      Ahead.Frame.Unit.Size = static_cast<int64_t>(bytes.size());
    } else {
      Ahead.Frame.Unit = AtomicUnitOfBuffer(bytes.data(), bytes.size());
    }
    Ahead.Whole = true;
  } catch (...) {
    Ahead.Failure = std::current_exception();
    Ahead.Whole = true;
  }
}

bool TFileFramesReader::ReadAheadTake(const std::string& FileName, TAtomicUnit& Unit) {
  TLocalVariables& v = LocalVariables;
  // Files read ahead but not asked for (their backup ended before the read) are passed over.
  while (!v.Ahead.empty()) {
    v.Worker.WaitFor(v.Ahead.front().Ticket);
    if (v.Ahead.front().FileName == FileName) break;
    v.Ahead.pop_front();
  }
  if (v.Ahead.empty()) return false;
  TReadAhead ahead = std::move(v.Ahead.front());
  v.Ahead.pop_front();
  if (!ahead.Whole) return false;
  if (ahead.Failure) std::rethrow_exception(ahead.Failure);
  TFrame& frame = ahead.Frame;
  if (ahead.SHA1Here) frame.Unit.SHA1 = SHA1Buffer(frame.Bytes.data(), frame.Bytes.size());
  Unit = ahead.Unit;
  Unit.MD5 = frame.Unit.MD5;
  Unit.SHA1 = frame.Unit.SHA1;
  if (!frame.Bytes.empty()) v.Frames.push_back(std::move(frame));
  v.Whole = true;
  return true;
}

TAtomicUnit TFileFramesReader::Read(const std::string& FileName) {
  TLocalVariables& v = LocalVariables;
  Clear();
  TAtomicUnit unit;
  if (ReadAheadTake(FileName, unit)) return unit;
  platform::FindData found;
  if (platform::FindEntry(FileName, platform::kSearchAnyFile, found))
    unit.Size = static_cast<int64_t>(found.Size);
  platform::FileStream stream(FileName,
                              platform::FileOpenMode{platform::FileAccess::Read, platform::FileShare::None,
                                                     platform::FileDisposition::OpenExisting});
  MD5Init(v.MD5);
  SHA1Init(v.SHA1);
  uint64_t fed = 0;
  try {
    v.Whole = ReadFrames(stream, unit.Size <= static_cast<int64_t>(LocalOptions.FrameSize), fed);
  } catch (...) {
    // The worker may still digest the bytes that are about to go.
    try {
      v.Worker.WaitFor(fed);
    } catch (...) {
    }
    Clear();
    throw;
  }
  v.Worker.WaitFor(fed);
  for (size_t index = 0; index < v.FramesMD5.size(); ++index) v.Frames[index].Unit.MD5 = v.FramesMD5[index];
  if (v.Whole && v.Frames.size() == 1) {
    unit.MD5 = v.Frames[0].Unit.MD5;
    unit.SHA1 = v.Frames[0].Unit.SHA1;
  } else {
    unit.MD5 = MD5Final(v.MD5);
    unit.SHA1 = SHA1Final(v.SHA1);
  }
  return unit;
}
