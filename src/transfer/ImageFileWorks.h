// The image files of the product: a regular image is a container from the first byte on, a self-extracting
// one the restore program followed by the container at SFXShift. Which one a file is, its content tells;
// its name matters only when a new image is written.
#pragma once

#include <string>

#include "transfer/ImageFileWorksHeaders.h"
#include "transfer/TransferClassHeaders.h"

class TProgramInfo;
class TStreamIOContainer;

class TImageFileWorks {
 public:
  // A new image named *.exe (in any case) is written self-extracting.
  static bool SelfExtractingName(const std::string& Path);
  // Raises EFOpenError unless Path is an existing file, TImageKindUnknownException when no container
  // begins at byte 0 nor at SFXShift. ProgramInfo null: the program's own.
  static TImageKind KindRecognise(const std::string& Path, int64_t SFXShift, const TProgramInfo* ProgramInfo);
  // Scrambling and the crypt arrays as the options give them; an image being read says itself whether it is
  // scrambled.
  static void ContainerEncryptionSet(TStreamIOContainer& Container, const TTransferOptions& Options,
                                     bool Encryption);
  // Recognises the image's kind and opens its container read-only where that kind has it; raises as
  // KindRecognise and as the container's Open, and TImageStreamUnknownException (the container closed again)
  // for an image that holds an extension stream this build does not know.
  static TImageKind ContainerOpen(TStreamIOContainer& Container, const std::string& Path,
                                  const TTransferOptions& Options, const TProgramInfo* ProgramInfo);
};
