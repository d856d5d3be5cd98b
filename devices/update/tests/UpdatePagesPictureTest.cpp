// The MCU update page drawn with the real skin and fonts in every language: no text leaves the
// screen or runs over another, the progress bar shows along its whole length; pictures in English,
// Persian and Chinese.
#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "devices/update/PanelUpdate.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/tests/HomeFixtures.h"

namespace {

class UpdatePagesPicture : public hometest::HomeTest {
  protected:
    void TearDown() override {
        g_dwLanguageBase = 0;
        m_settings->SetWord(Settings::idLanguage, 0);
        HomeTest::TearDown();
    }
    template <class Page> std::vector<gltest::DrawnText> Drawn(Page& page) {
        for (int i = 0; i < 20; ++i) {
            plat::AdvanceClock(30);
            Clear();
            page.Render();
        }
        gltest::TextDrawLog log;
        Clear();
        page.Render();
        return log.Records();
    }
};

TEST_F(UpdatePagesPicture, TheTextsStayOnTheScreenInEveryLanguage) {
    for (int lang : kAllLanguages) {
        g_dwLanguageBase = DWORD(lang) * 1000;
        m_settings->SetWord(Settings::idLanguage, DWORD(lang));
        const char* picture = hometest::ReferenceLanguage(lang);
        {
            SCOPED_TRACE(std::to_string(lang) + " MCU");
            CPanelUpdate mcu;
            ASSERT_TRUE(mcu.Initialize(0x220000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
            mcu.SetAlpha(1.0f, FALSE);
            const std::vector<gltest::DrawnText> texts = Drawn(mcu);
            EXPECT_GE(texts.size(), 3u) << "status, message and percentage";
            EXPECT_EQ(gltest::TextOutsideControls(texts, 800, 480), std::vector<std::string>{});
            EXPECT_EQ(gltest::TextsOverlapping(texts), std::vector<std::string>{});
            // The bar (520 wide at 130 below the centre) stands out of the black page end to end.
            const gltest::Image img = m_gl.ReadImage();
            int lit = 0;
            for (int x = 150; x < 650; ++x) {
                const uint8_t* px = &img.rgba[(static_cast<size_t>(370) * img.width + x) * 4];
                lit += px[0] + px[1] + px[2] > 60;
            }
            EXPECT_GT(lit, 480) << "of 500 pixels along the bar";
            if (picture)
                reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("update_mcu_") + picture);
        }
    }
}

} // namespace
