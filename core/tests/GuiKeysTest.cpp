// CGUI_Quorel::OnKey row by row: which page a key goes to, which operation or MCU command it
// starts, which page switch it asks for and whether it clicks.
#include "GuiInputFixture.h"

#include <functional>
#include <sys/stat.h>

#include "core/McuCommands.h"
#include "platform/Log.h"

namespace {

using namespace guitest;
using namespace Settings;

using Frames = std::vector<std::pair<int, int>>;
using Lines = std::vector<std::string>;

// Page lines show events as numbers: in the tables below a release reads 1, a press 2 and a long
// press 16.
constexpr DWORD REL = KEY_EVENT_RELEASE, PRESS = KEY_EVENT_PRESS, REP = KEY_EVENT_REPEAT,
                SHORT = KEY_EVENT_SHORT_PRESS, LONG = KEY_EVENT_LONG_PRESS, DOUBLE = KEY_EVENT_DOUBLE_PRESS;

// One key event with everything it may cause. An empty list is a demand as well: the key must
// cause nothing of that kind. Frames and log have defaults so that most rows can end after the
// page lines.
struct Row {
    const char* what;
    std::function<void(GuiFixture&, ProbeGUI&)> setup;
    DWORD code;
    DWORD event;
    Lines ops;    // operations of later parts, in order
    Lines posted; // page switches, clicks and other posted messages, in order
    Lines pages;  // keys the pages received
    Frames frames = {};
    const char* log = nullptr; // a line the key must write, exactly
};

// Run calls setup without a check, and calling an empty std::function throws, so rows without a
// special state name this function.
void None(GuiFixture&, ProbeGUI&) {}
// Sets the idle state; the row that needs POWER_STATE_OFF sets that value on its own.
void PowerOff(GuiFixture&, ProbeGUI& g) {
    g.m_ePowerState = POWER_STATE_IDLE;
}
void InCall(GuiFixture&, ProbeGUI& g) {
    g.m_bPhoneCallActive = 1;
}
void Muted(GuiFixture&, ProbeGUI& g) {
    g.m_bManualMute = 1;
}
// Moves the time stamp back instead of sleeping, so a row can stand on either side of a waiting
// time at no cost in test time.
void PowerChangedAgo(ProbeGUI& g, DWORD ms) {
    g.m_dwPowerStateTime = GetTickCount() - ms;
}

class GuiKeys : public GuiFixture {
  protected:
    void SetUp() override {
        GuiFixture::SetUp();
        Prepare();
    }
    // Starting point of every row: source and page are both 0x20000, and the link is open so that
    // frames can be read back. Keys meant for the source's wrapper therefore show up at "2ffff",
    // the same high word with 0xFFFF below it.
    void Prepare() {
        OpenLink();
        SetWord(idCurSRC, 0x20000);
        SetWord(idCurPanel, 0x20000);
        gui->m_pCurPanel = gui->FindPanel(0x20000);
    }
    // Sets the state, sends one key event and compares all that came of it. The lists must match
    // in content and order, so an extra click or a second operation fails the row just as a
    // missing one does.
    void Run(const Row& r) {
        SCOPED_TRACE(r.what);
        r.setup(*this, *gui);
        // The capture starts after the setup, so a log line that the setup causes cannot satisfy
        // the row.
        plat::LogCapture log;
        gui->OnKey(r.code, r.event);
        if (r.log) {
            EXPECT_TRUE(log.Contains(r.log)) << r.log;
        }
        EXPECT_EQ(gui->ops, r.ops);
        EXPECT_EQ(DrainPosted(), r.posted);
        EXPECT_EQ(pageLog, r.pages);
        // The expected number of frames is passed on, so a row that lists {1, 1} asks for one
        // frame and compares its pair of values.
        EXPECT_EQ(Sent(r.frames.size()), r.frames);
    }
    // Rebuilds the whole application object between rows of one test. Without this the recorded
    // operations, the time stamps and flags such as m_bPhoneCallActive would carry over into the
    // next row.
    void Fresh() {
        TearDown();
        GuiFixture::SetUp();
        Prepare();
    }
};

// Rows for one key stand together and differ in one condition, so a failing row points at the rule
// that changed. Timed rules have a row on each side: mute is refused 1500 ms after a source switch
// and accepted after 2500 ms, the power key is refused after 2000 ms and accepted after 3100 ms.
TEST_F(GuiKeys, TableOfGlobalKeys) {
    const Row rows[] = {
        {"home key opens home", None, 102, SHORT, {}, {"SwitchPage 1 -1 1 0", "click"}, {}},
        {"home key unmutes first", Muted, 102, SHORT, {"OnMuteKey 0"}, {"click"}, {}},
        {"home key while reversing",
         [](GuiFixture&, ProbeGUI& g) { g.m_bOnReverseMode = 1; },
         102,
         SHORT,
         {},
         {},
         {}},
        {"mute 1500 ms after a source switch: click only",
         [](GuiFixture&, ProbeGUI& g) { g.m_dwLastSourceSwitchTime = GetTickCount() - 1500; },
         113,
         REL,
         {},
         {"click"},
         {}},
        {"mute 2500 ms after a source switch",
         [](GuiFixture&, ProbeGUI& g) { g.m_dwLastSourceSwitchTime = GetTickCount() - 2500; },
         113,
         REL,
         {"OnMuteKey 1"},
         {"click"}, // the bar comes up with timer 203 (audio tests)
         {}},
        {"mute key unmutes", Muted, 113, REL, {"OnMuteKey 0"}, {"click"}, {}},
        {"mute press does nothing", None, 113, PRESS, {}, {}, {}},
        {"mute key with the power off goes to CarPlay",
         [](GuiFixture&, ProbeGUI& g) {
             // With CarPlay connected the key goes to page effff. The next row leaves it
             // unconnected and expects page 4ffff instead.
             g.m_ePowerState = POWER_STATE_IDLE;
             g.m_bCarPlayConnected = 1;
         },
         113,
         PRESS,
         {},
         {},
         {"effff key 113 2"}},
        {"mute key with the power off goes to the Bluetooth wrapper", PowerOff, 113, REL, {}, {}, {"4ffff key 113 1"}},
        {"mute key in a call without CarPlay: nobody, no click", InCall, 113, REL, {}, {}, {}},
        {"mute key in a call with CarPlay goes to CarPlay",
         [](GuiFixture&, ProbeGUI& g) {
             // The same call without CarPlay, one row up, reaches no page. The key must not fall
             // through to the normal mute in either case, so both rows expect no operation and no
             // click.
             g.m_bPhoneCallActive = 1;
             g.m_bCarPlayConnected = 1;
         },
         113,
         REL,
         {},
         {},
         {"effff key 113 1"}},
        {"volume down on release", None, 114, REL, {"StepVolume -1"}, {}, {}},
        {"volume up on repeat", None, 115, REP, {"StepVolume 1"}, {}, {}},
        {"volume press does nothing", None, 115, PRESS, {}, {}, {}},
        {"power key 2000 ms after a power change: click only",
         [](GuiFixture&, ProbeGUI& g) { PowerChangedAgo(g, 2000); },
         116,
         REL,
         {},
         {"click"},
         {}},
        {"power key 3100 ms after: idle",
         [](GuiFixture&, ProbeGUI& g) { PowerChangedAgo(g, 3100); },
         116,
         REL,
         {"RequestPowerIdle", "ActivateRenderLogo"},
         {"click"},
         {}},
        {"power key 3100 ms after with the power off: on",
         [](GuiFixture&, ProbeGUI& g) {
             // Both values matter: the time stamp gets the key past the wait, and the off state
             // turns the request from idle into on. Only the way on also sends a frame to the MCU,
             // here {1, 1}.
             PowerChangedAgo(g, 3100);
             g.m_ePowerState = POWER_STATE_OFF;
         },
         116,
         REL,
         {"RequestPowerOn", "ActivateRenderLogo"},
         {"click"},
         {},
         {{1, 1}}},
        {"power key during a call: click only", InCall, 116, REL, {}, {"click"}, {}},
        {"media keys go to the source's wrapper", None, 119, PRESS, {}, {}, {"2ffff key 119 2"}},
        {"media key 255 too", None, 255, REL, {}, {}, {"2ffff key 255 1"}},
        {"172 short opens home", None, 172, SHORT, {}, {"SwitchPage 1 -1 1 0", "click"}, {}},
        {"172 double: next source without a click", None, 172, DOUBLE, {"NextSource"}, {}, {}},
        {"172 long: idle", None, 172, LONG, {"RequestPowerIdle", "ActivateRenderLogo"}, {"click"}, {}},
        {"172 with the power off: woken power key",
         PowerOff,
         172,
         SHORT,
         {"RequestPowerOn", "ActivateRenderLogo"},
         {"click"},
         {},
         {{1, 1}}},
        {"249: radio command", None, 249, REL, {"Radio 7 1"}, {"click"}, {}},
        {"250 with CarPlay: a press goes as long press",
         [](GuiFixture&, ProbeGUI& g) { g.m_bCarPlayConnected = 1; },
         250,
         PRESS,
         {},
         {},
         {"effff key 250 16"}},
        {"250 with Android Auto: release clicks",
         [](GuiFixture&, ProbeGUI& g) { g.m_bAndroidAutoConnected = 1; },
         250,
         REL,
         {},
         {"click"},
         {"17ffff key 250 1"}},
        {"251 without a page: navigation",
         [](GuiFixture&, ProbeGUI& g) { g.m_pCurPanel = nullptr; },
         251,
         REL,
         {"OnPanelChange 70000"},
         {"click"},
         {}},
        {"251 on navigation: back to the source",
         [](GuiFixture& f, ProbeGUI& g) {
             // Only the settings change; m_pCurPanel still points to page 0x20000. The key must go
             // by idCurPanel to see that navigation is showing, and by idCurSRC to find the way
             // back to 0x30000.
             g.SetSettingWord(idCurPanel, 0x70000);
             g.SetSettingWord(idCurSRC, 0x30000);
         },
         251,
         REL,
         {"OnPanelChange 30000"},
         {"click"},
         {}},
        {"251 on another page: navigation", None, 251, REL, {"OnPanelChange 70000"}, {"click"}, {}},
        {"252: settings page 27", None, 252, REL, {}, {"SwitchPage 10 -1 1 27", "click"}, {}},
        {"252 in a call: click only", InCall, 252, REL, {}, {"click"}, {}},
        {"373: next source", None, 373, REL, {"NextSource"}, {"click"}, {}},
        {"373 in a call: no source change", InCall, 373, REL, {}, {"click"}, {}},
        {"385 elsewhere: radio page", None, 385, REL, {}, {"SwitchPage 3 0 1 0", "click"}, {}},
        {"385 on the radio: toggle",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(idCurPanel, 0x30000); },
         385,
         REL,
         {"Radio 6 1"},
         {"click"},
         {}},
        {"407 release to the source with a click", None, 407, REL, {}, {"click"}, {"2ffff key 407 1"}},
        {"412 press forwarded without a click", None, 412, PRESS, {}, {}, {"2ffff key 412 2"}},
        {"407 in a call: not forwarded", InCall, 407, REL, {}, {"click"}, {}},
        {"407 on navigation: no click",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(idCurPanel, 0x70000); },
         407,
         REL,
         {},
         {},
         {"2ffff key 407 1"}},
        {"431 short by day at 100: 37",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(dwBacklight, 100); },
         431,
         SHORT,
         {"Backlight 37 10"},
         {"click"},
         {}},
        {"431 short by day at 37: 100",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(dwBacklight, 37); },
         431,
         SHORT,
         {"Backlight 100 10"},
         {"click"},
         {}},
        {"431 short at night at 37: 22",
         [](GuiFixture&, ProbeGUI& g) {
             // By day the key moves between 100 and 37, but from 37 at night it goes down to 22.
             // The first digit after the level is the day flag, so it changes from 1 to 0 here.
             g.SetSettingWord(dwBacklight, 37);
             g.m_bNightMode = 1;
         },
         431,
         SHORT,
         {"Backlight 22 00"},
         {"click"},
         {}},
        {"431 long: screen off", None, 431, LONG, {"ScreenOff"}, {"click"}, {}},
        {"431 with the screen off: on, no click",
         [](GuiFixture&, ProbeGUI& g) { g.m_bScreenOff = 1; },
         431,
         SHORT,
         {"ScreenOn"},
         {},
         {}},
        {"624 release: Bluetooth page", None, 624, REL, {}, {"SwitchPage 4 0 1 0", "click"}, {}},
        {"624 with an incoming call: Bluetooth wrapper",
         [](GuiFixture&, ProbeGUI& g) { g.m_dwCallStatus = 1; },
         624,
         REL,
         {},
         {},
         {"4ffff key 624 1"}},
        {"624 with Bluetooth off: CarPlay",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(bBluetoothPowerOn, 0); },
         624,
         PRESS,
         {},
         {},
         {"effff key 624 2"}},
        {"625 long with Android Auto",
         [](GuiFixture&, ProbeGUI& g) { g.m_bAndroidAutoConnected = 1; },
         625,
         LONG,
         {},
         {},
         {"17ffff key 625 16"}},
        {"629 short on another page: home", None, 629, SHORT, {}, {"SwitchPage 1 -1 1 0", "click"}, {}},
        {"629 short on home: the source",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(idCurPanel, 0x1FFFF); },
         629,
         SHORT,
         {},
         {"SwitchPage 2 0 1 0", "click"},
         {}},
        {"629 short in the explorer: back",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(idCurPanel, 0x1D0000); },
         629,
         SHORT,
         {"ReturnToPrevPanel 3"},
         {"click"},
         {}},
        {"629 short on home in a call, CarPlay before home: back to CarPlay",
         [](GuiFixture&, ProbeGUI& g) {
             // This row and the next expect the same page switch, so only the log line shows which
             // rule was taken. Here the previous page 0xE0000 decides, and the call flag must not
             // win over it.
             g.SetSettingWord(idCurPanel, 0x1FFFF);
             g.SetSettingWord(idPrePanel, 0xE0000);
             g.m_bCarPlayConnected = 1;
             g.m_bPhoneCallActive = 1;
         },
         629,
         SHORT,
         {},
         {"SwitchPage 14 -1 7 0", "click"},
         {},
         {},
         "=>SwitchPage CarPlay\r\n"},
        {"629 short on home in a call with CarPlay",
         [](GuiFixture&, ProbeGUI& g) {
             // Without a CarPlay page as the previous one, the call rule decides. The log text is
             // compared letter by letter, so its spelling here must stay the same as in the code
             // that writes it.
             g.SetSettingWord(idCurPanel, 0x1FFFF);
             g.m_bCarPlayConnected = 1;
             g.m_bPhoneCallActive = 1;
         },
         629,
         SHORT,
         {},
         {"SwitchPage 14 -1 7 0", "click"},
         {},
         {},
         "=>SwitchPage Phyonecall CarPlay\r\n"},
        {"629 short on home in a call: Bluetooth talking page",
         [](GuiFixture&, ProbeGUI& g) {
             // With no CarPlay the call leads to page 4 with sub-page 1, whereas key 624 opens the
             // same page with sub-page 0.
             g.SetSettingWord(idCurPanel, 0x1FFFF);
             g.m_bPhoneCallActive = 1;
         },
         629,
         SHORT,
         {},
         {"SwitchPage 4 1 1 0", "click"},
         {},
         {},
         "=>SwitchPage Phyonecall BT\r\n"},
        {"629 long: idle", None, 629, LONG, {"RequestPowerIdle", "ActivateRenderLogo"}, {"click"}, {}},
        {"630 short: screen off", None, 630, SHORT, {"ScreenOff"}, {"click"}, {}},
        {"631 release: back", None, 631, REL, {"ReturnToPrevPanel 3"}, {"click"}, {}},
        {"632 short: mute", None, 632, SHORT, {"OnMuteKey 1"}, {"click"}, {}},
        {"633: media volume 15", None, 633, REL, {"ApplyVolume 15 11011"}, {"click"}, {}},
        {"634: to the source", None, 634, REL, {}, {"click"}, {"2ffff key 634 1"}},
        {"637 short with no media volume: 10",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(dwVolMedia, 0); },
         637,
         SHORT,
         {"ApplyVolume 10 11011"},
         {},
         {}},
        {"637 short: next source, no click",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(dwVolMedia, 12); },
         637,
         SHORT,
         {"NextSource"},
         {},
         {}},
        {"637 long: mute",
         [](GuiFixture&, ProbeGUI& g) { g.SetSettingWord(dwVolMedia, 12); },
         637,
         LONG,
         {"OnMuteKey 1"},
         {"click"},
         {}},
        {"638 short: idle", None, 638, SHORT, {"RequestPowerIdle", "ActivateRenderLogo"}, {"click"}, {}},
        {"an unlisted code", None, 999, REL, {}, {}, {}},
    };
    // The test's own SetUp has already prepared the first row, so only later rows rebuild. Each
    // Fresh closes the object before it, and the last one is closed by the normal TearDown.
    bool first = true;
    for (const Row& r : rows) {
        if (!first) Fresh();
        first = false;
        Run(r);
    }
}

TEST_F(GuiKeys, AndroidAutoPressesTooCloseTogetherAreDroppedWithTheirEvents) {
    // Android Auto gets a press as event 2, unlike CarPlay, for which the table expects the same
    // press to arrive as 16.
    gui->m_bAndroidAutoConnected = 1;
    plat::LogCapture log;
    // Accepted, because SetUp puts the last accepted press 10000 ms into the past.
    gui->OnKey(250, PRESS);
    gui->OnKey(250, REL);
    gui->OnKey(250, PRESS); // within 1500 ms of the accepted press
    // This release belongs to the dropped press and must vanish with it; otherwise the page would
    // see a release that has no press before it.
    gui->OnKey(250, REL);
    EXPECT_TRUE(log.Contains("===>>>too fast press, ignore it"));
    EXPECT_EQ(pageLog, (Lines{"17ffff key 250 2", "17ffff key 250 1"}));
    // 1600 ms is just beyond the 1500 ms limit, so the next press counts again. The last page line
    // was a release until then, so a press at the end of the log proves that it arrived.
    gui->m_keyState.dwAAPress250 = GetTickCount() - 1600;
    gui->OnKey(250, PRESS);
    EXPECT_EQ(pageLog.back(), "17ffff key 250 2");
}

TEST_F(GuiKeys, ScreenshotKeyWritesNumberedFilesAtMostOncePerSecond) {
    // The shots are written to this volume, so it has to exist before the first key; the next test
    // begins without it.
    plat::SetVolumePresent(u"USB Disk", true);
    SetWord(bSnapshotEnable, 1);
    plat::LogCapture log;
    gui->OnKey(638, REL);
    // Comes within a second of the first shot and is swallowed whole: it makes no second file and
    // does not fall back to the key's power action. The operations therefore hold one ScreenOff
    // and ScreenOn pair.
    gui->OnKey(638, REL);
    EXPECT_EQ(gui->ops, (Lines{"ScreenOff", "ScreenOn"})) << "one screenshot, instead of the power action";
    EXPECT_TRUE(log.Contains("\r\n## Shot Screen succeed, \\USB Disk\\shot0000.bmp ##\r\n"));
    struct stat st {};
    EXPECT_EQ(stat(m_unit->Host("USB Disk/shot0000.bmp").c_str(), &st), 0);
    // 800 * 480 * 2 is 768000 bytes of pixels alone. The file headers come on top, so a complete
    // bitmap must be larger than that.
    EXPECT_GT(st.st_size, 800 * 480 * 2) << "a full-screen 16-bit bitmap";
    // Moves the last shot 1100 ms back, past the one-second wait, without sleeping.
    gui->m_keyState.dwLastShot = GetTickCount() - 1100;
    // A short press takes a shot just as a release does. The counter has moved on by one, so the
    // file is shot0001.
    gui->OnKey(638, SHORT);
    EXPECT_EQ(stat(m_unit->Host("USB Disk/shot0001.bmp").c_str(), &st), 0);
    gui->m_keyState.dwLastShot = GetTickCount() - 1100;
    // Key 116 counts in slot 0 and key 638 in slot 3, so the first shot of 116 is numbered 0000
    // again. The wait is shared by the keys, which is why the time stamp was moved back before
    // this key too.
    gui->OnKey(116, REL); // another key's counter
    EXPECT_TRUE(log.Contains("\\USB Disk\\shot0000.bmp ##") && gui->m_keyState.shotCounter[0] == 1);
    gui->OnKey(638, PRESS); // other events follow the normal row
    // Still 2 after the two shots of key 638: the press took none.
    EXPECT_EQ(gui->m_keyState.shotCounter[3], 2);
}

// A shot that could not be written says so, for a refused path (no stick) and for a name that cannot
// be a file; the key's counter still moves on and the next shot that can be written is logged as made.
TEST_F(GuiKeys, AScreenshotThatCannotBeWrittenIsLoggedAsFailed) {
    SetWord(bSnapshotEnable, 1);
    plat::LogCapture log;
    gui->OnKey(629, REL); // no stick: the volume does not exist
    EXPECT_TRUE(log.Contains("## Shot Screen failed, \\USB Disk\\shot0000.bmp"));
    EXPECT_FALSE(log.Contains("Shot Screen succeed"));
    // Key 629 counts in slot 1. The failed attempt has used up number 0000, so the next one tries
    // 0001.
    EXPECT_EQ(gui->m_keyState.shotCounter[1], 1);

    plat::SetVolumePresent(u"USB Disk", true);
    // A directory cannot be opened for writing as a file, so the shot fails although the volume is
    // now there. The name must match the counter, which stands at 1.
    ASSERT_EQ(mkdir(m_unit->Host("USB Disk/shot0001.bmp").c_str(), 0755), 0); // a folder in the way
    gui->m_keyState.dwLastShot = GetTickCount() - 1100;
    gui->OnKey(629, REL);
    EXPECT_TRUE(log.Contains("## Shot Screen failed, \\USB Disk\\shot0001.bmp"));
    // The capture covers the whole test, so this says that neither attempt so far has been logged
    // as made.
    EXPECT_FALSE(log.Contains("Shot Screen succeed"));

    // A failed attempt is followed by the same reset as a successful one, so the wait cannot be
    // what stops the next key.
    gui->m_keyState.dwLastShot = GetTickCount() - 1100;
    gui->OnKey(629, REL);
    EXPECT_TRUE(log.Contains("\r\n## Shot Screen succeed, \\USB Disk\\shot0002.bmp ##\r\n"));
    struct stat st {};
    EXPECT_EQ(stat(m_unit->Host("USB Disk/shot0002.bmp").c_str(), &st), 0);
    // Three attempts, of which two failed, leave the counter at 3: it counts attempts and not
    // files.
    EXPECT_EQ(gui->m_keyState.shotCounter[1], 3);
}

} // namespace
