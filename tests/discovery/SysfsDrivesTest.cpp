// Discovery on a machine described by a tree of fake sysfs entries (VELLORAN_SYSFS_ROOT) whose device
// nodes are disk image files (VELLORAN_DEV_ROOT): a USB stick with two volumes, a SATA disk, an NVMe
// disk, a card reader without media and a disk without partitions, beside the entries that are no disks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "discovery/DriveInformationClass.h"
#include "platform/DiskDevices.h"
#include "platform/LittleEndian.h"
#include "platform/VolumeTable.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::EnvScope;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Creates the parent folders and writes the text with a trailing newline, as sysfs attribute files
// read.
void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// A FAT volume made by mkfs.fat, without a partition table.
std::string Volume(const TempDir& scratch, const std::string& name, int fatBits, const std::string& label) {
  // Builds a bare FAT volume of 34 MiB for FAT32 or 16 MiB otherwise. The partition offset of 0
  // means no partition table precedes it, and the image's bytes are returned.
  FatImageOptions options;
  options.FatBits = fatBits;
  options.VolumeBytes = fatBits == 32 ? 34ull << 20 : 16ull << 20;
  options.PartitionOffsetSectors = 0;
  options.Label = label;
  FatImageBuilder image(scratch.File(name), options);
  return ReadFileBytes(image.ImagePath());
}

// A disk image holding the volumes one after the other from sector 2048, each in a primary partition.
std::string Disk(const std::vector<std::pair<uint8_t, std::string>>& volumes, uint32_t signature) {
  // The first 2048 sectors (1 MiB) are zero apart from the disk signature at byte 440, the two
  // marker bytes at 510 and 511, and one 16-byte entry per volume from byte 446. So at most four
  // volumes fit before the marker.
  std::string disk(2048 * 512, '\0');
  platform::PutLe32(disk.data() + 440, signature);
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  for (size_t i = 0; i < volumes.size(); ++i) {
    const size_t entry = 446 + 16 * i;
    disk[entry + 4] = static_cast<char>(volumes[i].first);
    // Each entry takes the caller's type byte at +4, a start sector at +8 taken from the disk's
    // current length, and a sector count at +12. With a 16 MiB first volume (32768 sectors), the
    // second starts at sector 2048 + 32768 = 34816. Volume sizes must be whole sectors.
    platform::PutLe32(disk.data() + entry + 8, static_cast<uint32_t>(disk.size() / 512));
    platform::PutLe32(disk.data() + entry + 12, static_cast<uint32_t>(volumes[i].second.size() / 512));
    disk += volumes[i].second;
  }
  return disk;
}

class SysfsDrives : public ::testing::Test {
 protected:
  // Builds five disks below their bus folders (USB, SATA, NVMe, a card reader and a virtio disk),
  // plus five block entries that discovery should not report.
  void SetUp() override {
    const std::string stick = Disk({{0x0E, Volume(scratch, "first", 16, "FIRSTPART")},
                                    {0x0C, Volume(scratch, "second", 32, "SECONDPART")}},
                                   0x11223344);
    Device("sdb", "8:16", stick, "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0",
           true);
    // The USB identity files sit on the 2-1 folder, an ancestor of the disk's device folder; the
    // volumes' last hardware id is built from idVendor and idProduct.
    const fs::path usb = root / "devices/pci0000:00/0000:00:14.0/usb2/2-1";
    Put(usb / "idVendor", "0781");
    Put(usb / "idProduct", "5567");
    Put(usb / "bcdDevice", "0100");
    Put(usb / "serial", "4C530001230715117190");
    // Vendor and model carry trailing padding; the expected caption and vendor and product texts
    // show it trimmed.
    Model("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "SanDisk ",
          "Cruzer Blade    ", "1.00");
    Partition("sdb", "sdb1");
    Partition("sdb", "sdb2");

    const std::string sata = Disk({{0x0C, Volume(scratch, "sata", 32, "SATAVOL")}}, 0x55667788);
    Device("sda", "8:0", sata, "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", false);
    Model("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "ATA     ", "Samsung SSD 860 ",
          "RVT0");
    Partition("sda", "sda1");

    const std::string nvme = Disk({{0x0E, Volume(scratch, "nvme", 16, "NVMEVOL")}}, 0x99AABBCC);
    Device("nvme0n1", "259:0", nvme, "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", false);
    Put(root / "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/model", "WDC PC SN530");
    Put(root / "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/serial", "21125R801234");
    Partition("nvme0n1", "nvme0n1p1");

    // An empty medium writes no device node and a size of 0, standing for a reader without a card.
    Device("sdc", "8:32", "", "devices/pci0000:00/0000:00:1c.0/host8/target8:0:0/8:0:0:0", true);
    Model("devices/pci0000:00/0000:00:1c.0/host8/target8:0:0/8:0:0:0", "Generic-", "SD/MMC", "1.00");

    // 4 MiB of zeros holds no partition table, so this disk has no volumes.
    Device("vda", "254:0", std::string(4 << 20, '\0'), "devices/pci0000:00/0000:00:02.0/virtio1", false);

    // Block entries that are no disks a user would image.
    for (const char* name : {"loop0", "zram0", "ram0", "dm-0", "sr0"}) {
      // All five share the numbers 7:0 and sit below devices/virtual; the first test's expected
      // order lists none of them.
      Device(name, "7:0", std::string(1 << 20, '\0'), std::string("devices/virtual/block-") + name, false);
    }
  }

  // The volume table is process-wide; dropping every disk that holds a letter lets the next test
  // assign letters from D: again.
  void TearDown() override {
    for (const platform::VolumeEntry& entry : platform::VolumeTable::Instance().Volumes()) {
      platform::VolumeTable::Instance().RemoveDisk(entry.DiskPath);
    }
  }

  // A block device in sysfs below its parent device folder, with its device node in the dev folder
  // (none for an empty medium).
  void Device(const std::string& name, const std::string& numbers, const std::string& medium,
              const std::string& parent, bool removable) {
    // Mirrors sysfs: the block folder holds dev, the size in 512-byte sectors, the removable flag
    // and the logical block size. It also gets a relative device link to its parent and a relative
    // link to itself from block/<name>, and relative links keep both resolving inside the
    // temporary root.
    const fs::path folder = root / parent / "block" / name;
    fs::create_directories(folder / "queue");
    Put(folder / "dev", numbers);
    Put(folder / "size", std::to_string(medium.size() / 512));
    Put(folder / "removable", removable ? "1" : "0");
    Put(folder / "queue" / "logical_block_size", "512");
    fs::create_directory_symlink(fs::relative(root / parent, folder), folder / "device");
    fs::create_directories(root / "block");
    fs::create_directory_symlink(fs::relative(folder, root / "block"), root / "block" / name);
    if (!medium.empty()) WriteFileBytes(dev.File(name), medium);
  }
  void Model(const std::string& device, const std::string& vendor, const std::string& model,
             const std::string& rev) {
    Put(root / device / "vendor", vendor);
    Put(root / device / "model", model);
    Put(root / device / "rev", rev);
  }
  void Partition(const std::string& disk, const std::string& name) {
    // Resolves the block/<disk> link to the real folder and writes the partition number taken from
    // the name's last character. sdb2 gives 2 and nvme0n1p1 gives 1, so only numbers 1 to 9 can be
    // made.
    Put(fs::canonical(root / "block" / disk) / name / "partition", name.substr(name.size() - 1));
  }

  // Keys each reported drive by its device node's file name and, if asked, records the order of
  // the reports.
  std::map<std::string, TFullDriveinformation> Collect(std::vector<std::string>* order = nullptr) {
    std::map<std::string, TFullDriveinformation> drives;
    TDriveInformation information;
    information.SetOnUnitedFound([&](const TFullDriveinformation& Drive) {
      const std::string name = fs::path(Drive.PhisicalDrive.FDeviceID).filename().string();
      drives[name] = Drive;
      if (order != nullptr) order->push_back(name);
    });
    information.PhysicalDisksAndVolumesCollect();
    return drives;
  }

  TempDir scratch;
  TempDir sysfs;
  TempDir dev;
  // Declared after sysfs and dev because root and env read their paths when initialized, in member
  // order.
  fs::path root = sysfs.Path();
  EnvScope env{{"VELLORAN_SYSFS_ROOT", sysfs.Path().c_str()},
               {"VELLORAN_DEV_ROOT", dev.Path().c_str()},
               {"VELLORAN_VIRTUAL_DRIVES", nullptr}};
};

TEST_F(SysfsDrives, EveryDiskIsOneUnitedRecordInKernelOrder) {
  std::vector<std::string> order;
  const std::map<std::string, TFullDriveinformation> drives = Collect(&order);
  // The expected order follows the ascending device numbers 8:0, 8:16, 8:32, 254:0 and 259:0, not
  // the names, by which nvme0n1 would sort first.
  EXPECT_EQ(order, (std::vector<std::string>{"sda", "sdb", "sdc", "vda", "nvme0n1"}));

  const TDiskDriveData& stick = drives.at("sdb").PhisicalDrive;
  EXPECT_EQ(stick.FDeviceID, dev.File("sdb"));
  EXPECT_EQ(stick.FInterfaceType, "USB");
  EXPECT_EQ(stick.FCaption, "SanDisk Cruzer Blade USB Device");
  EXPECT_EQ(stick.FSerialNumber, "4C530001230715117190");
  EXPECT_EQ(stick.FSize, static_cast<int64_t>(fs::file_size(dev.File("sdb"))));
  EXPECT_EQ(stick.FBytesPerSector, 512u);
  EXPECT_EQ(stick.FPartitions, 2u);
  EXPECT_EQ(stick.FSignature, 0x11223344u);
  EXPECT_EQ(stick.FTotalHeads, 255u);
  EXPECT_EQ(stick.FSectorsPerTrack, 63u);
  EXPECT_TRUE(stick.FMediaLoaded);
  // The expected instance id ends with the node name upper-cased, SDB, not with the USB serial.
  EXPECT_EQ(stick.FPNPDeviceID, "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\SDB");

  const TDiskDriveData& sata = drives.at("sda").PhisicalDrive;
  // A disk below an ata folder reports as IDE, while the NVMe disk and the reader on a plain host
  // report as SCSI.
  EXPECT_EQ(sata.FInterfaceType, "IDE");
  EXPECT_EQ(sata.FCaption, "Samsung SSD 860");
  EXPECT_EQ(drives.at("nvme0n1").PhisicalDrive.FInterfaceType, "SCSI");
  EXPECT_EQ(drives.at("nvme0n1").PhisicalDrive.FCaption, "WDC PC SN530");
  EXPECT_EQ(drives.at("nvme0n1").PhisicalDrive.FSerialNumber, "21125R801234");

  const TFullDriveinformation& reader = drives.at("sdc");
  EXPECT_EQ(reader.PhisicalDrive.FInterfaceType, "SCSI");
  EXPECT_FALSE(reader.PhisicalDrive.FMediaLoaded);
  EXPECT_EQ(reader.PhisicalDrive.FSize, 0);
  EXPECT_TRUE(reader.LogicalDriveArray.empty());
  EXPECT_TRUE(drives.at("vda").LogicalDriveArray.empty());
  EXPECT_EQ(drives.at("vda").PhisicalDrive.FSize, 4 << 20);
}

// The stick's volumes take D: and E: ahead of sda's F:, although sda is reported first; the NVMe
// volume then takes G:, as the lookup test shows.
TEST_F(SysfsDrives, TheSticksVolumesJoinItInLetterOrderAndComeFirst) {
  const std::map<std::string, TFullDriveinformation> drives = Collect();
  const std::vector<TVolumeInformation>& volumes = drives.at("sdb").LogicalDriveArray;
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].DriveName, "D:\\");
  EXPECT_EQ(volumes[0].DOSInformation.VolumeName, "FIRSTPART");
  EXPECT_EQ(volumes[0].DOSInformation.FileSystemName, "FAT");
  EXPECT_EQ(volumes[0].DOSInformation.DOSDeviceName, dev.File("sdb1"));
  EXPECT_EQ(volumes[1].DriveName, "E:\\");
  EXPECT_EQ(volumes[1].DOSInformation.VolumeName, "SECONDPART");
  EXPECT_EQ(volumes[1].DOSInformation.FileSystemName, "FAT32");
  // The second primary entry is partition 2; the 16-bit volume reports FAT and the 32-bit one
  // FAT32.
  EXPECT_EQ(volumes[1].DeviceIOControlInformation.StorageDeviceNumber.PartitionNumber, 2u);
  for (const TVolumeInformation& volume : volumes) {
    EXPECT_EQ(volume.DiInfos.DeviceInstanceId, drives.at("sdb").PhisicalDrive.FPNPDeviceID);
    EXPECT_EQ(volume.DeviceIOControlInformation.VendorIdOffset, "SanDisk");
    EXPECT_EQ(volume.DeviceIOControlInformation.ProductIdOffset, "Cruzer Blade");
    EXPECT_TRUE(volume.DeviceIOControlInformation.RemovableMedia);
    ASSERT_TRUE(volume.DiInfos.HardwareID.has_value());
    EXPECT_EQ(volume.DiInfos.HardwareID->back(), "USB\\VID_0781&PID_5567");
  }
  ASSERT_EQ(drives.at("sda").LogicalDriveArray.size(), 1u);
  EXPECT_EQ(drives.at("sda").LogicalDriveArray[0].DriveName, "F:\\");
  EXPECT_EQ(drives.at("sda").LogicalDriveArray[0].DOSInformation.VolumeName, "SATAVOL");
  ASSERT_EQ(drives.at("nvme0n1").LogicalDriveArray.size(), 1u);
  EXPECT_EQ(drives.at("nvme0n1").LogicalDriveArray[0].DOSInformation.DOSDeviceName, dev.File("nvme0n1p1"));
}

TEST_F(SysfsDrives, UsbOnlyKeepsTheStickAlone) {
  std::vector<std::string> usb;
  std::vector<std::string> all;
  for (const auto& [name, drive] : Collect()) {
    // Only sdb passes the USB-only filter; without the filter all five disks pass, the empty
    // reader and the bare virtio disk included.
    if (DriveInformationListed(drive.PhisicalDrive, true)) usb.push_back(name);
    if (DriveInformationListed(drive.PhisicalDrive, false)) all.push_back(name);
  }
  EXPECT_EQ(usb, std::vector<std::string>{"sdb"});
  EXPECT_EQ(all.size(), 5u);
}

// Ids are zero-based positions in the lists. Disk 1 is sdb with its two volumes, volume 3 is the
// fourth of 2 + 1 + 1 volumes (G:), and disk 5 of five is out of range.
TEST_F(SysfsDrives, LookupsCopyInListOrder) {
  TDriveInformation information;
  information.PhysicalDisksAndVolumesCollect();
  ASSERT_EQ(information.PhysicalDisksCount(), 5u);
  ASSERT_EQ(information.VolumesCount(), 4u);
  uint32_t code = 99;
  TFullDriveinformation united;
  ASSERT_TRUE(information.UnitedByIDGet(1, united, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(united.LogicalDriveArray.size(), 2u);
  TVolumeInformation volume;
  ASSERT_TRUE(information.VolumeByIDGet(3, volume, code));
  EXPECT_EQ(volume.DriveName, "G:\\");
  TDiskDriveData disk;
  EXPECT_FALSE(information.PhysicalDiskByIDGet(5, disk, code));
  EXPECT_EQ(code, kDriveInformationErrorIndexOutOfRange);
}

}  // namespace
