/*
 * Implements the balanced index tree: records are placed by the comparison callback, smaller keys
 * to the left, and after an insert or a removal the balance factors are repaired while the
 * recursion unwinds, with single or double rotations. The public keyed operations clear the kept
 * failure reason and refuse to work without a comparison callback. They turn an exception from a
 * callback into ErrorCode 1 with its text kept. Each record the tree drops goes through the delete
 * callback before its node is freed.
 */
#include "collections/BTreeClass.h"

#include <utility>

namespace {

// Left subtree grew past the allowed difference (Balance was -1 before the growth).
void RotateAfterLeftGrowth(PTreeFileNode& node) {
  // Called only when node was -1 and its left side grew, so the left is now two levels higher. If
  // left also leans left, one right rotation suffices: inserting 3, 2, 1 makes 2 the root with 1
  // and 3 below it, all balances 0.
  const PTreeFileNode left = node->Left;
  if (left->Balance == -1) {
    node->Left = left->Right;
    left->Right = node;
    node->Balance = 0;
    node = left;
  } else {
    // Left leans right: a double rotation lifts left's right child. Grand's old balance decides
    // the result: -1 leaves node at +1, +1 leaves left at -1, and 0 (grand is the new leaf) leaves
    // both at 0.
    const PTreeFileNode grand = left->Right;
    left->Right = grand->Left;
    grand->Left = left;
    node->Left = grand->Right;
    grand->Right = node;
    node->Balance = grand->Balance == -1 ? 1 : 0;
    left->Balance = grand->Balance == 1 ? -1 : 0;
    node = grand;
  }
  // After either rotation the subtree is back to its height from before the insert, which is why
  // the callers set grew to false.
  node->Balance = 0;
}

void RotateAfterRightGrowth(PTreeFileNode& node) {
  // Mirror of the left case: called only when node was +1 and its right side grew.
  const PTreeFileNode right = node->Right;
  if (right->Balance == 1) {
    node->Right = right->Left;
    right->Left = node;
    node->Balance = 0;
    node = right;
  } else {
    const PTreeFileNode grand = right->Left;
    right->Left = grand->Right;
    grand->Right = right;
    node->Right = grand->Left;
    grand->Left = node;
    node->Balance = grand->Balance == 1 ? -1 : 0;
    right->Balance = grand->Balance == -1 ? 1 : 0;
    node = grand;
  }
  node->Balance = 0;
}

// The left subtree of node lost one level; shrank tells whether node's subtree lost one too.
void BalanceAfterLeftShrink(PTreeFileNode& node, bool& shrank) {
  // Was left-heavy: now even and one level lower, so shrank stays true for the parent.
  if (node->Balance == -1) {
    node->Balance = 0;
    return;
  }
  // Was even: now right-heavy by one, but its height is unchanged.
  if (node->Balance == 0) {
    node->Balance = 1;
    shrank = false;
    return;
  }
  // Was right-heavy: the right is now two levels higher and needs a rotation.
  const PTreeFileNode right = node->Right;
  if (right->Balance >= 0) {
    node->Right = right->Left;
    right->Left = node;
    // A right child at 0 keeps the subtree's height after a single rotation, so the shrink stops
    // here. At +1 the subtree ends one level lower and shrank stays true.
    if (right->Balance == 0) {
      node->Balance = 1;
      right->Balance = -1;
      shrank = false;
    } else {
      node->Balance = 0;
      right->Balance = 0;
    }
    node = right;
    return;
  }
  // Right leans left: a double rotation, after which the subtree is one level lower, so shrank
  // stays true.
  const PTreeFileNode grand = right->Left;
  right->Left = grand->Right;
  grand->Right = right;
  node->Right = grand->Left;
  grand->Left = node;
  node->Balance = grand->Balance == 1 ? -1 : 0;
  right->Balance = grand->Balance == -1 ? 1 : 0;
  grand->Balance = 0;
  node = grand;
}

void BalanceAfterRightShrink(PTreeFileNode& node, bool& shrank) {
  // Mirror of BalanceAfterLeftShrink, for a right subtree that lost a level.
  if (node->Balance == 1) {
    node->Balance = 0;
    return;
  }
  if (node->Balance == 0) {
    node->Balance = -1;
    shrank = false;
    return;
  }
  const PTreeFileNode left = node->Left;
  if (left->Balance <= 0) {
    node->Left = left->Right;
    left->Right = node;
    if (left->Balance == 0) {
      node->Balance = -1;
      left->Balance = 1;
      shrank = false;
    } else {
      node->Balance = 0;
      left->Balance = 0;
    }
    node = left;
    return;
  }
  const PTreeFileNode grand = left->Right;
  left->Right = grand->Left;
  grand->Left = left;
  node->Left = grand->Right;
  grand->Right = node;
  node->Balance = grand->Balance == -1 ? 1 : 0;
  left->Balance = grand->Balance == 1 ? -1 : 0;
  grand->Balance = 0;
  node = grand;
}

void RenderItems(const std::vector<TDebugTreeItem>& items, size_t depth, std::string& out) {
  for (const TDebugTreeItem& item : items) {
    out.append(2 * depth, ' ');
    out += item.Text;
    out += '\n';
    RenderItems(item.Children, depth + 1, out);
  }
}

}  // namespace

std::string TDebugTreeView::Text() const {
  std::string out;
  RenderItems(Items, 0, out);
  return out;
}

TBTreeClass::~TBTreeClass() {
  uint32_t ignored = 0;
  // Every node is released whatever a delete callback did, and a destructor has nobody to tell.
  (void)Wipe(ignored);
  // Dropping the callbacks releases what they capture, only after the wipe has used the delete
  // callback.
  LocalOptions = TLocalOptions{};
}

TBalance TBTreeClass::Compare(const PTreeFileNode node, const void* key) const {
  TBalance result = 0;
  // Result starts at 0, so a callback that sets nothing makes every record equal to the key.
  LocalOptions.PKeyComparisonCallback(node->Data, key, result);
  return result;
}

PTreeFileNode TBTreeClass::Find(const void* key) const {
  PTreeFileNode node = TreeHeader;
  while (node != nullptr) {
    const TBalance order = Compare(node, key);
    if (order == 0) return node;
    // A node greater than the key sends the search left.
    node = order > 0 ? node->Left : node->Right;
  }
  return nullptr;
}

// Balances change only while the recursion unwinds, so a throwing comparison or allocation leaves
// the tree as it was.
void TBTreeClass::Insert(PTreeFileNode& node, void* data, bool& grew) {
  if (node == nullptr) {
    node = new TTreeFileNode{};
    node->Data = data;
    grew = true;
    return;
  }
  const TBalance order = Compare(node, data);
  // An equal record is already present: the tree is unchanged, and the offered record is neither
  // stored nor passed to the delete callback.
  if (order == 0) {
    grew = false;
    return;
  }
  if (order > 0) {
    Insert(node->Left, data, grew);
    if (!grew) return;
    // grew tells the caller whether this subtree got taller; a node at +1 that goes to 0 absorbs
    // the growth.
    if (node->Balance == 1) {
      node->Balance = 0;
      grew = false;
    } else if (node->Balance == 0) {
      node->Balance = -1;
    } else {
      RotateAfterLeftGrowth(node);
      grew = false;
    }
  } else {
    Insert(node->Right, data, grew);
    if (!grew) return;
    if (node->Balance == -1) {
      node->Balance = 0;
      grew = false;
    } else if (node->Balance == 0) {
      node->Balance = 1;
    } else {
      RotateAfterRightGrowth(node);
      grew = false;
    }
  }
}

// Unlinks the rightmost node of the subtree (replaced by its own left subtree) and returns it.
PTreeFileNode TBTreeClass::UnlinkRightmost(PTreeFileNode& node, bool& shrank) {
  if (node->Right != nullptr) {
    const PTreeFileNode found = UnlinkRightmost(node->Right, shrank);
    if (shrank) BalanceAfterRightShrink(node, shrank);
    return found;
  }
  const PTreeFileNode found = node;
  // The rightmost node has no right child, so its left subtree takes its place.
  node = node->Left;
  shrank = true;
  return found;
}

// Every comparison happens on the way down, before anything changes, so a throwing callback leaves the
// tree intact. The removed node comes back carrying the deleted record.
void TBTreeClass::Remove(PTreeFileNode& node, const void* key, bool& shrank, PTreeFileNode& removed) {
  if (node == nullptr) {
    shrank = false;
    return;
  }
  const TBalance order = Compare(node, key);
  if (order > 0) {
    Remove(node->Left, key, shrank, removed);
    if (shrank) BalanceAfterLeftShrink(node, shrank);
  } else if (order < 0) {
    Remove(node->Right, key, shrank, removed);
    if (shrank) BalanceAfterRightShrink(node, shrank);
  } else if (node->Right == nullptr) {
    removed = node;
    node = node->Left;
    shrank = true;
  } else if (node->Left == nullptr) {
    removed = node;
    node = node->Right;
    shrank = true;
  } else {
    removed = UnlinkRightmost(node->Left, shrank);
    // With both children present, the in-order predecessor is unlinked. Swapping Data keeps the
    // key order by leaving the predecessor's record in this node, and puts the deleted record on
    // the node that is freed.
    std::swap(node->Data, removed->Data);
    if (shrank) BalanceAfterLeftShrink(node, shrank);
  }
}

bool TBTreeClass::Add(void* DataNew, uint32_t& ErrorCode) {
  FailureReason.Clear();
  if (!LocalOptions.PKeyComparisonCallback) {
    ErrorCode = TBTreeErrorCode::NoComparison;
    return false;
  }
  try {
    bool grew = false;
    Insert(TreeHeader, DataNew, grew);
  } catch (...) {
    FailureReason.KeepCurrentException();
    ErrorCode = TBTreeErrorCode::Raised;
    return false;
  }
  // A duplicate key also arrives here, with true and OK.
  ErrorCode = TBTreeErrorCode::OK;
  return true;
}

bool TBTreeClass::Get(const void* DataRequest, void*& DataReturn, uint32_t& ErrorCode) {
  FailureReason.Clear();
  if (!LocalOptions.PKeyComparisonCallback) {
    ErrorCode = TBTreeErrorCode::NoComparison;
    return false;
  }
  try {
    const PTreeFileNode found = Find(DataRequest);
    ErrorCode = TBTreeErrorCode::OK;
    // An absent key gives false with ErrorCode OK, which tells it apart from a raised comparison.
    if (found == nullptr) return false;
    DataReturn = found->Data;
    return true;
  } catch (...) {
    FailureReason.KeepCurrentException();
    ErrorCode = TBTreeErrorCode::Raised;
    return false;
  }
}

bool TBTreeClass::ExistanceCheck(const void* DataCheck, uint32_t& ErrorCode) {
  void* ignored = nullptr;
  return Get(DataCheck, ignored, ErrorCode);
}

bool TBTreeClass::Delete(const void* DataDelete, uint32_t& ErrorCode) {
  FailureReason.Clear();
  if (!LocalOptions.PKeyComparisonCallback) {
    ErrorCode = TBTreeErrorCode::NoComparison;
    return false;
  }
  PTreeFileNode removed = nullptr;
  try {
    bool shrank = false;
    Remove(TreeHeader, DataDelete, shrank, removed);
  } catch (...) {
    FailureReason.KeepCurrentException();
    ErrorCode = TBTreeErrorCode::Raised;
    return false;
  }
  // No record matched the key: counted as success.
  if (removed == nullptr) {
    ErrorCode = TBTreeErrorCode::OK;
    return true;
  }
  // The node is already out of the tree; it is released even when the callback fails.
  bool released = true;
  try {
    if (LocalOptions.PKeyDeleteCallback) LocalOptions.PKeyDeleteCallback(removed->Data);
  } catch (...) {
    FailureReason.KeepCurrentException();
    released = false;
  }
  delete removed;
  // ErrorCode 1 is TBTreeErrorCode::Raised.
  ErrorCode = released ? 0 : 1;
  return released;
}

bool TBTreeClass::WipeNode(PTreeFileNode node) {
  if (node == nullptr) return true;
  // Post-order: both children are freed before their parent, so no freed node is read again. The
  // recursion is as deep as the tree is high.
  bool clean = WipeNode(node->Left);
  clean = WipeNode(node->Right) && clean;
  try {
    if (LocalOptions.PKeyDeleteCallback) LocalOptions.PKeyDeleteCallback(node->Data);
  } catch (...) {
    FailureReason.KeepCurrentException();
    clean = false;
  }
  delete node;
  return clean;
}

// A failing delete callback does not stop the wipe: every node is released in any case.
bool TBTreeClass::Wipe(uint32_t& /*ErrorCode*/) {
  FailureReason.Clear();
  const PTreeFileNode root = TreeHeader;
  // The root is detached first, so the tree reads as empty even while the callbacks run.
  TreeHeader = nullptr;
  return WipeNode(root);
}

void TBTreeClass::EnumerateNode(PTreeFileNode node) {
  // Visits the left subtree, the right subtree, then the node, so records do not come in key
  // order. TreeEnumerateNext is checked before each descent and each callback, which ends the walk
  // as soon as a callback clears it.
  if (node == nullptr || !TreeEnumerateNext) return;
  EnumerateNode(node->Left);
  EnumerateNode(node->Right);
  if (TreeEnumerateNext) LocalOptions.PEnumerateAllCallback(node->Data, TreeEnumerateNext);
}

bool TBTreeClass::Enumerate(uint32_t& /*ErrorCode*/) {
  FailureReason.Clear();
  if (!LocalOptions.PEnumerateAllCallback) return false;
  TreeEnumerateNext = true;
  try {
    EnumerateNode(TreeHeader);
  } catch (...) {
    FailureReason.KeepCurrentException();
    return false;
  }
  return true;
}

void TBTreeClass::DebugViewNode(PTreeFileNode node, std::vector<TDebugTreeItem>& items) {
  if (node == nullptr) return;
  TDebugTreeItem item;
  // A node's children list holds its left item and then its right item. A single child appears
  // alone, so the text does not show which side it is on.
  LocalOptions.PKeyDebugViewCallback(node->Data, item.Text);
  DebugViewNode(node->Left, item.Children);
  DebugViewNode(node->Right, item.Children);
  items.push_back(std::move(item));
}

bool TBTreeClass::DebugTreeView(TDebugTreeView& VisualTree) {
  // Returns false and leaves VisualTree untouched when no debug callback is set.
  if (!LocalOptions.PKeyDebugViewCallback) return false;
  VisualTree.Items.clear();
  DebugViewNode(TreeHeader, VisualTree.Items);
  return true;
}
