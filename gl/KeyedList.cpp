/*
 * Implements a doubly linked list whose nodes carry a caller's key and their position in the list.
 * Appending, inserting and removing keep the positions consecutive, except for LinkBefore, whose
 * caller renumbers. The searches move the built-in cursor, and RemoveAt relies on that to get at
 * the node it unlinks.
 */
#include "gl/KeyedList.h"

#include <new>

KeyedListNode* CKeyedList::AddTail(void* data, int key) {
    auto* node = new (std::nothrow) KeyedListNode{data, nullptr, nullptr, m_nCount, key, 0};
    if (!node) return nullptr;
    if (m_nCount == 0 || !m_pTail) {
        m_pHead = node;
    } else {
        node->pPrev = m_pTail;
        m_pTail->pNext = node;
    }
    m_pTail = node;
    m_pCursor = node;
    ++m_nCount;
    return node;
}

void CKeyedList::RemoveAll() {
    // The successor is read before the node is deleted.
    m_pCursor = m_pHead;
    while (m_pCursor) {
        KeyedListNode* next = m_pCursor->pNext;
        delete m_pCursor;
        m_pCursor = next;
    }
    m_nCount = 0;
    m_pHead = m_pTail = m_pCursor = nullptr;
}

BOOL CKeyedList::FindKey(int key) {
    // A miss puts the cursor back; FindIndex with a valid index and Contains leave it null
    // instead.
    KeyedListNode* saved = m_pCursor;
    for (m_pCursor = m_pHead; m_pCursor; m_pCursor = m_pCursor->pNext)
        if (m_pCursor->nKey == key) return TRUE;
    m_pCursor = saved;
    return FALSE;
}

BOOL CKeyedList::FindIndex(int index) {
    if (index < 0) return FALSE;
    for (m_pCursor = m_pHead; m_pCursor; m_pCursor = m_pCursor->pNext)
        if (m_pCursor->nIndex == index) return TRUE;
    return FALSE;
}

BOOL CKeyedList::Contains(void* data) {
    for (m_pCursor = m_pHead; m_pCursor; m_pCursor = m_pCursor->pNext)
        if (m_pCursor->pData == data) return TRUE;
    return FALSE;
}

void CKeyedList::InsertAt(void* data, int index, int key) {
    KeyedListNode* at = m_pHead;
    while (at && at->nIndex != index)
        at = at->pNext;
    // Without a node at that index nothing is inserted.
    if (at) InsertBefore(at, data, key);
}

KeyedListNode* CKeyedList::InsertBefore(KeyedListNode* at, void* data, int key) {
    KeyedListNode* node = LinkBefore(at, data, key);
    if (!node) return nullptr;
    // The new node has taken over the old index of "at": inserting before index 2 gives the new
    // node 2 and moves the old 2 and 3 to 3 and 4.
    for (KeyedListNode* n = at; n; n = n->pNext)
        ++n->nIndex;
    return node;
}

KeyedListNode* CKeyedList::LinkBefore(KeyedListNode* at, void* data, int key) {
    if (!at) return nullptr;
    auto* node = new (std::nothrow) KeyedListNode{data, at, at->pPrev, at->nIndex, key, 0};
    if (!node) return nullptr;
    if (at->pPrev)
        at->pPrev->pNext = node;
    else
        m_pHead = node;
    at->pPrev = node;
    ++m_nCount;
    return node;
}

BOOL CKeyedList::RemoveAt(int index) {
    if (m_nCount == 0 || !FindIndex(index)) return FALSE;
    KeyedListNode* node = m_pCursor;
    if (node->pPrev)
        node->pPrev->pNext = node->pNext;
    else
        m_pHead = node->pNext;
    if (node->pNext)
        node->pNext->pPrev = node->pPrev;
    else
        m_pTail = node->pPrev;
    for (KeyedListNode* n = node->pNext; n; n = n->pNext)
        --n->nIndex;
    // The cursor must leave the node before it is deleted; it goes to the successor, or to the new
    // tail.
    m_pCursor = node->pNext ? node->pNext : m_pTail;
    delete node;
    --m_nCount;
    return TRUE;
}

void* CKeyedList::Lookup(int key) const {
    for (KeyedListNode* n = m_pHead; n; n = n->pNext)
        if (n->nKey == key) return n->pData;
    return nullptr;
}
