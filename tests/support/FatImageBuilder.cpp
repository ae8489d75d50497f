/*
 * Builds FAT disk images for tests and works on them through mtools, mkfs.fat and fsck.fat. The
 * constructor creates and sizes the file, writes a one-entry partition table when the volume sits
 * at an offset, then formats the volume there. Later calls go through Run to Mtools, which
 * addresses the volume as image@@offset. Check copies the volume out and runs fsck.fat read-only
 * on the copy. Failing commands throw runtime_error carrying their output.
 */
#include "support/FatImageBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/LittleEndian.h"
#include "support/TempDir.h"

namespace testsupport {
namespace {

// mtools needs a UTF-8 locale for non-ASCII names and must not insist on geometry checks.
const char* const kMtoolsEnvironment = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 ";

// Fills the partition table at byte 446 of the first sector: the entry's type byte follows
// FatBits, and its start and count are stored little-endian. The boot signature goes in the last
// two bytes. in|out opens the existing file without truncating it.
void WritePartitionTable(const std::string& imagePath, uint64_t firstSector, uint64_t sectors, int fatBits) {
  char sector[512] = {};
  char* entry = sector + 446;
  entry[0] = 0;
  entry[4] = static_cast<char>(fatBits == 16 ? 0x0E : 0x0C);
  platform::PutLe32(entry + 8, static_cast<uint32_t>(firstSector));
  platform::PutLe32(entry + 12, static_cast<uint32_t>(sectors));
  sector[510] = 0x55;
  sector[511] = static_cast<char>(0xAA);
  std::fstream image(imagePath, std::ios::in | std::ios::out | std::ios::binary);
  image.write(sector, sizeof sector);
  if (!image) throw std::runtime_error("cannot write the partition table of " + imagePath);
}

void Must(const std::string& command, std::string* output = nullptr) {
  std::string text;
  // stderr is merged into text so that the exception carries the tool's diagnostics; output is
  // only set on success.
  if (RunCommand(command + " 2>&1", &text) != 0) throw std::runtime_error("failed: " + command + "\n" + text);
  if (output != nullptr) *output = text;
}

}  // namespace

// Wraps text in single quotes, turning each ' into '\'' (close, escaped quote, reopen): it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted(1, '\'');
  for (char c : text) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

FatImageBuilder::FatImageBuilder(std::string imagePath, const FatImageOptions& options)
    : imagePath_(std::move(imagePath)), options_(options) {
  // Empties an existing file; when truncate fails because there is no file, ofstream creates it.
  // The second truncate then grows it sparsely to offset plus volume.
  if (truncate(imagePath_.c_str(), 0) != 0) std::ofstream(imagePath_, std::ios::binary);
  if (truncate(imagePath_.c_str(), static_cast<off_t>(VolumeOffset() + options_.VolumeBytes)) != 0) {
    throw std::runtime_error("cannot size " + imagePath_);
  }
  if (options_.PartitionOffsetSectors != 0) {
    // Sector count from bytes: 30 MiB gives 61440 sectors of 512.
    WritePartitionTable(imagePath_, options_.PartitionOffsetSectors, options_.VolumeBytes / 512,
                        options_.FatBits);
  }
  std::ostringstream command;
  command << "mkfs.fat -F " << options_.FatBits;
  if (options_.SectorsPerCluster != 0) command << " -s " << options_.SectorsPerCluster;
  if (options_.RootEntries != 0) command << " -r " << options_.RootEntries;
  if (!options_.Label.empty()) command << " -n " << ShellQuote(options_.Label);
  // mkfs.fat takes the serial in hex, so the stream goes back to decimal, or the offset and size
  // written after it would come out in hex.
  if (options_.SerialNumber != 0) command << " -i " << std::hex << options_.SerialNumber << std::dec;
  if (options_.ReservedSectors != 0) command << " -R " << options_.ReservedSectors;
  if (options_.Invariant) command << " --invariant";
  // The last argument is the size in KiB, so 40 MiB gives 40960; --offset is counted in sectors.
  command << " --offset=" << options_.PartitionOffsetSectors << ' ' << ShellQuote(imagePath_) << ' '
          << options_.VolumeBytes / 1024;
  Must(command.str());
}

std::string FatImageBuilder::Run(const std::string& program, const std::string& arguments, int* status) {
  return Mtools(imagePath_, VolumeOffset(), program, arguments, status);
}

uint64_t FatImageBuilder::FreeBytes() {
  const std::string listing = Run("mdir", "-a ::/");
  // Reads the last " bytes free" line and keeps only its digits, so separators vanish: "1 234 567
  // bytes free" gives 1234567. With no newline before it, npos+1 wraps to 0, the start of the
  // listing. stoull throws when no digits are found.
  const size_t end = listing.rfind(" bytes free");
  if (end == std::string::npos) throw std::runtime_error("mdir told no free bytes:\n" + listing);
  std::string digits;
  for (size_t i = listing.rfind('\n', end) + 1; i < end; ++i) {
    if (listing[i] >= '0' && listing[i] <= '9') digits += listing[i];
  }
  return std::stoull(digits);
}

void FatImageBuilder::MakeFolder(const std::string& path) { Run("mmd", ShellQuote(path)); }

void FatImageBuilder::AddFile(const std::string& path, const std::string& bytes, time_t mtime) {
  TempDir scratch;
  const std::string source = scratch.File("content");
  WriteFileBytes(source, bytes);
  // A non-zero mtime is set as both access and modification time of the scratch copy, and mcopy -m
  // carries it into the image; -o overwrites an existing file.
  if (mtime != 0) {
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, source.c_str(), times, 0);
  }
  Run("mcopy", "-o -m " + ShellQuote(source) + " " + ShellQuote(path));
}

void FatImageBuilder::AddFiles(const std::string& folder, const std::map<std::string, std::string>& files) {
  TempDir scratch;
  std::string sources;
  for (const auto& [name, bytes] : files) {
    WriteFileBytes(scratch.File(name), bytes);
    sources.append(1, ' ').append(ShellQuote(scratch.File(name)));
  }
  // One mcopy for all files; the trailing slash makes the target a folder.
  Run("mcopy", "-o" + sources + " " + ShellQuote(folder + "/"));
}

void FatImageBuilder::SetAttributes(const std::string& path, const std::string& flags) {
  Run("mattrib", flags + " " + ShellQuote(path));
}

std::string FatImageBuilder::ReadFile(const std::string& path) { return Run("mtype", ShellQuote(path)); }

int FatImageBuilder::Check(std::string* report) {
  return FsckVolume(imagePath_, VolumeOffset(), options_.VolumeBytes, report);
}

std::string Mtools(const std::string& image, uint64_t offset, const std::string& program,
                   const std::string& arguments, int* status) {
  const std::string command = std::string(kMtoolsEnvironment) + program + " -i " +
                              ShellQuote(image + "@@" + std::to_string(offset)) + " " + arguments;
  TempDir scratch;
  const std::string errors = scratch.File("errors");
  std::string output;
  const int result = RunCommand(command + " 2>" + ShellQuote(errors), &output);
  // With status given, the exit code is handed back and nothing throws; without it, a failure
  // throws with the captured stderr.
  if (status != nullptr) {
    *status = result;
  } else if (result != 0) {
    throw std::runtime_error("failed: " + command + "\n" + ReadFileBytes(errors));
  }
  return output;
}

int FsckVolume(const std::string& image, uint64_t offset, uint64_t bytes, std::string* report) {
  TempDir scratch;
  const std::string copy = scratch.File("volume");
  // Copies exactly bytes from offset into a sparse scratch file, so fsck.fat sees a bare volume;
  // -n makes no changes. Returns fsck's exit status.
  Must("dd if=" + ShellQuote(image) + " of=" + ShellQuote(copy) +
       " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(offset) +
       " count=" + std::to_string(bytes) + " conv=sparse status=none");
  std::string output;
  const int status = RunCommand("fsck.fat -n " + ShellQuote(copy) + " 2>&1", &output);
  if (report != nullptr) *report = output;
  return status;
}

}  // namespace testsupport
