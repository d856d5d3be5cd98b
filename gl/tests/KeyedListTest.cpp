/*
 * Exercises a doubly linked list whose nodes carry a data pointer, a key and a position number,
 * with one cursor kept inside the list. Read walks from the head, compares the links, tail and
 * count on the way, and returns the keys and indexes so that a test can compare them as whole
 * vectors. The tests follow how adding, searching, inserting and removing renumber the nodes and
 * move the cursor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gl/KeyedList.h"

namespace {

struct Walk {
    std::vector<int> keys, indexes;
};

// Walks both ways so a broken prev link shows up too.
Walk Read(const CKeyedList& l) {
    Walk w;
    const KeyedListNode* last = nullptr;
    for (auto* n = l.GetHead(); n; n = n->pNext) {
        EXPECT_EQ(n->pPrev, last);
        w.keys.push_back(n->nKey);
        w.indexes.push_back(n->nIndex);
        last = n;
    }
    EXPECT_EQ(l.GetTail(), last);
    EXPECT_EQ(static_cast<int>(w.keys.size()), l.GetCount());
    return w;
}

// Only the addresses are used, as four distinct data pointers; the values play no part.
int a, b, c, d;

TEST(KeyedList, AddTailNumbersAndMovesTheCursor) {
    CKeyedList l;
    KeyedListNode* n0 = l.AddTail(&a, 10);
    ASSERT_NE(n0, nullptr);
    EXPECT_EQ(n0->nIndex, 0);
    EXPECT_EQ(l.GetHead(), n0);
    EXPECT_EQ(l.GetCursor(), n0);
    l.AddTail(&b, 20);
    KeyedListNode* n2 = l.AddTail(&c, 30);
    EXPECT_EQ(n2->nIndex, 2);
    EXPECT_EQ(l.GetCursor(), n2);
    EXPECT_EQ(Read(l).keys, (std::vector<int>{10, 20, 30}));

    l.RemoveAll();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.GetHead(), nullptr);
    EXPECT_EQ(l.GetCursor(), nullptr);
    // Numbering starts again at 0 after RemoveAll, and a lone node is head and tail at once.
    KeyedListNode* fresh = l.AddTail(&d, 40);
    EXPECT_EQ(fresh->nIndex, 0);
    EXPECT_EQ(l.GetHead(), fresh);
    EXPECT_EQ(l.GetTail(), fresh);
}

TEST(KeyedList, SearchesAndTheCursor) {
    CKeyedList l;
    KeyedListNode* first = l.AddTail(&a, 7);
    KeyedListNode* second = l.AddTail(&b, 7); // keys need not be unique
    l.AddTail(&c, 9);
    KeyedListNode* cur = l.GetCursor();

    EXPECT_FALSE(l.FindKey(99));
    EXPECT_EQ(l.GetCursor(), cur); // put back
    EXPECT_TRUE(l.FindKey(7));
    EXPECT_EQ(l.GetCursor(), first);
    EXPECT_EQ(l.Lookup(9), &c);
    EXPECT_EQ(l.Lookup(99), nullptr);
    EXPECT_EQ(l.GetCursor(), first); // Lookup leaves the cursor

    EXPECT_TRUE(l.FindIndex(1));
    EXPECT_EQ(l.GetCursor(), second);
    EXPECT_FALSE(l.FindIndex(-1));
    EXPECT_EQ(l.GetCursor(), second);
    // A negative index leaves the cursor where it was, but an index past the end, here 5 with
    // three nodes, clears it.
    EXPECT_FALSE(l.FindIndex(5));
    EXPECT_EQ(l.GetCursor(), nullptr);

    EXPECT_TRUE(l.Contains(&c));
    EXPECT_EQ(l.GetCursorData(), &c);
    EXPECT_FALSE(l.Contains(&d));
    EXPECT_EQ(l.GetCursor(), nullptr);
}

TEST(KeyedList, InsertAtAndRemoveAtRenumber) {
    CKeyedList l;
    l.AddTail(&a, 1);
    l.AddTail(&b, 2);
    l.AddTail(&c, 3);
    KeyedListNode* cur = l.GetCursor();
    l.InsertAt(&d, 0, 4);
    EXPECT_EQ(l.GetCursor(), cur); // not moved
    EXPECT_EQ(l.GetHead()->pData, &d);
    Walk w = Read(l);
    EXPECT_EQ(w.keys, (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(w.indexes, (std::vector<int>{0, 1, 2, 3}));

    // Key 1 goes, so keys 2 and 3 move down from indexes 2 and 3 to 1 and 2.
    EXPECT_TRUE(l.RemoveAt(1));
    w = Read(l);
    EXPECT_EQ(w.keys, (std::vector<int>{4, 2, 3}));
    EXPECT_EQ(w.indexes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(l.GetCursor()->nKey, 2); // the removed node's successor

    l.InsertAt(&a, 7, 5); // no node has it
    EXPECT_EQ(Read(l).keys, (std::vector<int>{4, 2, 3}));
    EXPECT_FALSE(l.RemoveAt(7));

    l.InsertAt(&a, 2, 6); // in the middle
    EXPECT_EQ(Read(l).keys, (std::vector<int>{4, 2, 6, 3}));

    // The tail has no successor, so the cursor falls back to the new tail, key 6.
    EXPECT_TRUE(l.RemoveAt(3)); // the tail
    EXPECT_EQ(l.GetCursor(), l.GetTail());
    EXPECT_EQ(l.GetTail()->nKey, 6);
    EXPECT_TRUE(l.RemoveAt(0)); // the head
    EXPECT_EQ(l.GetHead()->nKey, 2);
    EXPECT_EQ(Read(l).indexes, (std::vector<int>{0, 1}));
    // Keys 2 and 6 are left, so two removals at index 0 empty the list.
    EXPECT_TRUE(l.RemoveAt(0));
    EXPECT_TRUE(l.RemoveAt(0)); // the only node
    EXPECT_EQ(l.GetHead(), nullptr);
    EXPECT_EQ(l.GetTail(), nullptr);
    EXPECT_FALSE(l.RemoveAt(0));
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
}

} // namespace
