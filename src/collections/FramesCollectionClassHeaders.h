// Record types and exceptions of the frames collection (collections/FramesCollectionClass.h).
//
// The files collection has a different record also named TFrameMetaInfo, and the index tree has its own
// TEnumerateAllCallback, so the frames collection's types live in the namespace of this unit; the class
// TFramesCollection republishes them under their plain names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "collections/AtomicUnitManager.h"
#include "platform/Exceptions.h"

// The codes the operations of the frames collection leave in ErrorCode.
struct TFramesCollectionErrorCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t AlreadyOpen = 1;
  static constexpr uint32_t NotOpen = 2;
  // A scan or defragmentation is running.
  static constexpr uint32_t Busy = 3;
  static constexpr uint32_t FileNameEmpty = 4;
  // Stream access raised.
  static constexpr uint32_t StreamFailed = 5;
  // An empty buffer to store, or a non-empty one to read into.
  static constexpr uint32_t BufferWrong = 7;
  static constexpr uint32_t FrameNotFound = 8;
  // The bytes read do not match the atomic unit asked for.
  static constexpr uint32_t FrameDamaged = 9;
  // An equal live frame is stored already (with true).
  static constexpr uint32_t AlreadyStored = 10;
  static constexpr uint32_t FileSizeReached = 11;
  static constexpr uint32_t SizeNotPositive = 12;
  static constexpr uint32_t DeleteNotFound = 13;
  // Found in the cache but not in the stream.
  static constexpr uint32_t NotLocated = 14;
  // The stored header belongs to another atomic unit.
  static constexpr uint32_t OtherUnit = 15;
  static constexpr uint32_t CacheRecordMissing = 16;
  static constexpr uint32_t Corrupted = 17;
  static constexpr uint32_t CacheWalkFailed = 18;
  static constexpr uint32_t ReactivatedRecordMissing = 19;
  static constexpr uint32_t FreeSpaceUnknown = 20;
  static constexpr uint32_t FreeSpaceShort = 21;
  static constexpr uint32_t CallbackMissing = 22;
  // Ended by the callback (with true).
  static constexpr uint32_t EnumerationStopped = 23;
  static constexpr uint32_t FolderEmpty = 24;
  static constexpr uint32_t ReadOnly = 26;
  // The first of the six codes of a failed data-header check (27 to 32).
  static constexpr uint32_t DataHeaderFirst = 27;
};

namespace FramesCollectionClassHeaders {

// The 64-byte header in front of every frame's data in the stream.
struct TFrameMetaInfo {
  static constexpr uint32_t BitDeleted = 1;

  int64_t ID = 0;  // CollectionNextID when the frame was stored
  uint32_t Reserved1 = 0;
  uint32_t BitMask = 0;    // bit 0: deleted
  TAtomicUnit AtomicUnit;  // its Size is the number of data bytes after the header

  bool Deleted() const { return (BitMask & BitDeleted) != 0; }
};
static_assert(sizeof(TFrameMetaInfo) == 64);
static_assert(offsetof(TFrameMetaInfo, BitMask) == 12 && offsetof(TFrameMetaInfo, AtomicUnit) == 16);

// One cache record per frame in the stream, deleted ones included.
struct TCollectionCacheRecord {
  TFrameMetaInfo FileInfo;
  int64_t Shift = 0;  // stream position of the frame's header
};

// Receives the frames of FramesEnumirate; setting Next to false ends the enumeration.
using TEnumerateAllCallback = std::function<void(const TCollectionCacheRecord& Data, bool& Next)>;

// The stream does not hold what its records claim (a record running past the end, a short read).
VELLORAN_DECLARE_EXCEPTION(EFramesCollectionStreamError, platform::Exception);

}  // namespace FramesCollectionClassHeaders
