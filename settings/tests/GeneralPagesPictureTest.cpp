// The pictures of the General tab's pages on the settings screen, in English, Persian (right to
// left) and Chinese.
#include "gl/testing/Wallpaper.h"
#include "gl/tests/RefImages.h"
#include "settings/PanelSettingBackground.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/GeneralPagesFixture.h"

using namespace generaltest;

namespace {

// Draws five settings pages in three languages through the settings wrapper and compares each
// finished screen with a stored reference picture. Zone, date, time and background are fixed
// first, so that no picture depends on the day of the run. Each picture gets a wrapper of its own
// and is read back only after forty frames on the virtual clock.
class GeneralPagesPictureTest : public GeneralPagesTest {};

TEST_F(GeneralPagesPictureTest, EachPageInEnglishPersianAndChinese) {
    gltest::AddUniformWallpaper(*m_skin, 38, 52, 84);
    UseZone(u"W. Europe Standard Time");
    const SYSTEMTIME t = At(2024, 7, 14, 9, 41, 5);
    ASSERT_TRUE(SetLocalTime(&t));
    struct Page {
        int index;
        const char* name;
    };
    struct Language {
        int index;
        const char* code;
    };
    for (const Language& l : {Language{LANGUAGE_ENGLISH, "en"}, Language{LANGUAGE_PERSIAN, "fa"},
                              Language{LANGUAGE_CHINESE_SIMPLIFIED, "zh"}}) {
        m_settings->SetWord(Settings::idLanguage, DWORD(l.index));
        // The string base must agree with the stored language: index 2, for example, gives base
        // 2000.
        g_dwLanguageBase = DWORD(l.index) * 1000;
        m_text.SetShapingDisabled(l.index == LANGUAGE_PERSIAN ? 0 : 1);
        for (const Page& p : {Page{SETTING_PAGE_LANGUAGE, "language"}, Page{SETTING_PAGE_DATE, "date"},
                              Page{SETTING_PAGE_TIME, "time"}, Page{SETTING_PAGE_TIME_ZONE, "timezone"},
                              Page{SETTING_PAGE_WALLPAPER, "wallpaper"}}) {
            const std::string name = std::string("settings_") + p.name + "_" + l.code;
            SCOPED_TRACE(name);
            CPanelSettingWrapper w;
            ASSERT_TRUE(
                w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
            w.OnEnterPanel(p.index, 0, nullptr);
            Clear();
            w.Render();
            if (auto* wallpaper = dynamic_cast<CPanelSettingBackground*>(w.GetPage(SETTING_PAGE_WALLPAPER)))
                wallpaper->WaitForScan();
            // Forty frames of 25 ms make one second of virtual time for anything still moving.
            for (int i = 0; i < 40; ++i) {
                Clear();
                w.Render();
                plat::AdvanceClock(25);
            }
            reftest::ExpectMatchesReference(m_gl.ReadImage(), name.c_str());
            // Takes the switches posted while drawing, so the next page starts without them.
            Switches();
        }
    }
    // The base is a global and outlives this test.
    g_dwLanguageBase = 0;
    m_text.SetShapingDisabled(1);
}

} // namespace
