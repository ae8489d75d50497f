// The system versions a program accepts and those it was tested on. A version counts as accepted (or
// tested) when it is listed as such or, with the automatic option on, when it is newer than the lowest
// version listed as such.
#pragma once

#include <cstdint>
#include <vector>

#include "common/CompatibilityClassHeaders.h"

class TCompatibility {
 public:
  void CompabilityAdd(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                      uint32_t PlatformId);
  void TestedAdd(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber, uint32_t PlatformId);
  bool CompabilityCheck(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                        uint32_t PlatformId) const;
  bool TestedCheck(uint32_t MajorVersion, uint32_t MinorVersion, uint32_t BuildNumber,
                   uint32_t PlatformId) const;

  bool AutoCompabilityOnLastestVersions() const { return LocalOptions.AutoCompabilityOnLastestVersions; }
  void SetAutoCompabilityOnLastestVersions(bool value) {
    LocalOptions.AutoCompabilityOnLastestVersions = value;
  }
  bool AutoTestedOnLastestVersions() const { return LocalOptions.AutoTestedOnLastestVersions; }
  void SetAutoTestedOnLastestVersions(bool value) { LocalOptions.AutoTestedOnLastestVersions = value; }

  const std::vector<TCompabilityArrayRecord>& CompabilityArray() const { return CompabilityArrayLocal; }

 private:
  struct TLocalOptions {
    bool AutoCompabilityOnLastestVersions = true;
    bool AutoTestedOnLastestVersions = false;
  };
  using TFlag = bool TCompabilityFlagsRecord::*;

  void FlagAdd(const WindowsInfoRecord& version, TFlag flag);
  bool FlagCheck(const WindowsInfoRecord& version, TFlag flag, bool autoOnLatest) const;

  std::vector<TCompabilityArrayRecord> CompabilityArrayLocal;
  TLocalOptions LocalOptions;
};

// Registers the kernels this build accepts and was tested on, and sets the options as the programs use
// them: every kernel from the oldest accepted one on is accepted, only the listed ones count as tested.
void CompatibilityBuildListsAdd(TCompatibility& compatibility);
