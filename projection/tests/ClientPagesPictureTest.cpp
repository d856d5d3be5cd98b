// What the MAC-address page and the three client pages look like before a client shows anything:
// each in English, Persian and Chinese against its reference picture, no text leaving its control
// or the screen and no two texts on top of each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/UnitFiles.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "projection/IPCApp.h"
#include "projection/PanelFerrimo.h"
#include "projection/PanelNubRel.h"
#include "projection/PanelSetMAC.h"
#include "projection/PanelVelsor.h"

namespace {

// A page switch carries an allocated request in its last parameter, and whoever receives it must
// take and delete it or it leaks. The other messages from 0x8900 to 0x89FF are swallowed, since no
// main window is there to act on them.
LRESULT QuietProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SWITCH_PAGE) delete TakePanelSwitchRequest(l);
    if (m >= 0x8900 && m < 0x8A00) return 0;
    return DefWindowProc(h, m, w, l);
}

// Reaches the page's protected active flag, which the tests set directly. The this-> is needed
// because the base class depends on the template parameter.
template <class Page> class Active : public Page {
  public:
    void Activate() { this->m_bActive = TRUE; }
};

class ClientPagesPicture : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"ClientPagesPictureUI", QuietProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"ClientPagesPictureUI", 800, 480));
        // InThreeLanguages overwrites this global, so it is saved here and put back in TearDown
        // for the tests that follow.
        m_savedBase = g_dwLanguageBase;
    }
    void TearDown() override {
        g_dwLanguageBase = m_savedBase;
        // Messages still waiting are handled while the window and the unit exist; only then are
        // both taken down.
        plattest::DrainMessages(true);
        CloseScreen();
        m_unit.reset();
        ResetGlobalHelperState();
        plat::UseRealClock();
    }
    template <class Page> void Init(Page& p, PanelId id) {
        ASSERT_TRUE(p.Initialize(id, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        p.Activate();
    }
    // Renders the page once it settled in each language; newLanguage runs after the language
    // changed (captions are set on entry).
    template <class Page> void InThreeLanguages(Page& page, const std::string& name) {
        struct Row {
            int language;
            const char* suffix;
        };
        const Row rows[] = {
            {LANGUAGE_ENGLISH, "_en"}, {LANGUAGE_PERSIAN, "_fa"}, {LANGUAGE_CHINESE_SIMPLIFIED, "_zh"}};
        for (const Row& r : rows) {
            SCOPED_TRACE(name + r.suffix);
            m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(r.language));
            // String numbers are grouped in thousands by language, so language 2 reads from 2000
            // on. The setting and this base must change together, or the page would mix two
            // languages.
            g_dwLanguageBase = static_cast<DWORD>(r.language) * 1000;
            page.OnEnterPanel(0, 0, nullptr);
            plat::AdvanceClock(100);       // within the first 200 ms: no client is started
            // The loop does not move the clock, so the frames cost no virtual time and the page
            // stays short of its client's start.
            for (int i = 0; i < 30; ++i) { // the fade-in ends
                Clear();
                page.Render();
            }
            // The log is created after the settling frames so that it holds the texts of one
            // frame; with several frames in it, a text would overlap its own earlier drawing.
            gltest::TextDrawLog texts;
            Clear();
            page.Render();
            reftest::ExpectMatchesReference(m_gl.ReadImage(), name + r.suffix);
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextsOverlapping(texts.Records()));
            // Leaving pairs with the entry above, so the next language starts with a fresh entry
            // that sets its captions.
            page.OnQuitPanel(0, 0, nullptr);
        }
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    DWORD m_savedBase = 0;
};

TEST_F(ClientPagesPicture, MacAddressPageWithATypedAddress) {
    Active<CPanelSetMAC> page;
    ASSERT_NO_FATAL_FAILURE(Init(page, MAKE_PANEL_ID(UI_CLASS_SET_MAC, 0)));
    // The keys are pressed once, before the first language is drawn, and not again between the
    // pictures.
    for (int id : {1210, 1211, 1220, 1221, 1225, 1219})
        page.HandleControlMSG(id, 0, 0, nullptr);
    InThreeLanguages(page, "setmac");
}

TEST_F(ClientPagesPicture, PhoneLinkPageBeforeTheClientConnects) {
    Active<CPanelVelsor> page;
    ASSERT_NO_FATAL_FAILURE(Init(page, MAKE_PANEL_ID(UI_CLASS_VELSOR, 0xFFFF)));
    InThreeLanguages(page, "velsor");
}

TEST_F(ClientPagesPicture, EasyConnectPageWhileItWaitsForThePhone) {
    Active<CPanelFerrimo> page;
    ASSERT_NO_FATAL_FAILURE(Init(page, MAKE_PANEL_ID(UI_CLASS_FERRIMO, 0xFFFF)));
    InThreeLanguages(page, "ferrimo");
}

TEST_F(ClientPagesPicture, WebLinkPageWhileItWaitsForThePhone) {
    // Declared before the page because locals are destroyed in reverse order: the page keeps a
    // pointer to the link, so the link must go last.
    CIPCApp link;
    Active<CPanelNubRel> page;
    page.SetLink(&link);
    ASSERT_NO_FATAL_FAILURE(Init(page, MAKE_PANEL_ID(UI_CLASS_NUBREL, 0xFFFF)));
    InThreeLanguages(page, "nubrel");
}

} // namespace
