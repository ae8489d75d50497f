// The record of one entry of a FAT folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fat/FatNames.h"
#include "platform/fat/FatTimes.h"

namespace platform {

// Attribute byte of long-name entries.
constexpr uint8_t kFatLongNameAttributes = 0x0F;

struct FatDirEntry {
  // The long name, or the short name when there is none.
  std::string Name;
  std::string ShortName;
  FatShortName RawShortName{};
  uint8_t CaseFlags = 0;
  // Slot (32-byte entry index) of the short entry, and of the first long-name entry before it.
  uint32_t ShortSlot = 0;
  uint32_t FirstSlot = 0;
  uint8_t Attributes = 0;
  uint32_t FirstCluster = 0;
  uint32_t Size = 0;
  FatTimeFields Created;
  FatTimeFields Accessed;
  FatTimeFields Written;
};

}  // namespace platform
