// Whole transfers on disk images made by mkfs.fat and mtools: a backup into an image and a restore onto a
// blank drive of another size, judged by fsck.fat, mtools and the raw boot data; and the ways a transfer
// must fail.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TransferTestRun.h"
#include "TransferTestServices.h"
#include "TransferTestVolumes.h"
#include "container/StreamIOContainerClassHeaders.h"
#include "drive/FatLayoutWorks.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"
#include "support/ImageEditor.h"
#include "support/MountedDisk.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "transfer/TransferClassThread.h"
#include "transfer/TransferProfileClass.h"

using namespace transfertest;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ImageEditor;
using testsupport::Le64Bytes;
using testsupport::LeField;
using testsupport::ReadRange;
using testsupport::TempDir;
using testsupport::WriteRange;

namespace {

const char* const kDoesNotFit = "The folders and files of the image do not fit on the drive.";

// A thread that runs Damage once the first file has been digested, before it is cut into frames.
class DamagingThread : public TTransferClassThread {
 public:
  explicit DamagingThread(std::function<void()> Damage) : damage(std::move(Damage)) {}

 protected:
  bool TransferStart() override {
    const TOnFileMetaInfoCalculated logged = TransferObj().OnFileMetaInfoCalculated();
    TransferObj().SetOnFileMetaInfoCalculated([this, logged](const std::string& folder,
                                                             const std::string& name, const TAtomicUnit& unit,
                                                             uint32_t code, bool result, bool& next) {
      logged(folder, name, unit, code, result, next);
      damage();
    });
    return TTransferClassThread::TransferStart();
  }

 private:
  std::function<void()> damage;
};

class TransferRoundTrip : public ::testing::Test {
 protected:
  Outcome Run(
      TTransferProfile& profile, std::function<void()> damage = [] {}) {
    DamagingThread thread(std::move(damage));
    return TransferRun(thread, profile, options, services);
  }

  Outcome Backup(
      const std::string& disk, const std::string& image, uint8_t createAs = kBackupCreateAsRegular,
      std::function<void()> damage = [] {}) {
    TTransferProfile profile = BackupProfile(letters, disk, image, createAs);
    return Run(profile, std::move(damage));
  }

  Outcome Restore(const std::string& image, const std::string& disk) {
    TTransferProfile profile = RestoreProfile(letters, disk, image);
    return Run(profile);
  }

  // A restore that must refuse the image before it writes anything: it fails and says why (its first line
  // is Reason, where one is given), and the target holds what it held before.
  Outcome RestoreRefused(const std::string& image, const std::string& target,
                         const std::string& reason = "") {
    const std::string before = testsupport::ReadFileBytes(target);
    const Outcome restore = Restore(image, target);
    EXPECT_FALSE(restore.result);
    EXPECT_FALSE(restore.lines.empty() && restore.unexpected.empty());
    if (!reason.empty()) {
      EXPECT_EQ(restore.lines.empty() ? std::string() : restore.lines.front(), reason)
          << ::testing::PrintToString(restore.lines);
    }
    EXPECT_TRUE(testsupport::ReadFileBytes(target) == before) << "the target was written";
    return restore;
  }

  // A filled source disk with FAT16 or FAT32 behind a partition at sector 2048.
  std::string Source(int fatBits, const std::string& name = "source.img") {
    FatImageOptions o;
    o.FatBits = fatBits;
    o.VolumeBytes = (fatBits == 16 ? 24ull : 40ull) << 20;
    FatImageBuilder source(dir.File(name), o);
    SourceFill(source, fatBits);
    return source.ImagePath();
  }

  TransferServices services;
  TempDir dir;
  TTransferOptions options = TransferOptionsStandard(dir.Path() + "/");
  DiskLetters letters;
};

TEST_F(TransferRoundTrip, BackupAndRestoreOntoAnotherSizeKeepTreeAndBootData) {
  for (const int fatBits : {16, 32}) {
    SCOPED_TRACE(fatBits);
    const std::string source = Source(fatBits, "source" + std::to_string(fatBits) + ".img");
    const std::string image = dir.File("image" + std::to_string(fatBits) + ".qimg");
    const std::string target = dir.File("target" + std::to_string(fatBits) + ".img");
    BlankDisk(target, (fatBits == 16 ? 40ull : 72ull) << 20);

    const Outcome backup = Backup(source, image);
    ASSERT_TRUE(backup.result) << ::testing::PrintToString(backup.lines)
                               << ::testing::PrintToString(backup.unexpected);
    EXPECT_EQ(std::filesystem::status(image).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    const Outcome restore = Restore(image, target);
    ASSERT_TRUE(restore.result) << ::testing::PrintToString(restore.lines)
                                << ::testing::PrintToString(restore.unexpected);

    ExpectWholeDrive(source, target, fatBits);
    EXPECT_NE(FirstPartition(target).Bytes, FirstPartition(source).Bytes);
  }
}

TEST_F(TransferRoundTrip, NamesFatAllowsAreKeptAsTheyAre) {
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  for (const char* name : {"notes...", "trailing sp", "a..b", "..dots first"}) {
    source.AddFile(std::string("::/") + name, name, 1589000000);
  }
  // mtools drops trailing blanks; its long-name entry gets them as its 12th and 13th characters.
  const std::string volume = ReadRange(source.ImagePath(), source.VolumeOffset(), source.VolumeBytes());
  // "ing sp", the entry's first-cluster field, the end mark and one padding character.
  const size_t at = volume.find(std::string("i\0n\0g\0 \0s\0p\0\0\0\0\0\xff\xff", 18));
  ASSERT_NE(at, std::string::npos);
  WriteRange(source.ImagePath(), source.VolumeOffset() + at + 14, std::string(" \0 \0", 4));
  // Walked after the names above: a refused name used to end the backup before it.
  source.MakeFolder("::/zzz later");
  source.AddFile("::/zzz later/last.txt", "last", 1589000000);
  const std::string image = dir.File("image.qimg");
  const Outcome backup = Backup(source.ImagePath(), image);
  ASSERT_TRUE(backup.result) << ::testing::PrintToString(backup.lines);
  const std::string target = dir.File("target.img");
  BlankDisk(target, 48ull << 20);
  const Outcome restore = Restore(image, target);
  ASSERT_TRUE(restore.result) << ::testing::PrintToString(restore.lines);
  const DiskVolume to = FirstPartition(target);
  std::string report;
  EXPECT_EQ(Fsck(to, &report), 0) << report;
  EXPECT_EQ(TreeSnapshot(to), TreeSnapshot(FirstPartition(source.ImagePath())));
  EXPECT_EQ(Mtools(to, "mtype", "'::/notes...'"), "notes...");
  EXPECT_NE(ReadRange(target, to.Offset, to.Bytes).find(std::string("s\0p\0\0\0 \0 \0", 10)),
            std::string::npos);
}

TEST_F(TransferRoundTrip, SelfExtractingImageCarriesTheModuleAndRestores) {
  const std::string module = testsupport::PatternBytes(200000, 7);
  testsupport::WriteFileBytes(dir.File("Vidodivi.exe"), module);
  options.SFXFilePath = dir.File("Vidodivi.exe");
  const std::string source = Source(32);
  const std::string image = dir.File("image.EXE");
  ASSERT_TRUE(Backup(source, image, kBackupCreateAsSelfExtracting).result);

  EXPECT_EQ(ReadRange(image, 0, module.size()), module);
  EXPECT_EQ(ReadRange(image, module.size(), 1666666 - module.size()),
            std::string(1666666 - module.size(), '\0'));
  EXPECT_EQ(ReadRange(image, 1666666, 8), "Kestrova");
  // A program to start, for everyone who may read it and no one else.
  using std::filesystem::perms;
  const perms mode = std::filesystem::status(image).permissions();
  for (const auto& [read, execute] :
       {std::pair{perms::owner_read, perms::owner_exec}, std::pair{perms::group_read, perms::group_exec},
        std::pair{perms::others_read, perms::others_exec}}) {
    EXPECT_EQ((mode & read) != perms::none, (mode & execute) != perms::none);
  }
  EXPECT_NE(mode & perms::owner_exec, perms::none);

  const std::string target = dir.File("target.img");
  BlankDisk(target, 64ull << 20);
  ASSERT_TRUE(Restore(image, target).result);
  EXPECT_EQ(TreeSnapshot(FirstPartition(target)), TreeSnapshot(FirstPartition(source)));

  // The content tells the kind, whatever the user renamed the image to.
  const std::string renamed = dir.File("Restore my stick");
  std::filesystem::rename(image, renamed);
  const std::string second = dir.File("second.img");
  BlankDisk(second, 64ull << 20);
  ASSERT_TRUE(Restore(renamed, second).result);
  EXPECT_EQ(TreeSnapshot(FirstPartition(second)), TreeSnapshot(FirstPartition(source)));
}

TEST_F(TransferRoundTrip, RegularImageNamedExeIsReadFromItsFirstByte) {
  const std::string source = Source(16);
  const std::string image = dir.File("image.exe");
  ASSERT_TRUE(Backup(source, image).result);
  ASSERT_EQ(ReadRange(image, 0, 8), "Kestrova");
  const std::string target = dir.File("target.img");
  BlankDisk(target, 40ull << 20);
  const Outcome restore = Restore(image, target);
  ASSERT_TRUE(restore.result) << ::testing::PrintToString(restore.lines);
  EXPECT_EQ(TreeSnapshot(FirstPartition(target)), TreeSnapshot(FirstPartition(source)));

  // A file with no image at either place is named as such, whatever its name.
  const std::string program = dir.File("program.exe");
  testsupport::WriteFileBytes(program, testsupport::PatternBytes(1700000, 4));
  const Outcome refused = Restore(program, target);
  EXPECT_FALSE(refused.result);
  ASSERT_EQ(refused.lines.size(), 2u) << ::testing::PrintToString(refused.lines);
  EXPECT_EQ(refused.lines[1],
            "neither a regular nor a self-extracting image: no image begins at byte 0 or at byte "
            "1666666 of " +
                program);
}

TEST_F(TransferRoundTrip, SelfExtractingModuleLongerThanTheShiftIsRefusedBeforeTheImageIsWritten) {
  testsupport::WriteFileBytes(dir.File("Vidodivi.exe"), testsupport::PatternBytes(1666667, 3));
  options.SFXFilePath = dir.File("Vidodivi.exe");
  const std::string image = dir.File("image.exe");
  testsupport::WriteFileBytes(image, "an older image");
  const Outcome backup = Backup(Source(32), image, kBackupCreateAsSelfExtracting);
  EXPECT_FALSE(backup.result);
  ASSERT_EQ(backup.unexpected.size(), 1u);
  EXPECT_NE(backup.unexpected[0].find("larger than 1666666 bytes"), std::string::npos)
      << backup.unexpected[0];
  EXPECT_EQ(testsupport::ReadFileBytes(image), "an older image");
}

// A stick the desktop has mounted is not unmounted for a backup: what the kernel holds back of its file
// system is written to the stick before it is read, and the user is told that later changes are not kept.
// (The kernel here mounts no FAT, so the mounted file system is ext4 and the backup then refuses it.)
TEST_F(TransferRoundTrip, AMountedSourceIsWrittenOutBeforeItIsReadAndTheUserIsTold) {
  testsupport::MountedDisk disk(dir, 16ull << 20);
  if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
  const std::string fresh = testsupport::PatternBytes(64 << 10, 31);
  testsupport::WriteFileBytes(disk.MountPoint() + "/fresh.bin", fresh);
  ASSERT_EQ(testsupport::ReadFileBytes(disk.Image()).find(fresh.substr(0, 4096)), std::string::npos)
      << "the file reached the disk before the backup";

  const Outcome backup = Backup(disk.Device(), dir.File("image.qimg"));
  EXPECT_FALSE(backup.result);
  ASSERT_EQ(backup.notices.size(), 1u);
  EXPECT_NE(backup.notices[0].find("what is changed on it during the backup is not in the image: " +
                                   disk.Device() + " (" + disk.MountPoint() + ")"),
            std::string::npos)
      << backup.notices[0];
  EXPECT_TRUE(disk.Mounted());
  EXPECT_NE(testsupport::ReadFileBytes(disk.Image()).find(fresh.substr(0, 4096)), std::string::npos);
}

TEST_F(TransferRoundTrip, SourceTypedAsNtfsIsRefusedAfterTheWalkAndTheImageIsRemoved) {
  const std::string source = Source(32);
  WriteRange(source, 446 + 4, std::string(1, '\x07'));
  const std::string image = dir.File("image.qimg");
  const Outcome backup = Backup(source, image);
  EXPECT_FALSE(backup.result);
  EXPECT_EQ(backup.lines,
            (std::vector<std::string>{
                "The first partition of the drive is not marked as FAT16 or FAT32.",
                "the first partition is of type 0x07 (NTFS or exFAT); only partitions of type 0x06, "
                "0x0B, 0x0C or 0x0E (FAT16, FAT32) are kept",
                "The unfinished image file was removed: " + image + ".partial"}));
  // The walk ran first: the files it found are logged.
  bool walked = false;
  for (const TLogRecord& record : services.Records())
    walked = walked || record.Info.More.find("readme.txt") != std::string::npos;
  EXPECT_TRUE(walked);
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_FALSE(std::filesystem::exists(image + ".partial"));

  // A partition that holds no FAT volume at all gets the same answer.
  const std::string other = dir.File("other.img");
  BlankDisk(other, 24ull << 20);
  WriteRange(other, 446, std::string("\x00\x20\x21\x00\x07\xfe\xff\xff\x00\x08\x00\x00\x00\x80\x00\x00", 16));
  WriteRange(other, 510, "\x55\xaa");
  const Outcome refused = Backup(other, dir.File("other.qimg"));
  EXPECT_FALSE(refused.result);
  EXPECT_EQ(refused.lines[0], backup.lines[0]);
  EXPECT_EQ(refused.lines[1], backup.lines[1]);
  EXPECT_TRUE(refused.unexpected.empty());
}

TEST_F(TransferRoundTrip, FileThatCannotBeReadWholeIsAnErrorNamingIt) {
  FatImageOptions o;
  o.VolumeBytes = 80ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  // Larger than what a backup holds in memory: its last frames are read again after it was digested.
  source.AddFile("::/big.bin", testsupport::PatternBytes(50 << 20, 14));
  const std::string image = dir.File("image.qimg");
  // The drive goes away after the file was digested: its data area is no longer there to be read.
  const Outcome backup = Backup(source.ImagePath(), image, kBackupCreateAsRegular, [&] {
    truncate(source.ImagePath().c_str(), source.VolumeOffset() + (1 << 20));
  });
  EXPECT_FALSE(backup.result);
  // The line says why: the drive went away under the file.
  EXPECT_EQ(backup.lines,
            (std::vector<std::string>{"File could not be backed up whole  big.bin: The volume on " +
                                          source.ImagePath() + " is truncated",
                                      "The unfinished image file was removed: " + image + ".partial"}));
  EXPECT_TRUE(backup.unexpected.empty());
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(TransferRoundTrip, FileWhoseFramesAreAllMissingIsNotRestoredAsIfEmpty) {
  FatImageOptions o;
  o.FatBits = 16;
  o.VolumeBytes = 24ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  source.AddFile("::/lost.bin", testsupport::PatternBytes(300000, 15));
  const std::string image = dir.File("image.qimg");
  // No frame fits into the frames' stream: the image holds the file's entry but no frame.
  // The failed backup removes its image; a second name for the file keeps it for this restore.
  options.FileSize = 1000;
  ASSERT_FALSE(Backup(source.ImagePath(), dir.File("failed.qimg"), kBackupCreateAsRegular, [&] {
                 ASSERT_EQ(link(dir.File("failed.qimg.partial").c_str(), image.c_str()), 0);
               }).result);

  const std::string target = dir.File("target.img");
  BlankDisk(target, 40ull << 20);
  const Outcome restore = Restore(image, target);
  EXPECT_FALSE(restore.result);
  EXPECT_EQ(restore.lines, (std::vector<std::string>{"File CRC check Failed  lost.bin"}));
}

TEST_F(TransferRoundTrip, DamagedImagesAreRefusedBeforeTheTargetIsTouched) {
  const std::string image = dir.File("image.qimg");
  ASSERT_TRUE(Backup(Source(16), image).result);
  const std::string good = testsupport::ReadFileBytes(image);
  struct Damage {
    const char* name;
    std::string bytes;
    std::string reason = "";
  };
  // Damage to the catalogues, in an image that is not scrambled and carries no seal, as images made before
  // images were sealed: the catalogues' own checks refuse it (a seal would refuse it first).
  options.Encryption = false;
  const std::string plain = dir.File("plain.qimg");
  ASSERT_TRUE(Backup(Source(16, "plain.img"), plain).result);
  ImageEditor unsealed(plain);
  unsealed.StreamRemove(kSealStream.ID);
  testsupport::WriteFileBytes(plain, unsealed.Bytes());
  // A file path leading out of the volume's tree.
  ImageEditor forged(plain);
  const std::string docs = platform::Utf8ToUtf16LEBytes("\\Docs\\");
  const size_t docsAt = forged.Find(kFilesStream.ID, docs);
  ASSERT_NE(docsAt, std::string::npos);
  forged.Write(kFilesStream.ID, docsAt, platform::Utf8ToUtf16LEBytes("\\..\\s\\"));
  // The partition's boot sector stored as half a sector: its length among the boot data lengths (512, then
  // the 2047 sectors before the partition, then 512) and its trunk's size both say 256.
  ImageEditor shortBoot(plain);
  const size_t lengthsAt =
      shortBoot.Find(kPartitioningStream.ID, Le64Bytes(512) + Le64Bytes(2047 * 512) + Le64Bytes(512));
  ASSERT_NE(lengthsAt, std::string::npos);
  shortBoot.Write(kPartitioningStream.ID, lengthsAt + 16, Le64Bytes(256));
  const size_t oemNameAt = shortBoot.Find(kPartitioningStream.ID, "mkfs.fat", lengthsAt);
  ASSERT_NE(oemNameAt, std::string::npos);
  const size_t bootAt = oemNameAt - 3;
  ASSERT_EQ(shortBoot.TrunkAt(kPartitioningStream.ID, bootAt).StreamAt, bootAt);
  ASSERT_EQ(shortBoot.TrunkAt(kPartitioningStream.ID, bootAt).Size, 512u);
  shortBoot.TrunkSizeWrite(kPartitioningStream.ID, bootAt, 256);
  // A stored file size no FAT volume holds, so large that adding it up overflows: the size behind the MD5,
  // the SHA-1 and the reserved word of the file's unit.
  ImageEditor hugeSize(plain);
  const std::string large = testsupport::PatternBytes(1300000, 3);
  unsigned char md5[16];
  ASSERT_EQ(EVP_Digest(large.data(), large.size(), md5, nullptr, EVP_md5(), nullptr), 1);
  const size_t unitAt = hugeSize.Find(kFilesStream.ID, std::string(reinterpret_cast<const char*>(md5), 16));
  ASSERT_NE(unitAt, std::string::npos);
  hugeSize.Write(kFilesStream.ID, unitAt + 40, Le64Bytes(0x7FFFFFFFFFFFFFFFull));
  const size_t table = ContainerStreamTableOffset;
  const Damage damages[] = {
      {"path out of the volume", forged.Bytes(), "Image file is damaged or incorrect."},
      {"boot sector cut short", shortBoot.Bytes(), "Image file is damaged or incorrect."},
      {"file size beyond FAT", hugeSize.Bytes(), "Image file is damaged or incorrect."},
      {"truncated", good.substr(0, good.size() / 2)},
      {"header overwritten", std::string(64, 'x') + good.substr(64)},
      {"stream table overwritten",
       good.substr(0, table) + testsupport::PatternBytes(2000, 8) + good.substr(table + 2000)},
      {"not an image", testsupport::PatternBytes(300000, 9)},
  };
  const std::string target = dir.File("target.img");
  BlankDisk(target, 40ull << 20);
  WriteRange(target, 0, testsupport::PatternBytes(1 << 20, 10));
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string damaged = dir.File(std::string(damage.name) + ".qimg");
    testsupport::WriteFileBytes(damaged, damage.bytes);
    RestoreRefused(damaged, target, damage.reason);
  }
  // A restore only reads the image: a missing one is not created.
  RestoreRefused(dir.File("missing.qimg"), target);
  EXPECT_FALSE(platform::FileExists(dir.File("missing.qimg")));
}

TEST_F(TransferRoundTrip, ImageLargerThanTheTargetIsRefusedBeforePartitioning) {
  const std::string image = dir.File("image.qimg");
  ASSERT_TRUE(Backup(Source(32), image).result);
  const std::string target = dir.File("small.img");
  BlankDisk(target, 36ull << 20);
  WriteRange(target, 0, testsupport::PatternBytes(4096, 11));
  // Fill the image's volume beyond what the small drive holds.
  const std::string big = dir.File("big.img");
  FatImageOptions o;
  o.VolumeBytes = 48ull << 20;
  FatImageBuilder source(big, o);
  SourceFill(source, 32);
  source.AddFile("::/filler.bin", testsupport::PatternBytes(38 << 20, 12));
  const std::string bigImage = dir.File("big.qimg");
  ASSERT_TRUE(Backup(big, bigImage).result);

  RestoreRefused(bigImage, target, kDoesNotFit);
}

TEST_F(TransferRoundTrip, FullStickRestoresOntoAnIdenticalStick) {
  // 2 KiB clusters, where the size table gives a 128 MiB drive 4 KiB ones; small files make the difference.
  FatImageOptions o;
  o.FatBits = 16;
  o.VolumeBytes = 127ull << 20;
  o.SectorsPerCluster = 4;
  FatImageBuilder source(dir.File("full.img"), o);
  for (int folder = 0; folder < 4; ++folder) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 250; ++i)
      files["note" + std::to_string(i) + ".txt"] = testsupport::PatternBytes(700, i);
    source.MakeFolder("::/notes" + std::to_string(folder));
    source.AddFiles("::/notes" + std::to_string(folder), files);
  }
  source.AddFile("::/filler.bin", std::string(source.FreeBytes(), 'f'));
  ASSERT_EQ(source.FreeBytes(), 0u);
  const std::string image = dir.File("full.qimg");
  ASSERT_TRUE(Backup(source.ImagePath(), image).result);
  const std::string target = dir.File("identical.img");
  BlankDisk(target, 128ull << 20);

  const Outcome restore = Restore(image, target);
  ASSERT_TRUE(restore.result) << ::testing::PrintToString(restore.lines);
  const DiskVolume to = FirstPartition(target);
  std::string report;
  EXPECT_EQ(Fsck(to, &report), 0) << report;
  EXPECT_EQ(TreeSnapshot(to), TreeSnapshot(FirstPartition(source.ImagePath())));
}

// Folders of many long names take several clusters each; a target with room for the files but not for
// those folders is refused before anything is written.
TEST_F(TransferRoundTrip, FoldersOfLongNamesCountTheirEntriesInTheFitCheck) {
  FatImageOptions o;
  o.FatBits = 16;
  o.VolumeBytes = 16ull << 20;
  FatImageBuilder source(dir.File("names.img"), o);
  std::map<std::string, std::string> files;
  // 56 characters: a short entry and five long-name entries, 192 bytes in the folder.
  for (int i = 0; i < 600; ++i) {
    files["a file whose name is long enough for five entries " + std::to_string(100000 + i)] = "";
  }
  source.MakeFolder("::/names");
  source.AddFiles("::/names", files);
  // A 4 MiB drive gets 512-byte clusters; the files leave 100 of them free, the folder needs 225. The
  // volume keeps the source's reserved sectors.
  const uint32_t kReserved =
      static_cast<uint32_t>(LeField(ReadRange(source.ImagePath(), source.VolumeOffset() + 14, 2), 0, 2));
  const uint32_t partition = (4 << 20) / 512 - 2048;
  const uint8_t cluster = TFatLayoutWorks::SectorsPerClusterChoose(false, partition, 512, 4, kReserved);
  ASSERT_EQ(cluster, 1);
  const int64_t clusters = TFatLayoutWorks::ClusterCountCalc(false, partition, cluster, 512, kReserved);
  source.AddFile("::/filler.bin", std::string((clusters - 100) * 512, 'f'));
  const std::string image = dir.File("names.qimg");
  ASSERT_TRUE(Backup(source.ImagePath(), image).result);
  const std::string target = dir.File("small.img");
  BlankDisk(target, 4ull << 20);
  RestoreRefused(image, target, kDoesNotFit);
}

TEST_F(TransferRoundTrip, RootFolderFullerThanFat16HoldsIsRefusedBeforeTheDriveIsTouched) {
  // 600 files in the root folder: more than the 512 entries our FAT16 root folder has.
  FatImageOptions o;
  o.FatBits = 16;
  o.VolumeBytes = 24ull << 20;
  o.RootEntries = 1024;
  FatImageBuilder source(dir.File("crowded.img"), o);
  TempDir files;
  std::string names;
  for (int i = 0; i < 600; ++i) {
    const std::string number = std::to_string(1000 + i);
    const std::string path = files.File("F" + number + ".TXT");
    testsupport::WriteFileBytes(path, number);
    names.append(" ").append(testsupport::ShellQuote(path));
  }
  source.Run("mcopy", names + " ::/");
  const std::string image = dir.File("crowded.qimg");
  ASSERT_TRUE(Backup(source.ImagePath(), image).result);
  const std::string target = dir.File("target.img");
  BlankDisk(target, 40ull << 20);

  const Outcome restore = RestoreRefused(image, target, kDoesNotFit);
  ASSERT_EQ(restore.lines.size(), 2u);
  EXPECT_NE(restore.lines[1].find("root folder has 600 entries"), std::string::npos) << restore.lines[1];
}

TEST_F(TransferRoundTrip, OneDamagedFrameFailsOneFileAndTheOthersAreRestored) {
  options.Encryption = false;
  FatImageOptions o;
  o.FatBits = 16;
  o.VolumeBytes = 24ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  SourceFill(source, 16);
  const std::string marker =
      "a frame that will be damaged in the image " + testsupport::PatternBytes(200, 13);
  source.AddFile("::/Docs/marked.txt", marker);
  const std::string image = dir.File("image.qimg");
  ASSERT_TRUE(Backup(source.ImagePath(), image).result);
  // An image made before images were sealed: nothing refuses it before its frames are read.
  ImageEditor frame(image);
  frame.StreamRemove(kSealStream.ID);
  const size_t at = frame.Find(kFramesStream.ID, marker);
  ASSERT_NE(at, std::string::npos);
  frame.Write(kFramesStream.ID, at + 10, std::string(1, static_cast<char>(marker[10] ^ 0x55)));
  testsupport::WriteFileBytes(image, frame.Bytes());

  const std::string target = dir.File("target.img");
  BlankDisk(target, 40ull << 20);
  const Outcome restore = Restore(image, target);
  EXPECT_FALSE(restore.result);
  EXPECT_EQ(restore.lines, (std::vector<std::string>{"File CRC check Failed  marked.txt"}));
  const DiskVolume to = FirstPartition(target);
  EXPECT_EQ(Mtools(to, "mtype", "::/readme.txt"), "Velloran test volume\r\n");
  EXPECT_EQ(Mtools(to, "mtype", "'::/Docs/large.bin'").size(), 1300000u);
}

}  // namespace
