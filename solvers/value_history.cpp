/*
 * Keeps solution vectors with their times in a linked list, the most recent in front, and derives
 * start values for a later solve from them. A record filled by createValueElement is copied into
 * the list by addListElement and read by getValues, which walks from the front to the first
 * solution not later than the wanted time. A node holds the record, and the record points to a
 * separately allocated vector, so that vector has to be released before its node is removed or
 * overwritten. Apart from allocation and release, all work is done on the first list.
 */
#include "solvers/value_history.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/list.h"
#include "util/log_stream.h"

namespace {

constexpr int kStream = LOG_NLS_EXTRAPOLATE;

LinkedList* firstList(ValueHistory* history) { return history->lists[0]; }

ValueElement* elementOf(ListNode* node) { return static_cast<ValueElement*>(node->data); }

bool sameTime(double a, double b) { return std::fabs(a - b) <= kValueHistoryTimeTolerance; }

void copyValues(const ValueElement* element, double* target) {
  memcpy(target, element->values, sizeof(double) * element->size);
}

// The list frees only its copies of the records, so the value vectors go first.
void releaseChain(LinkedList* list, ListNode* node) {
  for (ListNode* n = node; n != nullptr; n = n->next) {
    free(elementOf(n)->values);
    // Cleared so that no record still in the list points to freed memory while removeNodes takes
    // it out.
    elementOf(n)->values = nullptr;
  }
  removeNodes(list, node);
}

// Makes keep the last node. The tail is released first, since keep->next is the way to reach it.
void dropOlderThan(LinkedList* list, ListNode* keep) {
  releaseChain(list, keep->next);
  keep->next = nullptr;
  list->last = keep;
}

void emptyList(LinkedList* list) {
  releaseChain(list, list->first);
  list->first = nullptr;
  list->last = nullptr;
  list->length = 0;
}

}  // namespace

ValueHistory allocValueList(uint32_t count) {
  ValueHistory history{};
  history.lists = static_cast<LinkedList**>(calloc(count > 0 ? count : 1, sizeof(LinkedList*)));
  if (history.lists == nullptr) {
    throwStreamPrint(nullptr, "out of memory");
  }
  history.count = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    history.lists[i] = allocList(sizeof(ValueElement));
  }
  return history;
}

// The count must not exceed the one given to allocValueList. Clearing the array pointer makes a
// second call return at once.
void freeValueList(ValueHistory* history, uint32_t count) {
  if (history->lists == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (history->lists[i] == nullptr) continue;
    emptyList(history->lists[i]);
    freeList(history->lists[i]);
  }
  free(history->lists);
  history->lists = nullptr;
  history->count = 0;
}

ValueElement* createValueElement(uint32_t size, double time, const double* values) {
  auto* element = static_cast<ValueElement*>(malloc(sizeof(ValueElement)));
  auto* copy = static_cast<double*>(malloc(sizeof(double) * (size > 0 ? size : 1)));
  // One of the two allocations may have succeeded, so both are freed before the throw;
  // free(nullptr) does nothing.
  if (element == nullptr || copy == nullptr) {
    free(element);
    free(copy);
    throwStreamPrint(nullptr, "out of memory");
  }
  memcpy(copy, values, sizeof(double) * size);
  element->time = time;
  element->size = size;
  element->values = copy;
  infoStreamPrint(kStream, 1, "Create Element");
  messageClose(kStream);
  return element;
}

// For a record that was not handed to addListElement, which frees the record itself and leaves the
// vector to the list.
void freeValue(ValueElement* element) {
  if (element == nullptr) return;
  free(element->values);
  free(element);
}

// Evaluates at t the line through (ta, a) and (tb, b). With a = 4 at time 2, b = 2 at time 1 and t
// = 3 the result is (4 - 2) * (2 / 1) + 2 = 6. Equal times would divide by zero, so they give a.
double extrapolateValues(double t, double a, double ta, double b, double tb) {
  if (a == b || ta == tb) return a;
  return (a - b) * ((t - tb) / (ta - tb)) + b;
}

void printValueElement(const ValueElement* element) {
  if (!useStream[kStream]) return;
  infoStreamPrint(kStream, 1, "Element(size %d) at time %g ", static_cast<int>(element->size),
                  element->time);
  for (uint32_t i = 0; i < element->size; ++i) {
    infoStreamPrint(kStream, 0, " oldValues[%d] = %g", static_cast<int>(i), element->values[i]);
  }
  messageClose(kStream);
}

void printValuesListTimes(ValueHistory* history) {
  if (!useStream[kStream]) return;
  LinkedList* list = firstList(history);
  infoStreamPrint(kStream, 1, "Print all elements");
  if (list->length == 0) {
    infoStreamPrint(kStream, 0, "List is empty!");
  }
  int index = 0;
  for (ListNode* n = list->first; n != nullptr; n = n->next, ++index) {
    infoStreamPrint(kStream, 0, "Element %d at time %g", index, elementOf(n)->time);
  }
  messageClose(kStream);
}

// Takes over the element: its record is freed at the end, so the caller must not use the pointer
// afterwards.
void addListElement(ValueHistory* history, ValueElement* element) {
  LinkedList* list = firstList(history);
  infoStreamPrint(kStream, 1, "Adding element in a list of size %d", static_cast<int>(list->length));
  printValueElement(element);

  if (list->length == 0) {
    infoStreamPrint(kStream, 0, "List is empty add just.");
    listPushFront(list, element);
  } else if (std::fabs(elementOf(list->first)->time - element->time) >
             kValueHistoryTimeTolerance) {
    // Also a solution earlier than the newest goes in front: after a step
    // back it is the most recent one.
    infoStreamPrint(kStream, 0, "First Value list element is:");
    printValueElement(elementOf(list->first));
    infoStreamPrint(kStream, 0, "so new element is added before.");
    listPushFront(list, element);
  } else {
    infoStreamPrint(kStream, 0, "Search position of new element");
    ListNode* passed = list->first;
    ListNode* node = list->first;
    ListNode* stop = nullptr;
    int k = 0;
    for (;;) {
      ValueElement* current = elementOf(node);
      infoStreamPrint(kStream, 0, "Next node of list is element:");
      printValueElement(current);
      if (sameTime(current->time, element->time)) {
        infoStreamPrint(kStream, 0, "replace element.");
        // The node's record holds the pointer to the old vector, so the vector is freed before the
        // record is overwritten.
        free(current->values);
        updateNodeData(list, node, element);
        stop = node;
        break;
      }
      if (element->time > current->time) {
        infoStreamPrint(kStream, 0, "Insert element before last output element.");
        listInsert(list, passed, element);
        stop = node;
        break;
      }
      ++k;
      passed = node;
      node = node->next;
      if (node == nullptr) {
        infoStreamPrint(kStream, 0, "Search finished last element reached");
        infoStreamPrint(kStream, 0, "Insert element before last output element.");
        listInsert(list, passed, element);
        break;
      }
    }
    // A solution at a time already stored means the run is repeating a
    // step: keep only a few solutions around it.
    if (stop != nullptr && k <= 2 && list->length >= 11) {
      // With the front element replaced, k is 0 and reached moves four nodes on: the five
      // solutions in front stay and the rest of eleven or more is dropped.
      ListNode* reached = stop;
      for (int i = 0; i < 4 - k && reached != nullptr; ++i) reached = reached->next;
      if (reached != nullptr) dropOlderThan(list, reached);
    }
  }
  // The list holds its own copy of the record; the values now belong to it.
  free(element);
  messageClose(kStream);
}

void getValues(ValueHistory* history, double time, double* extrapolated, double* old) {
  LinkedList* list = firstList(history);
  listFirstData(list);  // an empty history is an error
  infoStreamPrint(kStream, 1, "Get values for time %g in a list of size %d", time,
                  static_cast<int>(list->length));
  // No end condition is needed, because the last node takes one of the breaks below.
  for (ListNode* node = list->first;; node = node->next) {
    ValueElement* current = elementOf(node);
    infoStreamPrint(kStream, 0, "Searching current element:");
    printValueElement(current);
    if (sameTime(current->time, time)) {
      infoStreamPrint(kStream, 0, "take element with the same time.");
      copyValues(current, extrapolated);
      copyValues(current, old);
      infoStreamPrint(kStream, 0, "take just old values.");
      break;
    }
    // Later solutions have been skipped by now. With solutions at 3, 2 and 1 and a wanted time of
    // 2.5, the values 20 at 2 and 10 at 1 give 10 * 1.5 + 10 = 25.
    if (time > current->time) {
      infoStreamPrint(kStream, 0, "found element to use for extrapolation.");
      if (node->next == nullptr) {
        copyValues(current, extrapolated);
        copyValues(current, old);
        infoStreamPrint(kStream, 0, "take just old values.");
      } else {
        ValueElement* older = elementOf(node->next);
        infoStreamPrint(kStream, 0, "Use following elements for calculation:");
        printValueElement(current);
        printValueElement(older);
        // The count comes from the element in front, so the older one must hold at least as many
        // values.
        for (uint32_t i = 0; i < current->size; ++i) {
          extrapolated[i] = extrapolateValues(time, current->values[i], current->time,
                                              older->values[i], older->time);
        }
        copyValues(current, old);
      }
      break;
    }
    // The stored solutions are all later than the wanted time, so the last one in the list is
    // taken unchanged.
    if (node->next == nullptr) {
      infoStreamPrint(kStream, 0, "reached end of list.");
      copyValues(current, extrapolated);
      copyValues(current, old);
      infoStreamPrint(kStream, 0, "take just old values.");
      break;
    }
  }
  messageClose(kStream);
}

void cleanValueList(ValueHistory* history, ListNode* keep) {
  LinkedList* list = firstList(history);
  if (keep == nullptr) {
    emptyList(list);
    return;
  }
  infoStreamPrint(kStream, 0, "cleanValueList length: %d", static_cast<int>(list->length));
  dropOlderThan(list, keep);
}

// Removes solutions later than the given time from the front, keeps the first one at or before it
// and drops those behind it: times 5, 4, 3, 2 with time 3.5 leave just 3. The comparison is exact,
// without the tolerance that getValues applies.
void cleanValueListbyTime(ValueHistory* history, double time) {
  LinkedList* list = firstList(history);
  if (list->length == 0) return;
  printValuesListTimes(history);
  ListNode* node = list->first;
  // The last element is not examined, so a history that held something still holds one element
  // afterwards.
  while (node->next != nullptr) {
    ValueElement* current = elementOf(node);
    if (time >= current->time) {
      cleanValueList(history, node);
      infoStreamPrint(kStream, 0, "New list length %d: ", static_cast<int>(list->length));
      printValuesListTimes(history);
      infoStreamPrint(kStream, 0, "Done!");
      return;
    }
    infoStreamPrint(kStream, 0, "cleanValueListbyTime %g check element: ", time);
    printValueElement(current);
    free(current->values);
    listPopFront(list);
    node = list->first;
  }
}
