// Names on FAT: the 11-byte short names with their lowercase flags, the checksum that ties long-name
// entries to their short entry, and the short names made for new long names (BASIS~N.EXT) as Windows
// makes them. Characters that have no place in a short name become '_', as with an OEM code page that
// lacks them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/FileApiHeaders.h"

namespace platform {

using FatShortName = std::array<uint8_t, 11>;

// Lowercase flags of the short entry's reserved byte.
constexpr uint8_t kFatLowercaseBase = 0x08;
constexpr uint8_t kFatLowercaseExtension = 0x10;
// All that the byte says about a name.
constexpr uint8_t kFatCaseFlags = kFatLowercaseBase | kFatLowercaseExtension;

uint8_t FatShortNameChecksum(const uint8_t* name);
// "NAME.EXT" from the raw 11 bytes, lowered where the flags say so.
std::string FatShortNameText(const uint8_t* name, uint8_t caseFlags);

// Whether a name may be stored: 1 to 255 UTF-16 units, no control characters and none of
// \ / : * ? " < > |, not "." or "..".
bool FatIsValidLongName(const std::string& name);

// How a new name is stored.
struct FatNamePlan {
  // False when the name is a valid short name (each part in one case): no long-name entries.
  bool NeedsLongName = false;
  uint8_t CaseFlags = 0;
  FatShortName Basis{};
  // The basis lost characters; a "~N" tail keeps it apart from other names.
  bool NeedsTail = false;
};
FatNamePlan FatPlanName(const std::string& name);
// The long-name entries that hold a name of these UTF-16 units.
uint32_t FatLongNameEntryCount(const std::u16string& units);
// The folder entries a new name takes: its short entry and the long-name entries it needs.
uint32_t FatNameEntryCount(const std::string& name);
// Whether 11 bytes may stand as a short entry's name (a first byte 0xE5 as itself): no blank first, no
// control characters or DEL, none of " * + , . / : ; < = > ? [ \ ] |.
bool FatIsValidShortName(const FatShortName& name);
// Whether a name stored with exactly this short name needs long-name entries: the short entry alone would
// show another name.
bool FatNeedsLongName(const std::string& name, const ExactShortName& shortName);
// The folder entries a new name takes with exactly this short name.
uint32_t FatNameEntryCount(const std::string& name, const ExactShortName& shortName);
// The basis with "~N" put into the base part.
FatShortName FatShortNameWithTail(const FatShortName& basis, uint32_t number);

}  // namespace platform
