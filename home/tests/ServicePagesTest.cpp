// The message box, keyboard and explorer pages through the application object: a test page asks
// with ShowMessageBox, ShowKeyboard and ShowExplorer on the UI window, the request reaches the
// core's handler, the page opens over the test page, the user answers with taps, the answer
// arrives in the test page's HandleControlMSG and the service page returns to the test page.
// Also the auto-close on the virtual clock, CloseMessageBox, and the explorer's picture.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "gl/tests/RefImages.h"
#include "home/PanelExplorer.h"
#include "gl/testing/TextBounds.h"
#include "home/PanelKeyboard.h"
#include "home/PanelMessageBox.h"
#include "home/tests/HomeGuiFixture.h"
#include "platform/testing/WindowTest.h"

namespace {

constexpr int kTestClass = 20;
constexpr PanelId kTestPage = MAKE_PANEL_ID(kTestClass, 0);

// The asking page: keeps every answer; the text is copied into a fixed buffer of the size it asked
// for, bounded, as a page of the program does.
class CAskingPage : public CPanelGL {
  public:
    struct Answer {
        int id, code;
        std::u16string text;
        bool hadText;
    };
    static constexpr int kMax = 260; // MAX_PATH; the keyboard requests ask for less
    // Steps its own transitions (the service pages wait for their peer).
    void Render() override {
        if (!BeginRender()) return;
        EndRender();
    }
    void HandleControlMSG(int idControl, int wMsg, int, void* lpPara) override {
        WCHAR buffer[kMax + 1] = {};
        const auto* text = static_cast<const WCHAR*>(lpPara);
        int n = 0;
        for (; text && text[n] && n < kMax; ++n)
            buffer[n] = text[n];
        answers.push_back({idControl, wMsg, buffer, text != nullptr});
        if (text) {
            EXPECT_EQ(text[n], 0) << "the answer fits the buffer";
        }
    }
    std::vector<Answer> answers;
};

LRESULT ServiceUIProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return UIWndProc(h, m, w, l);
}

POINT Centre(const CObjectGL* o) {
    const RECT& r = o->GetScreenRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class ServicePages : public hometest::HomeGuiFixture<CGUI_Quorel> {
  protected:
    void SetUp() override {
        HomeGuiFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenGui(u"ServicePagesUI", ServiceUIProc, 100000));
        ASSERT_NO_FATAL_FAILURE(ShowPage(kTestClass, &BuildPage<CAskingPage>, kTestPage));
        asking = dynamic_cast<CAskingPage*>(gui->FindPanel(kTestPage));
        ASSERT_NE(asking, nullptr);
        Settle();
    }
    void TearDown() override {
        plattest::DrainMessages(false);
        CloseGui();
        HomeGuiFixture::TearDown();
    }
    // Runs what the pages posted (page switches, key clicks) and lets animations end.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            plattest::DrainMessages(true);
            plat::AdvanceClock(400);
            Frame();
        }
        // Transitions step once per frame.
        for (int i = 0; i < 100 && gui->m_pCurPanel && !gui->m_pCurPanel->IsAnimationDone(); ++i) {
            plat::AdvanceClock(20);
            Frame();
        }
        plattest::DrainMessages(true);
    }
    void Frame() {
        Clear();
        if (gui->m_pCurPanel) gui->m_pCurPanel->Render();
    }
    void Tap(POINT pt) {
        CPanelGL* page = gui->m_pCurPanel;
        ASSERT_NE(page, nullptr);
        page->OnTouchDown(pt);
        plat::AdvanceClock(40);
        page->OnTouchUp(pt);
        plat::AdvanceClock(40);
    }
    PanelId Current() { return gui->m_pCurPanel ? static_cast<PanelId>(gui->m_pCurPanel->GetID()) : 0; }
    template <class T> T* Page(PanelId id) { return dynamic_cast<T*>(gui->FindPanel(id)); }

    CAskingPage* asking = nullptr;
};

constexpr PanelId kBox = 0x1C0000, kExplorer = 0x1D0000, kKeyboard = 0x1E0000;

TEST_F(ServicePages, MessageBoxAnswersThroughTheCallback) {
    struct {
        const char* what;
        int style;
        bool yes;
        int closeOnAnswer;
        int answer;
        bool leaves;
    } rows[] = {
        {"YES closing", 0, true, 1, 1, true},
        {"NO closing", 0, false, 1, 2, true},
        {"YES staying", 0, true, 0, 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        asking->answers.clear();
        ShowMessageBox(m_hUI, 601, PanelOnNotify, asking, r.style, u"Pair with phone?", u"1234", 0,
                       r.closeOnAnswer, MESSAGE_BOX_NEVER_CLOSE);
        EXPECT_EQ(Current(), kBox) << "the box is current before ShowMessageBox returns";
        auto* box = Page<CPanelMessageBox>(kBox);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetPrevPanel(), static_cast<int>(kTestPage));
        EXPECT_TRUE(box->IsBoxActive());
        EXPECT_EQ(std::u16string(box->GetText1()), u"Pair with phone?");
        ASSERT_TRUE(box->YesButton().IsShown());
        Settle();
        Tap(Centre(r.yes ? &box->YesButton() : &box->NoButton()));
        ASSERT_EQ(asking->answers.size(), 1u);
        EXPECT_EQ(asking->answers[0].id, 601);
        EXPECT_EQ(asking->answers[0].code, r.answer);
        Settle();
        EXPECT_EQ(Current(), r.leaves ? kTestPage : kBox);
        EXPECT_EQ(box->IsBoxActive() != 0, !r.leaves);
        if (!r.leaves) {
            CloseMessageBox(m_hUI);
            Settle();
            EXPECT_EQ(Current(), kTestPage);
        }
    }
}

// The core hands touches only to a page that has settled; the box's fade-in must not swallow the
// first answer (a pairing would time out on the phone while the user waits).
TEST_F(ServicePages, AYesTappedWhileTheBoxFadesInIsTakenThroughTheCore) {
    asking->answers.clear();
    ShowMessageBox(m_hUI, 601, PanelOnNotify, asking, 0, u"Pair with phone?", u"1234", 0, 1,
                   MESSAGE_BOX_NEVER_CLOSE);
    auto* box = Page<CPanelMessageBox>(kBox);
    ASSERT_NE(box, nullptr);
    plat::AdvanceClock(20);
    Frame();
    ASSERT_LT(box->GetAlpha(), 1.0f) << "the box is still fading in";
    const POINT yes = Centre(&box->YesButton());
    // A started, powered unit whose touches reach the pages.
    gui->m_bStarted = 1;
    gui->m_bMacValid = 1;
    gui->m_ePowerState = POWER_STATE_ON;
    gui->OnTouchDown(yes);
    plat::AdvanceClock(40);
    Frame();
    gui->OnTouchUp(yes);
    for (int i = 0; i < 5; ++i) {
        plat::AdvanceClock(20);
        Frame();
    }
    ASSERT_EQ(asking->answers.size(), 1u);
    EXPECT_EQ(asking->answers[0].code, 1);
    Settle();
    EXPECT_EQ(Current(), kTestPage);
}

TEST_F(ServicePages, NoticeClosesItselfOnTheClockWithoutACallback) {
    ShowMessageBox(m_hUI, 7, PanelOnNotify, asking, -1, u"USB HUB is unsupported", nullptr, 0, 0, 3000);
    auto* box = Page<CPanelMessageBox>(kBox);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->YesButton().IsShown());
    EXPECT_FALSE(box->NoButton().IsShown());
    plat::AdvanceClock(2900);
    Frame();
    plattest::DrainMessages(true);
    EXPECT_EQ(Current(), kBox);
    plat::AdvanceClock(200);
    Frame();
    plattest::DrainMessages(true);
    EXPECT_EQ(Current(), kTestPage);
    EXPECT_TRUE(asking->answers.empty());

    // Both texts null: the buttons alone. A second request replaces the first.
    ShowMessageBox(m_hUI, 8, PanelOnNotify, asking, 0, nullptr, nullptr, 1, 1, MESSAGE_BOX_NEVER_CLOSE);
    EXPECT_EQ(box->GetText1(), nullptr);
    EXPECT_TRUE(box->YesButton().IsShown());
    ShowMessageBox(m_hUI, 9, PanelOnNotify, asking, 0, u"Second", nullptr, 0, 1, MESSAGE_BOX_NEVER_CLOSE);
    EXPECT_EQ(std::u16string(box->GetText1()), u"Second");
    Settle();
    Tap(Centre(&box->NoButton()));
    ASSERT_EQ(asking->answers.size(), 1u);
    EXPECT_EQ(asking->answers[0].id, 9);
    Settle();

    // CloseMessageBox while another page is current still asks for the page before the box.
    ShowMessageBox(m_hUI, 10, nullptr, nullptr, 0, u"Third", nullptr, 0, 0, MESSAGE_BOX_NEVER_CLOSE);
    ASSERT_EQ(gui->OnPanelChange(kKeyboard, 0, 0, nullptr, 0), 1);
    CloseMessageBox(m_hUI);
    plattest::DrainMessages(true);
    EXPECT_EQ(Current(), kTestPage);
    EXPECT_FALSE(box->IsBoxActive());
    // Requests without a record change nothing.
    gui->OnShowMessageBox(1, 0);
    gui->OnShowKeyboard(1, 0);
    gui->OnShowExplorer(1, 0);
    plattest::DrainMessages(true);
    EXPECT_EQ(Current(), kTestPage);
}

TEST_F(ServicePages, KeyboardRoundTrip) {
    ShowKeyboard(5587, PanelOnNotify, asking, 1, u"Input New Device Name", u"CAR", 5, 1);
    Settle();
    ASSERT_EQ(Current(), kKeyboard);
    auto* page = Page<CPanelKeyboard>(kKeyboard);
    CKeyBoardGL& kb = page->Keyboard();
    EXPECT_EQ(std::u16string(kb.GetTitle()), u"Input New Device Name");
    EXPECT_EQ(kb.GetMode(), 1);
    {
        // Key caps on their keys, the text in its field, every caption inside its control.
        gltest::TextDrawLog texts;
        Frame();
        reftest::ExpectMatchesReference(m_gl.ReadImage(), "keyboard_page");
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
    }
    for (char16_t c : std::u16string(u"KITS")) // one more than the five places
        Tap(Centre(kb.KeyTyping(c)));
    EXPECT_EQ(std::u16string(kb.GetText()), u"CARKI");
    EXPECT_TRUE(asking->answers.empty());
    Tap(Centre(kb.Key(CKeyBoardGL::SLOT_OK)));
    ASSERT_EQ(asking->answers.size(), 1u);
    EXPECT_EQ(asking->answers[0].id, 5587);
    EXPECT_EQ(asking->answers[0].code, NOTIFY_RESULT);
    EXPECT_EQ(asking->answers[0].text, u"CARKI") << "never more than the five places asked for";
    Settle();
    EXPECT_EQ(Current(), kTestPage);

    // Chinese through pinyin, OK without leaving, then the close key leaves without an answer.
    asking->answers.clear();
    ShowKeyboard(5205, PanelOnNotify, asking, 5, u"", u"", 20, 0);
    Settle();
    ASSERT_EQ(Current(), kKeyboard);
    EXPECT_EQ(kb.GetTextLength(), 0);
    for (char16_t c : std::u16string(u"zhong"))
        Tap(Centre(kb.KeyTyping(c)));
    Tap(Centre(&kb.PinyinBar().Candidate(0)));
    Tap(Centre(kb.Key(CKeyBoardGL::SLOT_OK)));
    ASSERT_EQ(asking->answers.size(), 1u);
    EXPECT_EQ(asking->answers[0].text, u"\u4E2D");
    Settle();
    EXPECT_EQ(Current(), kKeyboard) << "return after OK is 0";
    Tap(Centre(kb.Key(CKeyBoardGL::SLOT_CLOSE)));
    Settle();
    EXPECT_EQ(Current(), kTestPage);
    EXPECT_EQ(asking->answers.size(), 1u);
}

TEST_F(ServicePages, ExplorerRoundTripAndPicture) {
    namespace fs = std::filesystem;
    plat::SetVolumePresent(u"USB Disk", true);
    fs::create_directories(m_unit->Host("USB Disk/Codec"));
    std::ofstream(m_unit->Host("USB Disk/Codec/stream.AVCC")) << "x";
    std::ofstream(m_unit->Host("USB Disk/Codec/song.mp3")) << "x";

    ShowExplorer(5931, PanelOnNotify, asking, u"AVCC File Path", u"\\", u"avcc");
    Settle();
    ASSERT_EQ(Current(), kExplorer);
    auto* page = Page<CPanelExplorer>(kExplorer);
    EXPECT_EQ(std::u16string(page->GetTitle()), u"AVCC File Path");
    CExplorerListGL& list = page->List();
    auto tapRow = [&](const WCHAR* name) {
        const int i = list.List().FindItemByName(name);
        ASSERT_GE(i, 0);
        Tap(Centre(list.List().GetItemAt(i)));
        Settle();
    };
    tapRow(u"USB Disk");
    EXPECT_EQ(std::u16string(list.GetCurrentPath()), u"\\USB Disk\\");
    EXPECT_TRUE(asking->answers.empty()) << "a folder answers nothing";
    tapRow(u"Codec");
    EXPECT_EQ(list.List().FindItemByName(u"song.mp3"), -1) << "the filter leaves it out";
    {
        gltest::TextDrawLog texts;
        Frame();
        const gltest::Image shot = m_gl.ReadImage();
        reftest::ExpectMatchesReference(shot, "explorer");
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
        // Each row's picture reaches into its corners (a key picture stretched to a row leaves
        // them as black as the page).
        for (int i = 0; i < list.List().GetItemCount(); ++i) {
            const RECT& r = list.List().GetItemAt(i)->GetScreenRect();
            for (POINT p : {POINT{r.left + 14, r.top + 12}, POINT{r.left + 14, r.bottom - 12},
                            POINT{r.left + (r.right - r.left) / 3, r.top + 6}}) {
                const uint8_t* px = &shot.rgba[(static_cast<size_t>(p.y) * shot.width + p.x) * 4];
                EXPECT_GT(px[0] + px[1] + px[2], 60) << "row " << i << " at " << p.x << "," << p.y;
            }
        }
    }
    // Keys: next and previous select, 28 opens; a file answers and the page stays.
    page->OnKey(407, 8);
    EXPECT_EQ(std::u16string(list.List().GetSelectedItemName()), u"stream.AVCC");
    page->OnKey(28, 1);
    ASSERT_EQ(asking->answers.size(), 1u);
    EXPECT_EQ(asking->answers[0].text, u"\\USB Disk\\Codec\\stream.AVCC");
    Settle();
    EXPECT_EQ(Current(), kExplorer);
    // A tap on the file answers once more and leaves.
    tapRow(u"stream.AVCC");
    ASSERT_EQ(asking->answers.size(), 2u);
    EXPECT_EQ(asking->answers[1].id, 5931);
    EXPECT_EQ(asking->answers[1].text, u"\\USB Disk\\Codec\\stream.AVCC");
    EXPECT_EQ(Current(), kTestPage);

    // Back goes up a folder, and at the root leaves.
    ShowExplorer(5932, PanelOnNotify, asking, u"H.264 File Path", u"\\USB Disk\\Codec\\", u"h264");
    Settle();
    ASSERT_EQ(Current(), kExplorer);
    page->OnBack();
    Settle();
    EXPECT_EQ(std::u16string(list.GetCurrentPath()), u"\\USB Disk\\");
    page->OnBack();
    Settle();
    EXPECT_TRUE(list.IsAtRoot());
    EXPECT_EQ(Current(), kExplorer);
    page->OnBack();
    Settle();
    EXPECT_EQ(Current(), kTestPage);
    EXPECT_EQ(asking->answers.size(), 2u);
}

} // namespace
