/*
 * Exercises a frames collection that stores each byte buffer once, keyed by the atomic unit of its
 * bytes. The stream starts with an 88-byte header: the 64-byte program header, header and
 * structure versions, id 905, a 64-bit next ID at 76 and a 32-bit corrupted flag at 84. Each frame
 * is a 64-byte header (a 64-bit ID, two 32-bit words, the 48-byte unit) followed by its data. The
 * Frames helper owns a temporary folder, an optional scrambled container and the collection; Open
 * configures and opens a fresh collection, and Close shuts the collection before the container.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "collections/CollectionTestSupport.h"
#include "collections/FramesCollectionClass.h"
#include "common/ProgramInfoClass.h"
#include "container/FileSizeLimit.h"
#include "container/StreamIOContainerClass.h"
#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

namespace {

using testsupport::Le32Bytes;
using testsupport::Le64Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using TFrameMetaInfo = TFramesCollection::TFrameMetaInfo;
using TCollectionCacheRecord = TFramesCollection::TCollectionCacheRecord;
using Bytes = std::vector<uint8_t>;

// Sizes of the collection header and of each frame header; the offsets in these tests add them up
// by hand.
constexpr int64_t kHeader = 88;
constexpr int64_t kFrameHeader = 64;

// The tests rely on equal length and seed giving equal bytes, so a stored buffer's unit can be
// rebuilt later.
Bytes Random(size_t length, unsigned seed) {
  const std::string bytes = testsupport::PatternBytes(length, seed);
  return Bytes(bytes.begin(), bytes.end());
}

// The key a frame is stored and found under. Equal buffers give equal units, which is what
// deduplication relies on.
TAtomicUnit UnitOf(const Bytes& bytes) { return AtomicUnitOfBuffer(bytes.data(), bytes.size()); }

// Overwrites bytes in place, so the file keeps its length.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string file = ReadFileBytes(path);
  file.replace(offset, bytes.size(), bytes);
  WriteFileBytes(path, file);
}

enum class Output { File, Container };

// One frames collection in a temporary folder: a file of its own, or the stream 905 of a scrambled
// container, reopened as a restore would.
class Frames {
 public:
  explicit Frames(Output output = Output::File) : output_(output) {}
  // Drops the collection before closing the container its stream lives in.
  ~Frames() {
    frames.reset();
    if (container) container->Close();
  }

  // Each call opens the container afresh (always scrambled) and builds a new collection, so a
  // reopen reads only what was stored. It returns the open code and checks that success and code 0
  // go together.
  uint32_t Open(bool cache = true, bool readOnly = false) {
    if (output_ == Output::Container) {
      container = collectiontest::ContainerOpen(ContainerPath(), true, readOnly);
    }
    frames = std::make_unique<TFramesCollection>();
    frames->SetFileFolder(dir.Path());
    frames->SetFileName("Frames.collection");
    frames->SetCacheApplicable(cache);
    frames->SetModeReadOnly(readOnly);
    if (output_ == Output::Container) {
      frames->SetOutputTo(2);
      frames->SetStreamIOIOID(905);
      frames->SetStreamIOIOName("FramesCollection.bin");
      frames->SetStreamIOContainer(container.get());
    }
    uint32_t code = 99;
    const bool opened = frames->CollectionOpen(code);
    EXPECT_EQ(opened, code == 0);
    return code;
  }

  // Expects a clean close, then releases the collection and the container so Open can start again.
  void Close() {
    uint32_t code = 99;
    EXPECT_TRUE(frames->CollectionClose(code));
    EXPECT_EQ(code, 0u);
    frames.reset();
    if (container) container->Close();
    container.reset();
  }

  void Reopen(bool cache = true, bool readOnly = false) {
    Close();
    ASSERT_EQ(Open(cache, readOnly), 0u);
  }

  // Adds and expects the result and code.
  TFrameMetaInfo Add(const Bytes& bytes, bool result, uint32_t expectedCode) {
    TFrameMetaInfo info;
    uint32_t code = 99;
    EXPECT_EQ(frames->FrameAdd(bytes, info, code), result);
    EXPECT_EQ(code, expectedCode);
    return info;
  }

  // The frame's bytes, or the error code as text.
  std::string Get(const TAtomicUnit& unit) {
    // FrameGet needs an empty output buffer (code 7 otherwise), so a fresh one is used on each
    // call.
    Bytes buffer;
    uint32_t code = 99;
    if (!frames->FrameGet(unit, buffer, code)) return "code " + std::to_string(code);
    return std::string(buffer.begin(), buffer.end());
  }

  uint32_t Delete(const TAtomicUnit& unit) {
    uint32_t code = 99;
    const bool deleted = frames->FrameDelete(unit, code);
    EXPECT_EQ(deleted, code == 0);
    return code;
  }

  // The bytes that hold the collection: its file, or the whole container file.
  int64_t StoredSize() const {
    // For a container this counts the whole container file, trunk headers included.
    return static_cast<int64_t>(
        ReadFileBytes(output_ == Output::File ? CollectionPath() : ContainerPath()).size());
  }
  std::string CollectionPath() const { return dir.File("Frames.collection"); }
  std::string ContainerPath() const { return dir.File("image.qimg"); }

  TempDir dir;
  std::unique_ptr<TStreamIOContainer> container;
  std::unique_ptr<TFramesCollection> frames;

 private:
  Output output_;
};

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(FramesCollection, NewStreamLayout) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  const Bytes data = Random(1000, 1);
  f.Add(data, true, 0);
  f.Close();

  const std::string file = ReadFileBytes(f.CollectionPath());
  ASSERT_EQ(file.size(), 88u + 64 + 1000);
  EXPECT_EQ(file.substr(0, 64), ProgramInfoInUse().FileHeader().ToBytes());
  // Versions 0 and 0, id 905, next ID 1 after one frame, corrupted flag 0.
  EXPECT_EQ(file.substr(64, 24), Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(905) + Le64Bytes(1) + Le32Bytes(0));
  const TAtomicUnit unit = UnitOf(data);
  // The frame header holds ID 0, two zero words, then the raw 48 bytes of the unit.
  EXPECT_EQ(file.substr(88, 64), Le64Bytes(0) + Le32Bytes(0) + Le32Bytes(0) +
                                     std::string(reinterpret_cast<const char*>(&unit), 48));
  EXPECT_EQ(file.substr(152), AsString(data));
}

class FramesCollectionOutputs : public testing::TestWithParam<Output> {};

TEST_P(FramesCollectionOutputs, SameBufferStoredOnce) {
  Frames f(GetParam());
  ASSERT_EQ(f.Open(), 0u);
  const Bytes data = Random(524288, 2);
  const int64_t before = f.StoredSize();
  const TFrameMetaInfo first = f.Add(data, true, 0);
  const int64_t after = f.StoredSize();
  // The container adds a 17-byte trunk header in front of the frame header and of the data.
  EXPECT_EQ(after - before, 64 + 524288 + (GetParam() == Output::Container ? 2 * 17 : 0));
  // The same bytes again are accepted with code 10 and a new ID, but nothing is written.
  const TFrameMetaInfo second = f.Add(data, true, 10);
  EXPECT_EQ(f.StoredSize(), after);
  EXPECT_EQ(second.ID, first.ID + 1);
  EXPECT_EQ(AtomicUnitCompare(second.AtomicUnit, first.AtomicUnit), 0);
  EXPECT_EQ(first.AtomicUnit.Size, 524288);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 1u);
  EXPECT_EQ(f.frames->FramesNonDeletedSize(), 524288);

  f.Reopen(true, true);
  EXPECT_EQ(f.Get(first.AtomicUnit), AsString(data));
  // The duplicate's ID was not kept: after reopening, the next ID is 1, one past the only stored
  // frame.
  EXPECT_EQ(f.frames->CollectionNextID(), 1);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 1u);
}

// The largest frame a container takes: 16,777,215 bytes with its header.
TEST_P(FramesCollectionOutputs, ContainerSpaceLimit) {
  Frames f(GetParam());
  ASSERT_EQ(f.Open(), 0u);
  // 16,777,215 - 64 = 16,777,151 data bytes. One byte more is refused by a container with code 21,
  // while a plain file takes it.
  const size_t largest = 16777215 - 64;
  const Bytes fits = Random(largest, 3);
  Bytes tooLarge = fits;
  tooLarge.push_back(1);
  if (GetParam() == Output::Container) {
    f.Add(tooLarge, false, 21);
    EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 0u);
  } else {
    f.Add(tooLarge, true, 0);
  }
  const TFrameMetaInfo stored = f.Add(fits, true, 0);
  f.Reopen();
  EXPECT_EQ(f.Get(stored.AtomicUnit), AsString(fits));
}

INSTANTIATE_TEST_SUITE_P(Outputs, FramesCollectionOutputs, testing::Values(Output::File, Output::Container),
                         [](const auto& test) { return test.param == Output::File ? "File" : "Container"; });

TEST(FramesCollection, BufferRulesAndMissingFrames) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  // An empty buffer is refused with code 7.
  f.Add(Bytes{}, false, 7);
  const Bytes data = Random(100, 4);
  const TFrameMetaInfo stored = f.Add(data, true, 0);

  Bytes notEmpty{1};
  uint32_t code = 99;
  EXPECT_FALSE(f.frames->FrameGet(stored.AtomicUnit, notEmpty, code));
  EXPECT_EQ(code, 7u);
  // An unknown unit gives 8 on get and 13 on delete; a default-built unit gives 12 on delete.
  EXPECT_EQ(f.Get(UnitOf(Random(100, 5))), "code 8");
  EXPECT_EQ(f.Delete(UnitOf(Random(100, 5))), 13u);
  EXPECT_EQ(f.Delete(TAtomicUnit{}), 12u);

  // The limit is 416 bytes, and the file already holds 88 + 64 + 100 = 252. Another 100-byte frame
  // would reach 416 exactly and is refused with 11. A 99-byte frame ends at 415 and fits, so the
  // file must stay below the limit.
  f.frames->SetFileSize(88 + 64 + 100 + 64 + 100);
  f.Add(Random(100, 6), false, 11);
  f.Add(Random(99, 6), true, 0);
}

TEST(FramesCollection, AlteredDataIsRefused) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  const Bytes data = Random(5000, 7);
  const TFrameMetaInfo stored = f.Add(data, true, 0);
  f.Close();
  // Changes one byte 1234 bytes into the frame's data.
  Patch(f.CollectionPath(), 88 + 64 + 1234, "\x5A");

  for (bool cache : {true, false}) {
    ASSERT_EQ(f.Open(cache), 0u);
    Bytes buffer;
    uint32_t code = 99;
    EXPECT_FALSE(f.frames->FrameGet(stored.AtomicUnit, buffer, code));
    EXPECT_EQ(code, 9u);
    // The check fails with code 9 only after the whole data was read into the buffer.
    EXPECT_EQ(buffer.size(), data.size());
    f.Close();
  }
}

TEST(FramesCollection, CacheOffFindsWhatCacheOnFinds) {
  Frames f;
  ASSERT_EQ(f.Open(true), 0u);
  std::vector<Bytes> buffers;
  for (unsigned i = 0; i < 20; ++i) buffers.push_back(Random(100 + i * 37, 10 + i));
  for (const Bytes& b : buffers) f.Add(b, true, 0);
  f.Delete(UnitOf(buffers[3]));

  auto enumerate = [&f]() {
    std::multiset<std::string> seen;
    f.frames->SetFramesEnumirateCallback([&seen](const TCollectionCacheRecord& r, bool&) {
      seen.insert(AtomicUnitToText(r.FileInfo.AtomicUnit) + (r.FileInfo.Deleted() ? " deleted" : ""));
    });
    uint32_t code = 99;
    EXPECT_TRUE(f.frames->FramesEnumirate(code));
    EXPECT_EQ(code, 0u);
    return seen;
  };
  // With the cache, the deleted frame is listed and marked deleted, beside 19 live ones.
  std::multiset<std::string> withCache = enumerate();
  EXPECT_EQ(withCache.size(), 20u);
  EXPECT_EQ(withCache.erase(AtomicUnitToText(UnitOf(buffers[3])) + " deleted"), 1u);

  // Off and on again on an open collection, then opened without a cache.
  f.frames->SetCacheApplicable(false);
  // Without the cache, the walk lists only the 19 live frames, so it equals the set with the
  // marked one erased.
  EXPECT_EQ(enumerate(), withCache);
  f.frames->SetCacheApplicable(true);
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 1u);
  // Reopened without a cache, the counters still hold: 19 live frames, and the marked frame stays
  // readable below.
  f.Reopen(false);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 19u);
  EXPECT_EQ(enumerate(), withCache);
  for (const Bytes& b : buffers) EXPECT_EQ(f.Get(UnitOf(b)), AsString(b));
  EXPECT_EQ(f.Get(UnitOf(Random(100, 1))), "code 8");
  const int64_t size = f.StoredSize();
  // A duplicate is still found without the cache and is not written again.
  f.Add(buffers[7], true, 10);
  EXPECT_EQ(f.StoredSize(), size);
  // IDs 0 to 19 were used, so the new frame gets 20.
  const TFrameMetaInfo added = f.Add(Random(77, 99), true, 0);
  EXPECT_EQ(added.ID, 20);
  EXPECT_EQ(f.Delete(UnitOf(buffers[5])), 0u);
  // The frame deleted before the reopen still counts, so there are two now.
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 2u);

  // A cache that misses a frame scans the stream when asked to.
  f.Reopen(true);
  // Added with the cache off, so the cache does not know the frame; only the fallback set below
  // lets Get find it.
  f.frames->SetCacheApplicable(false);
  const Bytes late = Random(300, 50);
  f.Add(late, true, 0);
  f.frames->SetStandardSearchTryIfCasheFailed(true);
  f.frames->SetCacheApplicable(true);
  EXPECT_EQ(f.Get(UnitOf(late)), AsString(late));
}

TEST(FramesCollection, EnumerationStopsAndGuardsTheWalk) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  uint32_t code = 99;
  // With no callback set, the walk returns false with code 22.
  EXPECT_FALSE(f.frames->FramesEnumirate(code));
  EXPECT_EQ(code, 22u);
  for (unsigned i = 0; i < 3; ++i) f.Add(Random(10, i), true, 0);

  for (bool cache : {true, false}) {
    f.frames->SetCacheApplicable(cache);
    int calls = 0;
    uint32_t inner = 99;
    // Stops after the first frame and tries a FrameGet from inside the callback, which is refused
    // with code 3.
    f.frames->SetFramesEnumirateCallback([&](const TCollectionCacheRecord& r, bool& next) {
      ++calls;
      next = false;
      Bytes buffer;
      EXPECT_FALSE(f.frames->FrameGet(r.FileInfo.AtomicUnit, buffer, inner));
      EXPECT_EQ(r.Shift == 0, !cache);
    });
    EXPECT_TRUE(f.frames->FramesEnumirate(code));
    // A walk stopped by the callback still returns true; its code is 0 with the cache and 23
    // without.
    EXPECT_EQ(code, cache ? 0u : 23u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(inner, 3u);
  }
}

// A callback that raises ends the walk: with the cache the tree's walk fails (18), without it the stream's
// (5); either way its message is the reason.
TEST(FramesCollection, RaisingCallbackIsTheReason) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  f.Add(Random(10, 1), true, 0);
  f.frames->SetFramesEnumirateCallback(
      [](const TCollectionCacheRecord&, bool&) { throw std::runtime_error("callback refused"); });
  // The code is 18 with the cache and 5 without; LastErrorText carries the exception's message
  // either way.
  for (const auto& [cache, expected] : {std::pair{true, 18u}, std::pair{false, 5u}}) {
    f.frames->SetCacheApplicable(cache);
    uint32_t code = 99;
    EXPECT_FALSE(f.frames->FramesEnumirate(code));
    EXPECT_EQ(code, expected);
    EXPECT_EQ(f.frames->LastErrorText(), "callback refused");
  }
}

TEST(FramesCollection, DeleteMiddleAndDefragment) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  const Bytes a = Random(3000, 21), b = Random(5000, 22), c = Random(7000, 23);
  f.Add(a, true, 0);
  f.Add(b, true, 0);
  f.Add(c, true, 0);
  EXPECT_EQ(f.Delete(UnitOf(b)), 0u);
  // Deleting a frame that is already deleted also succeeds and changes no counter.
  EXPECT_EQ(f.Delete(UnitOf(b)), 0u);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 2u);
  EXPECT_EQ(f.frames->FramesNonDeletedSize(), 10000);
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 1u);
  EXPECT_EQ(f.frames->FramesDeletedSize(), 5000);
  // Marked, not yet removed: still readable.
  EXPECT_EQ(f.Get(UnitOf(b)), AsString(b));

  // The move buffer is smaller than each frame that stays.
  f.frames->SetDefragBufferSizeBytes(1000);
  uint32_t code = 99;
  EXPECT_TRUE(f.frames->CollectionDefrag(code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 2u);
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 0u);
  EXPECT_EQ(f.frames->FramesDeletedSize(), 0);
  // The deleted frame is gone once defragmentation is done.
  EXPECT_EQ(f.Get(UnitOf(b)), "code 8");
  EXPECT_EQ(f.Get(UnitOf(c)), AsString(c));

  f.Close();
  const std::string file = ReadFileBytes(f.CollectionPath());
  // 88 + 64 + 3000 + 64 + 7000 = 10216 bytes remain. IDs 0 and 2 are kept, not renumbered, and the
  // next ID at 76 stays 3.
  ASSERT_EQ(file.size(), 88u + 64 + 3000 + 64 + 7000);
  EXPECT_EQ(file.substr(88, 8), Le64Bytes(0));
  EXPECT_EQ(file.substr(88 + 64, 3000), AsString(a));
  EXPECT_EQ(file.substr(88 + 64 + 3000, 8), Le64Bytes(2));
  EXPECT_EQ(file.substr(88 + 64 + 3000 + 64), AsString(c));
  EXPECT_EQ(file.substr(76, 8), Le64Bytes(3));
}

TEST(FramesCollection, DefragmentRemovesEveryRun) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  // Deleted: 0, 2, 3, 6; live runs in between and at the end.
  std::vector<Bytes> buffers;
  for (unsigned i = 0; i < 8; ++i) buffers.push_back(Random(500 + 100 * i, 30 + i));
  for (const Bytes& b : buffers) f.Add(b, true, 0);
  // Deleting frames 0, 2, 3 and 6 leaves the live runs 1, 4–5 and 7.
  for (unsigned i : {0, 2, 3, 6}) EXPECT_EQ(f.Delete(UnitOf(buffers[i])), 0u);
  uint32_t code = 99;
  EXPECT_TRUE(f.frames->CollectionDefrag(code));
  std::vector<int64_t> ids;
  f.frames->SetCacheApplicable(false);
  f.frames->SetFramesEnumirateCallback(
      [&ids](const TCollectionCacheRecord& r, bool&) { ids.push_back(r.FileInfo.ID); });
  EXPECT_TRUE(f.frames->FramesEnumirate(code));
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 4, 5, 7}));
  for (unsigned i : {1, 4, 5, 7}) EXPECT_EQ(f.Get(UnitOf(buffers[i])), AsString(buffers[i]));
  // The kept sizes are 500 + 100 × i: 600 + 900 + 1000 + 1200 = 3700 data bytes, plus four 64-byte
  // headers and the 88-byte header, giving 4044.
  EXPECT_EQ(f.StoredSize(), 88 + 4 * 64 + 600 + 900 + 1000 + 1200);
}

TEST(FramesCollection, ReaddingADeletedFrameRevivesIt) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  const Bytes data = Random(2000, 40);
  const TFrameMetaInfo first = f.Add(data, true, 0);
  EXPECT_EQ(f.Delete(first.AtomicUnit), 0u);
  f.Reopen();
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 1u);
  const int64_t size = f.StoredSize();
  // Re-adding the deleted bytes clears the mark in place: no growth, one live frame, none deleted.
  f.Add(data, true, 0);
  EXPECT_EQ(f.StoredSize(), size);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 1u);
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 0u);
  // Once live again, the frame is an ordinary duplicate (10).
  f.Add(data, true, 10);
  f.Reopen(false);
  EXPECT_EQ(f.frames->FramesNonDeletedCounter(), 1u);
  // After a reopen without a cache, the 32-bit word at offset 12 of the first frame header is zero
  // again.
  EXPECT_EQ(ReadFileBytes(f.CollectionPath()).substr(88 + 12, 4), Le32Bytes(0));
}

TEST(FramesCollection, CorruptedFlagPersistsUntilDropped) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  const Bytes data = Random(4000, 50);
  f.Add(data, true, 0);
  f.Add(Random(10, 51), true, 0);
  f.Close();
  // Sets the corrupted flag at 84.
  Patch(f.CollectionPath(), 84, Le32Bytes(1));

  // Code 17, but the collection stays open so it can still be dropped.
  EXPECT_EQ(f.Open(), 17u);
  EXPECT_TRUE(f.frames->CollectionIsOpen());
  EXPECT_TRUE(f.frames->CollectionCorrupted());
  // Adding, reading and defragmenting are refused with 17, and the flag also survives a close and
  // reopen.
  f.Add(data, false, 17);
  EXPECT_EQ(f.Get(UnitOf(data)), "code 17");
  uint32_t code = 99;
  EXPECT_FALSE(f.frames->CollectionDefrag(code));
  EXPECT_EQ(code, 17u);
  f.Close();
  EXPECT_EQ(f.Open(), 17u);

  // Drop cuts the stream back to its 88-byte header with next ID 0 and the flag cleared, so IDs
  // restart at 0.
  EXPECT_TRUE(f.frames->CollectionDrop(code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(f.frames->CollectionNextID(), 0);
  EXPECT_FALSE(f.frames->CollectionCorrupted());
  const std::string file = ReadFileBytes(f.CollectionPath());
  ASSERT_EQ(file.size(), 88u);
  EXPECT_EQ(file.substr(64), Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(905) + Le64Bytes(0) + Le32Bytes(0));
  EXPECT_EQ(f.Add(data, true, 0).ID, 0);
  f.Reopen();
  EXPECT_EQ(f.Get(UnitOf(data)), AsString(data));
}

// A failing defragmentation stores the corrupted flag, so the damage is known at the next open.
TEST(FramesCollection, FailedDefragmentationMarksTheStream) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  f.Add(Random(100, 60), true, 0);
  f.Add(Random(100, 61), true, 0);
  f.Add(Random(100, 62), true, 0);
  // Random(100, 60) rebuilds the first frame's bytes, so this deletes it and leaves
  // defragmentation something to move.
  EXPECT_EQ(f.Delete(UnitOf(Random(100, 60))), 0u);
  // The last header now announces more bytes than the stream holds.
  Patch(f.CollectionPath(), 88 + 2 * 164 + 56, Le64Bytes(1000));
  // Each frame takes 64 + 100 = 164 bytes, so the patch hit the third header's size field at 88 +
  // 328 + 56. Defragmentation fails on it with 17 and stores the flag.
  uint32_t code = 99;
  EXPECT_FALSE(f.frames->CollectionDefrag(code));
  EXPECT_EQ(code, 17u);
  f.Close();
  EXPECT_EQ(f.Open(), 17u);
}

// The data header's failures have codes of their own; the damage behind code 5 is named by the reason.
TEST(FramesCollection, DamagedStreamsDoNotOpen) {
  struct Case {
    const char* name;
    size_t offset;
    std::string bytes;
    size_t truncateTo;  // 0: keep the length
    uint32_t code;
    std::string reason;
  };
  const std::string pastTheEnd = "Frames collection: frame at 88 runs past the end of the stream";
  // Truncating to 66 cuts the header version (27) and to 70 the structure version (29). Truncating
  // to 80 cuts the 8-byte next ID at 76, to 128 the first frame header, and to 251 the data by one
  // byte. Sizes -1 and INT64_MAX at offset 56 of the frame header both read as running past the
  // end.
  const std::vector<Case> cases = {
      {"header version", 64, Le32Bytes(1), 0, 28, ""},
      {"data structure version", 68, Le32Bytes(1), 0, 31, ""},
      {"files collection id", 72, Le32Bytes(74), 0, 32, ""},
      {"shorter than the header version", 0, "", 66, 27, ""},
      {"shorter than the data header", 0, "", 70, 29, ""},
      {"status cut short", 0, "", 80, 5, "Frames collection: short read at 76"},
      {"frame header cut short", 0, "", 88 + 40, 5, "Frames collection: frame header cut short at 88"},
      {"frame data cut short", 0, "", 88 + 64 + 99, 5, pastTheEnd},
      {"negative frame size", 88 + 56, Le64Bytes(-1), 0, 5, pastTheEnd},
      {"huge frame size", 88 + 56, Le64Bytes(INT64_MAX), 0, 5, pastTheEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames f;
    ASSERT_EQ(f.Open(), 0u);
    f.Add(Random(100, 70), true, 0);
    f.Close();
    if (!c.bytes.empty()) Patch(f.CollectionPath(), c.offset, c.bytes);
    if (c.truncateTo != 0)
      WriteFileBytes(f.CollectionPath(), ReadFileBytes(f.CollectionPath()).substr(0, c.truncateTo));
    EXPECT_EQ(f.Open(), c.code);
    EXPECT_EQ(f.frames->LastErrorText(), c.reason);
    EXPECT_FALSE(f.frames->CollectionIsOpen());
    // Nothing stays bound to the file: a second attempt fails the same way instead of on a sharing error.
    uint32_t code = 99;
    EXPECT_FALSE(f.frames->CollectionOpen(code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(f.frames->LastErrorText(), c.reason);
  }
}

TEST(FramesCollection, StateChecks) {
  Frames f;
  uint32_t code = 99;
  Bytes buffer;
  const TAtomicUnit unit = UnitOf(Random(10, 80));
  // Not open.
  f.frames = std::make_unique<TFramesCollection>();
  f.Add(Random(10, 80), false, 2);
  EXPECT_FALSE(f.frames->FrameGet(unit, buffer, code));
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(f.Delete(unit), 2u);
  for (auto operation : {&TFramesCollection::CollectionClose, &TFramesCollection::CollectionDrop,
                         &TFramesCollection::CollectionDefrag, &TFramesCollection::FramesEnumirate}) {
    EXPECT_FALSE((f.frames.get()->*operation)(code));
    EXPECT_EQ(code, 2u);
  }
  // Opening with no file name gives 4; a name without a folder gives 24.
  EXPECT_FALSE(f.frames->CollectionOpen(code));
  EXPECT_EQ(code, 4u);
  f.frames->SetFileName("Frames.collection");
  EXPECT_FALSE(f.frames->CollectionOpen(code));
  EXPECT_EQ(code, 24u);

  // Open builds a new, configured collection; opening it a second time gives 1.
  ASSERT_EQ(f.Open(), 0u);
  EXPECT_FALSE(f.frames->CollectionOpen(code));
  EXPECT_EQ(code, 1u);
  f.Add(Random(10, 80), true, 0);

  // Read-only: everything that changes the stream is refused, reading works.
  f.Reopen(true, true);
  // Read-only: changes give 26, while the frame added above can still be read.
  f.Add(Random(10, 81), false, 26);
  EXPECT_EQ(f.Delete(unit), 26u);
  EXPECT_FALSE(f.frames->CollectionDrop(code));
  EXPECT_EQ(code, 26u);
  EXPECT_FALSE(f.frames->CollectionDefrag(code));
  EXPECT_EQ(code, 26u);
  EXPECT_EQ(f.Get(unit), AsString(Random(10, 80)));
}

TEST(FramesCollection, ContainerStreamsAreNeverCut) {
  Frames f(Output::Container);
  ASSERT_EQ(f.Open(), 0u);
  const Bytes a = Random(1000, 90), b = Random(2000, 91);
  f.Add(a, true, 0);
  f.Add(b, true, 0);
  uint32_t code = 99;
  // Nothing deleted: nothing to cut.
  EXPECT_TRUE(f.frames->CollectionDefrag(code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(f.Delete(UnitOf(a)), 0u);
  const int64_t size = f.StoredSize();
  // With a deleted frame, defragmentation and drop would have to cut the container stream. Both
  // fail with 5, leave the container as it was and do not set the corrupted flag.
  EXPECT_FALSE(f.frames->CollectionDefrag(code));
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(f.frames->CollectionDrop(code));
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(f.StoredSize(), size);
  EXPECT_FALSE(f.frames->CollectionCorrupted());
  f.Reopen();
  EXPECT_EQ(f.Get(UnitOf(a)), AsString(a));
  EXPECT_EQ(f.Get(UnitOf(b)), AsString(b));
  // The delete mark was stored.
  EXPECT_EQ(f.frames->FramesDeletedCounter(), 1u);
}

// A restore opens the image read-only: a missing stream cannot be created there.
TEST(FramesCollection, ReadOnlyContainerWithoutTheStream) {
  Frames g(Output::Container);
  {
    // A container with no streams at all.
    TStreamIOContainer empty;
    empty.SetFileName(g.ContainerPath());
    empty.Open();
    empty.Close();
  }
  // A read-only open cannot create stream 905, so it fails with code 5.
  EXPECT_EQ(g.Open(true, true), 5u);
  EXPECT_FALSE(g.frames->CollectionIsOpen());
}

// A write that fails half-way (a full disk) takes its partial frame back out of the stream.
TEST(FramesCollection, FailedStoreLeavesAReadableStream) {
  Frames f;
  ASSERT_EQ(f.Open(), 0u);
  const Bytes a = Random(1000, 100);
  f.Add(a, true, 0);
  {
    // Caps the file size at 88 + 64 + 1000 + 64 + 500 = 1716 while in scope, so a 4000-byte frame
    // runs out part-way.
    FileSizeLimit limit(88 + 64 + 1000 + 64 + 500);
    f.Add(Random(4000, 101), false, 5);
  }
  const std::string reason = f.frames->LastErrorText();
  EXPECT_NE(reason.find(f.CollectionPath() + ": File too large"), std::string::npos) << reason;
  // The partial frame was taken back, and the file is again 1152 bytes.
  EXPECT_EQ(f.StoredSize(), 88 + 64 + 1000);
  EXPECT_FALSE(f.frames->CollectionCorrupted());
  const Bytes b = Random(3000, 102);
  f.Add(b, true, 0);
  // A successful add clears the reason.
  EXPECT_EQ(f.frames->LastErrorText(), "");
  f.Reopen();
  EXPECT_EQ(f.Get(UnitOf(a)), AsString(a));
  EXPECT_EQ(f.Get(UnitOf(b)), AsString(b));
}

// As a file of its own on a FAT volume, the collection asks the volume for free space before each frame.
TEST(FramesCollection, FileOnAFatVolumeKeepsToItsFreeSpace) {
  TempDir dir;
  testsupport::FatImageOptions options;
  options.FatBits = 16;
  // On a 4 MiB FAT16 volume, a 5 MiB frame cannot fit (21) but 1 MiB can.
  options.VolumeBytes = 4 << 20;
  options.SectorsPerCluster = 1;
  testsupport::FatImageBuilder image(dir.File("disk.img"), options);
  // RegisterDisk hands back a drive name; its first character plus a colon is the root.
  const std::string root =
      std::string(1, platform::VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) + ":";
  const Bytes small = Random(1 << 20, 110);
  {
    TFramesCollection frames;
    frames.SetFileFolder(root);
    // The folder gets a backslash appended.
    EXPECT_EQ(frames.FileFolder(), root + "\\");
    frames.SetFileName("Frames.collection");
    uint32_t code = 99;
    ASSERT_TRUE(frames.CollectionOpen(code));
    EXPECT_FALSE(frames.FrameAdd(Random(5 << 20, 111), code));
    EXPECT_EQ(code, 21u);
    EXPECT_TRUE(frames.FrameAdd(small, code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(frames.CollectionClose(code));
    ASSERT_TRUE(frames.CollectionOpen(code));
    Bytes back;
    EXPECT_TRUE(frames.FrameGet(UnitOf(small), back, code));
    EXPECT_EQ(back, small);
    EXPECT_TRUE(frames.CollectionClose(code));
  }
  platform::VolumeTable::Instance().RemoveDisk(image.ImagePath());
  // With the disk removed, the file holds one frame and the checker finds no errors.
  EXPECT_EQ(image.ReadFile("::/Frames.collection").size(), 88u + 64 + small.size());
  std::string report;
  EXPECT_EQ(image.Check(&report), 0) << report;
}

// A sector of the collection's file that cannot be read fails the frame on it with code 5, and the reason
// names the sector; the frames around it stay readable and their reads leave no reason behind.
TEST(FramesCollection, UnreadableSectorIsTheReason) {
  collectiontest::FaultyVolume volume;
  TFramesCollection frames;
  frames.SetFileFolder(volume.Root);
  frames.SetFileName("Frames.collection");
  const Bytes small = Random(1000, 120);
  const Bytes large = Random(256 << 10, 121);
  uint32_t code = 99;
  ASSERT_TRUE(frames.CollectionOpen(code));
  ASSERT_TRUE(frames.FrameAdd(small, code));
  ASSERT_TRUE(frames.FrameAdd(large, code));
  ASSERT_TRUE(frames.CollectionClose(code));

  // Makes one sector inside the large frame's data unreadable and returns its number.
  const int64_t sector = volume.ReadFailInside(AsString(large));
  ASSERT_TRUE(frames.CollectionOpen(code));
  Bytes back;
  EXPECT_FALSE(frames.FrameGet(UnitOf(large), back, code));
  EXPECT_EQ(code, 5u);
  const std::string reason = frames.LastErrorText();
  EXPECT_NE(reason.find("sector " + std::to_string(sector) + " "), std::string::npos) << reason;
  // Nothing of the failed frame is handed back.
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(frames.FrameGet(UnitOf(small), back, code));
  EXPECT_EQ(frames.LastErrorText(), "");

  volume.ReadsWork();
  back.clear();
  // Once reads work again, the same frame reads back whole.
  EXPECT_TRUE(frames.FrameGet(UnitOf(large), back, code));
  EXPECT_EQ(back, large);
  EXPECT_TRUE(frames.CollectionClose(code));
}

}  // namespace
