// MCU status frames through the link's parser into CGUI_Quorel::OnMCUCmd: the application's
// state, the commands it answers with, and every registered page told in registry order.
#include "GuiInputFixture.h"

#include <algorithm>

#include "core/McuCommands.h"
#include "core/Messages.h"
#include "platform/Log.h"

namespace {

using namespace guitest;
using namespace Settings;

// A test sets fields and settings words first, sends one status with Status or a whole package
// with Package, and then reads what came of it. The results land in separate records: pageLog for
// the pages, gui->ops for replaced application calls, Sent for commands on the wire and
// DrainPosted for queued messages. Nothing ties the order of one record to that of another.
// pageLog and ops keep growing until a test clears them, so the steps within a test clear or drain
// between checks. The same gui lives through a whole test, which makes the order of the frames
// part of what is tested.
class GuiMcuStatus : public GuiFixture {
  protected:
    // The base set-up must run before the link opens. The status array has no initialiser, so
    // without the fill a package would carry stray bytes for the ids a test does not set.
    void SetUp() override {
        GuiFixture::SetUp();
        OpenLink();
        std::fill(std::begin(status), std::end(status), 0);
    }
    // Every page's line for one message, in registry order.
    std::vector<std::string> AllPages(DWORD wParam) {
        // The expected text is built from kPages, so the check fails on a page that is skipped,
        // told twice or told out of turn.
        std::vector<std::string> v;
        for (DWORD id : kPages)
            v.push_back(Hex(id) + " mcu " + Hex(wParam));
        return v;
    }
    // Indexed by the MCU_ status ids and sent whole by Package. Bytes set for one package stay set
    // for the next one in the same test.
    BYTE status[MCU_PACKAGE_STATUS_COUNT];
};

// The message's wParam is 0x10000 plus the status id for a single status, so id 200 (0xC8) arrives
// as 0x100C8. A whole package arrives as 0, which no single status can produce.
TEST_F(GuiMcuStatus, EveryFrameReachesEveryPageInRegistryOrder) {
    Status(MCU_STEER_ANGLE_LOW, 9);
    EXPECT_EQ(pageLog, AllPages(0x10046));
    pageLog.clear();
    Status(200, 1); // an id the core does not handle still reaches the pages
    EXPECT_EQ(pageLog, AllPages(0x100C8));
    pageLog.clear();
    Package(status);
    EXPECT_EQ(pageLog, AllPages(0));
}

// The inputs are chosen so that a rule changes them visibly: 0x105 is 261, which the log prints in
// full while command 94 carries 5. The stored volume 28 falls to 20 and the MCU's 40 falls to 32.
TEST_F(GuiMcuStatus, PackageConnectsSendsTheDelaysAndCapsTheVolume) {
    SetWord(dwRearViewDelay, 0x105); // low byte goes out
    SetWord(dwPowerOffDelay, 7);
    SetWord(dwVolMedia, 28);
    status[MCU_POWER_STATE] = 1;
    status[MCU_VOLUME] = 40;
    status[MCU_PARKING_BRAKE] = 1;
    status[MCU_HW_MUTE] = 1;
    SetWord(iLCDDayModeBrightness, 77);
    plat::LogCapture log;
    Package(status);
    EXPECT_EQ(gui->m_bMCUConnected, 1);
    EXPECT_EQ(Sent(2), (std::vector<std::pair<int, int>>{{94, 5}, {97, 7}}));
    EXPECT_TRUE(log.Contains("APP:MSG:GUI:initialize: _ARM_SET_REARVIEW_DELAY: 261 \r\n"));
    EXPECT_TRUE(log.Contains("==>connect MCU succeed!"));
    EXPECT_EQ(Word(dwVolMedia), 20u) << "a stored media volume is capped at 20";
    EXPECT_EQ(gui->m_iMcuVolume, 32) << "the MCU's volume is capped at 32";
    EXPECT_EQ(gui->m_iUserVolume, 20);
    EXPECT_TRUE(gui->m_bOnHWMute);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"PowerOn", "OnMuteKey 1", "Backlight 77 10"}));
    EXPECT_EQ(DrainPosted(), (std::vector<std::string>{"8917 1 0", "SwitchPage 1 -1 0 0"}))
        << "parking brake posted, then the first page asked for at once";

    // Zero counts as no stored volume. The MCU's 40 is then taken at its own limit of 32, and the
    // limit of 20 for a stored media volume is not applied to it. The power and mute bytes are
    // still those of the first package.
    SetWord(dwVolMedia, 0);
    status[MCU_VOLUME] = 40;
    Package(status);
    EXPECT_EQ(Word(dwVolMedia), 32u) << "an unset media volume takes the MCU's";
}

// The first page opens as the package that makes it possible arrives (after the delays are sent),
// not at the next tick of timer 131; a unit off, or a second package, opens nothing.
TEST_F(GuiMcuStatus, PackageOpensTheFirstPageAtOnceWhenTheUnitIsOn) {
    gui->m_bOpenSRC = 0;
    status[MCU_POWER_STATE] = 0; // off: the first page waits for power-on
    Package(status);
    EXPECT_EQ(gui->m_bOpenSRC, 0);
    // Both records of the powered-off package are thrown away, so the checks below see what the
    // next package causes.
    Sent(2);
    DrainPosted();

    // The timer is armed by hand so that the KillTimer below can tell something: it returns FALSE
    // just when the handler has already stopped the timer.
    SetTimer(m_hWnd, TIMER_AUTO_OPEN_SRC, 200, nullptr);
    status[MCU_POWER_STATE] = 1;
    Package(status);
    EXPECT_EQ(gui->m_bOpenSRC, 1);
    EXPECT_EQ(Sent(2).size(), 2u) << "the delays still go out first";
    const auto posted = DrainPosted();
    EXPECT_NE(std::find(posted.begin(), posted.end(), "SwitchPage 1 -1 0 0"), posted.end())
        << "the home page is asked for at once";
    EXPECT_FALSE(KillTimer(m_hWnd, TIMER_AUTO_OPEN_SRC)) << "timer 131 is done";

    // m_bOpenSRC is now 1, which is what keeps this package from asking for a page again.
    Package(status);
    Sent(2);
    for (const auto& p : DrainPosted())
        EXPECT_EQ(p.rfind("SwitchPage", 0), std::string::npos) << "opened once: " << p;
}

// Both a power byte of 0 and one of 3 lead to the same choice, which the stored word makes.
// Reversing blocks the idle operation but not the two delay commands.
TEST_F(GuiMcuStatus, PackageWithPowerOffFollowsTheStateBeforeIgnitionOff) {
    // Settings word 147 decides; this unit has no OEM sector at all.
    struct Row {
        const char* what;
        BYTE power;
        // The stored state from before ignition-off: 0 means the unit was on, 1 means it was idle.
        DWORD beforeAccOff;
        BYTE reverse;
        // Pairs of command id and value, in sending order. Where the unit is to power on, command
        // 1 with value 1 goes out ahead of the delays.
        std::vector<std::pair<int, int>> sent;
        std::vector<std::string> ops;
    };
    const std::vector<Row> rows = {
        {"off, on before: power on", 0, 0, 0, {{1, 1}, {94, 0}, {97, 0}}, {"RequestPowerOn"}},
        {"idle, on before: power on", 3, 0, 0, {{1, 1}, {94, 0}, {97, 0}}, {"RequestPowerOn"}},
        {"off, idle before: idle", 0, 1, 0, {{94, 0}, {97, 0}}, {"PowerIdle"}},
        {"idle, idle before: idle", 3, 1, 0, {{94, 0}, {97, 0}}, {"PowerIdle"}},
        {"idle before while reversing: nothing", 3, 1, 1, {{94, 0}, {97, 0}}, {}},
    };
    // One gui serves all rows, so each pass clears ops and writes the word and both status bytes
    // anew. The reverse byte in particular must not carry over.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gui->ops.clear();
        SetWord(iPowerStatusBeforeACCOff, r.beforeAccOff);
        status[MCU_POWER_STATE] = r.power;
        status[MCU_REVERSE_STATE] = r.reverse;
        plat::LogCapture log;
        Package(status);
        EXPECT_EQ(Sent(r.sent.size()), r.sent);
        EXPECT_EQ(gui->ops, r.ops);
        EXPECT_TRUE(log.Contains("iPowerStatusBeforeACCOff[" + std::to_string(r.beforeAccOff) + "]"));
    }
}

// Status 2 takes the day level and status 1 the night level. With media volume 16 the strip also
// gets a control call with level 4, before the refresh that ends the sequence.
TEST_F(GuiMcuStatus, ScreenBrightnessSetsTheLedsEvenWhileMutedByHand) {
    auto* strip = new RecordingStrip;
    gui->m_pLED = strip;
    gui->m_ePowerState = POWER_STATE_ON;
    SetWord(dwVolMedia, 16);
    SetWord(iLEDDayModeBrightness, 80);
    SetWord(iLEDNightModeBrightness, 30);
    Status(MCU_SCREEN_BRIGHTNESS, 2);
    EXPECT_EQ(strip->calls, (std::vector<std::string>{"brightness 80", "control 0 4", "refresh"}));
    strip->calls.clear();
    gui->m_bManualMute = 1;
    Status(MCU_SCREEN_BRIGHTNESS, 1);
    EXPECT_EQ(strip->calls, (std::vector<std::string>{"brightness 30", "refresh"}))
        << "only the volume's LED level waits for the mute to end";
    // The strip belongs to the test. The pointer is cleared before the delete so that the
    // fixture's teardown finds no freed object.
    gui->m_pLED = nullptr;
    delete strip;
}

// The update state has to be set first, since the MCU's status 2 alone does not switch the mode
// on. The package is then dropped before the connect step, so neither the connected flag nor the
// delay commands follow.
TEST_F(GuiMcuStatus, InUpdateModeOnlyTheUpdatePageHearsAndNothingIsSent) {
    gui->m_iMcuUpdateState = 2; // the update page's thread runs
    Status(MCU_UPDATE_STATUS, 2);
    EXPECT_TRUE(gui->m_bMCUUpdateMode);
    pageLog.clear();
    Package(status);
    EXPECT_EQ(pageLog, (std::vector<std::string>{"220000 mcu 0"}));
    EXPECT_FALSE(gui->m_bMCUConnected);
    EXPECT_TRUE(Sent(0).empty());
}

// A stray update state shuts nothing out: without a running update the frames are handled as
// usual, and the MCU leaving update mode ends it.
TEST_F(GuiMcuStatus, UpdateStateWithoutAnUpdateRunningLeavesFramesHandled) {
    Status(MCU_UPDATE_STATUS, 2);
    EXPECT_FALSE(gui->m_bMCUUpdateMode);
    Status(MCU_UPDATE_STATUS, 0);
    // Messages left by the two update frames are dropped, so that posted[0] below is the key's.
    DrainPosted();
    pageLog.clear();
    Status(MCU_KEY, 7);
    EXPECT_FALSE(pageLog.empty()) << "the pages hear the key";
    const auto posted = DrainPosted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].rfind("8913 7", 0), 0u) << posted[0];

    // The same two frames again, now with an update running: 2 enters the mode and 0 leaves it.
    gui->m_iMcuUpdateState = 2;
    Status(MCU_UPDATE_STATUS, 2);
    EXPECT_TRUE(gui->m_bMCUUpdateMode);
    Status(MCU_UPDATE_STATUS, 0);
    EXPECT_FALSE(gui->m_bMCUUpdateMode) << "the MCU left update mode";
}

// The same key frame posts message 8913 and reaches the pages in a running unit. Here the flag
// stops it before either happens.
TEST_F(GuiMcuStatus, NothingWhilePoweredDown) {
    gui->m_bPoweredDown = 1;
    Status(MCU_KEY, 7);
    EXPECT_TRUE(pageLog.empty());
    EXPECT_TRUE(DrainPosted().empty());
}

// Three frames give two operations because the repeated 1 is no change.
TEST_F(GuiMcuStatus, PowerStatusRunsOneOperationPerChange) {
    Status(MCU_POWER_STATE, 1);
    Status(MCU_POWER_STATE, 1);
    Status(MCU_POWER_STATE, 3);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"OnPowerOperation 1", "OnPowerOperation 3"}));

    // Going off from the on state does not run the operation directly. Source and panel are saved
    // for CarPlay, a manual mute becomes a mute after the next power-on, and page 33 is asked for
    // with the target state 0 as its last number.
    gui->ops.clear();
    gui->m_ePowerState = POWER_STATE_ON;
    gui->m_bManualMute = 1;
    SetWord(idCurSRC, 0x30000);
    SetWord(idCurPanel, 0x30001);
    Status(MCU_POWER_STATE, 0);
    EXPECT_EQ(Word(idCarPlayLastSRC), 0x30000u);
    EXPECT_EQ(Word(idCarPlayLastUI), 0x30001u);
    EXPECT_FALSE(gui->m_bManualMute);
    EXPECT_TRUE(gui->m_bMuteAfterPowerOn);
    EXPECT_FALSE(gui->m_bManualPowerOn);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"ActivateRenderLogo"}));
    EXPECT_EQ(DrainPosted(), (std::vector<std::string>{"SwitchPage 33 0 0 0"}));

    // The last frame was already 0, so a 1 goes first to make the next 0 a change again. From idle
    // there is no detour over page 33: the prepare step and the operation follow each other at
    // once.
    gui->ops.clear();
    gui->m_ePowerState = POWER_STATE_IDLE;
    Status(MCU_POWER_STATE, 1);
    Status(MCU_POWER_STATE, 0);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"OnPowerOperation 1", "OnSystemPrePowerState 0",
                                                  "OnPowerOperation 0"}));
}

TEST_F(GuiMcuStatus, KeyStatusBecomesAKeyMessageAndFiftyReleasesTheLastKey) {
    Status(MCU_KEY, 43);
    Status(MCU_KEY, MCU_KEY_RELEASE);
    EXPECT_EQ(DrainPosted(), (std::vector<std::string>{"8913 43 0", "8913 50 0"}));
    // The key message's handler presses and releases in the key-event service.
    CKeyEventManager& keys = CKeyEventManager::GetInstance();
    keys.Init(m_hWnd, WM_KEY);
    // Key 7 is mapped to code 700 and key 43 to 116, both for press and release. In the messages
    // expected below, 2 marks the press and 1 the release.
    keys.Register({43, 116, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE, 0, 0, 0, nullptr, 0});
    keys.Register({7, 700, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE, 0, 0, 0, nullptr, 0});
    gui->OnKeyIdEvent(7);
    gui->OnKeyIdEvent(MCU_KEY_RELEASE);
    gui->OnKeyIdEvent(MCU_KEY_RELEASE); // a second 50 releases 7 again
    EXPECT_EQ(DrainPosted(), (std::vector<std::string>{"8973 700 2", "8973 700 1", "8973 700 1"}));
    // The release value 50 is never stored as the last key. That is why the second 50 still finds
    // key 7 to release.
    EXPECT_EQ(gui->m_dwLastMcuKeyId, 7u);
}

// Status 1 selects night, 2 day and 0 screen off. The frames build on each other: the last 1 adds
// no backlight call because the 0 before it left m_bScreenOff set.
TEST_F(GuiMcuStatus, BrightnessSelectsDayNightAndScreenOff) {
    gui->m_ePowerState = POWER_STATE_ON;
    SetWord(iLCDNightModeBrightness, 30);
    SetWord(iLCDDayModeBrightness, 90);
    SetWord(iLEDNightModeBrightness, 40);
    SetWord(iLEDDayModeBrightness, 80);
    Status(MCU_SCREEN_BRIGHTNESS, 1);
    EXPECT_TRUE(gui->m_bNightMode);
    EXPECT_EQ(Word(dwBacklight), 30u);
    EXPECT_EQ(Word(iLEDBrightnessCurrent), 40u);
    Status(MCU_SCREEN_BRIGHTNESS, 2);
    EXPECT_FALSE(gui->m_bNightMode);
    EXPECT_EQ(Word(dwBacklight), 90u);
    Status(MCU_SCREEN_BRIGHTNESS, 0);
    EXPECT_TRUE(gui->m_bScreenOff);
    EXPECT_EQ(Word(iLEDBrightnessCurrent), 10u) << "limited while the screen is off";
    Status(MCU_SCREEN_BRIGHTNESS, 1); // screen off: the backlight stays
    EXPECT_EQ(Word(dwBacklight), 90u);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"Backlight 30 00", "Backlight 90 10", "Backlight 0 11"}));
    // TRUE means the timer was running, so the brightness changes had armed it.
    EXPECT_TRUE(KillTimer(m_hWnd, TIMER_DAY_NIGHT_THEME));

    // With the power in idle the value is stored but not applied. ScreenOn uses m_iScrnBrightness
    // later to choose between the day and night level.
    gui->ops.clear();
    gui->m_ePowerState = POWER_STATE_IDLE;
    Status(MCU_SCREEN_BRIGHTNESS, 2);
    EXPECT_TRUE(gui->ops.empty()) << "with the power off only the CarPlay adapter hears";
    EXPECT_EQ(gui->m_iScrnBrightness, 2);
}

// An unmute 2000 ms after start-up is refused and one after 4000 ms goes through. So ops holds
// three calls for four frames: the unmute that came too early left none.
TEST_F(GuiMcuStatus, HardwareMuteAndMuteStatus) {
    gui->m_ePowerState = POWER_STATE_ON;
    Status(MCU_HW_MUTE, 1);
    EXPECT_TRUE(gui->m_bOnHWMute);
    gui->m_bManualMute = 1;
    gui->m_dwStartupDoneTime = GetTickCount() - 2000;
    plat::LogCapture log;
    Status(MCU_HW_MUTE, 0);
    EXPECT_TRUE(log.Contains("umute too early"));
    gui->m_dwStartupDoneTime = GetTickCount() - 4000;
    Status(MCU_HW_MUTE, 1);
    Status(MCU_HW_MUTE, 0);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"OnMuteKey 1", "OnMuteKey 1", "OnMuteKey 0"}));
    gui->m_bPhoneCallActive = 1;
    Status(MCU_HW_MUTE, 1);
    EXPECT_FALSE(gui->m_bOnHWMute) << "ignored during a call";
    EXPECT_TRUE(log.Contains("MSG:OnMCUCmd:MCU_HW_MUTE: Do noting."));

    // The status is kept as a flag, so 3 simply counts as set, while the mute mode reaches the
    // status bar as the number it is.
    Status(MCU_MUTE_STATUS, 3);
    EXPECT_TRUE(gui->m_bMuteStatus);
    Status(MCU_MUTE_MODE, 2);
    EXPECT_EQ(gui->m_pStatusBar->m_iMuteMode, 2);
}

TEST_F(GuiMcuStatus, ReverseParkingVolumeAuxAndSteeringAngle) {
    Status(MCU_REVERSE_STATE, 1);
    EXPECT_TRUE(gui->ops.empty()) << "before the first package reverse is skipped";
    Package(status);
    // The package makes calls of its own, which would otherwise stand before the rear-view call.
    gui->ops.clear();
    Status(MCU_REVERSE_STATE, 1);
    EXPECT_EQ(gui->ops, (std::vector<std::string>{"OnRearViewPrepare 1"}));
    EXPECT_TRUE(KillTimer(m_hWnd, TIMER_REARVIEW_DONE));
    DrainPosted();

    // Both volume ids post message 8928, with 1 for MCU_VOLUME and 0 for MCU_ALT_VOLUME. They
    // write the same field, so the later 13 replaces 12.
    Status(MCU_PARKING_BRAKE, 0);
    Status(MCU_VOLUME, 12);
    Status(MCU_ALT_VOLUME, 13);
    EXPECT_EQ(DrainPosted(), (std::vector<std::string>{"8917 0 0", "8928 12 1", "8928 13 0"}));
    EXPECT_EQ(gui->m_iMcuVolume, 13);
    Status(MCU_VOLUME, 40);
    EXPECT_EQ(gui->m_iMcuVolume, 32) << "the MCU's volume is kept at most 32";
    DrainPosted();

    gui->ops.clear();
    Status(MCU_AUX_IN_DETECT, 1);
    Status(MCU_AUX_IN_DETECT, 0);
    EXPECT_EQ(gui->ops,
              (std::vector<std::string>{"ForwardToHome 76 1", "ForwardToHome 76 0", "ReturnToPrevPanel 0"}));
    EXPECT_EQ(DrainPosted(), (std::vector<std::string>{"SwitchPage 12 -1 7 0"}));

    // An auto-reset event that starts unsignalled, so a wait of 0 ms both polls it and resets it.
    HANDLE angle = CreateEvent(nullptr, FALSE, FALSE, u"DYNAMIC_TRACK_ANGLE_DATA_EVENT");
    gui->m_hTrackAngleEvent = angle;
    gui->m_bOnReverseMode = 0;
    Status(MCU_STEER_ANGLE_LOW, 0x34);
    Status(MCU_STEER_ANGLE_HIGH, 0x12);
    EXPECT_EQ(WaitForSingleObject(angle, 0), WAIT_TIMEOUT) << "not while driving forward";
    gui->m_bOnReverseMode = 1;
    // Just the high byte is sent again. The low byte 0x34 was kept from the frame sent while not
    // reversing, and the two join to 0x12 * 256 + 0x34 = 0x1234.
    Status(MCU_STEER_ANGLE_HIGH, 0x12);
    EXPECT_EQ(WaitForSingleObject(angle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GetEventData(angle), 0x1234u);
    gui->m_hTrackAngleEvent = nullptr;
    CloseHandle(angle);
}

} // namespace
