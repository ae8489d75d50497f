// The table of one language: key/text pairs in a doubly linked list kept in ascending order of the
// upper-cased keys. A lookup starts at the node of the previous lookup, so runs of nearby keys are short
// walks. Equal keys may occur more than once. A key that occurs once is found through an index instead,
// as the transfer looks up texts for every file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "language/LangDLLClassHeaders.h"

class TLangDLL {
 public:
  TLangDLL();
  ~TLangDLL();
  TLangDLL(const TLangDLL&) = delete;
  TLangDLL& operator=(const TLangDLL&) = delete;

  // The Try forms are false only when the insertion itself failed.
  bool LanguageDataAddTry(const TLanguageData& Data);
  bool LanguageDataAddTry(const std::string& TextPoint, const std::string& Text);
  bool LanguageDataAddTry(uint32_t ID, const std::string& TextPoint, const std::string& Text);
  void LanguageDataAdd(const TLanguageData& Data);
  void LanguageDataAdd(const std::string& TextPoint, const std::string& Text);
  void LanguageDataAdd(uint32_t ID, const std::string& TextPoint, const std::string& Text);

  bool LanguageDataGetTry(const std::string& TextPoint, TLanguageData& Data);
  bool LanguageDataGetTry(uint32_t ID, TLanguageData& Data) const;
  TLanguageData LanguageDataGet(const std::string& TextPoint);
  TLanguageData LanguageDataGet(uint32_t ID) const;

  bool LanguageStringGetTry(const std::string& TextPoint, std::string& Text);
  bool LanguageStringGetTry(uint32_t ID, std::string& Text) const;
  std::string LanguageStringGet(const std::string& TextPoint);
  std::string LanguageStringGet(uint32_t ID) const;

  uint32_t Count() const { return LocalVariables.Count; }

 private:
  struct TLocalVariables {
    TMemoryNodeLink MemoryTopNode = nullptr;
    TMemoryNodeLink MemorySearchNode = nullptr;
    TMemoryNodeLink MemoryLastNode = nullptr;
    uint32_t Count = 0;
    // A node for each upper-cased key.
    std::unordered_map<std::string, TMemoryNodeLink> Index;
  };

  void Insert(TLanguageData Data);
  TMemoryNodeLink Find(const std::string& UpperTextPoint);
  // The node of the key when no other node's key equals it; nullptr otherwise.
  TMemoryNodeLink FindSingle(const std::string& UpperTextPoint) const;
  TMemoryNodeLink FindByID(uint32_t ID) const;

  TLocalVariables LocalVariables;
};
