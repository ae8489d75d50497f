// The image file of one transfer: its container and the collections stored in it as streams, set up for
// writing (a backup) or for reading (a restore), and closed together.
#pragma once

#include <memory>
#include <string>

#include "transfer/TransferClassHeaders.h"

class TProgramInfo;
class TFramesCollection;
class TFilesCollection;
class TMBRCollectionClass;
class TFoldersCollection;
class TShortNamesCollection;
class TStreamIOContainer;

class TTransferImage {
 public:
  TTransferImage();
  ~TTransferImage();
  TTransferImage(const TTransferImage&) = delete;
  TTransferImage& operator=(const TTransferImage&) = delete;

  TStreamIOContainer& Container() { return *LocalVariables.StreamIOContainer; }
  TFramesCollection& Frames() { return *LocalVariables.FramesCollection; }
  TFilesCollection& Files() { return *LocalVariables.FilesCollection; }
  TMBRCollectionClass& Partitioning() { return *LocalVariables.MBRCollection; }
  TFoldersCollection& Folders() { return *LocalVariables.FoldersCollection; }
  TShortNamesCollection& ShortNames() { return *LocalVariables.ShortNamesCollection; }

  // A self-extracting image begins with the restore module, copied in front of the container.
  void ContainerShiftSet(bool Shift, const TTransferOptions& Options);
  // Points every collection at its stream of the container; the partitioning collection reads and writes
  // the disk PhysicalDrivePath, the folders collection lists paths below DriveRoot ("X:\").
  void CollectionsConfigure(bool ReadOnly, const TTransferOptions& Options, const TProgramInfo* ProgramInfo,
                            const std::string& PhysicalDrivePath, const std::string& DriveRoot);
  // Raises TCollectionOpenException naming the first collection that does not open.
  void CollectionsOpen();
  // Every open collection is closed (a writable one writes itself) even when one close fails; the first
  // failure is raised afterwards (TCollectionCloseException). The container stays open.
  void CollectionsClose();
  // The collections still open, then the container, are closed even when a collection's close fails; the
  // first failure is raised afterwards, so the image file is never left open.
  void Close();

 private:
  struct TLocalVariables {
    std::unique_ptr<TFramesCollection> FramesCollection;
    std::unique_ptr<TFilesCollection> FilesCollection;
    std::unique_ptr<TMBRCollectionClass> MBRCollection;
    std::unique_ptr<TFoldersCollection> FoldersCollection;
    std::unique_ptr<TShortNamesCollection> ShortNamesCollection;
    std::unique_ptr<TStreamIOContainer> StreamIOContainer;
  };
  TLocalVariables LocalVariables;
};
