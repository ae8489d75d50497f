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

namespace FramesCollectionClassHeaders {

// The 64-byte header in front of every frame's data in the stream.
struct TFrameMetaInfo {
  static constexpr uint32_t BitDeleted = 1;

  int64_t ID = 0;           // CollectionNextID when the frame was stored
  uint32_t Reserved1 = 0;
  uint32_t BitMask = 0;     // bit 0: deleted
  TAtomicUnit AtomicUnit;   // its Size is the number of data bytes after the header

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
