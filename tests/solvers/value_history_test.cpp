/*
 * Exercises a history of solver value vectors, each stored with its time, by adding to it,
 * extrapolating from it, trimming it and logging. The fixture allocates a single history per test,
 * so the helpers work on list 0. Tests fill it through add() or addThree(), call the code under
 * test, then read the linked nodes back with times() and newestValues(). Front position means most
 * recently added, which need not be the latest time. The logging tests switch on one stream and
 * compare the captured standard output text in full.
 */
#include "solvers/value_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// List errors unwind through the calling thread's record.
class ValueHistoryTest : public vux_test::CallingThreadTest {
 protected:
  ValueHistory history{};

  void SetUp() override {
    // The base goes first and is torn down last, so the thread record is in place for the list
    // calls in both directions.
    CallingThreadTest::SetUp();
    history = allocValueList(1);
  }
  void TearDown() override {
    freeValueList(&history, 1);
    CallingThreadTest::TearDown();
  }

  void add(double time, std::vector<double> values) {
    // The vector dies when add() returns while newestValues() reads the element later, so the
    // tests rely on the element holding its own values.
    addListElement(&history,
                   createValueElement(static_cast<uint32_t>(values.size()), time, values.data()));
  }
  // Solutions at times 0, 1 and 2; the second value is the same in all.
  void addThree() {
    add(0.0, {1.0, 5.0});
    add(1.0, {2.0, 5.0});
    add(2.0, {4.0, 5.0});
  }
  LinkedList* list() { return history.lists[0]; }
  static const ValueElement& element(ListNode* node) {
    return *static_cast<ValueElement*>(node->data);
  }
  // Walks from the front to the end and checks the stored length and tail pointer on the way, so
  // each test that compares times also notices a list left inconsistent by a trim or replacement.
  std::vector<double> times() {
    std::vector<double> out;
    for (ListNode* n = list()->first; n != nullptr; n = n->next) out.push_back(element(n).time);
    EXPECT_EQ(static_cast<size_t>(list()->length), out.size());
    if (!out.empty()) {
      EXPECT_EQ(list()->last->next, nullptr);
    }
    return out;
  }
  // Needs a list with at least one element, since the first node is read unchecked.
  std::vector<double> newestValues() {
    const ValueElement& e = element(list()->first);
    return std::vector<double>(e.values, e.values + e.size);
  }
};

TEST_F(ValueHistoryTest, GetValuesTakesTheSameTimeOrExtrapolatesFromTheTwoBefore) {
  struct Case {
    double time;
    std::vector<double> extrapolated;
    std::vector<double> old;
  };
  // At 3 the first value is 4 + (3 - 2) * (4 - 2) / (2 - 1) = 6, while old keeps the 4 stored at
  // time 2. At 1.5 it is 2 + 0.5 * (2 - 1) / (1 - 0) = 2.5. A time off by 1e-13 counts as equal:
  // extrapolating would give 4 + 2e-13, which the exact comparison would reject.
  const Case cases[] = {
      // Line through the solutions at 2 and 1; an unchanged value stays as it is.
      {3.0, {6.0, 5.0}, {4.0, 5.0}},
      // The newest solution before 1.5 is the one at 1, with its neighbour at 0.
      {1.5, {2.5, 5.0}, {2.0, 5.0}},
      {2.0, {4.0, 5.0}, {4.0, 5.0}},
      {2.0 + 1e-13, {4.0, 5.0}, {4.0, 5.0}},
      // Only the oldest solution lies before 0.5: nothing to extrapolate with.
      {0.5, {1.0, 5.0}, {1.0, 5.0}},
      // Earlier than every solution.
      {-1.0, {1.0, 5.0}, {1.0, 5.0}},
  };
  addThree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // No case expects -99, so an output that was left unwritten shows up as a mismatch.
    std::vector<double> extrapolated(2, -99.0);
    std::vector<double> old(2, -99.0);
    getValues(&history, c.time, extrapolated.data(), old.data());
    EXPECT_EQ(extrapolated, c.extrapolated);
    EXPECT_EQ(old, c.old);
  }
  // Six lookups must neither reorder nor drop elements.
  EXPECT_EQ(times(), (std::vector<double>{2.0, 1.0, 0.0}));
}

TEST_F(ValueHistoryTest, OneSolutionBeforeTheTimeIsTakenAsItIs) {
  add(1.0, {7.0});
  double extrapolated = 0.0;
  double old = 0.0;
  getValues(&history, 4.0, &extrapolated, &old);
  EXPECT_EQ(extrapolated, 7.0);
  EXPECT_EQ(old, 7.0);
}

TEST_F(ValueHistoryTest, ExtrapolationFormula) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The arguments are the wanted time, then the newer value and its time, then the older value and
  // its time: 4 + (3 - 2) * (4 - 2) / (2 - 1) = 6.
  EXPECT_EQ(extrapolateValues(3.0, 4.0, 2.0, 2.0, 1.0), 6.0);
  EXPECT_EQ(extrapolateValues(0.5, 4.0, 2.0, 2.0, 1.0), 1.0);
  // Equal values or equal times give the newer value.
  EXPECT_EQ(extrapolateValues(3.0, 4.0, 2.0, 4.0, 1.0), 4.0);
  // The time difference 2 - 2 would otherwise be the divisor.
  EXPECT_EQ(extrapolateValues(3.0, 4.0, 2.0, 1.0, 2.0), 4.0);
  // NaN equals nothing, so it goes through the formula.
  EXPECT_TRUE(std::isnan(extrapolateValues(3.0, nan, 2.0, nan, 1.0)));
}

TEST_F(ValueHistoryTest, GetValuesOnAnEmptyHistoryRaises) {
  double extrapolated = 0.0;
  double old = 0.0;
  // Starts as true, so a false afterwards can only come from the protected call reporting the
  // raise.
  bool completed = true;
  const std::string out = stdoutOf([&] {
    completed = jex_protect(&td, Protect::Both, kKeepStage,
                            [&] { getValues(&history, 0.0, &extrapolated, &old); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out, "assert            | debug   | empty list\n");
}

TEST_F(ValueHistoryTest, NewTimesGoInFrontAlsoAfterAStepBack) {
  addThree();
  // Time 1.5 goes ahead of 2, so the list follows the order of adding and is not sorted by time.
  add(1.5, {3.0, 5.0});
  EXPECT_EQ(times(), (std::vector<double>{1.5, 2.0, 1.0, 0.0}));
  EXPECT_EQ(newestValues(), (std::vector<double>{3.0, 5.0}));
}

TEST_F(ValueHistoryTest, SameTimeReplacesTheNewest) {
  addThree();
  // The replacement also takes over the new time: 2 + 1e-13 is a different double from 2, and
  // times() is compared exactly.
  add(2.0 + 1e-13, {9.0, 8.0});
  EXPECT_EQ(times(), (std::vector<double>{2.0 + 1e-13, 1.0, 0.0}));
  EXPECT_EQ(newestValues(), (std::vector<double>{9.0, 8.0}));
}

TEST_F(ValueHistoryTest, ReplacingInALongHistoryKeepsTheFiveNewest) {
  for (int k = 0; k < 12; ++k) add(k, {static_cast<double>(k)});
  // Twelve distinct times trim nothing. Adding 11 again does: the new element plus those at 10, 9,
  // 8 and 7 make five.
  EXPECT_EQ(times().size(), 12u);
  add(11.0, {-1.0});
  EXPECT_EQ(times(), (std::vector<double>{11.0, 10.0, 9.0, 8.0, 7.0}));
  EXPECT_EQ(newestValues(), (std::vector<double>{-1.0}));
  // The trimmed list still appends at its new end.
  add(6.0, {6.0});
  // The element at 6 lands in front although it is the earliest, and times() confirms that the one
  // at 7 is still the tail.
  EXPECT_EQ(times(), (std::vector<double>{6.0, 11.0, 10.0, 9.0, 8.0, 7.0}));
}

TEST_F(ValueHistoryTest, CleanByTimeCutsBackToTheSolutionsBefore) {
  struct Case {
    double time;
    std::vector<double> left;
  };
  // Apart from the first case, the one element left has the latest time not after the given one.
  // For 1.5, the elements at 3 and 2 are too late and the one at 0 is older than needed, which
  // leaves 1.
  const Case cases[] = {
      {-1.0, {0.0}},  // the oldest always stays
      {0.0, {0.0}},
      {1.5, {1.0}},
      {1.0, {1.0}},
      {3.0, {3.0}},
      {5.0, {3.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Empties what the previous case left, so every case starts from 3, 2, 1, 0.
    cleanValueList(&history, nullptr);
    for (int k = 0; k < 4; ++k) add(k, {static_cast<double>(k)});
    cleanValueListbyTime(&history, c.time);
    EXPECT_EQ(times(), c.left);
  }
}

TEST_F(ValueHistoryTest, CleanByTimeLeavesShortHistoriesAlone) {
  cleanValueListbyTime(&history, 1.0);
  EXPECT_EQ(times(), std::vector<double>{});
  add(5.0, {1.0});
  // The lone element stays even though 5 lies after the cut at 1.
  cleanValueListbyTime(&history, 1.0);
  EXPECT_EQ(times(), std::vector<double>{5.0});
}

TEST_F(ValueHistoryTest, CleanValueListKeepsUpToTheGivenElementOrEmpties) {
  addThree();
  // The given node is the last one kept: the second node holds time 1, so only the element at 0
  // goes.
  cleanValueList(&history, list()->first->next);
  EXPECT_EQ(times(), (std::vector<double>{2.0, 1.0}));
  add(3.0, {0.0, 0.0});
  EXPECT_EQ(times(), (std::vector<double>{3.0, 2.0, 1.0}));
  cleanValueList(&history, nullptr);
  EXPECT_EQ(times(), std::vector<double>{});
  // times() skips its tail check on an empty list, so the reset of the tail pointer is checked
  // here.
  EXPECT_EQ(list()->last, nullptr);
}

TEST_F(ValueHistoryTest, LogsNothingWhileTheStreamIsOff) {
  const std::string out = stdoutOf([&] {
    addThree();
    // Repeating time 2 takes the replacement path, so that is covered along with lookup, trimming
    // and listing.
    add(2.0, {1.0, 1.0});
    double extrapolated[2];
    double old[2];
    getValues(&history, 3.0, extrapolated, old);
    cleanValueListbyTime(&history, 1.0);
    printValuesListTimes(&history);
  });
  EXPECT_EQ(out, "");
}

TEST_F(ValueHistoryTest, LogsTheExtrapolation) {
  add(0.0, {1.0});
  add(1.0, {2.0});
  // Switched on after the adds, so the expected text holds only the lines of the lookup.
  useStream[LOG_NLS_EXTRAPOLATE] = 1;
  double extrapolated = 0.0;
  double old = 0.0;
  const std::string out = stdoutOf([&] { getValues(&history, 3.0, &extrapolated, &old); });
  EXPECT_EQ(out,
            "LOG_NLS_EXTRAPOLATE | info    | Get values for time 3 in a list of size 2\n"
            "|                 | |       | | Searching current element:\n"
            "|                 | |       | | Element(size 1) at time 1 \n"
            "|                 | |       | | |  oldValues[0] = 2\n"
            "|                 | |       | | found element to use for extrapolation.\n"
            "|                 | |       | | Use following elements for calculation:\n"
            "|                 | |       | | Element(size 1) at time 1 \n"
            "|                 | |       | | |  oldValues[0] = 2\n"
            "|                 | |       | | Element(size 1) at time 0 \n"
            "|                 | |       | | |  oldValues[0] = 1\n");
  // 2 + (3 - 1) * (2 - 1) / (1 - 0) = 4.
  EXPECT_EQ(extrapolated, 4.0);
  // Every opened message block must be closed again, or later messages would come out indented.
  EXPECT_EQ(level[LOG_NLS_EXTRAPOLATE], 0);
}

TEST_F(ValueHistoryTest, LogsTheReplacementAndTheListing) {
  add(1.0, {2.0});
  useStream[LOG_NLS_EXTRAPOLATE] = 1;
  const std::string out = stdoutOf([&] {
    // The same time as the element added before logging began, so the log shows a replacement and
    // the listing has one entry.
    add(1.0, {3.0});
    printValuesListTimes(&history);
    cleanValueList(&history, nullptr);
    printValuesListTimes(&history);
  });
  EXPECT_EQ(out,
            "LOG_NLS_EXTRAPOLATE | info    | Create Element\n"
            "LOG_NLS_EXTRAPOLATE | info    | Adding element in a list of size 1\n"
            "|                 | |       | | Element(size 1) at time 1 \n"
            "|                 | |       | | |  oldValues[0] = 3\n"
            "|                 | |       | | Search position of new element\n"
            "|                 | |       | | Next node of list is element:\n"
            "|                 | |       | | Element(size 1) at time 1 \n"
            "|                 | |       | | |  oldValues[0] = 2\n"
            "|                 | |       | | replace element.\n"
            "LOG_NLS_EXTRAPOLATE | info    | Print all elements\n"
            "|                 | |       | | Element 0 at time 1\n"
            "LOG_NLS_EXTRAPOLATE | info    | Print all elements\n"
            "|                 | |       | | List is empty!\n");
  EXPECT_EQ(level[LOG_NLS_EXTRAPOLATE], 0);
}

}  // namespace
