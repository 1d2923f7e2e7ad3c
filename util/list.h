#pragma once
// Singly and doubly linked lists of fixed-size items. Every node, its copy of
// the item and the list record are separate C-heap blocks. Errors unwind
// through the calling thread's recovery point.
#include <cstdint>

struct ListNode {
  void* data;  // the node's own copy of the item
  ListNode* next;
};

struct LinkedList {
  ListNode* first;
  ListNode* last;
  uint32_t itemSize;
  int32_t length;
};

struct DoubleEndedListNode {
  void* data;
  DoubleEndedListNode* previous;
  DoubleEndedListNode* next;
};

struct DoubleEndedList {
  DoubleEndedListNode* first;
  DoubleEndedListNode* last;
  uint32_t itemSize;
  int32_t length;
};

// Called per node by the list printers: (item, stream, item) for LinkedList,
// (item, stream, node) for DoubleEndedList.
using ListPrintFunction = void (*)(void* data, int stream, void* nodeOrData);

LinkedList* allocList(uint32_t itemSize);
void freeList(LinkedList* list);
void listClear(LinkedList* list);
void freeNode(ListNode* node);
void listPushFront(LinkedList* list, const void* data);
void listPushBack(LinkedList* list, const void* data);
void listInsert(LinkedList* list, ListNode* prevNode, const void* data);
int32_t listLen(const LinkedList* list);
void* listFirstData(LinkedList* list);
void* listLastData(LinkedList* list);
void listPopFront(LinkedList* list);
// Frees node and every node after it; whatever still links into the removed
// chain (a predecessor's next, the list's last) is the caller's to update.
void removeNodes(LinkedList* list, ListNode* node);
ListNode* listFirstNode(LinkedList* list);
ListNode* listNextNode(ListNode* node);
void* listNodeData(ListNode* node);
void updateNodeData(LinkedList* list, ListNode* node, const void* data);
void updateNodeNext(LinkedList* list, ListNode* node, ListNode* next);
void updatelistFirst(LinkedList* list, ListNode* node);
void updatelistLength(LinkedList* list, int32_t length);
void printList(LinkedList* list, int stream, ListPrintFunction printDataFunc);

DoubleEndedList* allocDoubleEndedList(uint32_t itemSize);
void freeDoubleEndedList(DoubleEndedList* list);
void clearDoubleEndedList(DoubleEndedList* list);
DoubleEndedListNode* createNodeDoubleEndedList(const void* data, uint32_t itemSize);
void freeNodeDoubleEndedList(DoubleEndedListNode* node);
void pushFrontDoubleEndedList(DoubleEndedList* list, const void* data);
void pushBackDoubleEndedList(DoubleEndedList* list, const void* data);
void insertDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* prevNode, const void* data);
void removeNodeDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* node);
void removeFirstDoubleEndedList(DoubleEndedList* list);
void removeLastDoubleEndedList(DoubleEndedList* list);
void clearBeforeNodeDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* node);
void clearAfterNodeDoubleEndedList(DoubleEndedList* list, DoubleEndedListNode* node);
DoubleEndedListNode* getFirstNodeDoubleEndedList(const DoubleEndedList* list);
DoubleEndedListNode* getLastNodeDoubleEndedList(const DoubleEndedList* list);
DoubleEndedListNode* getPreviousNodeDoubleEndedList(const DoubleEndedListNode* node);
DoubleEndedListNode* getNextNodeDoubleEndedList(const DoubleEndedListNode* node);
void* firstDataDoubleEndedList(DoubleEndedList* list);
void* lastDataDoubleEndedList(DoubleEndedList* list);
void* dataDoubleEndedList(DoubleEndedListNode* node);
int32_t doubleEndedListLen(const DoubleEndedList* list);
void doubleEndedListPrint(DoubleEndedList* list, int stream, ListPrintFunction printDataFunc);
