// The input as a partitioning collection stream in a file of its own.
#include "FuzzCollections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcollections::FromFile(data, size, kPartitioningStream, fuzzcollections::PartitioningLoad);
  return 0;
}
