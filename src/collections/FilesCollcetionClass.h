// The catalogue of the files in an image. Each distinct content is one entry, keyed by its atomic unit in
// an index tree: its frames (the pieces the file was cut into, by atomic unit and index) and its
// preferences (every place where a file with this content was found). The catalogue is loaded whole when
// the collection opens and written whole by CollectionSaveNow, which the close runs unless read-only.
//
// Stream: the 76-byte header (program file header, data header 0, 0, 74), then the entries in the tree's
// post-order: the atomic unit (48), N (64-bit) and N frame records (atomic unit, FrameID: 56 bytes each),
// M (64-bit) and M preference records (HostId, FileSplitDate, FileAttr, three SYSTEMTIMEs, then folder
// and name, each as a 32-bit byte length and UTF-16LE text: 76 + F + G bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "collections/BTreeClass.h"
#include "collections/FilesCollcetionClassHeaders.h"
#include "common/FailureReason.h"

class TProgramInfo;
class TStreamIO;
class TStreamIOContainer;

class TFilesCollection {
 public:
  TFilesCollection();
  ~TFilesCollection();
  TFilesCollection(const TFilesCollection&) = delete;
  TFilesCollection& operator=(const TFilesCollection&) = delete;

  [[nodiscard]] bool CollectionOpen(uint32_t& ErrorCode);
  [[nodiscard]] bool CollectionClose(uint32_t& ErrorCode);
  [[nodiscard]] bool CollectionSaveNow(uint32_t& ErrorCode);

  // Digests the file, adds its entry when the content is new and its place; returns the atomic unit.
  // File errors while digesting pass through as exceptions.
  [[nodiscard]] bool FileOverallAdd(const std::string& FullFilePath, TAtomicUnit& FileMetaInfo,
                                    uint32_t& ErrorCode);
  [[nodiscard]] bool FileOverallAdd(const std::string& FullFilePath, uint32_t& ErrorCode);
  // The same with the file digested by Digest instead of AtomicUnitOfFile, for a caller that reads the file
  // for more than its unit.
  [[nodiscard]] bool FileOverallAdd(
      const std::string& FullFilePath, TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode,
      const std::function<TAtomicUnit(const std::string& FullFilePath)>& Digest);
  [[nodiscard]] bool FileAdd(const TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode);
  [[nodiscard]] bool FileDelete(const TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode);
  [[nodiscard]] bool FileExistanceCheck(const TAtomicUnit& FileMetaInfo, uint32_t& ErrorCode);
  [[nodiscard]] bool FilePreferenceAdd(const TAtomicUnit& FileMetaInfo, const TFilePreference& FilePreference,
                                       uint32_t& ErrorCode);
  [[nodiscard]] bool FileFrameAdd(const TAtomicUnit& FileMetaInfo, int64_t FrameID,
                                  const TAtomicUnit& AtomicUnit, uint32_t& ErrorCode);
  [[nodiscard]] bool FileEnumerateAll(uint32_t& ErrorCode);

  int64_t HostIDLocal() const { return LocalOptions.HostIDLocal; }
  void SetHostIDLocal(int64_t Value) { LocalOptions.HostIDLocal = Value; }
  const std::string& CollectionFileFolder() const { return LocalOptions.CollectionFileFolder; }
  // Appends a trailing delimiter.
  void SetCollectionFileFolder(const std::string& Value);
  const std::string& CollectionFileName() const { return LocalOptions.CollectionFileName; }
  void SetCollectionFileName(const std::string& Value) { LocalOptions.CollectionFileName = Value; }
  int64_t CollectionFileSize() const { return LocalOptions.CollectionFileSize; }
  void SetCollectionFileSize(int64_t Value) { LocalOptions.CollectionFileSize = Value; }
  bool CollectionIsOpen() const { return LocalOptions.CollectionIsOpen; }
  const TEnumerateAllCallBack& OnEnumerateAllCallBack() const { return LocalOptions.PEnumerateAllCallBack; }
  void SetOnEnumerateAllCallBack(TEnumerateAllCallBack Value) {
    LocalOptions.PEnumerateAllCallBack = std::move(Value);
  }
  uint32_t OutputTo() const { return LocalOptions.OutputTo; }
  void SetOutputTo(uint32_t Value) { LocalOptions.OutputTo = Value; }
  int64_t StreamIOIOID() const { return LocalOptions.StreamIOIOID; }
  void SetStreamIOIOID(int64_t Value) { LocalOptions.StreamIOIOID = Value; }
  const std::string& StreamIOIOName() const { return LocalOptions.StreamIOIOName; }
  void SetStreamIOIOName(const std::string& Value) { LocalOptions.StreamIOIOName = Value; }
  TStreamIOContainer* StreamIOContainer() const { return LocalOptions.StreamIOContainer; }
  void SetStreamIOContainer(TStreamIOContainer* Value) { LocalOptions.StreamIOContainer = Value; }
  bool ModeReadOnly() const { return LocalOptions.ModeReadOnly; }
  void SetModeReadOnly(bool Value) { LocalOptions.ModeReadOnly = Value; }
  bool FileSplitDateIsActive() const { return LocalOptions.FileSplitDateIsActive; }
  void SetFileSplitDateIsActive(bool Value) { LocalOptions.FileSplitDateIsActive = Value; }
  const TProgramInfo* ProgramInfo() const { return LocalOptions.ProgramInfo; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }

  int64_t FrameMetaInfoCount() const { return LocalVariables.FrameMetaInfoCount; }
  int64_t FilePreferenceCount() const { return LocalVariables.FilePreferenceCount; }
  int64_t FileMetaInfoCount() const { return LocalVariables.FileMetaInfoCount; }
  int64_t FrameMetaInfoMemoryVolume() const { return LocalVariables.FrameMetaInfoMemoryVolume; }
  int64_t FilePreferenceMemoryVolume() const { return LocalVariables.FilePreferenceMemoryVolume; }
  int64_t FileMetaInfoMemoryVolume() const { return LocalVariables.FileMetaInfoMemoryVolume; }
  bool CollectionCorrupted() const { return LocalVariables.CollectionCorrupted; }
  int64_t TotalMemoryUsed() const { return GetTotalMemoryUsed(); }
  // Why the last operation failed with its code, where an exception told it (the stream could not be read
  // or written, a callback raised); empty after a success and after a failure that the code explains alone.
  const std::string& LastErrorText() const { return LocalVariables.FailureReason.Text(); }

 private:
  struct TLocalOptions {
    int64_t HostIDLocal = 0;
    std::string CollectionFileFolder;
    std::string CollectionFileName;
    int64_t CollectionFileSize = 0x40000000;
    bool CollectionIsOpen = false;
    TEnumerateAllCallBack PEnumerateAllCallBack;
    uint32_t OutputTo = 1;
    int64_t StreamIOIOID = 0;
    std::string StreamIOIOName;
    TStreamIOContainer* StreamIOContainer = nullptr;
    bool ModeReadOnly = false;
    bool FileSplitDateIsActive = true;
    const TProgramInfo* ProgramInfo = nullptr;
  };
  struct TLocalVariables {
    int64_t FrameMetaInfoCount = 0;
    int64_t FilePreferenceCount = 0;
    int64_t FileMetaInfoCount = 0;
    int64_t FrameMetaInfoMemoryVolume = 0;
    int64_t FilePreferenceMemoryVolume = 0;
    int64_t FileMetaInfoMemoryVolume = 0;
    bool CollectionCorrupted = false;
    std::unique_ptr<TStreamIO> CollectionFileStream;
    TFailureReason FailureReason;
  };

  int64_t GetTotalMemoryUsed() const;
  // Open, not corrupted and, for changes, not read-only; sets the code of the first check that fails.
  bool ChecksPass(bool change, uint32_t& ErrorCode) const;
  // The entry of a unit: false with 15 (tree failure), 16 (empty record) or 18 (none).
  bool EntryFind(const TAtomicUnit& FileMetaInfo, TFileEntry*& Entry, uint32_t& ErrorCode);
  bool PreferenceKnown(TFileEntry& Entry, const TFilePreference& Preference) const;
  void EntryRelease(void* Data);
  // Loading: 0 when the end was reached, otherwise the code that stopped it.
  uint32_t EntriesLoad();
  void CatalogueRelease();

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  TBTreeClass BTree;
};
