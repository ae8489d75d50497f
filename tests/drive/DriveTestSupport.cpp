/*
 * Shared helpers for the drive tests. They read and write image files by position through a
 * descriptor owner that closes on scope exit, create sparse images and copy them hole by hole, and
 * make seeded filler bytes, a one-entry master boot record and synthetic boot data. Thin wrappers
 * run a target preparation, keep a disk in the volume table for a scope, round-trip a file through
 * the platform file API and run shell commands.
 */
#include "drive/DriveTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "platform/FileApi.h"
#include "platform/LittleEndian.h"
#include "platform/VolumeTable.h"
#include "support/TempDir.h"

namespace drivetest {
namespace {

// O_CLOEXEC is added to every open so the descriptor is not inherited by commands the tests start.
// The 0644 mode matters only when O_CREAT makes the file, and a failed open throws.
class FileDescriptor {
 public:
  FileDescriptor(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~FileDescriptor() { close(fd_); }
  // Copies are deleted so two objects never close the same descriptor.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void SparseImageCreate(const std::string& path, int64_t size) {
  FileDescriptor file(path, O_WRONLY | O_CREAT | O_TRUNC);
  // O_TRUNC empties the file first, so sizing it leaves the whole range as a hole.
  if (ftruncate(file.get(), size) != 0) throw std::runtime_error("cannot size " + path);
}

Bytes FileRangeRead(const std::string& path, int64_t offset, size_t size) {
  FileDescriptor file(path, O_RDONLY);
  Bytes bytes(size);
  // A short read, such as one reaching past the end of the file, counts as a failure.
  if (pread(file.get(), bytes.data(), size, offset) != static_cast<ssize_t>(size)) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

void FileRangeWrite(const std::string& path, int64_t offset, const Bytes& bytes) {
  FileDescriptor file(path, O_WRONLY);
  if (pwrite(file.get(), bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
}

// The output is sized to length first so trailing holes keep its size. Each SEEK_DATA and
// SEEK_HOLE pair finds one allocated run, clipped to end, which is copied in 1 MiB chunks to at -
// offset. For example, with offset 1 MiB, data at 1.5 MiB lands at 0.5 MiB.
void SparseRangeCopy(const std::string& from, int64_t offset, int64_t length, const std::string& to) {
  FileDescriptor in(from, O_RDONLY);
  FileDescriptor out(to, O_WRONLY | O_CREAT | O_TRUNC);
  if (ftruncate(out.get(), length) != 0) throw std::runtime_error("cannot size " + to);
  const int64_t end = offset + length;
  Bytes buffer(1 << 20);
  int64_t position = offset;
  while (position < end) {
    const off_t data = lseek(in.get(), position, SEEK_DATA);
    // lseek fails when no data follows position, and that ends the copy just as data past end
    // does.
    if (data < 0 || data >= end) break;
    const int64_t hole = std::min<int64_t>(lseek(in.get(), data, SEEK_HOLE), end);
    for (int64_t at = data; at < hole;) {
      const size_t chunk = static_cast<size_t>(std::min<int64_t>(hole - at, buffer.size()));
      const ssize_t got = pread(in.get(), buffer.data(), chunk, at);
      if (got <= 0 || pwrite(out.get(), buffer.data(), got, at - offset) != got) {
        throw std::runtime_error("cannot copy " + from);
      }
      at += got;
    }
    position = hole;
  }
}

// A fixed seed makes mt19937 give the same sequence on every run; each byte is the low 8 bits of
// one draw.
Bytes PatternBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Seeded boot code fills bytes 0 to 445, and the rest is zeroed so only the first partition entry
// is set: status at 446, type at 450, little-endian first sector and count at 454 and 458, and the
// 0x55 0xAA signature at 510.
Bytes MasterBootRecordWith(uint8_t type, uint32_t firstSector, uint32_t sectorCount, uint32_t seed) {
  Bytes sector = PatternBytes(512, seed);
  std::fill(sector.begin() + 446, sector.end(), 0);
  sector[446] = 0x80;
  sector[450] = type;
  platform::PutLe32(sector.data() + 454, firstSector);
  platform::PutLe32(sector.data() + 458, sectorCount);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// The partition is always 100000 sectors long. MBRExtended covers the firstSector - 1 sectors
// between the record and the partition, so 63 gives 62 sectors or 31744 bytes, and firstSector
// must be at least 1. Distinct seeds keep every part's bytes different.
BootData SyntheticBootData(uint32_t firstSector, bool fat32) {
  BootData data;
  data.MBRBase = MasterBootRecordWith(fat32 ? 0x0C : 0x06, firstSector, 100000, 11);
  data.MBRExtended = PatternBytes((firstSector - 1) * size_t(512), 12);
  data.PartitionBootCodeFirst = PatternBytes(512, 13);
  data.PartitionBootCodeFirst[510] = 0x55;
  data.PartitionBootCodeFirst[511] = 0xAA;
  if (fat32) data.PartitionBootCodeExtended = PatternBytes(31 * 512, 14);
  return data;
}

// Fills only the path, letter, type and boot codes; every other field keeps the value a
// default-constructed TTargetPreparation gives it.
void TargetPrepare(TDiskFormatWorks& works, const std::string& drivePath, uint8_t type, const BootData& data,
                   char letter) {
  TTargetPreparation target;
  target.PhysicalDrivePath = drivePath;
  target.DriveLetter = letter;
  target.PartitionType = type;
  target.BootCodes = data;
  works.TargetPrepare(target);
}

// The letters the volume table returns on registration are kept for Letters(); the destructor
// removes the disk by the same path.
RegisteredDisk::RegisteredDisk(const std::string& path)
    : path_(path), letters_(platform::VolumeTable::Instance().RegisterDisk(path)) {}

RegisteredDisk::~RegisteredDisk() { platform::VolumeTable::Instance().RemoveDisk(path_); }

// The inner scope finishes the written stream before it is reopened for reading. The buffer is one
// byte longer than the content, so a longer file shows as an extra character, and it is cut to the
// count actually read.
std::string FileWriteAndRead(const std::string& path, const std::string& content) {
  {
    platform::FileStream file(path, platform::fmCreate);
    file.Write(content.data(), content.size());
    file.Close();
  }
  platform::FileStream file(path, platform::fmOpenRead);
  std::string back(content.size() + 1, '\0');
  back.resize(file.Read(back.data(), back.size()));
  return back;
}

std::string CommandRun(const std::string& command, int& status) {
  std::string output;
  // stderr is merged into the returned output.
  status = testsupport::RunCommand(command + " 2>&1", &output);
  return output;
}

}  // namespace drivetest
