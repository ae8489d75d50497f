/*
 * Tests a height-balanced binary search tree that stores untyped record pointers and learns to
 * order, release, visit and print them only through callbacks. The IntTree fixture stores
 * heap-allocated ints, orders them by value, and logs every record the tree releases, so tests can
 * check which record was freed as well as its value. CheckSubtree walks the nodes from Root() and
 * checks key order, the stored Balance and the height bound. The tests cover random adds and
 * deletes against std::set, removing a node with two children, equal and missing keys, the result
 * codes, throwing callbacks, post-order enumeration and the debug view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "collections/BTreeClass.h"

namespace {

// Records are heap-allocated ints; the tree must hand every one it drops to the delete callback.
class IntTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Equal values leave result as the tree passed it in, and the tests that find equal keys show
    // the tree reads that untouched value as equal.
    tree.SetComparisonCallback([](const void* first, const void* second, TBalance& result) {
      const int a = *static_cast<const int*>(first);
      const int b = *static_cast<const int*>(second);
      if (a > b) result = 1;
      if (a < b) result = -1;
    });
    // The pointer and the value are both logged before the delete: deleted shows which record was
    // released, released shows its value.
    tree.SetDeleteCallback([this](void* data) {
      deleted.push_back(static_cast<int*>(data));
      released.push_back(*static_cast<int*>(data));
      delete static_cast<int*>(data);
    });
  }

  // Code starts at 99 so the check proves that a successful Add writes 0. The record is returned
  // so tests can compare it by address with what the tree holds.
  int* Insert(int value) {
    int* record = new int(value);
    uint32_t code = 99;
    EXPECT_TRUE(tree.Add(record, code));
    EXPECT_EQ(code, 0u);
    return record;
  }

  // The key is a local int used only to find the node; the record that is released is the stored
  // one, as the deleted list shows.
  bool Remove(int value) {
    uint32_t code = 99;
    const bool ok = tree.Delete(&value, code);
    EXPECT_EQ(code, 0u);
    return ok;
  }

  // The callback never clears its bool, so the walk visits every record.
  std::vector<int> PostOrder() {
    std::vector<int> seen;
    tree.SetEnumerateAllCallback([&seen](void* data, bool&) { seen.push_back(*static_cast<int*>(data)); });
    uint32_t code = 0;
    EXPECT_TRUE(tree.Enumerate(code));
    return seen;
  }

  // Declared last: the tree releases its records into these lists when it is destroyed.
  std::vector<int*> deleted;
  std::vector<int> released;
  TBTreeClass tree;
};

// Returns the height; checks order, the stored balance against the real height difference, and its range.
int CheckSubtree(PTreeFileNode node, const int* low, const int* high, std::vector<int>& inOrder) {
  // An empty subtree has height 0, so a leaf has height 1.
  if (node == nullptr) return 0;
  const int value = *static_cast<int*>(node->Data);
  // low and high are strict bounds inherited from ancestors, and null means unbounded; an equal
  // key anywhere in the tree fails the check.
  if (low != nullptr) {
    EXPECT_LT(*low, value);
  }
  if (high != nullptr) {
    EXPECT_LT(value, *high);
  }
  const int left = CheckSubtree(node->Left, low, &value, inOrder);
  // Appending between the two recursive calls yields the keys in sorted order, which the tests
  // compare with their expected sets.
  inOrder.push_back(value);
  const int right = CheckSubtree(node->Right, &value, high, inOrder);
  // Balance is right height minus left height. For example, a node with only a right leaf has
  // right 1 and left 0, so it must store 1.
  EXPECT_EQ(node->Balance, right - left) << "at " << value;
  EXPECT_GE(node->Balance, -1);
  EXPECT_LE(node->Balance, 1);
  return std::max(left, right) + 1;
}

TEST_F(IntTree, RandomInsertionsAndDeletionsKeepBalanceAndContents) {
  // A fixed seed makes every run take the same path, so any failure can be reproduced.
  std::mt19937 random(20240611);
  std::set<int> reference;
  for (int round = 0; round < 6; ++round) {
    // The rounds alternate between 400 keys, which gives many equal adds and deletes that hit, and
    // 5000 keys, which mostly grows the tree.
    const int keyRange = round % 2 == 0 ? 400 : 5000;
    for (int step = 0; step < 4000; ++step) {
      const int key = static_cast<int>(random() % keyRange);
      // Cleared on each step so that the check after a delete sees only what that delete released.
      released.clear();
      // Two steps in three add, so the tree grows over the rounds.
      if (random() % 3 != 0) {
        const bool fresh = reference.insert(key).second;
        int* record = new int(key);
        uint32_t code = 99;
        ASSERT_TRUE(tree.Add(record, code));
        ASSERT_EQ(code, 0u);
        if (!fresh) delete record;  // an equal record was present: still ours
      } else {
        // A delete of an absent key still returns true but must release nothing.
        const bool present = reference.erase(key) == 1;
        ASSERT_TRUE(Remove(key));
        ASSERT_EQ(released, present ? std::vector<int>{key} : std::vector<int>{});
      }
    }
    std::vector<int> inOrder;
    // Shape and contents are checked once per round, after 4000 steps.
    const int height = CheckSubtree(tree.Root(), nullptr, nullptr, inOrder);
    ASSERT_EQ(inOrder, std::vector<int>(reference.begin(), reference.end()));
    // A height-balanced tree of n nodes is lower than 1.45 log2(n + 2).
    EXPECT_LT(height, 1.45 * std::log2(reference.size() + 2.0));
  }
  released.clear();
  // Code starts at 77 and is expected unchanged, because a successful Wipe leaves the code alone.
  uint32_t code = 77;
  EXPECT_TRUE(tree.Wipe(code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(tree.Root(), nullptr);
  // Sorted because the test does not fix the order in which Wipe releases records.
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, std::vector<int>(reference.begin(), reference.end()));
}

TEST_F(IntTree, DeletingNodeWithTwoChildrenReleasesExactlyItsRecord) {
  // 20 becomes the root with 10 and 30; 5 makes 10 the rightmost of a two-level left subtree.
  Insert(20);
  int* ten = Insert(10);
  Insert(30);
  Insert(5);
  int* fifteen = Insert(15);
  // The insertion order leaves 20 at the root, with 5 and 15 under 10 and 30 on the right.
  ASSERT_EQ(*static_cast<int*>(tree.Root()->Data), 20);
  int* twenty = static_cast<int*>(tree.Root()->Data);

  ASSERT_TRUE(Remove(20));
  // Only the record of 20 is released; the predecessor's record moves into the root instead of
  // being freed and copied.
  ASSERT_EQ(deleted, std::vector<int*>{twenty});
  // The in-order predecessor moved up unchanged and is found under its own key.
  EXPECT_EQ(tree.Root()->Data, fifteen);
  void* found = nullptr;
  uint32_t code = 99;
  int key = 15;
  ASSERT_TRUE(tree.Get(&key, found, code));
  EXPECT_EQ(found, fifteen);
  EXPECT_EQ(*fifteen, 15);
  key = 10;
  ASSERT_TRUE(tree.Get(&key, found, code));
  EXPECT_EQ(found, ten);
  std::vector<int> inOrder;
  CheckSubtree(tree.Root(), nullptr, nullptr, inOrder);
  // Afterwards 15 is the root, with 10 and 5 on the left and 30 on the right; left height 2 and
  // right height 1 give Balance -1.
  EXPECT_EQ(inOrder, (std::vector<int>{5, 10, 15, 30}));
}

TEST_F(IntTree, EqualRecordsAndMissingRecordsLeaveTheTreeAlone) {
  int* stored = Insert(7);
  int duplicate = 7;
  uint32_t code = 99;
  // The equal record is accepted with code 0 but not stored: the stored record stays, and the
  // local duplicate is never released.
  EXPECT_TRUE(tree.Add(&duplicate, code));
  EXPECT_EQ(code, 0u);
  void* found = nullptr;
  EXPECT_TRUE(tree.Get(&duplicate, found, code));
  EXPECT_EQ(found, stored);

  int missing = 8;
  // found is preset so the test can show that a failed Get leaves it untouched. Code 0 shows that
  // not finding a key is not an error.
  found = &missing;
  code = 99;
  EXPECT_FALSE(tree.Get(&missing, found, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(found, &missing);
  EXPECT_FALSE(tree.ExistanceCheck(&missing, code));
  EXPECT_TRUE(tree.ExistanceCheck(&duplicate, code));
  // Removing an absent key succeeds and releases nothing, which includes the duplicate added
  // earlier.
  EXPECT_TRUE(Remove(8));
  EXPECT_TRUE(deleted.empty());
}

TEST_F(IntTree, KeyedOperationsNeedAComparison) {
  Insert(1);
  // With no comparison, every keyed operation fails with code 2. The record of 1 stays in the tree
  // and is released when the fixture is destroyed.
  tree.SetComparisonCallback(nullptr);
  int key = 1;
  void* found = nullptr;
  uint32_t code = 0;
  EXPECT_FALSE(tree.Add(&key, code));
  EXPECT_EQ(code, 2u);
  code = 0;
  EXPECT_FALSE(tree.Get(&key, found, code));
  EXPECT_EQ(code, 2u);
  code = 0;
  EXPECT_FALSE(tree.Delete(&key, code));
  EXPECT_EQ(code, 2u);
  code = 0;
  EXPECT_FALSE(tree.ExistanceCheck(&key, code));
  EXPECT_EQ(code, 2u);
}

TEST_F(IntTree, ThrowingCallbacksGiveCodeOneAndKeepTheTreeSound) {
  for (int i = 0; i < 50; ++i) Insert(i);
  // The working comparison is kept so the wrapper can forward to it and the test can put it back
  // later.
  const TKeyComparisonCallback working = tree.ComparisonCallback();
  int calls = 0;
  tree.SetComparisonCallback([&](const void* a, const void* b, TBalance& result) {
    // The third comparison throws while the search is still descending, since finding 49 among 50
    // nodes takes more comparisons than that.
    if (++calls == 3) throw std::runtime_error("comparison failed");
    working(a, b, result);
  });
  int key = 49;
  uint32_t code = 0;
  EXPECT_FALSE(tree.Delete(&key, code));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(tree.LastErrorText(), "comparison failed");
  // Resetting the count makes Add fail at its third comparison too. The tree does not keep extra,
  // so the test frees it.
  calls = 0;
  int* extra = new int(100);
  EXPECT_FALSE(tree.Add(extra, code));
  EXPECT_EQ(code, 1u);
  delete extra;
  tree.SetComparisonCallback(working);
  void* found = nullptr;
  key = 5;
  // A later successful call clears LastErrorText.
  EXPECT_TRUE(tree.Get(&key, found, code));
  EXPECT_EQ(tree.LastErrorText(), "");

  // This callback frees the record and then throws, so the delete fails with code 1 after the node
  // has already gone.
  tree.SetDeleteCallback([](void* data) {
    delete static_cast<int*>(data);
    throw std::runtime_error("release failed");
  });
  key = 10;
  EXPECT_FALSE(tree.Delete(&key, code));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(tree.LastErrorText(), "release failed");
  std::vector<int> inOrder;
  CheckSubtree(tree.Root(), nullptr, nullptr, inOrder);
  // 49 records remain, still ordered and balanced, so the failed release did not damage the tree.
  EXPECT_EQ(inOrder.size(), 49u);
  // Wipe reports the failure as well, yet still empties the tree.
  EXPECT_FALSE(tree.Wipe(code));
  EXPECT_EQ(tree.LastErrorText(), "release failed");
  EXPECT_EQ(tree.Root(), nullptr);
}

TEST_F(IntTree, EnumerationWalksPostOrderAndStopsOnRequest) {
  // An empty tree enumerates successfully without calling the callback.
  EXPECT_TRUE(PostOrder().empty());
  Insert(1);
  Insert(2);
  Insert(3);
  // Adding 1, 2, 3 in order rebalances to put 2 at the root, so post-order visits 1, 3, 2.
  EXPECT_EQ(PostOrder(), (std::vector<int>{1, 3, 2}));

  int calls = 0;
  tree.SetEnumerateAllCallback([&calls](void*, bool& next) {
    ++calls;
    // Setting next to false stops the walk after the first record, and EnumerateNext then has
    // nothing to continue.
    next = false;
  });
  uint32_t code = 0;
  EXPECT_TRUE(tree.Enumerate(code));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(tree.EnumerateNext());

  tree.SetEnumerateAllCallback(nullptr);
  // Without an enumerate callback, neither call succeeds.
  EXPECT_FALSE(tree.Enumerate(code));
  EXPECT_FALSE(tree.EnumerateNext());

  tree.SetEnumerateAllCallback([](void*, bool&) { throw std::runtime_error("enumeration failed"); });
  EXPECT_FALSE(tree.Enumerate(code));
}

TEST_F(IntTree, DebugViewShowsChildrenUnderTheirParent) {
  TDebugTreeView view;
  // With no records and no debug callback, the view cannot be built.
  EXPECT_FALSE(tree.DebugTreeView(view));
  // This order gives 4 at the root, 2 with 1 and 3, and 6 with only the right child 7.
  for (int value : {4, 2, 6, 1, 3, 7}) Insert(value);
  tree.SetDebugViewCallback([](const void* data, std::string& text) {
    text = "key " + std::to_string(*static_cast<const int*>(data));
  });
  ASSERT_TRUE(tree.DebugTreeView(view));
  // Records are listed in pre-order, indented two spaces per level, one per line. The missing left
  // child of 6 leaves no line.
  EXPECT_EQ(view.Text(), "key 4\n  key 2\n    key 1\n    key 3\n  key 6\n    key 7\n");
}

}  // namespace
