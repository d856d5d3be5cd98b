// Reference images of the in-call page over the real skin: one incoming call, two calls (one held,
// one active) and the touch-tone keypad in English, Persian and Chinese; no text leaves its
// control or the screen.
#include <algorithm>
#include <string>

#include "home/tests/HomeFixtures.h"

#include "bluetooth/PanelBluetoothTalking.h"
#include "bluetooth/tests/BtRecords.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/StatusBarEx.h"

namespace {

// Adds nothing of its own: the skin, text table, settings, window and GL context that the tests
// hand to each page are members of the base fixture.
class InCallReferenceTest : public hometest::HomeTest {};

using bttest::Call;

// Each row builds a new page in its language, reports its calls, draws it and compares the picture
// with the reference of the row's name. A new page per row keeps calls, typed tones and keypad
// state from leaking into the next one.
TEST_F(InCallReferenceTest, OneIncomingCallAndTwoCalls) {
    struct Row {
        int language;
        bool twoCalls;
        bool keypad;
        const char* name;
    };
    const Row rows[] = {{LANGUAGE_ENGLISH, false, false, "incall_one_en"},
                        {LANGUAGE_ENGLISH, true, false, "incall_two_en"},
                        {LANGUAGE_PERSIAN, true, false, "incall_two_fa"},
                        {LANGUAGE_CHINESE_SIMPLIFIED, true, false, "incall_two_zh"},
                        {LANGUAGE_ENGLISH, true, true, "incall_keypad_en"},
                        {LANGUAGE_PERSIAN, false, true, "incall_keypad_fa"},
                        {LANGUAGE_CHINESE_SIMPLIFIED, false, true, "incall_keypad_zh"}};
    // The language base is a global that outlives the test, so the value found here is put back
    // after the last row.
    const DWORD savedBase = g_dwLanguageBase;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The setting and the base must name the same language, and both are set before the page
        // is built. The base is the language index times 1000, so index 2 would give 2000.
        m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(r.language));
        g_dwLanguageBase = static_cast<DWORD>(r.language) * 1000;
        CPanelBluetoothTalking page;
        page.SetSettings(m_settings.get());
        ASSERT_TRUE(
            page.Initialize(0x40001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        if (!r.twoCalls) {
            page.SetCallCount(1);
            BtCallRecord c =
                Call(0, r.keypad ? BT_CALL_ACTIVE : BT_CALL_INCOMING, u"0301234", u"Office Berlin");
            page.SetCallStatus(&c);
        } else {
            page.SetCallCount(2);
            // Index 0 is held and index 1 is active. The second call has an empty name, so the
            // picture also covers a call known by its number alone.
            BtCallRecord a = Call(0, BT_CALL_HELD, u"0301234", u"Office Berlin");
            BtCallRecord b = Call(1, BT_CALL_ACTIVE, u"+441234567890", u"");
            page.SetCallStatus(&a);
            page.SetCallStatus(&b);
            page.SelectCallIndex(1);
            // 65000 ms is one minute and five seconds; the clock moves after the active call was
            // reported, so that time counts into its duration.
            plat::AdvanceClock(65000); // the active call's duration shows 01:05
        }
        if (r.keypad) {
            page.ShowKeypad(1);
            for (WCHAR k : std::u16string(u"0301*#"))
                page.SendDtmfKey(k);
        }
        page.OnEnterPanel(0, 0, nullptr);
        // Made after the set-up and right before the frames, so its records come from the three
        // frames below.
        gltest::TextDrawLog texts;
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), r.name);
        // The helper returns a list of offending texts, so an empty list is the good result and a
        // failure prints the texts themselves.
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
        // Called for its effect: it takes the panel switches recorded so far, so none carries over
        // to the next row.
        Switches();
    }
    g_dwLanguageBase = savedBase;
}

// The call pages keep the clock and the phone's signal and battery in view: the top strip is the
// shared status bar, not a black band.
TEST_F(InCallReferenceTest, TheStatusBarIsDrawnOverTheTopStrip) {
    // Declared before the page that gets a pointer to it, so it is destroyed after the page.
    CStatusBarEx bar;
    bar.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    CStatusBarEx::ResetClock();
    CPanelBluetoothTalking page;
    page.SetSettings(m_settings.get());
    ASSERT_TRUE(
        page.Initialize(0x40001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    page.SetStatusBar(&bar);
    BtCallRecord c = Call(0, BT_CALL_INCOMING, u"0301234", u"Office Berlin");
    page.SetCallCount(1);
    page.SetCallStatus(&c);
    // One page serves both passes; the second switches it to the keypad and enters it again.
    for (bool keypad : {false, true}) {
        SCOPED_TRACE(keypad ? "keypad" : "call");
        page.ShowKeypad(keypad);
        page.OnEnterPanel(0, 0, nullptr);
        // Set after the entry on purpose: with alpha 0 the bar draws nothing visible, so the
        // brightness check below passes only if the page's own drawing brings the bar back.
        bar.SetAlpha(0.0f, FALSE); // as the home page's fade leaves the shared bar
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
        }
        const gltest::Image img = m_gl.ReadImage();
        int brightest = 0;
        // Scans the right end of the top strip and keeps the brightest pixel, as the mean of its
        // three colours. One pixel above 150 of 255 is enough, so the check does not depend on the
        // time shown.
        for (int y = 5; y < 38; ++y)
            for (int x = 700; x < 798; ++x) {
                // Four bytes per pixel, rows from the top: in an image 800 wide, x 700 on row 5
                // starts at byte (5 * 800 + 700) * 4 = 18800.
                const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
                brightest = std::max(brightest, (p[0] + p[1] + p[2]) / 3);
            }
        EXPECT_GT(brightest, 150) << "the clock corner of the top strip";
        Switches();
    }
}

} // namespace

namespace {

// An edge exactly at the margin still counts as inside. With margin 3, a key (100,100)-(180,150)
// accepts a text within (103,103)-(177,147).
bool Inside(const RECT& inner, const RECT& outer, long margin) {
    return inner.left >= outer.left + margin && inner.right <= outer.right - margin &&
           inner.top >= outer.top + margin && inner.bottom <= outer.bottom - margin;
}

// Strict comparison: rectangles that share just an edge do not overlap, so keys may stand flush.
// One ending at x 100 and one starting there give 100 > 100, which is false.
bool Overlap(const RECT& a, const RECT& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

} // namespace

// Each touch-tone digit stands inside its own key with room above and below, no key touches another
// key, the display or the tool row, in the three scripts' interfaces.
TEST_F(InCallReferenceTest, KeypadDigitsSitInsideTheirKeys) {
    const DWORD savedBase = g_dwLanguageBase;
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_PERSIAN, LANGUAGE_CHINESE_SIMPLIFIED}) {
        SCOPED_TRACE(language);
        m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(language));
        g_dwLanguageBase = static_cast<DWORD>(language) * 1000;
        CPanelBluetoothTalking page;
        page.SetSettings(m_settings.get());
        ASSERT_TRUE(
            page.Initialize(0x40001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        page.SetCallCount(1);
        BtCallRecord c = Call(0, BT_CALL_ACTIVE, u"0301234", u"Office Berlin");
        page.SetCallStatus(&c);
        page.ShowKeypad(1);
        for (WCHAR k : std::u16string(u"0123456789*#"))
            page.SendDtmfKey(k);
        page.OnEnterPanel(0, 0, nullptr);
        gltest::TextDrawLog texts;
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
        }
        for (const CButtonGL& key : page.m_btnKeys) {
            const RECT& kr = key.GetScreenRect();
            const gltest::DrawnText* digit = nullptr;
            // The log spans three frames, so a key can have several records. The loop has no break
            // and keeps the last one, the latest position drawn.
            for (const gltest::DrawnText& t : texts.Records())
                if (t.owner == &key) digit = &t;
            // Fatal, because the pointer is dereferenced in the checks that follow.
            ASSERT_NE(digit, nullptr);
            EXPECT_TRUE(Inside(digit->drawn, kr, 3))
                << "\"" << digit->text << "\" at " << Describe(digit->drawn) << " in its key "
                << Describe(kr);
            for (const CButtonGL* other : {&page.m_btnDtmfDisplay, &page.m_btnKeypad, &page.m_btnHandsFree,
                                           &page.m_btnMute, &page.m_btnHangup1})
                EXPECT_FALSE(Overlap(kr, other->GetScreenRect()))
                    << "key \"" << digit->text << "\" " << Describe(kr) << " touches "
                    << Describe(other->GetScreenRect());
            for (const CButtonGL& k2 : page.m_btnKeys)
                if (&k2 != &key) EXPECT_FALSE(Overlap(kr, k2.GetScreenRect())) << Describe(kr);
        }
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextsOverlapping(texts.Records()));
        Switches();
    }
    g_dwLanguageBase = savedBase;
}
