#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/BtEventMsg.h"

namespace {

std::u16string Text(const BtEventMsg* m) {
    return reinterpret_cast<const char16_t*>(m->data);
}

// The host callback's copy rules, id by id: texts and byte records become copies the record owns,
// everything else keeps the pointer it was given (into the context's lists).
TEST(BtEventMsg, CopiesTextsAndByteRecordsAndKeepsListPointers) {
    char16_t text[] = u"Phone-XY";
    BYTE bytes[200];
    for (int i = 0; i < 200; ++i)
        bytes[i] = static_cast<BYTE>(i);
    BtDeviceRecord list[2] = {};

    enum Kind { kText, kBytes, kPointer };
    struct Case {
        DWORD id;
        Kind kind;
        LONG length;
    } cases[] = {
        {FLC_BT_EVENT_HFP_CONNECT_STATE, kText, 5}, {FLC_BT_EVENT_OPERATOR, kText, 8},
        {FLC_BT_EVENT_LOCAL_ADDRESS, kText, 3},     {FLC_BT_EVENT_MODULE_INFO, kText, 8},
        {FLC_BT_EVENT_LOCAL_NAME, kText, 1},        {FLC_BT_EVENT_PAIR_REQUEST, kBytes, 130},
        {FLC_BT_EVENT_CALL_STATUS, kBytes, 112},    {FLC_BT_EVENT_TRACK_ATTRIBUTES, kBytes, 184},
        {FLC_BT_EVENT_PLAY_POSITION, kBytes, 12},   {FLC_BT_EVENT_SETTINGS, kBytes, 36},
        {FLC_BT_EVENT_INQUIRY_DEVICE, kPointer, 2}, {FLC_BT_EVENT_PAIRED_LIST, kPointer, 2},
        {FLC_BT_EVENT_DEVICE_FOUND, kPointer, 2},   {FLC_BT_EVENT_PHONEBOOK, kPointer, 2},
        {FLC_BT_EVENT_CALL_HISTORY, kPointer, 2},   {FLC_BT_EVENT_SPP_CONNECT_STATE, kPointer, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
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
            EXPECT_EQ(Text(m), std::u16string(text, static_cast<size_t>(c.length))) << "cut and terminated";
            break;
        case kBytes:
            EXPECT_TRUE(m->ownsData);
            EXPECT_NE(m->data, bytes);
            EXPECT_EQ(std::memcmp(m->data, bytes, static_cast<size_t>(c.length)), 0);
            break;
        case kPointer:
            EXPECT_FALSE(m->ownsData);
            EXPECT_EQ(static_cast<void*>(m->data), static_cast<void*>(list));
            break;
        }
        FreeBtEventMsg(m); // the sanitizer build reports a leak or a wrong free
    }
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
    EXPECT_EQ(std::u16string(r.id), u"I123");
    BtCopyText(r.addr, u"00:11:22:33:44:55");
    EXPECT_EQ(std::u16string(r.addr), u"00:11:22:33:44:55");
    BtCopyText(r.name, nullptr);
    EXPECT_EQ(r.name[0], 0);

    EXPECT_EQ(CallLogSortKey(1990, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(CallLogSortKey(2018, 5, 6, 0, 0, 0), ((((28 * 12 + 5) * 31 + 6) * 24) * 60) * 60);
    EXPECT_GT(CallLogSortKey(2018, 5, 6, 0, 0, 0), CallLogSortKey(2018, 5, 5, 23, 59, 59));

    PhonebookEntry e{};
    EXPECT_EQ(e.numberCount, 0u);
    EXPECT_TRUE(e.numbers.empty());
}

} // namespace
