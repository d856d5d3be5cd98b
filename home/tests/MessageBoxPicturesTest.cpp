// The message box as the program's pages fill it (pairing, restore, language, updates, a bad media
// file, the USB hub notice, a call), drawn with the real skin and fonts in every language: its
// texts stay on the screen, above its YES and NO buttons and apart; reference images of the pairing
// box in English, Persian and Chinese.
#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/PanelMessageBox.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Format.h"

namespace {

// Each text is a string table entry with a hard-coded English fallback, so an entry missing in one
// language still gives the box a text to lay out.
class MessageBoxPictures : public hometest::HomeTest {
  protected:
    // The language base is a global that outlives the fixture. Without the reset, the last
    // language of the loop would carry over into the next test of the process.
    void TearDown() override {
        g_dwLanguageBase = 0;
        HomeTest::TearDown();
    }
    static std::u16string Text(UINT id, const char16_t* fallback) {
        const WCHAR* t = GetResourceString(id);
        return t ? t : fallback;
    }
    // The buffer takes 160 units with the terminator. Only one argument is passed, so the format
    // may hold one %s at most.
    static std::u16string Format(const std::u16string& format, const std::u16string& value) {
        WCHAR out[160];
        swprintf_s16(out, 160, format.c_str(), value.c_str());
        return out;
    }
    static std::u16string Filled(UINT id, const char16_t* fallback, const char16_t* value) {
        return Format(Text(id, fallback), value);
    }
};

TEST_F(MessageBoxPictures, TheProgramsBoxesKeepTheirTextsAboveTheButtonsInEveryLanguage) {
    for (int lang : kAllLanguages) {
        // Language n gets the base n * 1000, so 2 gives 2000. This comes before the table below,
        // whose texts are looked up as it is built.
        g_dwLanguageBase = DWORD(lang) * 1000;
        m_settings->SetWord(Settings::idLanguage, DWORD(lang));
        // The strings are held by value, so the c_str() pointers put into the request stay valid
        // for as long as the box of that row lives.
        const struct {
            const char* what;
            std::u16string text1, text2;
            int style;
        } boxes[] = {
            {"pairing", Filled(350, u"Pair with %s?", u"Galaxy S23 Ultra of Maximilian"),
             Filled(351, u"Passkey: %s", u"482913"), 0},
            {"restore", Text(241, u"Restore Factory Settings"), Text(215, u"Reset to take effect."), 0},
            {"language", Text(160, u"Language"), Text(215, u"Reset to take effect."), 0},
            {"mcu notice", Text(225, u"Confirm Update MCU"),
             Text(226, u"Press RES button to \ncomplete update."), -1},
            {"no mcu file", Text(229, u"No valid update files found!"),
             u"File does not exist or the file is corrupt", 0},
            {"media error", u"\\USB Disk\\Music\\A rather long folder name\\01 - Track.mp3",
             Text(343,
                  u"Mediaplayer encountered an unrecoverable error, \nplease remove the file and retry."),
             1},
            {"update all", Format(u"%s All ?", Text(282, u"Confirm update")), u"", 0},
            {"usb hub", Text(315, u"USB hub"), u"", -1},
            {"call", u"+49 171 1234567", Text(126, u"Call ") + u" Maximilian Mustermann", 0},
        };
        for (const auto& b : boxes) {
            SCOPED_TRACE(std::to_string(lang) + " " + b.what);
            // A new box for each row, so that no text or animation state of the row before reaches
            // this one.
            CPanelMessageBox box;
            ASSERT_TRUE(box.Initialize(0x1C0000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
            const MessageBoxRequest r{
                1, nullptr, nullptr, b.style, b.text1.c_str(), b.text2.c_str(), 0, MESSAGE_BOX_NEVER_CLOSE,
                1};
            box.SetNotification(&r);
            box.OnEnterPanel(0, 0, nullptr);
            // 30 frames of 30 ms give 900 ms of simulated time for any entry animation to settle
            // before the texts are measured.
            for (int i = 0; i < 30; ++i) {
                plat::AdvanceClock(30);
                Clear();
                box.Render();
            }
            // Declared after the settling frames, so that only the single frame below is measured
            // and not the positions on the way there.
            gltest::TextDrawLog log;
            Clear();
            box.Render();
            EXPECT_EQ(gltest::TextOutsideControls(log.Records(), 800, 480), std::vector<std::string>{});
            EXPECT_EQ(gltest::TextsOverlapping(log.Records()), std::vector<std::string>{});
            const LONG buttonsTop = box.YesButton().GetScreenRect().top;
            // Screen y grows downwards, so a text is above the buttons when its bottom is no
            // greater than their top.
            for (const gltest::DrawnText& t : log.Records()) {
                // The captions of the buttons are in the log too and lie below that top by nature.
                if (t.owner == &box.YesButton() || t.owner == &box.NoButton()) continue;
                // Rows of style -1 skip this one check; the screen edge and overlap checks above
                // still cover them.
                if (b.style != -1)
                    EXPECT_LE(t.drawn.bottom, buttonsTop) << "\"" << t.text << "\" runs onto the buttons";
            }
            // ReferenceLanguage gives null for a language without a picture, so the comparison is
            // skipped there.
            if (std::string(b.what) == "pairing" && hometest::ReferenceLanguage(lang))
                reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("message_box_pairing_") +
                                                                      hometest::ReferenceLanguage(lang));
        }
    }
}

} // namespace
