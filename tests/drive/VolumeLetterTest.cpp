// The drive letters of the volume table around a restore: the target's letter names its new volume
// afterwards, and dismounting makes our FAT driver forget what it knew of the drive.
#include <gtest/gtest.h>

#include "drive/DriveTestSupport.h"
#include "platform/FileApi.h"
#include "platform/VolumeTable.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

// A drive formatted as one FAT32 volume without a partition table, with a file on it.
struct WholeDiskDrive {
  explicit WholeDiskDrive(const std::string& path) : image(path) {
    SparseImageCreate(image, 100 * MiB);
    int status = 0;
    const std::string output = CommandRun("mkfs.fat -F 32 " + image, status);
    EXPECT_EQ(status, 0) << output;
  }
  std::string image;
};

TEST(VolumeLetterTest, TheLetterOfAWholeDiskVolumeMovesOntoTheNewPartition) {
  testsupport::TempDir dir;
  WholeDiskDrive drive(dir.File("usb.img"));
  RegisteredDisk disk(drive.image);
  ASSERT_EQ(disk.Letters().size(), 1u);
  const char letter = disk.Letters()[0];
  const std::string root = std::string(1, letter) + ":\\";
  ASSERT_EQ(FileWriteAndRead(root + "OLD.TXT", "before"), "before");

  const BootData data = SyntheticBootData(63, true);
  TDiskFormatWorks works;
  TargetPrepare(works, drive.image, 0x0C, data, letter);

  platform::VolumeEntry volume;
  ASSERT_TRUE(platform::VolumeTable::Instance().Find(letter, volume));
  EXPECT_EQ(volume.Offset, 63u * 512);
  EXPECT_EQ(volume.Length, (100 * MiB / 512 - 63) * 512u);
  EXPECT_FALSE(platform::FileExists(root + "OLD.TXT"));
  EXPECT_EQ(FileWriteAndRead(root + "NEW.TXT", "after"), "after");
  platform::VolumeTable::Instance().DismountDisk(drive.image);
  int status = 0;
  EXPECT_EQ(CommandRun("mtype -i " + drive.image + "@@" + std::to_string(63 * 512) + " ::/NEW.TXT", status),
            "after");
}

TEST(VolumeLetterTest, DismountingAVolumeByItsLetterClosesItsFiles) {
  testsupport::TempDir dir;
  WholeDiskDrive drive(dir.File("usb.img"));
  RegisteredDisk disk(drive.image);
  ASSERT_EQ(disk.Letters().size(), 1u);
  const char letter = disk.Letters()[0];
  platform::FileStream file(std::string(1, letter) + ":\\OPEN.TXT", platform::fmCreate);

  TDiskFormatWorks works;
  EXPECT_TRUE(works.DismountVolume(std::string("\\??\\") + letter + ":"));
  EXPECT_THROW(file.Write("x", 1), platform::Exception);
  EXPECT_FALSE(works.DismountVolume("\\??\\Q:"));
}

}  // namespace
