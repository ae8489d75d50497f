// The image's seal: a stream that a backup writes last, holding the length and SHA-1 of every other stream
// and of the restore program in front of a self-extracting image. A reader checks the image against it
// before it trusts any of it, so that a damaged byte anywhere is refused, naming where it is, before a drive
// is touched. Images made before images were sealed have no seal and are read as before.
#pragma once

#include <string>
#include <string_view>

#include "transfer/ImageSealWorksHeaders.h"

class TProgramInfo;
class TStreamIOContainer;

class TImageSealWorks {
 public:
  // Digests every stream of the open, writable container and the bytes in front of it, then writes the
  // seal stream behind them; the collections must have written their streams. Raises the container's
  // exceptions, and for a container that holds a seal already.
  static void Write(TStreamIOContainer& Container, const TProgramInfo* ProgramInfo);
  // Reads every stream and the bytes in front of the open container whole and compares them with its seal.
  // Damage of any kind (the seal's own included) is told by the verdict, never raised.
  static TImageSealVerdict Check(TStreamIOContainer& Container);

  // The seal stream's bytes for a record (the program file header of ProgramInfo, or of the program in use
  // when null).
  static std::string RecordBytes(const TImageSealRecord& Record, const TProgramInfo* ProgramInfo);
  // The record that a seal stream's bytes hold; false, with the refusal, for anything but a whole,
  // undamaged record of the version this program writes.
  static bool RecordRead(std::string_view Bytes, TImageSealRecord& Record, std::string& Refusal);
};
