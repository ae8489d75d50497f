#include "cli/CliImageClass.h"

#include "collections/FilesCollcetionClass.h"
#include "collections/FoldersCollectionClass.h"
#include "collections/FramesCollectionClass.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "drive/MBRCollection.h"
#include "platform/Strings.h"
#include "platform/SystemInfo.h"
#include "transfer/TransferClass.h"

namespace {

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
    throw TCollectionOpenException(std::string(Name) + " Collection open error, code 0x" + platform::Hex8(code));
  }
}

template <typename TCollection>
void CollectionClose(TCollection& Collection) {
  uint32_t code = 0;
  if (Collection.CollectionIsOpen()) Collection.CollectionClose(code);
}

}  // namespace

TCliImage::TCliImage(const std::string& Path)
    : FContainer(std::make_unique<TStreamIOContainer>()),
      FFrames(std::make_unique<TFramesCollection>()),
      FFiles(std::make_unique<TFilesCollection>()),
      FPartitioning(std::make_unique<TMBRCollectionClass>()),
      FFolders(std::make_unique<TFoldersCollection>()) {
  RestoreImageExistsCheck(Path);
  const TTransferOptions options = TransferOptionsStandard(platform::ApplicationFolder());
  FSelfExtracting = Path.size() >= 4 && platform::SameText(Path.substr(Path.size() - 4), ".exe");
  TStreamIOContainer& c = *FContainer;
  c.SetShiftApplicable(FSelfExtracting);
  c.SetShiftCount(options.SFXShift);
  c.SetEncryption(false);
  c.SetEncryptionType(options.EncryptionType);
  c.SetEncryptionCryptArrayDataLengthWhole(options.EncryptionCryptArrayDataLengthWhole);
  c.SetEncryptionCryptArrayDataSkipSequenceBytes(options.EncryptionCryptArrayDataSkipSequenceBytes);
  c.SetEncryptionCryptArrayMetaDataLengthWhole(options.EncryptionCryptArrayMetaDataLengthWhole);
  c.SetEncryptionCryptArrayMetaDataSkipSequenceBytes(options.EncryptionCryptArrayMetaDataSkipSequenceBytes);
  c.SetFileName(Path);
  c.SetMoreReadOnly(true);
  c.SetProgramInfo(&ProgramInfoInUse());
  c.Open();
  FFrames->SetCacheApplicable(true);
  FFrames->SetFileSize(options.FileSize);
  FFrames->SetFileFolder(kImageCollectionFolder);
  FFrames->SetFileName(kFramesStream.FileName);
  CollectionOpen(*FFrames, c, kFramesStream, "Frames");
  FFiles->SetCollectionFileFolder(kImageCollectionFolder);
  FFiles->SetCollectionFileName(kFilesStream.FileName);
  CollectionOpen(*FFiles, c, kFilesStream, "Files");
  FPartitioning->SetCollectionFileFolder(kImageCollectionFolder);
  FPartitioning->SetCollectionFileName(kPartitioningStream.FileName);
  CollectionOpen(*FPartitioning, c, kPartitioningStream, "MBR");
  FFolders->SetCollectionFileFolder(kImageCollectionFolder);
  FFolders->SetCollectionFileName(kFoldersStream.FileName);
  CollectionOpen(*FFolders, c, kFoldersStream, "Folders");
}

TCliImage::~TCliImage() {
  CollectionsClose();
  if (FContainer->ContainerIsOpen()) FContainer->Close();
}

void TCliImage::CollectionsClose() {
  CollectionClose(*FPartitioning);
  CollectionClose(*FFiles);
  CollectionClose(*FFrames);
  CollectionClose(*FFolders);
}

int64_t TCliImage::StreamSize(int64_t ID) {
  if (!FContainer->StreamExists(ID)) return -1;
  TStreamIO stream("", 0, TStreamIO::IOTypeContainer, ID, "");
  FContainer->StreamIORegister(&stream);
  return stream.Size();
}
