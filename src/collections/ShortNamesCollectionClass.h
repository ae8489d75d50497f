// The exact short names of the source volume's folders and files, so that a restore gives every entry the
// short name it had, the one boot loaders and old programs find it by, instead of one made anew from its
// long name. The list is held in memory: read when the collection opens, written back when it closes. An
// image written before short names were kept has no such stream; opened read-only, it gives an empty list.
//
// Stream: the 76-byte header (program file header, data header 0, 0, 1001), the number of records
// (32-bit), then per record: L (32-bit), the drive path in L bytes of UTF-16LE, the 11 bytes of the short
// name and its case flags (1 byte). Read strictly: a count the stream cannot hold, an odd or overlong path
// length, a path that is no drive path below a root, a short name that cannot stand in a short entry,
// unknown flags, a path met twice, a short name met twice in one folder, or bytes behind the last record
// make the stream damaged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "collections/ShortNamesCollectionClassHeaders.h"
#include "common/FailureReason.h"

class TProgramInfo;
class TStreamIO;
class TStreamIOContainer;

class TShortNamesCollection {
 public:
  TShortNamesCollection();
  ~TShortNamesCollection();
  TShortNamesCollection(const TShortNamesCollection&) = delete;
  TShortNamesCollection& operator=(const TShortNamesCollection&) = delete;

  [[nodiscard]] bool CollectionOpen(uint32_t& ErrorCode);
  [[nodiscard]] bool CollectionClose(uint32_t& ErrorCode);
  [[nodiscard]] bool Add(const std::string& Path, const platform::ExactShortName& ShortName,
                         uint32_t& ErrorCode);
  // The short name kept for a folder or file by its path below the volume root ("dir\name", as the folders
  // catalogue stores a folder), found without regard to case; null when none is kept.
  const platform::ExactShortName* Find(const std::string& PathBelowRoot) const;
  // In the order they were added or stored.
  const std::vector<TShortNameRecord>& Records() const { return LocalVariables.Records; }

  bool CollectionIsOpen() const { return LocalVariables.CollectionIsOpen; }
  // Why the last open, close or adding failed with its code, where an exception told it; empty otherwise.
  const std::string& LastErrorText() const { return LocalVariables.FailureReason.Text(); }

  void SetCollectionFileFolder(const std::string& Value) { LocalOptions.CollectionFileFolder = Value; }
  void SetCollectionFileName(const std::string& Value) { LocalOptions.CollectionFileName = Value; }
  void SetModeReadOnly(bool Value) { LocalOptions.ModeReadOnly = Value; }
  void SetOutputTo(uint32_t Value) { LocalOptions.OutputTo = Value; }
  void SetStreamIOIOID(int64_t Value) { LocalOptions.StreamIOIOID = Value; }
  void SetStreamIOIOName(const std::string& Value) { LocalOptions.StreamIOIOName = Value; }
  void SetStreamIOContainer(TStreamIOContainer* Value) { LocalOptions.StreamIOContainer = Value; }
  void SetProgramInfo(const TProgramInfo* Value) { LocalOptions.ProgramInfo = Value; }

 private:
  struct TLocalOptions {
    std::string CollectionFileFolder;
    std::string CollectionFileName;
    bool ModeReadOnly = false;
    uint32_t OutputTo = 1;
    int64_t StreamIOIOID = 0;
    std::string StreamIOIOName;
    TStreamIOContainer* StreamIOContainer = nullptr;
    const TProgramInfo* ProgramInfo = nullptr;
  };
  struct TLocalVariables {
    bool CollectionIsOpen = false;
    std::vector<TShortNameRecord> Records;
    // Records' indexes by upper-cased path below the root, and the short names taken in each folder (its
    // upper-cased path below the root, a NUL, the 11 bytes), for the duplicate tests.
    std::map<std::string, size_t> Paths;
    std::set<std::string> FolderShortNames;
    std::unique_ptr<TStreamIO> Stream;
    TFailureReason FailureReason;
  };

  void RecordsClear();
  // The code Add would give the record, appending it when that is OK.
  uint32_t RecordAppend(TShortNameRecord Record);
  void RecordsLoad();
  void RecordsSave();

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
};
