// Shared by the collection tests: where a collection is kept (a plain file, or a stream of an image
// container that is plain or scrambled, opened anew for every phase of a test as the transfer job does, or a
// file on a FAT volume whose sectors can be made unreadable), the comparison of stored times, and the
// collections of a whole image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/Times.h"
#include "platform/VolumeTable.h"
#include "support/FatImageBuilder.h"
#include "support/FaultyDisk.h"
#include "support/TempDir.h"

namespace platform {

inline bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace platform

namespace collectiontest {

enum class Place { PlainFile, Container, ScrambledContainer };

inline const char* PlaceName(Place place) {
  switch (place) {
    case Place::PlainFile:
      return "PlainFile";
    case Place::Container:
      return "Container";
    case Place::ScrambledContainer:
      return "ScrambledContainer";
  }
  return "";
}

inline std::unique_ptr<TStreamIOContainer> ContainerOpen(const std::string& path, bool scrambled,
                                                         bool readOnly) {
  auto container = std::make_unique<TStreamIOContainer>();
  container->SetFileName(path);
  container->SetMoreReadOnly(readOnly);
  container->SetEncryption(scrambled);
  container->SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
  container->SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
  container->SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
  container->SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  container->Open();
  return container;
}

// A 4 MiB FAT16 volume on a disk image that fails reads where a test asks; Root is its drive path ("X:\\").
class FaultyVolume {
 public:
  FaultyVolume() {
    Root = std::string(1, platform::VolumeTable::Instance().RegisterDisk(image_.ImagePath()).at(0)) + ":\\";
  }
  ~FaultyVolume() { platform::VolumeTable::Instance().RemoveDisk(image_.ImagePath()); }
  FaultyVolume(const FaultyVolume&) = delete;
  FaultyVolume& operator=(const FaultyVolume&) = delete;

  // From now on, reads fail at the tenth sector behind the place where Bytes (at least 64 of them, and
  // written by a closed file) stand on the disk; returns that sector.
  int64_t ReadFailInside(const std::string& Bytes) {
    const size_t at = testsupport::ReadFileBytes(image_.ImagePath()).find(Bytes.substr(0, 64));
    EXPECT_NE(at, std::string::npos);
    testsupport::FaultPlan plan;
    plan.ReadFailSector = static_cast<int64_t>(at / 512 + 10);
    faulty_.SetPlan(plan);
    return plan.ReadFailSector;
  }
  void ReadsWork() { faulty_.SetPlan({}); }

  std::string Root;

 private:
  static testsupport::FatImageOptions Options() {
    testsupport::FatImageOptions options;
    options.FatBits = 16;
    options.VolumeBytes = 4 << 20;
    options.SectorsPerCluster = 1;
    return options;
  }

  testsupport::TempDir dir_;
  testsupport::FatImageBuilder image_{dir_.File("disk.img"), Options()};
  // Before the volume is registered: every device of the disk is opened through it.
  testsupport::FaultyDisk faulty_{image_.ImagePath()};
};

// The frames, files and folders collections of one image, configured as the transfer job configures them.
struct ImageCollections {
  ImageCollections(const std::string& path, bool readOnly) : container(ContainerOpen(path, true, readOnly)) {
    frames.SetFileFolder(".\\Out\\");
    frames.SetFileName("Frames.collection");
    frames.SetFileSize(INT64_MAX);
    frames.SetOutputTo(2);
    frames.SetStreamIOIOID(905);
    frames.SetStreamIOIOName("FramesCollection.bin");
    frames.SetStreamIOContainer(container.get());
    frames.SetModeReadOnly(readOnly);
    files.SetCollectionFileFolder(".\\Out\\");
    files.SetCollectionFileName("Files.collection");
    files.SetOutputTo(2);
    files.SetStreamIOIOID(74);
    files.SetStreamIOIOName("FilesCollection.bin");
    files.SetStreamIOContainer(container.get());
    files.SetModeReadOnly(readOnly);
    files.SetFileSplitDateIsActive(false);
    folders.SetCollectionFileFolder(".\\Out\\");
    folders.SetCollectionFileName("Folders.Collection");
    folders.SetOutputTo(2);
    folders.SetStreamIOIOID(41);
    folders.SetStreamIOIOName("FoldersCollection.bin");
    folders.SetStreamIOContainer(container.get());
    folders.SetModeReadOnly(readOnly);
    uint32_t code = 99;
    EXPECT_TRUE(frames.CollectionOpen(code)) << code;
    EXPECT_TRUE(files.CollectionOpen(code)) << code;
    EXPECT_TRUE(folders.CollectionOpen(code)) << code;
  }

  void Close() {
    uint32_t code = 99;
    EXPECT_TRUE(files.CollectionClose(code)) << code;
    EXPECT_TRUE(frames.CollectionClose(code)) << code;
    EXPECT_TRUE(folders.CollectionClose(code)) << code;
    container->Close();
  }

  std::unique_ptr<TStreamIOContainer> container;
  TFramesCollection frames;
  TFilesCollection files;
  TFoldersCollection folders;
};

}  // namespace collectiontest
