/*
 * Keeps language texts in a doubly linked list sorted by upper-cased key, led by a sentinel node
 * with no text, and answers lookups by key or by ID. Insert places each entry in order and records
 * it in Index. A key lookup uses Index when the key is unique and otherwise walks the list from
 * MemorySearchNode, a cursor that each key lookup moves, so key lookups change state and are not
 * const. Lookups by ID scan the whole list.
 */
#include "language/LangDLLClass.h"

#include <new>

#include "platform/Strings.h"

TLangDLL::TLangDLL() { LocalVariables.MemoryTopNode = new TMemoryNode; }

// Frees the sentinel and every entry in one walk along Next.
TLangDLL::~TLangDLL() {
  TMemoryNodeLink node = LocalVariables.MemoryTopNode;
  while (node != nullptr) {
    TMemoryNodeLink next = node->Next;
    delete node;
    node = next;
  }
}

// Only an allocation failure becomes false; any other exception from Insert passes through.
bool TLangDLL::LanguageDataAddTry(const TLanguageData& Data) {
  try {
    Insert(Data);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Entries added without an ID get ID 0.
bool TLangDLL::LanguageDataAddTry(const std::string& TextPoint, const std::string& Text) {
  return LanguageDataAddTry(0, TextPoint, Text);
}

bool TLangDLL::LanguageDataAddTry(uint32_t ID, const std::string& TextPoint, const std::string& Text) {
  return LanguageDataAddTry(TLanguageData{ID, TextPoint, Text});
}

// The Add forms discard the result, so a failed insert is silent.
void TLangDLL::LanguageDataAdd(const TLanguageData& Data) { LanguageDataAddTry(Data); }

void TLangDLL::LanguageDataAdd(const std::string& TextPoint, const std::string& Text) {
  LanguageDataAddTry(0, TextPoint, Text);
}

void TLangDLL::LanguageDataAdd(uint32_t ID, const std::string& TextPoint, const std::string& Text) {
  LanguageDataAddTry(ID, TextPoint, Text);
}

bool TLangDLL::LanguageDataGetTry(const std::string& TextPoint, TLanguageData& Data) {
  const TMemoryNodeLink node = Find(platform::UpperCase(TextPoint));
  if (node == nullptr) return false;
  Data = node->Data;
  return true;
}

bool TLangDLL::LanguageDataGetTry(uint32_t ID, TLanguageData& Data) const {
  const TMemoryNodeLink node = FindByID(ID);
  if (node == nullptr) return false;
  Data = node->Data;
  return true;
}

TLanguageData TLangDLL::LanguageDataGet(const std::string& TextPoint) {
  TLanguageData data;
  LanguageDataGetTry(TextPoint, data);
  return data;
}

TLanguageData TLangDLL::LanguageDataGet(uint32_t ID) const {
  TLanguageData data;
  LanguageDataGetTry(ID, data);
  return data;
}

bool TLangDLL::LanguageStringGetTry(const std::string& TextPoint, std::string& Text) {
  const TMemoryNodeLink node = Find(platform::UpperCase(TextPoint));
  if (node == nullptr) return false;
  Text = node->Data.Text;
  return true;
}

bool TLangDLL::LanguageStringGetTry(uint32_t ID, std::string& Text) const {
  const TMemoryNodeLink node = FindByID(ID);
  if (node == nullptr) return false;
  Text = node->Data.Text;
  return true;
}

std::string TLangDLL::LanguageStringGet(const std::string& TextPoint) {
  std::string text;
  LanguageStringGetTry(TextPoint, text);
  return text;
}

std::string TLangDLL::LanguageStringGet(uint32_t ID) const {
  std::string text;
  LanguageStringGetTry(ID, text);
  return text;
}

// Keeps the list sorted; a new entry goes in front of the equal ones already there. Tables are usually
// filled in key order, so appending after the last node is checked first.
void TLangDLL::Insert(TLanguageData Data) {
  Data.TextPoint = platform::UpperCase(Data.TextPoint);
  auto* created = new TMemoryNode{std::move(Data), nullptr, nullptr};
  const std::string& key = created->Data.TextPoint;
  TMemoryNodeLink last = LocalVariables.MemoryLastNode;
  TMemoryNodeLink before = LocalVariables.MemoryTopNode;
  // Appending is the fast path only when the key is strictly above the last one. An equal key
  // takes the walk, which stops in front of the first equal entry.
  if (last != nullptr && platform::CompareTextInsensitive(last->Data.TextPoint, key) < 0) {
    before = last;
  } else {
    while (before->Next != nullptr &&
           platform::CompareTextInsensitive(before->Next->Data.TextPoint, key) < 0) {
      before = before->Next;
    }
  }
  created->Previous = before;
  created->Next = before->Next;
  if (before->Next != nullptr) before->Next->Previous = created;
  before->Next = created;
  if (created->Next == nullptr) LocalVariables.MemoryLastNode = created;
  // Index keeps one node per key, so among duplicates it points at the one inserted last.
  LocalVariables.Index[key] = created;
  ++LocalVariables.Count;
}

// Walks from the remembered node towards the key and remembers where the walk stopped.
TMemoryNodeLink TLangDLL::FindSingle(const std::string& UpperTextPoint) const {
  const auto found = LocalVariables.Index.find(UpperTextPoint);
  if (found == LocalVariables.Index.end()) return nullptr;
  // Equal keys lie next to each other; which of them a walk ends on depends on where it starts.
  const TMemoryNodeLink node = found->second;
  const TMemoryNodeLink before = node->Previous;
  // With a duplicate on either side, the indexed node may not be the one a walk would reach, so
  // nullptr sends Find to the walk.
  if (before != LocalVariables.MemoryTopNode && platform::SameText(before->Data.TextPoint, UpperTextPoint)) {
    return nullptr;
  }
  if (node->Next != nullptr && platform::SameText(node->Next->Data.TextPoint, UpperTextPoint)) return nullptr;
  return node;
}

TMemoryNodeLink TLangDLL::Find(const std::string& UpperTextPoint) {
  if (const TMemoryNodeLink single = FindSingle(UpperTextPoint)) {
    LocalVariables.MemorySearchNode = single;
    return single;
  }
  TMemoryNodeLink top = LocalVariables.MemoryTopNode;
  TMemoryNodeLink node = LocalVariables.MemorySearchNode != nullptr ? LocalVariables.MemorySearchNode : top;
  // At the sentinel the key counts as greater, so the walk starts forward from the first entry.
  const int order = node == top ? 1 : platform::CompareTextInsensitive(UpperTextPoint, node->Data.TextPoint);
  // Forward walks stop at the first of the equal keys, backward walks at the last. With keys A, B,
  // B, C and the cursor on C, looking up B ends on the second B; from A it ends on the first.
  if (order > 0) {
    node = node->Next;
    while (node != nullptr && platform::CompareTextInsensitive(node->Data.TextPoint, UpperTextPoint) < 0) {
      node = node->Next;
    }
  } else if (order < 0) {
    node = node->Previous;
    while (node != top && platform::CompareTextInsensitive(node->Data.TextPoint, UpperTextPoint) > 0) {
      node = node->Previous;
    }
  }
  // The cursor may be left at nullptr past the end, which makes the next walk start from the
  // sentinel.
  LocalVariables.MemorySearchNode = node;
  if (node == nullptr || node == top) return nullptr;
  return platform::SameText(node->Data.TextPoint, UpperTextPoint) ? node : nullptr;
}

TMemoryNodeLink TLangDLL::FindByID(uint32_t ID) const {
  TMemoryNodeLink found = nullptr;
  for (TMemoryNodeLink node = LocalVariables.MemoryTopNode->Next; node != nullptr; node = node->Next) {
    // The scan goes on after a match, so with repeated IDs the one last in key order is returned.
    if (node->Data.ID == ID) found = node;
  }
  return found;
}
