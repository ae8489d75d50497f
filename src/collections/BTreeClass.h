// The in-memory ordered index of the collections: a height-balanced binary search tree of untyped records.
// The tree owns its nodes, never looks inside a record, orders records with the comparison callback and
// hands every record it drops to the delete callback. It is never stored.
#pragma once

#include <cstdint>
#include <string>

#include "collections/BTreeClassHeaders.h"
#include "common/FailureReason.h"

class TBTreeClass {
 public:
  TBTreeClass() = default;
  ~TBTreeClass();
  TBTreeClass(const TBTreeClass&) = delete;
  TBTreeClass& operator=(const TBTreeClass&) = delete;

  // Keyed operations: ErrorCode 0 success, 1 an exception was caught, 2 no comparison callback.
  [[nodiscard]] bool Add(void* DataNew, uint32_t& ErrorCode);
  [[nodiscard]] bool Get(const void* DataRequest, void*& DataReturn, uint32_t& ErrorCode);
  [[nodiscard]] bool Delete(const void* DataDelete, uint32_t& ErrorCode);
  [[nodiscard]] bool ExistanceCheck(const void* DataCheck, uint32_t& ErrorCode);
  // These two leave ErrorCode untouched.
  [[nodiscard]] bool Wipe(uint32_t& ErrorCode);
  [[nodiscard]] bool Enumerate(uint32_t& ErrorCode);
  [[nodiscard]] bool DebugTreeView(TDebugTreeView& VisualTree);

  const TKeyComparisonCallback& ComparisonCallback() const { return LocalOptions.PKeyComparisonCallback; }
  void SetComparisonCallback(TKeyComparisonCallback value) {
    LocalOptions.PKeyComparisonCallback = std::move(value);
  }
  const TKeyDeleteCallback& DeleteCallback() const { return LocalOptions.PKeyDeleteCallback; }
  void SetDeleteCallback(TKeyDeleteCallback value) { LocalOptions.PKeyDeleteCallback = std::move(value); }
  const TKeyDebugViewCallback& DebugViewCallback() const { return LocalOptions.PKeyDebugViewCallback; }
  void SetDebugViewCallback(TKeyDebugViewCallback value) {
    LocalOptions.PKeyDebugViewCallback = std::move(value);
  }
  const TEnumerateAllCallback& EnumerateAllCallback() const { return LocalOptions.PEnumerateAllCallback; }
  void SetEnumerateAllCallback(TEnumerateAllCallback value) {
    LocalOptions.PEnumerateAllCallback = std::move(value);
  }

  PTreeFileNode Root() const { return TreeHeader; }
  bool EnumerateNext() const { return TreeEnumerateNext; }
  // The text of the exception a callback raised in the last operation; empty when none did.
  const std::string& LastErrorText() const { return FailureReason.Text(); }

 private:
  struct TLocalOptions {
    TKeyComparisonCallback PKeyComparisonCallback;
    TKeyDeleteCallback PKeyDeleteCallback;
    TKeyDebugViewCallback PKeyDebugViewCallback;
    TEnumerateAllCallback PEnumerateAllCallback;
  };

  TBalance Compare(const PTreeFileNode node, const void* key) const;
  PTreeFileNode Find(const void* key) const;
  void Insert(PTreeFileNode& node, void* data, bool& grew);
  void Remove(PTreeFileNode& node, const void* key, bool& shrank, PTreeFileNode& removed);
  PTreeFileNode UnlinkRightmost(PTreeFileNode& node, bool& shrank);
  bool WipeNode(PTreeFileNode node);
  void EnumerateNode(PTreeFileNode node);
  void DebugViewNode(PTreeFileNode node, std::vector<TDebugTreeItem>& items);

  TLocalOptions LocalOptions;
  PTreeFileNode TreeHeader = nullptr;
  bool TreeEnumerateNext = false;
  TFailureReason FailureReason;
};
