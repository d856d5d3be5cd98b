// The iAP listeners: each notification reaches the UI window as WM_IPOD_EVENT with its code and
// value, sent (the value read while the listener waits) or posted as the kind of value asks; the
// browser listener's count of list entries and its end-of-list notice.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "ipod/IapListeners.h"
#include "platform/Text.h"
#include "platform/testing/WindowTest.h"

namespace {

// What reached the window: "send" or "post", the code and the value as read during the call.
struct Event {
    std::string how;
    int code;
    std::string value;
    bool operator==(const Event& o) const { return how == o.how && code == o.code && value == o.value; }
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.how << " " << e.code << " " << e.value;
}

std::vector<Event>& Log() {
    static std::vector<Event> log;
    return log;
}

std::string Utf8(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t)
        s += *t < 0x80 ? char(*t) : '?';
    return s;
}

// Pointer values are decoded while the sender waits; numbers are kept as they are.
std::string Decode(int code, LPARAM l) {
    switch (code) {
    case IPOD_EVT_ALBUM:
    case IPOD_EVT_ARTIST:
    case IPOD_EVT_TITLE:
        return Utf8(reinterpret_cast<const char16_t*>(l));
    case IPOD_EVT_ARTWORK: {
        const auto* a = reinterpret_cast<const ArtworkImage*>(l);
        return std::to_string(a->width) + "x" + std::to_string(a->height);
    }
    case IPOD_EVT_ROOT_ITEM:
    case IPOD_EVT_TOP_ITEM: {
        const auto* r = reinterpret_cast<const IapIndexValue*>(l);
        return std::to_string(r->index) + "," + std::to_string(r->value);
    }
    case IPOD_EVT_RECORD: {
        const auto* r = reinterpret_cast<const IapRecordEntry*>(l);
        return std::to_string(r->index) + "," + Utf8(r->name.c_str());
    }
    default:
        return std::to_string(l);
    }
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_IPOD_EVENT) return DefWindowProc(h, m, w, l);
    Log().push_back({"send", int(w), Decode(int(w), l)});
    return 0;
}

class IapListenersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"IapListenersTestUI", Proc));
        m_hWnd = CreateWindowEx(0, u"IapListenersTestUI", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        Log().clear();
    }
    void TearDown() override {
        DestroyWindow(m_hWnd);
        plattest::DrainMessages(false);
    }
    // Sent events in the order they arrived, then the posted ones (plain numbers) in theirs.
    std::vector<Event> Events() {
        std::vector<Event> out = Log();
        Log().clear();
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_IPOD_EVENT, WM_IPOD_EVENT, PM_REMOVE))
            out.push_back({"post", int(m.wParam), std::to_string(m.lParam)});
        return out;
    }
    HWND m_hWnd = nullptr;
};

TEST_F(IapListenersTest, EveryNotificationArrivesWithItsCodeValueAndDelivery) {
    IapGeneralUiListener general(m_hWnd, nullptr);
    IapPlayerListener player(m_hWnd, nullptr);
    IapBrowserListener browser(m_hWnd, nullptr);
    IapRefPtr<ArtworkImage> art(new ArtworkImage);
    art->width = 128;
    art->height = 96;
    const uint8_t b0 = 0, b1 = 1, b2 = 2, b3 = 3, b5 = 5;
    struct Row {
        const char* what;
        std::function<void()> call;
        std::vector<Event> expected;
    };
    const Row rows[] = {
        {"authentication accepted", [&] { general.onNotifyAuthentication(1); }, {{"post", 1, "1"}}},
        {"authentication refused", [&] { general.onNotifyAuthentication(0); }, {{"post", 1, "0"}}},
        {"play status", [&] { player.onNotifyPlayStatus(2); }, {{"send", 3, "2"}}},
        {"album", [&] { player.onNotifyTrackAlbum(u"Open Road"); }, {{"send", 4, "Open Road"}}},
        {"artist", [&] { player.onNotifyTrackArtist(u"Carrier Wave"); }, {{"send", 5, "Carrier Wave"}}},
        {"artwork", [&] { player.onNotifyTrackArtwork(art); }, {{"send", 6, "128x96"}}},
        {"no artwork record", [&] { player.onNotifyTrackArtwork(IapRefPtr<ArtworkImage>()); }, {}},
        {"title", [&] { player.onNotifyTrackTitle(u"Night Signal"); }, {{"send", 7, "Night Signal"}}},
        {"track index", [&] { player.onNotifyTrackIndex(4); }, {{"send", 9, "4"}}},
        {"track length", [&] { player.onNotifyTrackLength(215); }, {{"send", 10, "215"}}},
        {"repeat off", [&] { player.onNotifyRepeat(&b0); }, {{"send", 11, "0"}}},
        {"repeat one", [&] { player.onNotifyRepeat(&b1); }, {{"send", 11, "1"}}},
        {"repeat all", [&] { player.onNotifyRepeat(&b2); }, {{"send", 11, "2"}}},
        {"repeat byte 3", [&] { player.onNotifyRepeat(&b3); }, {}},
        {"shuffle off", [&] { player.onNotifyShuffle(&b0); }, {{"send", 12, "0"}}},
        {"shuffle byte 1", [&] { player.onNotifyShuffle(&b1); }, {{"send", 12, "2"}}},
        {"shuffle byte 2", [&] { player.onNotifyShuffle(&b2); }, {{"send", 12, "1"}}},
        {"shuffle byte 5", [&] { player.onNotifyShuffle(&b5); }, {}},
        {"position", [&] { player.onNotifyTrackPosition(50); }, {{"send", 13, "50"}}},
        {"artwork available", [&] { player.onNotifyArtworkAvailable(1); }, {{"send", 14, "1"}}},
        {"no artwork", [&] { player.onNotifyArtworkAvailable(0); }, {{"send", 14, "0"}}},
        {"lyric", [&] { player.onNotifyTrackLyric(IapRefPtr<LyricsBuffer>(new LyricsBuffer)); }, {}},
        {"playing tracks", [&] { player.onNofityPlayingTrackNum(12); }, {{"send", 26, "12"}}},
        {"extended mode", [&] { browser.onNotifyExtendedMode(1); }, {{"post", 20, "1"}}},
        {"launch answer", [&] { browser.onApplicationLaunched(1); }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.call();
        EXPECT_EQ(Events(), r.expected);
    }
}

TEST_F(IapListenersTest, TheBrowserCountsEntriesAndEndsEachListOnce) {
    IapBrowserListener browser(m_hWnd, nullptr);
    // An empty list: the count only.
    browser.onNotifyRecordCount(0);
    EXPECT_EQ(Events(), (std::vector<Event>{{"post", 21, "0"}}));
    browser.onNotifyRecordCount(3);
    EXPECT_EQ(Events(), (std::vector<Event>{{"post", 21, "3"}}));
    browser.onNotifyRecord(0, u"Alpha");
    browser.onNotifyRecord(1, u"Beta");
    EXPECT_EQ(Events(), (std::vector<Event>{{"send", 24, "0,Alpha"}, {"send", 24, "1,Beta"}}));
    browser.onNotifyRecord(2, u"Gamma");
    EXPECT_EQ(Events(), (std::vector<Event>{{"send", 24, "2,Gamma"}, {"send", 25, "0"}}));
    // One more than announced: the record, and no second end.
    browser.onNotifyRecord(3, u"Delta");
    EXPECT_EQ(Events(), (std::vector<Event>{{"send", 24, "3,Delta"}}));
    // A new count starts the counting again; root and top entries count as records do.
    browser.onNotifyRecordCount(2);
    browser.onNotifyRootItem(0, 0);
    browser.onNotifyRootItem(1, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{
                            {"send", 22, "0,0"}, {"send", 22, "1,1"}, {"send", 25, "0"}, {"post", 21, "2"}}));
    browser.onNotifyRecordCount(8);
    for (uint32_t i = 0; i < 8; ++i)
        browser.onNotifyTopItem(i, i);
    const std::vector<Event> top = Events();
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top[7], (Event{"send", 23, "7,7"}));
    EXPECT_EQ(top[8], (Event{"send", 25, "0"}));
    EXPECT_EQ(top[9], (Event{"post", 21, "8"}));
}

// From another thread, as the receive thread calls them: a send returns only once the window has
// read the value, so the text may go right after.
TEST_F(IapListenersTest, ASendFromTheReceiveThreadWaitsForTheWindow) {
    IapPlayerListener player(m_hWnd, nullptr);
    struct Ctx {
        IapPlayerListener* p;
        std::atomic<bool> done{false};
    } ctx{&player};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            {
                std::u16string title = u"Short Lived";
                c->p->onNotifyTrackTitle(title);
            } // gone once the send returned
            c->done = true;
            return 0;
        },
        &ctx, 0, nullptr);
    MSG m;
    for (int i = 0; i < 2000 && !ctx.done; ++i)
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
        else
            plat::AdvanceClock(1);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    EXPECT_EQ(Events(), (std::vector<Event>{{"send", 7, "Short Lived"}}));
}

// A UI thread that never takes the notice (it waits for the receive thread itself) does not hold
// the receive thread for ever: the send gives up after its limit and the notice is dropped.
TEST_F(IapListenersTest, ASendTheWindowNeverTakesIsDroppedAfterItsLimit) {
    IapPlayerListener player(m_hWnd, nullptr);
    std::atomic<bool> done{false};
    struct Ctx {
        IapPlayerListener* p;
        std::atomic<bool>* done;
    } ctx{&player, &done};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            c->p->onNotifyPlayStatus(1);
            *c->done = true;
            return 0;
        },
        &ctx, 0, nullptr);
    // Not pumping: only the clock moves.
    for (int i = 0; i < 400 && !done; ++i)
        plat::AdvanceClock(50);
    EXPECT_TRUE(done) << "the sender gave up";
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_TRUE(Events().empty()) << "a notice given up is not handled late";
}

} // namespace
