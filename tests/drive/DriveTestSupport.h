// Disk images for the drive tests: sparse image files, partition tables, source drives made by mkfs.fat,
// and the two passes with which a restore prepares its target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/DiskFormatClass.h"

namespace drivetest {

using Bytes = std::vector<uint8_t>;

constexpr int64_t MiB = 1024 * 1024;
constexpr int64_t GiB = 1024 * MiB;

// A sparse image file of the given size.
void SparseImageCreate(const std::string& path, int64_t size);
Bytes FileRangeRead(const std::string& path, int64_t offset, size_t size);
void FileRangeWrite(const std::string& path, int64_t offset, const Bytes& bytes);
// Copies a byte range of a sparse file into a new sparse file, reading only the allocated parts.
void SparseRangeCopy(const std::string& from, int64_t offset, int64_t length, const std::string& to);

// Deterministic filler bytes, different for every seed.
Bytes PatternBytes(size_t size, uint32_t seed);
// A master boot record with boot code and one partition entry.
Bytes MasterBootRecordWith(uint8_t type, uint32_t firstSector, uint32_t sectorCount, uint32_t seed = 1);

// What an image keeps of its source drive.
using BootData = TBootCodesExport;
// Boot data of a source whose partition starts at firstSector; FAT32 sources have 31 further reserved
// sectors, FAT16 sources none.
BootData SyntheticBootData(uint32_t firstSector, bool fat32);

// A restore's preparation of the target from the boot data, for a partition of the given type and an image
// with nothing in it.
void TargetPrepare(TDiskFormatWorks& works, const std::string& drivePath, uint8_t type, const BootData& data,
                   char letter = 'e');

// A disk in the volume table for the time of a test, so that its volumes have drive letters.
class RegisteredDisk {
 public:
  explicit RegisteredDisk(const std::string& path);
  ~RegisteredDisk();
  RegisteredDisk(const RegisteredDisk&) = delete;
  RegisteredDisk& operator=(const RegisteredDisk&) = delete;
  const std::vector<char>& Letters() const { return letters_; }

 private:
  std::string path_;
  std::vector<char> letters_;
};

// Writes a file through the file API (drive paths reach our FAT driver) and reads it back.
std::string FileWriteAndRead(const std::string& path, const std::string& content);

// Runs a command; its output is returned, its status stored.
std::string CommandRun(const std::string& command, int& status);

}  // namespace drivetest
