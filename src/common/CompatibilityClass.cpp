/*
 * Keeps one entry per system version, with two flags: accepted and tested. The public add and
 * check methods differ only in which flag member they pass to FlagAdd and FlagCheck, and in which
 * automatic option the check reads. Before any add, every check finds an empty list and answers
 * false.
 */
#include "common/CompatibilityClass.h"

#include <tuple>

namespace {

// std::tie compares field by field from the left, so 6.1.0 is above 5.10.0 because 6 > 5 decides
// before the minor numbers are looked at; PlatformId only breaks ties.
auto Key(const WindowsInfoRecord& v) {
  return std::tie(v.MajorVersion, v.MinorVersion, v.BuildNumber, v.PlatformId);
}

struct KernelVersion {
  uint32_t major, minor, patch;
};

// Debian 12 (the release the product is built for) and the kernel of the build machine.
constexpr KernelVersion kTestedKernels[] = {{6, 1, 0}, {6, 18, 44}};
// The oldest kernel with everything the platform layer uses comes first (Debian 10).
constexpr KernelVersion kCompatibleKernels[] = {{4, 19, 0}, {5, 10, 0}, {6, 1, 0}, {6, 18, 44}};

}  // namespace

// A version already in the list gets the flag set on its own entry, so a kernel added both as
// tested and as accepted ends up as one entry with both flags.
void TCompatibility::FlagAdd(const WindowsInfoRecord& version, TFlag flag) {
  for (TCompabilityArrayRecord& entry : CompabilityArrayLocal) {
    if (Key(entry.WindowsInfo) == Key(version)) {
      entry.CompabilityFlags.*flag = true;
      return;
    }
  }
  TCompabilityArrayRecord entry;
  entry.WindowsInfo = version;
  entry.CompabilityFlags.*flag = true;
  CompabilityArrayLocal.push_back(entry);
}

bool TCompatibility::FlagCheck(const WindowsInfoRecord& version, TFlag flag, bool autoOnLatest) const {
  bool listed = false;
  for (const TCompabilityArrayRecord& entry : CompabilityArrayLocal) {
    if (Key(entry.WindowsInfo) == Key(version)) listed = entry.CompabilityFlags.*flag;
  }
  // Without the option, only an entry with exactly the same four numbers counts.
  if (!autoOnLatest) return listed;
  // Newer than the oldest flagged version counts too: the lowest, so gaps in the list are accepted.
  const WindowsInfoRecord* lowest = nullptr;
  for (const TCompabilityArrayRecord& entry : CompabilityArrayLocal) {
    if (entry.CompabilityFlags.*flag && (lowest == nullptr || Key(entry.WindowsInfo) < Key(*lowest))) {
      lowest = &entry.WindowsInfo;
    }
  }
  // With the accepted list from CompatibilityBuildListsAdd the threshold is 4.19.0, so 5.4.0
  // counts although unlisted and 4.14.0 does not; a version equal to the threshold falls through
  // to its listed flag.
  if (lowest != nullptr && Key(version) > Key(*lowest)) return true;
  return listed;
}

void TCompatibility::CompabilityAdd(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                                    uint32_t PlatformId) {
  FlagAdd({MajorVersion, MinorVersion, BuildNumber, PlatformId}, &TCompabilityFlagsRecord::Compatable);
}

void TCompatibility::TestedAdd(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                               uint32_t PlatformId) {
  FlagAdd({MajorVersion, MinorVersion, BuildNumber, PlatformId}, &TCompabilityFlagsRecord::Tested);
}

bool TCompatibility::CompabilityCheck(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                                      uint32_t PlatformId) const {
  return FlagCheck({MajorVersion, MinorVersion, BuildNumber, PlatformId},
                   &TCompabilityFlagsRecord::Compatable, LocalOptions.AutoCompabilityOnLastestVersions);
}

bool TCompatibility::TestedCheck(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                                 uint32_t PlatformId) const {
  return FlagCheck({MajorVersion, MinorVersion, BuildNumber, PlatformId}, &TCompabilityFlagsRecord::Tested,
                   LocalOptions.AutoTestedOnLastestVersions);
}

// 6.1.0 and 6.18.44 are in both arrays, so each becomes one entry with both flags; with the tested
// option off, only these two exact kernels count as tested.
void CompatibilityBuildListsAdd(TCompatibility& compatibility) {
  for (const KernelVersion& v : kTestedKernels) compatibility.TestedAdd(v.major, v.minor, v.patch, 0);
  for (const KernelVersion& v : kCompatibleKernels)
    compatibility.CompabilityAdd(v.major, v.minor, v.patch, 0);
  compatibility.SetAutoTestedOnLastestVersions(false);
  compatibility.SetAutoCompabilityOnLastestVersions(true);
}
