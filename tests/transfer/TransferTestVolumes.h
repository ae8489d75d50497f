// Source and target disk images for transfer tests, looked at with the independent tools: mtools for the
// tree, fsck.fat for the file system, plain byte ranges for the boot data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/FatImageBuilder.h"

namespace transfertest {

// The first partition of a disk image, as its master boot record describes it.
struct DiskVolume {
  std::string Image;
  uint64_t Offset = 0;
  uint64_t Bytes = 0;
  uint8_t Type = 0;
};

DiskVolume FirstPartition(const std::string& image);

// Drive letters for the disk images of one test; the disks are forgotten when it ends.
class DiskLetters {
 public:
  DiskLetters() = default;
  ~DiskLetters();
  DiskLetters(const DiskLetters&) = delete;
  DiskLetters& operator=(const DiskLetters&) = delete;

  // The letter of the disk's first partition, or of the partition a restore will make on a blank disk.
  char Letter(const std::string& disk);

 private:
  std::vector<std::string> disks_;
};

// Runs an mtools program on the volume, as testsupport::Mtools does.
inline std::string Mtools(const DiskVolume& volume, const std::string& program,
                          const std::string& arguments) {
  return testsupport::Mtools(volume.Image, volume.Offset, program, arguments);
}
// fsck.fat -n on a copy of the volume: its exit status (0: clean), its report in *report.
int Fsck(const DiskVolume& volume, std::string* report = nullptr);

// What mtools shows of the volume: every entry's attributes (mattrib), and for every folder and file its
// path, size, last write time and content digest (copied out with mcopy -m). Equal snapshots mean equal
// trees.
std::string TreeSnapshot(const DiskVolume& volume);

// Fills a fresh source: nested folders with long, Cyrillic and duplicate names, an empty folder and an
// empty file, hidden, system and read-only files, files of several 524,288-byte frames (two of them with
// equal contents), fixed write times; then boot code in the master boot record, pattern sectors before the
// partition and a pattern boot-code area in the partition's boot sector.
void SourceFill(testsupport::FatImageBuilder& source, int fatBits);

// The byte range of a boot sector that holds boot code.
uint64_t BootCodeStart(int fatBits);

// Checks that the target holds the source's whole drive: a clean volume of the same type at the same place,
// the same tree (attributes, sizes, times, contents) and the same boot data.
void ExpectWholeDrive(const std::string& source, const std::string& target, int fatBits);

}  // namespace transfertest
