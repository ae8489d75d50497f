// The two helpers that let a transfer use a second thread: the reader that reads a backup's file once for
// its unit and its frames, and the fetching of a restore's frames ahead of the writing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "collections/AtomicUnitManager.h"
#include "collections/FramesCollectionClass.h"
#include "platform/FileApi.h"
#include "support/TempDir.h"
#include "transfer/FileFramesReaderClass.h"
#include "transfer/FramesPrefetchClass.h"

using testsupport::TempDir;

namespace {

constexpr int64_t kFrame = 4096;

TAtomicUnit UnitOf(const std::string& bytes) { return AtomicUnitOfBuffer(bytes.data(), bytes.size()); }

TEST(FileFramesReader, GivesTheFilesUnitAndItsFirstFramesWithTheirUnits) {
  TempDir dir;
  // Three frames are held; the sizes reach round every frame boundary and past the bound.
  TFileFramesReader reader(kFrame, 3 * kFrame + 100);
  for (const size_t size : {size_t{0}, size_t{1}, size_t{kFrame - 1}, size_t{kFrame}, size_t{kFrame + 1},
                            size_t{3 * kFrame}, size_t{3 * kFrame + 1}, size_t{7 * kFrame + 5}}) {
    SCOPED_TRACE(size);
    const std::string path = dir.File("file" + std::to_string(size));
    const std::string content = testsupport::PatternBytes(size, static_cast<uint32_t>(size));
    testsupport::WriteFileBytes(path, content);
    const TAtomicUnit unit = reader.Read(path);
    EXPECT_EQ(AtomicUnitCompare(unit, AtomicUnitOfFile(path)), 0);
    EXPECT_EQ(AtomicUnitCompare(unit, UnitOf(content)), 0);
    const size_t frames = (size + kFrame - 1) / kFrame;
    ASSERT_EQ(reader.Frames().size(), std::min<size_t>(frames, 3));
    EXPECT_EQ(reader.Whole(), frames <= 3);
    for (size_t i = 0; i < reader.Frames().size(); ++i) {
      const std::string frame = content.substr(i * kFrame, kFrame);
      EXPECT_EQ(std::string(reader.Frames()[i].Bytes.begin(), reader.Frames()[i].Bytes.end()), frame) << i;
      EXPECT_EQ(AtomicUnitCompare(reader.Frames()[i].Unit, UnitOf(frame)), 0) << i;
    }
  }
  // A file that cannot be opened fails as its digest alone would, and leaves nothing behind.
  EXPECT_THROW(reader.Read(dir.File("missing")), platform::EFileError);
  EXPECT_TRUE(reader.Frames().empty());
  EXPECT_FALSE(reader.Whole());
}

TEST(FileFramesReader, FilesReadAheadGiveWhatTheirOwnReadGives) {
  TempDir dir;
  TFileFramesReader reader(kFrame, 3 * kFrame);
  const auto make = [&](const std::string& name, size_t size) {
    testsupport::WriteFileBytes(dir.File(name), testsupport::PatternBytes(size, static_cast<uint32_t>(size)));
    return dir.File(name);
  };
  const std::string small = make("small", 100);
  const std::string full = make("full", kFrame);
  const std::string skipped = make("skipped", 200);
  // Listed at one frame, yet it grew since: Read reads it itself, with all its frames.
  const std::string grown = make("grown", 2 * kFrame + 3);
  const std::string missing = dir.File("missing");
  for (const std::string& path : {small, full, skipped, grown, missing}) reader.ReadAhead(path, kFrame);
  const auto check = [&](const std::string& path, size_t size) {
    SCOPED_TRACE(path);
    const TAtomicUnit unit = reader.Read(path);
    EXPECT_EQ(AtomicUnitCompare(unit, AtomicUnitOfFile(path)), 0);
    EXPECT_TRUE(reader.Whole());
    std::string content;
    for (const TFileFramesReader::TFrame& frame : reader.Frames()) {
      const std::string bytes(frame.Bytes.begin(), frame.Bytes.end());
      EXPECT_EQ(AtomicUnitCompare(frame.Unit, UnitOf(bytes)), 0);
      content += bytes;
    }
    EXPECT_EQ(content, testsupport::PatternBytes(size, static_cast<uint32_t>(size)));
  };
  check(small, 100);
  check(full, kFrame);
  // "skipped" was read ahead but its backup never asked for it.
  check(grown, 2 * kFrame + 3);
  EXPECT_EQ(reader.Frames().size(), 3u);
  EXPECT_THROW(reader.Read(missing), platform::EFileError);
  EXPECT_TRUE(reader.Frames().empty());
  // A file too large to be read ahead, or read ahead twice, is read all the same.
  reader.ReadAhead(grown, 2 * kFrame + 3);
  reader.ReadAhead(small, 100);
  reader.ReadAhead(small, 100);
  check(grown, 2 * kFrame + 3);
  check(small, 100);
}

TEST(FramesPrefetch, HandsOutThePlannedFramesInOrderWithTheUnitsOfWholeFiles) {
  TempDir dir;
  TFramesCollection frames;
  frames.SetFileFolder(dir.Path());
  frames.SetFileName("Frames.collection");
  uint32_t code = 0;
  ASSERT_TRUE(frames.CollectionOpen(code));
  std::vector<std::string> stored;
  for (uint32_t i = 0; i < 6; ++i) {
    stored.push_back(testsupport::PatternBytes(3000 + i, i));
    ASSERT_TRUE(frames.FrameAdd(std::vector<uint8_t>(stored[i].begin(), stored[i].end()), code));
  }
  TAtomicUnit missing = UnitOf("not stored");
  {
    // A window smaller than one frame still lets the frames through one by one.
    TFramesPrefetch prefetch(frames, 100);
    // Content 0: a file of frames 0 and 1; content 1 (two paths): frame 2, twice; content 2: a file of a
    // frame not in the image, then frame 3; content 3: a file of frames 4 and 5.
    prefetch.PlanAdd({0, UnitOf(stored[0]), 0, 2});
    prefetch.PlanAdd({0, UnitOf(stored[1]), 1, 2});
    prefetch.PlanAdd({1, UnitOf(stored[2])});
    prefetch.PlanAdd({1, UnitOf(stored[2])});
    prefetch.PlanAdd({2, missing, 0, 2});
    prefetch.PlanAdd({2, UnitOf(stored[3]), 1, 2});
    prefetch.PlanAdd({3, UnitOf(stored[4]), 0, 2});
    prefetch.PlanAdd({3, UnitOf(stored[5]), 1, 2});
    prefetch.Start();
    // The bytes taken, and the file's unit as text when it came with them.
    const auto take = [&](size_t content) {
      const TFetchedFrame frame = prefetch.Take(content);
      return std::pair(std::string(frame.Bytes.begin(), frame.Bytes.end()),
                       frame.FileUnitKnown ? AtomicUnitToText(frame.FileUnit) : "");
    };
    const auto file = [](const std::string& bytes) { return AtomicUnitToText(UnitOf(bytes)); };
    EXPECT_EQ(take(0), std::pair(stored[0], std::string()));
    EXPECT_EQ(take(0), std::pair(stored[1], file(stored[0] + stored[1])));
    // Only the first path of content 1 is written; a file of one frame has no unit of its own to bring.
    EXPECT_EQ(take(1), std::pair(stored[2], std::string()));
    // A file with a frame that cannot be read has no unit made from its frames.
    EXPECT_EQ(take(2), std::pair(std::string(), std::string()));
    EXPECT_EQ(take(2), std::pair(stored[3], std::string()));
    EXPECT_EQ(take(3), std::pair(stored[4], std::string()));
    EXPECT_EQ(take(3), std::pair(stored[5], file(stored[4] + stored[5])));
    // Nothing more was planned.
    EXPECT_EQ(take(3), std::pair(std::string(), std::string()));
  }
  // Stopped before everything was taken: the fetching ends with the object.
  TFramesPrefetch early(frames, 1 << 20);
  for (const std::string& frame : stored) early.PlanAdd({0, UnitOf(frame)});
  early.Start();
  EXPECT_FALSE(early.Take(0).Bytes.empty());
}

}  // namespace
