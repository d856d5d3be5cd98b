// The RDS thread on the virtual clock against the simulated tuner: names and texts reaching the
// main page, the database merge, AF checks and jumps (and the way back), the TA search while
// another source plays, and cancelling it.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/McuCommands.h"
#include "radio/tests/RadioRig.h"

using namespace radiotest;

namespace {

// Runs the controller and its RDS thread on the virtual clock and looks at the outcome in the
// page, the database, the log and the messages sent to the UI. Start prepares the settings, the
// objects and the frequency before it announces the source, and the thread must be running when it
// ends. RunUntil waits for a state up to a limit, while Run lets a fixed span pass, mostly to show
// that something does not happen. Tests with their own stations must set them before Start.
class RdsThread : public RadioRig {
  protected:
    // The settings come first, so that Make and OnSRCChanged already find the wanted AF and TA
    // switches and the source.
    void Start(DWORD hz, DWORD source, bool af, bool ta) {
        settings.SetWord(Settings::bRadioAF, af);
        settings.SetWord(Settings::bRadioTA, ta);
        settings.SetWord(Settings::idCurSRC, source);
        Make(true, true);
        Package();
        Tune(hz);
        ctl->OnSRCChanged(source);
        ASSERT_TRUE(ctl->IsRdsRunning());
    }
};

TEST_F(RdsThread, NameAndTextReachTheMainPageAndTheDatabase) {
    Start(88000000, 0x30000, false, false);
    Run(9000, 20);
    EXPECT_EQ(RDS_TASK_NONE, ctl->GetRdsTask()) << "nothing in the first ten seconds of RDS";
    // Name and text are awaited together because either may be complete before the other.
    ASSERT_TRUE(RunUntil([&] { return U8(mainPage->RTCaption()) == "Hello radio" && mainPage->IsPSShown(); },
                         15000, 10));
    EXPECT_EQ(RDS_TASK_COMMON, ctl->GetRdsTask());
    EXPECT_EQ("NET ONE", U8(mainPage->PSCaption()));
    EXPECT_TRUE(mainPage->IsPSShown());
    // The name list learnt the name and the PI; the database holds the station with its AFs.
    WCHAR ps[RADIO_NAME_CHARS];
    ASSERT_TRUE(mainPage->QuickFav().GetFreqPS(88000000, ps));
    EXPECT_EQ("NET ONE", U8(ps));
    EXPECT_EQ(0xD301u, mainPage->QuickFav().GetFreqPI(88000000));
    RdsDatabaseRecord rec;
    ASSERT_TRUE(ctl->Database().Find(0xD301, &rec));
    EXPECT_EQ(88000000u, rec.dwFreq);
    EXPECT_EQ(2, rec.bAFTotal);
    EXPECT_EQ(2, rec.bAFCount);
    std::vector<int> codes{rec.byAF[0], rec.byAF[1]};
    // The order of the two codes in the record is not part of the test, so they are sorted before
    // the comparison.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ((std::vector<int>{77, 136}), codes); // 95.2 and 101.1 MHz

    // A new frequency clears the name and text at once; the next station is merged beside.
    Tune(99000000);
    EXPECT_FALSE(mainPage->IsPSShown());
    EXPECT_EQ("", U8(mainPage->RTCaption()));
    // The null record pointer asks only whether the PI is present.
    ASSERT_TRUE(RunUntil([&] { return ctl->Database().Find(0xC201, nullptr); }, 8000, 10));
    EXPECT_EQ(2, ctl->Database().GetCount());
    EXPECT_TRUE(ctl->Database().IsChanged());
    ctl->OnSystemPowerStatePrepare(0);
    // The file is exactly two records long, so it has no header, and the power-down notice is what
    // has written it.
    EXPECT_EQ(2u * sizeof(RdsDatabaseRecord), Read("RdsDatabase.dat").size());
}

TEST_F(RdsThread, AShortTextAfterALongOneShowsAlone) {
    std::vector<sim::TunerStation> st;
    std::string err;
    ASSERT_TRUE(sim::ParseTunerStations("FM 88.00 level=40 pi=D301 ps=\"NET ONE\" "
                                        "rt=\"Antenne - Hits am Morgen und mehr|Short\" rtperiod=20000\n",
                                        &st, &err));
    // The two texts alternate, and the long one has 33 characters against five, so a leftover tail
    // would be easy to see.
    tuner.SetStations(st);
    Start(88000000, 0x30000, false, false);
    ASSERT_TRUE(RunUntil([&] { return U8(mainPage->RTCaption()) == "Antenne - Hits am Morgen und mehr"; },
                         30000, 10));
    // The page may pass through other content on the way, so leaving the long text and reaching
    // the short one are separate waits.
    ASSERT_TRUE(RunUntil([&] { return U8(mainPage->RTCaption()) != "Antenne - Hits am Morgen und mehr"; },
                         30000, 10));
    // Whatever the page shows of the new text is the new text's alone, up to its end.
    ASSERT_TRUE(RunUntil([&] { return U8(mainPage->RTCaption()) == "Short"; }, 5000, 10))
        << U8(mainPage->RTCaption());
    // Three more seconds show that no part of the long text comes back.
    Run(3000, 20);
    EXPECT_EQ("Short", U8(mainPage->RTCaption()));
}

TEST_F(RdsThread, DamagedBlocksNeverShowAName) {
    tuner.SetBlockErrorRate(100);
    Start(88000000, 0x30000, false, false);
    // The span is longer than the ten quiet seconds at the start, so the thread has had time to
    // look at groups. With every block damaged no PI gets through either, which keeps the database
    // empty.
    Run(16000, 20);
    EXPECT_FALSE(mainPage->IsPSShown());
    EXPECT_EQ(0, ctl->Database().GetCount());
}

TEST_F(RdsThread, AFJumpsToTheStrongerFrequencyOfTheSamePI) {
    Start(88000000, 0x30000, true, false);
    ASSERT_TRUE(RunUntil([&] { return ctl->GetCurrentFreq() == 95200000; }, 30000, 10));
    EXPECT_EQ(RDS_TASK_AF, ctl->GetRdsTask());
    // The count is exact, so jumping back and forth would fail the test even if it ended on 95.2
    // MHz.
    EXPECT_EQ(1, CountLog("==>AF Search: jump 95200000"));
    EXPECT_EQ(0, CountLog("return back"));
    // The checks measured every AF; the weaker 101.1 was never tried.
    EXPECT_EQ(60, ctl->FrequencyEntry(RdsChannelIndex(95200000)).Level());
    EXPECT_EQ(30, ctl->FrequencyEntry(RdsChannelIndex(101100000)).Level());
    EXPECT_EQ(0xD301, ctl->FrequencyEntry(RdsChannelIndex(95200000)).wPI);
    // The jump keeps the station's name on the page.
    EXPECT_EQ("NET ONE", U8(mainPage->PSCaption()));
    Run(8000, 20);
    EXPECT_EQ(95200000u, ctl->GetCurrentFreq()) << "the strongest stays";
}

TEST_F(RdsThread, AFWithAnotherPIGoesBackAndIsNotTriedAgain) {
    std::vector<sim::TunerStation> st;
    std::string err;
    ASSERT_TRUE(sim::ParseTunerStations("FM 90.00 level=30 pi=D401 ps=\"HOME\" af=99.00,106.00\n"
                                        "FM 99.00 level=45 pi=C201 ps=\"OTHER\"\n",
                                        &st, &err));
    tuner.SetStations(st);
    Start(90000000, 0x30000, true, false);
    // The foreign station is stronger, 45 against 30, so the check does go to 99.0 MHz; its PI
    // C201 instead of D401 then sends it back.
    ASSERT_TRUE(RunUntil([&] { return CountLog("==>AF Search: return back 90000000") > 0; }, 30000, 10));
    Pump();
    EXPECT_EQ(90000000u, ctl->GetCurrentFreq());
    // The visit has stored the foreign PI for this frequency. That entry keeps later checks away
    // although 99.0 MHz remains the stronger one.
    EXPECT_EQ(0xC201, ctl->FrequencyEntry(RdsChannelIndex(99000000)).wPI);
    Run(15000, 20);
    EXPECT_EQ(1, CountLog("==>AF Search: return back")) << "a known other PI is not tried again";
    // A trial that ends in a return is not logged as a jump.
    EXPECT_EQ(0, CountLog("==>AF Search: jump"));
    EXPECT_EQ(90000000u, ctl->GetCurrentFreq());
}

TEST_F(RdsThread, TASearchFindsAnAnnouncementSwitchesAndReturns) {
    // The audio that the announcement interrupts. The same value must come back in the last
    // WM_SWITCH_AUDIO_SRC message.
    ui.audioSource = 1;
    settings.SetWord(Settings::idCurPanel, 0x20000);
    Start(100000000, 0x20000, false, true);
    ctl->OnPanelChanged(0x20000);
    ASSERT_TRUE(RunUntil([&] { return ctl->IsTAActive(); }, 60000, 10));
    // The search has left 100.0 MHz for the station with the announcement, while the source is
    // still 0x20000.
    EXPECT_EQ(104000000u, ctl->GetCurrentFreq());
    EXPECT_TRUE(mainPage->IsTAMode());
    Pump();
    // This must be fatal, since back() on an empty list is undefined.
    ASSERT_FALSE(ui.switches.empty());
    EXPECT_EQ(0x30000u, ui.switches.back());
    ASSERT_FALSE(ui.Of(WM_SWITCH_AUDIO_SRC).empty());
    EXPECT_EQ(0u, ui.Of(WM_SWITCH_AUDIO_SRC).back().w) << "the tuner plays the announcement";
    // The core makes the radio the source; the page's entry asks to return.
    settings.SetWord(Settings::idCurSRC, 0x30000);
    settings.SetWord(Settings::idCurPanel, 0x30000);
    ctl->OnRadioCommand(RADIO_CMD_TA_RETURN, 1);
    EXPECT_TRUE(RunUntil([&] { return U8(mainPage->PSCaption()) == "TRAFFIC"; }, 3000, 10));
    // The station's announcement lasts 20 s from the tune; it ends once the TA flag drops.
    ASSERT_TRUE(RunUntil([&] { return !ctl->IsTAActive(); }, 30000, 10));
    Pump();
    EXPECT_FALSE(mainPage->IsTAMode());
    EXPECT_EQ(0x20000u, ui.switches.back()) << "back to the interrupted page";
    EXPECT_EQ(1u, ui.Of(WM_SWITCH_AUDIO_SRC).back().w) << "and its audio";
    // One message for the start and one for the end, with none repeated in between.
    ASSERT_EQ(2u, ui.Of(WM_RDS_TA_STATE).size());
}

TEST_F(RdsThread, SwitchingRdsOffEndsTheAnnouncementAndTunesBack) {
    ui.audioSource = 1;
    settings.SetWord(Settings::idCurPanel, 0x20000);
    Start(100000000, 0x20000, false, true);
    ASSERT_TRUE(RunUntil([&] { return ctl->IsTAActive(); }, 60000, 10));
    // As in the test before, the test itself plays the core's part and makes the radio the source
    // and the panel.
    settings.SetWord(Settings::idCurSRC, 0x30000);
    settings.SetWord(Settings::idCurPanel, 0x30000);
    ctl->OnRadioCommand(RADIO_CMD_TA_RETURN, 1);
    Pump();
    ASSERT_TRUE(mainPage->IsTAMode());

    // The clock keeps running during the command, so that the RDS thread, which lives on virtual
    // time, can reach its end meanwhile.
    WithClockRunning([this] { ctl->OnRadioCommand(RADIO_CMD_RDS, 0); });
    Pump();
    EXPECT_FALSE(ctl->IsRdsRunning());
    EXPECT_FALSE(ctl->IsTAActive());
    EXPECT_FALSE(ctl->IsTASearching());
    EXPECT_FALSE(mainPage->IsTAMode()) << "the page can be left again";
    EXPECT_EQ(0x20000u, ui.switches.back()) << "back to the interrupted page";
    EXPECT_EQ(1u, ui.Of(WM_SWITCH_AUDIO_SRC).back().w) << "and its audio";
    ASSERT_EQ(2u, ui.Of(WM_RDS_TA_STATE).size());
    // The second message carries 0, the end of the announcement.
    EXPECT_EQ(0u, ui.Of(WM_RDS_TA_STATE).back().w);
    // The return to the saved frequency must happen once, even though switching off ends both the
    // announcement and the thread.
    EXPECT_EQ(1, CountLog("=====quit TA,recover freq:100000000"));
    EXPECT_EQ(100000000u, ctl->GetCurrentFreq()) << "the frequency saved before the search";
}

TEST_F(RdsThread, CancelledAnnouncementDoesNotStartAgainForFifteenMinutes) {
    settings.SetWord(Settings::idCurPanel, 0x20000);
    Start(103800000, 0x20000, false, true);
    ASSERT_TRUE(RunUntil([&] { return ctl->IsTAActive(); }, 60000, 10));
    ctl->OnRadioCommand(RADIO_CMD_CANCEL_TA, 0);
    EXPECT_FALSE(ctl->IsTAActive());
    // Puts the controller back on the source from which the search began, so a new announcement
    // would be possible but for the cancel.
    settings.SetWord(Settings::idCurSRC, 0x20000);
    ctl->OnSRCChanged(0x20000);
    // Counted after the cancel and the source change, so their own messages do not disturb the
    // comparison.
    const size_t starts = ui.Of(WM_RDS_TA_STATE).size();
    Run(30000, 50);
    EXPECT_EQ(starts, ui.Of(WM_RDS_TA_STATE).size());
    EXPECT_FALSE(ctl->IsTAActive());
}

} // namespace
