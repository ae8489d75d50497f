/*
 * Lists the disks a user can pick: block devices found under the sysfs root, plus disk image files
 * named by an environment variable, each described in a DiskDevice record. A record is filled from
 * sysfs attributes, from the device node's MBR signature and geometry, and from partition counts.
 * LogicalDriveStrings hands the disks to VolumeTable and reports the drive letters it holds.
 * VolumeBootFactsRead names the file system in a volume's boot sector. Environment variables can
 * move the sysfs and /dev roots, for example to a test tree.
 */
#include "platform/DiskDevices.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Exceptions.h"
#include "platform/LittleEndian.h"
#include "platform/Strings.h"
#include "platform/VolumeTable.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The first line of a sysfs attribute, trimmed; empty when it cannot be read.
std::string Attribute(const fs::path& path) {
  // An unreadable file leaves line empty, and the result is then "".
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

// An unset or empty variable gives the fallback. Trailing slashes are stripped, but a lone "/" is
// kept: "/sys//" becomes "/sys".
std::string EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  std::string root = value != nullptr && *value != '\0' ? value : fallback;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// A colon-separated list with its empty items skipped: "a::b:" gives {"a","b"}. An unset variable
// gives no entries.
std::vector<std::string> VirtualDriveEntries() {
  std::vector<std::string> entries;
  const char* value = std::getenv("VELLORAN_VIRTUAL_DRIVES");
  if (value == nullptr) return entries;
  const std::string list = value;
  size_t start = 0;
  // The "<=" lets the text after the last colon, or a list with no colon at all, be taken as an
  // item.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// What sysfs lists under block/ but is no disk a user would image or restore to.
bool IsListedDisk(const fs::path& folder, const std::string& name) {
  // Skips RAM disks, compressed RAM disks, device-mapper targets, optical drives and floppies.
  for (const char* prefix : {"ram", "zram", "dm-", "sr", "fd"}) {
    if (name.rfind(prefix, 0) == 0) return false;
  }
  if (Attribute(folder / "hidden") == "1") return false;
  // A loop device is listed only while it has a backing file attached.
  if (name.rfind("loop", 0) == 0) return !Attribute(folder / "loop" / "backing_file").empty();
  return true;
}

// True when a folder of the path is named Bus followed by a number (usb2, ata1).
bool PathThrough(const fs::path& path, const std::string& bus) {
  // "usb2" matches "usb", but "usb" alone (no number) and "usbhost" (a letter after the prefix) do
  // not.
  for (const fs::path& part : path) {
    const std::string name = part.string();
    if (name.size() > bus.size() && name.rfind(bus, 0) == 0 &&
        name.find_first_not_of("0123456789", bus.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

// The USB device the disk hangs on: the nearest folder above it that has a vendor number.
fs::path UsbDeviceFolder(const fs::path& device) {
  // Walks up from the disk's folder and stops at the root; an empty path means no folder on the
  // way had idVendor.
  for (fs::path folder = device; folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code ignored;
    if (fs::exists(folder / "idVendor", ignored)) return folder;
    if (folder == folder.parent_path()) break;
  }
  return {};
}

// Upper case with spaces turned into underscores: "Flash Disk" becomes "FLASH_DISK".
std::string IdText(std::string text) {
  for (char& c : text) c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + " " + second;
}

// The master boot record's signature and the device's geometry, where the device node can be read.
void DeviceNodeRead(DiskDevice& disk) {
  // If the node cannot be opened, the signature and geometry fields keep their earlier values.
  const int fd = open(disk.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  uint8_t sector[512] = {};
  // The signature is read only with media present, a full 512-byte read and the 0x55 0xAA boot
  // mark; it is the little-endian disk signature at byte 440 of the MBR.
  if (disk.MediaLoaded && pread(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector) &&
      sector[510] == 0x55 && sector[511] == 0xAA) {
    disk.Signature = Le32(sector + 440);
  }
  hd_geometry geometry{};
  struct stat st {};
  // Geometry is taken only from a real block device and only when heads and sectors are both
  // nonzero, so image files keep the defaults.
  if (fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && ioctl(fd, HDIO_GETGEO, &geometry) == 0 &&
      geometry.heads != 0 && geometry.sectors != 0) {
    disk.TracksPerCylinder = geometry.heads;
    disk.SectorsPerTrack = geometry.sectors;
  }
  close(fd);
}

// Counts only regions with a nonzero Number; a read failure gives 0.
uint32_t PartitionsCount(const std::string& path) {
  uint32_t count = 0;
  try {
    for (const VolumeRegion& region : DiskVolumeRegions(path)) count += region.Number != 0 ? 1 : 0;
  } catch (const Exception&) {
    // An unreadable disk shows no partitions.
  }
  return count;
}

DiskDevice SysfsDisk(const std::string& name, const fs::path& link) {
  DiskDevice disk;
  std::error_code error;
  const fs::path folder = fs::canonical(link, error);
  disk.KernelName = name;
  disk.Path = DevRoot() + "/" + name;
  disk.SysfsPath = folder.string();
  const fs::path device = fs::canonical(folder / "device", error);
  const bool usb = PathThrough(folder, "usb");
  const bool ata = PathThrough(folder, "ata");
  // USB is decided before ATA. The NVMe and SD bus types come from the kernel name only, and
  // InterfaceType knows just these three values.
  disk.InterfaceType = usb ? "USB" : ata ? "IDE" : "SCSI";
  if (usb) {
    disk.BusType = BusTypeUsb;
  } else if (ata) {
    disk.BusType = BusTypeAta;
  } else if (name.rfind("nvme", 0) == 0) {
    disk.BusType = BusTypeNvme;
  } else if (name.rfind("mmcblk", 0) == 0) {
    disk.BusType = BusTypeSd;
  } else {
    disk.BusType = BusTypeScsi;
  }
  disk.Vendor = Attribute(folder / "device" / "vendor");
  disk.Model = Attribute(folder / "device" / "model");
  disk.Revision = Attribute(folder / "device" / "rev");
  if (disk.Revision.empty()) disk.Revision = Attribute(folder / "device" / "firmware_rev");
  disk.Serial = Attribute(folder / "device" / "serial");
  if (disk.Serial.empty()) disk.Serial = Attribute(folder / "serial");
  const fs::path usbDevice = usb ? UsbDeviceFolder(folder) : fs::path();
  if (!usbDevice.empty()) {
    if (disk.Serial.empty()) disk.Serial = Attribute(usbDevice / "serial");
    // Hardware IDs from most to least specific: vendor, product and revision first, then without
    // the revision.
    const std::string id = "USB\\VID_" + IdText(Attribute(usbDevice / "idVendor")) + "&PID_" +
                           IdText(Attribute(usbDevice / "idProduct"));
    disk.HardwareIDs = {id + "&REV_" + IdText(Attribute(usbDevice / "bcdDevice")), id};
  }
  if (!error && !device.empty()) {
    // Up to two folder names above the device folder, nearest first.
    for (fs::path parent = device.parent_path(); disk.Parents.size() < 2 && parent.has_relative_path();
         parent = parent.parent_path()) {
      disk.Parents.push_back(parent.filename().string());
    }
  }
  // ATA disks report "ATA" as their vendor and virtio disks a bus number, which nobody calls them by.
  const std::string vendor =
      disk.Vendor == "ATA" || disk.Vendor.rfind("0x", 0) == 0 ? std::string() : disk.Vendor;
  disk.Caption = Joined(vendor, disk.Model);
  if (name.rfind("loop", 0) == 0) {
    disk.Caption = "Loop device " + fs::path(Attribute(folder / "loop" / "backing_file")).filename().string();
  }
  if (disk.Caption.empty()) disk.Caption = name;
  if (usb) disk.Caption += " USB Device";
  disk.PNPDeviceID = std::string(usb   ? "USBSTOR"
                                 : ata ? "IDE"
                                       : "SCSI") +
                     "\\DISK&VEN_" + IdText(vendor) + "&PROD_" + IdText(disk.Model) + "&REV_" +
                     IdText(disk.Revision) + "\\" + IdText(name);
  // Every USB disk counts as removable, whatever sysfs says.
  disk.Removable = Attribute(folder / "removable") == "1" || usb;
  const int64_t sectors = std::atoll(Attribute(folder / "size").c_str());
  const int64_t sectorSize = std::atoll(Attribute(folder / "queue" / "logical_block_size").c_str());
  disk.BytesPerSector = sectorSize > 0 ? static_cast<uint32_t>(sectorSize) : 512;
  // The sysfs size always counts 512-byte units, whatever the logical block size is, so a
  // 4096-byte-sector disk is still multiplied by 512.
  disk.Size = std::max<int64_t>(sectors, 0) * 512;
  disk.MediaLoaded = disk.Size > 0;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (fs::exists(entry.path() / "partition", error)) ++disk.Partitions;
  }
  unsigned int major = 0, minor = 0;
  if (std::sscanf(Attribute(folder / "dev").c_str(), "%u:%u", &major, &minor) == 2) {
    // Major in the bits from 20 up, minor below: 8:16 gives 8<<20|16 = 8388624.
    disk.DeviceNumber = major << 20 | minor;
  }
  DeviceNodeRead(disk);
  return disk;
}

// An image file presented as a removable USB drive; its size is the file size and its partitions
// come from the volume regions found in it.
DiskDevice VirtualDisk(const std::string& path) {
  DiskDevice disk;
  disk.Path = path;
  disk.Virtual = true;
  disk.InterfaceType = "USB";
  disk.BusType = BusTypeUsb;
  disk.Vendor = "Velloran";
  disk.Model = "Virtual USB drive";
  disk.Caption = "Virtual USB drive " + fs::path(path).filename().string();
  disk.PNPDeviceID = "VIRTUAL\\DISK&VEN_VELLORAN&PROD_VIRTUAL_USB_DRIVE\\" + path;
  disk.Removable = true;
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  disk.Size = error ? 0 : static_cast<int64_t>(size);
  disk.MediaLoaded = disk.Size > 0;
  disk.Partitions = PartitionsCount(path);
  DeviceNodeRead(disk);
  return disk;
}

// Kernel names in the order people count them: sda, sdb, ..., sdz, sdaa.
bool KernelNameLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

// Needs more than the bare ".img", matches the suffix in any case, and refuses a name with CR or
// LF.
bool IsVirtualDriveName(const std::string& Name) {
  return Name.size() > 4 && SameText(Name.substr(Name.size() - 4), ".img") &&
         Name.find_first_of("\r\n") == std::string::npos;
}

std::string SysfsRoot() { return EnvironmentOr("VELLORAN_SYSFS_ROOT", "/sys"); }

std::string DevRoot() { return EnvironmentOr("VELLORAN_DEV_ROOT", "/dev"); }

std::vector<std::string> VirtualDriveFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  for (const std::string& entry : VirtualDriveEntries()) {
    if (fs::is_directory(entry, error)) folders.push_back(entry);
  }
  return folders;
}

// A folder entry adds its regular ".img" files sorted by path, and a file entry is taken as given.
// After canonicalizing, the first occurrence of a path is kept and later ones are dropped.
std::vector<std::string> VirtualDrivePaths() {
  std::vector<std::string> paths;
  std::error_code error;
  for (const std::string& entry : VirtualDriveEntries()) {
    if (fs::is_directory(entry, error)) {
      std::vector<std::string> images;
      for (const auto& file : fs::directory_iterator(entry, error)) {
        if (IsVirtualDriveName(file.path().filename().string()) && file.is_regular_file(error)) {
          images.push_back(file.path().string());
        }
      }
      std::sort(images.begin(), images.end());
      paths.insert(paths.end(), images.begin(), images.end());
    } else if (fs::is_regular_file(entry, error)) {
      paths.push_back(entry);
    }
  }
  for (std::string& path : paths) path = CanonicalDiskPath(path);
  std::vector<std::string> unique;
  for (const std::string& path : paths) {
    if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(path);
  }
  return unique;
}

// Sysfs disks come first in kernel-name order, then the virtual drives in VirtualDrivePaths order.
std::vector<DiskDevice> DiskDevicesList() {
  std::vector<std::pair<std::string, fs::path>> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(SysfsRoot() + "/block", error)) {
    const std::string name = entry.path().filename().string();
    if (IsListedDisk(entry.path(), name)) names.emplace_back(name, entry.path());
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return KernelNameLess(a.first, b.first); });
  std::vector<DiskDevice> disks;
  for (const auto& [name, link] : names) disks.push_back(SysfsDisk(name, link));
  for (const std::string& path : VirtualDrivePaths()) disks.push_back(VirtualDisk(path));
  return disks;
}

// Drops from the table the disks whose path is gone. USB disks are registered before the others,
// disks without media are skipped and read errors are ignored. Then every volume still in the
// table gets a "X:\" string, including volumes registered by earlier calls.
std::vector<std::string> LogicalDriveStrings(const std::vector<DiskDevice>& Disks) {
  VolumeTable& table = VolumeTable::Instance();
  std::error_code error;
  for (const VolumeEntry& entry : table.Volumes()) {
    if (!fs::exists(entry.DiskPath, error)) table.RemoveDisk(entry.DiskPath);
  }
  std::vector<const DiskDevice*> order;
  for (const DiskDevice& disk : Disks) {
    if (disk.InterfaceType == "USB") order.push_back(&disk);
  }
  for (const DiskDevice& disk : Disks) {
    if (disk.InterfaceType != "USB") order.push_back(&disk);
  }
  for (const DiskDevice* disk : order) {
    if (!disk->MediaLoaded) continue;
    try {
      table.RegisterDisk(disk->Path);
    } catch (const Exception&) {
      // A disk that cannot be read has no volumes to show.
    }
  }
  std::vector<std::string> strings;
  for (const VolumeEntry& entry : table.Volumes()) strings.push_back(std::string(1, entry.Letter) + ":\\");
  return strings;
}

// Facts are reset first. False comes only when the disk cannot be opened or 512 bytes cannot be
// read at Offset; an unrecognized sector gives true with empty facts. The OEM name is the 8 bytes
// at offset 3.
bool VolumeBootFactsRead(const std::string& DiskPath, uint64_t Offset, VolumeBootFacts& Facts) {
  Facts = VolumeBootFacts();
  const int fd = open(DiskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  uint8_t s[512] = {};
  const bool read = pread(fd, s, sizeof s, static_cast<off_t>(Offset)) == static_cast<ssize_t>(sizeof s);
  close(fd);
  if (!read) return false;
  const std::string oem(reinterpret_cast<const char*>(s + 3), 8);
  const auto text = [&](size_t at, size_t length) {
    const std::string label = Trim(std::string(reinterpret_cast<const char*>(s + at), length));
    return label == "NO NAME" ? std::string() : label;
  };
  if (oem == "NTFS    ") {
    Facts.FileSystemName = "NTFS";
    Facts.SerialNumber = Le32(s + 0x48);
  } else if (oem == "EXFAT   ") {
    Facts.FileSystemName = "exFAT";
    Facts.SerialNumber = Le32(s + 0x64);
  } else if ((s[0] == 0xEB || s[0] == 0xE9) && s[510] == 0x55 && s[511] == 0xAA && Le16(s + 11) >= 512) {
    // FAT32 keeps no sectors-per-FAT count in the FAT16 field, and its extended fields sit further on.
    const bool fat32 = Le16(s + 22) == 0;
    const size_t extended = fat32 ? 0x40 : 0x24;
    Facts.FileSystemName = fat32 ? "FAT32" : "FAT";
    // The extended boot signature 0x29 is at offset 0x26 on FAT16 or 0x42 on FAT32, with the
    // serial after it and then the 11-byte label; the label "NO NAME" becomes empty.
    if (s[extended + 2] == 0x29) {
      Facts.SerialNumber = Le32(s + extended + 3);
      Facts.Label = text(extended + 7, 11);
    }
  } else {
    return true;
  }
  // Set only for the file systems recognized above.
  Facts.MaximumComponentLength = 255;
  return true;
}

}  // namespace platform
