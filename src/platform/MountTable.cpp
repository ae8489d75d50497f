/*
 * Turns the text of /proc/self/mountinfo into MountEntry records, picks the mounts that lie on
 * given devices and orders them for unmounting, then unmounts or syncs them. The usual path is
 * MountTableRead, then MountsOn, then MountsUnmount. Parsing is plain string work; MountTableRead,
 * MountsUnmount and MountSync call the system.
 */
#include "platform/MountTable.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {
namespace {

// Decimal only; at moves only on success, and an empty number fails.
bool NumberParse(const char*& at, const char* end, unsigned int& number) {
  const auto [next, error] = std::from_chars(at, end, number);
  if (error != std::errc() || next == at) return false;
  at = next;
  return true;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a space, tab, line end or backslash in a path as three octal digits after a backslash.
std::string Unescape(const std::string& text) {
  std::string path;
  for (size_t i = 0; i < text.size(); ++i) {
    // Exactly three octal digits must follow, all inside the text: "a\040b" becomes "a b", while a
    // backslash without them is copied as is.
    if (text[i] == '\\' && i + 3 < text.size() && IsOctalDigit(text[i + 1]) && IsOctalDigit(text[i + 2]) &&
        IsOctalDigit(text[i + 3])) {
      path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
      continue;
    }
    path += text[i];
  }
  return path;
}

}  // namespace

std::string DeviceNumberText(dev_t Device) {
  return std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
}

bool DeviceNumberParse(const std::string& Text, dev_t& Device) {
  const char* at = Text.data();
  const char* end = at + Text.size();
  unsigned int majorNumber = 0, minorNumber = 0;
  // Accepts only "major:minor" with nothing around it: "8:16" parses; "8", "8:" and "8:16 " do
  // not.
  if (!NumberParse(at, end, majorNumber) || at == end || *at++ != ':' || !NumberParse(at, end, minorNumber) ||
      at != end) {
    return false;
  }
  Device = makedev(majorNumber, minorNumber);
  return true;
}

bool MountEntryParse(const std::string& Line, MountEntry& Entry) {
  std::istringstream fields(Line);
  std::string id, parent, number, root, point, field;
  // The first five fields are the mount id, parent id, device number, root and mount point. A
  // shorter line or a bad device number returns false with Entry untouched.
  if (!(fields >> id >> parent >> number >> root >> point)) return false;
  MountEntry entry;
  if (!DeviceNumberParse(number, entry.Device)) return false;
  entry.MountPoint = Unescape(point);
  // Optional fields ("shared:1") run up to a lone "-"; the file system type and the source follow it.
  while (fields >> field && field != "-") {
  }
  std::string type, source;
  // A missing type or source leaves that string empty rather than rejecting the line.
  fields >> type >> source;
  entry.Type = Unescape(type);
  entry.Source = Unescape(source);
  Entry = entry;
  return true;
}

std::vector<MountEntry> MountTableParse(const std::string& MountInfo) {
  std::vector<MountEntry> mounts;
  std::istringstream lines(MountInfo);
  MountEntry entry;
  for (std::string line; std::getline(lines, line);) {
    if (MountEntryParse(line, entry)) mounts.push_back(entry);
  }
  return mounts;
}

std::vector<MountEntry> MountTableRead() {
  // A file that cannot be opened reads as empty text, giving no mounts.
  std::ifstream in("/proc/self/mountinfo");
  return MountTableParse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Filtering keeps mountinfo order; the stable sort then puts /media/a/b before /media/a and leaves
// equal lengths in table order.
std::vector<MountEntry> MountsOn(const std::vector<MountEntry>& Mounts, const std::set<dev_t>& Devices) {
  std::vector<MountEntry> on;
  for (const MountEntry& mount : Mounts) {
    if (Devices.count(mount.Device) != 0) on.push_back(mount);
  }
  // A mount inside another has the longer path, so the longest go first.
  std::stable_sort(on.begin(), on.end(),
                   [](const auto& a, const auto& b) { return a.MountPoint.size() > b.MountPoint.size(); });
  return on;
}

std::string MountText(const MountEntry& Mount) {
  return Mount.Source + " (" + Mount.Type + ") mounted at " + Mount.MountPoint;
}

int MountsUnmount(const std::vector<MountEntry>& Mounts, MountEntry& Failed) {
  for (const MountEntry& mount : Mounts) {
    // Flags 0 mean no lazy or forced unmount, so a busy file system fails with its error.
    if (umount2(mount.MountPoint.c_str(), 0) != 0) {
      const int error = errno;
      Failed = mount;
      return error;
    }
  }
  return 0;
}

int MountSync(const MountEntry& Mount) {
  const int fd = open(Mount.MountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = syncfs(fd) == 0 ? 0 : errno;
  close(fd);
  return result;
}

}  // namespace platform
