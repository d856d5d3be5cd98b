// The radio settings, region and programme-type pages: the radio command each control sends, the
// levels and the region the MCU reports, the combined regions, and the region's way through the
// radio controller to the MCU and the tuner's band.
#include "core/SettingsStore.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RadioRegion.h"
#include "radio/tests/RadioRig.h"
#include "settings/PanelSettingPTY.h"
#include "settings/PanelSettingRadio.h"
#include "settings/PanelSettingRadioRegion.h"
#include "settings/tests/SettingPageFixtures.h"

using namespace settingstest;

namespace {

// Encodes UTF-16 text as UTF-8, so captions can be compared with the plain string literals in this
// file. A null pointer gives an empty string. Each 16-bit unit is encoded alone in one, two or
// three bytes. Cyrillic takes two: U+0415 becomes 0xC0 | 0x10 = 0xD0, then 0x80 | 0x15 = 0x95.
std::string U8(const WCHAR* w) {
    std::string s;
    for (; w && *w; ++w) {
        const char16_t c = *w;
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

class RadioSettingsTest : public SettingPageTest {
  protected:
    // Calls Later() before the message, the same order the region test keeps where it calls
    // HandleControlMSG itself. Use it for new steps so that successive messages on one page stay
    // apart.
    void Control(CPanelGL& page, int id, int code, int wPara, void* p = nullptr) {
        Later();
        page.HandleControlMSG(id, code, wPara, p);
    }
};

TEST_F(RadioSettingsTest, EachControlSendsItsRadioCommand) {
    // AF and TA are enabled at start only with RDS stored, and their rows below need them enabled.
    m_settings->SetWord(Settings::bRadioRDS, 1);
    CPanelSettingRadio page;
    Init(page, 4);
    struct Row {
        int id, wPara;
        Command command;
    };
    // The levels are offsets around a middle value, 23 for FM and 45 for AM: -5 gives 23 - 5 = 18
    // and 45 - 5 = 40. Switches report 10 for on and 0 for off, and the RDS command carries
    // 0x10000 besides the 0 or 1. The order counts, since all rows share one page: RDS goes off
    // and on again before AF and TA are tried.
    const Row rows[] = {
        {IDC_RADIO_FM_LEVEL, -5, {RADIO_CMD_FM_SEEK_QUALITY, 18}},
        {IDC_RADIO_FM_LEVEL, 5, {RADIO_CMD_FM_SEEK_QUALITY, 28}},
        {IDC_RADIO_FM_LEVEL, 0, {RADIO_CMD_FM_SEEK_QUALITY, 23}},
        {IDC_RADIO_AM_LEVEL, -5, {RADIO_CMD_AM_SEEK_QUALITY, 40}},
        {IDC_RADIO_AM_LEVEL, 5, {RADIO_CMD_AM_SEEK_QUALITY, 50}},
        {IDC_RADIO_RESET_LEVEL, 0, {RADIO_CMD_RESET_SEEK_QUALITY, 0}},
        {IDC_RADIO_SW_RDS, 0, {RADIO_CMD_RDS, 0x10000}},
        {IDC_RADIO_SW_RDS, 10, {RADIO_CMD_RDS, 0x10001}},
        {IDC_RADIO_SW_AF, 10, {RADIO_CMD_AF, 1}},
        {IDC_RADIO_SW_AF, 0, {RADIO_CMD_AF, 0}},
        {IDC_RADIO_SW_TA, 10, {RADIO_CMD_TA, 1}},
        {IDC_RADIO_SW_TA, 0, {RADIO_CMD_TA, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.wPara);
        Ui().radio.clear();
        Control(page, r.id, NOTIFY_VALUE_CHANGED, r.wPara);
        EXPECT_EQ(Ui().radio, (std::vector<Command>{r.command}));
        EXPECT_EQ(Clicks(), 1);
    }
    Ui().radio.clear();
    // The region button sends no radio command of its own; it only asks for page 25, where the
    // region is chosen.
    Control(page, IDC_RADIO_REGION, NOTIFY_CLICK, 0);
    EXPECT_TRUE(Ui().radio.empty());
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{kToSettings(25)}));
    // An id the page doesn't know must do nothing, so the one click counted afterwards belongs to
    // the region button.
    Control(page, 999, NOTIFY_CLICK, 0);
    EXPECT_EQ(Clicks(), 1);
}

TEST_F(RadioSettingsTest, ResetStoresTheAFLevelAndLeavesTheSlidersToTheMcu) {
    m_settings->SetWord(Settings::dwStopLevelAF, 0);
    CPanelSettingRadio page;
    Init(page, 4);
    EXPECT_EQ(m_settings->GetInt(Settings::dwStopLevelAF), 70) << "0 is made 70 at start";
    // A value that is neither 0 nor 70, so the 70 found later can only come from the reset and not
    // from the start's correction.
    m_settings->SetWord(Settings::dwStopLevelAF, 55);
    // Off the middle on purpose: a reset that moved the slider by itself would show as something
    // other than 3.
    page.FM().SetValue(3, FALSE);
    Control(page, IDC_RADIO_RESET_LEVEL, NOTIFY_CLICK, 0);
    EXPECT_EQ(m_settings->GetInt(Settings::dwStopLevelAF), 70);
    EXPECT_EQ(page.FM().GetValue(), 3);
}

TEST_F(RadioSettingsTest, RdsGreysAFAndTAButKeepsTheirPositions) {
    m_settings->SetWord(Settings::bRadioRDS, 1);
    m_settings->SetWord(Settings::bRadioAF, 1);
    CPanelSettingRadio page;
    Init(page, 4);
    EXPECT_EQ(page.RDS().GetValue(), 10);
    EXPECT_EQ(page.AF().GetValue(), 10);
    EXPECT_EQ(page.TA().GetValue(), 0);
    EXPECT_TRUE(page.AF().IsEnabled());
    // Greying must not touch the position: AF still reads 10 while disabled, so switching RDS on
    // again brings back the earlier choice.
    Control(page, IDC_RADIO_SW_RDS, NOTIFY_VALUE_CHANGED, 0);
    EXPECT_FALSE(page.AF().IsEnabled());
    EXPECT_FALSE(page.TA().IsEnabled());
    EXPECT_EQ(page.AF().GetValue(), 10);
    Control(page, IDC_RADIO_SW_RDS, NOTIFY_VALUE_CHANGED, 10);
    EXPECT_TRUE(page.AF().IsEnabled());
    EXPECT_TRUE(page.TA().IsEnabled());
    // Without RDS stored the two start grey.
    m_settings->SetWord(Settings::bRadioRDS, 0);
    CPanelSettingRadio off;
    Init(off, 4);
    EXPECT_FALSE(off.AF().IsEnabled());
    EXPECT_EQ(off.RDS().GetValue(), 0);
}

// A slider shows the reported level minus its middle value, held within -5 to 5. For FM, 30 - 23 =
// 7 is cut to 5 and 21 - 23 gives -2; for AM, 40 - 45 gives -5 and 47 - 45 gives 2. The log keeps
// the raw level, before the cut.
TEST_F(RadioSettingsTest, TheMcuLevelsAndRegionMoveThePage) {
    CPanelSettingRadio page;
    Init(page, 4);
    CCommanderEx mcu;
    mcu.m_status[MCU_FM_STOP_LEVEL] = 30;
    mcu.m_status[MCU_AM_STOP_LEVEL] = 40;
    mcu.m_status[MCU_RADIO_REGION] = 3;
    plat::LogCapture log;
    // A first argument of 0 makes the page take both levels and the region at once. With 0x10000
    // set, the low part names the one status that changed, and only that one is read.
    page.OnMCUCmd(0, &mcu);
    EXPECT_EQ(page.FM().GetValue(), 5) << "clamped by the slider";
    EXPECT_EQ(page.AM().GetValue(), -5);
    EXPECT_EQ(U8(page.RegionCaption()), "Japan");
    EXPECT_TRUE(log.Contains("MSG:[CPanelSettingRadio::UpdateFMStopLevel]: dwLevel:30"));
    EXPECT_TRUE(log.Contains("MSG:[CPanelSettingRadio::UpdateAMStopLevel]: dwLevel:40"));
    mcu.m_status[MCU_FM_STOP_LEVEL] = 21;
    page.OnMCUCmd(0x10000 | MCU_FM_STOP_LEVEL, &mcu);
    EXPECT_EQ(page.FM().GetValue(), -2);
    // Two statuses change before any notice is given. Notice 99 must leave the page alone, and
    // then each matching notice brings in its own value.
    mcu.m_status[MCU_AM_STOP_LEVEL] = 47;
    mcu.m_status[MCU_RADIO_REGION] = 1;
    page.OnMCUCmd(0x10000 | 99, &mcu);
    EXPECT_EQ(page.AM().GetValue(), -5) << "other statuses change nothing";
    page.OnMCUCmd(0x10000 | MCU_AM_STOP_LEVEL, &mcu);
    EXPECT_EQ(page.AM().GetValue(), 2);
    page.OnMCUCmd(0x10000 | MCU_RADIO_REGION, &mcu);
    EXPECT_EQ(U8(page.RegionCaption()), "America");
    // No commander at all must be tolerated; the check is simply that the call returns.
    page.OnMCUCmd(0, nullptr);
}

TEST_F(RadioSettingsTest, RegionNamesIncludeTheCombinedRegions) {
    struct Row {
        int chosen, reported, language;
        std::string caption; // empty: unchanged
    };
    // The caption depends on both numbers. With 4 or 15 stored, a report of 0 or 2 still shows the
    // combined name, while 2 stored and 2 reported shows the single region. Otherwise the report
    // wins: 1 stored and 7 reported gives "America 2". Regions 14 and 16 have no name and leave
    // the caption as it was.
    const Row rows[] = {
        {0, 0, LANGUAGE_ENGLISH, "Europe"},
        {4, 0, LANGUAGE_ENGLISH, "Europe & Eastern Europe"},
        {15, 2, LANGUAGE_ENGLISH, "Europe & Eastern Europe"},
        {2, 2, LANGUAGE_ENGLISH, "Eastern Europe"},
        {4, 4, LANGUAGE_RUSSIAN, "Европа и Восточная Европа"},
        {1, 7, LANGUAGE_ENGLISH, "America 2"},
        {9, 9, LANGUAGE_ENGLISH, "S.Arabia,Australia"},
        {13, 13, LANGUAGE_ENGLISH, "Brazil"},
        {14, 14, LANGUAGE_ENGLISH, ""},
        {16, 16, LANGUAGE_ENGLISH, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.chosen << "/" << r.reported);
        // The page starts with region 5 and gets the row's choice only afterwards, so the caption
        // kept in "before" owes nothing to the row's own region.
        m_settings->SetWord(Settings::idRadioRegion, 5);
        m_settings->SetWord(Settings::idLanguage, DWORD(r.language));
        g_dwLanguageBase = DWORD(r.language) * 1000;
        CPanelSettingRadio page;
        Init(page, 4);
        const std::string before = U8(page.RegionCaption());
        m_settings->SetWord(Settings::idRadioRegion, DWORD(r.chosen));
        page.UpdateRegionDisplay(r.reported);
        // The Russian row is checked only for the word joining the two names, so the table's full
        // caption is not compared for it.
        if (r.language == LANGUAGE_RUSSIAN)
            EXPECT_NE(U8(page.RegionCaption()).find(" и "), std::string::npos) << U8(page.RegionCaption());
        else
            EXPECT_EQ(U8(page.RegionCaption()), r.caption.empty() ? before : r.caption);
    }
    // The language base is a global that outlives the test. It goes back to 0 so that later tests
    // don't inherit the last row's language.
    g_dwLanguageBase = 0;
}

TEST_F(RadioSettingsTest, TheRegionPageStoresAndSendsTheChosenRegion) {
    m_settings->SetWord(Settings::idRadioRegion, 15);
    CPanelSettingRadioRegion page;
    // Has to exist before Init, because the region is logged and sent during the start.
    plat::LogCapture log;
    Init(page, 25);
    EXPECT_EQ(Ui().radio, (std::vector<Command>{{RADIO_CMD_REGION, 0x10002}})) << "sent at start, 15 as 2";
    EXPECT_TRUE(log.Contains("MSG:[CPanelSettingRadioRegion::SetRadioRegion]: dwRegion[15]"));
    EXPECT_EQ(page.List().GetItemCount(), 14);
    EXPECT_EQ(page.List().GetSelectedItemID(), 4) << "15 is shown as the combined item";
    EXPECT_EQ(U8(page.List().GetSelectedItemName()), "Europe & Eastern Europe");

    struct Row {
        int key;
        int code;     // the list's notice, or 0 for OK, -1 for Cancel after a tap on key
        DWORD stored; // idRadioRegion afterwards
        std::vector<Command> sent;
        bool leaves;
    };
    // The rows build on each other: the stored region runs 15, 3, 4, 4, 4, 7, so moving a row
    // changes what the next ones must expect. A single tap or a moved selection stores nothing; OK
    // or a double tap does. Item 4 is stored as 4 but sent as region 0, and each command carries
    // 0x10000 as well.
    const Row rows[] = {
        {3, NOTIFY_CLICK, 15, {}, false},
        {3, 0, 3, {{RADIO_CMD_REGION, 0x10003}}, true},
        {4, NOTIFY_DOUBLE_CLICK, 4, {{RADIO_CMD_REGION, 0x10000}}, true},
        {12, NOTIFY_VALUE_CHANGED, 4, {}, false},
        {9, -1, 4, {}, true},
        {7, NOTIFY_DOUBLE_CLICK, 7, {{RADIO_CMD_REGION, 0x10007}}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << "/" << r.code);
        Ui().radio.clear();
        int key = r.key;
        if (r.code > 0) {
            Later();
            page.HandleControlMSG(IDC_REGION_LIST, r.code, page.List().IndexOfKey(key), &key);
        } else {
            Later();
            // The tap comes first, so that OK has a new choice to store and Cancel has one to
            // drop: after the tap on 9, Cancel leaves 4 stored.
            page.HandleControlMSG(IDC_REGION_LIST, NOTIFY_VALUE_CHANGED, page.List().IndexOfKey(key), &key);
            Later();
            page.HandleControlMSG(r.code == 0 ? IDC_REGION_OK : IDC_REGION_CANCEL, NOTIFY_CLICK, 0, nullptr);
        }
        EXPECT_EQ(m_settings->GetWord(Settings::idRadioRegion), r.stored);
        EXPECT_EQ(Ui().radio, r.sent);
        const auto switches = Switches();
        EXPECT_EQ(switches,
                  r.leaves ? std::vector<hometest::Switch>{kToSettings(4)} : std::vector<hometest::Switch>{});
        // A changed selection makes no click by itself, so the OK and Cancel rows count one click
        // for their two messages.
        EXPECT_EQ(Clicks(), r.leaves || r.code == NOTIFY_CLICK ? 1 : 0);
    }
    // Entering selects the stored region's item; one without an item leaves the selection.
    m_settings->SetWord(Settings::idRadioRegion, 11);
    page.OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page.List().GetSelectedItemID(), 11);
    m_settings->SetWord(Settings::idRadioRegion, 14);
    page.OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page.List().GetSelectedItemID(), 11);
}

TEST_F(RadioSettingsTest, ProgrammeTypesAreSentOnlyByOKOrASecondTap) {
    CPanelSettingPTY page;
    Init(page, 15);
    ASSERT_EQ(page.List().GetItemCount(), 32);
    EXPECT_EQ(U8(page.List().GetItemAt(0)->GetName()), "None");
    EXPECT_EQ(U8(page.List().GetItemAt(24)->GetName()), "Jazz Music");
    EXPECT_EQ(U8(page.List().GetItemAt(31)->GetName()), "Alarm");
    // Right after start OK sends "None".
    Control(page, IDC_PTY_OK, NOTIFY_CLICK, 0);
    // Exactly one command also shows that this page, unlike the region page, sends nothing at
    // start.
    EXPECT_EQ(Ui().radio, (std::vector<Command>{{RADIO_CMD_PTY, 0}}));
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{kToSettings(4)}));
    EXPECT_EQ(Clicks(), 1);

    struct Row {
        int key, code;
        std::vector<Command> sent;
        bool leaves;
        int clicks;
    };
    const Row rows[] = {
        {10, NOTIFY_CLICK, {}, false, 1},
        {10, NOTIFY_VALUE_CHANGED, {}, false, 0},
        {29, NOTIFY_DOUBLE_CLICK, {{RADIO_CMD_PTY, 29}}, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        Ui().radio.clear();
        int key = r.key;
        page.List().SetSelectedIndex(page.List().IndexOfKey(key)); // as the tap selects it
        plat::LogCapture log;
        // The key serves as the list position too, since the two are equal in this list; the log
        // line expected below prints the same number for both.
        Control(page, IDC_PTY_LIST, r.code, key, &key);
        EXPECT_TRUE(
            log.Contains("==PTY,index: " + std::to_string(key) + ", id_item: " + std::to_string(key)));
        EXPECT_EQ(Ui().radio, r.sent);
        EXPECT_EQ(Switches().size(), r.leaves ? 1u : 0u);
        EXPECT_EQ(Clicks(), r.clicks);
    }
    // OK sends the selection, Cancel nothing; the selection stays for the next visit.
    Ui().radio.clear();
    page.List().SetSelectedIndex(page.List().IndexOfKey(31));
    Control(page, IDC_PTY_OK, NOTIFY_CLICK, 0);
    Control(page, IDC_PTY_CANCEL, NOTIFY_CLICK, 0);
    // OK and Cancel both leave the page, hence two switches, but only OK adds a command.
    EXPECT_EQ(Ui().radio, (std::vector<Command>{{RADIO_CMD_PTY, 31}}));
    EXPECT_EQ(Switches().size(), 2u);
    page.OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page.List().GetSelectedItemID(), 31);
    // The names stay English in another language.
    g_dwLanguageBase = LANGUAGE_PERSIAN * 1000;
    CPanelSettingPTY persian;
    Init(persian, 15);
    EXPECT_EQ(U8(persian.List().GetItemAt(5)->GetName()), "Education");
    g_dwLanguageBase = 0;
}

// ---- the region's way to the MCU and the tuner ------------------------------------------------------

class RegionToTunerTest : public radiotest::RadioRig {};

TEST_F(RegionToTunerTest, AChosenRegionReachesTheMcuAndTheTunerTakesItsBand) {
    Make(true);
    Tune(98000000);
    settings.SetWord(Settings::idRadioRegion, 0);
    CSkinGL skin(nullptr, &settings); // no pictures: the pages' words only
    CTextGL text;
    CPanelSettingRadioRegion region;
    // Drops the frames from the set-up and tuning, so the next check sees only what the region
    // page sends while starting.
    link->ClearFrames();
    ASSERT_TRUE(region.Initialize(25, nullptr, &skin, &text, ui.hwnd(), nullptr, nullptr, nullptr, 0));
    Pump();
    EXPECT_EQ(link->Frames(), (std::vector<radiotest::Frame>{{_ARM_RADIO_REGION, 0}}))
        << "the start's region";

    CPanelSettingRadio radioPage;
    ASSERT_TRUE(radioPage.Initialize(4, nullptr, &skin, &text, ui.hwnd(), nullptr, nullptr, nullptr, 0));
    struct Row {
        int key;
        BYTE sent;
        std::string caption;
    };
    // Key 4 is the telling row: the MCU gets region 0 and the tuner reports 0, yet the caption is
    // the combined name, because the stored choice is still 4.
    for (const Row& r :
         {Row{2, 2, "Eastern Europe"}, Row{3, 3, "Japan"}, Row{4, 0, "Europe & Eastern Europe"}}) {
        SCOPED_TRACE(r.key);
        link->ClearFrames();
        int key = r.key;
        // The list position is 0 for all three rows, so the region can only come from the key
        // passed by pointer.
        region.HandleControlMSG(IDC_REGION_LIST, NOTIFY_DOUBLE_CLICK, 0, &key);
        Pump();
        EXPECT_EQ(link->CountOf(_ARM_RADIO_REGION), 1u);
        EXPECT_EQ(link->Frames().front(), (radiotest::Frame{_ARM_RADIO_REGION, r.sent}));
        // The tuner moved into the region's band and reported the region.
        const RadioRegionBand* band = RadioRegionBandOf(r.sent);
        // Stops the test here if the region has no band, since the limits are read through this
        // pointer just below.
        ASSERT_NE(band, nullptr);
        const sim::TunerState t = tuner.State();
        EXPECT_EQ(t.region, r.sent);
        EXPECT_GE(t.hz, band->dwFMMin);
        EXPECT_LE(t.hz, band->dwFMMax);
        // The radio page is told of the change by hand and reads the region from the link, which
        // stands in as the commander holding the MCU's statuses.
        radioPage.OnMCUCmd(0x10000 | MCU_RADIO_REGION, link.get());
        EXPECT_EQ(U8(radioPage.RegionCaption()), r.caption);
    }
    // Each double tap also posted a page switch that no window handles here. The loop looks for
    // one, removes it, then takes over the request behind its lParam and deletes it. Without this
    // the requests would leak and the messages would stay queued.
    while (PeekMessage(nullptr, nullptr, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_NOREMOVE)) {
        MSG m;
        PeekMessage(&m, nullptr, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE);
        delete TakePanelSwitchRequest(m.lParam);
    }
}

} // namespace
