/*
 * Loads one collection the way a restore reads it. Locate points the collection either at a file
 * of its own in the fuzz folder or at a named stream inside an open image container, always
 * read-only. Each load function then opens the collection and returns at once if that fails. It
 * walks the records through the collection's own enumeration callback and closes the collection
 * again, dropping every result because only a crash counts. FromFile writes the input to that file
 * first and runs the load inside fuzzinput::Run.
 */
#include "FuzzCollections.h"

#include <tuple>
#include <vector>

#include "FuzzInput.h"
#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "container/StreamIOClass.h"
#include "drive/MBRCollection.h"

namespace fuzzcollections {

namespace {

// The frames collection takes its folder and name through SetFileFolder and SetFileName. As a
// non-template exact match, this overload wins over the template for TFramesCollection.
void NamesSet(TFramesCollection& Collection, const std::string& Folder, const std::string& Name) {
  Collection.SetFileFolder(Folder);
  Collection.SetFileName(Name);
}

template <typename TCollection>
void NamesSet(TCollection& Collection, const std::string& Folder, const std::string& Name) {
  Collection.SetCollectionFileFolder(Folder);
  Collection.SetCollectionFileName(Name);
}

template <typename TCollection>
void Locate(TCollection& Collection, const TPlace& Place) {
  Collection.SetModeReadOnly(true);
  // Without a container the collection reads fuzzinput::Folder() + Stream.FileName, the same path
  // that FromFile writes the input to.
  if (Place.Container == nullptr) {
    NamesSet(Collection, fuzzinput::Folder(), Place.Stream.FileName);
    return;
  }
  // With a container, the names use kImageCollectionFolder, and input and output are redirected to
  // the stream with this ID and name in Place.Container.
  NamesSet(Collection, kImageCollectionFolder, Place.Stream.FileName);
  Collection.SetOutputTo(TStreamIO::IOTypeContainer);
  Collection.SetStreamIOIOID(Place.Stream.ID);
  Collection.SetStreamIOIOName(Place.Stream.StreamName);
  Collection.SetStreamIOContainer(Place.Container);
}

}  // namespace

void FramesLoad(const TPlace& Place) {
  TFramesCollection frames;
  Locate(frames, Place);
  frames.SetCacheApplicable(true);
  uint32_t code = 0;
  if (!frames.CollectionOpen(code)) return;
  std::vector<TAtomicUnit> units;
  // The callback only collects the atomic units. Each frame is fetched after FramesEnumirate has
  // finished, so no fetch runs inside the walk.
  frames.SetFramesEnumirateCallback([&](const TFramesCollection::TCollectionCacheRecord& record, bool&) {
    units.push_back(record.FileInfo.AtomicUnit);
  });
  std::ignore = frames.FramesEnumirate(code);
  for (const TAtomicUnit& unit : units) {
    std::vector<uint8_t> bytes;
    std::ignore = frames.FrameGet(unit, bytes, code);
  }
  std::ignore = frames.CollectionClose(code);
}

void FilesLoad(const TPlace& Place) {
  TFilesCollection files;
  Locate(files, Place);
  uint32_t code = 0;
  if (!files.CollectionOpen(code)) return;
  // An empty callback is installed so that FileEnumerateAll visits every entry without keeping any
  // of it.
  files.SetOnEnumerateAllCallBack(
      [](const TAtomicUnit&, const TPreferenceArray&, const TFrameMetaInfoArray&, bool&) {});
  std::ignore = files.FileEnumerateAll(code);
  std::ignore = files.CollectionClose(code);
}

void FoldersLoad(const TPlace& Place) {
  TFoldersCollection folders;
  Locate(folders, Place);
  uint32_t code = 0;
  if (!folders.CollectionOpen(code)) return;
  folders.SetOnFolderEnumerate([](const TFolderRecord&) {});
  std::ignore = folders.EnumerateAll();
  std::ignore = folders.CollectionClose(code);
}

void PartitioningLoad(const TPlace& Place) {
  TMBRCollectionClass partitioning;
  Locate(partitioning, Place);
  uint32_t code = 0;
  if (!partitioning.CollectionOpen(code)) return;
  // The table is zero-initialised, so its fields hold defined values even when
  // PartitionTableRecordGet fails.
  TPartitionTable table{};
  TBootCodesExport bootCodes;
  std::ignore = partitioning.PartitionTableRecordGet(table);
  std::ignore = partitioning.BootCodesGet(bootCodes);
  std::ignore = partitioning.CollectionClose(code);
}

void FromFile(const uint8_t* Data, size_t Size, const TImageStream& Stream,
              void (*Load)(const TPlace& Place)) {
  fuzzinput::FileWrite(Stream.FileName, Data, Size);
  fuzzinput::Run([&] { Load(TPlace{nullptr, Stream}); });
}

}  // namespace fuzzcollections
