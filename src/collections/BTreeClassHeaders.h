// Record and callback types of the index tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The codes the operations of the index tree leave in ErrorCode.
struct TBTreeErrorCode {
  static constexpr uint32_t OK = 0;
  // A callback or the memory allocation raised.
  static constexpr uint32_t Raised = 1;
  static constexpr uint32_t NoComparison = 2;
};

// -1: the left subtree is one level higher; 0: equal heights; +1: the right subtree is one level higher.
using TBalance = int8_t;

struct TTreeFileNode {
  TBalance Balance = 0;
  TTreeFileNode* Left = nullptr;
  TTreeFileNode* Right = nullptr;
  void* Data = nullptr;
};
using PTreeFileNode = TTreeFileNode*;

// FirstKey is the record of the visited node, SecondKey the record offered by the caller. Result is preset
// to 0; +1 when the node's record is greater, -1 when it is smaller.
using TKeyComparisonCallback =
    std::function<void(const void* FirstKey, const void* SecondKey, TBalance& Result)>;
// Receives every record the tree drops and releases it.
using TKeyDeleteCallback = std::function<void(void* Data)>;
using TKeyDebugViewCallback = std::function<void(const void* Data, std::string& Txt)>;
// Setting Next to false ends the enumeration.
using TEnumerateAllCallback = std::function<void(void* Data, bool& Next)>;

// The text rendering that stands in for a tree-view control: one item per node, children under their parent.
struct TDebugTreeItem {
  std::string Text;
  std::vector<TDebugTreeItem> Children;
};

struct TDebugTreeView {
  std::vector<TDebugTreeItem> Items;
  // One line per item, indented by two spaces per level.
  std::string Text() const;
};
