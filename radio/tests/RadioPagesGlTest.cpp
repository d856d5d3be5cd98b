// The radio pages drawn with the real skin on a pbuffer, over the home page's wallpaper; the
// station list's look in three languages and its touches.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "core/UnitFiles.h"
#include "core/McuCommands.h"
#include "gl/testing/TextBounds.h"
#include "gl/testing/Wallpaper.h"
#include "gl/tests/RefImages.h"
#include "home/StatusBarEx.h"
#include "home/tests/SkinnedScreen.h"
#include "radio/tests/RadioRig.h"

namespace radiotest {
namespace {

class RadioPagesDrawn : public RadioRig, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        RegisterBuiltInUnitFiles();
        RadioRig::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"RadioTestUI", 800, 480));
        g_hUIWnd = ui.hwnd();
        settings.SetFloat(Settings::fBackLuminance, 1.0f);
        ASSERT_NO_FATAL_FAILURE(gltest::AddUniformWallpaper(*m_skin, 40, 160, 200));
        Make(true, false, m_skin.get(), &m_text);
        Package();
    }
    void TearDown() override {
        RadioRig::TearDown();
        CloseScreen();
    }
    // The page entered and drawn a few frames; the last one.
    gltest::Image Draw(CPanelGL& page) {
        page.OnEnterPanel(0, 0, nullptr);
        Pump();
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
            plat::AdvanceClock(30);
        }
        gltest::Image img = m_gl.ReadImage();
        if (const char* dir = getenv("MIREVO_DUMP_FRAMES"))
            gltest::WritePng(std::string(dir) + "/radio-" + std::to_string(page.GetID()) + ".png", img);
        return img;
    }
    // Frames of the shown page without entering it again.
    void Frames(CPanelGL& page, int n) {
        for (int i = 0; i < n; ++i) {
            plat::AdvanceClock(30);
            Clear();
            page.Render();
        }
        Pump();
    }
    // A finger down at a, moved to b in steps, lifted there; the page drawn between, as the
    // core does.
    void Touch(CPanelGL& page, POINT a, POINT b) {
        page.OnTouchDown(a);
        Frames(page, 2);
        for (int i = 1; i <= 8; ++i) {
            page.OnTouchMove(POINT{a.x + (b.x - a.x) * i / 8, a.y + (b.y - a.y) * i / 8});
            Frames(page, 1);
        }
        page.OnTouchUp(b);
        Frames(page, 10);
    }
    // The pages again, made in the language given (captions are set when a page is built).
    void Remake(int language) {
        settings.SetWord(Settings::idLanguage, DWORD(language));
        m_settings->SetWord(Settings::idLanguage, DWORD(language));
        g_dwLanguageBase = DWORD(language) * 1000;
        m_text.SetShapingDisabled(language == LANGUAGE_PERSIAN ? 0 : 1);
        StopRds();
        ui.pages.clear();
        ui.controller = nullptr;
        delete ctl;
        delete mainPage;
        delete library;
        ctl = nullptr;
        mainPage = nullptr;
        library = nullptr;
        Make(true, false, m_skin.get(), &m_text);
        Package();
    }
    // Scan results as the tuner reports them.
    void Found(std::initializer_list<std::pair<DWORD, DWORD>> stations) {
        for (const auto& [high, low] : stations) {
            mcu.SetStatus(MCU_SCAN_FREQ_HIGH, high);
            mcu.SetStatus(MCU_SCAN_FREQ_LOW, low);
            Pump();
        }
    }
};

// The wallpaper covers the whole screen behind each page, not only the part of its texture the
// picture fills (the left 625 px).
TEST_F(RadioPagesDrawn, TheWallpaperCoversTheScreen) {
    {
        SCOPED_TRACE("library");
        gltest::ExpectWallpaperAt(Draw(*library),
                                  {{200, 470}, {500, 470}, {650, 300}, {700, 470}, {797, 478}}, 40, 160, 200);
    }
    // The main page lays its vignette over the wallpaper: the right edge shows what the left does.
    SCOPED_TRACE("main");
    gltest::ExpectMirroredWallpaper(Draw(*mainPage), {{650, 150}, {700, 280}, {780, 300}, {790, 100}});
}

// The station list as a new user meets it (empty) and after a scan with a named station and a
// favourite, in English, Persian and Chinese: every text inside its control and the screen.
TEST_F(RadioPagesDrawn, TheStationListInThreeLanguages) {
    struct Row {
        int language;
        const char* suffix;
    };
    const Row rows[] = {
        {LANGUAGE_ENGLISH, "en"}, {LANGUAGE_PERSIAN, "fa"}, {LANGUAGE_CHINESE_SIMPLIFIED, "zh"}};
    const DWORD savedBase = g_dwLanguageBase;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.suffix);
        Remake(r.language);
        library->ShowTab(RADIO_TAB_FM);
        {
            gltest::TextDrawLog texts;
            reftest::ExpectMatchesReference(Draw(*library), std::string("radio_list_empty_") + r.suffix);
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
        }
        const DWORD cur = library->GetCurrentFreq();
        library->SetPSName(u"NET ONE");
        Found({{87, 50},
               {cur / 1000000, cur / 10000 % 100},
               {99, 0},
               {101, 10},
               {104, 0},
               {106, 30},
               {107, 70}});
        library->AddFavorite(99000000, RADIO_BAND_FM, 0, nullptr);
        library->AddFavorite(1602000, RADIO_BAND_AM, 0, nullptr);
        library->ShowTab(RADIO_TAB_FM);
        {
            gltest::TextDrawLog texts;
            reftest::ExpectMatchesReference(Draw(*library), std::string("radio_list_fm_") + r.suffix);
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
        }
        // The station playing now shows the name it told before the scan listed it.
        CListBoxGL& fm = library->List(RADIO_TAB_FM);
        EXPECT_NE(std::u16string::npos,
                  std::u16string(fm.GetItemAt(fm.IndexOfKey(int(cur)))->GetName()).find(u"(NET ONE)"));
        library->ShowTab(RADIO_TAB_FAVORITE);
        {
            gltest::TextDrawLog texts;
            library->OnEnterPanel(RADIO_TAB_FAVORITE, 0, nullptr);
            Frames(*library, 3);
            reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("radio_list_fav_") + r.suffix);
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
        }
    }
    g_dwLanguageBase = savedBase;
    m_text.SetShapingDisabled(1);
}

// The main page in English, Persian and Chinese, with the frequency and then with a station name
// and radio text: every text inside its control and the screen, the unit beside the frequency.
// The home page fades the shared status bar out with itself; the radio page shows it again.
TEST_F(RadioPagesDrawn, TheStatusBarShowsAfterTheHomePageFadedItOut) {
    CStatusBarEx bar;
    bar.Initialize(0, nullptr, m_skin.get(), &m_text, ui.hwnd(), nullptr, nullptr, nullptr, 0);
    CStatusBarEx::ResetClock();
    mainPage->SetStatusBar(&bar);
    auto clockCorner = [](const gltest::Image& img) {
        int best = 0;
        for (int y = 5; y < 40; ++y)
            for (int x = 700; x < 798; ++x) {
                const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
                best = std::max(best, (p[0] + p[1] + p[2]) / 3);
            }
        return best;
    };
    bar.SetAlpha(1.0f, FALSE);
    const int shown = clockCorner(Draw(*mainPage));
    ASSERT_GT(shown, 150) << "the clock is drawn";
    bar.SetAlpha(0.0f, FALSE); // as the home page's last frame of its fade leaves it
    EXPECT_GT(clockCorner(Draw(*mainPage)), shown - 20);
}

TEST_F(RadioPagesDrawn, TheMainPageInThreeLanguages) {
    struct Row {
        int language;
        const char* suffix;
    };
    const Row rows[] = {
        {LANGUAGE_ENGLISH, "en"}, {LANGUAGE_PERSIAN, "fa"}, {LANGUAGE_CHINESE_SIMPLIFIED, "zh"}};
    // The scale's numbers stand under their ticks (the tick is their control): only the screen
    // bounds them.
    auto outside = [](const gltest::TextDrawLog& log) {
        std::vector<gltest::DrawnText> records;
        for (gltest::DrawnText t : log.Records()) {
            if (t.ownerRect.top >= 390) t.owner = nullptr, t.ownerRect = RECT{};
            records.push_back(t);
        }
        return gltest::TextOutsideControls(records, 800, 480);
    };
    const DWORD savedBase = g_dwLanguageBase;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.suffix);
        Remake(r.language);
        {
            gltest::TextDrawLog texts;
            reftest::ExpectMatchesReference(Draw(*mainPage), std::string("radio_main_") + r.suffix);
            EXPECT_EQ(std::vector<std::string>{}, outside(texts));
        }
        settings.SetWord(Settings::bRadioRDS, 1);
        m_settings->SetWord(Settings::bRadioRDS, 1);
        mainPage->SetPS(u"NET ONE");
        mainPage->SetRT(u"News at nine");
        {
            gltest::TextDrawLog texts;
            Frames(*mainPage, 3);
            reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("radio_main_ps_") + r.suffix);
            EXPECT_EQ(std::vector<std::string>{}, outside(texts));
        }
    }
    g_dwLanguageBase = savedBase;
    m_text.SetShapingDisabled(1);
}

// Touches on the station list reach its rows, stars, tabs and buttons; a drag scrolls the list
// without tuning.
TEST_F(RadioPagesDrawn, TheStationListAnswersTouches) {
    const DWORD cur = library->GetCurrentFreq();
    ASSERT_EQ(87500000u, cur) << "the tuner starts at the band's low end";
    Found({{87, 50}, {88, 0}, {95, 20}, {99, 0}, {101, 10}, {104, 0}, {106, 30}, {107, 70}, {107, 90}});
    ASSERT_EQ(9, library->StationCount(RADIO_BAND_FM));
    library->OnEnterPanel(RADIO_TAB_FM, 0, nullptr);
    Frames(*library, 5);
    ASSERT_TRUE(library->IsTransformDone()) << "the core hands touches only to a page that has settled";

    // Screen points of the layout: rows 64 px high from y 88 in the list at x 248..792, the tab
    // strip's rows 80 px high from y 92 at x 6..242, the buttons in the header.
    auto row = [](int i) { return POINT{450, 88 + 32 + 64 * i}; };
    auto star = [](int i) { return POINT{730, 88 + 32 + 64 * i}; };
    auto tab = [](int i) { return POINT{110, 92 + 40 + 80 * i}; };
    const POINT home{110, 44}, playing{690, 44};
    using Cmds = std::vector<std::pair<int, DWORD>>;
    struct Case {
        const char* what;
        POINT from, to;
        Cmds commands;
        int tab;
        std::vector<DWORD> switches;
    };
    const Case cases[] = {
        {"a row tunes its station", row(3), row(3), Cmds{{RADIO_CMD_TUNE, 99000000}}, RADIO_TAB_FM, {}},
        // The new favourite's place is shown for the station playing, the one tuned above.
        {"a star toggles its favourite",
         star(1),
         star(1),
         Cmds{{RADIO_CMD_TOGGLE_FAVORITE, 88000000}, {RADIO_CMD_SHOW_FAVORITE_INDEX, 99000000}},
         RADIO_TAB_FM,
         {}},
        {"the AM tab switches band", tab(1), tab(1), Cmds{{RADIO_CMD_BAND, 1}}, RADIO_TAB_AM, {}},
        {"the Favorite tab shows the favourites", tab(2), tab(2), Cmds{}, RADIO_TAB_FAVORITE, {}},
        {"the FM tab switches band", tab(0), tab(0), Cmds{{RADIO_CMD_BAND, 0}}, RADIO_TAB_FM, {}},
        {"a drag scrolls without tuning", row(5), POINT{450, 88 + 32}, Cmds{}, RADIO_TAB_FM, {}},
        {"Home leaves for the home page", home, home, Cmds{}, RADIO_TAB_FM, {MAKE_PANEL_ID(1, 0xFFFF)}},
        {"Playing returns to the radio page", playing, playing, Cmds{}, RADIO_TAB_FM, {0x30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.msgs.clear();
        ui.switches.clear();
        const int offsetBefore = library->List(RADIO_TAB_FM).GetScrollOffset();
        Touch(*library, c.from, c.to);
        Frames(*library, 20);
        EXPECT_EQ(c.commands, ui.Commands());
        EXPECT_EQ(c.tab, library->GetTab());
        EXPECT_EQ(c.switches, ui.switches);
        if (c.from.y != c.to.y) {
            EXPECT_GT(library->List(RADIO_TAB_FM).GetScrollOffset(), offsetBefore) << "the list scrolled";
        }
    }
    // After the drag the row under the finger is a later station.
    ui.msgs.clear();
    Touch(*library, row(3), row(3));
    const Cmds after = ui.Commands();
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(RADIO_CMD_TUNE, after[0].first);
    EXPECT_GT(after[0].second, 99000000u);
}

} // namespace
} // namespace radiotest
