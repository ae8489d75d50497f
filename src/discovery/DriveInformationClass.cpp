/*
 * Builds two singly linked lists, disks from the disk-drive query and volumes from the logical
 * drive strings, and links each disk to every volume whose DeviceInstanceId equals the disk's PNP
 * device id. Each collect frees and rebuilds its own list, fires its found-callback per node and
 * then calls Join. Join acts only once volumes have been collected: it rebuilds each disk's links
 * and fires the united callback per disk. Link nodes point into the volume list, so freeing
 * volumes first drops every disk's links. Lookups walk a list from its head to node ID and return
 * copies.
 */
#include "discovery/DriveInformationClass.h"

#include "discovery/WMIDiskDriveInfo.h"
#include "platform/DiskDevices.h"
#include "platform/VolumeTable.h"

namespace {

constexpr uint32_t kFileDeviceDisk = 7;
constexpr uint32_t kFileRemovableMedia = 1;
constexpr uint32_t kRemovalPolicyExpectNoRemoval = 1;
constexpr uint32_t kRemovalPolicyExpectSurpriseRemoval = 3;

// The device node of partition Number of a kernel disk: sdb1, or nvme0n1p1 for names ending in a digit.
std::string PartitionNode(const std::string& DiskPath, uint32_t Number) {
  // "/dev/sdb" with 1 gives "/dev/sdb1"; "/dev/nvme0n1" with 1 gives "/dev/nvme0n1p1".
  const bool digitLast = !DiskPath.empty() && DiskPath.back() >= '0' && DiskPath.back() <= '9';
  return DiskPath + (digitLast ? "p" : "") + std::to_string(Number);
}

void DiskFactsFill(const platform::DiskDevice& Disk, uint32_t Index, const platform::VolumeEntry& Entry,
                   TVolumeInformation& Volume) {
  TDOSInformation& dos = Volume.DOSInformation;
  // A virtual drive, or a volume with partition number 0 that spans the whole disk, uses the
  // disk's own path.
  dos.DOSDeviceName = Disk.Virtual || Entry.PartitionNumber == 0
                          ? Disk.Path
                          : PartitionNode(Disk.Path, Entry.PartitionNumber);

  TDeviceIOControlInformation& io = Volume.DeviceIOControlInformation;
  io.RemovableMedia = Disk.Removable;
  io.VendorIdOffset = Disk.Vendor;
  io.ProductIdOffset = Disk.Model;
  io.ProductRevisionOffset = Disk.Revision;
  io.SerialNumberOffset = Disk.Serial;
  io.BusType = Disk.BusType;
  io.MediaAreAccessible = Disk.MediaLoaded;
  // Index is the disk's position in DiskDevicesList.
  io.StorageDeviceNumber = {kFileDeviceDisk, Index, Entry.PartitionNumber};
  io.FileFsDeviceInfo = {kFileDeviceDisk, Disk.Removable ? kFileRemovableMedia : 0};

  TDiInfos& di = Volume.DiInfos;
  di.DevicePath = Disk.Path;
  di.DeviceClass = "DiskDrive";
  di.DeviceInstanceId = Disk.PNPDeviceID;
  di.FriendlyName = Disk.Caption;
  di.PhysicalDeviceObjectName = Disk.Virtual ? Disk.Path : Disk.SysfsPath;
  di.DeviceDescription = "Disk drive";
  di.RemovalPolicy = Disk.Removable ? kRemovalPolicyExpectSurpriseRemoval : kRemovalPolicyExpectNoRemoval;
  // Left unset rather than empty when the disk reports nothing.
  if (!Disk.HardwareIDs.empty()) di.HardwareID = Disk.HardwareIDs;
  if (!Disk.Parents.empty()) di.ParentsDeviceInstanceID = Disk.Parents;
}

void VolumeFill(const std::vector<platform::DiskDevice>& Disks, TVolumeInformation& Volume) {
  platform::VolumeEntry entry;
  // The first character of DriveName, the drive letter, keys the volume table; a letter not found
  // leaves the volume with its name alone.
  if (!platform::VolumeTable::Instance().Find(Volume.DriveName.front(), entry)) return;
  platform::VolumeBootFacts facts;
  // When the boot facts cannot be read, label, serial and file system stay empty while the disk
  // facts below are still filled.
  if (platform::VolumeBootFactsRead(entry.DiskPath, entry.Offset, facts)) {
    Volume.DOSInformation.VolumeName = facts.Label;
    Volume.DOSInformation.SerialNumber = facts.SerialNumber;
    Volume.DOSInformation.MaximumComponentLength = facts.MaximumComponentLength;
    Volume.DOSInformation.FileSystemName = facts.FileSystemName;
  }
  for (uint32_t index = 0; index < Disks.size(); ++index) {
    // Paths are compared in canonical form, and the first matching disk wins.
    if (platform::CanonicalDiskPath(Disks[index].Path) != entry.DiskPath) continue;
    DiskFactsFill(Disks[index], index, entry, Volume);
    return;
  }
  // With no matching disk only the device name is set, DeviceInstanceId stays empty, and Join
  // links this volume only to a disk whose PNP id is empty as well.
  Volume.DOSInformation.DOSDeviceName = entry.DiskPath;
}

}  // namespace

bool DriveInformationListed(const TDiskDriveData& Disk, bool USBOnly) {
  return !USBOnly || Disk.FInterfaceType == "USB";
}

TDriveInformation::TDriveInformation() = default;

TDriveInformation::~TDriveInformation() {
  DisksFree();
  VolumesFree();
}

void TDriveInformation::LinksFree(TPhysicalDiskInformationList& Disk) {
  while (Disk.LinksFirst != nullptr) {
    TLogicalLink* next = Disk.LinksFirst->Next;
    delete Disk.LinksFirst;
    Disk.LinksFirst = next;
  }
  Disk.LinksLast = nullptr;
  Disk.LinksCount = 0;
}

void TDriveInformation::DisksFree() {
  TLocalVariables& v = LocalVariables;
  while (v.DisksFirst != nullptr) {
    TPhysicalDiskInformationList* next = v.DisksFirst->Next;
    LinksFree(*v.DisksFirst);
    delete v.DisksFirst;
    v.DisksFirst = next;
  }
  v.DisksLast = nullptr;
  v.DisksCount = 0;
}

void TDriveInformation::VolumesFree() {
  TLocalVariables& v = LocalVariables;
  // Links point at volume nodes about to be deleted, so they go first.
  for (TPhysicalDiskInformationList* disk = v.DisksFirst; disk != nullptr; disk = disk->Next)
    LinksFree(*disk);
  while (v.VolumesFirst != nullptr) {
    TVolumeInformationList* next = v.VolumesFirst->Next;
    delete v.VolumesFirst;
    v.VolumesFirst = next;
  }
  v.VolumesLast = nullptr;
  v.VolumesCount = 0;
  // Join then does nothing until volumes are collected again.
  v.VolumesCollected = false;
}

void TDriveInformation::PhysicalDisksCollect() {
  TLocalVariables& v = LocalVariables;
  DisksFree();
  try {
    TDiskDriveInfo query;
    query.SetCoInitialize(true);
    query.SetActive(true);
    // Objects are numbered from 1; after object index is copied, the query moves on only while
    // another object remains.
    for (int32_t index = 1; index <= query.ObjectsCount(); ++index) {
      auto* node = new TPhysicalDiskInformationList;
      node->Data = query.DiskDriveData();
      (v.DisksLast != nullptr ? v.DisksLast->Next : v.DisksFirst) = node;
      v.DisksLast = node;
      ++v.DisksCount;
      if (LocalOptions.OnPhysicalDiskFound) LocalOptions.OnPhysicalDiskFound(node->Data);
      if (index < query.ObjectsCount()) query.SetObjectIndex(index + 1);
    }
  } catch (...) {
    // A throw from the query or a callback leaves no half-built list behind before it is passed
    // on.
    DisksFree();
    throw;
  }
  if (v.DisksCount > 0) Join();
}

void TDriveInformation::VolumesCollect() {
  TLocalVariables& v = LocalVariables;
  VolumesFree();
  const std::vector<platform::DiskDevice> disks = platform::DiskDevicesList();
  for (const std::string& driveName : platform::LogicalDriveStrings(disks)) {
    auto* node = new TVolumeInformationList;
    node->Data.DriveName = driveName;
    (v.VolumesLast != nullptr ? v.VolumesLast->Next : v.VolumesFirst) = node;
    v.VolumesLast = node;
    ++v.VolumesCount;
    VolumeFill(disks, node->Data);
    if (LocalOptions.OnVolumeFound) LocalOptions.OnVolumeFound(*node);
  }
  // A machine whose disks hold no volume at all (blank sticks only) still lists its disks.
  v.VolumesCollected = true;
  Join();
}

void TDriveInformation::PhysicalDisksAndVolumesCollect() {
  PhysicalDisksCollect();
  VolumesCollect();
}

void TDriveInformation::Join() {
  TLocalVariables& v = LocalVariables;
  // On a first PhysicalDisksAndVolumesCollect the disk pass reports nothing, so each disk is
  // reported once, after the volume pass.
  if (!v.VolumesCollected) return;
  for (TPhysicalDiskInformationList* disk = v.DisksFirst; disk != nullptr; disk = disk->Next) {
    // Links are rebuilt from scratch, so repeated joins never duplicate them.
    LinksFree(*disk);
    for (TVolumeInformationList* volume = v.VolumesFirst; volume != nullptr; volume = volume->Next) {
      if (volume->Data.DiInfos.DeviceInstanceId != disk->Data.FPNPDeviceID) continue;
      auto* link = new TLogicalLink;
      link->Link = volume;
      (disk->LinksLast != nullptr ? disk->LinksLast->Next : disk->LinksFirst) = link;
      disk->LinksLast = link;
      ++disk->LinksCount;
    }
    if (LocalOptions.OnUnitedFound) LocalOptions.OnUnitedFound(United(*disk));
  }
}

TFullDriveinformation TDriveInformation::United(const TPhysicalDiskInformationList& Disk) const {
  TFullDriveinformation united;
  united.PhisicalDrive = Disk.Data;
  for (const TLogicalLink* link = Disk.LinksFirst; link != nullptr; link = link->Next) {
    united.LogicalDriveArray.push_back(link->Link->Data);
  }
  return united;
}

bool TDriveInformation::LookupCheck(uint32_t ID, uint32_t Count, uint32_t& ErrorCode) {
  if (Count == 0) {
    ErrorCode = kDriveInformationErrorListEmpty;
    return false;
  }
  // Count 0 gives code 2 for any ID; with Count 3, ID 3 gives 1; with Count 300, ID 256 gives 1
  // although it is below the count.
  if (ID >= Count || ID > kDriveInformationMaxID) {
    ErrorCode = kDriveInformationErrorIndexOutOfRange;
    return false;
  }
  ErrorCode = 0;
  return true;
}

bool TDriveInformation::PhysicalDiskByIDGet(uint32_t ID, TDiskDriveData& Data, uint32_t& ErrorCode) const {
  if (!LookupCheck(ID, LocalVariables.DisksCount, ErrorCode)) return false;
  const TPhysicalDiskInformationList* disk = LocalVariables.DisksFirst;
  // LookupCheck has ensured ID < count, so the walk stays within the list.
  for (uint32_t i = 0; i < ID; ++i) disk = disk->Next;
  Data = disk->Data;
  return true;
}

bool TDriveInformation::VolumeByIDGet(uint32_t ID, TVolumeInformation& Data, uint32_t& ErrorCode) const {
  if (!LookupCheck(ID, LocalVariables.VolumesCount, ErrorCode)) return false;
  const TVolumeInformationList* volume = LocalVariables.VolumesFirst;
  for (uint32_t i = 0; i < ID; ++i) volume = volume->Next;
  Data = volume->Data;
  return true;
}

bool TDriveInformation::UnitedByIDGet(uint32_t ID, TFullDriveinformation& Data, uint32_t& ErrorCode) const {
  if (!LookupCheck(ID, LocalVariables.DisksCount, ErrorCode)) return false;
  const TPhysicalDiskInformationList* disk = LocalVariables.DisksFirst;
  for (uint32_t i = 0; i < ID; ++i) disk = disk->Next;
  Data = United(*disk);
  return true;
}
