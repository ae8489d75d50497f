// The partitioning collection: what makes the source drive boot apart from its files. A backup reads the
// master boot record, the sectors up to the first partition, that partition's boot sector and its further
// reserved sectors from the source disk; a restore reads them back from the image.
//
// Stream: the 64-byte program file header, the data header 0, 0, 213, the four array lengths (64-bit
// each), then the four arrays back to back: MBRBase, MBRExtended, PartitionBootCodeFirst,
// PartitionBootCodeExtended. The header is written when the stream is created; closing writes the rest.
//
// CollectionOpen reports a bad data header with the codes of TFileDataHeaderCheckOptionsReturnCode and
// every other failure with code 0. CollectionClose fails with code 1 when the data could not be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/FailureReason.h"
#include "drive/MBRCollectionHeaders.h"

class TProgramInfo;
class TStreamIO;
class TStreamIOContainer;

class TMBRCollectionClass {
 public:
  static constexpr uint32_t UnicleFileID = 213;

  TMBRCollectionClass();
  // Releases the stream and the disk handle when the owner left them open.
  ~TMBRCollectionClass();
  TMBRCollectionClass(const TMBRCollectionClass&) = delete;
  TMBRCollectionClass& operator=(const TMBRCollectionClass&) = delete;

  // Opens PhysicalDrivePath for reading and logs its geometry.
  [[nodiscard]] bool HandleOpen(uint32_t& ErrorCode);
  void HandleClose(uint32_t& ErrorCode);
  // Read the boot data from the source disk; ErrorCode is always 1, the result tells. A sector that cannot
  // be read raises TBootDataReadException naming it.
  [[nodiscard]] bool BackupMBR(uint32_t& ErrorCode);
  [[nodiscard]] bool BackupFSBC(uint32_t& ErrorCode);
  // False, with an empty table, when MBRBase holds no whole sector.
  [[nodiscard]] bool PartitionTableRecordGet(TPartitionTable& PartitionTable);
  [[nodiscard]] bool BootCodesGet(TBootCodesExport& BootCodes);

  [[nodiscard]] bool CollectionOpen(uint32_t& ErrorCode);
  [[nodiscard]] bool CollectionClose(uint32_t& ErrorCode);

  const std::string& CollectionFileFolder() const { return LocalOptions.CollectionFileFolder; }
  void SetCollectionFileFolder(const std::string& Value) { LocalOptions.CollectionFileFolder = Value; }
  const std::string& CollectionFileName() const { return LocalOptions.CollectionFileName; }
  void SetCollectionFileName(const std::string& Value) { LocalOptions.CollectionFileName = Value; }
  int64_t CollectionFileSize() const { return LocalOptions.CollectionFileSize; }
  void SetCollectionFileSize(int64_t Value) { LocalOptions.CollectionFileSize = Value; }
  const std::string& PhysicalDrivePath() const { return LocalOptions.PhysicalDrivePath; }
  void SetPhysicalDrivePath(const std::string& Value) { LocalOptions.PhysicalDrivePath = Value; }
  // 1: the file folder + name; 2: the stream StreamIOIOID of StreamIOContainer.
  uint32_t OutputTo() const { return LocalOptions.OutputTo; }
  void SetOutputTo(uint32_t Value) { LocalOptions.OutputTo = Value; }
  int64_t StreamIOIOID() const { return LocalOptions.StreamIOIOID; }
  void SetStreamIOIOID(int64_t Value) { LocalOptions.StreamIOIOID = Value; }
  const std::string& StreamIOIOName() const { return LocalOptions.StreamIOIOName; }
  void SetStreamIOIOName(const std::string& Value) { LocalOptions.StreamIOIOName = Value; }
  // Not owned.
  TStreamIOContainer* StreamIOContainer() const { return LocalOptions.StreamIOContainer; }
  void SetStreamIOContainer(TStreamIOContainer* Value) { LocalOptions.StreamIOContainer = Value; }
  // A restore: nothing is read from a disk and nothing written to the stream.
  bool ModeReadOnly() const { return LocalOptions.ModeReadOnly; }
  void SetModeReadOnly(bool Value) { LocalOptions.ModeReadOnly = Value; }
  // Supplies the program file header; the program's own one when not set. Not owned.
  const TProgramInfo* ProgramInfo() const { return LocalOptions.ProgramInfo; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }

  bool CollectionIsOpen() const { return LocalVariables.CollectionIsOpen; }
  const TDiskGeometryData& DiskGeometry() const { return LocalVariables.DiskGeometry; }
  // Why the last CollectionOpen or CollectionClose failed, where the code cannot tell: an open reports a
  // stream that cannot be opened and a damaged one alike with code 0, and this text says which and where.
  // Empty after a success and after a failure that the code explains.
  const std::string& LastErrorText() const { return LocalVariables.FailureReason.Text(); }

 private:
  struct TLocalOptions {
    std::string CollectionFileFolder;
    std::string CollectionFileName;
    int64_t CollectionFileSize = 0;
    std::string PhysicalDrivePath;
    uint32_t OutputTo = 1;
    int64_t StreamIOIOID = 0;
    std::string StreamIOIOName;
    TStreamIOContainer* StreamIOContainer = nullptr;
    bool ModeReadOnly = false;
    const TProgramInfo* ProgramInfo = nullptr;
  };
  struct TLocalVariables {
    uint32_t DriveHandle = 0xFFFFFFFF;
    bool CollectionIsOpen = false;
    TDiskGeometryData DiskGeometry;
    TPartitionTable PartitionTable{};
    std::vector<uint8_t> MBRBase;
    std::vector<uint8_t> MBRExtended;
    std::vector<uint8_t> PartitionBootCodeFirst;
    std::vector<uint8_t> PartitionBootCodeExtended;
    TFailureReason FailureReason;
  };

  void GeometryLog() const;
  // Reads whole sectors from the source disk; a sector that cannot be read stays as the buffer holds it.
  void SectorRead(int64_t Sector, uint8_t* Buffer) const;
  void SectorsRead(int64_t FirstSector, int64_t Count, std::vector<uint8_t>& Into) const;
  void PartitionTableDecode();
  void ArraysLoad();
  void ArraysWrite();
  void ArraysClear();

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  std::unique_ptr<TStreamIO> Stream;
};
