// The texts of one language as the build compiles them: into that language's package and into the
// resource tables of the restore program.
#pragma once

#include <cstddef>
#include <cstdint>

struct TLanguageTableEntry {
  const char* TextPoint;
  const char* Text;
};

struct TLanguageTable {
  uint32_t ID;
  const char* NameOnEnglish;
  const char* NameOnLocal;
  const TLanguageTableEntry* Entries;
  size_t Count;
};

extern const TLanguageTable LanguageTableEnglish;
extern const TLanguageTable LanguageTableRussian;
