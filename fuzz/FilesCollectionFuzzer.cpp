// The input as a files collection stream in a file of its own.
#include "FuzzCollections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcollections::FromFile(data, size, kFilesStream, fuzzcollections::FilesLoad);
  return 0;
}
