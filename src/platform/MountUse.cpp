#include "platform/MountUse.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/MountTable.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

bool HexNumberParse(const char* at, const char* end, unsigned int& number) {
  const auto [next, error] = std::from_chars(at, end, number, 16);
  return error == std::errc() && next == end && at != end;
}

// The device of the file a line of /proc/<pid>/maps maps ("... 103:02 1234 /path", hexadecimal numbers);
// false for memory that maps no file (inode 0).
bool MapsLineDevice(const std::string& Line, dev_t& Device) {
  std::istringstream fields(Line);
  std::string range, permissions, offset, number;
  unsigned long inode = 0;
  if (!(fields >> range >> permissions >> offset >> number >> inode) || inode == 0) return false;
  const size_t colon = number.find(':');
  unsigned int majorNumber = 0, minorNumber = 0;
  if (colon == std::string::npos || !HexNumberParse(number.data(), number.data() + colon, majorNumber) ||
      !HexNumberParse(number.data() + colon + 1, number.data() + number.size(), minorNumber)) {
    return false;
  }
  Device = makedev(majorNumber, minorNumber);
  return true;
}

// The file systems among Wanted that the process uses: its working and root folders, its program, its open
// files and its mapped files.
void ProcessUsesAdd(const fs::path& Process, const std::set<dev_t>& Wanted, std::set<dev_t>& Used) {
  const auto add = [&](dev_t device) {
    if (Wanted.count(device) != 0) Used.insert(device);
  };
  const auto linkAdd = [&](const fs::path& link) {
    struct stat st {};
    if (stat(link.c_str(), &st) == 0) add(st.st_dev);
  };
  for (const char* link : {"cwd", "root", "exe"}) linkAdd(Process / link);
  // A process may end or close files while it is looked at: what cannot be read is passed over.
  std::error_code error;
  for (fs::directory_iterator fd(Process / "fd", error), end; !error && fd != end; fd.increment(error)) {
    linkAdd(fd->path());
  }
  std::ifstream maps(Process / "maps");
  dev_t device = 0;
  for (std::string line; std::getline(maps, line);) {
    if (MapsLineDevice(line, device)) add(device);
  }
}

}  // namespace

std::vector<MountEntry> MountsInUse(const std::vector<MountEntry>& Mounts) {
  std::set<dev_t> wanted;
  for (const MountEntry& mount : Mounts) wanted.insert(mount.Device);
  std::set<dev_t> used;
  std::error_code error;
  if (!wanted.empty()) {
    for (fs::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
      const std::string name = process->path().filename();
      if (name.find_first_not_of("0123456789") == std::string::npos)
        ProcessUsesAdd(process->path(), wanted, used);
    }
  }
  std::vector<MountEntry> inUse;
  for (const MountEntry& mount : Mounts) {
    if (used.count(mount.Device) != 0) inUse.push_back(mount);
  }
  return inUse;
}

std::string MountInUseText(const MountEntry& Mount) {
  return MountText(Mount) + " is in use by a program; close it and try again";
}

}  // namespace platform
