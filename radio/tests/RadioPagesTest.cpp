// The radio main page (scale, band and region, presets and the quick-favourite wheel, texts, TA
// mode, debug taps) and the station-list page (taps, favourites, region correction).
#include <gtest/gtest.h>

#include "core/McuCommands.h"
#include "radio/tests/RadioRig.h"

using namespace radiotest;

namespace {

// Turns the caption at scale position p into a printable string. U8 copies ASCII and writes '?'
// for anything else, which is enough for these numeric captions.
std::string Caption(const RadioScale& s, float p) {
    WCHAR t[32];
    s.Caption(p, t, 32);
    return U8(t);
}

// Runs the scale arithmetic alone, without pages or tuner. Positions are negative pixels counted
// down from a round origin, so a higher frequency has a smaller value and posMin belongs to the
// top of the band.
TEST(RadioScaleMaths, LimitsLabelsAndCaptionsOfTheRegions) {
    struct Row {
        const char* what;
        int region, band;
        float posMin, posMax;
        int firstLabel, lastLabel;
        std::vector<std::pair<float, std::string>> captions;
    };
    // On FM one pixel is 10 kHz: with the origin at 87 MHz, 87.50 gives -50 and 108.00 gives
    // -2100. On AM it is 1 kHz from 500: 522 gives -22. Captions round down to the region's step
    // counted from the band's low end. At 50 kHz, -53 means 87.53 and reads 87.50. At 200 kHz, -69
    // means 87.69 and still reads 87.50, while -70 reaches 87.70. At 9 kHz, -30 means 530 and
    // reads 522.
    const Row rows[] = {
        {"Europe FM",
         0,
         0,
         -2100,
         -50,
         87,
         109,
         {{-50, "87.50"}, {-2100, "108.00"}, {-53, "87.50"}, {-55, "87.55"}}},
        {"Eastern Europe FM, 10 kHz", 2, 0, -900, 0, 65, 75, {{-1, "65.01"}, {-900, "74.00"}}},
        {"America 2 FM, 200 kHz", 7, 0, -2090, -50, 87, 108, {{-69, "87.50"}, {-70, "87.70"}}},
        {"Europe AM",
         0,
         1,
         -1120,
         -22,
         500,
         1700,
         {{-22, "522"}, {-30, "522"}, {-31, "531"}, {-1120, "1620"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const RadioRegionBand* b = RadioRegionBandOf(r.region);
        RadioScale s;
        s.band = r.band;
        // The band's limits and step come from the region table and have to be set before
        // UpdateLimits, which derives posMin and posMax from them.
        s.min = r.band ? b->dwAMMin : b->dwFMMin;
        s.max = r.band ? b->dwAMMax : b->dwFMMax;
        s.step = r.band ? b->dwAMStep : b->dwFMStep;
        s.UpdateLimits();
        EXPECT_EQ(r.posMin, s.posMin);
        EXPECT_EQ(r.posMax, s.posMax);
        // A negative label marks a tick without a number, so first keeps the earliest numbered
        // tick and last is overwritten until the final one.
        int first = -1, last = -1;
        for (int i = 0; i < RADIO_SCALE_TICKS; ++i)
            if (s.LabelOf(i) >= 0) {
                if (first < 0) first = s.LabelOf(i);
                last = s.LabelOf(i);
            }
        EXPECT_EQ(r.firstLabel, first);
        EXPECT_EQ(r.lastLabel, last);
        for (const auto& [p, text] : r.captions)
            EXPECT_EQ(text, Caption(s, p)) << p;
        // A frequency's position and back.
        EXPECT_EQ(s.min, s.FreqOf(s.PosOf(s.min)));
    }
}

// The main page with RDS off, tuned to 95.20 MHz. The expected frequencies in these tests are
// worked out from that start.
class RadioMainPage : public RadioRig {
  protected:
    void SetUp() override {
        RadioRig::SetUp();
        // Make comes before Package: the tuner's report reaches only the pages that Make has put
        // in the window's list.
        Make(true);
        Package();
        Tune(95200000);
        // Drops the commands recorded during set-up, so that a test sees only those it causes
        // itself.
        ui.msgs.clear();
    }
    POINT Pt(int x, int y) { return POINT{x, y}; }
};

TEST_F(RadioMainPage, ScaleTapAndDragTuneTheFrequencyUnderTheNeedle) {
    EXPECT_EQ("95.20", U8(mainPage->FreqCaption()));
    // 95.20 MHz is 820 steps of 10 kHz above 87 MHz, so the target position is -820.
    EXPECT_EQ(-(9520.0f - 8700.0f), mainPage->TargetPos());
    mainPage->SnapScaleTicks(); // as the frames' glide would have it
    // A tap 100 px right of the centre moves that point under the needle: 1 MHz up.
    mainPage->OnTouchDown(Pt(500, 450));
    // The virtual clock stands still unless it is advanced, so the length of each touch and the
    // gap between touches are set by these calls.
    plat::AdvanceClock(50);
    mainPage->OnTouchUp(Pt(500, 450));
    Pump();
    ASSERT_FALSE(ui.Commands().empty());
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_TUNE, 96200000}), ui.Commands().back());
    EXPECT_EQ(96200000u, ctl->GetCurrentFreq());
    // A drag of 50 px to the right moves the scale down by 500 kHz.
    mainPage->SnapScaleTicks();
    plat::AdvanceClock(600);
    ui.msgs.clear();
    // The drag starts at the centre with 96.20 MHz under the needle, left there by the tap. Its 50
    // px at 10 kHz each give 95.70 MHz.
    mainPage->OnTouchDown(Pt(400, 450));
    plat::AdvanceClock(250);
    mainPage->OnTouchMove(Pt(450, 450));
    mainPage->OnTouchUp(Pt(450, 450));
    Pump();
    ASSERT_FALSE(ui.Commands().empty());
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_TUNE, 95700000}), ui.Commands().back());
    // Outside the band strip or within 220 px of a side it is not the scale.
    ui.msgs.clear();
    // On the 800 px wide screen the first two points lie 100 px from a side, and the third lies
    // above the strip.
    for (POINT p : {Pt(100, 450), Pt(700, 450), Pt(400, 300)}) {
        mainPage->OnTouchDown(p);
        mainPage->OnTouchUp(p);
    }
    // Only tuning is ruled out here; the points may hit something that sends another command.
    for (const auto& c : ui.Commands())
        EXPECT_NE(RADIO_CMD_TUNE, c.first);
    // A tap beyond the low end wraps to the high end.
    Tune(87500000);
    mainPage->SnapScaleTicks();
    ui.msgs.clear();
    plat::AdvanceClock(1000);
    // x 230 is just inside the 220 px margin and 170 px left of the centre, which asks for 87.50 -
    // 1.70 = 85.80 MHz. That is under the band's low end, so the tuned frequency becomes 108.00.
    mainPage->OnTouchDown(Pt(230, 450));
    mainPage->OnTouchUp(Pt(230, 450));
    // No Pump is needed before this check: the page's command reaches the recording window during
    // the touch itself.
    ASSERT_FALSE(ui.Commands().empty());
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_TUNE, 108000000}), ui.Commands().back());
}

TEST_F(RadioMainPage, InTAModeOnlyCancelReacts) {
    mainPage->SetTAMode(1);
    // The same tap tunes 1 MHz up outside TA mode, so an empty command list shows that the mode
    // holds it back.
    mainPage->OnTouchDown(Pt(500, 450));
    mainPage->OnTouchUp(Pt(500, 450));
    mainPage->OnGestureMsg(52);
    EXPECT_TRUE(ui.Commands().empty());
    EXPECT_TRUE(ui.switches.empty());
    mainPage->HandleControlMSG(554, NOTIFY_CLICK, 0, nullptr);
    ASSERT_FALSE(ui.Commands().empty());
    EXPECT_EQ(RADIO_CMD_CANCEL_TA, ui.Commands().back().first);
}

TEST_F(RadioMainPage, BandRegionAndButtons) {
    struct Row {
        int control, code;
        std::pair<int, DWORD> command;
    };
    // One control can give different commands by notification: 309 seeks on a long press and goes
    // to the next station on a click.
    const Row rows[] = {
        {313, NOTIFY_CLICK, {RADIO_CMD_BAND, 0}},
        {316, NOTIFY_CLICK, {RADIO_CMD_BAND, 1}},
        {314, NOTIFY_CLICK, {RADIO_CMD_SCAN, 1}},
        {309, NOTIFY_LONG_PRESS, {RADIO_CMD_SEEK, 225}},
        {310, NOTIFY_LONG_PRESS, {RADIO_CMD_SEEK, 224}},
        {311, NOTIFY_CLICK, {RADIO_CMD_STEP, 225}},
        {312, NOTIFY_CLICK, {RADIO_CMD_STEP, 224}},
        {309, NOTIFY_CLICK, {RADIO_CMD_NEXT_STATION, 0}},
        {347, NOTIFY_CLICK, {RADIO_CMD_TOGGLE_FAVORITE, 95200000}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control);
        ui.msgs.clear();
        // The window also passes each command to the controller, but without a Pump the tuner's
        // answers are not handled between rows. The page therefore still holds 95.20 MHz for the
        // favourite row.
        mainPage->HandleControlMSG(r.control, r.code, 0, nullptr);
        ASSERT_FALSE(ui.Commands().empty());
        // Only the first command is compared, since one press may lead to more: toggling a
        // favourite can also be followed by a command that shows its index.
        EXPECT_EQ(r.command, ui.Commands().front());
    }
    // Band AM through the tuner: the page, its scale and unit follow.
    ctl->OnRadioCommand(RADIO_CMD_BAND, 1);
    Pump();
    EXPECT_EQ(1, mainPage->GetBand());
    // The AM scale ends at 1620 kHz, which is 1120 px from its origin at 500.
    EXPECT_EQ(-1120.0f, mainPage->Scale().posMin);
    // The region label toggles Europe and Eastern Europe with the tune-after flag.
    ctl->OnRadioCommand(RADIO_CMD_BAND, 0);
    Pump();
    ui.msgs.clear();
    mainPage->HandleControlMSG(332, NOTIFY_CLICK, 0, nullptr);
    // The setting and the command number regions differently: 15 is stored, while the command's
    // low word and the page say 2. The bit above the low word is the tune-after flag.
    EXPECT_EQ(15u, settings.GetWord(Settings::idRadioRegion));
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_REGION, 0x10002}), ui.Commands().front());
    Pump();
    EXPECT_EQ(2, mainPage->GetRegion());
    EXPECT_EQ(65000000u, mainPage->Scale().min) << "the package or band report brings the new limits";
}

// Follows one slot through storing, recall and removal, so each step depends on the state left by
// the one before.
TEST_F(RadioMainPage, PresetsStoreRecallAndRemove) {
    mainPage->HandleControlMSG(301, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(mainPage->IsWheelOpen());
    // A tap on an empty slot stores the current frequency there and adds a favourite.
    mainPage->HandleControlMSG(362 + 4, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(95200000, mainPage->PresetTag(4));
    // Holds only while the slot has no name: a name would select nullptr, which U8 turns into an
    // empty string that differs from "95.20".
    EXPECT_EQ("95.20", U8(mainPage->QuickFav().Slot(0, 4).szName[0] ? nullptr : u"95.20"));
    EXPECT_TRUE(library->IsFavorite(95200000));
    // Recall from another frequency tunes it with its PI and closes the wheel.
    Tune(88000000);
    ui.msgs.clear();
    mainPage->HandleControlMSG(362 + 4, NOTIFY_CLICK, 0, nullptr);
    Pump();
    const auto cmds = ui.Commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_TUNE, 95200000}), cmds[0]);
    EXPECT_EQ(RADIO_CMD_SET_PI, cmds[1].first);
    // The high word carries the frequency in 100 kHz units: 95200000 / 100000 = 952.
    EXPECT_EQ(952u, cmds[1].second >> 16);
    EXPECT_FALSE(mainPage->IsWheelOpen());
    EXPECT_EQ(95200000u, ctl->GetCurrentFreq());
    // A long press on the slot of the current frequency removes it everywhere.
    mainPage->HandleControlMSG(362 + 4, NOTIFY_LONG_PRESS, 0, nullptr);
    Pump();
    EXPECT_EQ(0, mainPage->PresetTag(4));
    EXPECT_FALSE(library->IsFavorite(95200000));
    // The wheel closes by itself 30 s after the last touch.
    mainPage->HandleControlMSG(301, NOTIFY_CLICK, 0, nullptr);
    // One millisecond past the limit. No messages are pumped, so it is the frame drawn next that
    // closes the wheel.
    plat::AdvanceClock(30001);
    mainPage->Render();
    EXPECT_FALSE(mainPage->IsWheelOpen());
}

TEST_F(RadioMainPage, TextsAndDebugDisplay) {
    mainPage->SetPS(u"NEWS");
    EXPECT_TRUE(mainPage->IsPSShown());
    EXPECT_EQ("NEWS", U8(mainPage->PSCaption()));
    EXPECT_TRUE(mainPage->SetRT(u"Radio text"));
    EXPECT_FALSE(mainPage->SetRT(u"Radio text")) << "the same text is refused";
    mainPage->SetPTY(10);
    EXPECT_EQ(10, mainPage->GetLastPTY());
    // Ten taps in the top-left corner switch the debug lines on.
    for (int i = 0; i < 10; ++i) {
        // Checked before every tap, the tenth included, so nine taps must leave the debug lines
        // off.
        EXPECT_FALSE(mainPage->IsDebugOn());
        mainPage->OnTouchDown(Pt(10, 10));
        mainPage->OnTouchUp(Pt(10, 10));
    }
    EXPECT_TRUE(mainPage->IsDebugOn());
    EXPECT_EQ(RADIO_CMD_DEBUG, ui.Commands().back().first);
    mainPage->SetDebugPIData(0xD301, 0);
    EXPECT_EQ("PI = D301, USER = 0", U8(mainPage->DebugPIText()));
    // 0xFFFF counts as no PI and replaces the number with a text. Both values are printed in
    // hexadecimal.
    mainPage->SetDebugPIData(0xFFFF, 0x1234);
    EXPECT_EQ("INVALID PI, USER = 1234", U8(mainPage->DebugPIText()));
}

TEST_F(RadioMainPage, PlayInfoUpdateWaitsForTheLastFrequencyChange) {
    mainPage->OnEnterPanel(0, 0, nullptr);
    Pump();
    // Clears what entering the page sent, so that the single info message counted at the end comes
    // from the tuning.
    ui.msgs.clear();
    Tune(99000000);
    EXPECT_TRUE(mainPage->IsUpdatePending());
    EXPECT_FALSE(mainPage->OnUpdateRadioPlayInfo()) << "not within 500 ms of the change";
    // The wait includes its end: the call is refused at 0 ms and accepted at exactly 500 ms. A
    // refused call leaves the update pending and adds no info message.
    plat::AdvanceClock(500);
    EXPECT_TRUE(mainPage->OnUpdateRadioPlayInfo());
    EXPECT_FALSE(mainPage->IsUpdatePending());
    Pump();
    EXPECT_EQ(1u, ui.Of(WM_VEHICLE_RADIO_INFO).size());
}

// The station list with RDS off and no tuning of its own: the current frequency is the one the
// tuner reports, and tests that need it read it from the page.
class RadioLibraryPage : public RadioRig {
  protected:
    void SetUp() override {
        RadioRig::SetUp();
        Make(true);
        Package();
    }
};

TEST_F(RadioLibraryPage, TapsSwitchBandAndRegionFirst) {
    ctl->OnRadioCommand(RADIO_CMD_BAND, 1);
    Pump();
    ui.msgs.clear();
    // A list notification carries the row's frequency in Hz through a pointer, so key must outlive
    // the call.
    DWORD key = 95200000;
    library->HandleControlMSG(350, NOTIFY_CLICK, 0, &key);
    // The whole list is compared: with AM active, the band command has to come before the tune and
    // nothing else may be sent.
    EXPECT_EQ((std::vector<std::pair<int, DWORD>>{{RADIO_CMD_BAND, 0}, {RADIO_CMD_TUNE, 95200000}}),
              ui.Commands());
    // A favourite of region 2 while region 0 is shown.
    library->AddFavorite(70000000, 0, 2, nullptr);
    Pump();
    ui.msgs.clear();
    key = 70000000;
    library->HandleControlMSG(352, NOTIFY_CLICK, 0, &key);
    const auto cmds = ui.Commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_REGION, 2}), cmds[0]);
    EXPECT_EQ((std::pair<int, DWORD>{RADIO_CMD_TUNE, 70000000}), cmds.back());
    // The action icon of a favourite removes it.
    library->HandleControlMSG(352, NOTIFY_ITEM_ACTION, 0, &key);
    EXPECT_FALSE(library->IsFavorite(70000000));
    // That was the only favourite, so its tab must now show the no-items text.
    library->ShowTab(RADIO_TAB_FAVORITE);
    EXPECT_TRUE(library->IsNoItemsShown());
}

TEST_F(RadioLibraryPage, ListBoxesHoldOrderedRowsStarsTabsAndNoItems) {
    const DWORD cur = library->GetCurrentFreq();
    ASSERT_GT(cur, 0u);
    // Scan results arrive out of order; the current frequency is one of them.
    const struct {
        // A scan result is split into whole MHz and the rest in units of 10 kHz: 99.10 MHz is {99,
        // 10}.
        DWORD high, low;
    } found[] = {{104, 0}, {cur / 1000000, cur / 10000 % 100}, {87, 50}, {99, 10}};
    for (const auto& f : found) {
        mcu.SetStatus(MCU_SCAN_FREQ_HIGH, f.high);
        mcu.SetStatus(MCU_SCAN_FREQ_LOW, f.low);
        Pump();
    }
    library->AddFavorite(99100000, RADIO_BAND_FM, 0, nullptr);
    library->ShowTab(RADIO_TAB_FM);
    CListBoxGL& fm = library->List(RADIO_TAB_FM);
    ASSERT_EQ(library->StationCount(RADIO_BAND_FM), fm.GetItemCount());
    // Three rows and not four, because the current frequency may equal one of the fixed ones, and
    // a repeated station gets no second row.
    ASSERT_GE(fm.GetItemCount(), 3);
    for (int i = 0; i < fm.GetItemCount(); ++i) {
        CListItemGL* row = fm.GetItemAt(i);
        const DWORD hz = DWORD(row->GetID());
        // Strictly rising frequencies prove both the order and the absence of duplicates.
        if (i > 0) {
            EXPECT_LT(DWORD(fm.GetItemAt(i - 1)->GetID()), hz) << i;
        }
        WCHAR label[64];
        CPanelRadioLibrary::FormatLabel(RADIO_BAND_FM, hz, label, 64);
        EXPECT_EQ(std::u16string(label), std::u16string(row->GetName())) << hz;
        // Only the station added as a favourite may have its star on.
        EXPECT_EQ(hz == 99100000, bool(row->IsChecked())) << hz;
        EXPECT_EQ(intptr_t(library->GetShownRegion()), row->GetUserData());
        EXPECT_NE(nullptr, row->GetCurrentRightIcon()) << "star of " << hz;
    }
    EXPECT_EQ(int(cur), fm.GetSelectedItemID());
    EXPECT_TRUE(fm.IsShown());

    // The favourite row carries its band; the star goes off when it is removed.
    library->ShowTab(RADIO_TAB_FAVORITE);
    CListBoxGL& fav = library->List(RADIO_TAB_FAVORITE);
    ASSERT_EQ(1, fav.GetItemCount());
    EXPECT_EQ(std::u16string(u"FM"), std::u16string(fav.GetItemAt(0)->GetValueText()));
    EXPECT_TRUE(fav.IsShown());
    EXPECT_FALSE(fm.IsShown());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i == 2, bool(library->TabStrip().GetItemAt(i)->IsChecked())) << i;
    EXPECT_EQ(2, library->TabStrip().GetSelectedIndex());
    // Done while the favourites tab is shown: the hidden FM list has to drop its star as well.
    library->RemoveFavorite(99100000);
    EXPECT_FALSE(fm.GetItemAt(fm.IndexOfKey(99100000))->IsChecked());
    EXPECT_TRUE(library->IsNoItemsShown());

    // Stepping moves the box's selection; a PS name renames the current row.
    library->ShowTab(RADIO_TAB_FM);
    // Returns the next station's frequency and selects its row. After the last row it wraps round
    // to the first, which the comparison below allows for.
    const long long next = library->FindNextStation(RADIO_BAND_FM);
    EXPECT_EQ(next, fm.GetSelectedItemID());
    EXPECT_EQ(fm.IndexOfKey(int(cur)) + 1 == fm.GetItemCount()
                  ? fm.GetItemAt(0)->GetID()
                  : fm.GetItemAt(fm.IndexOfKey(int(cur)) + 1)->GetID(),
              int(next));
    // The name belongs to the frequency being received, so it lands on the row of cur although the
    // selection has just moved on.
    library->SetPSName(u"NEWS");
    const std::u16string renamed(fm.GetItemAt(fm.IndexOfKey(int(cur)))->GetName());
    EXPECT_NE(std::u16string::npos, renamed.find(u"(NEWS)")) << std::string(renamed.begin(), renamed.end());

    library->ClearStations(RADIO_BAND_FM);
    EXPECT_EQ(0, fm.GetItemCount());
    EXPECT_TRUE(library->IsNoItemsShown());
}

TEST_F(RadioLibraryPage, RegionSettingCorrectsTheTunerAndListsKeepTheirRegion) {
    settings.SetWord(Settings::idRadioRegion, 4);
    mcu.SetStatus(MCU_RADIO_REGION, 5, false);
    // Forgets the frames sent during set-up, so the count below covers only the answer to this
    // package: exactly one region correction.
    link->ClearFrames();
    Package();
    EXPECT_EQ(1u, link->CountOf(_ARM_RADIO_REGION));
    EXPECT_EQ(0, library->GetShownRegion());
    // A scan result while another region is the preset region goes there, unseen.
    ctl->OnRadioCommand(RADIO_CMD_REGION, 2);
    mcu.SetStatus(MCU_SCAN_FREQ_HIGH, 70);
    mcu.SetStatus(MCU_SCAN_FREQ_LOW, 0);
    Pump();
    // The station is looked up under region 2 and band FM, the region made current by the command
    // above.
    EXPECT_TRUE(library->Presets().HasStation(2, 0, 70000000));
    // Preparing for the power change writes the presets to disk, one file per region with its
    // number in the name. The size check ties that file to 3 * 84 = 252 bytes, so a change of the
    // stored layout shows up here.
    library->OnSystemPowerStatePrepare(0);
    EXPECT_EQ(3u * 84u, Read("RadioPreset_2.dat").size());
}

} // namespace
