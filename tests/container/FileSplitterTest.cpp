/*
 * Tests TFileSplitter, which reads a file and hands it to an event in frames of FrameSize bytes,
 * numbered from 0. SplitInto sets up a splitter, collects each frame's number, size and bytes, and
 * returns Split's code, checking that the boolean result agrees with a zero code. throwAt makes
 * the event throw at one frame, to test a refused frame. The tests cover frame cutting, starting
 * at a later frame, error codes 1 to 5, and a file on a FAT image whose sectors can be made to
 * fail.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "container/FileSplitterClass.h"
#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/FaultyDisk.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

struct Frames {
  std::vector<int64_t> ids;
  std::string bytes;
  std::vector<size_t> sizes;
  // The splitter's LastErrorText after the split.
  std::string reason;
};

uint32_t SplitInto(const std::string& path, int64_t frameSize, Frames& frames, int64_t throwAt = -1,
                   int64_t first = 0) {
  TFileSplitter splitter;
  // A new splitter starts with a frame size of 4096.
  EXPECT_EQ(splitter.FrameSize(), 4096);
  splitter.SetFilePath(path);
  splitter.SetFrameSize(frameSize);
  splitter.SetFrameFirst(first);
  // The event is called once per frame, in order; throwing from it stops the split.
  splitter.SetOnFrameReadyEvent([&](int64_t id, const std::vector<uint8_t>& frame) {
    if (id == throwAt) throw std::runtime_error("refused");
    frames.ids.push_back(id);
    frames.sizes.push_back(frame.size());
    frames.bytes.append(frame.begin(), frame.end());
  });
  uint32_t code = 99;
  const bool result = splitter.Split(code);
  EXPECT_EQ(result, code == 0);
  frames.reason = splitter.LastErrorText();
  return code;
}

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  // The added i >> 9 shifts the pattern every 512 bytes, so it does not repeat every 256 bytes and
  // a frame placed at the wrong offset shows up.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  return bytes;
}

TEST(FileSplitter, CutsIntoFramesOfTheFrameSize) {
  TempDir dir;
  const std::string content = Pattern(10000);
  testsupport::WriteFileBytes(dir.File("file"), content);
  Frames frames;
  ASSERT_EQ(SplitInto(dir.File("file"), 4096, frames), 0u);
  EXPECT_EQ(frames.ids, (std::vector<int64_t>{0, 1, 2}));
  // 10000 bytes in frames of 4096 give two full frames and 10000 - 8192 = 1808 bytes in the last
  // one.
  EXPECT_EQ(frames.sizes, (std::vector<size_t>{4096, 4096, 1808}));
  EXPECT_EQ(frames.bytes, content);

  Frames whole;
  // With the largest frame size, the whole file arrives as one frame.
  ASSERT_EQ(SplitInto(dir.File("file"), TFileSplitter::FrameSizeMax, whole), 0u);
  EXPECT_EQ(whole.sizes, (std::vector<size_t>{10000}));

  testsupport::WriteFileBytes(dir.File("empty"), "");
  Frames none;
  // An empty file succeeds without calling the event.
  EXPECT_EQ(SplitInto(dir.File("empty"), 4096, none), 0u);
  EXPECT_TRUE(none.ids.empty());
}

TEST(FileSplitter, StartsAtTheFirstFrameAskedFor) {
  TempDir dir;
  const std::string content = Pattern(10000);
  testsupport::WriteFileBytes(dir.File("file"), content);
  Frames tail;
  // Starting at frame 1 skips the first 4096 bytes, and frame numbers stay those of the whole
  // file.
  ASSERT_EQ(SplitInto(dir.File("file"), 4096, tail, -1, 1), 0u);
  EXPECT_EQ(tail.ids, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(tail.bytes, content.substr(4096));
  Frames beyondTheEnd;
  // Frame 3 would start at byte 12288, past the end of a 10000-byte file, so nothing is delivered
  // and the split still succeeds.
  ASSERT_EQ(SplitInto(dir.File("file"), 4096, beyondTheEnd, -1, 3), 0u);
  EXPECT_TRUE(beyondTheEnd.ids.empty());
}

TEST(FileSplitter, ErrorCodes) {
  TempDir dir;
  testsupport::WriteFileBytes(dir.File("file"), Pattern(5 * 100));
  struct Case {
    std::string path;
    int64_t frameSize;
    uint32_t code;
  };
  // Code 1 is a missing file, 2 a frame size of zero or less, and 3 a frame size above
  // FrameSizeMax. None of these sets LastErrorText.
  for (const Case& c :
       {Case{dir.File("missing"), 4096, 1}, Case{dir.File("file"), 0, 2}, Case{dir.File("file"), -1, 2},
        Case{dir.File("file"), TFileSplitter::FrameSizeMax + 1, 3}}) {
    Frames frames;
    EXPECT_EQ(SplitInto(c.path, c.frameSize, frames), c.code) << c.path << " " << c.frameSize;
    EXPECT_TRUE(frames.ids.empty());
    EXPECT_EQ(frames.reason, "");
  }
  {
    // While this handle is open, the split fails with code 4, and the reason starts with Cannot
    // open and the path.
    platform::FileStream holder(dir.File("file"), platform::fmOpenRead | platform::fmShareDenyNone);
    Frames frames;
    EXPECT_EQ(SplitInto(dir.File("file"), 100, frames), 4u);
    EXPECT_EQ(frames.reason.find("Cannot open " + dir.File("file") + ": "), 0u) << frames.reason;
  }
  Frames frames;
  // The event throws at frame 2, so frames 0 and 1 were delivered, the code is 5, and the
  // exception's message becomes the reason.
  EXPECT_EQ(SplitInto(dir.File("file"), 100, frames, 2), 5u);
  EXPECT_EQ(frames.ids, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(frames.reason, "refused");
  // The file is released after a failure.
  platform::FileStream exclusive(dir.File("file"), platform::fmOpenRead | platform::fmShareExclusive);
}

TEST(FileSplitter, FileOnAVolume) {
  TempDir dir;
  testsupport::FatImageOptions options;
  options.FatBits = 16;
  // 16 << 20 bytes is a 16 MiB volume.
  options.VolumeBytes = 16ull << 20;
  testsupport::FatImageBuilder image(dir.File("usb.img"), options);
  const std::string content = Pattern(10000);
  image.MakeFolder("::/Some folder");
  image.AddFile("::/Some folder/A long file name.bin", content);
  testsupport::FaultyDisk faulty(image.ImagePath());
  // The first character of what RegisterDisk returns is used as the drive letter of a backslash
  // path.
  const std::string path =
      std::string(1, platform::VolumeTable::Instance().RegisterDisk(image.ImagePath()).at(0)) +
      ":\\Some folder\\A long file name.bin";
  Frames frames;
  EXPECT_EQ(SplitInto(path, 4096, frames), 0u);
  EXPECT_EQ(frames.sizes, (std::vector<size_t>{4096, 4096, 1808}));
  EXPECT_EQ(frames.bytes, content);
  {
    platform::FileStream holder(path, platform::fmOpenRead | platform::fmShareDenyNone);
    Frames none;
    // An open handle gives code 4 on the volume too.
    EXPECT_EQ(SplitInto(path, 4096, none), 4u);
  }
  // A sector of the file that cannot be read ends the split with code 5; the reason names the sector.
  const size_t at = testsupport::ReadFileBytes(image.ImagePath()).find(content.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  testsupport::FaultPlan plan;
  // With 512-byte sectors, ten sectors past the file's start is byte 5120 of the file, which is
  // inside frame 1, so only frame 0 arrives.
  plan.ReadFailSector = static_cast<int64_t>(at / 512 + 10);
  faulty.SetPlan(plan);
  Frames cut;
  EXPECT_EQ(SplitInto(path, 4096, cut), 5u);
  EXPECT_EQ(cut.ids, (std::vector<int64_t>{0}));
  EXPECT_NE(cut.reason.find("sector " + std::to_string(plan.ReadFailSector) + " "), std::string::npos)
      << cut.reason;
  // Removes the image from the volume table so that the shared Instance does not keep it for later
  // tests.
  platform::VolumeTable::Instance().RemoveDisk(image.ImagePath());
}

}  // namespace
