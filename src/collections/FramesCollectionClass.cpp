/*
 * Stores content pieces (frames) in one stream and finds them by atomic unit. After the 76-byte
 * header come 12 status bytes (the next frame ID and a corrupted flag), then the frames one after
 * another: each is a header with ID, reserved word, bit mask and atomic unit, followed by the
 * unit's Size raw bytes. New content is appended at the end, a deletion only sets the deleted bit,
 * adding the same content again clears it, and CollectionDefrag moves live frames down over
 * deleted ones. An optional B-tree cache maps each unit to its frame's position and is rebuilt by
 * a full scan at open; without it every lookup scans the stream. A running flag, set during
 * defragmentation and enumeration, makes most other operations refuse with Busy.
 */
#include "collections/FramesCollectionClass.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionStreamTools.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/FileApi.h"

using FramesCollectionClassHeaders::EFramesCollectionStreamError;

namespace {

// The stream is held exclusively: a new one is created, and an existing one is opened for reading
// and writing.
constexpr uint16_t kModeCreate = platform::fmCreate | platform::fmShareExclusive;
constexpr uint16_t kModeOpen = platform::fmOpenReadWrite | platform::fmShareExclusive;
using Code = TFramesCollectionErrorCode;
// The status follows the 76-byte header directly and is rewritten on its own whenever the next ID
// or the corrupted flag changes.
constexpr int64_t kStatusPosition = 76;
// 8 bytes of next ID and 4 bytes of flags.
constexpr size_t kStatusSize = 12;
constexpr uint32_t kStatusCorrupted = 1;
constexpr int64_t kFrameHeaderSize = TFramesCollection::FrameHeaderSize;
// Stream reads and writes take 32-bit counts.
constexpr size_t kIOPiece = size_t{1} << 30;

bool Failed(uint32_t& ErrorCode, uint32_t Result) {
  ErrorCode = Result;
  return false;
}

bool Done(uint32_t& ErrorCode, uint32_t Result = Code::OK) {
  ErrorCode = Result;
  return true;
}

// Used + Adding stays below Limit, without overflowing.
bool FitsBelow(int64_t Used, int64_t Adding, int64_t Limit) { return Limit > Used && Adding < Limit - Used; }

// The running mark for the time of one scan or defragmentation, cleared however it ends.
class TRunningMark {
 public:
  explicit TRunningMark(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~TRunningMark() { flag_ = false; }
  TRunningMark(const TRunningMark&) = delete;
  TRunningMark& operator=(const TRunningMark&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TFramesCollection::TFramesCollection() {
  // The cache orders records by atomic unit alone, so a probe needs only its unit filled in.
  CollectionCacheBTree.SetComparisonCallback(
      [](const void* FirstKey, const void* SecondKey, TBalance& Result) {
        Result = static_cast<TBalance>(
            AtomicUnitCompare(static_cast<const TCollectionCacheRecord*>(FirstKey)->FileInfo.AtomicUnit,
                              static_cast<const TCollectionCacheRecord*>(SecondKey)->FileInfo.AtomicUnit));
      });
  // The tree owns its records and frees them on delete and wipe; CacheRecordAdd hands a record
  // over only after Add succeeds.
  CollectionCacheBTree.SetDeleteCallback(
      [](void* Data) { delete static_cast<TCollectionCacheRecord*>(Data); });
}

// Releases the stream without writing anything; the status is written by the operations that
// change it.
TFramesCollection::~TFramesCollection() { StreamRelease(); }

// ---------------------------------------------------------------------------------------------------------
// Open and close

bool TFramesCollection::CollectionOpen(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (LocalVariables.CollcectionIsOpen) return Failed(ErrorCode, Code::AlreadyOpen);
  if (LocalOptions.FileName.empty()) return Failed(ErrorCode, Code::FileNameEmpty);
  if (LocalOptions.FileFolder.empty()) return Failed(ErrorCode, Code::FolderEmpty);
  try {
    // A missing stream is created with a header and a status made from the current next ID and
    // flag.
    if (!StreamExists()) {
      StreamCreate(kModeCreate);
      StreamHeaderWrite();
      LocalVariables.CollcectionIsOpen = true;
      return Done(ErrorCode);
    }
    StreamCreate(kModeOpen);
    // A failed data-header check leaves its own code (DataHeaderFirst onwards) and releases the
    // stream again.
    if (!CollectionDataHeaderCheck(*Stream, UnicleFileID, Code::DataHeaderFirst, ErrorCode)) {
      StateClear();
      return false;
    }
    StatusRead();
    // Marked open before the corrupted test, so a corrupted collection can still be closed or
    // dropped while OperationAllowed refuses it everything else.
    LocalVariables.CollcectionIsOpen = true;
    if (LocalVariables.CollectionCorrupted) return Failed(ErrorCode, Code::Corrupted);
    // A stream whose frames cannot be walked throws here and ends as StreamFailed, with the
    // collection closed by StateClear.
    CacheAndCountersRebuild();
    return Done(ErrorCode);
  } catch (const std::exception&) {
    StateClear();
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
}

bool TFramesCollection::CollectionClose(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalVariables.CollcectionIsOpen) return Failed(ErrorCode, Code::NotOpen);
  // Refused while the running flag is set, for example from inside an enumeration callback.
  if (LocalVariables.CollcectionDefragProcessing) return Failed(ErrorCode, Code::Busy);
  // Nothing is written: frames and status were stored when they changed.
  StateClear();
  return Done(ErrorCode);
}

bool TFramesCollection::StreamExists() {
  // A file is looked up by folder plus name, a container stream by its ID.
  if (LocalOptions.OutputTo == TStreamIO::IOTypeFile) {
    return platform::FileExists(LocalOptions.FileFolder + LocalOptions.FileName);
  }
  if (LocalOptions.OutputTo != TStreamIO::IOTypeContainer) {
    throw platform::Exception("Frames collection: unknown output " + std::to_string(LocalOptions.OutputTo));
  }
  // Checked here because CollectionOpen calls this before StreamCreate, which uses the container
  // without a check.
  if (LocalOptions.StreamIOContainer == nullptr) throw platform::Exception("Frames collection: no container");
  return LocalOptions.StreamIOContainer->StreamExists(LocalOptions.StreamIOIOID);
}

void TFramesCollection::StreamCreate(uint16_t Mode) {
  Stream = std::make_unique<TStreamIO>(LocalOptions.FileFolder + LocalOptions.FileName, Mode,
                                       static_cast<uint8_t>(LocalOptions.OutputTo), LocalOptions.StreamIOIOID,
                                       LocalOptions.StreamIOIOName);
  if (LocalOptions.OutputTo == TStreamIO::IOTypeContainer)
    LocalOptions.StreamIOContainer->StreamIORegister(Stream.get());
}

// The 76-byte header and the 12 status bytes, as two writes: the status is rewritten on its own.
void TFramesCollection::StreamHeaderWrite() {
  const std::string header = CollectionHeaderBytes(LocalOptions.ProgramInfo, UnicleFileID);
  WriteAt(0, header.data(), header.size());
  StatusWrite();
}

void TFramesCollection::StatusRead() {
  std::string bytes(kStatusSize, '\0');
  ReadAt(kStatusPosition, bytes.data(), bytes.size());
  TRecordReader fields(bytes);
  LocalVariables.CollectionNextID = fields.Int64();
  // Only the lowest flag bit is read; StatusWrite writes the other bits as zero.
  LocalVariables.CollectionCorrupted = (fields.UInt32() & kStatusCorrupted) != 0;
}

void TFramesCollection::StatusWrite() {
  std::string bytes;
  TRecordWriter fields(bytes);
  fields.Int64(LocalVariables.CollectionNextID);
  fields.UInt32(LocalVariables.CollectionCorrupted ? kStatusCorrupted : 0);
  WriteAt(kStatusPosition, bytes.data(), bytes.size());
}

void TFramesCollection::StreamRelease() { Stream.reset(); }

// The full reset shared by close and a failed open; nothing is written to the stream before it is
// released.
void TFramesCollection::StateClear() {
  StreamRelease();
  CacheWipe();
  CountersClear();
  LocalVariables.CollectionNextID = 0;
  LocalVariables.CollectionCorrupted = false;
  LocalVariables.CollcectionDefragProcessing = false;
  LocalVariables.CollcectionIsOpen = false;
}

// The order decides the code when several conditions hold: a corrupted, read-only collection
// reports Corrupted, and a closed one always reports NotOpen.
bool TFramesCollection::OperationAllowed(bool Change, uint32_t& ErrorCode) const {
  if (!LocalVariables.CollcectionIsOpen) return Failed(ErrorCode, Code::NotOpen);
  if (LocalVariables.CollectionCorrupted) return Failed(ErrorCode, Code::Corrupted);
  if (LocalVariables.CollcectionDefragProcessing) return Failed(ErrorCode, Code::Busy);
  if (Change && LocalOptions.ModeReadOnly) return Failed(ErrorCode, Code::ReadOnly);
  return true;
}

// Called only from catch blocks, where the exception being handled supplies the kept text.
bool TFramesCollection::FailedOnException(uint32_t& ErrorCode, uint32_t Result) {
  LocalVariables.FailureReason.KeepCurrentException();
  return Failed(ErrorCode, Result);
}

// ---------------------------------------------------------------------------------------------------------
// Stream access

void TFramesCollection::ReadAt(int64_t Position, void* Buffer, size_t Count) {
  // Reads run in pieces of at most 2^30 bytes because Read takes a 32-bit count, so a 3 GiB read
  // is three calls. Any short read throws, so a partial buffer is never returned as success.
  Stream->SetPosition(Position);
  auto* bytes = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const auto piece = static_cast<int32_t>(std::min(Count, kIOPiece));
    if (Stream->Read(bytes, piece) != piece) {
      throw EFramesCollectionStreamError("Frames collection: short read at " + std::to_string(Position));
    }
    bytes += piece;
    Count -= static_cast<size_t>(piece);
  }
}

void TFramesCollection::WriteAt(int64_t Position, const void* Buffer, size_t Count) {
  // Pieces the data like ReadAt does; a short write throws and may leave the bytes written so far
  // in the stream.
  Stream->SetPosition(Position);
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const auto piece = static_cast<int32_t>(std::min(Count, kIOPiece));
    if (Stream->Write(bytes, piece) != piece) {
      throw EFramesCollectionStreamError("Frames collection: short write at " + std::to_string(Position));
    }
    bytes += piece;
    Count -= static_cast<size_t>(piece);
  }
}

TFramesCollection::TFrameMetaInfo TFramesCollection::FrameHeaderRead(int64_t Shift, int64_t StreamSize) {
  // The whole header must fit before the end of the stream.
  if (StreamSize - Shift < kFrameHeaderSize) {
    throw EFramesCollectionStreamError("Frames collection: frame header cut short at " +
                                       std::to_string(Shift));
  }
  std::string bytes(kFrameHeaderSize, '\0');
  ReadAt(Shift, bytes.data(), bytes.size());
  TRecordReader fields(bytes);
  TFrameMetaInfo info;
  info.ID = fields.Int64();
  info.Reserved1 = fields.UInt32();
  info.BitMask = fields.UInt32();
  info.AtomicUnit = fields.AtomicUnit();
  // A negative size or a payload running past the end is rejected, so a scan always moves forward
  // by at least the header size and never leaves the stream.
  if (info.AtomicUnit.Size < 0 || info.AtomicUnit.Size > StreamSize - Shift - kFrameHeaderSize) {
    throw EFramesCollectionStreamError("Frames collection: frame at " + std::to_string(Shift) +
                                       " runs past the end of the stream");
  }
  return info;
}

void TFramesCollection::FrameHeaderWrite(int64_t Shift, const TFrameMetaInfo& Info) {
  std::string bytes;
  TRecordWriter fields(bytes);
  // The field order must match FrameHeaderRead.
  fields.Int64(Info.ID);
  fields.UInt32(Info.Reserved1);
  fields.UInt32(Info.BitMask);
  fields.AtomicUnit(Info.AtomicUnit);
  WriteAt(Shift, bytes.data(), bytes.size());
}

void TFramesCollection::FramesScan(
    int64_t From, const std::function<bool(const TFrameMetaInfo& Info, int64_t Shift)>& Visit) {
  // The size is taken once, and From must be the start of a frame.
  const int64_t size = Stream->Size();
  for (int64_t shift = From; shift < size;) {
    const TFrameMetaInfo info = FrameHeaderRead(shift, size);
    // Visit returns false to stop; whatever it recorded about that frame stays with the caller.
    if (!Visit(info, shift)) return;
    shift += kFrameHeaderSize + info.AtomicUnit.Size;
  }
}

TFramesCollection::TLocateResult TFramesCollection::FrameLocate(const TAtomicUnit& Unit, int64_t& Shift) {
  // With the cache on, a hit gives the position at once; a miss is reported as NotFound unless
  // StandardSearchTryIfCasheFailed asks for a scan as well.
  if (LocalOptions.CasheApplicable) {
    TCollectionCacheRecord probe;
    probe.FileInfo.AtomicUnit = Unit;
    void* found = nullptr;
    uint32_t code = 0;
    if (CollectionCacheBTree.Get(&probe, found, code)) {
      Shift = static_cast<const TCollectionCacheRecord*>(found)->Shift;
      return TLocateResult::Found;
    }
    // A failing tree lookup, as opposed to a plain miss, is Failed and never falls back to the
    // scan.
    if (code != TBTreeErrorCode::OK) return TLocateResult::Failed;
    if (!LocalOptions.StandardSearchTryIfCasheFailed) return TLocateResult::NotFound;
  }
  return ScanFor(Unit, Shift) ? TLocateResult::Found : TLocateResult::NotFound;
}

bool TFramesCollection::ScanFor(const TAtomicUnit& Unit, int64_t& Shift) {
  // The first frame with an equal unit wins, deleted or not, which is the same frame the cache
  // keeps.
  bool found = false;
  FramesScan(StreamHeaderSize, [&](const TFrameMetaInfo& Info, int64_t At) {
    if (AtomicUnitCompare(Info.AtomicUnit, Unit) != 0) return true;
    Shift = At;
    found = true;
    return false;
  });
  return found;
}

// ---------------------------------------------------------------------------------------------------------
// Frames

bool TFramesCollection::FrameAdd(const std::vector<uint8_t>& BufferRaw, TFrameMetaInfo& NewFrameMetaInfo,
                                 uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!OperationAllowed(true, ErrorCode)) return false;
  // Checked before digesting the buffer; the overload below repeats both checks.
  if (BufferRaw.empty()) return Failed(ErrorCode, Code::BufferWrong);
  return FrameAdd(BufferRaw, AtomicUnitOfBuffer(BufferRaw.data(), BufferRaw.size()), NewFrameMetaInfo,
                  ErrorCode);
}

bool TFramesCollection::FrameAdd(const std::vector<uint8_t>& BufferRaw, const TAtomicUnit& BufferUnit,
                                 TFrameMetaInfo& NewFrameMetaInfo, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!OperationAllowed(true, ErrorCode)) return false;
  if (BufferRaw.empty()) return Failed(ErrorCode, Code::BufferWrong);
  // The ID is the next one to be given out; it becomes the frame's ID only if the content is new.
  NewFrameMetaInfo = TFrameMetaInfo();
  NewFrameMetaInfo.ID = LocalVariables.CollectionNextID;
  NewFrameMetaInfo.AtomicUnit = BufferUnit;
  int64_t shift = 0;
  TLocateResult located;
  try {
    // Only the scan can throw here, on a damaged stream.
    located = FrameLocate(NewFrameMetaInfo.AtomicUnit, shift);
  } catch (const std::exception&) {
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  if (located == TLocateResult::Failed) return Failed(ErrorCode, Code::NotLocated);
  // Known content is not stored twice: a live frame gives true with AlreadyStored, and a deleted
  // one is brought back.
  if (located == TLocateResult::Found) return FrameReactivate(shift, ErrorCode);
  return FrameStore(BufferRaw, NewFrameMetaInfo, ErrorCode);
}

bool TFramesCollection::FrameAdd(const std::vector<uint8_t>& BufferRaw, uint32_t& ErrorCode) {
  TFrameMetaInfo discarded;
  return FrameAdd(BufferRaw, discarded, ErrorCode);
}

bool TFramesCollection::FrameReactivate(int64_t Shift, uint32_t& ErrorCode) {
  TFrameMetaInfo stored;
  TFrameMetaInfo live;
  try {
    stored = FrameHeaderRead(Shift, Stream->Size());
    if (!stored.Deleted()) return Done(ErrorCode, Code::AlreadyStored);
    live = stored;
    // Only the deleted bit changes; the payload was never removed.
    live.BitMask &= ~TFrameMetaInfo::BitDeleted;
    FrameHeaderWrite(Shift, live);
  } catch (const std::exception&) {
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  // Moves the frame from the deleted counters to the live ones: a 4096-byte frame takes 1 and 4096
  // off the deleted count and size and adds them to the live ones.
  CountFrame(stored, -1);
  CountFrame(live, +1);
  if (LocalOptions.CasheApplicable) {
    TCollectionCacheRecord* record = CacheRecordGet(live.AtomicUnit);
    // The stream header is already rewritten when this fails.
    if (record == nullptr) return Failed(ErrorCode, Code::ReactivatedRecordMissing);
    record->FileInfo.BitMask = live.BitMask;
  }
  return Done(ErrorCode);
}

bool TFramesCollection::FrameStore(const std::vector<uint8_t>& BufferRaw, const TFrameMetaInfo& Info,
                                   uint32_t& ErrorCode) {
  try {
    // A new frame always goes at the end of the stream.
    const int64_t shift = Stream->Size();
    const int64_t needed = static_cast<int64_t>(BufferRaw.size()) + kFrameHeaderSize;
    // Example: with FileSize 1000, a stream of 900 bytes and 100 bytes needed, the test 100 < 100
    // fails, so the stream never reaches FileSize.
    if (!FitsBelow(shift, needed, LocalOptions.FileSize)) return Failed(ErrorCode, Code::FileSizeReached);
    if (!SpaceCheck(needed, ErrorCode)) return false;
    try {
      FrameHeaderWrite(shift, Info);
      WriteAt(shift + kFrameHeaderSize, BufferRaw.data(), BufferRaw.size());
    } catch (const std::exception&) {
      // A partly written frame is cut off, or the collection is marked corrupted, and then the
      // error goes on to the outer handler.
      StoreUndo(shift);
      throw;
    }
    // Counters, cache, next ID and status change only after the header and the payload are both
    // written.
    CountFrame(Info, +1);
    if (LocalOptions.CasheApplicable) CacheRecordAdd(Info, shift);
    ++LocalVariables.CollectionNextID;
    StatusWrite();
  } catch (const std::exception&) {
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  return Done(ErrorCode);
}

bool TFramesCollection::SpaceCheck(int64_t Needed, uint32_t& ErrorCode) {
  // For a container, the free space is the value ContainerFreeSpace holds; for a file, the disk's
  // free space for the folder replaces it.
  uint64_t available = ContainerFreeSpace;
  if (LocalOptions.OutputTo == TStreamIO::IOTypeFile) {
    uint64_t total = 0;
    if (!platform::GetDiskFreeSpace(LocalOptions.FileFolder, available, total))
      return Failed(ErrorCode, Code::FreeSpaceUnknown);
  }
  if (available < static_cast<uint64_t>(Needed)) return Failed(ErrorCode, Code::FreeSpaceShort);
  return true;
}

// A frame written only in part would make every later record unreadable: cut it off again. Where the
// stream cannot be cut (a container), the collection is marked corrupted so that nothing is stored behind it.
void TFramesCollection::StoreUndo(int64_t Shift) {
  try {
    // Success is judged by the size read back, not by the call returning.
    Stream->SetSize(Shift);
    if (Stream->Size() == Shift) return;
  } catch (const std::exception&) {
  }
  LocalVariables.CollectionCorrupted = true;
  try {
    // Errors here are swallowed because the caller rethrows the error of the failed store.
    StatusWrite();
  } catch (const std::exception&) {
  }
}

bool TFramesCollection::FrameGet(const TAtomicUnit& FrameInfo, std::vector<uint8_t>& BufferRaw,
                                 uint32_t& ErrorCode) {
  if (!FrameRead(FrameInfo, BufferRaw, ErrorCode)) return false;
  // The bytes are digested again; a mismatch gives FrameDamaged, with the bytes read left in
  // BufferRaw.
  if (AtomicUnitCompare(AtomicUnitOfBuffer(BufferRaw.data(), BufferRaw.size()), FrameInfo) != 0) {
    return Failed(ErrorCode, Code::FrameDamaged);
  }
  return Done(ErrorCode);
}

bool TFramesCollection::FrameRead(const TAtomicUnit& FrameInfo, std::vector<uint8_t>& BufferRaw,
                                  uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!OperationAllowed(false, ErrorCode)) return false;
  // BufferRaw must come in empty.
  if (!BufferRaw.empty()) return Failed(ErrorCode, Code::BufferWrong);
  try {
    int64_t shift = 0;
    // A cache failure is reported as FrameNotFound here. The deleted bit is not checked, so a
    // deleted frame is read like a live one.
    if (FrameLocate(FrameInfo, shift) != TLocateResult::Found) return Failed(ErrorCode, Code::FrameNotFound);
    const TFrameMetaInfo stored = FrameHeaderRead(shift, Stream->Size());
    // The size comes from the stored header, which FrameHeaderRead has checked against the end of
    // the stream.
    BufferRaw.resize(static_cast<size_t>(stored.AtomicUnit.Size));
    ReadAt(shift + kFrameHeaderSize, BufferRaw.data(), BufferRaw.size());
  } catch (const std::exception&) {
    // On failure the buffer is left empty.
    BufferRaw.clear();
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  return Done(ErrorCode);
}

bool TFramesCollection::FrameDelete(const TAtomicUnit& FrameInfo, uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!OperationAllowed(true, ErrorCode)) return false;
  if (FrameInfo.Size <= 0) return Failed(ErrorCode, Code::SizeNotPositive);
  TFrameMetaInfo stored;
  TFrameMetaInfo deleted;
  try {
    int64_t shift = 0;
    const TLocateResult located = FrameLocate(FrameInfo, shift);
    if (located == TLocateResult::NotFound) return Failed(ErrorCode, Code::DeleteNotFound);
    if (located == TLocateResult::Failed) return Failed(ErrorCode, Code::NotLocated);
    stored = FrameHeaderRead(shift, Stream->Size());
    // Guards against a cache record that points at another frame.
    if (AtomicUnitCompare(stored.AtomicUnit, FrameInfo) != 0) return Failed(ErrorCode, Code::OtherUnit);
    deleted = stored;
    // Only the bit changes; the payload stays until a defragmentation. Deleting a frame that is
    // already deleted leaves the counters unchanged, since both calls below then move it within
    // the deleted pair.
    deleted.BitMask |= TFrameMetaInfo::BitDeleted;
    FrameHeaderWrite(shift, deleted);
  } catch (const std::exception&) {
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  CountFrame(stored, -1);
  CountFrame(deleted, +1);
  if (LocalOptions.CasheApplicable) {
    TCollectionCacheRecord* record = CacheRecordGet(FrameInfo);
    if (record == nullptr) return Failed(ErrorCode, Code::CacheRecordMissing);
    record->FileInfo.BitMask = deleted.BitMask;
  }
  return Done(ErrorCode);
}

// ---------------------------------------------------------------------------------------------------------
// Cache and counters

void TFramesCollection::CacheRecordAdd(const TFrameMetaInfo& Info, int64_t Shift) {
  // Ownership stays with the unique_ptr until the tree has taken the record, so every early return
  // or throw frees it.
  auto record = std::make_unique<TCollectionCacheRecord>();
  record->FileInfo = Info;
  record->Shift = Shift;
  uint32_t code = 0;
  // A unit stored twice keeps its first frame, the one a scan finds too.
  if (CollectionCacheBTree.ExistanceCheck(record.get(), code)) return;
  if (code != TBTreeErrorCode::OK || !CollectionCacheBTree.Add(record.get(), code)) {
    throw platform::Exception("Frames collection: the cache cannot take a record");
  }
  record.release();
}

TFramesCollection::TCollectionCacheRecord* TFramesCollection::CacheRecordGet(const TAtomicUnit& Unit) {
  TCollectionCacheRecord probe;
  probe.FileInfo.AtomicUnit = Unit;
  void* found = nullptr;
  uint32_t code = 0;
  if (!CollectionCacheBTree.Get(&probe, found, code)) return nullptr;
  // The pointer stays owned by the tree and is valid until the record is deleted or the tree is
  // wiped.
  return static_cast<TCollectionCacheRecord*>(found);
}

void TFramesCollection::CacheWipe() {
  uint32_t code = 0;
  // Deleting a cache record cannot fail, so the wipe always succeeds.
  (void)CollectionCacheBTree.Wipe(code);
}

void TFramesCollection::CountersClear() {
  LocalVariables.FramesNonDeletedCounter = 0;
  LocalVariables.FramesNonDeletedSize = 0;
  LocalVariables.FramesDeletedCounter = 0;
  LocalVariables.FramesDeletedSize = 0;
}

void TFramesCollection::CountFrame(const TFrameMetaInfo& Info, int Direction) {
  // Direction is +1 to count a frame in and -1 to take it out; the frame's deleted bit chooses
  // which pair of counters moves.
  const int64_t size = Direction * Info.AtomicUnit.Size;
  if (Info.Deleted()) {
    LocalVariables.FramesDeletedCounter += static_cast<uint32_t>(Direction);
    LocalVariables.FramesDeletedSize += size;
  } else {
    LocalVariables.FramesNonDeletedCounter += static_cast<uint32_t>(Direction);
    LocalVariables.FramesNonDeletedSize += size;
  }
}

// The counters change only when the whole stream could be walked; a failed walk leaves the cache empty.
void TFramesCollection::CacheAndCountersRebuild() {
  CacheWipe();
  // A copy of the variables keeps the old counters for the restore below.
  const TLocalVariables counters = LocalVariables;
  CountersClear();
  try {
    FramesScan(StreamHeaderSize, [this](const TFrameMetaInfo& Info, int64_t Shift) {
      // Deleted frames get cache records too, so FrameLocate can find them for FrameReactivate.
      if (LocalOptions.CasheApplicable) CacheRecordAdd(Info, Shift);
      CountFrame(Info, +1);
      return true;
    });
  } catch (const std::exception&) {
    CacheWipe();
    LocalVariables.FramesNonDeletedCounter = counters.FramesNonDeletedCounter;
    LocalVariables.FramesNonDeletedSize = counters.FramesNonDeletedSize;
    LocalVariables.FramesDeletedCounter = counters.FramesDeletedCounter;
    LocalVariables.FramesDeletedSize = counters.FramesDeletedSize;
    throw;
  }
}

void TFramesCollection::SetCacheApplicable(bool Value) {
  // Ignored while the running flag is set, so the cache cannot change under a walk.
  if (Value == LocalOptions.CasheApplicable || LocalVariables.CollcectionDefragProcessing) return;
  LocalOptions.CasheApplicable = Value;
  if (!Value) {
    CacheWipe();
    return;
  }
  // While the collection is closed, only the option changes; the next open builds the cache.
  if (!LocalVariables.CollcectionIsOpen) return;
  try {
    CacheAndCountersRebuild();
  } catch (const std::exception&) {
    // A failed rebuild leaves the cache off and empty.
    LocalOptions.CasheApplicable = false;
  }
}

void TFramesCollection::SetFileFolder(const std::string& Value) {
  LocalOptions.FileFolder = Value;
  if (!Value.empty() && Value.back() != '/' && Value.back() != '\\') {
    LocalOptions.FileFolder += platform::IsDrivePath(Value) ? '\\' : '/';
  }
}

// ---------------------------------------------------------------------------------------------------------
// Drop, defragmentation, enumeration

// The stream is cut first: a stream that cannot be cut (a container's) is then left exactly as it was.
bool TFramesCollection::CollectionDrop(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  // There is no corrupted check: dropping is the way to clear a corrupted collection.
  if (!LocalVariables.CollcectionIsOpen) return Failed(ErrorCode, Code::NotOpen);
  if (LocalVariables.CollcectionDefragProcessing) return Failed(ErrorCode, Code::Busy);
  if (LocalOptions.ModeReadOnly) return Failed(ErrorCode, Code::ReadOnly);
  try {
    // Cut to the header size, which keeps the header and status in place.
    Stream->SetSize(StreamHeaderSize);
  } catch (const std::exception&) {
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  CacheWipe();
  CountersClear();
  LocalVariables.CollectionNextID = 0;
  LocalVariables.CollectionCorrupted = false;
  try {
    // Header and status are rewritten with next ID 0 and the flag clear; if that fails, the
    // collection is marked corrupted in memory only.
    StreamHeaderWrite();
  } catch (const std::exception&) {
    LocalVariables.CollectionCorrupted = true;
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  return Done(ErrorCode);
}

bool TFramesCollection::CollectionDefrag(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!OperationAllowed(true, ErrorCode)) return false;
  // A container's stream never shrinks: moving frames down there would only leave a broken tail.
  if (LocalOptions.OutputTo == TStreamIO::IOTypeContainer && LocalVariables.FramesDeletedCounter > 0) {
    // Refused with StreamFailed; with no deleted frames, a container's stream is walked and left
    // at its size.
    return Failed(ErrorCode, Code::StreamFailed);
  }
  // Blocks the other operations and SetCacheApplicable until this returns.
  TRunningMark running(LocalVariables.CollcectionDefragProcessing);
  try {
    // Positions change during the move, so the cache is wiped first and rebuilt afterwards; the
    // rebuild also brings the deleted counters to zero.
    CacheWipe();
    DefragRun();
    CacheAndCountersRebuild();
  } catch (const std::exception&) {
    LocalVariables.FailureReason.KeepCurrentException();
    // The stream may be half moved: the corrupted status is written so that a later open reports
    // it, and only CollectionDrop clears it.
    LocalVariables.CollectionCorrupted = true;
    try {
      StatusWrite();
    } catch (const std::exception&) {
    }
    return Failed(ErrorCode, Code::Corrupted);
  }
  return Done(ErrorCode);
}

// Runs of live frames move down over the deleted ones, in stream order; the stream is then cut behind the
// last moved byte.
void TFramesCollection::DefragRun() {
  const int64_t size = Stream->Size();
  // write starts at the first deleted frame, or at the end when there is none, in which case
  // nothing moves.
  int64_t write = size;
  FramesScan(StreamHeaderSize, [&](const TFrameMetaInfo& Info, int64_t Shift) {
    if (!Info.Deleted()) return true;
    write = Shift;
    return false;
  });
  // Example: after the header H come A live (100 bytes with its header), B deleted (50), C live
  // (70), D deleted (30) and E live (20). write starts at H+100; C moves there and write becomes
  // H+170; E then moves to H+170, write becomes H+190, and the stream is cut to H+190, the 190
  // live bytes.
  for (int64_t position = write; position < size;) {
    int64_t start = size;
    FramesScan(position, [&](const TFrameMetaInfo& Info, int64_t Shift) {
      if (Info.Deleted()) return true;
      start = Shift;
      return false;
    });
    if (start == size) break;
    int64_t end = size;
    FramesScan(start, [&](const TFrameMetaInfo& Info, int64_t Shift) {
      if (!Info.Deleted()) return true;
      end = Shift;
      return false;
    });
    // Each run moves to a place at or below its start, and the next scan begins behind the run, so
    // no frame is overwritten before it is read.
    DefragMove(start, write, end - start);
    write += end - start;
    position = end;
  }
  // Cutting behind the last moved byte gives back the space of the deleted frames.
  Stream->SetSize(write);
}

void TFramesCollection::DefragMove(int64_t From, int64_t To, int64_t Count) {
  // A buffer size of 0 or less still copies, one byte at a time.
  const int64_t blockMax = std::max<int64_t>(1, LocalOptions.DefragBufferSizeBytes);
  // Example: 70 bytes with a 32-byte buffer are copied as 32, 32 and 6, low addresses first, which
  // works because To is never above From.
  std::vector<uint8_t> block(static_cast<size_t>(std::min(Count, blockMax)));
  for (int64_t done = 0; done < Count;) {
    const auto piece =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), Count - done));
    ReadAt(From + done, block.data(), piece);
    WriteAt(To + done, block.data(), piece);
    std::fill(block.begin(), block.end(), 0);
    done += static_cast<int64_t>(piece);
  }
}

bool TFramesCollection::FramesEnumirate(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!OperationAllowed(false, ErrorCode)) return false;
  if (!LocalOptions.PEnumerateAllCallback) return Failed(ErrorCode, Code::CallbackMissing);
  // The callback may reassign the property, so the walk calls its own copy.
  const TEnumerateAllCallback callback = LocalOptions.PEnumerateAllCallback;
  // Frame operations from inside the callback would change the tree or the stream under the walk.
  TRunningMark running(LocalVariables.CollcectionDefragProcessing);
  // The cache walk visits every cached frame, deleted ones included, in unit order; the stream
  // walk visits only live frames, in stream order.
  return LocalOptions.CasheApplicable ? EnumerateCache(callback, ErrorCode)
                                      : EnumerateStream(callback, ErrorCode);
}

bool TFramesCollection::EnumerateCache(const TEnumerateAllCallback& Callback, uint32_t& ErrorCode) {
  // The tree calls the local copy only for this walk; the callback is removed afterwards so the
  // tree keeps no reference to it.
  CollectionCacheBTree.SetEnumerateAllCallback([&Callback](void* Data, bool& Next) {
    Callback(*static_cast<const TCollectionCacheRecord*>(Data), Next);
  });
  uint32_t code = 0;
  const bool walked = CollectionCacheBTree.Enumerate(code);
  CollectionCacheBTree.SetEnumerateAllCallback(nullptr);
  // A stop asked for by the callback is not told apart from a full walk here.
  if (walked) return Done(ErrorCode);
  LocalVariables.FailureReason.Keep(CollectionCacheBTree.LastErrorText());
  return Failed(ErrorCode, Code::CacheWalkFailed);
}

bool TFramesCollection::EnumerateStream(const TEnumerateAllCallback& Callback, uint32_t& ErrorCode) {
  bool stopped = false;
  try {
    FramesScan(StreamHeaderSize, [&](const TFrameMetaInfo& Info, int64_t) {
      if (Info.Deleted()) return true;
      // Only FileInfo is filled; Shift keeps its default.
      TCollectionCacheRecord record;
      record.FileInfo = Info;
      bool next = true;
      Callback(record, next);
      stopped = !next;
      return next;
    });
  } catch (const std::exception&) {
    return FailedOnException(ErrorCode, Code::StreamFailed);
  }
  // A stop asked for by the callback still returns true, with EnumerationStopped.
  return Done(ErrorCode, stopped ? Code::EnumerationStopped : Code::OK);
}
