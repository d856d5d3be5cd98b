// The pictures of this screen's sound, Bluetooth, display and radio pages, each shown by the settings
// screen as a user sees it, in English, Persian (right to left) and Chinese.
#include "gl/testing/TextBounds.h"
#include "gl/testing/Wallpaper.h"
#include "gl/tests/RefImages.h"
#include "settings/PanelSettingAudioEQ.h"
#include "settings/PanelSettingBluetooth.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingPageFixtures.h"

#include <algorithm>
#include <cstdlib>

using namespace settingstest;

namespace {

class SettingPagePictureTest : public SettingPageTest {
  protected:
    void SetUp() override {
        SettingPageTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the wallpaper would be added through a skin that may not exist.
        if (HasFatalFailure()) return;
        gltest::AddUniformWallpaper(*m_skin, 38, 52, 84);
    }
};

// Compares seven pages in three languages, 21 pictures, with references named by page and
// language: the audio page in Persian is "settings_audio_fa".
TEST_F(SettingPagePictureTest, EachPageInEnglishPersianAndChinese) {
    struct Language {
        int index;
        const char* suffix;
    };
    struct Page {
        int index;
        const char* name;
    };
    const Page pages[] = {{2, "audio"}, {27, "equaliser"}, {5, "bluetooth"}, {3, "display"},
                          {4, "radio"}, {25, "region"},    {15, "pty"}};
    for (const Language& l : {Language{LANGUAGE_ENGLISH, "en"}, Language{LANGUAGE_PERSIAN, "fa"},
                              Language{LANGUAGE_CHINESE_SIMPLIFIED, "zh"}}) {
        m_settings->SetWord(Settings::idLanguage, DWORD(l.index));
        // The language has to be set in two places that agree: the stored setting and this global
        // base, which is the index times 1000, so index 2 gives 2000.
        g_dwLanguageBase = DWORD(l.index) * 1000;
        // Shaping stays on for Persian, whose letters join and change form with their neighbours,
        // and is turned off for the other two languages.
        m_text.SetShapingDisabled(l.index == LANGUAGE_PERSIAN ? 0 : 1);
        m_settings->SetWord(Settings::dwVolMedia, 14);
        m_settings->SetWord(Settings::dwVolBluetooth, 20);
        m_settings->SetWord(Settings::dwVolGPS, 8);
        m_settings->SetWord(Settings::bKeyBeep, 1);
        m_settings->SetWord(Settings::bRadioRDS, 1);
        m_settings->SetWord(Settings::bRadioAF, 1);
        m_settings->SetWord(Settings::idRadioRegion, 4);
        for (const Page& p : pages) {
            const std::string name = std::string("settings_") + p.name + "_" + l.suffix;
            SCOPED_TRACE(name);
            // Stored again for each page before its screen is built, so every picture starts from
            // the same preset whatever an earlier page left in the settings.
            m_settings->SetWord(Settings::iEQType, 2);
            CPanelSettingWrapper w;
            ASSERT_TRUE(
                w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
            // These reports go to the screen before the page is entered. Items 3 and 4 pass their
            // text as a pointer inside the LPARAM, items 1 and 2 pass plain numbers.
            if (p.index == 5) {
                std::u16string version = u"6.1.2 (NA)", device = u"Mirevo";
                w.OnBluetoothStatus(1, 1);
                w.OnBluetoothStatus(2, 5);
                w.OnBluetoothStatus(3, reinterpret_cast<LPARAM>(version.c_str()));
                w.OnBluetoothStatus(4, reinterpret_cast<LPARAM>(device.c_str()));
            }
            if (p.index == 27) {
                // The cast is unchecked and holds only while slot 27 is the equaliser page.
                auto* eq = static_cast<CPanelSettingAudioEQ*>(w.GetPage(27));
                eq->SetEQType(2);
                eq->SetCarouselTarget(240, FALSE);
            }
            w.OnEnterPanel(p.index, 0, nullptr);
            // Forty frames at 100 ms each carry the virtual clock through four seconds, time for
            // entry animations to settle; only the last frame is compared.
            for (int i = 0; i < 40; ++i) {
                Clear();
                w.Render();
                plat::AdvanceClock(100);
            }
            reftest::ExpectMatchesReference(m_gl.ReadImage(), name);
            // Empties what this page queued, so the next page in the loop starts with no pending
            // switches or clicks.
            Switches();
            Clicks();
        }
    }
    // The language base is a global that outlives the fixture, so it is put back for the tests
    // that follow.
    g_dwLanguageBase = 0;
    m_text.SetShapingDisabled(1);
}

// The equaliser's bottom strip is the preset carousel and its marker only: no text may cross
// another, and under the lowest caption the page shows no writing (a row crossing many sharp
// light-dark edges is a row of glyphs; the marker's bar has one edge at each end).
TEST_F(SettingPagePictureTest, TheEqualiserDrawsNoTextOverAnotherNorWritingUnderThePresets) {
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_PERSIAN, LANGUAGE_CHINESE_SIMPLIFIED}) {
        SCOPED_TRACE(language);
        m_settings->SetWord(Settings::idLanguage, DWORD(language));
        g_dwLanguageBase = DWORD(language) * 1000;
        m_settings->SetWord(Settings::iEQType, 2);
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        auto* eq = static_cast<CPanelSettingAudioEQ*>(w.GetPage(27));
        eq->SetEQType(2);
        eq->SetCarouselTarget(240, FALSE);
        w.OnEnterPanel(27, 0, nullptr);
        gltest::TextDrawLog texts;
        for (int i = 0; i < 40; ++i) {
            // Cleared before every frame, so after the loop the log holds the texts of the last
            // frame alone, the same one ReadImage returns.
            texts.Clear();
            Clear();
            w.Render();
            plat::AdvanceClock(100);
        }
        const gltest::Image frame = m_gl.ReadImage();
        // With no recorded text the overlap check below would pass without having checked
        // anything.
        ASSERT_FALSE(texts.Records().empty());
        for (const std::string& line : gltest::TextsOverlapping(texts.Records()))
            ADD_FAILURE() << line;

        // The page is the part right of the settings menu.
        const int pageLeft = CPanelSettingWrapper::kColumnWidth * frame.width / 800;
        // Finds the bottom of the lowest text that starts right of the menu; menu entries reaching
        // further down are left out.
        LONG lowest = 0;
        for (const gltest::DrawnText& t : texts.Records())
            if (t.drawn.left >= pageLeft) lowest = std::max(lowest, t.drawn.bottom);
        // If no caption was found, lowest would still be 0 and the scan below would take the whole
        // page for the empty strip.
        ASSERT_GT(lowest, frame.height / 2) << "the preset captions were not drawn";
        // Brightness weighted 3:6:1 in whole numbers: a pixel of 38, 52, 84 gives (114 + 312 + 84)
        // / 10 = 51.
        auto luma = [&](int x, int y) {
            const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
            return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
        };
        std::string written;
        for (int y = static_cast<int>(lowest) + 2; y < frame.height; ++y) {
            int edges = 0;
            // Starts 4 pixels inside the page to keep clear of the menu's border, and stops one
            // pixel early because each step also reads the right neighbour.
            for (int x = pageLeft + 4; x + 1 < frame.width; ++x)
                if (std::abs(luma(x + 1, y) - luma(x, y)) > 24) ++edges;
            // Six edges still pass and seven count as writing, so the marker's bar with its two
            // edges stays well below the limit. Rows are collected so that one failure names them
            // all.
            if (edges > 6) written += " " + std::to_string(y) + " (" + std::to_string(edges) + " edges)";
        }
        EXPECT_TRUE(written.empty()) << "writing under the preset captions (bottom " << lowest << ") in rows"
                                     << written;
        Switches();
        Clicks();
    }
    g_dwLanguageBase = 0;
}

} // namespace
