/*
 * Opens an image file read-only through its stream container, then opens its five collections on
 * the container's streams, so callers can read what the image holds without writing anything. The
 * constructor opens the container first and the collections after it. When a collection fails to
 * open, the image is checked against its seal so that a damaged stream can be named. Closing runs
 * the collections first and the container last, and StreamSize needs the collections closed
 * beforehand.
 */
#include "cli/CliImageClass.h"

#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "collections/ShortNamesCollectionClass.h"
#include "common/FailureReason.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "drive/MBRCollection.h"
#include "platform/Strings.h"
#include "platform/SystemInfo.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/ImageSealWorks.h"
#include "transfer/TransferClass.h"

namespace {

// Points the collection at stream Stream of Container, read-only. A failed open raises
// TCollectionOpenException naming the collection, the code in hex and the collection's own error
// text; Name is used only in that message.
template <typename TCollection>
void CollectionOpen(TCollection& Collection, TStreamIOContainer& Container, const TImageStream& Stream,
                    const char* Name) {
  Collection.SetOutputTo(TStreamIO::IOTypeContainer);
  Collection.SetStreamIOIOID(Stream.ID);
  Collection.SetStreamIOIOName(Stream.StreamName);
  Collection.SetStreamIOContainer(&Container);
  Collection.SetModeReadOnly(true);
  Collection.SetProgramInfo(&ProgramInfoInUse());
  uint32_t code = 0;
  if (!Collection.CollectionOpen(code)) {
    throw TCollectionOpenException(
        MessageWithReason(std::string(Name) + " Collection open error, code 0x" + platform::Hex8(code),
                          Collection.LastErrorText()));
  }
}

// Closes only what is open, so it can run after a partial open or a second time; the code the
// close returns is discarded.
template <typename TCollection>
void CollectionClose(TCollection& Collection) {
  uint32_t code = 0;
  // The collections are open read-only: a close writes nothing, so a failed one loses nothing.
  if (Collection.CollectionIsOpen()) (void)Collection.CollectionClose(code);
}

}  // namespace

TCliImage::TCliImage(const std::string& Path)
    : FContainer(std::make_unique<TStreamIOContainer>()),
      FFrames(std::make_unique<TFramesCollection>()),
      FFiles(std::make_unique<TFilesCollection>()),
      FPartitioning(std::make_unique<TMBRCollectionClass>()),
      FFolders(std::make_unique<TFoldersCollection>()),
      FShortNames(std::make_unique<TShortNamesCollection>()) {
  // Opening the container gives the image kind; only a self-extracting image sets FSelfExtracting,
  // and any other kind that opens leaves it false.
  const TTransferOptions options = TransferOptionsStandard(platform::ApplicationFolder());
  FSelfExtracting = TImageFileWorks::ContainerOpen(*FContainer, Path, options, &ProgramInfoInUse()) ==
                    TImageKind::SelfExtracting;
  try {
    CollectionsOpen(options);
  } catch (const std::exception&) {
    // The seal tells which stream is damaged, where the collection can only say that it does not open.
    const TImageSealVerdict seal = SealCheck();
    // A seal that is not broken leaves the original collection error to be rethrown unchanged.
    if (seal.State == TImageSealState::Broken) throw TImageDamagedException(seal.Refusal);
    throw;
  }
}

// Each collection is given its folder and stream file name before it opens. The order is frames,
// files, partitioning, folders, short names, and the first one that fails keeps the rest from
// opening. Only the frames take the cache setting and the file size of the options.
void TCliImage::CollectionsOpen(const TTransferOptions& Options) {
  FFrames->SetCacheApplicable(true);
  FFrames->SetFileSize(Options.FileSize);
  FFrames->SetFileFolder(kImageCollectionFolder);
  FFrames->SetFileName(kFramesStream.FileName);
  CollectionOpen(*FFrames, *FContainer, kFramesStream, "Frames");
  FFiles->SetCollectionFileFolder(kImageCollectionFolder);
  FFiles->SetCollectionFileName(kFilesStream.FileName);
  CollectionOpen(*FFiles, *FContainer, kFilesStream, "Files");
  FPartitioning->SetCollectionFileFolder(kImageCollectionFolder);
  FPartitioning->SetCollectionFileName(kPartitioningStream.FileName);
  CollectionOpen(*FPartitioning, *FContainer, kPartitioningStream, "MBR");
  FFolders->SetCollectionFileFolder(kImageCollectionFolder);
  FFolders->SetCollectionFileName(kFoldersStream.FileName);
  CollectionOpen(*FFolders, *FContainer, kFoldersStream, "Folders");
  FShortNames->SetCollectionFileFolder(kImageCollectionFolder);
  FShortNames->SetCollectionFileName(kShortNamesStream.FileName);
  CollectionOpen(*FShortNames, *FContainer, kShortNamesStream, "Short names");
}

TCliImage::~TCliImage() {
  CollectionsClose();
  // The collections read through the container, so they are closed before the container is.
  if (FContainer->ContainerIsOpen()) FContainer->Close();
}

void TCliImage::CollectionsClose() {
  CollectionClose(*FPartitioning);
  CollectionClose(*FFiles);
  CollectionClose(*FFrames);
  CollectionClose(*FFolders);
  CollectionClose(*FShortNames);
}

TImageSealVerdict TCliImage::SealCheck() { return TImageSealWorks::Check(*FContainer); }

// Returns -1 for a stream the container lacks; otherwise a temporary reader registered on the
// stream by its ID reports the size.
int64_t TCliImage::StreamSize(int64_t ID) {
  if (!FContainer->StreamExists(ID)) return -1;
  TStreamIO stream("", 0, TStreamIO::IOTypeContainer, ID, "");
  FContainer->StreamIORegister(&stream);
  return stream.Size();
}
