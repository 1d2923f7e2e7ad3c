/*
 * Implements a singly linked list and a double-ended list that own a malloc'd, bytewise copy of
 * each item, with the item size fixed when the list is allocated. Shared templates allocate list
 * records, build nodes and clear chains for both kinds, while the functions after them do the
 * linking and pointer checks. Insertions build the complete node before touching a link, so
 * running out of memory leaves the list as it was. An empty list has both ends null and length 0,
 * and the pushes rely on that to spot the first item. Data accessors return the stored copy
 * itself, which is valid only until its node is freed. Failed checks go through throwStreamPrint,
 * and the code after them relies on it not returning.
 */
#include "util/list.h"

#include <cstdlib>
#include <cstring>

#include "util/log_stream.h"

namespace {

// Both list kinds keep first, last, itemSize and length, and their nodes a
// data copy and next; the helpers below serve both.
template <class List>
List* newListRecord(uint32_t itemSize) {
  // The record comes from malloc, so no constructor runs and the fields have to be set by hand
  // below; the matching release is free, not delete.
  auto* list = static_cast<List*>(malloc(sizeof(List)));
  if (list == nullptr) {
    throwStreamPrint(nullptr, "out of memory");
  }
  list->first = nullptr;
  list->last = nullptr;
  list->itemSize = itemSize;
  list->length = 0;
  return list;
}

// Both blocks or neither: a node is never left without its item copy.
template <class Node>
Node* newNodeWithCopy(const void* data, uint32_t itemSize, const char* outOfMemory) {
  auto* node = static_cast<Node*>(malloc(sizeof(Node)));
  void* copy = malloc(itemSize);
  if (node == nullptr || copy == nullptr) {
    // Either pointer may be the one that failed; free accepts null, so both can be released
    // without asking which.
    free(node);
    free(copy);
    throwStreamPrint(nullptr, "%s", outOfMemory);
  }
  // Exactly itemSize bytes are read from data, so it must point to at least that many. The copy is
  // shallow: pointers inside an item still refer to the caller's objects.
  memcpy(copy, data, itemSize);
  *node = Node{};
  node->data = copy;
  return node;
}

// Releases the item copy before the node that holds its address. Neighbours and the list's length
// are not touched, and node must not be null.
template <class Node>
void freeNodeWithCopy(Node* node) {
  free(node->data);
  free(node);
}

// Empties the list but keeps the record and its itemSize, so it can be filled again. A null list
// is accepted.
template <class List>
void clearNodes(List* list) {
  if (list == nullptr) return;
  auto* node = list->first;
  while (node != nullptr) {
    // The link is read before the node is freed, since it lives in that node's memory.
    auto* next = node->next;
    freeNodeWithCopy(node);
    node = next;
  }
  list->first = nullptr;
  list->last = nullptr;
  list->length = 0;
}

void requireList(const LinkedList* list) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "invalid list-pointer");
  }
}

void requireNode(const ListNode* node) {
  if (node == nullptr) {
    throwStreamPrint(nullptr, "invalid list-node");
  }
}

}  // namespace

LinkedList* allocList(uint32_t itemSize) { return newListRecord<LinkedList>(itemSize); }

// The nodes go first, because the chain is reachable only through the record. Null is ignored.
void freeList(LinkedList* list) {
  if (list == nullptr) return;
  listClear(list);
  free(list);
}

void listClear(LinkedList* list) { clearNodes(list); }

// Frees the node without unlinking it; the caller must already have taken it out of the chain, as
// listPopFront does.
void freeNode(ListNode* node) { freeNodeWithCopy(node); }

void listPushFront(LinkedList* list, const void* data) {
  requireList(list);
  ListNode* node = newNodeWithCopy<ListNode>(data, list->itemSize, "out of memory");
  node->next = list->first;
  // In an empty list the new node is also the last one. Otherwise the last node stays where it is.
  if (list->first == nullptr) {
    list->last = node;
  }
  list->first = node;
  list->length++;
}

void listPushBack(LinkedList* list, const void* data) {
  requireList(list);
  ListNode* node = newNodeWithCopy<ListNode>(data, list->itemSize, "out of memory");
  if (list->first == nullptr) {
    list->first = node;
  } else {
    list->last->next = node;
  }
  list->last = node;
  list->length++;
}

// Inserts directly after prevNode, which must be a node of this list; neither pointer is checked.
// With A, C and prevNode A, a new B takes over A's link to C, then A points to B, and the length
// goes from 2 to 3.
void listInsert(LinkedList* list, ListNode* prevNode, const void* data) {
  ListNode* node = newNodeWithCopy<ListNode>(data, list->itemSize, "out of memory");
  node->next = prevNode->next;
  prevNode->next = node;
  // Inserting behind the tail makes the new node the tail; without this a later listPushBack would
  // link over it.
  if (list->last == prevNode) {
    list->last = node;
  }
  list->length++;
}

int32_t listLen(const LinkedList* list) {
  requireList(list);
  return list->length;
}

void* listFirstData(LinkedList* list) {
  requireList(list);
  if (list->first == nullptr) {
    throwStreamPrint(nullptr, "empty list");
  }
  return list->first->data;
}

void* listLastData(LinkedList* list) {
  requireList(list);
  if (list->last == nullptr) {
    throwStreamPrint(nullptr, "empty list");
  }
  return list->last->data;
}

// Removing from an empty or null list does nothing, unlike reading its first item, which raises an
// error.
void listPopFront(LinkedList* list) {
  if (list == nullptr || list->first == nullptr) return;
  ListNode* node = list->first;
  list->first = node->next;
  freeNode(node);
  list->length--;
  // After the only node is removed, last would still point to freed memory, so it is reset
  // together with first.
  if (list->first == nullptr) {
    list->last = nullptr;
  }
}

// Frees node and everything behind it, lowering the length once for each. The links leading to the
// chain are left alone: with A, B, C and node B, the length drops from 3 to 1, while A's next and
// the list's last need to be reset by the caller.
void removeNodes(LinkedList* list, ListNode* node) {
  while (node != nullptr) {
    ListNode* next = node->next;
    freeNode(node);
    list->length--;
    node = next;
  }
}

// An empty list raises an error here instead of giving null, so callers test the length first.
ListNode* listFirstNode(LinkedList* list) {
  requireList(list);
  if (list->first == nullptr) {
    throwStreamPrint(nullptr, "invalid fist list-pointer");
  }
  return list->first;
}

// Gives null at the tail, which ends a walk over the list.
ListNode* listNextNode(ListNode* node) {
  requireNode(node);
  return node->next;
}

void* listNodeData(ListNode* node) {
  requireNode(node);
  if (node->data == nullptr) {
    throwStreamPrint(nullptr, "invalid data node");
  }
  return node->data;
}

// Overwrites the stored copy in place with itemSize bytes, so pointers obtained earlier from
// listNodeData see the new content. The source must not overlap the copy, as memcpy requires.
void updateNodeData(LinkedList* list, ListNode* node, const void* data) {
  requireList(list);
  requireNode(node);
  if (node->data == nullptr) {
    throwStreamPrint(nullptr, "invalid data node");
  }
  memcpy(node->data, data, list->itemSize);
}

// Changes this one link only. The list's last and length keep their values, so a caller that cuts
// or extends the chain has to bring them in line.
void updateNodeNext(LinkedList* list, ListNode* node, ListNode* next) {
  requireList(list);
  requireNode(node);
  node->next = next;
}

// Nodes that are no longer reachable from the new first are not freed, and last and length are not
// adjusted.
void updatelistFirst(LinkedList* list, ListNode* node) {
  requireList(list);
  requireNode(node);
  list->first = node;
}

// Sets the stored count without looking at the chain; printList walks exactly this many nodes.
void updatelistLength(LinkedList* list, int32_t length) {
  requireList(list);
  list->length = length;
}

void printList(LinkedList* list, int stream, ListPrintFunction printDataFunc) {
  // With the stream off, the function returns before touching the list, so a null list matters
  // only when it is on.
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "Printing list:");
  infoStreamPrint(stream, 0, "itemSize: %d [size of one item in bytes]",
                  static_cast<int>(list->itemSize));
  infoStreamPrint(stream, 0, "length: %d", list->length);
  ListNode* node = list->first;
  // The walk is driven by the length, so a chain shorter than the count is reported as an error
  // instead of being read past its end.
  for (int32_t i = 0; i < list->length; ++i) {
    if (node == nullptr) {
      throwStreamPrint(nullptr, "list element is NULL");
    }
    printDataFunc(node->data, stream, node->data);
    node = node->next;
  }
  messageClose(stream);
}

// --- double-ended list ---

DoubleEndedList* allocDoubleEndedList(uint32_t itemSize) {
  return newListRecord<DoubleEndedList>(itemSize);
}

void freeDoubleEndedList(DoubleEndedList* list) {
  if (list == nullptr) return;
  clearDoubleEndedList(list);
  free(list);
}

void clearDoubleEndedList(DoubleEndedList* list) { clearNodes(list); }

// Makes a node with both links null that belongs to no list yet. Its owner releases it with
// freeNodeDoubleEndedList as long as it stays unlinked.
DoubleEndedListNode* createNodeDoubleEndedList(const void* data, uint32_t itemSize) {
  return newNodeWithCopy<DoubleEndedListNode>(data, itemSize,
                                              "createNodeDoubleEndedList: Out of memory");
}

void freeNodeDoubleEndedList(DoubleEndedListNode* node) { freeNodeWithCopy(node); }

void pushFrontDoubleEndedList(DoubleEndedList* list, const void* data) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "pushFrontDoubleEndedList: invalid list-pointer");
  }
  DoubleEndedListNode* node = createNodeDoubleEndedList(data, list->itemSize);
  node->next = list->first;
  // The old first node needs its back link set to the new one; in an empty list there is none, and
  // the new node becomes the last as well.
  if (list->first != nullptr) {
    list->first->previous = node;
  } else {
    list->last = node;
  }
  list->first = node;
  list->length++;
}

void pushBackDoubleEndedList(DoubleEndedList* list, const void* data) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "pushBackDoubleEndedList: invalid list-pointer");
  }
  DoubleEndedListNode* node = createNodeDoubleEndedList(data, list->itemSize);
  node->previous = list->last;
  if (list->last != nullptr) {
    list->last->next = node;
  } else {
    list->first = node;
  }
  list->last = node;
  list->length++;
}

void insertDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* prevNode, const void* data) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "insertDoubleEndedList: invalid list-pointer");
  }
  if (prevNode == nullptr) {
    throwStreamPrint(nullptr, "insertDoubleEndedList: invalid previous-node-pointer");
  }
  DoubleEndedListNode* node = createNodeDoubleEndedList(data, list->itemSize);
  // The new node gets both of its links before prevNode->next is overwritten, since that field is
  // the only way used here to reach the successor.
  node->previous = prevNode;
  node->next = prevNode->next;
  if (prevNode->next != nullptr) {
    prevNode->next->previous = node;
  }
  prevNode->next = node;
  if (list->last == prevNode) {
    list->last = node;
  }
  list->length++;
}

// Joins the two neighbours, then frees the node. With A, B, C and node B, A's next becomes C, C's
// previous becomes A, and the length goes from 3 to 2. A missing neighbour means the node was at
// that end, so the list's own end pointer moves instead. The node must belong to this list, as
// membership is not checked.
void removeNodeDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* node) {
  if (list == nullptr || node == nullptr) return;
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    list->first = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    list->last = node->previous;
  }
  freeNodeDoubleEndedList(node);
  list->length--;
  if (list->length == 0) {
    list->first = nullptr;
    list->last = nullptr;
  }
}

void removeFirstDoubleEndedList(DoubleEndedList* list) {
  if (list == nullptr || list->first == nullptr) return;
  removeNodeDoubleEndedList(list, list->first);
}

void removeLastDoubleEndedList(DoubleEndedList* list) {
  if (list == nullptr || list->last == nullptr) return;
  removeNodeDoubleEndedList(list, list->last);
}

// Drops everything in front of node, which itself stays. With A, B, C, D and node C, it frees B,
// then A, leaving length 2 and C as first. If node is already first, nothing is freed. The node
// must be non-null and in this list.
void clearBeforeNodeDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* node) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "clearBeforeNodeDoubleEndedList: invalid list-pointer");
  }
  if (list->first == nullptr) {
    throwStreamPrint(nullptr, "clearBeforeNodeDoubleEndedList: empty list");
  }
  DoubleEndedListNode* doomed = node->previous;
  while (doomed != nullptr) {
    DoubleEndedListNode* previous = doomed->previous;
    freeNodeDoubleEndedList(doomed);
    list->length--;
    doomed = previous;
  }
  // The node now starts the list; its old link would point at freed memory.
  node->previous = nullptr;
  list->first = node;
}

// The counterpart for the tail: frees forward from node's successor and makes node the last. With
// A, B, C and node A, B and C are freed and the length goes from 3 to 1.
void clearAfterNodeDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* node) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "clearAfterNodeDoubleEndedList: invalid list-pointer");
  }
  if (list->first == nullptr) {
    throwStreamPrint(nullptr, "clearAfterNodeDoubleEndedList: empty list");
  }
  DoubleEndedListNode* doomed = node->next;
  while (doomed != nullptr) {
    DoubleEndedListNode* next = doomed->next;
    freeNodeDoubleEndedList(doomed);
    list->length--;
    doomed = next;
  }
  node->next = nullptr;
  list->last = node;
}

// Gives null for an empty list, whereas firstDataDoubleEndedList raises an error. The list pointer
// itself must be valid.
DoubleEndedListNode* getFirstNodeDoubleEndedList(const DoubleEndedList* list) {
  return list->first;
}

DoubleEndedListNode* getLastNodeDoubleEndedList(const DoubleEndedList* list) { return list->last; }

DoubleEndedListNode* getPreviousNodeDoubleEndedList(const DoubleEndedListNode* node) {
  return node->previous;
}

DoubleEndedListNode* getNextNodeDoubleEndedList(const DoubleEndedListNode* node) {
  return node->next;
}

void* firstDataDoubleEndedList(DoubleEndedList* list) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "firstDataDoubleEndedList: invalid list-pointer");
  }
  if (list->first == nullptr) {
    throwStreamPrint(nullptr, "firstDataDoubleEndedList: empty list");
  }
  return list->first->data;
}

void* lastDataDoubleEndedList(DoubleEndedList* list) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "lastDataDoubleEndedList: invalid list-pointer");
  }
  if (list->last == nullptr) {
    throwStreamPrint(nullptr, "lastDataDoubleEndedList: empty list");
  }
  return list->last->data;
}

void* dataDoubleEndedList(DoubleEndedListNode* node) {
  if (node == nullptr) {
    throwStreamPrint(nullptr, "dataDoubleEndedList: invalid node-pointer");
  }
  return node->data;
}

int32_t doubleEndedListLen(const DoubleEndedList* list) {
  if (list == nullptr) {
    throwStreamPrint(nullptr, "doubleEndedListLen: invalid list-pointer");
  }
  return list->length;
}

// Follows the links until null, so the nodes printed come from the chain and not from the length
// shown in the heading.
void doubleEndedListPrint(DoubleEndedList* list, int stream, ListPrintFunction printDataFunc) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "Printing double ended list:");
  infoStreamPrint(stream, 0, "list length: %i, size of each item data: %i (bytes)", list->length,
                  static_cast<int>(list->itemSize));
  infoStreamPrint(stream, 0, "Pointer to first: %p", static_cast<void*>(list->first));
  infoStreamPrint(stream, 0, "Pointer to last: %p", static_cast<void*>(list->last));
  for (DoubleEndedListNode* node = list->first; node != nullptr; node = node->next) {
    // The callback's last argument is the node itself, so it can print the links too; printList
    // passes the data pointer there.
    printDataFunc(node->data, stream, node);
  }
  messageClose(stream);
}
