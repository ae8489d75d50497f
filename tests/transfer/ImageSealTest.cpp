// The seal of an image: a single flipped bit in anything a restore trusts (any stream, the boot data, the
// restore program in front of a self-extracting image) is refused before the target is touched, naming
// where it is; an image made before images were sealed still restores and says that it carries no seal; an
// image that holds an extension stream this build does not know is refused. The seal record itself is read
// as strictly as the collections are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TransferTestRun.h"
#include "TransferTestServices.h"
#include "TransferTestVolumes.h"
#include "collections/CollectionRecordBytes.h"
#include "platform/Strings.h"
#include "support/ImageEditor.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "transfer/ImageFileWorksHeaders.h"
#include "transfer/ImageSealWorks.h"
#include "transfer/TransferClass.h"

using namespace transfertest;
using testsupport::ImageEditor;
using testsupport::Le64Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr const char* kDamaged = "Image file is damaged or incorrect.";
constexpr const char* kUnreadable =
    "Can't read your image file, it's damaged, created for another application or has an unsupported "
    "version.";
constexpr const char* kNoSeal =
    "The image carries no seal: it was made before images were sealed, so its bytes could not be checked "
    "before the drive was written.";

std::string BitFlipped(std::string bytes, uint64_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// Where the byte at Position of a stream lies in the image file.
uint64_t FileOffset(const ImageEditor& image, int64_t id, uint64_t position) {
  const testsupport::ImageTrunk& trunk = image.TrunkAt(id, position);
  return trunk.DataAt + (position - trunk.StreamAt);
}

class ImageSeal : public ::testing::Test {
 protected:
  // The common test tree behind a partition at sector 2048, with pattern sectors before it, and a/f23.dat.
  std::string Source() {
    testsupport::FatImageOptions o;
    o.FatBits = 16;
    o.VolumeBytes = 24ull << 20;
    testsupport::FatImageBuilder source(dir.File("source.img"), o);
    SourceFill(source, 16);
    source.MakeFolder("::/a");
    source.AddFile("::/a/f23.dat", "twenty-three");
    return source.ImagePath();
  }

  Outcome Run(TTransferProfile profile) {
    TTransferClassThread thread;
    return TransferRun(thread, profile, options, services);
  }
  Outcome Backup(const std::string& disk, const std::string& image,
                 uint8_t createAs = kBackupCreateAsRegular) {
    return Run(BackupProfile(letters, disk, image, createAs));
  }
  Outcome Restore(const std::string& image, const std::string& disk) {
    return Run(RestoreProfile(letters, disk, image));
  }

  TransferServices services;
  TempDir dir;
  TTransferOptions options = TransferOptionsStandard(dir.Path() + "/");
  DiskLetters letters;
};

TEST_F(ImageSeal, AFlippedBitAnywhereIsRefusedBeforeTheTargetIsTouched) {
  options.Encryption = false;
  const std::string source = Source();
  const std::string regular = dir.File("image.qimg");
  ASSERT_TRUE(Backup(source, regular).result);
  const std::string module = testsupport::PatternBytes(300000, 7);
  WriteFileBytes(dir.File("Vidodivi.exe"), module);
  options.SFXFilePath = dir.File("Vidodivi.exe");
  const std::string selfExtracting = dir.File("image.exe");
  ASSERT_TRUE(Backup(source, selfExtracting, kBackupCreateAsSelfExtracting).result);

  ImageEditor image(regular);
  const std::string& good = image.Bytes();
  const size_t frameAt = image.Find(kFramesStream.ID, "Velloran test volume");
  const size_t nameAt = image.Find(kFilesStream.ID, platform::Utf8ToUtf16LEBytes("f23.dat"));
  // The boot data's four lengths (the master boot record, the 2047 sectors before the partition, its boot
  // sector, its reserved sectors), then the master boot record, then the sectors before the partition.
  const size_t lengthsAt =
      image.Find(kPartitioningStream.ID, Le64Bytes(512) + Le64Bytes(2047 * 512) + Le64Bytes(512));
  const size_t folderAt = image.Find(kFoldersStream.ID, platform::Utf8ToUtf16LEBytes("Empty"));
  for (const size_t at : {frameAt, nameAt, lengthsAt, folderAt}) ASSERT_NE(at, std::string::npos);
  // The seal's first stream digest: behind its 76-byte header, its version, count, and the length and
  // digest of the bytes in front of the container, then the first stream's ID and length.
  const uint64_t sealDigestAt = 76 + 4 + 4 + 8 + 20 + 8 + 8;
  ImageEditor unknown(regular);
  unknown.StreamRenumber(kSealStream.ID, 1999);
  const std::string selfExtractingGood = ReadFileBytes(selfExtracting);

  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a frame",
       BitFlipped(good, FileOffset(image, kFramesStream.ID, frameAt + 3)),
       {kDamaged, "the image is damaged: its frames collection (stream 905) does not match its seal"}},
      // f23.dat would be restored as f33.dat.
      {"a stored name",
       BitFlipped(good, FileOffset(image, kFilesStream.ID, nameAt + 2)),
       {kDamaged, "the image is damaged: its files catalogue (stream 74) does not match its seal"}},
      {"the sectors before the partition",
       BitFlipped(good, FileOffset(image, kPartitioningStream.ID, lengthsAt + 32 + 512 + 4096)),
       {kDamaged, "the image is damaged: its boot data (stream 213) does not match its seal"}},
      {"a folder's name",
       BitFlipped(good, FileOffset(image, kFoldersStream.ID, folderAt)),
       {kDamaged, "the image is damaged: its folders catalogue (stream 41) does not match its seal"}},
      {"the seal",
       BitFlipped(good, FileOffset(image, kSealStream.ID, sealDigestAt)),
       {kDamaged, "the image is damaged: its seal (stream 1000) does not match its own digest"}},
      {"the restore program",
       BitFlipped(selfExtractingGood, 1000),
       {kDamaged, "the image is damaged: its restore program does not match its seal"}},
      {"the padding behind the restore program",
       BitFlipped(selfExtractingGood, module.size() + 1000),
       {kDamaged, "the image is damaged: its restore program does not match its seal"}},
      {"an extension stream this build does not know",
       unknown.Bytes(),
       {kUnreadable,
        "the image holds stream 1999, which this version of the program does not know; it is refused rather "
        "than restored in part"}},
  };
  const std::string target = dir.File("target.img");
  testsupport::BlankDisk(target, 40ull << 20);
  testsupport::WriteRange(target, 0, testsupport::PatternBytes(1 << 20, 10));
  const std::string before = ReadFileBytes(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = dir.File("damaged.qimg");
    WriteFileBytes(damaged, c.bytes);
    const Outcome restore = Restore(damaged, target);
    EXPECT_FALSE(restore.result);
    EXPECT_EQ(restore.lines, c.lines);
    EXPECT_TRUE(restore.unexpected.empty()) << ::testing::PrintToString(restore.unexpected);
    EXPECT_TRUE(ReadFileBytes(target) == before) << "the target was written";
  }
}

TEST_F(ImageSeal, AnImageMadeBeforeImagesWereSealedRestoresSayingSo) {
  options.Encryption = false;
  const std::string source = Source();
  const std::string image = dir.File("image.qimg");
  ASSERT_TRUE(Backup(source, image).result);
  // As the image was before images were sealed: its seal's record taken out of the stream table.
  ImageEditor unsealed(image);
  unsealed.StreamRemove(kSealStream.ID);
  const std::string old = dir.File("old.qimg");
  WriteFileBytes(old, unsealed.Bytes());

  struct Case {
    const char* what;
    std::string image;
    std::vector<std::string> notices;
  };
  for (const Case& c : {Case{"sealed", image, {}}, Case{"made before sealing", old, {kNoSeal}}}) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.File("target.img");
    testsupport::BlankDisk(target, 40ull << 20);
    const Outcome restore = Restore(c.image, target);
    ASSERT_TRUE(restore.result) << ::testing::PrintToString(restore.lines);
    EXPECT_EQ(restore.notices, c.notices);
    EXPECT_EQ(TreeSnapshot(FirstPartition(target)), TreeSnapshot(FirstPartition(source)));
  }
  // The windowed programs show no notices: the log keeps it.
  const std::vector<TLogRecord> records = services.Records();
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const TLogRecord& record) { return record.Info.More == kNoSeal; }),
            1);
}

// The stored form of a seal whose fields were edited, with its own digest made to fit again.
std::string Resealed(std::string bytes) {
  bytes.resize(bytes.size() - 20);
  const TSHA1Digest digest = SHA1Buffer(bytes.data(), bytes.size());
  TRecordWriter(bytes).SHA1(digest);
  return bytes;
}

TEST(ImageSealRecord, OnlyAWholeUndamagedSealOfItsVersionIsRead) {
  const TSHA1Digest digest = SHA1Buffer("stream", 6);
  TImageSealRecord record;
  record.Prefix = {1666666, SHA1Buffer("program", 7)};
  record.Streams = {{905, {20251580, digest}}, {74, {9362, digest}}, {213, {1065004, digest}}};
  const std::string good = TImageSealWorks::RecordBytes(record, nullptr);
  ASSERT_EQ(good.size(), 76u + 36u + 3 * 36u + 20u);
  TImageSealRecord read;
  std::string refusal;
  ASSERT_TRUE(TImageSealWorks::RecordRead(good, read, refusal)) << refusal;
  EXPECT_EQ(read.Prefix, record.Prefix);
  ASSERT_EQ(read.Streams.size(), record.Streams.size());
  for (size_t i = 0; i < read.Streams.size(); ++i) {
    EXPECT_EQ(read.Streams[i].ID, record.Streams[i].ID);
    EXPECT_EQ(read.Streams[i].Bytes, record.Streams[i].Bytes);
  }

  const auto edited = [&](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return Resealed(copy);
  };
  const auto listing = [&](std::vector<TSealedStream> streams) {
    TImageSealRecord forged = record;
    forged.Streams = std::move(streams);
    return TImageSealWorks::RecordBytes(forged, nullptr);
  };
  const std::string seal = "the image is damaged: its seal (stream 1000) ";
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"cut short", good.substr(0, 100), seal + "is cut short"},
      {"one byte cut off", good.substr(0, good.size() - 1), seal + "does not match its own digest"},
      {"one byte more", good + "x", seal + "does not match its own digest"},
      {"another file's data header", edited(72, testsupport::Le32Bytes(41)),
       seal + "has no seal's data header"},
      {"a later version", edited(76, testsupport::Le32Bytes(2)),
       "the image's seal is of version 2, which this program does not read: a later version of the program "
       "wrote it"},
      {"a forged count", edited(80, testsupport::Le32Bytes(0xFFFFFFFF)),
       seal + "lists 4294967295 streams in " + std::to_string(good.size()) + " bytes"},
      {"more streams than a container holds", listing(std::vector<TSealedStream>(128, {7, {1, digest}})),
       seal + "lists 128 streams in " + std::to_string(76 + 36 + 128 * 36 + 20) + " bytes"},
      {"a stream listed twice", listing({{7, {1, digest}}, {7, {1, digest}}}), seal + "lists stream 7 twice"},
      {"the seal listing itself", listing({{1000, {1, digest}}}), seal + "lists itself"},
      {"a negative length", listing({{7, {-1, digest}}}), seal + "gives stream 7 a negative length"},
      {"a negative restore program length", edited(84, Le64Bytes(~0ull)),
       seal + "gives the restore program a negative length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(TImageSealWorks::RecordRead(c.bytes, read, why));
    EXPECT_EQ(why, c.refusal);
  }
}

}  // namespace
