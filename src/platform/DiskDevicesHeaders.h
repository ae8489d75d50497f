// The facts of one whole disk as the disk list finds them (sysfs and the device, or a virtual drive's
// image file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Bus types as storage descriptors report them.
inline constexpr uint32_t BusTypeUnknown = 0;
inline constexpr uint32_t BusTypeScsi = 1;
inline constexpr uint32_t BusTypeAta = 3;
inline constexpr uint32_t BusTypeUsb = 7;
inline constexpr uint32_t BusTypeSd = 12;
inline constexpr uint32_t BusTypeNvme = 17;

struct DiskDevice {
  // What the raw-disk layer opens: /dev/sdb, or the image file of a virtual drive.
  std::string Path;
  // The kernel's name (sdb); empty for a virtual drive.
  std::string KernelName;
  // The device's folder in sysfs; empty for a virtual drive.
  std::string SysfsPath;
  bool Virtual = false;
  // "USB" when the device hangs on a USB bus, "IDE" for ATA, "SCSI" for everything else.
  std::string InterfaceType;
  uint32_t BusType = BusTypeUnknown;
  std::string Vendor;
  std::string Model;
  std::string Revision;
  std::string Serial;
  std::string Caption;
  // Stable while the disk stays attached; joins the disk with its volumes.
  std::string PNPDeviceID;
  // USB vendor and product numbers ("USB\VID_0781&PID_5567"), most specific first.
  std::vector<std::string> HardwareIDs;
  // The sysfs names of the device's parent and grandparent.
  std::vector<std::string> Parents;
  bool Removable = false;
  bool MediaLoaded = false;
  int64_t Size = 0;
  uint32_t BytesPerSector = 512;
  uint32_t TracksPerCylinder = 255;
  uint32_t SectorsPerTrack = 63;
  uint32_t Partitions = 0;
  // The master boot record's disk signature; 0 when there is none or it cannot be read.
  uint32_t Signature = 0;
  // The kernel's device number (major << 20 | minor), as the raw-disk layer reports it; 0 for a virtual
  // drive.
  uint32_t DeviceNumber = 0;
};

// Facts of a volume read from its boot sector.
struct VolumeBootFacts {
  // "FAT", "FAT32", "NTFS", "exFAT" or empty when the boot sector names none of them.
  std::string FileSystemName;
  std::string Label;
  uint32_t SerialNumber = 0;
  uint32_t MaximumComponentLength = 0;
};

}  // namespace platform
