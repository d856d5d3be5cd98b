/*
 * Checks how a stack event becomes a BtEventMsg that the UI thread can keep. CreateBtEventMsg
 * picks by event id whether the payload is text, bytes or a list, copies it and marks the record
 * as owner; FreeBtEventMsg then releases both. A receiver may detach the payload first with
 * TakeBtEventData and must release it itself. The remaining tests cover empty payloads, the
 * mapping of stack codes to play and call states, text cutting and the call log's sort key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/BtEventMsg.h"

namespace {

// Reads up to the first zero unit, so a comparison through it also needs the copy to be
// terminated; data must not be null.
std::u16string Text(const BtEventMsg* m) {
    return reinterpret_cast<const char16_t*>(m->data);
}

// The host callback's copy rules, id by id: texts, byte records and lists become copies the record
// owns, so the UI thread never reads a list the stack's threads change.
TEST(BtEventMsg, CopiesTextsByteRecordsAndLists) {
    char16_t text[] = u"Phone-XY";
    BYTE bytes[200];
    // Each byte holds its own index, so a copy that starts at the wrong offset fails the memcmp;
    // 200 bytes cover the longest case, 184.
    for (int i = 0; i < 200; ++i)
        bytes[i] = static_cast<BYTE>(i);
    BtDeviceRecord list[2] = {};
    list[0].id[0] = u'P';
    // The mark sits in the second record, so a copy that took the length of 2 as bytes, or stopped
    // after one record, would miss it.
    list[1].uuid128Count = 7;

    enum Kind { kText, kBytes, kList };
    struct Case {
        DWORD id;
        Kind kind;
        // The unit follows the kind: UTF-16 units for text, bytes for byte records, whole records
        // for lists.
        LONG length;
    } cases[] = {
        {FLC_BT_EVENT_HFP_CONNECT_STATE, kText, 5}, {FLC_BT_EVENT_OPERATOR, kText, 8},
        {FLC_BT_EVENT_LOCAL_ADDRESS, kText, 3},     {FLC_BT_EVENT_MODULE_INFO, kText, 8},
        {FLC_BT_EVENT_LOCAL_NAME, kText, 1},        {FLC_BT_EVENT_PAIR_REQUEST, kBytes, 130},
        {FLC_BT_EVENT_CALL_STATUS, kBytes, 112},    {FLC_BT_EVENT_TRACK_ATTRIBUTES, kBytes, 184},
        {FLC_BT_EVENT_PLAY_POSITION, kBytes, 12},   {FLC_BT_EVENT_SETTINGS, kBytes, 36},
        {FLC_BT_EVENT_INQUIRY_DEVICE, kList, 2},    {FLC_BT_EVENT_PAIRED_LIST, kList, 2},
        {FLC_BT_EVENT_DEVICE_FOUND, kList, 2},      {FLC_BT_EVENT_SPP_CONNECT_STATE, kBytes, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The casts give the three arms one common type; the conditional operator does not accept
        // unrelated pointer types.
        const void* src = c.kind == kText    ? static_cast<const void*>(text)
                          : c.kind == kBytes ? static_cast<const void*>(bytes)
                                             : static_cast<const void*>(list);
        BtEventMsg* m = CreateBtEventMsg(c.id, 7, src, c.length);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->eventId, c.id);
        EXPECT_EQ(m->param, 7);
        EXPECT_EQ(m->length, c.length);
        switch (c.kind) {
        case kText:
            EXPECT_TRUE(m->ownsData);
            EXPECT_NE(static_cast<void*>(m->data), static_cast<void*>(text));
            // With length 5 the copy of "Phone-XY" must read back as "Phone": the source has no
            // zero there, so the terminator has to come from the copy.
            EXPECT_EQ(Text(m), std::u16string(text, static_cast<size_t>(c.length))) << "cut and terminated";
            break;
        case kBytes:
            EXPECT_TRUE(m->ownsData);
            EXPECT_NE(m->data, bytes);
            EXPECT_EQ(std::memcmp(m->data, bytes, static_cast<size_t>(c.length)), 0);
            break;
        case kList: {
            EXPECT_TRUE(m->ownsData);
            EXPECT_NE(static_cast<void*>(m->data), static_cast<void*>(list));
            const auto* copy = reinterpret_cast<const BtDeviceRecord*>(m->data);
            EXPECT_EQ(copy[0].id[0], u'P');
            EXPECT_EQ(copy[1].uuid128Count, 7);
            break;
        }
        }
        FreeBtEventMsg(m); // the sanitizer build reports a leak or a wrong free
    }
    // The phonebook and the call history are copied with their records' own parts.
    PhonebookEntry pb[2] = {};
    pb[1].numbers.push_back(PhoneNumberEntry{2, u"123"});
    BtEventMsg* p = CreateBtEventMsg(FLC_BT_EVENT_PHONEBOOK, 0, pb, 2);
    // The entry holds its numbers in a container, so a bytewise copy would share storage with the
    // source. Emptying the source first shows that the copy has its own "123".
    pb[1].numbers.clear();
    ASSERT_TRUE(p->ownsData);
    EXPECT_EQ(std::u16string(reinterpret_cast<PhonebookEntry*>(p->data)[1].numbers.at(0).number), u"123");
    FreeBtEventMsg(p);
    CallLogEntry logs[1] = {};
    logs[0].sortKey = 42;
    BtEventMsg* h = CreateBtEventMsg(FLC_BT_EVENT_CALL_HISTORY, 0, logs, 1);
    BYTE* taken = TakeBtEventData(h); // a receiver that keeps the list
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(reinterpret_cast<CallLogEntry*>(taken)[0].sortKey, 42);
    EXPECT_FALSE(h->ownsData);
    EXPECT_EQ(h->data, nullptr);
    // A plain BYTE pointer no longer tells the record type, so the event id goes along with it.
    // The message gave up ownership above, and freeing it later does not touch this list.
    FreeBtEventData(FLC_BT_EVENT_CALL_HISTORY, taken);
    // The service ids of event 112 are at most the three a record holds.
    BtEventMsg* spp = CreateBtEventMsg(FLC_BT_EVENT_SPP_CONNECT_STATE, 1, bytes, 16 * 5);
    // 16 * 5 = 80 bytes are offered and 3 * 16 = 48 kept; length reports the cut size, so a reader
    // that trusts it stays inside the copy.
    EXPECT_EQ(spp->length, 48);
    FreeBtEventMsg(spp);
    FreeBtEventMsg(h);
    // The copies do not follow the source.
    BtEventMsg* m = CreateBtEventMsg(FLC_BT_EVENT_OPERATOR, 0, text, 8);
    text[0] = u'X';
    EXPECT_EQ(Text(m), u"Phone-XY");
    FreeBtEventMsg(m);
}

TEST(BtEventMsg, EmptyPayloadsCarryNoDataAndSppDataMakesNoRecord) {
    char16_t text[] = u"abc";
    BYTE bytes[4] = {1, 2, 3, 4};
    struct Case {
        DWORD id;
        const void* data;
        LONG length;
    } cases[] = {
        {FLC_BT_EVENT_OPERATOR, text, 0},           {FLC_BT_EVENT_OPERATOR, nullptr, 3},
        {FLC_BT_EVENT_HFP_CONNECT_STATE, text, -1}, {FLC_BT_EVENT_SETTINGS, bytes, 0},
        {FLC_BT_EVENT_SETTINGS, nullptr, 36},
    };
    // A null source or a length of zero or below still yields a message, so the event itself
    // arrives, but with null data and nothing owned.
    for (const Case& c : cases) {
        BtEventMsg* m = CreateBtEventMsg(c.id, 1, c.data, c.length);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->data, nullptr) << c.id << " " << c.length;
        EXPECT_FALSE(m->ownsData);
        FreeBtEventMsg(m);
    }
    BtEventMsg* state = CreateBtEventMsg(FLC_BT_EVENT_AUDIO_SOURCE_STATE, 3, nullptr, 1);
    EXPECT_EQ(state->param, 3);
    EXPECT_EQ(state->length, 1) << "the on/off state travels in length";
    FreeBtEventMsg(state);
    // Null is a regular result for this id, so a caller has to check the pointer before using the
    // message.
    EXPECT_EQ(CreateBtEventMsg(FLC_BT_EVENT_SPP_DATA, 0, bytes, 4), nullptr);
}

TEST(BtEventMsg, StackCodesMapToPlayStatusAndCallState) {
    const std::pair<int, BtPlayStatus> play[] = {{0, BT_PLAY_STOPPED},
                                                 {1, BT_PLAY_PLAYING},
                                                 {2, BT_PLAY_PAUSED},
                                                 {3, BT_PLAY_SEEK_FORWARD},
                                                 {4, BT_PLAY_SEEK_BACKWARD}};
    for (auto [stack, ours] : play)
        EXPECT_EQ(BtPlayStatusFromStack(stack), ours) << stack;
    // Several codes share a state: 1 and 2 are outgoing, 5 and 7 held. Codes 0 and 8, on either
    // side of the known range, fall to BT_CALL_OTHER.
    const std::pair<int, BtCallState> calls[] = {
        {1, BT_CALL_OUTGOING}, {2, BT_CALL_OUTGOING}, {3, BT_CALL_INCOMING},
        {4, BT_CALL_WAITING},  {5, BT_CALL_HELD},     {7, BT_CALL_HELD},
        {6, BT_CALL_ACTIVE},   {0, BT_CALL_OTHER},    {8, BT_CALL_OTHER}};
    for (auto [stack, ours] : calls)
        EXPECT_EQ(BtCallStateFromStack(stack), ours) << stack;
}

TEST(BtEventMsg, TextsAreCutAtTheArraySizeAndSortKeysOrderByTime) {
    BtDeviceRecord r{};
    BtCopyText(r.id, u"I12345");
    // Four characters and the terminator fill the id, so "I12345" loses its last two.
    EXPECT_EQ(std::u16string(r.id), u"I123");
    BtCopyText(r.addr, u"00:11:22:33:44:55");
    EXPECT_EQ(std::u16string(r.addr), u"00:11:22:33:44:55");
    BtCopyText(r.name, nullptr);
    EXPECT_EQ(r.name[0], 0);

    EXPECT_EQ(CallLogSortKey(1990, 0, 0, 0, 0, 1), 1);
    // Years count from 1990 and each month as 31 days: 28 * 12 + 5 = 341 months, 341 * 31 + 6 =
    // 10577 days, times 86400 gives 913852800. Keys therefore order calls correctly, but their
    // difference is not always real elapsed time.
    EXPECT_EQ(CallLogSortKey(2018, 5, 6, 0, 0, 0), ((((28 * 12 + 5) * 31 + 6) * 24) * 60) * 60);
    EXPECT_GT(CallLogSortKey(2018, 5, 6, 0, 0, 0), CallLogSortKey(2018, 5, 5, 23, 59, 59));

    PhonebookEntry e{};
    EXPECT_EQ(e.numberCount, 0u);
    EXPECT_TRUE(e.numbers.empty());
}

} // namespace
