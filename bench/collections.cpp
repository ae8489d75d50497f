// The files catalogue at the size of a large volume: files catalogued with one place each, frame references
// attached to them, then the catalogue saved into a scrambled image container and into a plain file and
// loaded back from both.
//
//   collections [--files=<n>] [--frames=<n per file>]
//
// Defaults: 100,000 files with 10 frame references each (1,000,000 in all); files in $TMPDIR. Adding is
// also timed for a catalogue a tenth of the size: with logarithmic adding the cost per record grows only
// by the few extra levels of the tree.
// Prints one figure per line: "<name>: <value> <unit>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "collections/FilesCollcetionClass.h"
#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sizes of a run; files times framesPerFile gives the count of frame references, 1,000,000 with
// the defaults.
struct Options {
  int64_t files = 100000;
  int64_t framesPerFile = 10;
};

// Measures wall time with the steady clock around a single call, so adjustments to the system
// clock cannot skew a figure.
double SecondsOf(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Figure(const char* name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name, value, unit);
}
void Count(const char* name, int64_t value, const char* unit) {
  std::printf("%s: %lld %s\n", name, static_cast<long long>(value), unit);
}

// Distinct, well-spread units without digesting anything: the index only compares them.
TAtomicUnit SyntheticUnit(uint64_t seed, int64_t size) {
  TAtomicUnit unit;
  // Each byte takes the top 8 bits of x after an xor-shift and a multiply, so neighbouring seeds
  // such as 7 and 8 give unrelated MD5 bytes.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  for (uint8_t& byte : unit.MD5.Bytes) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    byte = static_cast<uint8_t>(x >> 56);
  }
  // The SHA-1 words carry the low and high 32 bits of the seed, so units from different seeds
  // always differ there, even if their MD5 bytes happened to match.
  unit.SHA1 = TSHA1Digest{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), 1, 2, 3};
  unit.Size = size;
  return unit;
}

// Any failing call ends the process with status 1 after printing its code, so no figure is printed
// from a half-built catalogue.
void Check(bool ok, uint32_t code, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s failed, code %u\n", what, code);
  std::exit(1);
}

// The four encryption arrays are set before Open. readOnly is true only when the image is reopened
// for loading.
std::unique_ptr<TStreamIOContainer> ContainerOpen(const std::string& path, bool readOnly) {
  auto container = std::make_unique<TStreamIOContainer>();
  container->SetFileName(path);
  container->SetMoreReadOnly(readOnly);
  container->SetEncryption(true);
  container->SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
  container->SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
  container->SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
  container->SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  container->Open();
  return container;
}

// Without a container the catalogue lives in folder/Files.collection. With one, it goes to the
// container stream with id 74 and that name, which both the saving and the loading side must use
// alike.
void Place(TFilesCollection& files, const std::string& folder, TStreamIOContainer* container, bool readOnly) {
  files.SetCollectionFileFolder(folder);
  files.SetCollectionFileName("Files.collection");
  files.SetFileSplitDateIsActive(false);
  files.SetModeReadOnly(readOnly);
  if (container != nullptr) {
    files.SetOutputTo(2);
    files.SetStreamIOIOID(74);
    files.SetStreamIOIOName("FilesCollection.bin");
    files.SetStreamIOContainer(container);
  }
}

// File i gets a unit from seed i, sized as framesPerFile pieces of 524288 bytes (5,242,880 with 10
// frames), and one place. Folders group 100 files each: i = 250 gives "E:\Folder 2\" and "File
// 250.dat".
void Catalogue(TFilesCollection& files, const Options& options) {
  uint32_t code = 0;
  for (int64_t i = 0; i < options.files; ++i) {
    const TAtomicUnit unit = SyntheticUnit(static_cast<uint64_t>(i), options.framesPerFile * 524288);
    Check(files.FileAdd(unit, code), code, "FileAdd");
    TFilePreference place;
    place.FileFolder = "E:\\Folder " + std::to_string(i / 100) + "\\";
    place.FileName = "File " + std::to_string(i) + ".dat";
    place.FileAttr = 0x20;
    Check(files.FilePreferenceAdd(unit, place, code), code, "FilePreferenceAdd");
  }
}

// Rebuilds each file's unit from the same seed and size as Catalogue, so this must run after
// Catalogue for FileFrameAdd to find it. A piece's seed is its running number shifted left by 20:
// file 3, frame 4, with 10 per file, gives 34 << 20.
void FramesAttach(TFilesCollection& files, const Options& options) {
  uint32_t code = 0;
  for (int64_t i = 0; i < options.files; ++i) {
    const TAtomicUnit unit = SyntheticUnit(static_cast<uint64_t>(i), options.framesPerFile * 524288);
    for (int64_t frame = 0; frame < options.framesPerFile; ++frame) {
      const TAtomicUnit piece =
          SyntheticUnit(static_cast<uint64_t>(i * options.framesPerFile + frame) << 20, 524288);
      Check(files.FileFrameAdd(unit, frame, piece, code), code, "FileFrameAdd");
    }
  }
}

// Adding only, into a collection of the given size; nanoseconds per file and per frame reference.
void AddingFigures(const std::string& folder, const Options& options, const char* fileFigure,
                   const char* frameFigure) {
  TFilesCollection files;
  Place(files, folder, nullptr, false);
  uint32_t code = 0;
  Check(files.CollectionOpen(code), code, "CollectionOpen");
  // Catalogue and attaching are timed apart. For example, 0.5 s for 100,000 files reports 5,000
  // ns/file.
  const double catalogue = SecondsOf([&] { Catalogue(files, options); });
  const double frames = SecondsOf([&] { FramesAttach(files, options); });
  Figure(fileFigure, catalogue * 1e9 / static_cast<double>(options.files), "ns/file");
  Figure(frameFigure, frames * 1e9 / static_cast<double>(options.files * options.framesPerFile),
         "ns/reference");
  files.SetModeReadOnly(true);
  Check(files.CollectionClose(code), code, "CollectionClose");
}

void SaveAndLoad(const std::string& folder, const Options& options, bool inContainer, const char* saveFigure,
                 const char* loadFigure, const char* memoryFigure) {
  const std::string imagePath = folder + "/image.qimg";
  uint32_t code = 0;
  {
    // The container is declared before the collection, so the collection is destroyed first and
    // never outlives the container it writes to. The inner block ends both objects before the
    // image is reopened.
    std::unique_ptr<TStreamIOContainer> container = inContainer ? ContainerOpen(imagePath, false) : nullptr;
    TFilesCollection files;
    Place(files, folder, container.get(), false);
    Check(files.CollectionOpen(code), code, "CollectionOpen");
    Catalogue(files, options);
    FramesAttach(files, options);
    // Memory before saving is counted only in the plain run, as the figures are the same in both.
    if (!inContainer) Count("total-memory-used", files.TotalMemoryUsed(), "bytes");
    // The save figure is the time of CollectionClose alone, in milliseconds.
    Figure(saveFigure, SecondsOf([&] { Check(files.CollectionClose(code), code, "CollectionClose"); }) * 1e3,
           "ms");
  }
  std::unique_ptr<TStreamIOContainer> container = inContainer ? ContainerOpen(imagePath, true) : nullptr;
  TFilesCollection files;
  Place(files, folder, container.get(), true);
  // The load figure is the time of CollectionOpen alone. The counts below then confirm that every
  // file and every frame reference came back.
  Figure(loadFigure, SecondsOf([&] { Check(files.CollectionOpen(code), code, "CollectionOpen"); }) * 1e3,
         "ms");
  Check(files.FileMetaInfoCount() == options.files &&
            files.FrameMetaInfoCount() == options.files * options.framesPerFile,
        0, "Reloaded catalogue");
  Count(memoryFigure, files.TotalMemoryUsed(), "bytes");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    // Values are not checked: an argument that is not a number gives 0, and unknown arguments are
    // ignored.
    if (std::strncmp(argv[i], "--files=", 8) == 0) options.files = std::atoll(argv[i] + 8);
    if (std::strncmp(argv[i], "--frames=", 9) == 0) options.framesPerFile = std::atoll(argv[i] + 9);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/velloran-collections-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so pattern afterwards names the created folder.
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;

  Count("files", options.files, "files");
  Count("frame-references", options.files * options.framesPerFile, "references");
  Options tenth = options;
  // A tenth of the files with the same frames per file, for example 10,000 files and 100,000
  // references with the defaults.
  tenth.files = options.files / 10;
  AddingFigures(folder, tenth, "add-file-tenth", "attach-frame-tenth");
  // The catalogue file of the previous run is removed, so each collection opens in the same empty
  // folder.
  std::filesystem::remove(folder + "/Files.collection");
  AddingFigures(folder, options, "add-file", "attach-frame");
  std::filesystem::remove(folder + "/Files.collection");
  SaveAndLoad(folder, options, false, "save-plain", "load-plain", "total-memory-used-loaded-plain");
  // Files.collection here is the file written by the plain SaveAndLoad just before.
  Count("plain-size", static_cast<int64_t>(std::filesystem::file_size(folder + "/Files.collection")),
        "bytes");
  SaveAndLoad(folder, options, true, "save-container", "load-container",
              "total-memory-used-loaded-container");
  Count("container-size", static_cast<int64_t>(std::filesystem::file_size(folder + "/image.qimg")), "bytes");
  // Removes the folder with everything in it, the plain catalogue and image.qimg included.
  std::filesystem::remove_all(folder);
  return 0;
}
