// The power-state, storage-device and guidance test pages on the virtual clock: what they post to
// the UI window and when, what they route to, what they play and what they write on a volume.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/SettingsStore.h"
#include "home/PanelDevConnectMgr.h"
#include "home/PanelGuidanceTest.h"
#include "home/PanelPowerState.h"
#include "home/tests/HomeGuiFixture.h"
#include "platform/Sound.h"
#include "platform/Wave.h"

namespace {

namespace fs = std::filesystem;

// What reached the UI window: sent messages as they were handled, posted ones when pumped.
struct Seen {
    // One recorded message. The time is taken when the window procedure runs, so for a posted
    // message it is the moment of pumping, not of posting.
    UINT msg;
    WPARAM w;
    LPARAM l;
    uint64_t at;
    std::u16string text; // the path of a media command
};
// A window procedure is a plain function and cannot reach the fixture, so it finds the list
// through this pointer. While it is null, messages go to the default handling.
std::vector<Seen>* g_seen = nullptr;

LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Messages from 0x8900 up to 0x89FF are recorded and go no further, so nothing acts on them;
    // all others get the default handling.
    if (g_seen && m >= 0x8900 && m < 0x8A00) {
        Seen s{m, w, l, plat::NowMs(), {}};
        // The path is copied while the message is being handled, so the record does not depend on
        // how long the sender's buffer lives.
        if (m == WM_MEDIA_PLAYER_CMD && l) s.text = reinterpret_cast<const char16_t*>(l);
        g_seen->push_back(s);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Base of the page tests. A page made by Make talks to a real window whose procedure just records.
// Tests move the virtual clock, call Pump, and then read m_seen for messages and m_switches for
// page changes.
class SystemPages : public hometest::HomeGuiFixture<CGUI_Quorel> {
  protected:
    void SetUp() override {
        HomeGuiFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenGui(u"SystemPagesUI", RecordingProc));
        // Recording starts after the window is open, so messages from opening it are not in the
        // list.
        g_seen = &m_seen;
    }
    void TearDown() override {
        // The last pump frees page requests still waiting in the queue. The pointer is then
        // cleared before the window closes, so late messages do not reach the list.
        Pump();
        g_seen = nullptr;
        CloseGui();
        HomeGuiFixture::TearDown();
    }
    // The caller owns the page, and it must be gone before TearDown closes the window whose handle
    // it was given.
    template <class T> std::unique_ptr<T> Make(int id) {
        auto page = std::make_unique<T>();
        page->Initialize(id, nullptr, m_skin.get(), &m_text, m_hUI, nullptr, nullptr, nullptr, 0);
        return page;
    }
    // Runs the posted messages: the recording window keeps them with the time they were pumped.
    void Pump() {
        MSG m;
        while (PeekMessage(&m, m_hUI, 0, 0, PM_REMOVE)) {
            // A page change carries a request object in lParam. Take hands over its ownership, so
            // it is copied into a Switch and deleted here, and the message is not dispatched. A
            // null request is skipped.
            if (m.message == WM_SWITCH_PAGE) {
                if (PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam)) {
                    m_switches.push_back(
                        {r->idClass, r->idPage, r->idAni, r->iParam, r->lpParam, r->dwParam});
                    delete r;
                }
                continue;
            }
            DispatchMessage(&m);
        }
    }
    // Returns copies in order of arrival and removes nothing, so a second call counts the same
    // messages again. Tests clear m_seen when they need a fresh count.
    std::vector<Seen> Take(UINT msg) {
        std::vector<Seen> out;
        for (const Seen& s : m_seen)
            if (s.msg == msg) out.push_back(s);
        return out;
    }

    std::vector<Seen> m_seen;
    std::vector<hometest::Switch> m_switches;
};

// ---- power-state page --------------------------------------------------------------------------

class PowerState : public SystemPages {
  protected:
    // Steps 5 ms at a time so that the time of each post is known to the step.
    void Run(uint64_t ms) {
        // Each pass moves the clock first and pumps afterwards, so a message is stamped with the
        // step in which it came out. A length that is no multiple of 5 is rounded up.
        for (uint64_t t = 0; t < ms; t += 5) {
            plat::AdvanceClock(5);
            Pump();
        }
    }
};

TEST_F(PowerState, PostsThePreNoticeThenThePowerOperationAndThenAllowsTheChangeAway) {
    struct Case {
        // State 1 fades in from alpha 0 to 1, and state 3 fades out from 1 to 0. The message
        // sequence and its times are the same for both.
        int state;
        float alphaAtEntry, alphaTarget;
    } cases[] = {{1, 0.0f, 1.0f}, {3, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The list is cleared per case because the counts below take in everything recorded since
        // the last clear.
        m_seen.clear();
        auto page = Make<CPanelPowerState>(0x210000);
        EXPECT_FALSE(page->IsStatusBarShown());
        const uint64_t entry = plat::NowMs();
        page->OnEnterPanel(c.state, 0, nullptr);
        EXPECT_FLOAT_EQ(page->GetAlpha(), c.alphaAtEntry);
        EXPECT_FLOAT_EQ(page->GetTargetAlpha(), c.alphaTarget);
        EXPECT_EQ(CeGetThreadPriority(page->GetPowerManagerThread()), 230);
        EXPECT_FALSE(page->CanQuit());
        // The power operation is due just after 1200 ms, so the page must still refuse to be left
        // here. The next 200 ms cover the accepted window, which ends at 1250 ms.
        Run(1200);
        EXPECT_FALSE(page->CanQuit()) << "refused until the power operation went out";
        Run(200);
        const auto pre = Take(WM_PRE_POWER_STATE);
        const auto op = Take(WM_POWER_OPERATION);
        ASSERT_EQ(pre.size(), 1u);
        ASSERT_EQ(op.size(), 1u);
        EXPECT_EQ(pre[0].w, static_cast<WPARAM>(c.state));
        EXPECT_EQ(op[0].w, static_cast<WPARAM>(c.state));
        EXPECT_EQ(pre[0].l, 0);
        EXPECT_EQ(op[0].l, 0);
        // Times are checked as windows because of the 5 ms steps: the pre-notice falls in (50,
        // 100] ms after entry and the power operation in (1200, 1250] ms.
        EXPECT_GT(pre[0].at - entry, 50u);
        EXPECT_LE(pre[0].at - entry, 100u);
        EXPECT_GT(op[0].at - entry, 1200u);
        EXPECT_LE(op[0].at - entry, 1250u);
        EXPECT_TRUE(page->CanQuit());
        // A thread handle is signalled once its thread has ended, so a wait of 0 ms tests this
        // without blocking.
        EXPECT_EQ(WaitForSingleObject(page->GetPowerManagerThread(), 0), WAIT_OBJECT_0) << "the run ended";
        Run(3000);
        EXPECT_EQ(Take(WM_POWER_OPERATION).size(), 1u) << "one run, one power operation";
    }
}

TEST_F(PowerState, ASecondEntryEndsTheFirstRunAndStartsTheSequenceAgain) {
    auto page = Make<CPanelPowerState>(0x210000);
    page->OnEnterPanel(1, 0, nullptr);
    // 600 ms lies between the two messages: the first run has sent its pre-notice but not its
    // power operation.
    Run(600);
    const uint64_t second = plat::NowMs();
    page->OnEnterPanel(3, 0, nullptr);
    EXPECT_FALSE(page->CanQuit());
    Run(2000);
    const auto pre = Take(WM_PRE_POWER_STATE);
    const auto op = Take(WM_POWER_OPERATION);
    // Both runs sent a pre-notice, but a single power operation may follow. Had the first run
    // lived on, its operation with state 1 would have come about 600 ms after the second entry.
    ASSERT_EQ(pre.size(), 2u);
    EXPECT_EQ(pre[0].w, 1u);
    EXPECT_EQ(pre[1].w, 3u);
    EXPECT_GT(pre[1].at - second, 50u);
    EXPECT_LE(pre[1].at - second, 100u);
    ASSERT_EQ(op.size(), 1u) << "the first run ended before its power operation";
    EXPECT_EQ(op[0].w, 3u);
    EXPECT_GT(op[0].at - second, 1200u);
    EXPECT_LE(op[0].at - second, 1250u);
    EXPECT_TRUE(page->CanQuit());

    // After a run that ended by itself a new entry runs the whole sequence again.
    m_seen.clear();
    // Here the earlier thread has already ended, unlike in the second entry above, so this covers
    // starting again from a finished run.
    page->OnEnterPanel(1, 0, nullptr);
    Run(1300);
    EXPECT_EQ(Take(WM_PRE_POWER_STATE).size(), 1u);
    EXPECT_EQ(Take(WM_POWER_OPERATION).size(), 1u);
}

TEST_F(PowerState, DestroyingThePageWhileItRunsPostsNothingMore) {
    auto page = Make<CPanelPowerState>(0x210000);
    page->OnEnterPanel(1, 0, nullptr);
    // After 300 ms the pre-notice is out and the power operation is still about 900 ms away.
    // Destroying the page must end the run, or the message would arrive during the 2000 ms that
    // follow.
    Run(300);
    page.reset();
    Run(2000);
    EXPECT_EQ(Take(WM_PRE_POWER_STATE).size(), 1u);
    EXPECT_TRUE(Take(WM_POWER_OPERATION).empty());
}

// ---- storage-device page -----------------------------------------------------------------------

class DevConnect : public SystemPages {
  protected:
    void SetUp() override {
        SystemPages::SetUp();
        page = Make<CPanelDevConnectMgr>(0x200000);
    }
    void TearDown() override {
        // The page goes while the window still exists. Volume presence is kept by the platform
        // layer and not by the fixture, so every volume used here is withdrawn for the next test.
        page.reset();
        for (const char16_t* v : {u"USB Disk", u"USB Disk2", u"MEDIA CARD", u"GPS CARD"})
            plat::SetVolumePresent(v, false);
        SystemPages::TearDown();
    }
    // A volume with these files in its root.
    void Insert(const char16_t* volume, const std::string& folder, std::vector<std::string> files,
                bool readOnly = false) {
        // Folder and files are made before the volume is reported present, so a page cannot find
        // it half filled. Each file holds one byte, which means the routing in these tests rests
        // on file names and not on contents.
        fs::create_directories(m_unit->Host(folder));
        for (const std::string& f : files)
            std::ofstream(m_unit->Host(folder + "/" + f)) << "x";
        plat::SetVolumePresent(volume, true);
        plat::SetVolumeReadOnly(volume, readOnly);
    }
    std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_unit->Host(folder)))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The entry parameter holds the device kind in its low part and 0x10000 for an insertion: kind
    // 7 inserted is 0x10007, removed just 7. Both records are cleared, so later checks see only
    // what this entry caused.
    void Enter(int kind, bool insert, DWORD prev) {
        m_seen.clear();
        m_switches.clear();
        page->SetPrevPanel(static_cast<int>(prev), 0);
        page->OnEnterPanel(kind | (insert ? 0x10000 : 0), 0, nullptr);
    }
    // Frames every 30 ms for ms, then what the page asked for.
    void Run(uint64_t ms) {
        // The clock moves before the frame is drawn and the queue is pumped after it, so whatever
        // a frame posts is recorded in the same 10 ms step.
        for (uint64_t t = 0; t < ms; t += 10) {
            plat::AdvanceClock(10);
            Clear();
            page->Render();
            Pump();
        }
    }
    // True once the page has sent a recorded message or asked for a page change, whichever way it
    // acted.
    bool Acted() { return !m_seen.empty() || !m_switches.empty(); }
    std::unique_ptr<CPanelDevConnectMgr> page;
};

TEST_F(DevConnect, AnInsertedDeviceRoutesByKindAndContentsAfterItsSettleTime) {
    // On kind 1 an update file leads to the about page, even beside music, and mcu.BIN shows that
    // letter case does not matter. The same kind of file on kind 7 or kind 2 is ignored and the
    // device opens as media.
    struct Case {
        const char* what;
        int kind;
        const char16_t* volume;
        const char* folder;
        std::vector<std::string> files;
        DWORD settle;
        UINT msg; // WM_PANEL_CHANGE_A, or 0 for a switch to the about page
        WPARAM target;
        LPARAM param;
    } cases[] = {
        {"music on the stick", 1, u"USB Disk", "USB Disk", {"song.mp3"}, 2000, WM_PANEL_CHANGE_A, 0x20000, 0},
        {"pictures on the stick", 1, u"USB Disk", "USB Disk", {"a.jpg"}, 2000, WM_PANEL_CHANGE_A, 0x20000, 0},
        {"update.bin on the stick", 1, u"USB Disk", "USB Disk", {"song.mp3", "update.bin"}, 2000, 0, 0, 0},
        {"MCU.bin on the stick", 1, u"USB Disk", "USB Disk", {"mcu.BIN"}, 2000, 0, 0, 0},
        {"MCU.bin on the second stick",
         7,
         u"USB Disk2",
         "USB Disk2",
         {"MCU.bin"},
         2000,
         WM_PANEL_CHANGE_A,
         0x20000,
         0},
        {"music on the card",
         2,
         u"MEDIA CARD",
         "MEDIA CARD",
         {"update.bin"},
         2000,
         WM_PANEL_CHANGE_A,
         0x20000,
         0},
        {"map card", 3, u"GPS CARD", "GPS CARD", {"map.dat"}, 2000, WM_PANEL_CHANGE_A, 0x1FFFF, 0},
        {"iPod", 4, nullptr, nullptr, {}, 1000, WM_PANEL_CHANGE_A, 0xD0000, -1},
        {"Velsor device", 5, nullptr, nullptr, {}, 3000, WM_PANEL_CHANGE_A, 0xBFFFF, 0},
        {"disc", 8, nullptr, nullptr, {}, 2000, WM_PANEL_CHANGE_A, 0x60000, 0},
        {"mirroring phone", 9, nullptr, nullptr, {}, 1000, WM_PANEL_CHANGE_A, 0x12FFFF, 0},
        {"unknown kind", 6, nullptr, nullptr, {}, 2000, WM_PANEL_CHANGE_A, 0x1FFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kinds without a volume have nothing to insert and wait for their settle time alone.
        if (c.volume) Insert(c.volume, c.folder, c.files);
        Enter(c.kind, true, 0x30000);
        EXPECT_STREQ(reinterpret_cast<const char*>(std::u16string(page->GetCaptionText()).c_str()),
                     reinterpret_cast<const char*>(std::u16string(u"Device Insert").c_str()));
        EXPECT_FALSE(page->CanQuit());
        Run(c.settle);
        EXPECT_FALSE(Acted()) << "nothing before the settle time";
        // While waiting, the page asks for a frame every 30 ms and the wheel has turned to a
        // negative angle. When it is done the interval goes up to 500 ms.
        EXPECT_EQ(page->GetRefreshInterval(), 30);
        EXPECT_LT(page->GetWheelAngle(), 0.0f);
        // 40 ms is the margin for the steps: the page has to act within four more frames after the
        // settle time.
        Run(40);
        EXPECT_TRUE(page->IsDone());
        EXPECT_TRUE(page->CanQuit());
        EXPECT_EQ(page->GetRefreshInterval(), 500);
        // A device leads either to a message or to a page change, so each branch also checks that
        // the other way stayed unused.
        if (c.msg) {
            auto a = Take(c.msg);
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].w, c.target);
            EXPECT_EQ(a[0].l, c.param);
            EXPECT_TRUE(m_switches.empty());
        } else {
            EXPECT_TRUE(Take(WM_PANEL_CHANGE_A).empty());
            ASSERT_EQ(m_switches.size(), 1u);
            EXPECT_EQ(m_switches[0], (hometest::Switch{UI_CLASS_SETTING, -1, 0, 11, nullptr, 0}));
        }
        Run(3000);
        EXPECT_EQ(m_seen.size() + m_switches.size(), 1u) << "once";
        if (c.volume) {
            EXPECT_EQ(Listing(c.folder), [&] {
                auto v = c.files;
                std::sort(v.begin(), v.end());
                return v;
            }()) << "a volume with files is not written";
            // The cases share folders, so the files have to go as well. A song.mp3 left from the
            // first case would spoil the listing of the second, and a leftover update file would
            // change the route.
            plat::SetVolumePresent(c.volume, false);
            fs::remove_all(m_unit->Host(c.folder));
        }
    }
}

TEST_F(DevConnect, AnEmptyStickIsReadyWhenWritableAndNeverWhenWriteProtected) {
    Insert(u"USB Disk", "USB Disk", {});
    // An empty volume gives nothing to read, so the check tries to write and leaves a folder named
    // temp behind.
    EXPECT_TRUE(CPanelDevConnectMgr::IsVolumeReady(1));
    EXPECT_EQ(Listing("USB Disk"), std::vector<std::string>{"temp"}) << "the probe's folder and nothing else";
    plat::SetVolumePresent(u"USB Disk", false);
    // Without this the temp folder would still be there when the write-protected stick is expected
    // to be empty.
    fs::remove_all(m_unit->Host("USB Disk"));

    Insert(u"USB Disk", "USB Disk", {}, true);
    EXPECT_FALSE(CPanelDevConnectMgr::IsVolumeReady(1));
    Enter(1, true, 0x30000);
    // 9990 ms is just short of the 10 s limit and the next 30 ms cross it. The page then gives up
    // and returns to 0x30000, which is class 3, page 0.
    Run(9990);
    EXPECT_FALSE(Acted()) << "waits for a usable volume up to 10 s";
    Run(30);
    EXPECT_TRUE(Take(WM_PANEL_CHANGE_A).empty());
    ASSERT_EQ(m_switches.size(), 1u);
    EXPECT_EQ(m_switches[0], (hometest::Switch{3, 0, 0, 0, nullptr, 0})) << "back to the page before";
    EXPECT_TRUE(page->CanQuit());
    EXPECT_TRUE(Listing("USB Disk").empty()) << "nothing written on a write-protected stick";

    // A write-protected stick with files is read as usual.
    plat::SetVolumePresent(u"USB Disk", false);
    Insert(u"USB Disk", "USB Disk", {"song.mp3"}, true);
    Enter(1, true, 0);
    // Files on the stick make it ready without a write test, so it opens after the normal 2 s and
    // not after the 10 s wait.
    Run(2040);
    ASSERT_EQ(Take(WM_PANEL_CHANGE_A).size(), 1u);
    EXPECT_EQ(Listing("USB Disk"), std::vector<std::string>{"song.mp3"});
}

TEST_F(DevConnect, AStickRemovedDuringTheSettleTimeIsNotUsed) {
    // The stick goes, and the device event re-enters the page: the removal is handled.
    Insert(u"USB Disk", "USB Disk", {"song.mp3"});
    Enter(1, true, 0x20000);
    Run(1000);
    plat::SetVolumePresent(u"USB Disk", false);
    // The removal enters the page halfway through the insertion's settle time, which must cancel
    // the insertion. Otherwise its message would turn up about 1000 ms into the next run.
    Enter(1, false, 0x20000);
    EXPECT_STREQ(reinterpret_cast<const char*>(std::u16string(page->GetCaptionText()).c_str()),
                 reinterpret_cast<const char*>(std::u16string(u"Device Remove").c_str()));
    Run(2040);
    EXPECT_TRUE(Take(WM_PANEL_CHANGE_A).empty());
    auto b = Take(WM_PANEL_CHANGE_B);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].w, 0x1FFFFu);
    // Besides the message, the stored source is reset, so it no longer names the device that is
    // gone.
    EXPECT_EQ(gui->GetSettingWord(Settings::idCurSRC), 0x1FFFFu);

    // Without a new event the vanished stick is never ready: back to the page before after 10 s.
    Insert(u"USB Disk", "USB Disk", {"song.mp3"});
    Enter(1, true, 0x30000);
    Run(500);
    plat::SetVolumePresent(u"USB Disk", false);
    // 500 + 9400 = 9900 ms is still inside the limit. The 200 ms after that reach 10100 ms and
    // trigger the return.
    Run(9400);
    EXPECT_FALSE(Acted());
    Run(200);
    ASSERT_EQ(m_switches.size(), 1u);
    EXPECT_EQ(m_switches[0], (hometest::Switch{3, 0, 0, 0, nullptr, 0}));
    EXPECT_TRUE(Take(WM_PANEL_CHANGE_A).empty());
}

TEST_F(DevConnect, ARemovalGoesHomeOnlyWhenThePageBeforePlayedTheDevice) {
    // Kind and previous page must match: 0x20000 counts as the player for kind 1 but not for kinds
    // 2 and 9. For kind 9 the matching page is 0x120000.
    struct Case {
        int kind;
        DWORD prev;
        bool home; // WM_PANEL_CHANGE_B and the source reset, else back to prev
        DWORD settle;
    } cases[] = {
        {1, 0x20000, true, 2000},  {1, 0x110000, true, 2000}, {7, 0x20001, true, 2000},
        {1, 0x30000, false, 2000}, {2, 0x20000, false, 2000}, {4, 0xD0000, true, 1000},
        {5, 0xBFFFF, true, 3000},  {9, 0x120000, true, 1000}, {9, 0x20000, false, 1000},
        {3, 0, false, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " prev 0x" << std::hex << c.prev);
        // Set again for each case because a removal that goes home overwrites it; the other branch
        // expects it untouched.
        gui->SetSettingWord(Settings::idCurSRC, 0x20000);
        Enter(c.kind, false, c.prev);
        // A removal may be left at once, while an insertion holds the screen until it has
        // finished.
        EXPECT_TRUE(page->CanQuit());
        Run(c.settle);
        EXPECT_FALSE(Acted());
        Run(40);
        if (c.home) {
            auto b = Take(WM_PANEL_CHANGE_B);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0].w, 0x1FFFFu);
            EXPECT_EQ(b[0].l, 0);
            EXPECT_TRUE(m_switches.empty());
            EXPECT_EQ(gui->GetSettingWord(Settings::idCurSRC), 0x1FFFFu);
        } else {
            EXPECT_TRUE(Take(WM_PANEL_CHANGE_B).empty());
            ASSERT_EQ(m_switches.size(), 1u);
            // The id is split into class and page: 0x30000 gives class 3, page 0. With no previous
            // page the request is for class 1 and page -1.
            const hometest::Switch back = c.prev ? hometest::Switch{static_cast<int>(c.prev >> 16),
                                                                    static_cast<int>(c.prev & 0xFFFF),
                                                                    0,
                                                                    0,
                                                                    nullptr,
                                                                    0}
                                                 : hometest::Switch{1, -1, 0, 0, nullptr, 0};
            EXPECT_EQ(m_switches[0], back);
            EXPECT_EQ(gui->GetSettingWord(Settings::idCurSRC), 0x20000u);
        }
    }
}

// ---- guidance test page ------------------------------------------------------------------------

// A PCM file of n bytes of 8 kHz 8-bit mono samples.
std::string Wave(size_t n) {
    // The four underscores hold the place of the RIFF size, which is known only when the data is
    // in and is written over them at the end.
    std::string w = "RIFF____WAVEfmt ";
    auto u32 = [&](uint32_t v) {
        // WAV numbers are stored with the lowest byte first, so the bytes are pushed by hand and
        // do not depend on the host's byte order.
        for (int i = 0; i < 4; ++i)
            w.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(static_cast<char>(v));
        w.push_back(static_cast<char>(v >> 8));
    };
    // The format block in order: its size of 16, PCM, one channel, 8000 samples and 8000 bytes per
    // second, one byte per sample frame, 8 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    w += "data";
    u32(static_cast<uint32_t>(n));
    // Samples of 8 bits are unsigned, so 0x80 is the middle value, which is silence.
    w.append(n, '\x80');
    // The RIFF size leaves out its own first 8 bytes. With 800 samples the file has 44 + 800 = 844
    // bytes and the field holds 836.
    const uint32_t riff = static_cast<uint32_t>(w.size() - 8);
    for (int i = 0; i < 4; ++i)
        w[4 + i] = static_cast<char>(riff >> (8 * i));
    return w;
}

// Sound goes to a memory device that counts bytes. The three files differ in length, so the total
// shows what was heard: 3200 bytes are one voice (800) and one notification without ducking
// (2400).
class Guidance : public SystemPages {
  protected:
    static constexpr size_t kVoice = 800, kDucking = 1600, kNoDucking = 2400; // 100, 200, 300 ms
    void SetUp() override {
        SystemPages::SetUp();
        plat::SetWaveDeviceName(1, "memory:guide");
        // The byte count belongs to the memory device and not to the page, so it is emptied before
        // each test.
        plat::WaveMemoryClear();
        const std::map<std::string, size_t> files = {{"navi_guidance.wav", kVoice},
                                                     {"navi_guidance3.wav", kDucking},
                                                     {"navi_guidance2.wav", kNoDucking}};
        fs::create_directories(m_unit->Host("ResidentFlash/Media"));
        for (const auto& [name, n] : files)
            std::ofstream(m_unit->Host("ResidentFlash/Media/" + name), std::ios::binary) << Wave(n);
        page = Make<CPanelGuidanceTest>(0x180000);
    }
    void TearDown() override {
        page.reset();
        // PlaySound with no name stops whatever still plays, so no sound is running when the
        // device name is taken back.
        PlaySound(nullptr, nullptr, 0);
        plat::SetWaveDeviceName(1, "");
        SystemPages::TearDown();
    }
    // Hands the click straight to the page's handler, so no touch position or drawn button is
    // needed.
    void Click(int id) { page->HandleControlMSG(id, NOTIFY_CLICK, 0, nullptr); }
    void Run(uint64_t ms) {
        // Time is seen in steps of 50 ms, which is why the tests look some distance before and
        // after a due moment and not exactly at it.
        for (uint64_t t = 0; t < ms; t += 50) {
            plat::AdvanceClock(50);
            Pump();
        }
    }
    uint64_t Played() { return plat::WaveMemoryConsumed("guide"); }
    // Drops time and text, so that a whole message sequence can be compared with a list in one
    // check.
    std::vector<std::pair<WPARAM, LPARAM>> Pairs(UINT msg) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const Seen& s : Take(msg))
            out.emplace_back(s.w, s.l);
        return out;
    }
    using Pair = std::pair<WPARAM, LPARAM>;
    std::unique_ptr<CPanelGuidanceTest> page;
};

TEST_F(Guidance, EnteringTellsTheProjectionSideThatANativeNavigationIsShown) {
    page->OnEnterPanel(0, 0, nullptr);
    Pump();
    EXPECT_EQ(Pairs(WM_NATIVE_NAVI), (std::vector<Pair>{{1, 1}}));
    EXPECT_FALSE(page->IsStatusBarShown());
}

TEST_F(Guidance, TheSimulationPlaysTheGuidanceVoiceAfter3sThenEvery10sUntilStopped) {
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    // The command is already recorded without a Pump, so the page sends it directly and does not
    // post it.
    auto cmd = Take(WM_MEDIA_PLAYER_CMD);
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].w, 12u);
    EXPECT_EQ(cmd[0].text, u"\\ResidentFlash\\Media\\navi_guidance.wav");
    EXPECT_TRUE(page->IsSimulating());
    EXPECT_EQ(std::u16string(page->GetButton(0).GetCaption()), u"Stop Simulating Guidance Voice");
    EXPECT_TRUE(page->GetButton(0).IsSelected());
    EXPECT_TRUE(page->IsRepeatTimerSet());

    // The voice is due at 3 s and lasts 100 ms. The checks fall at 2950 ms, when nothing has
    // played, and at 3350 ms, when all 800 bytes have. The next one is due at about 13 s, between
    // the checks at 12850 and 13450 ms.
    Run(2950);
    EXPECT_EQ(Played(), 0u);
    Run(400);
    EXPECT_EQ(Played(), kVoice) << "the guidance voice, once, at 3 s";
    Run(9500);
    EXPECT_EQ(Played(), kVoice);
    Run(600);
    EXPECT_EQ(Played(), 2 * kVoice) << "again 10 s later";
    EXPECT_TRUE(Pairs(WM_PLAY_RING).empty()) << "the ring tone is never asked for while simulating";

    // The same button starts and stops: a second click ends the simulation, clears the timer and
    // puts the first caption back.
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    EXPECT_TRUE(Pairs(WM_PLAY_RING).empty()) << "the stop leaves the ring tone alone";
    EXPECT_FALSE(page->IsSimulating());
    EXPECT_FALSE(page->IsRepeatTimerSet());
    EXPECT_EQ(std::u16string(page->GetButton(0).GetCaption()), u"Start Simulating Guidance Voice");
    EXPECT_FALSE(page->GetButton(0).IsSelected());
    // 25 s would have room for two more rounds of the 10 s timer.
    Run(25000);
    EXPECT_EQ(Played(), 2 * kVoice) << "nothing after the stop";
}

TEST_F(Guidance, StartingAndStoppingWithin3sPlaysAndSendsNothing) {
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    Run(1000);
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    Run(15000);
    EXPECT_TRUE(Pairs(WM_PLAY_RING).empty()) << "the stop leaves the ring tone alone";
    EXPECT_EQ(Played(), 0u);
}

// A stop in the middle of the voice cuts that voice off: the page stops its own sound and asks
// nothing of the core's ring tone.
TEST_F(Guidance, StoppingCutsTheGuidanceVoiceOffMidway) {
    constexpr size_t kLongVoice = 16000; // 2 s
    // The long file replaces the one from SetUp before the simulation starts. At 8000 bytes per
    // second it runs from 3 s to 5 s, so the stop at 3.5 s falls inside it.
    std::ofstream(m_unit->Host("ResidentFlash/Media/navi_guidance.wav"), std::ios::binary)
        << Wave(kLongVoice);
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    Run(3500); // half a second into the voice
    ASSERT_TRUE(plat::IsSoundPlaying()) << "the voice runs";
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    EXPECT_FALSE(plat::IsSoundPlaying()) << "cut off at once, 1.5 s before its end";
    EXPECT_TRUE(Pairs(WM_PLAY_RING).empty());
}

TEST_F(Guidance, ThePhoneTakingOverNavigationStopsTheSimulation) {
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    page->OnAndroidAutoMsg(3, 0);
    page->OnAndroidAutoMsg(2, 1);
    EXPECT_TRUE(page->IsSimulating()) << "only type 3 with a value stops it";
    page->OnAndroidAutoMsg(3, 1);
    EXPECT_FALSE(page->IsSimulating());
    EXPECT_TRUE(Pairs(WM_PLAY_RING).empty()) << "the stop leaves the ring tone alone";
    EXPECT_EQ(std::u16string(page->GetButton(0).GetCaption()), u"Start Simulating Guidance Voice");
    // This stop differs from the button's, which clears the timer at once. Here the timer stays
    // armed, and when it expires it finds the simulation off, plays nothing and is not set again.
    EXPECT_TRUE(page->IsRepeatTimerSet()) << "the armed timer expires once more";
    Run(3500);
    EXPECT_FALSE(page->IsRepeatTimerSet()) << "and does not re-arm";
    Run(20000);
    EXPECT_EQ(Played(), 0u);
}

TEST_F(Guidance, ANotificationPlaysOnceAndIsAnnouncedWithItsDuckingUntil2sLater) {
    struct Case {
        // Both starts have 1 in the low word of lParam, and ducking adds 0x10000, giving 0x10001.
        // The end is announced with 0 in both cases.
        int button;
        LPARAM start;
        size_t bytes;
    } cases[] = {{CPanelGuidanceTest::IDC_BTN_DUCKING, 0x10001, kDucking},
                 {CPanelGuidanceTest::IDC_BTN_NO_DUCKING, 1, kNoDucking}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        m_seen.clear();
        plat::WaveMemoryClear();
        Click(c.button);
        Pump();
        Run(1000);
        Click(c.button); // within 2 s: ignored
        // Picks the other notification button, which works as long as the two ids are 1 and 2. It
        // must be ignored too, because one notification is still running.
        Click(c.button == 1 ? 2 : 1);
        // 1000 + 900 = 1900 ms is just before the end of the 2 s, and the 200 ms that follow carry
        // the clock past it.
        Run(900);
        EXPECT_EQ(Pairs(WM_NATIVE_NAVI), (std::vector<Pair>{{2, c.start}}));
        EXPECT_TRUE(page->IsNotificationTimerSet());
        Run(200);
        EXPECT_EQ(Pairs(WM_NATIVE_NAVI), (std::vector<Pair>{{2, c.start}, {2, 0}}));
        EXPECT_FALSE(page->IsNotificationTimerSet());
        EXPECT_EQ(Played(), c.bytes) << "that notification, once";
        EXPECT_TRUE(Pairs(WM_PLAY_RING).empty()) << "not simulating: no stop";
    }
}

TEST_F(Guidance, ANotificationStopsTheSimulationFirstAndNothingIsAnnouncedWhenItCannotPlay) {
    Click(CPanelGuidanceTest::IDC_BTN_SIMULATE);
    // 3200 ms is enough for the voice to start at 3 s and finish its 100 ms, so the later byte
    // total can be split cleanly.
    Run(3200);
    ASSERT_EQ(Played(), kVoice);
    Click(CPanelGuidanceTest::IDC_BTN_NO_DUCKING);
    EXPECT_FALSE(page->IsSimulating());
    EXPECT_FALSE(page->IsRepeatTimerSet());
    EXPECT_TRUE(Pairs(WM_PLAY_RING).empty()) << "the stop leaves the ring tone alone";
    Run(2500);
    EXPECT_EQ(Played(), kVoice + kNoDucking);
    EXPECT_EQ(Pairs(WM_NATIVE_NAVI), (std::vector<Pair>{{2, 1}, {2, 0}}));

    m_seen.clear();
    // With its file gone the notification cannot play. The page then sends neither the start nor
    // the end and leaves the timer unset, so no ducking is announced for a sound that is not
    // there.
    fs::remove(m_unit->Host("ResidentFlash/Media/navi_guidance3.wav"));
    Click(CPanelGuidanceTest::IDC_BTN_DUCKING);
    Run(2500);
    EXPECT_TRUE(Pairs(WM_NATIVE_NAVI).empty());
    EXPECT_FALSE(page->IsNotificationTimerSet());
}

} // namespace

// ---- the power-state page in the application object --------------------------------------------

namespace {

constexpr int kOtherClass = 35; // a class that does not take the screen by itself
constexpr PanelId kOtherPage = MAKE_PANEL_ID(kOtherClass, 0);

// The least a page needs in order to be shown. EndRender is called only when BeginRender
// succeeded, so the two stay paired.
class CPlainPage : public CPanelGL {
  public:
    void Render() override {
        if (BeginRender()) EndRender();
    }
};

// The application object with the power operations themselves recorded instead of run.
class CPowerRecordingGUI : public CGUI_Quorel {
  public:
    // Both handlers write to one list, so a comparison checks their order as well as their values.
    std::vector<std::pair<std::string, WPARAM>> ops;
    LRESULT OnSystemPrePowerState(WPARAM w, LPARAM) override {
        ops.emplace_back("pre", w);
        return 0;
    }
    LRESULT OnPowerOperation(WPARAM w, LPARAM) override {
        ops.emplace_back("power", w);
        return 0;
    }
};

// Passes everything to the application's own window procedure, so the messages take the normal way
// to the handlers overridden above.
LRESULT PowerUIProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return UIWndProc(h, m, w, l);
}

// Here the page is not made by the test but requested from the application object, which starts
// out showing a plain page. This covers the way from the page's messages to the application's
// handlers.
class PowerStateInCore : public hometest::HomeGuiFixture<CPowerRecordingGUI> {
  protected:
    void SetUp() override {
        HomeGuiFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenGui(u"PowerStateUI", PowerUIProc));
        ASSERT_NO_FATAL_FAILURE(ShowPage(kOtherClass, &BuildPage<CPlainPage>, kOtherPage));
    }
    void TearDown() override {
        plattest::DrainMessages(false);
        CloseGui();
        HomeGuiFixture::TearDown();
    }
    void Run(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 10) {
            plat::AdvanceClock(10);
            plattest::DrainMessages(true);
        }
    }
};

TEST_F(PowerStateInCore, ThePageTheCoreAsksForHandsThePowerOperationBackAndHoldsTheScreenUntilThen) {
    SwitchPage(UI_CLASS_POWER_STATE, 0, 0, POWER_STATE_IDLE, nullptr, 0);
    plattest::DrainMessages(true);
    ASSERT_NE(gui->m_pCurPanel, nullptr);
    EXPECT_EQ(static_cast<DWORD>(gui->m_pCurPanel->GetID()), 0x210000u) << "the factory builds the page";
    // 600 ms is after the pre-notice and before the power operation, the span in which the page
    // must hold the screen. The refused change returns 0 and leaves the current page in place.
    Run(600);
    EXPECT_EQ(gui->OnPanelChange(kOtherPage, 0, 0, nullptr, 0), 0) << "refused while the sequence runs";
    EXPECT_EQ(static_cast<DWORD>(gui->m_pCurPanel->GetID()), 0x210000u);
    // 600 + 700 = 1300 ms, past the 1250 ms by which the power operation has gone out, so the same
    // change is now accepted and returns 1.
    Run(700);
    using Op = std::pair<std::string, WPARAM>;
    EXPECT_EQ(gui->ops, (std::vector<Op>{{"pre", 3}, {"power", 3}}));
    EXPECT_EQ(gui->OnPanelChange(kOtherPage, 0, 0, nullptr, 0), 1) << "allowed after the power operation";
}

} // namespace
