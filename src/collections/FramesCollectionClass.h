// The frames collection: the bytes of the files of an image, cut into frames and stored once per atomic
// unit in one stream (a virtual stream of the image container, or a file of its own). A frame is found by
// its atomic unit through an optional in-memory cache (an index tree of one record per frame), or else by
// scanning the stream; every frame read back is checked against the unit it was asked for.
//
// Stream: the 64-byte program file header, the data header 0, 0, 905, CollectionNextID (8 bytes) and the
// status flags (4 bytes, bit 0: corrupted), then the frame records back to back: a 64-byte TFrameMetaInfo
// followed by AtomicUnit.Size data bytes. The header, the 12 status bytes, every frame header and every
// frame's data are each written by one write, so a container serves each of them as one trunk and they
// can be read and rewritten on their own.
//
// Every operation returns a Boolean and sets ErrorCode: 0 for success, except code 10 of FrameAdd (already
// stored) and code 23 of FramesEnumirate (stopped by the callback), which come with true. A data header
// check that raised fails the open with code 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collections/BTreeClass.h"
#include "collections/FramesCollectionClassHeaders.h"
#include "common/FailureReason.h"

class TProgramInfo;
class TStreamIO;
class TStreamIOContainer;

class TFramesCollection {
 public:
  using TFrameMetaInfo = FramesCollectionClassHeaders::TFrameMetaInfo;
  using TCollectionCacheRecord = FramesCollectionClassHeaders::TCollectionCacheRecord;
  using TEnumerateAllCallback = FramesCollectionClassHeaders::TEnumerateAllCallback;

  static constexpr uint32_t UnicleFileID = 905;
  // Program file header, data header, CollectionNextID and status flags.
  static constexpr int64_t StreamHeaderSize = 88;
  // Free space assumed inside a container: a frame and its header must fit into it.
  static constexpr uint64_t ContainerFreeSpace = 0xFFFFFF;
  // Each frame's header in the stream, and so the largest frame that a container stream takes.
  static constexpr int64_t FrameHeaderSize = 64;
  static constexpr int64_t FrameSizeMax = static_cast<int64_t>(ContainerFreeSpace) - FrameHeaderSize;

  TFramesCollection();
  ~TFramesCollection();
  TFramesCollection(const TFramesCollection&) = delete;
  TFramesCollection& operator=(const TFramesCollection&) = delete;

  // Opens or creates the stream and builds the cache and the counters. A stream marked corrupted opens
  // with false and code 17; it then counts as open, so that it can be closed or dropped.
  [[nodiscard]] bool CollectionOpen(uint32_t& ErrorCode);
  // Releases the stream; nothing is written (the stream is always up to date).
  [[nodiscard]] bool CollectionClose(uint32_t& ErrorCode);
  // Discards every frame: the stream goes back to its 88-byte header with CollectionNextID 0. A
  // container's stream cannot be cut, so there only an empty collection can be dropped.
  [[nodiscard]] bool CollectionDrop(uint32_t& ErrorCode);
  // Removes the deleted frames from the stream; IDs stay. A container's stream cannot be cut, so there it
  // refuses (code 5, nothing changed) while deleted frames exist.
  [[nodiscard]] bool CollectionDefrag(uint32_t& ErrorCode);

  // Stores BufferRaw as a frame unless a frame with its atomic unit exists (true, code 10) or exists marked
  // deleted (the mark is cleared). NewFrameMetaInfo gets ID = CollectionNextID, BitMask 0 and the atomic
  // unit of BufferRaw, whatever the outcome.
  [[nodiscard]] bool FrameAdd(const std::vector<uint8_t>& BufferRaw, TFrameMetaInfo& NewFrameMetaInfo,
                              uint32_t& ErrorCode);
  [[nodiscard]] bool FrameAdd(const std::vector<uint8_t>& BufferRaw, uint32_t& ErrorCode);
  // The same for a caller that has digested BufferRaw itself: BufferUnit must be the atomic unit of these
  // very bytes (AtomicUnitOfBuffer).
  [[nodiscard]] bool FrameAdd(const std::vector<uint8_t>& BufferRaw, const TAtomicUnit& BufferUnit,
                              TFrameMetaInfo& NewFrameMetaInfo, uint32_t& ErrorCode);
  // BufferRaw must be empty; it receives the frame's bytes, which must match FrameInfo (else code 9). It is
  // left empty when the frame cannot be read.
  [[nodiscard]] bool FrameGet(const TAtomicUnit& FrameInfo, std::vector<uint8_t>& BufferRaw,
                              uint32_t& ErrorCode);
  // The same without the check against FrameInfo, for a caller that digests the bytes itself and checks
  // them before it uses them.
  [[nodiscard]] bool FrameRead(const TAtomicUnit& FrameInfo, std::vector<uint8_t>& BufferRaw,
                               uint32_t& ErrorCode);
  // Marks the frame deleted; CollectionDefrag removes it.
  [[nodiscard]] bool FrameDelete(const TAtomicUnit& FrameInfo, uint32_t& ErrorCode);
  // With the cache: every cache record (deleted frames too), in the tree's post-order. Without: every live
  // frame in stream order, Shift 0 (true, code 23 when the callback stops). Frame operations called from
  // the callback are refused with code 3.
  [[nodiscard]] bool FramesEnumirate(uint32_t& ErrorCode);

  // Switching on while open builds the cache from the stream (if that fails, the cache stays off).
  // Ignored while a scan or a defragmentation runs.
  void SetCacheApplicable(bool Value);
  bool CacheApplicable() const { return LocalOptions.CasheApplicable; }
  // Adds a trailing delimiter.
  void SetFileFolder(const std::string& Value);
  const std::string& FileFolder() const { return LocalOptions.FileFolder; }

  const std::string& FileName() const { return LocalOptions.FileName; }
  void SetFileName(const std::string& Value) { LocalOptions.FileName = Value; }
  int64_t FileSize() const { return LocalOptions.FileSize; }
  void SetFileSize(int64_t Value) { LocalOptions.FileSize = Value; }
  bool StandardSearchTryIfCasheFailed() const { return LocalOptions.StandardSearchTryIfCasheFailed; }
  void SetStandardSearchTryIfCasheFailed(bool Value) { LocalOptions.StandardSearchTryIfCasheFailed = Value; }
  uint32_t DefragBufferSizeBytes() const { return LocalOptions.DefragBufferSizeBytes; }
  void SetDefragBufferSizeBytes(uint32_t Value) { LocalOptions.DefragBufferSizeBytes = Value; }
  const TEnumerateAllCallback& FramesEnumirateCallback() const { return LocalOptions.PEnumerateAllCallback; }
  void SetFramesEnumirateCallback(TEnumerateAllCallback Value) {
    LocalOptions.PEnumerateAllCallback = std::move(Value);
  }
  // 1: the file FileFolder + FileName; 2: the stream StreamIOIOID of StreamIOContainer.
  uint32_t OutputTo() const { return LocalOptions.OutputTo; }
  void SetOutputTo(uint32_t Value) { LocalOptions.OutputTo = Value; }
  int64_t StreamIOIOID() const { return LocalOptions.StreamIOIOID; }
  void SetStreamIOIOID(int64_t Value) { LocalOptions.StreamIOIOID = Value; }
  const std::string& StreamIOIOName() const { return LocalOptions.StreamIOIOName; }
  void SetStreamIOIOName(const std::string& Value) { LocalOptions.StreamIOIOName = Value; }
  // Not owned.
  TStreamIOContainer* StreamIOContainer() const { return LocalOptions.StreamIOContainer; }
  void SetStreamIOContainer(TStreamIOContainer* Value) { LocalOptions.StreamIOContainer = Value; }
  bool ModeReadOnly() const { return LocalOptions.ModeReadOnly; }
  void SetModeReadOnly(bool Value) { LocalOptions.ModeReadOnly = Value; }
  // Supplies the program file header; the program's own one when not set. Not owned.
  const TProgramInfo* ProgramInfo() const { return LocalOptions.ProgramInfo; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }

  bool CollectionIsOpen() const { return LocalVariables.CollcectionIsOpen; }
  bool CollectionCorrupted() const { return LocalVariables.CollectionCorrupted; }
  int64_t CollectionNextID() const { return LocalVariables.CollectionNextID; }
  uint32_t FramesNonDeletedCounter() const { return LocalVariables.FramesNonDeletedCounter; }
  int64_t FramesNonDeletedSize() const { return LocalVariables.FramesNonDeletedSize; }
  uint32_t FramesDeletedCounter() const { return LocalVariables.FramesDeletedCounter; }
  int64_t FramesDeletedSize() const { return LocalVariables.FramesDeletedSize; }
  // Why the last operation failed with its code, where an exception told it (a short read, a frame that runs
  // past the end of the stream, a read error of the file); empty after a success and after a failure that
  // the code explains alone.
  const std::string& LastErrorText() const { return LocalVariables.FailureReason.Text(); }

 private:
  struct TLocalOptions {
    std::string FileFolder;
    std::string FileName;
    int64_t FileSize = 0x40000000;
    bool CasheApplicable = true;
    bool StandardSearchTryIfCasheFailed = false;
    uint32_t DefragBufferSizeBytes = 0xA00000;
    TEnumerateAllCallback PEnumerateAllCallback;
    uint32_t OutputTo = 1;
    int64_t StreamIOIOID = 0;
    std::string StreamIOIOName;
    TStreamIOContainer* StreamIOContainer = nullptr;
    bool ModeReadOnly = false;
    const TProgramInfo* ProgramInfo = nullptr;
  };
  struct TLocalVariables {
    bool CollcectionIsOpen = false;
    bool CollcectionDefragProcessing = false;
    bool CollectionCorrupted = false;
    int64_t CollectionNextID = 0;
    uint32_t FramesNonDeletedCounter = 0;
    int64_t FramesNonDeletedSize = 0;
    uint32_t FramesDeletedCounter = 0;
    int64_t FramesDeletedSize = 0;
    TFailureReason FailureReason;
  };
  enum class TLocateResult { Found, NotFound, Failed };

  // Open.
  void StreamCreate(uint16_t Mode);
  bool StreamExists();
  void StreamHeaderWrite();
  void StatusRead();
  void StatusWrite();
  void StreamRelease();
  void StateClear();

  // The checks in front of every frame operation: open, not corrupted, nothing running, writable.
  bool OperationAllowed(bool Change, uint32_t& ErrorCode) const;
  // Fails with Result and keeps the text of the exception being handled; inside a catch block only.
  bool FailedOnException(uint32_t& ErrorCode, uint32_t Result);

  // Stream access; a short read or write raises.
  void ReadAt(int64_t Position, void* Buffer, size_t Count);
  void WriteAt(int64_t Position, const void* Buffer, size_t Count);
  // Raises when the header or the data it announces do not fit into the stream.
  TFrameMetaInfo FrameHeaderRead(int64_t Shift, int64_t StreamSize);
  void FrameHeaderWrite(int64_t Shift, const TFrameMetaInfo& Info);
  // Walks the frame records from the one at From; Visit returns false to stop. Raises on a record that does
  // not fit into the stream, so a damaged stream never sends the walk astray.
  void FramesScan(int64_t From, const std::function<bool(const TFrameMetaInfo& Info, int64_t Shift)>& Visit);
  TLocateResult FrameLocate(const TAtomicUnit& Unit, int64_t& Shift);
  bool ScanFor(const TAtomicUnit& Unit, int64_t& Shift);

  // Storing.
  bool FrameStore(const std::vector<uint8_t>& BufferRaw, const TFrameMetaInfo& Info, uint32_t& ErrorCode);
  bool SpaceCheck(int64_t Needed, uint32_t& ErrorCode);
  void StoreUndo(int64_t Shift);
  bool FrameReactivate(int64_t Shift, uint32_t& ErrorCode);

  // Cache and counters.
  void CacheRecordAdd(const TFrameMetaInfo& Info, int64_t Shift);
  TCollectionCacheRecord* CacheRecordGet(const TAtomicUnit& Unit);
  void CacheWipe();
  void CountersClear();
  void CountFrame(const TFrameMetaInfo& Info, int Direction);
  void CacheAndCountersRebuild();

  // Defragmentation.
  void DefragMove(int64_t From, int64_t To, int64_t Count);
  void DefragRun();
  bool EnumerateCache(const TEnumerateAllCallback& Callback, uint32_t& ErrorCode);
  bool EnumerateStream(const TEnumerateAllCallback& Callback, uint32_t& ErrorCode);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  std::unique_ptr<TStreamIO> Stream;
  TBTreeClass CollectionCacheBTree;
};
