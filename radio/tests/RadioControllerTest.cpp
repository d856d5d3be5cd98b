// The radio controller: radio commands to MCU frames, the tuner's statuses, stepping through the
// station list, traffic announcements switching the source and back, the pixel-clock shift.
#include <gtest/gtest.h>

#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/McuCommands.h"
#include "radio/tests/RadioRig.h"
#include "sim/DisplayDriver.h"

using namespace radiotest;

namespace {

// The tests drive the controller from both ends: commands and keys go in at the top, tuner
// statuses come in from the MCU table below. Results are read from the frames the link recorded,
// from the controller's getters, or from the library and page it updates. A status set in the
// table is followed by Pump or Package before its effect is checked.
class RadioController : public RadioRig {};

TEST_F(RadioController, CommandsSendTheirMcuFramesInOrder) {
    // The frames alone: no tuner answers them.
    link.reset();
    // The old link is destroyed first, since assigning over it would build the new one while the
    // old still existed. With a null tuner the frames are recorded and nothing reports back, so no
    // answer can change the state between rows.
    link = std::make_unique<LoopLink>(mcu, nullptr, ui.hwnd());
    Make(false);
    struct Row {
        const char* what;
        int type;
        DWORD param;
        // Tuning splits the frequency by the current band, so the band has to be in place before
        // the command.
        int band; // set through the band status first
        std::vector<Frame> frames;
    };
    // Frames are pairs of MCU command and value byte. FM splits into MHz and hundredths: 87.5 MHz
    // gives 87 and 50. AM splits its kHz by 100: 1602 gives 16 and 2. The values are cut to a
    // byte, so 0x1E1 goes out as 0xE1 and region 0x10002 as 2. Rows with no frames check that
    // nothing at all is sent.
    const Row rows[] = {
        {"pause", RADIO_CMD_PAUSE, 1, 0, {{64, 1}}},
        {"play", RADIO_CMD_PAUSE, 0, 0, {{64, 0}}},
        {"FM seek quality", RADIO_CMD_FM_SEEK_QUALITY, 30, 0, {{53, 30}}},
        {"AM seek quality", RADIO_CMD_AM_SEEK_QUALITY, 50, 0, {{54, 50}}},
        {"reset seek quality", RADIO_CMD_RESET_SEEK_QUALITY, 0, 0, {{55, 0}}},
        {"command 5", RADIO_CMD_MCU_57, 7, 0, {{57, 7}}},
        {"band AM", RADIO_CMD_BAND, 1, 0, {{58, 1}}},
        {"scan", RADIO_CMD_SCAN, 1, 0, {{59, 1}}},
        {"seek up", RADIO_CMD_SEEK, 225, 0, {{60, 225}}},
        {"step down", RADIO_CMD_STEP, 224, 0, {{61, 224}}},
        {"tune FM 87.5", RADIO_CMD_TUNE, 87500000, 0, {{65, 1}, {62, 87}, {63, 50}}},
        {"tune AM 1602", RADIO_CMD_TUNE, 1602000, 1, {{65, 1}, {62, 16}, {63, 2}}},
        {"command 15", RADIO_CMD_MCU_69, 3, 0, {{69, 3}}},
        {"PTY", RADIO_CMD_PTY, 10, 0, {{70, 10}}},
        {"command 17", RADIO_CMD_MCU_71, 1, 0, {{71, 1}}},
        {"command 18", RADIO_CMD_MCU_72, 2, 0, {{72, 2}}},
        {"region 2 with tune-after", RADIO_CMD_REGION, 0x10002, 0, {{31, 2}}},
        {"command 20", RADIO_CMD_MCU_35, 4, 0, {{35, 4}}},
        {"low byte only", RADIO_CMD_STEP, 0x1E1, 0, {{61, 0xE1}}},
        {"RDS, AF, TA settings", RADIO_CMD_AF, 1, 0, {}},
        {"command 14 ignored", RADIO_CMD_14, 5, 0, {}},
        {"type 0 ignored", 0, 5, 0, {}},
        {"type 32 ignored", 32, 5, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        mcu.SetStatus(MCU_RADIO_BAND, BYTE(r.band));
        Pump();
        // Cleared after the pump, so that frames caused by the band status itself are not counted.
        link->ClearFrames();
        ctl->OnRadioCommand(r.type, LPARAM(r.param));
        EXPECT_EQ(r.frames, link->Frames());
    }
}

TEST_F(RadioController, WithoutALinkNothingIsSentAndTuneStillSucceeds) {
    CPanelRadioWrapper bare;
    bare.SetSettings(&settings);
    // This controller never gets a commander, and every pointer besides the window is null. The
    // commands below must cope with that without sending or crashing.
    bare.Initialize(0x3FFFF, nullptr, nullptr, nullptr, ui.hwnd(), nullptr, nullptr, nullptr, 0);
    link->ClearFrames();
    for (int type : {RADIO_CMD_BAND, RADIO_CMD_SCAN, RADIO_CMD_SEEK, RADIO_CMD_STEP, RADIO_CMD_TUNE,
                     RADIO_CMD_REGION, RADIO_CMD_NEXT_STATION, RADIO_CMD_PAUSE})
        bare.OnRadioCommand(type, 1);
    EXPECT_EQ(std::vector<Frame>{}, link->Frames());
    // Asked to wait for an answer, it still returns success at once, because nothing was sent that
    // could be answered.
    EXPECT_TRUE(bare.TuneFrequency(98000000, TRUE));
    // The frequency in the text keeps the tune command of the loop above, which used 1 Hz, out of
    // the count.
    EXPECT_EQ(1, CountLog("no MCU link, 98000000 not tuned"));
}

TEST_F(RadioController, StatusesKeepTheTunerView) {
    Make(false);
    // The band comes before the two frequency parts, because it decides how they are joined: as
    // AM, 16 and 2 make 16 x 100 + 2 = 1602 kHz.
    mcu.SetStatus(MCU_RADIO_REGION, 7);
    mcu.SetStatus(MCU_RADIO_BAND, 1);
    mcu.SetStatus(MCU_CUR_FREQ_HIGH, 16);
    mcu.SetStatus(MCU_CUR_FREQU, 2);
    Pump();
    EXPECT_EQ(7, ctl->GetRegion());
    EXPECT_EQ(RADIO_BAND_AM, ctl->GetBand());
    EXPECT_EQ(1602000u, ctl->GetCurrentFreq());
    mcu.SetStatus(MCU_RADIO_PAUSED, 1);
    Pump();
    // The package reads the whole table: FM 99.00 MHz, paused.
    mcu.SetStatus(MCU_RADIO_BAND, 0, false);
    mcu.SetStatus(MCU_CUR_FREQ_HIGH, 99, false);
    mcu.SetStatus(MCU_CUR_FREQU, 0, false);
    // No pump follows the three values above, so the package is what brings them in. The paused
    // status set earlier is still in the table and ends up in the same view.
    Package();
    EXPECT_EQ(RADIO_BAND_FM, ctl->GetBand());
    EXPECT_EQ(99000000u, ctl->GetCurrentFreq());
    EXPECT_FALSE(ctl->IsPlaying());
}

// A tune that waits for the tuner's answer, as the RDS thread makes it (never the UI thread,
// which delivers the answer).
struct WaitedTune {
    CPanelRadioWrapper* ctl;
    DWORD hz;
    // -1 while the tune is running, then 1 for success or 0 for failure. Atomic, because the
    // worker writes it while the test thread polls it.
    std::atomic<int> result{-1};
    HANDLE thread = nullptr;
    // Hands this object's address to the thread, so the object must not move or go away while the
    // thread runs. The lambda captures nothing, as it has to convert to a plain thread function.
    void Start() {
        thread = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* w = static_cast<WaitedTune*>(p);
                w->result = w->ctl->TuneFrequency(w->hz, TRUE);
                return 0;
            },
            this, 0, nullptr);
    }
    // Joins before the members go, also when a failed ASSERT leaves the test early; otherwise the
    // thread would write its result into a dead object. The wait ends even if no answer is
    // delivered, since the tune gives up after 200 ms.
    ~WaitedTune() {
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
};

TEST_F(RadioController, TuneWithWaitSucceedsOnlyWhenTheTunerAnswers) {
    Make(false);
    {
        WaitedTune t{ctl, 95200000};
        t.Start();
        // Keeps delivering messages while it waits, which the tune on the other thread depends on.
        // The limit of 100 is below the tune's own 200 ms, so a tune that times out cannot pass
        // here.
        ASSERT_TRUE(RunUntil([&] { return t.result != -1; }, 100, 1));
        EXPECT_EQ(1, t.result);
        EXPECT_EQ(95200000u, ctl->GetCurrentFreq());
    }
    // A tuner that does not answer: the wait ends after 200 ms as failed.
    link.reset();
    link = std::make_unique<LoopLink>(mcu, nullptr, ui.hwnd());
    // The inner block has ended and joined its thread, so no tune is using the old link. The
    // controller needs the new one before the next tune starts.
    ctl->SetCommander(link.get());
    WaitedTune t{ctl, 88000000};
    t.Start();
    // The two runs bracket the limit: still pending after 195 ms, failed by 205 ms.
    Run(195, 5);
    EXPECT_EQ(-1, t.result);
    Run(10, 5);
    EXPECT_EQ(0, t.result);
}

// Seek, step and scan against the simulated tuner, and the station list the scan fills.
TEST_F(RadioController, SeekStepAndScanWithTheSimulatedTuner) {
    Make(true);
    Package();
    Tune(87500000);
    ctl->OnRadioCommand(RADIO_CMD_SEEK, MCU_RADIO_UP);
    // Waits for both sides: the tuner must have stopped, and its last report must have reached the
    // controller. Either one alone could be true too early.
    ASSERT_TRUE(RunUntil([&] { return !tuner.State().state && ctl->GetCurrentFreq() == 88000000; }, 2000, 1));
    ctl->OnRadioCommand(RADIO_CMD_SEEK, MCU_RADIO_UP);
    ASSERT_TRUE(RunUntil([&] { return !tuner.State().state && ctl->GetCurrentFreq() == 95200000; }, 2000, 1));
    ctl->OnRadioCommand(RADIO_CMD_SEEK, MCU_RADIO_DOWN);
    ASSERT_TRUE(RunUntil([&] { return !tuner.State().state && ctl->GetCurrentFreq() == 88000000; }, 2000, 1));
    ctl->OnRadioCommand(RADIO_CMD_STEP, MCU_RADIO_UP);
    Pump();
    EXPECT_EQ(88050000u, ctl->GetCurrentFreq()) << "region 0 steps 50 kHz";
    ctl->OnRadioCommand(RADIO_CMD_SCAN, 1);
    // The result is not checked here, so that the assertions below can tell whether the tuner, its
    // found stations or the library's list fell short.
    RunUntil([&] { return tuner.State().state == 0 && library->StationCount(0) == 5; }, 4000, 2);
    ASSERT_EQ(0, tuner.State().state);
    ASSERT_EQ(5u, tuner.State().scanFound.size());
    ASSERT_EQ(5, library->StationCount(0)) << library->GetShownRegion() << " " << library->GetPresetRegion();
    const std::vector<DWORD> expected{88000000, 95200000, 99000000, 101100000, 104000000};
    std::vector<DWORD> listed;
    for (int i = 0; i < library->StationCount(0); ++i)
        listed.push_back(DWORD(library->List(RADIO_TAB_FM).GetItemAt(i)->GetID()));
    EXPECT_EQ(expected, listed);
    EXPECT_EQ(88000000u, ctl->GetCurrentFreq()) << "the scan ends on its first station";
    // The scan also fills the presets of region 0, FM, which are what gets saved, and not just the
    // visible list.
    EXPECT_TRUE(library->Presets().HasStation(0, 0, 104000000));

    // Next and previous step through that list and wrap; off the list they seek.
    ctl->OnRadioCommand(RADIO_CMD_PREV_STATION, 0);
    Pump();
    // The scan ended on 88.0, the first entry, so going back wraps to the last, 104.0. The next
    // step forward wraps to 88.0 again.
    EXPECT_EQ(104000000u, ctl->GetCurrentFreq());
    ctl->OnRadioCommand(RADIO_CMD_NEXT_STATION, 0);
    Pump();
    EXPECT_EQ(88000000u, ctl->GetCurrentFreq());
    // 90.0 MHz is not in the list, so there is no neighbour to step to and the command turns into
    // a seek up: frame 60 with 225.
    Tune(90000000);
    link->ClearFrames();
    ctl->OnRadioCommand(RADIO_CMD_NEXT_STATION, 0);
    // The extra parentheses are needed, because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ((std::vector<Frame>{{60, 225}}), link->Frames());
}

TEST_F(RadioController, FavouritesToggleIndexAndQuickFavourite) {
    Make(true);
    Package();
    Tune(95200000);
    ctl->OnRadioCommand(RADIO_CMD_SCAN, 1);
    ASSERT_TRUE(RunUntil([&] { return tuner.State().state == 0 && library->StationCount(0) == 5; }, 4000, 2));
    // Tuned again, because the scan has left the tuner on its first station, 88.0.
    Tune(95200000);
    ctl->OnRadioCommand(RADIO_CMD_TOGGLE_FAVORITE, 95200000);
    Pump();
    EXPECT_TRUE(library->IsFavorite(95200000));
    EXPECT_EQ(95200000u, mainPage->QuickFav().Slot(0, 0).dwFreq) << "first free quick favourite";
    ctl->OnRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, 95200000);
    // The list is 88.0, 95.2, 99.0, 101.1 and 104.0, so 95.2 is the second of five.
    EXPECT_EQ("2/5", U8(mainPage->IndexText()));
    EXPECT_TRUE(mainPage->IsFavoriteSelected());
    ctl->OnRadioCommand(RADIO_CMD_TOGGLE_FAVORITE, 95200000);
    EXPECT_FALSE(library->IsFavorite(95200000));
    // One toggle undoes both effects of the first: the library's favourite and the quick favourite
    // slot.
    EXPECT_EQ(0u, mainPage->QuickFav().Slot(0, 0).dwFreq);
    ctl->OnRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, 90000000);
    // A frequency that is not in the list clears the text instead of leaving the last index
    // standing.
    EXPECT_EQ("", U8(mainPage->IndexText()));
    EXPECT_FALSE(mainPage->IsFavoriteSelected());
}

TEST_F(RadioController, RdsChoiceAndUserPI) {
    Make(false);
    settings.SetWord(Settings::bRadioRDS, 0);
    // The low word switches RDS on or off; a high word of 1 also makes it the user's choice. So 1
    // starts RDS for now, while 0x10001 starts it and is remembered.
    ctl->OnRadioCommand(RADIO_CMD_RDS, 1);
    EXPECT_TRUE(ctl->IsRdsRunning());
    EXPECT_FALSE(ctl->GetUserRDSChoice()) << "without the high word the choice stays";
    ctl->OnSystemPowerStatePrepare(0);
    EXPECT_EQ(0u, settings.GetWord(Settings::bRadioRDS)) << "power-off writes the old choice back";
    ctl->OnRadioCommand(RADIO_CMD_RDS, 0x10001);
    EXPECT_TRUE(ctl->GetUserRDSChoice());
    ctl->OnRadioCommand(RADIO_CMD_RDS, 0);
    EXPECT_FALSE(ctl->IsRdsRunning());

    Tune(95200000);
    // The high word is the frequency in units of 100 kHz, 952 for 95.2 MHz, and the low word is
    // the PI. The same packed value goes into the settings, so the PI stays tied to its frequency.
    ctl->OnRadioCommand(RADIO_CMD_SET_PI, (952 << 16) | 0xD301);
    EXPECT_EQ(0xD301, ctl->GetUserPI());
    EXPECT_EQ(DWORD((952 << 16) | 0xD301), settings.GetWord(Settings::dwCurFreq));
    // The tuner moves by itself (no radio command cancels): a report of another frequency.
    tuner.OnHostCommand(mcu, _ARM_RADIO_STEP, MCU_RADIO_UP);
    Pump();
    EXPECT_EQ(95250000u, ctl->GetCurrentFreq());
    // The saved value must go together with the PI in memory, or the PI would outlive the station
    // it was chosen for.
    EXPECT_EQ(0u, settings.GetWord(Settings::dwCurFreq));
    EXPECT_EQ(0, ctl->GetUserPI()) << "another frequency drops it";
}

// ---- traffic announcements ------------------------------------------------------------------

class RadioTA : public RadioRig {
  protected:
    // The base set-up must run first, as it prepares the rig that Make and Package work on. Each
    // test then starts with a working tuner and the first panel on display.
    void SetUp() override {
        RadioRig::SetUp();
        Make(true);
        Package();
        ctl->OnPanelChanged(0);
    }
    // The settings are written before the call, because the controller is told just the source.
    // The page it finds in the settings, and that page decides where an announcement returns to.
    void SetSource(DWORD source, DWORD page) {
        settings.SetWord(Settings::idCurSRC, source);
        settings.SetWord(Settings::idCurPanel, page);
        ctl->OnSRCChanged(source);
    }
    // The audio sources asked for, in the order of the messages, so a test can check the switch to
    // the radio and the one back together.
    std::vector<DWORD> AudioSwitches() const {
        std::vector<DWORD> out;
        for (const auto& m : ui.Of(WM_SWITCH_AUDIO_SRC))
            out.push_back(DWORD(m.w));
        return out;
    }
};

TEST_F(RadioTA, StartSwitchesToRadioAndEndReturnsToTheSource) {
    SetSource(0x20000, 0x20000); // media playing on its page
    // Any value other than 0 will do: 0 is what the start switches to, and this one has to come
    // back at the end.
    ui.audioSource = 1;
    ctl->OnTAStatus(1);
    EXPECT_TRUE(ctl->IsTAActive());
    EXPECT_TRUE(mainPage->IsTAMode());
    EXPECT_FALSE(mainPage->CanQuit());
    ASSERT_EQ(1u, ui.Of(WM_RDS_TA_STATE).size());
    EXPECT_EQ(1u, ui.Of(WM_RDS_TA_STATE)[0].w);
    // The audio switches at once, before any pump. The page change is seen only after messages
    // have run.
    EXPECT_EQ((std::vector<DWORD>{0}), AudioSwitches());
    Pump();
    ASSERT_EQ(1u, ui.switches.size());
    EXPECT_EQ(0x30000u, ui.switches[0]);
    // The core makes the radio page current and the radio the source (word 3 stays media until
    // then); the page asks to return.
    settings.SetWord(Settings::idCurSRC, 0x30000);
    ctl->OnRadioCommand(RADIO_CMD_TA_RETURN, 0);
    ctl->OnTAStatus(0);
    EXPECT_FALSE(ctl->IsTAActive());
    EXPECT_FALSE(mainPage->IsTAMode());
    EXPECT_TRUE(mainPage->CanQuit());
    Pump();
    ASSERT_EQ(2u, ui.switches.size());
    EXPECT_EQ(0x20000u, ui.switches[1]) << "back to the saved page";
    ASSERT_EQ(1u, ui.Of(WM_SWITCH_MEDIA_CLASS_SRC).size());
    EXPECT_EQ(0x20000u, ui.Of(WM_SWITCH_MEDIA_CLASS_SRC)[0].w);
    EXPECT_EQ((std::vector<DWORD>{0, 1}), AudioSwitches()) << "and to the saved audio source";
}

TEST_F(RadioTA, StartIsRefusedWhileBlockedOrRadioIsTheSource) {
    struct Row {
        const char* what;
        std::function<void()> block;
    };
    // Each row sets one reason to refuse. The lambdas work on the fixture by reference and run
    // when the loop reaches them, not when the table is built.
    const Row rows[] = {
        {"phone call", [&] { ctl->OnPhoneCallState(1, 0); }},
        {"speech", [&] { ctl->OnSpeechStart(); }},
        {"voice recognition", [&] { ctl->OnSRStart(); }},
        {"power off", [&] { ctl->OnSystemPowerStatePrepare(3); }},
        {"radio is the source", [&] { SetSource(0x30000, 0x30000); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts each row from media, since a radio source is itself a reason to refuse and would
        // hide the one under test.
        SetSource(0x20000, 0x20000);
        r.block();
        ctl->OnTAStatus(1);
        EXPECT_FALSE(ctl->IsTAActive());
        // Every block is lifted, whichever row set it, so that one row's reason cannot make the
        // next row pass.
        ctl->OnPhoneCallState(0, 0);
        ctl->OnSpeechTerminate();
        ctl->OnSRTerminate();
        ctl->OnSystemPowerStatePrepare(1);
    }
    // Checked once after the loop, so it covers all rows: a refused start does not even announce a
    // state.
    EXPECT_TRUE(ui.Of(WM_RDS_TA_STATE).empty());
}

TEST_F(RadioTA, EndAfterTheUserLeftForAnotherSourceStaysThere) {
    SetSource(0x20000, 0x20000);
    ctl->OnTAStatus(1);
    Pump();
    // The user picked Bluetooth music during the announcement.
    SetSource(0x40002, 0x40002);
    ctl->OnRadioCommand(RADIO_CMD_TA_RETURN, 1);
    // Taken after the start has made its own switch, so the comparison below sees just what the
    // end adds.
    const size_t switches = ui.switches.size();
    ctl->OnTAStatus(0);
    Pump();
    EXPECT_EQ(switches, ui.switches.size());
    EXPECT_TRUE(ui.Of(WM_SWITCH_MEDIA_CLASS_SRC).empty());

    // Staying on a radio page makes the radio the source.
    SetSource(0x20000, 0x20000);
    ctl->OnTAStatus(1);
    Pump();
    // Only the page changes and the source word still says media. The page alone is enough for the
    // end to choose the radio.
    settings.SetWord(Settings::idCurPanel, 0x30001);
    ctl->OnTAStatus(0);
    Pump();
    // The list was empty after the first half of the test, so this one message belongs to the
    // second announcement.
    ASSERT_EQ(1u, ui.Of(WM_SWITCH_MEDIA_CLASS_SRC).size());
    EXPECT_EQ(0x30000u, ui.Of(WM_SWITCH_MEDIA_CLASS_SRC)[0].w);
    EXPECT_EQ(0x30000u, ui.switches.back());
}

TEST_F(RadioTA, CancelEndsTheAnnouncementAndTheReturnFlagHoldsDuringIt) {
    SetSource(0x20000, 0x20000);
    ctl->OnTAStatus(1);
    settings.SetWord(Settings::idCurSRC, 0x30000);
    ctl->OnRadioCommand(RADIO_CMD_TA_RETURN, 0); // during an announcement: still return
    // Cancelling ends the announcement by itself, with no end status from the RDS side, and takes
    // the same way back to the saved page.
    ctl->OnRadioCommand(RADIO_CMD_CANCEL_TA, 0);
    EXPECT_FALSE(ctl->IsTAActive());
    Pump();
    EXPECT_EQ(0x20000u, ui.switches.back());
}

// ---- pixel clock ----------------------------------------------------------------------------------

TEST_F(RadioController, PixelClockMovesAwayFromTheTunedFrequency) {
    auto display = InstallDisplayDriver();
    // The clock the driver reports at start becomes the nominal one (30 MHz here).
    DWORD v = 30000000;
    // Must happen before Make, because the controller takes the clock it finds at start as the
    // nominal one.
    display->Escape(ESC_SET_PIXEL_CLOCK, &v, 4, nullptr, 0);
    Make(false);
    EXPECT_EQ(30000000u, ctl->GetNominalPixelClock());
    struct Row {
        DWORD hz;
        DWORD clock;
    };
    // 3 x 30 MHz = 90 MHz: within 500 kHz the clock is 27 MHz.
    const Row rows[] = {{89400000, 30000000}, {89500000, 27000000}, {90000000, 27000000},
                        {90500000, 27000000}, {90600000, 30000000}, {90000000, 27000000},
                        {88000000, 30000000}};
    // Counted after the set above, so that it is left out of the sum.
    const int setsBefore = display->SetCount();
    int changes = 0;
    DWORD last = 30000000;
    // The order of rows matters, as each starts from the clock the last one left. 89.4 is 600 kHz
    // away and changes nothing, 89.5 is exactly 500 kHz away and counts as near, and 90.0 and 90.5
    // stay there. In all the clock changes four times, so four sets are expected for seven calls.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hz);
        ctl->SetLcdoscRatioOffset(r.hz);
        EXPECT_EQ(r.clock, display->PixelClock());
        changes += r.clock != last;
        last = r.clock;
    }
    EXPECT_EQ(setsBefore + changes, display->SetCount()) << "set only when it changes";
    // AM frequencies never touch it, whatever their number.
    mcu.SetStatus(MCU_RADIO_BAND, 1, false);
    mcu.SetStatus(MCU_CUR_FREQ_HIGH, 9, false);
    mcu.SetStatus(MCU_CUR_FREQU, 0);
    Pump();
    EXPECT_EQ(30000000u, display->PixelClock());
    // An FM report through the tuner does.
    mcu.SetStatus(MCU_RADIO_BAND, 0);
    Tune(90000000);
    EXPECT_EQ(27000000u, display->PixelClock());
}

TEST_F(RadioController, KeysSendTheirCommands) {
    Make(true);
    Package();
    struct Row {
        DWORD code, event;
        std::vector<Frame> frames;
    };
    // The expected frames are those of the matching radio commands: 64 pauses with 1 and plays
    // with 0, 60 seeks, 61 steps, with 225 for up and 224 for down, and 59 scans. Keys 407 and 412
    // are tried with a long press, the others with a release.
    const Row rows[] = {
        {119, KEY_EVENT_RELEASE, {{64, 1}}},      {407, KEY_EVENT_LONG_PRESS, {{60, 225}}},
        {412, KEY_EVENT_LONG_PRESS, {{60, 224}}}, {634, KEY_EVENT_RELEASE, {{61, 225}}},
        {635, KEY_EVENT_RELEASE, {{61, 224}}},    {207, KEY_EVENT_RELEASE, {{64, 0}}},
        {16, KEY_EVENT_RELEASE, {{59, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        link->ClearFrames();
        // TRUE means the key was used. The frames are read without a pump, so the command must go
        // out within the call.
        EXPECT_TRUE(ctl->OnKey(r.code, r.event));
        EXPECT_EQ(r.frames, link->Frames());
    }
}

} // namespace
