/*
 * Keeps a source disk's boot data in a collection stream as four byte arrays: the MBR sector, the
 * sectors between it and the first partition, that partition's boot sector, and the partition's
 * further reserved sectors. HandleOpen opens the physical drive for shared reading and takes its
 * geometry, whose sector size every read depends on. BackupFSBC reads the partition start that
 * BackupMBR's decode leaves in PartitionTable, so it runs after BackupMBR. CollectionOpen creates
 * the stream or checks it and loads the arrays; CollectionClose writes them back unless the mode
 * is read-only, then clears them.
 */
#include "drive/MBRCollection.h"

#include <algorithm>
#include <cstring>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionStreamTools.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/FileApi.h"
#include "platform/LittleEndian.h"
#include "platform/RawDisk.h"

namespace {

constexpr uint16_t kModeCreate = platform::fmCreate;
constexpr uint16_t kModeOpen = platform::fmOpenReadWrite | platform::fmShareDenyWrite;
// The four array lengths sit at byte 76 as four 64-bit fields (32 bytes). The arrays follow back
// to back from byte 108.
constexpr int64_t kLengthsPosition = 76;
constexpr int64_t kLengthsSize = 32;

// One of the two signature bytes is enough, as on the original.
bool BootSignaturePresent(const std::vector<uint8_t>& sector) {
  return sector.size() >= 512 && (sector[510] == 0x55 || sector[511] == 0xAA);
}

THSCAddressData HSCAddressDecode(const uint8_t* bytes) {
  THSCAddressData address;
  address.Head = bytes[0];
  address.Sector = bytes[1] & 0x3F;
  // The top two bits of the sector byte are bits 8 and 9 of the cylinder. For example, bytes 0xC1,
  // 0x10 give sector 1 and cylinder 0xC0*4 + 0x10 = 768 + 16 = 784.
  address.Cylinder = static_cast<uint16_t>((bytes[1] & 0xC0) * 4 + bytes[2]);
  return address;
}

[[noreturn]] void StreamDamaged(const std::string& What) {
  throw platform::Exception("Partitioning collection: " + What);
}

std::string_view BytesOf(const void* data, size_t size) {
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace

TMBRCollectionClass::TMBRCollectionClass() = default;

TMBRCollectionClass::~TMBRCollectionClass() {
  // HandleClose resets the handle to invalid, so a drive closed there is not closed again here.
  if (LocalVariables.DriveHandle != platform::RawHandleInvalid)
    platform::RawClose(LocalVariables.DriveHandle);
}

// ---- The source disk ----

bool TMBRCollectionClass::HandleOpen(uint32_t& ErrorCode) {
  (void)ErrorCode;
  LocalVariables.DriveHandle =
      platform::RawDiskOpen(LocalOptions.PhysicalDrivePath, platform::RawOpenMode::ReadShared);
  if (LocalVariables.DriveHandle == platform::RawHandleInvalid) return false;
  platform::RawDiskGeometry geometry;
  // A failed geometry query still counts as an open drive. DiskGeometry keeps its former values,
  // and the backups refuse to read when BytesPerSector is below 512.
  if (!platform::RawGeometry(LocalVariables.DriveHandle, geometry)) {
    ProgramLogRecord(0, 3, LanguageText("Log - File"), 0, platform::RawLastErrorMessage());
    return true;
  }
  LocalVariables.DiskGeometry = DiskGeometryFrom(geometry);
  GeometryLog();
  return true;
}

void TMBRCollectionClass::GeometryLog() const {
  const TDiskGeometryData& geometry = LocalVariables.DiskGeometry;
  const std::string source = LanguageText("Log - File");
  auto record = [&](const char* key, int64_t value) {
    ProgramLogRecord(1, 1, source, 1, LanguageText(key) + " " + std::to_string(value));
  };
  record("Log - Media - Media type", geometry.MediaType);
  record("Log - Media - Cylondres", geometry.Cylinders);
  record("Log - Media - Heads", geometry.Heads);
  record("Log - Media - Sectors per cylinder", geometry.SectorsPerCylinder);
  record("Log - Media - Bytes per sector", geometry.BytesPerSector);
}

void TMBRCollectionClass::HandleClose(uint32_t& ErrorCode) {
  (void)ErrorCode;
  platform::RawClose(LocalVariables.DriveHandle);
  LocalVariables.DriveHandle = platform::RawHandleInvalid;
}

void TMBRCollectionClass::SectorRead(int64_t Sector, uint8_t* Buffer) const {
  const uint32_t size = LocalVariables.DiskGeometry.BytesPerSector;
  size_t done = 0;
  // The byte offset is Sector times the sector size. A read that returns fewer bytes than a sector
  // means the disk ends inside it.
  if (!platform::RawSetPosition(LocalVariables.DriveHandle, Sector * size) ||
      !platform::RawRead(LocalVariables.DriveHandle, Buffer, size, done)) {
    throw TBootDataReadException("Cannot read sector " + std::to_string(Sector) + " of " +
                                 LocalOptions.PhysicalDrivePath + ": " + platform::RawLastErrorMessage());
  }
  if (done != size) {
    throw TBootDataReadException("Cannot read sector " + std::to_string(Sector) + " of " +
                                 LocalOptions.PhysicalDrivePath + ": the disk ends before it");
  }
}

void TMBRCollectionClass::SectorsRead(int64_t FirstSector, int64_t Count, std::vector<uint8_t>& Into) const {
  const uint32_t size = LocalVariables.DiskGeometry.BytesPerSector;
  // Into is resized to Count whole sectors before reading. If a read throws, the sectors before it
  // are already filled and the rest stay zero.
  Into.assign(static_cast<size_t>(Count) * size, 0);
  for (int64_t i = 0; i < Count; ++i) SectorRead(FirstSector + i, Into.data() + i * size);
}

void TMBRCollectionClass::PartitionTableDecode() {
  for (size_t k = 0; k < 4; ++k) {
    // The four 16-byte entries start at byte 446. Each holds the flag at byte 0, start CHS at 1 to
    // 3, type at 4, end CHS at 5 to 7, then the little-endian first LBA and sector count. MBRBase
    // must hold at least 512 bytes.
    const uint8_t* entry = LocalVariables.MBRBase.data() + 446 + 16 * k;
    TPrimaryPartitionData& partition = LocalVariables.PartitionTable[k];
    partition.ActivePartitionFlag = entry[0];
    partition.StartHSCAddress = HSCAddressDecode(entry + 1);
    partition.PartitionType = entry[4];
    partition.EndHSCAddress = HSCAddressDecode(entry + 5);
    partition.LBAOfFirstSector = platform::Le32(entry + 8);
    partition.NumberOfBlockesInPartition = platform::Le32(entry + 12);
  }
}

bool TMBRCollectionClass::BackupMBR(uint32_t& ErrorCode) {
  // ErrorCode is set before any check, so every false return carries ReadFailed.
  ErrorCode = TMBRCollectionErrorCode::ReadFailed;
  if (LocalOptions.ModeReadOnly) return false;
  const TDiskGeometryData& geometry = LocalVariables.DiskGeometry;
  // Without a sector size (the geometry query failed) nothing can be read.
  if (geometry.BytesPerSector < 512) return false;
  SectorsRead(0, 1, LocalVariables.MBRBase);
  LocalVariables.MBRExtended.clear();
  if (!BootSignaturePresent(LocalVariables.MBRBase)) return false;
  PartitionTableDecode();
  const TPrimaryPartitionData& first = LocalVariables.PartitionTable[0];
  // An all-zero end address with LBA 0 is taken as an empty first entry, and nothing past sector 0
  // is kept.
  if (first.EndHSCAddress.Head == 0 && first.EndHSCAddress.Sector == 0 && first.EndHSCAddress.Cylinder == 0 &&
      first.LBAOfFirstSector == 0) {
    return false;
  }
  int64_t partitionStart = first.LBAOfFirstSector;
  if (partitionStart == 0) {
    // Without an LBA, the start comes from the CHS address. With 255 heads and 63 sectors,
    // cylinder 0, head 1, sector 1 gives (0*255+1)*63 + 1 - 1 = 63.
    partitionStart = (int64_t(first.StartHSCAddress.Cylinder) * geometry.Heads + first.StartHSCAddress.Head) *
                         geometry.SectorsPerCylinder +
                     first.StartHSCAddress.Sector - 1;
  }
  // A start of 1 or less leaves no sectors between the MBR and the partition.
  if (partitionStart <= 1) return false;
  // Every sector in front of the partition is kept, so a start past the end of the disk can only come from
  // a damaged entry, and would ask for more memory than the disk holds.
  int64_t diskBytes = 0;
  if (!platform::RawLength(LocalVariables.DriveHandle, diskBytes) ||
      partitionStart >= diskBytes / geometry.BytesPerSector) {
    return false;
  }
  // Sectors 1 to partitionStart-1 are kept. A start of 2048 keeps 2047 sectors.
  SectorsRead(1, partitionStart - 1, LocalVariables.MBRExtended);
  return true;
}

bool TMBRCollectionClass::BackupFSBC(uint32_t& ErrorCode) {
  ErrorCode = TMBRCollectionErrorCode::ReadFailed;
  if (LocalOptions.ModeReadOnly) return false;
  if (LocalVariables.DiskGeometry.BytesPerSector < 512) return false;
  const int64_t partitionStart = LocalVariables.PartitionTable[0].LBAOfFirstSector;
  SectorsRead(partitionStart, 1, LocalVariables.PartitionBootCodeFirst);
  const std::vector<uint8_t>& boot = LocalVariables.PartitionBootCodeFirst;
  // Bytes 14 and 15 hold the little-endian reserved sector count, the boot sector included.
  // Without a signature the count is 0, and only the first sector is kept.
  const uint32_t reserved = BootSignaturePresent(boot) ? uint32_t(boot[14]) | uint32_t(boot[15]) << 8 : 0;
  LocalVariables.PartitionBootCodeExtended.clear();
  if (reserved <= 1) return true;
  // A count of 32 reads the 31 sectors that follow the boot sector.
  SectorsRead(partitionStart + 1, reserved - 1, LocalVariables.PartitionBootCodeExtended);
  return true;
}

bool TMBRCollectionClass::PartitionTableRecordGet(TPartitionTable& PartitionTable) {
  if (LocalVariables.MBRBase.size() < 512) {
    PartitionTable = TPartitionTable{};
    return false;
  }
  // The table is decoded again from MBRBase, so after CollectionOpen it reflects the bytes loaded
  // from the stream.
  PartitionTableDecode();
  PartitionTable = LocalVariables.PartitionTable;
  return true;
}

bool TMBRCollectionClass::BootCodesGet(TBootCodesExport& BootCodes) {
  BootCodes.MBRBase = LocalVariables.MBRBase;
  BootCodes.MBRExtended = LocalVariables.MBRExtended;
  BootCodes.PartitionBootCodeFirst = LocalVariables.PartitionBootCodeFirst;
  BootCodes.PartitionBootCodeExtended = LocalVariables.PartitionBootCodeExtended;
  return true;
}

// ---- The stream ----

bool TMBRCollectionClass::CollectionOpen(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  ErrorCode = TMBRCollectionErrorCode::OK;
  // An open collection or a missing folder or file name returns false with ErrorCode still OK.
  if (LocalVariables.CollectionIsOpen || LocalOptions.CollectionFileFolder.empty() ||
      LocalOptions.CollectionFileName.empty()) {
    return false;
  }
  ArraysClear();
  try {
    const TCollectionStreamPlace place = CollectionStreamPlaceOf(LocalOptions);
    if (!CollectionStreamExists(place)) {
      Stream = CollectionStreamOpen(place, kModeCreate);
      Stream->SetPosition(0);
      // A new stream gets only its header. The arrays are written after it when CollectionClose
      // runs.
      CollectionStreamWrite(*Stream, CollectionHeaderBytes(LocalOptions.ProgramInfo, UnicleFileID));
    } else {
      Stream = CollectionStreamOpen(place, kModeOpen);
      if (!CollectionDataHeaderCheck(*Stream, UnicleFileID, TMBRCollectionErrorCode::DataHeaderFirst,
                                     ErrorCode)) {
        Stream.reset();
        ArraysClear();
        return false;
      }
      // ArraysLoad raises on a damaged stream. The catch below turns that into a false return.
      ArraysLoad();
    }
  } catch (const std::exception&) {
    LocalVariables.FailureReason.KeepCurrentException();
    Stream.reset();
    ArraysClear();
    // A raised error leaves ErrorCode at OK. Its cause is kept in FailureReason.
    ErrorCode = TMBRCollectionErrorCode::OK;
    return false;
  }
  LocalVariables.CollectionIsOpen = true;
  ErrorCode = TMBRCollectionErrorCode::OK;
  return true;
}

// The stream is untrusted: every length must be a size that the rest of the stream really holds. A damaged
// stream raises, saying where it is damaged.
void TMBRCollectionClass::ArraysLoad() {
  const int64_t size = Stream->Size();
  // The stream must reach at least byte 108, past the 32 bytes of lengths.
  if (size - kLengthsPosition < kLengthsSize) StreamDamaged("the array lengths are cut short");
  Stream->SetPosition(kLengthsPosition);
  std::string lengthBytes(kLengthsSize, '\0');
  if (!CollectionStreamRead(*Stream, lengthBytes.data(), lengthBytes.size()))
    StreamDamaged("the array lengths cannot be read");
  TRecordReader lengthFields(lengthBytes);
  int64_t lengths[4];
  for (int64_t& length : lengths) length = lengthFields.Int64();
  std::vector<uint8_t>* arrays[4] = {&LocalVariables.MBRBase, &LocalVariables.MBRExtended,
                                     &LocalVariables.PartitionBootCodeFirst,
                                     &LocalVariables.PartitionBootCodeExtended};
  int64_t position = kLengthsPosition + kLengthsSize;
  for (int i = 0; i < 4; ++i) {
    const std::string array = "array " + std::to_string(i + 1) + " of 4";
    // A length is accepted only if it fits what is left after the arrays before it. With a size of
    // 1000 at position 108, up to 892 bytes are allowed, and 512 leaves 380 for the rest.
    if (lengths[i] < 0 || lengths[i] > size - position) {
      StreamDamaged(array + " claims " + std::to_string(lengths[i]) + " bytes, " +
                    std::to_string(size - position) + " are left in the stream");
    }
    arrays[i]->resize(static_cast<size_t>(lengths[i]));
    // The reads follow one another, so each array starts where the one before it ended. position
    // only tracks that point for the check.
    if (!CollectionStreamRead(*Stream, arrays[i]->data(), arrays[i]->size()))
      StreamDamaged(array + " cannot be read");
    position += lengths[i];
  }
}

bool TMBRCollectionClass::CollectionClose(uint32_t& ErrorCode) {
  LocalVariables.FailureReason.Clear();
  if (!LocalVariables.CollectionIsOpen) return false;
  bool written = true;
  // In read-only mode nothing is written, and the arrays loaded at open are dropped unchanged.
  if (!LocalOptions.ModeReadOnly) {
    try {
      ArraysWrite();
    } catch (const std::exception&) {
      LocalVariables.FailureReason.KeepCurrentException();
      written = false;
    }
  }
  // The stream is released and the arrays cleared even after a failed write, so the collection is
  // closed either way.
  Stream.reset();
  LocalVariables.CollectionIsOpen = false;
  ArraysClear();
  if (!written) {
    ErrorCode = TMBRCollectionErrorCode::CloseWriteFailed;
    return false;
  }
  return true;
}

void TMBRCollectionClass::ArraysWrite() {
  const std::vector<uint8_t>* arrays[4] = {&LocalVariables.MBRBase, &LocalVariables.MBRExtended,
                                           &LocalVariables.PartitionBootCodeFirst,
                                           &LocalVariables.PartitionBootCodeExtended};
  std::string lengths;
  TRecordWriter lengthFields(lengths);
  for (const std::vector<uint8_t>* array : arrays) lengthFields.Int64(static_cast<int64_t>(array->size()));
  // The layout matches ArraysLoad: lengths at byte 76, then the arrays in the same order, with no
  // gaps between them.
  Stream->SetPosition(kLengthsPosition);
  CollectionStreamWrite(*Stream, lengths);
  for (const std::vector<uint8_t>* array : arrays) {
    // The array bytes are handed to the writer as a view of the vector's own storage.
    CollectionStreamWrite(*Stream, BytesOf(array->data(), array->size()));
  }
}

void TMBRCollectionClass::ArraysClear() {
  LocalVariables.MBRBase.clear();
  LocalVariables.MBRExtended.clear();
  LocalVariables.PartitionBootCodeFirst.clear();
  LocalVariables.PartitionBootCodeExtended.clear();
}
