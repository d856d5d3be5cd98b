// The program-wide keyed doubly linked list: nodes of (data, key) with a built-in cursor.
// The data pointed to is not owned; the nodes are.
#pragma once

#include "platform/Types.h"

struct KeyedListNode {
    void* pData;
    KeyedListNode* pNext;
    KeyedListNode* pPrev;
    int nIndex; // the list's count when the node was appended
    int nKey;   // need not be unique; lookups take the first match
    int nReserved;
};

class CKeyedList {
  public:
    CKeyedList() = default;
    ~CKeyedList() { RemoveAll(); }
    CKeyedList(const CKeyedList&) = delete;
    CKeyedList& operator=(const CKeyedList&) = delete;

    KeyedListNode* AddTail(void* data, int key);
    void RemoveAll();
    void Clear() { RemoveAll(); }
    BOOL FindKey(int key);
    BOOL FindIndex(int index);
    BOOL Contains(void* data);
    void InsertAt(void* data, int index, int key);
    // Inserts before a node of this list (its index and those after it move up one); the new
    // node, or null when out of memory.
    KeyedListNode* InsertBefore(KeyedListNode* at, void* data, int key);
    BOOL RemoveAt(int index);
    // Inserts before a node without renumbering the nodes after it: for many inserts in one pass,
    // whose caller numbers the nodes after it again. The new node, or null when out of memory.
    KeyedListNode* LinkBefore(KeyedListNode* at, void* data, int key);

    // The data of the first node with the key, or null; the cursor stays.
    void* Lookup(int key) const;

    int GetCount() const { return m_nCount; }
    KeyedListNode* GetHead() const { return m_pHead; }
    KeyedListNode* GetTail() const { return m_pTail; }
    // Walks run with the cursor so that a callee can see the current node.
    KeyedListNode* GetCursor() const { return m_pCursor; }
    void SetCursor(KeyedListNode* node) { m_pCursor = node; }
    void* GetCursorData() const { return m_pCursor ? m_pCursor->pData : nullptr; }

  private:
    int m_nCount = 0;
    int m_nReserved = 0;
    KeyedListNode* m_pHead = nullptr;
    KeyedListNode* m_pTail = nullptr;
    KeyedListNode* m_pCursor = nullptr;
};
