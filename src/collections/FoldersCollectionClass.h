// The folders of the source volume with their attributes and times, so that a restore can build the folder
// tree (empty folders included) before any file is written. The whole list is held in memory: read when
// the collection opens, written back when it closes.
//
// Stream: the 76-byte header (program file header, data header 0, 0, 41), then one record per folder:
// L (32-bit), the path relative to the volume root in L bytes of UTF-16LE, the creation, last-access and
// last-write times (SYSTEMTIME each) and the attributes (32-bit signed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "collections/FoldersCollectionHeadersClass.h"
#include "common/FailureReason.h"

class TProgramInfo;
class TStreamIO;
class TStreamIOContainer;

class TFoldersCollection {
 public:
  TFoldersCollection();
  ~TFoldersCollection();
  TFoldersCollection(const TFoldersCollection&) = delete;
  TFoldersCollection& operator=(const TFoldersCollection&) = delete;

  void LocalOptionsClear();
  // Closed, not damaged, no records, no stream.
  void LocalVariablesClear();

  [[nodiscard]] bool CollectionOpen(uint32_t& ErrorCode);
  [[nodiscard]] bool CollectionClose(uint32_t& ErrorCode);
  [[nodiscard]] bool Add(const std::string& FolderPath, uint32_t& ErrorCode);
  [[nodiscard]] bool EnumerateAll();

  bool CollectionIsOpen() const { return LocalVariables.CollectionIsOpen; }
  bool CollectionDamaged() const { return LocalVariables.CollectionDamaged; }
  // Why the last open, close or adding failed with its code, where an exception told it (a record that runs
  // past the end, a stream that cannot be created or written); empty otherwise.
  const std::string& LastErrorText() const { return LocalVariables.FailureReason.Text(); }

  const std::string& CollectionFileFolder() const { return LocalOptions.CollectionFileFolder; }
  void SetCollectionFileFolder(const std::string& Value) { LocalOptions.CollectionFileFolder = Value; }
  const std::string& CollectionFileName() const { return LocalOptions.CollectionFileName; }
  void SetCollectionFileName(const std::string& Value) { LocalOptions.CollectionFileName = Value; }
  const std::string& BasePath() const { return LocalOptions.BasePath; }
  void SetBasePath(const std::string& Value) { LocalOptions.BasePath = Value; }
  bool ModeReadOnly() const { return LocalOptions.ModeReadOnly; }
  void SetModeReadOnly(bool Value) { LocalOptions.ModeReadOnly = Value; }
  const TOnFolderEnumerate& OnFolderEnumerate() const { return LocalOptions.OnFolderEnumerate; }
  void SetOnFolderEnumerate(TOnFolderEnumerate Value) { LocalOptions.OnFolderEnumerate = std::move(Value); }
  uint32_t OutputTo() const { return LocalOptions.OutputTo; }
  void SetOutputTo(uint32_t Value) { LocalOptions.OutputTo = Value; }
  int64_t StreamIOIOID() const { return LocalOptions.StreamIOIOID; }
  void SetStreamIOIOID(int64_t Value) { LocalOptions.StreamIOIOID = Value; }
  const std::string& StreamIOIOName() const { return LocalOptions.StreamIOIOName; }
  void SetStreamIOIOName(const std::string& Value) { LocalOptions.StreamIOIOName = Value; }
  TStreamIOContainer* StreamIOContainer() const { return LocalOptions.StreamIOContainer; }
  void SetStreamIOContainer(TStreamIOContainer* Value) { LocalOptions.StreamIOContainer = Value; }
  const TProgramInfo* ProgramInfo() const { return LocalOptions.ProgramInfo; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }

 private:
  struct TLocalOptions {
    std::string CollectionFileFolder;
    std::string CollectionFileName;
    std::string BasePath;
    bool ModeReadOnly = false;
    TOnFolderEnumerate OnFolderEnumerate;
    uint32_t OutputTo = 1;
    int64_t StreamIOIOID = 0;
    std::string StreamIOIOName;
    TStreamIOContainer* StreamIOContainer = nullptr;
    const TProgramInfo* ProgramInfo = nullptr;
  };
  struct TLocalVariables {
    bool CollectionIsOpen = false;
    bool CollectionDamaged = false;
    TFolderArray FolderArray;
    // The upper-cased paths of FolderArray, for the duplicate test.
    std::unordered_set<std::string> FolderPathsUpper;
    std::unique_ptr<TStreamIO> Stream;
    TFailureReason FailureReason;
  };

  void FolderArrayClear();
  void FolderArrayAppend(TFolderRecord Record);
  void RecordsLoad();
  void RecordsSave();

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
