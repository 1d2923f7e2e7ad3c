/*
 * Tests a singly linked list and a doubly linked list of ints, covering order, end pointers,
 * lengths, copying, removal, printing and raised error texts. The fixture gives each test an empty
 * list of both kinds and frees them afterwards, so a test has to leave them in a state that can be
 * released. Tests fill the lists through small push helpers and read them back by walking the
 * links into vectors, which are compared as a whole. Error tests run tables of lambdas and compare
 * the exact text each one raises, while print tests capture stdout with a log stream switched off
 * and then on.
 */
#include "util/list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// Container errors unwind through the calling thread's record.
class ListTest : public vux_test::CallingThreadTest {
 protected:
  // Both lists store items of sizeof(int) bytes, so the casts to int in the helpers hold only
  // while tests push ints.
  LinkedList* list = nullptr;
  DoubleEndedList* del = nullptr;

  void SetUp() override {
    // The base set-up runs before the allocations and its tear-down after the releases, so the
    // calling thread's record exists for the whole life of both lists.
    CallingThreadTest::SetUp();
    list = allocList(sizeof(int));
    del = allocDoubleEndedList(sizeof(int));
  }
  void TearDown() override {
    freeList(list);
    freeDoubleEndedList(del);
    CallingThreadTest::TearDown();
  }

  // Passing the address of a by-value parameter works only because the list copies the item during
  // the call; the parameter is gone once the helper returns.
  void pushBack(int v) { listPushBack(list, &v); }
  void pushFront(int v) { listPushFront(list, &v); }
  // Follows next from first until null and looks at neither length nor last, so tests check those
  // separately. It reads the field directly because listFirstNode raises an error on an empty
  // list, whereas this returns an empty vector.
  std::vector<int> values() {
    std::vector<int> out;
    for (ListNode* n = list->first; n != nullptr; n = n->next)
      out.push_back(*static_cast<int*>(n->data));
    return out;
  }

  void delBack(int v) { pushBackDoubleEndedList(del, &v); }
  void delFront(int v) { pushFrontDoubleEndedList(del, &v); }
  static int value(DoubleEndedListNode* node) {
    return *static_cast<int*>(dataDoubleEndedList(node));
  }
  // Checks the next links only; a wrong previous link or last pointer goes unnoticed here and
  // needs backwards().
  std::vector<int> forwards() {
    std::vector<int> out;
    for (auto* n = getFirstNodeDoubleEndedList(del); n != nullptr;
         n = getNextNodeDoubleEndedList(n)) {
      out.push_back(value(n));
    }
    return out;
  }
  // Checks last and the previous links. Tests pair it with forwards() because an operation that
  // relinks one direction only would still pass a single walk.
  std::vector<int> backwards() {
    std::vector<int> out;
    for (auto* n = getLastNodeDoubleEndedList(del); n != nullptr;
         n = getPreviousNodeDoubleEndedList(n)) {
      out.push_back(value(n));
    }
    return out;
  }
};

// --- LinkedList ---

TEST_F(ListTest, PushesKeepOrderEndsAndCopies) {
  EXPECT_EQ(listLen(list), 0);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  int v = 2;
  listPushBack(list, &v);
  v = 99;  // the list holds its own copy
  pushFront(1);
  pushBack(3);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(listLen(list), 3);
  EXPECT_EQ(*static_cast<int*>(listFirstData(list)), 1);
  EXPECT_EQ(*static_cast<int*>(listLastData(list)), 3);
  EXPECT_EQ(listFirstNode(list), list->first);
  EXPECT_EQ(listNextNode(list->first), list->first->next);
  // Compares pointers, not values: the accessor hands out the node's own storage, not a copy.
  EXPECT_EQ(listNodeData(list->last), list->last->data);

  // Starting from the other end sets the other end too.
  listClear(list);
  pushFront(5);
  EXPECT_EQ(list->first, list->last);
  // Appending goes on from the node that pushFront placed in an empty list, so this depends on
  // last having been set along with first.
  pushBack(6);
  EXPECT_EQ(values(), (std::vector<int>{5, 6}));
}

TEST_F(ListTest, PopFrontOfTheOnlyNodeEmptiesTheList) {
  pushBack(1);
  listPopFront(list);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(list->length, 0);
  listPopFront(list);  // empty: nothing
  listPopFront(nullptr);
  EXPECT_EQ(list->length, 0);
  pushBack(2);
  pushBack(3);
  // Going from two nodes to one moves first onto the node holding 3 while last stays put, so both
  // ends must then meet.
  listPopFront(list);
  EXPECT_EQ(values(), (std::vector<int>{3}));
  EXPECT_EQ(list->last, list->first);
}

TEST_F(ListTest, InsertLinksAfterTheNodeAndMovesLast) {
  pushBack(1);
  pushBack(3);
  int v = 2;
  // Inserting after 1 puts 2 between 1 and 3, so last must stay on 3 here; the next insertion
  // covers the case where it has to move.
  listInsert(list, list->first, &v);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
  // Saved before the call, because inserting after the last node makes the new node the last one.
  ListNode* oldLast = list->last;
  v = 4;
  listInsert(list, oldLast, &v);
  EXPECT_NE(list->last, oldLast);
  EXPECT_EQ(*static_cast<int*>(listLastData(list)), 4);
  EXPECT_EQ(list->length, 4);
  pushBack(5);  // appends behind the inserted node
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ListTest, RemoveNodesFreesTheTailAndCountsItOff) {
  for (int v : {1, 2, 3, 4}) pushBack(v);
  ListNode* keep = list->first->next;
  // Frees the given node and all that follow it: with 1, 2, 3, 4 and a start at 3, the length
  // drops from 4 to 2. Until the relink below, keep->next still holds the address of a freed node,
  // so the list must not be walked in between.
  removeNodes(list, keep->next);
  EXPECT_EQ(list->length, 2);
  // The caller relinks what pointed into the removed chain.
  updateNodeNext(list, keep, nullptr);
  EXPECT_EQ(values(), (std::vector<int>{1, 2}));
  // A null start is an empty chain, so nothing is freed or counted off.
  removeNodes(list, nullptr);
  EXPECT_EQ(list->length, 2);
}

TEST_F(ListTest, UpdatersOverwriteDataAndLinks) {
  pushBack(1);
  pushBack(2);
  int v = 7;
  updateNodeData(list, list->first, &v);
  EXPECT_EQ(values(), (std::vector<int>{7, 2}));
  ListNode* second = list->first->next;
  // Kept because the list can no longer reach this node once first is moved to the second one.
  ListNode* first = list->first;
  updatelistFirst(list, second);
  // The length is set by hand to match the shortened chain.
  updatelistLength(list, 1);
  EXPECT_EQ(values(), (std::vector<int>{2}));
  EXPECT_EQ(listLen(list), 1);
  // The detached node is outside the chain that TearDown releases, so the test has to free it
  // itself.
  freeNode(first);
}

TEST_F(ListTest, LinkedListErrorTexts) {
  // A non-null node without data gets past the node check and reaches the data check. It lives on
  // the stack, so it must never be linked into the list or freed.
  ListNode bare{nullptr, nullptr};
  struct Case {
    // Shown when a row fails; many rows share one message, so the text alone would not tell which
    // call went wrong.
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  int v = 1;
  // Rows that test a null list pass valid other arguments where there are any, so only the list
  // check can fire. The rows for an empty list depend on no earlier row having pushed anything
  // into it.
  const Case cases[] = {
      {"push front", [&] { listPushFront(nullptr, &v); }, "invalid list-pointer"},
      {"push back", [&] { listPushBack(nullptr, &v); }, "invalid list-pointer"},
      {"length", [&] { listLen(nullptr); }, "invalid list-pointer"},
      {"first data", [&] { listFirstData(nullptr); }, "invalid list-pointer"},
      {"last data", [&] { listLastData(nullptr); }, "invalid list-pointer"},
      {"first node", [&] { listFirstNode(nullptr); }, "invalid list-pointer"},
      {"update data", [&] { updateNodeData(nullptr, &bare, &v); }, "invalid list-pointer"},
      {"update next", [&] { updateNodeNext(nullptr, &bare, nullptr); }, "invalid list-pointer"},
      {"update first", [&] { updatelistFirst(nullptr, &bare); }, "invalid list-pointer"},
      {"update length", [&] { updatelistLength(nullptr, 0); }, "invalid list-pointer"},
      {"empty first data", [&] { listFirstData(list); }, "empty list"},
      {"empty last data", [&] { listLastData(list); }, "empty list"},
      {"empty first node", [&] { listFirstNode(list); }, "invalid fist list-pointer"},
      {"next of none", [&] { listNextNode(nullptr); }, "invalid list-node"},
      {"data of none", [&] { listNodeData(nullptr); }, "invalid list-node"},
      {"update data of none", [&] { updateNodeData(list, nullptr, &v); }, "invalid list-node"},
      {"update next of none", [&] { updateNodeNext(list, nullptr, nullptr); }, "invalid list-node"},
      {"first := none", [&] { updatelistFirst(list, nullptr); }, "invalid list-node"},
      {"data of bare node", [&] { listNodeData(&bare); }, "invalid data node"},
      {"update bare node", [&] { updateNodeData(list, &bare, &v); }, "invalid data node"},
  };
  for (const Case& c : cases) {
    // errorOf comes back after the raised error, so one test can run every row. The whole text is
    // compared, including the padded stream and type columns, so extra output would fail too.
    EXPECT_EQ(errorOf(c.call), std::string("assert            | debug   | ") + c.message + "\n")
        << c.what;
  }
}

TEST_F(ListTest, NoneIsIgnoredByTheReleases) {
  // There is nothing to compare: the test passes if these calls return, unlike the accessors,
  // which raise an error on a null list.
  freeList(nullptr);
  listClear(nullptr);
  freeDoubleEndedList(nullptr);
  clearDoubleEndedList(nullptr);
}

// Callback shared by both print functions. The last word shows what came as the third argument:
// "data" if it is the item pointer again, "node" if it is something else, as with the double ended
// list.
void printItem(void* data, int stream, void* third) {
  infoStreamPrint(stream, 0, "item %d at %s", *static_cast<int*>(data),
                  data == third ? "data" : "node");
}

TEST_F(ListTest, PrintListWalksLengthNodesOnAnActiveStream) {
  pushBack(1);
  pushBack(2);
  // On an inactive stream neither the header nor the callback's lines appear.
  EXPECT_EQ(stdoutOf([&] { printList(list, LOG_NLS_EXTRAPOLATE, printItem); }), "");
  useStream[LOG_NLS_EXTRAPOLATE] = 1;
  // The itemSize of 4 is the sizeof(int) given to allocList. The lines after the header are
  // indented one step, and the callback's lines land in the same block because printItem logs to
  // the stream it is given.
  EXPECT_EQ(stdoutOf([&] { printList(list, LOG_NLS_EXTRAPOLATE, printItem); }),
            "LOG_NLS_EXTRAPOLATE | info    | Printing list:\n"
            "|                 | |       | | itemSize: 4 [size of one item in bytes]\n"
            "|                 | |       | | length: 2\n"
            "|                 | |       | | item 1 at data\n"
            "|                 | |       | | item 2 at data\n");
  // The header opens an indentation level; it must be closed again, or later messages on this
  // stream would stay indented.
  EXPECT_EQ(level[LOG_NLS_EXTRAPOLATE], 0);
}

TEST_F(ListTest, PrintListRaisesWhenTheChainIsShorterThanTheLength) {
  useStream[LOG_UTIL] = 1;
  pushBack(1);
  // Claims two items while the chain has one. Printing counts by length, so it prints item 1, then
  // meets a null node and raises the error after the partial output.
  updatelistLength(list, 2);
  EXPECT_EQ(errorOf([&] { printList(list, LOG_UTIL, printItem); }),
            "LOG_UTIL          | info    | Printing list:\n"
            "|                 | |       | | itemSize: 4 [size of one item in bytes]\n"
            "|                 | |       | | length: 2\n"
            "|                 | |       | | item 1 at data\n"
            "assert            | debug   | list element is NULL\n");
  // Restores the true count, so TearDown gets a list whose length agrees with its chain.
  updatelistLength(list, 1);
}

// --- DoubleEndedList ---

TEST_F(ListTest, DoubleEndedPushesLinkBothWays) {
  EXPECT_EQ(doubleEndedListLen(del), 0);
  // The first push fills an empty list from the back; the next two extend it at each end, giving
  // 1, 2, 3.
  delBack(2);
  delFront(1);
  delBack(3);
  EXPECT_EQ(forwards(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(backwards(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(doubleEndedListLen(del), 3);
  EXPECT_EQ(*static_cast<int*>(firstDataDoubleEndedList(del)), 1);
  EXPECT_EQ(*static_cast<int*>(lastDataDoubleEndedList(del)), 3);

  int v = 8;
  // This node belongs to no list: it has its own copy of the value and null links, and the test
  // must free it.
  DoubleEndedListNode* node = createNodeDoubleEndedList(&v, sizeof v);
  v = 9;
  EXPECT_EQ(value(node), 8);
  EXPECT_EQ(node->previous, nullptr);
  EXPECT_EQ(node->next, nullptr);
  freeNodeDoubleEndedList(node);
}

TEST_F(ListTest, DoubleEndedInsertLinksBothNeighbours) {
  delBack(1);
  delBack(3);
  int v = 2;
  insertDoubleEndedList(del, getFirstNodeDoubleEndedList(del), &v);
  // The backward walk shows that 3 now points back to the new 2, not to 1.
  EXPECT_EQ(backwards(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(forwards(), (std::vector<int>{1, 2, 3}));
  v = 4;
  // Inserting after the last node has no right neighbour to relink, so last has to move to the new
  // node instead.
  insertDoubleEndedList(del, getLastNodeDoubleEndedList(del), &v);
  EXPECT_EQ(*static_cast<int*>(lastDataDoubleEndedList(del)), 4);
  EXPECT_EQ(backwards(), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(doubleEndedListLen(del), 4);
}

TEST_F(ListTest, DoubleEndedRemovalRelinksAndEmpties) {
  for (int v : {1, 2, 3, 4}) delBack(v);
  // Takes out 2 from the middle, so 1 and 3 must be joined in both directions.
  removeNodeDoubleEndedList(del, getNextNodeDoubleEndedList(getFirstNodeDoubleEndedList(del)));
  EXPECT_EQ(forwards(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(backwards(), (std::vector<int>{4, 3, 1}));
  removeFirstDoubleEndedList(del);
  EXPECT_EQ(backwards(), (std::vector<int>{4, 3}));
  removeLastDoubleEndedList(del);
  EXPECT_EQ(forwards(), (std::vector<int>{3}));
  // The survivor, 3, has lost neighbours on both sides through different calls, so both of its
  // links must be null.
  EXPECT_EQ(getPreviousNodeDoubleEndedList(getFirstNodeDoubleEndedList(del)), nullptr);
  EXPECT_EQ(getNextNodeDoubleEndedList(getFirstNodeDoubleEndedList(del)), nullptr);
  // Removing the only node has to clear first and last together.
  removeNodeDoubleEndedList(del, getFirstNodeDoubleEndedList(del));
  EXPECT_EQ(del->first, nullptr);
  EXPECT_EQ(del->last, nullptr);
  EXPECT_EQ(doubleEndedListLen(del), 0);
  // Nothing to remove: nothing happens.
  removeFirstDoubleEndedList(del);
  removeLastDoubleEndedList(del);
  removeNodeDoubleEndedList(del, nullptr);
  removeFirstDoubleEndedList(nullptr);
  removeLastDoubleEndedList(nullptr);
  EXPECT_EQ(doubleEndedListLen(del), 0);
}

// The kept node must not point at the freed ones: walking from it, or
// removing it, would touch released memory.
TEST_F(ListTest, ClearingAroundANodeLeavesItAsTheEnd) {
  for (int v : {1, 2, 3, 4, 5}) delBack(v);
  // Two steps from the first node lead to the one holding 3, with two nodes on either side.
  DoubleEndedListNode* middle =
      getNextNodeDoubleEndedList(getNextNodeDoubleEndedList(getFirstNodeDoubleEndedList(del)));
  // Frees 1 and 2 but keeps the given node, so the length goes from 5 to 3 and middle becomes
  // first.
  clearBeforeNodeDoubleEndedList(del, middle);
  EXPECT_EQ(getFirstNodeDoubleEndedList(del), middle);
  EXPECT_EQ(getPreviousNodeDoubleEndedList(middle), nullptr);
  EXPECT_EQ(doubleEndedListLen(del), 3);
  EXPECT_EQ(backwards(), (std::vector<int>{5, 4, 3}));

  // Frees 4 and 5, which leaves middle as both first and last with a length of 1.
  clearAfterNodeDoubleEndedList(del, middle);
  EXPECT_EQ(getLastNodeDoubleEndedList(del), middle);
  EXPECT_EQ(getNextNodeDoubleEndedList(middle), nullptr);
  EXPECT_EQ(doubleEndedListLen(del), 1);
  EXPECT_EQ(forwards(), (std::vector<int>{3}));

  removeNodeDoubleEndedList(del, middle);
  EXPECT_EQ(del->first, nullptr);
  EXPECT_EQ(del->last, nullptr);
}

TEST_F(ListTest, DoubleEndedErrorTexts) {
  int v = 1;
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Rows with a null list and a null node expect the list message, which fixes the order of the
  // checks: list before node. The messages carry the function name, so no separate label is
  // needed. The empty list rows need del to stay empty throughout.
  const Case cases[] = {
      {[&] { pushFrontDoubleEndedList(nullptr, &v); },
       "pushFrontDoubleEndedList: invalid list-pointer"},
      {[&] { pushBackDoubleEndedList(nullptr, &v); },
       "pushBackDoubleEndedList: invalid list-pointer"},
      {[&] { insertDoubleEndedList(nullptr, nullptr, &v); },
       "insertDoubleEndedList: invalid list-pointer"},
      {[&] { insertDoubleEndedList(del, nullptr, &v); },
       "insertDoubleEndedList: invalid previous-node-pointer"},
      {[&] { clearBeforeNodeDoubleEndedList(nullptr, nullptr); },
       "clearBeforeNodeDoubleEndedList: invalid list-pointer"},
      {[&] { clearBeforeNodeDoubleEndedList(del, nullptr); },
       "clearBeforeNodeDoubleEndedList: empty list"},
      {[&] { clearAfterNodeDoubleEndedList(nullptr, nullptr); },
       "clearAfterNodeDoubleEndedList: invalid list-pointer"},
      {[&] { clearAfterNodeDoubleEndedList(del, nullptr); },
       "clearAfterNodeDoubleEndedList: empty list"},
      {[&] { firstDataDoubleEndedList(nullptr); },
       "firstDataDoubleEndedList: invalid list-pointer"},
      {[&] { firstDataDoubleEndedList(del); }, "firstDataDoubleEndedList: empty list"},
      {[&] { lastDataDoubleEndedList(nullptr); }, "lastDataDoubleEndedList: invalid list-pointer"},
      {[&] { lastDataDoubleEndedList(del); }, "lastDataDoubleEndedList: empty list"},
      {[&] { dataDoubleEndedList(nullptr); }, "dataDoubleEndedList: invalid node-pointer"},
      {[&] { doubleEndedListLen(nullptr); }, "doubleEndedListLen: invalid list-pointer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.call), std::string("assert            | debug   | ") + c.message + "\n");
  }
}

// Formats an address with %p so that expected text can be built at run time, as node addresses
// differ between runs.
std::string pointerText(const void* p) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

TEST_F(ListTest, DoubleEndedPrintHandsEachNodeToTheCallback) {
  delBack(1);
  delBack(2);
  EXPECT_EQ(stdoutOf([&] { doubleEndedListPrint(del, LOG_SPATIALDISTR, printItem); }), "");
  useStream[LOG_SPATIALDISTR] = 1;
  // The header includes the addresses of both end nodes, so the expected text is put together from
  // the live list. The items end in "node" because this function passes the callback the node as
  // third argument, where printList passes the data.
  EXPECT_EQ(stdoutOf([&] { doubleEndedListPrint(del, LOG_SPATIALDISTR, printItem); }),
            "LOG_SPATIALDISTR  | info    | Printing double ended list:\n"
            "|                 | |       | | list length: 2, size of each item data: 4 (bytes)\n"
            "|                 | |       | | Pointer to first: " +
                pointerText(del->first) +
                "\n"
                "|                 | |       | | Pointer to last: " +
                pointerText(del->last) +
                "\n"
                "|                 | |       | | item 1 at node\n"
                "|                 | |       | | item 2 at node\n");
  // As with printList, the indentation opened by the header must be closed when printing ends.
  EXPECT_EQ(level[LOG_SPATIALDISTR], 0);
}

}  // namespace
