// The image container: one file that holds up to 128 virtual streams, each a chain of trunks appended to
// the file, optionally scrambled with two crypt arrays and optionally placed behind a prefix (the restore
// module of a self-extracting image). Every append goes to the end of the file at once and the structures
// that point to it are updated in place, so a closed container needs no final flush.
//
// Layout from the container's start S: the 64-byte program file header, the data header 0, 0, 812, the
// encryption flags (8 bytes), the stream table (16-byte block header and 128 records of 20 bytes), then the
// trunks (17-byte header and the trunk's bytes) in the order they were written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "container/StreamIOContainerClassHeaders.h"

class TProgramInfo;
class TStreamIO;
namespace platform {
class FileStream;
}

class TStreamIOContainer {
 public:
  TStreamIOContainer();
  // Forgets every registration; a stream object that outlives the container then raises on use.
  ~TStreamIOContainer();
  TStreamIOContainer(const TStreamIOContainer&) = delete;
  TStreamIOContainer& operator=(const TStreamIOContainer&) = delete;

  // Opens or creates FolderName + FileName; raises on every failure.
  void Open();
  // Forgets every registration and closes the file. Nothing is written.
  void Close();
  // Binds the stream object to the stream with its IOID, creating the stream when the ID is new. Raises on
  // every failure, so it returns true.
  bool StreamIORegister(TStreamIO* StreamIONew);
  // The ID is in the stream table, bound or not.
  [[nodiscard]] bool StreamExists(int64_t StreamIOIOID) const;
  // The IDs of the stream table, in its order.
  [[nodiscard]] std::vector<int64_t> StreamIDs() const;
  // The size of a stream of the table; raises for an ID the table does not hold.
  [[nodiscard]] int64_t StreamSize(int64_t StreamIOIOID) const;
  // Reads Count bytes of a stream from Position on, across its trunks, without a stream object: a collection
  // bound to the stream keeps its position. Raises when the stream does not hold them.
  void StreamBytesRead(int64_t StreamIOIOID, int64_t Position, void* Buffer, size_t Count);
  // The bytes in front of the open container: the restore program of a self-extracting image, none for a
  // regular one. PrefixRead raises for bytes outside them.
  [[nodiscard]] int64_t PrefixLength() const { return LocalVariables.Start; }
  void PrefixRead(int64_t Offset, void* Buffer, size_t Count);
  // Whether the file at Path holds a container's program file header and data header at Start (the
  // program's own ProgramInfo when null). Raises nothing: a file that cannot be read holds none.
  [[nodiscard]] static bool HeadersFoundAt(const std::string& Path, int64_t Start,
                                           const TProgramInfo* ProgramInfo);

  const std::string& FolderName() const { return LocalOptions.FolderName; }
  void SetFolderName(const std::string& Value) { LocalOptions.FolderName = Value; }
  const std::string& FileName() const { return LocalOptions.FileName; }
  void SetFileName(const std::string& Value) { LocalOptions.FileName = Value; }
  bool MoreReadOnly() const { return LocalOptions.MoreReadOnly; }
  // Refused while the container is open.
  void SetMoreReadOnly(bool Value);
  // An existing file is emptied and a new container written into it.
  bool OverrideForce() const { return LocalOptions.OverrideForce; }
  void SetOverrideForce(bool Value) { LocalOptions.OverrideForce = Value; }
  // Writes and checks the program file header; the program's own one when not set.
  const TProgramInfo* ProgramInfo() const { return LocalOptions.ProgramInfo; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }
  bool ContainerIsOpen() const { return LocalVariables.ContaierIsOpen; }

  bool ShiftApplicable() const { return LocalOptions.ShiftApplicable; }
  void SetShiftApplicable(bool Value) { LocalOptions.ShiftApplicable = Value; }
  int64_t ShiftCount() const { return LocalOptions.ShiftCount; }
  void SetShiftCount(int64_t Value) { LocalOptions.ShiftCount = Value; }
  // The file copied in front of a new shifted container.
  const std::string& ShiftPrecopyFrom() const { return LocalOptions.ShiftPrecopyFrom; }
  void SetShiftPrecopyFrom(const std::string& Value) { LocalOptions.ShiftPrecopyFrom = Value; }

  // Create an encrypted container; after opening an existing one, whether it is encrypted.
  bool Encryption() const { return LocalOptions.Encryption; }
  void SetEncryption(bool Value) { LocalOptions.Encryption = Value; }
  uint32_t EncryptionType() const { return LocalOptions.EncryptionType; }
  void SetEncryptionType(uint32_t Value) { LocalOptions.EncryptionType = Value; }
  // The crypt arrays are not stored in the image: a reader must use the writer's lengths and skip counts.
  uint32_t EncryptionCryptArrayDataLengthWhole() const {
    return LocalOptions.EncryptionCryptArrayDataLengthWhole;
  }
  void SetEncryptionCryptArrayDataLengthWhole(uint32_t Value) {
    LocalOptions.EncryptionCryptArrayDataLengthWhole = Value;
  }
  uint32_t EncryptionCryptArrayDataSkipSequenceBytes() const {
    return LocalOptions.EncryptionCryptArrayDataSkipSequenceBytes;
  }
  void SetEncryptionCryptArrayDataSkipSequenceBytes(uint32_t Value) {
    LocalOptions.EncryptionCryptArrayDataSkipSequenceBytes = Value;
  }
  uint32_t EncryptionCryptArrayMetaDataLengthWhole() const {
    return LocalOptions.EncryptionCryptArrayMetaDataLengthWhole;
  }
  void SetEncryptionCryptArrayMetaDataLengthWhole(uint32_t Value) {
    LocalOptions.EncryptionCryptArrayMetaDataLengthWhole = Value;
  }
  uint32_t EncryptionCryptArrayMetaDataSkipSequenceBytes() const {
    return LocalOptions.EncryptionCryptArrayMetaDataSkipSequenceBytes;
  }
  void SetEncryptionCryptArrayMetaDataSkipSequenceBytes(uint32_t Value) {
    LocalOptions.EncryptionCryptArrayMetaDataSkipSequenceBytes = Value;
  }

 private:
  struct TLocalOptions {
    std::string FolderName;
    std::string FileName;
    bool MoreReadOnly = false;
    bool OverrideForce = false;
    const TProgramInfo* ProgramInfo = nullptr;
    bool ShiftApplicable = false;
    int64_t ShiftCount = 0;
    std::string ShiftPrecopyFrom;
    bool Encryption = false;
    uint32_t EncryptionType = 1;
    uint32_t EncryptionCryptArrayDataLengthWhole = 0;
    uint32_t EncryptionCryptArrayDataSkipSequenceBytes = 0;
    uint32_t EncryptionCryptArrayMetaDataLengthWhole = 0;
    uint32_t EncryptionCryptArrayMetaDataSkipSequenceBytes = 0;
  };
  struct TLocalVariables {
    std::unique_ptr<platform::FileStream> Stream;
    std::vector<TRegistredIOArrayRecord> RegistredIOArray;
    // Index into RegistredIOArray by stream ID.
    std::unordered_map<int64_t, size_t> RegistredIOIndex;
    bool ContaierIsOpen = false;
    int64_t StreamIOFileRecordFirstByte = 0;
    std::vector<uint8_t> CryptArrayData;
    std::vector<uint8_t> CryptArrayMetaData;
    // S: where the container starts in the file.
    int64_t Start = 0;
    // The file's size, kept here because every append needs it.
    int64_t FileSize = 0;
    // Scrambled trunk bytes on their way to the file.
    std::vector<uint8_t> WriteBuffer;
    // A read-only container's small reads (trunk headers, catalogue records, mostly close together) come
    // from this piece of the file, read at once; it starts at file offset ReadWindowAt.
    int64_t ReadWindowAt = 0;
    std::vector<uint8_t> ReadWindow;
    // Shared with the handlers bound into stream objects; cleared when the container goes away.
    std::shared_ptr<TStreamIOContainer*> Self;
  };

  // Open.
  void NewContainerOptionsCheck() const;
  void CryptArrayLengthsCheck() const;
  void OpenFile(const std::string& Path);
  void ContainerInitialize();
  void ContainerLoad();
  void CryptArraysBuild();
  const TProgramInfo& ProgramInfoUsed() const;
  void ShiftPrecopy();
  void FileHeaderCheck();
  void FileDataHeaderCheck();
  void EncryptionFlagsRead();
  void StreamTableLoad();
  void StreamTableBlockLoad(int64_t BlockOffset, TStreamIOFileBlockHeader& Header);
  void TrunkChainLoad(TRegistredIOArrayRecord& Record);
  void StreamTableWrite();
  void RegistrationsForget();

  // Streams.
  TRegistredIOArrayRecord* RecordFind(int64_t StreamID);
  void HandlersBind(TStreamIO& StreamIO);
  void TrunkAppend(TRegistredIOArrayRecord& Record, const uint8_t* Buffer, int32_t Count);
  void TrunkOverwrite(TRegistredIOArrayRecord& Record, const uint8_t* Buffer, int32_t Count);

  // The seven handlers bound into every registered stream object.
  void OnStreamWrite(int64_t StreamID, const void* Buffer, int32_t Count, int32_t& RSLT);
  void OnStreamRead(int64_t StreamID, void* Buffer, int32_t Count, int32_t& RSLT);
  void OnPositingGet(int64_t StreamID, int64_t& Result);
  void OnPositingSet(int64_t StreamID, int64_t NewPosition);
  void OnSizeGet(int64_t StreamID, int64_t& Result);
  void OnSizeSet(int64_t StreamID, int64_t NewSize);
  void OnDestroy(int64_t StreamID);

  // File access at container offsets; a short read raises "ReadCount is not equal to Size".
  void ReadExact(int64_t Offset, void* Buffer, size_t Count);
  void WriteAt(int64_t Offset, const void* Buffer, size_t Count);
  // Reads or writes one metadata structure, scrambled from index 0 of the metadata array.
  void MetaRead(int64_t Offset, uint8_t* Buffer, size_t Count);
  void MetaWrite(int64_t Offset, const uint8_t* Buffer, size_t Count);
  // Writes Prefix (already scrambled) followed by Count trunk bytes scrambled with the data array from the
  // trunk's first byte on.
  void TrunkBytesWrite(int64_t Offset, const uint8_t* Prefix, size_t PrefixLength, const uint8_t* Buffer,
                       size_t Count);
  // Reads Count bytes of the trunk from InTrunk on, unscrambled.
  void TrunkBytesRead(const TTrunksAddresses& Trunk, int64_t InTrunk, uint8_t* Buffer, size_t Count);
  TTrunkHeader TrunkHeaderRead(int64_t TrunkShift);
  void TrunkHeaderWrite(int64_t TrunkShift, const TTrunkHeader& Header);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
