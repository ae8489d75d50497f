// How a disk is opened through the block-device opener (platform/BlockDeviceOpener.h).
#pragma once

namespace platform {

enum class BlockDeviceAccess {
  Read,
  ReadWrite,
  // Read and write, and nobody else may: O_EXCL on a block device (which also refuses a disk with mounted
  // partitions), a lock on an image file that belongs to the open file, so that closing another descriptor
  // of the same file does not lift it.
  ReadWriteExclusive,
};

struct BlockDeviceMode {
  BlockDeviceAccess Access = BlockDeviceAccess::Read;
  // Past the system's cache (O_DIRECT) where the device allows it; any memory and range may still be passed.
  bool Unbuffered = false;
};

}  // namespace platform
