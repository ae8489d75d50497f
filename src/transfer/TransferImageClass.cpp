/*
 * Creates the image's container and its five collections, binds each collection to its own stream
 * of that one container, and opens and closes them with checked errors. CollectionsConfigure has
 * to run before CollectionsOpen. Closing goes collections first, then container, and errors are
 * collected so that every close still runs. All of this state lives in LocalVariables, which the
 * constructor fills and the destructor empties.
 */
#include "transfer/TransferImageClass.h"

#include <exception>

#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "collections/ShortNamesCollectionClass.h"
#include "common/FailureReason.h"
#include "container/StreamIOContainerClass.h"
#include "drive/MBRCollection.h"
#include "platform/Strings.h"

namespace {

// The value CollectionStreamSet gives to every collection's SetOutputTo.
constexpr uint32_t kOutputToContainer = 2;

// Formats an error code as "0x" plus its Hex8 form for the open and close error messages.
std::string CodeText(uint32_t ErrorCode) { return "0x" + platform::Hex8(ErrorCode); }

// Points one collection at the stream with Stream's ID and name inside the shared container.
// ReadOnly comes from the caller.
template <typename TCollection>
void CollectionStreamSet(TCollection& Collection, TStreamIOContainer* Container, const TImageStream& Stream,
                         bool ReadOnly) {
  Collection.SetOutputTo(kOutputToContainer);
  Collection.SetStreamIOIOID(Stream.ID);
  Collection.SetStreamIOIOName(Stream.StreamName);
  Collection.SetStreamIOContainer(Container);
  Collection.SetModeReadOnly(ReadOnly);
}

// Throws at once, so the collections after the failing one in CollectionsOpen are never opened.
// The message carries the code and the collection's LastErrorText.
template <typename TCollection>
void CollectionOpenChecked(TCollection& Collection, const char* Name) {
  uint32_t code = 0;
  if (!Collection.CollectionOpen(code)) {
    throw TCollectionOpenException(MessageWithReason(
        std::string(Name) + " Collection open error, code " + CodeText(code), Collection.LastErrorText()));
  }
}

// Collections that are not open are skipped, so closing after a failed open touches only those
// that opened. Failure keeps only the first message; later failures still close, but their text is
// dropped.
template <typename TCollection>
void CollectionCloseChecked(TCollection& Collection, const char* Name, std::string& Failure) {
  if (!Collection.CollectionIsOpen()) return;
  uint32_t code = 0;
  if (!Collection.CollectionClose(code) && Failure.empty()) {
    Failure = MessageWithReason(std::string(Name) + " Collection close error, code " + CodeText(code),
                                Collection.LastErrorText());
  }
}

}  // namespace

// All six objects exist from construction on, so the accessors can dereference them without a
// check.
TTransferImage::TTransferImage() {
  LocalVariables.FramesCollection = std::make_unique<TFramesCollection>();
  LocalVariables.FilesCollection = std::make_unique<TFilesCollection>();
  LocalVariables.MBRCollection = std::make_unique<TMBRCollectionClass>();
  LocalVariables.FoldersCollection = std::make_unique<TFoldersCollection>();
  LocalVariables.ShortNamesCollection = std::make_unique<TShortNamesCollection>();
  LocalVariables.StreamIOContainer = std::make_unique<TStreamIOContainer>();
}

// The collections write through the container as they close, so they go first.
TTransferImage::~TTransferImage() {
  LocalVariables.ShortNamesCollection.reset();
  LocalVariables.FoldersCollection.reset();
  LocalVariables.MBRCollection.reset();
  LocalVariables.FramesCollection.reset();
  LocalVariables.FilesCollection.reset();
  LocalVariables.StreamIOContainer.reset();
}

// When Shift is false only the flag is cleared; the count and the precopy path keep whatever they
// held before.
void TTransferImage::ContainerShiftSet(bool Shift, const TTransferOptions& Options) {
  TStreamIOContainer& c = Container();
  c.SetShiftApplicable(Shift);
  if (!Shift) return;
  c.SetShiftCount(Options.SFXShift);
  c.SetShiftPrecopyFrom(Options.SFXFilePath);
}

// All five collections receive the same container pointer. Only the frames collection gets
// Options' file size and cache setting, and the files collection has split date turned off.
void TTransferImage::CollectionsConfigure(bool ReadOnly, const TTransferOptions& Options,
                                          const TProgramInfo* ProgramInfo, const std::string& PhysicalDrivePath,
                                          const std::string& DriveRoot) {
  TLocalVariables& v = LocalVariables;
  TStreamIOContainer* container = v.StreamIOContainer.get();
  CollectionStreamSet(*v.FramesCollection, container, kFramesStream, ReadOnly);
  v.FramesCollection->SetFileFolder(kImageCollectionFolder);
  v.FramesCollection->SetFileName(kFramesStream.FileName);
  v.FramesCollection->SetFileSize(Options.FileSize);
  v.FramesCollection->SetCacheApplicable(Options.FramesCacheApplicable);
  v.FramesCollection->SetProgramInfo(ProgramInfo);
  CollectionStreamSet(*v.FilesCollection, container, kFilesStream, ReadOnly);
  v.FilesCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.FilesCollection->SetCollectionFileName(kFilesStream.FileName);
  v.FilesCollection->SetFileSplitDateIsActive(false);
  v.FilesCollection->SetProgramInfo(ProgramInfo);
  CollectionStreamSet(*v.MBRCollection, container, kPartitioningStream, ReadOnly);
  v.MBRCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.MBRCollection->SetCollectionFileName(kPartitioningStream.FileName);
  v.MBRCollection->SetPhysicalDrivePath(PhysicalDrivePath);
  v.MBRCollection->SetProgramInfo(ProgramInfo);
  CollectionStreamSet(*v.FoldersCollection, container, kFoldersStream, ReadOnly);
  v.FoldersCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.FoldersCollection->SetCollectionFileName(kFoldersStream.FileName);
  v.FoldersCollection->SetBasePath(DriveRoot);
  v.FoldersCollection->SetProgramInfo(ProgramInfo);
  CollectionStreamSet(*v.ShortNamesCollection, container, kShortNamesStream, ReadOnly);
  v.ShortNamesCollection->SetCollectionFileFolder(kImageCollectionFolder);
  v.ShortNamesCollection->SetCollectionFileName(kShortNamesStream.FileName);
  v.ShortNamesCollection->SetProgramInfo(ProgramInfo);
}

// A failure at, say, "Files" leaves Frames open; CollectionsClose or Close later closes it,
// because both skip only the collections that are not open.
void TTransferImage::CollectionsOpen() {
  CollectionOpenChecked(*LocalVariables.FramesCollection, "Frames");
  CollectionOpenChecked(*LocalVariables.FilesCollection, "Files");
  CollectionOpenChecked(*LocalVariables.MBRCollection, "MBR");
  CollectionOpenChecked(*LocalVariables.FoldersCollection, "Folders");
  CollectionOpenChecked(*LocalVariables.ShortNamesCollection, "Short names");
}

// The close order differs from the open order. A failed close does not stop the ones after it;
// only the first failure is thrown, once all have been tried.
void TTransferImage::CollectionsClose() {
  TLocalVariables& v = LocalVariables;
  std::string failure;
  CollectionCloseChecked(*v.MBRCollection, "MBR", failure);
  CollectionCloseChecked(*v.FilesCollection, "Files", failure);
  CollectionCloseChecked(*v.FramesCollection, "Frames", failure);
  CollectionCloseChecked(*v.FoldersCollection, "Folders", failure);
  CollectionCloseChecked(*v.ShortNamesCollection, "Short names", failure);
  if (!failure.empty()) throw TCollectionCloseException(failure);
}

// The collection failure is held while the container closes, then rethrown.
void TTransferImage::Close() {
  std::exception_ptr failure;
  try {
    CollectionsClose();
  } catch (...) {
    failure = std::current_exception();
  }
  // Only an open container is closed.
  if (LocalVariables.StreamIOContainer->ContainerIsOpen()) LocalVariables.StreamIOContainer->Close();
  if (failure) std::rethrow_exception(failure);
}
