// An image opened read-only with its collections, as a restore opens it: for reporting what it holds
// and for checking it without writing anything anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/ImageSealWorksHeaders.h"

class TStreamIOContainer;
class TFramesCollection;
class TFilesCollection;
class TMBRCollectionClass;
class TFoldersCollection;
class TShortNamesCollection;
struct TTransferOptions;

class TCliImage {
 public:
  // Raises EFOpenError for a missing image, TImageKindUnknownException for a file that is no image, the
  // container's exceptions or TCollectionOpenException when the image cannot be read, and
  // TImageDamagedException, naming what differs, for a collection that does not open in an image whose seal
  // is broken.
  explicit TCliImage(const std::string& Path);
  ~TCliImage();
  TCliImage(const TCliImage&) = delete;
  TCliImage& operator=(const TCliImage&) = delete;

  bool SelfExtracting() const { return FSelfExtracting; }
  TStreamIOContainer& Container() { return *FContainer; }
  TFramesCollection& Frames() { return *FFrames; }
  TFilesCollection& Files() { return *FFiles; }
  TMBRCollectionClass& Partitioning() { return *FPartitioning; }
  TFoldersCollection& Folders() { return *FFolders; }
  TShortNamesCollection& ShortNames() { return *FShortNames; }
  // Reads the whole image to check it against its seal.
  TImageSealVerdict SealCheck();
  // The size of a stream of the container; the collections must have been closed.
  int64_t StreamSize(int64_t ID);
  // Closes the collections (nothing is written) so that their streams can be looked at directly.
  void CollectionsClose();

 private:
  void CollectionsOpen(const TTransferOptions& Options);

  bool FSelfExtracting = false;
  std::unique_ptr<TStreamIOContainer> FContainer;
  std::unique_ptr<TFramesCollection> FFrames;
  std::unique_ptr<TFilesCollection> FFiles;
  std::unique_ptr<TMBRCollectionClass> FPartitioning;
  std::unique_ptr<TFoldersCollection> FFolders;
  std::unique_ptr<TShortNamesCollection> FShortNames;
};
