// Disk images with one FAT volume, built by mkfs.fat and filled or read by mtools, for tests that need a
// real volume made by independent tools (and fsck.fat to judge volumes that our code wrote).
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace testsupport {

struct FatImageOptions {
  int FatBits = 32;  // 16 or 32
  uint64_t VolumeBytes = 48ull << 20;
  uint32_t SectorsPerCluster = 0;  // 0: mkfs.fat chooses
  // Where the volume starts, in 512-byte sectors; a partition table in front describes it. 0: the image
  // is the volume alone, without a partition table.
  uint64_t PartitionOffsetSectors = 2048;
  uint32_t RootEntries = 0;  // FAT16's root folder size; 0: mkfs.fat chooses
  std::string Label;
  uint32_t SerialNumber = 0;     // 0: mkfs.fat chooses
  uint32_t ReservedSectors = 0;  // 0: mkfs.fat chooses
  // Volume ID and format time fixed instead of random and from the clock (mkfs.fat --invariant).
  bool Invariant = false;
};

class FatImageBuilder {
 public:
  // Creates the (sparse) image file, its partition table and the file system. Throws std::runtime_error.
  FatImageBuilder(std::string imagePath, const FatImageOptions& options);

  const std::string& ImagePath() const { return imagePath_; }
  uint64_t VolumeOffset() const { return options_.PartitionOffsetSectors * 512; }
  uint64_t VolumeBytes() const { return options_.VolumeBytes; }

  // mtools on the volume. Paths are mtools paths: "::/dir/name". Each throws std::runtime_error when the
  // tool fails.
  void MakeFolder(const std::string& path);
  // mtime, when given, becomes the file's last write time (mcopy -m).
  void AddFile(const std::string& path, const std::string& bytes, time_t mtime = 0);
  // Several files into one folder ("::/dir") with one call of mcopy.
  void AddFiles(const std::string& folder, const std::map<std::string, std::string>& files);
  // flags as mattrib takes them, e.g. "+h +s +r -a".
  void SetAttributes(const std::string& path, const std::string& flags);
  std::string ReadFile(const std::string& path);
  // Runs an mtools program (mdir, mattrib, mcopy, ...) on the volume, as Mtools below does.
  std::string Run(const std::string& program, const std::string& arguments, int* status = nullptr);
  // The bytes mdir reports free on the volume.
  uint64_t FreeBytes();

  // fsck.fat -n on a copy of the volume; returns its exit status (0: clean) and its report.
  int Check(std::string* report = nullptr);

 private:
  std::string imagePath_;
  FatImageOptions options_;
};

// Runs an mtools program (mdir, mattrib, mcopy, mtype, ...) on the FAT volume at Offset of a disk image;
// "::" paths in Arguments refer to it. Returns its standard output; the exit status goes to *status, or a
// failure throws std::runtime_error (with what the program said) when status is null.
std::string Mtools(const std::string& image, uint64_t offset, const std::string& program,
                   const std::string& arguments, int* status = nullptr);

// fsck.fat -n on a copy of the volume at [offset, offset + bytes) of a disk image; returns its exit status
// (0: clean) and its report.
int FsckVolume(const std::string& image, uint64_t offset, uint64_t bytes, std::string* report = nullptr);

// The text in single quotes for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace testsupport
