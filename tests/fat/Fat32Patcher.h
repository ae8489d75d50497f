// Reads and patches the structures of a FAT32 volume made by mkfs.fat, independently of the driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/FatImageBuilder.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

class Fat32Patcher {
 public:
  explicit Fat32Patcher(const testsupport::FatImageBuilder& image)
      : path_(image.ImagePath()), volume_(image.VolumeOffset()) {
    bytesPerSector_ = Read16(11);
    sectorsPerCluster_ = Read8(13);
    const uint32_t reserved = Read16(14);
    fatCount_ = Read8(16);
    sectorsPerFat_ = Read32(36);
    rootCluster_ = Read32(44);
    fatOffset_ = static_cast<uint64_t>(reserved) * bytesPerSector_;
    dataOffset_ = fatOffset_ + static_cast<uint64_t>(fatCount_) * sectorsPerFat_ * bytesPerSector_;
  }

  uint64_t ClusterOffset(uint32_t cluster) const {
    return dataOffset_ + static_cast<uint64_t>(cluster - 2) * sectorsPerCluster_ * bytesPerSector_;
  }

  // The first cluster of an entry, found by its 11-byte short name in the first cluster of a folder
  // (the root folder unless given).
  uint32_t FirstCluster(const std::string& shortName, uint32_t folderCluster = 0) const {
    const uint64_t folder = ClusterOffset(folderCluster == 0 ? rootCluster_ : folderCluster);
    for (uint32_t slot = 0; slot < sectorsPerCluster_ * bytesPerSector_ / 32; ++slot) {
      if (ReadBytes(folder + slot * 32, 11) == shortName) {
        return Read16(folder + slot * 32 + 26) |
               (static_cast<uint32_t>(Read16(folder + slot * 32 + 20)) << 16);
      }
    }
    ADD_FAILURE() << shortName << " not found";
    return 0;
  }

  void SetFat(uint32_t cluster, uint32_t value) const {
    for (uint32_t copy = 0; copy < fatCount_; ++copy) {
      Write(fatOffset_ + static_cast<uint64_t>(copy) * sectorsPerFat_ * bytesPerSector_ + cluster * 4ull,
            value, 4);
    }
  }

  uint32_t Fat(uint32_t cluster) const { return Read32(fatOffset_ + cluster * 4ull) & 0x0FFFFFFF; }

  // The last cluster of a chain and how many it has.
  uint32_t LastCluster(uint32_t first, uint32_t* length) const {
    *length = 1;
    while (Fat(first) < 0x0FFFFFF8) {
      first = Fat(first);
      ++*length;
    }
    return first;
  }

  // How many runs of adjacent clusters the chain from first is made of.
  uint32_t Runs(uint32_t first) const {
    uint32_t runs = 1;
    for (uint32_t next = Fat(first); next < 0x0FFFFFF8; first = next, next = Fat(next)) {
      if (next != first + 1) ++runs;
    }
    return runs;
  }

  // The value's first Bytes bytes, little-endian, at the volume's byte At.
  void Write(uint64_t at, uint32_t value, int bytes) const {
    testsupport::WriteRange(path_, volume_ + at, testsupport::Le32Bytes(value).substr(0, bytes));
  }

 private:
  std::string ReadBytes(uint64_t at, size_t count) const {
    return testsupport::ReadRange(path_, volume_ + at, count);
  }
  uint32_t Read(uint64_t at, int bytes) const {
    return static_cast<uint32_t>(testsupport::LeField(ReadBytes(at, bytes), 0, bytes));
  }
  uint32_t Read8(uint64_t at) const { return Read(at, 1); }
  uint32_t Read16(uint64_t at) const { return Read(at, 2); }
  uint32_t Read32(uint64_t at) const { return Read(at, 4); }

  std::string path_;
  uint64_t volume_;
  uint32_t bytesPerSector_, sectorsPerCluster_, fatCount_, sectorsPerFat_, rootCluster_;
  uint64_t fatOffset_, dataOffset_;
};
