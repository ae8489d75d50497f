// The input as a frames collection stream in a file of its own.
#include "FuzzCollections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcollections::FromFile(data, size, kFramesStream, fuzzcollections::FramesLoad);
  return 0;
}
