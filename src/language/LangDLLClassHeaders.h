// Records of the in-memory language table.
#pragma once

#include <cstdint>
#include <string>

struct TLanguageData {
  uint32_t ID = 0;
  std::string TextPoint;  // the key, upper-cased once it is in a table
  std::string Text;
};

struct TMemoryNode;
using TMemoryNodeLink = TMemoryNode*;

struct TMemoryNode {
  TLanguageData Data;
  TMemoryNodeLink Next = nullptr;
  TMemoryNodeLink Previous = nullptr;
};
