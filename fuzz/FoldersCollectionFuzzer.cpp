// The input as a folders collection stream in a file of its own.
#include "FuzzCollections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcollections::FromFile(data, size, kFoldersStream, fuzzcollections::FoldersLoad);
  return 0;
}
