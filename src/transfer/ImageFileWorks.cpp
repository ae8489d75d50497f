/*
 * Tells a regular image from a self-extracting one by looking for container headers at byte 0 and
 * then at the shift. It then opens the container read-only, with the shift and the settings that
 * kind needs, and once it is open refuses an image that holds an extension stream this build does
 * not know.
 */
#include "transfer/ImageFileWorks.h"

#include "container/StreamIOContainerClass.h"
#include "language/LanguageClass.h"
#include "platform/FileApi.h"
#include "platform/Strings.h"

namespace {

bool ExtensionStreamKnown(int64_t ID) {
  for (const TImageStream& known : kExtensionStreams) {
    if (known.ID == ID) return true;
  }
  return false;
}

void ExtensionStreamsCheck(TStreamIOContainer& Container) {
  for (const int64_t id : Container.StreamIDs()) {
    // IDs below kExtensionStreamFirst are not checked here; only the first unknown extension
    // stream is named, and the container is closed before raising.
    if (id < kExtensionStreamFirst || ExtensionStreamKnown(id)) continue;
    Container.Close();
    throw TImageStreamUnknownException(
        "the image holds stream " + std::to_string(id) +
        ", which this version of the program does not know; it is refused rather than restored in part");
  }
}

}  // namespace

bool TImageFileWorks::SelfExtractingName(const std::string& Path) {
  // The length test keeps substr within the string; "a.EXE" counts as self-extracting, "exe" alone
  // does not.
  return Path.size() >= 4 && platform::SameText(Path.substr(Path.size() - 4), ".exe");
}

TImageKind TImageFileWorks::KindRecognise(const std::string& Path, int64_t SFXShift,
                                          const TProgramInfo* ProgramInfo) {
  // The container would create a missing file, and a folder has no content to tell.
  if (!platform::FileExists(Path)) {
    // Whether the path is a folder or missing changes only the message.
    const char* reason = platform::DirectoryExists(Path) ? ": it is a folder" : ": the file does not exist";
    throw platform::EFOpenError("Cannot open " + Path + reason);
  }
  // Byte 0 is tried first, so a file with headers at both places counts as regular.
  if (TStreamIOContainer::HeadersFoundAt(Path, 0, ProgramInfo)) return TImageKind::Regular;
  if (TStreamIOContainer::HeadersFoundAt(Path, SFXShift, ProgramInfo)) return TImageKind::SelfExtracting;
  throw TImageKindUnknownException(LanguageTextWith(LanguageText("Log - Transfer Works - Not an image"),
                                                    {std::to_string(SFXShift), Path}));
}

void TImageFileWorks::ContainerEncryptionSet(TStreamIOContainer& Container, const TTransferOptions& Options,
                                             bool Encryption) {
  // Encryption comes from the caller rather than from the options; the type and the four
  // crypt-array settings are passed on unchanged.
  Container.SetEncryption(Encryption);
  Container.SetEncryptionType(Options.EncryptionType);
  Container.SetEncryptionCryptArrayDataLengthWhole(Options.EncryptionCryptArrayDataLengthWhole);
  Container.SetEncryptionCryptArrayDataSkipSequenceBytes(Options.EncryptionCryptArrayDataSkipSequenceBytes);
  Container.SetEncryptionCryptArrayMetaDataLengthWhole(Options.EncryptionCryptArrayMetaDataLengthWhole);
  Container.SetEncryptionCryptArrayMetaDataSkipSequenceBytes(
      Options.EncryptionCryptArrayMetaDataSkipSequenceBytes);
}

TImageKind TImageFileWorks::ContainerOpen(TStreamIOContainer& Container, const std::string& Path,
                                          const TTransferOptions& Options, const TProgramInfo* ProgramInfo) {
  const TImageKind kind = KindRecognise(Path, Options.SFXShift, ProgramInfo);
  Container.SetShiftApplicable(kind == TImageKind::SelfExtracting);
  Container.SetShiftCount(kind == TImageKind::SelfExtracting ? Options.SFXShift : 0);
  // Opened with scrambling off; the crypt arrays still come from the options.
  ContainerEncryptionSet(Container, Options, false);
  Container.SetFileName(Path);
  Container.SetMoreReadOnly(true);
  Container.SetProgramInfo(ProgramInfo);
  Container.Open();
  // The stream check lists the streams of the opened container, so it has to follow Open.
  ExtensionStreamsCheck(Container);
  return kind;
}
