// The service pages in the running program: WinMain runs on its own thread with an asking page;
// the test thread asks for Chinese text, a yes/no answer and a file with the helpers, and answers
// with taps through the unit's touch driver ("touch X Y"), as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "core/tests/RunningProgramFixture.h"
#include "gl/PanelGL.h"
#include "home/PanelExplorer.h"
#include "home/PanelKeyboard.h"
#include "home/PanelMessageBox.h"
#include "platform/Windows.h"

namespace {

constexpr int kAskClass = 20;
constexpr PanelId kAskPage = MAKE_PANEL_ID(kAskClass, 0);

struct Answer {
    int id, code;
    std::u16string text;
};
std::mutex g_lock;
std::vector<Answer> g_answers;
int g_entered = 0;

class CAskPage : public CPanelGL {
  public:
    // Steps its own transitions (the service pages wait for their peer).
    void Render() override {
        if (!BeginRender()) return;
        EndRender();
    }
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        CPanelGL::OnEnterPanel(param, type, reference);
        std::lock_guard<std::mutex> g(g_lock);
        ++g_entered;
    }
    void HandleControlMSG(int idControl, int wMsg, int, void* lpPara) override {
        WCHAR copy[MAX_PATH] = {};
        const auto* text = static_cast<const WCHAR*>(lpPara);
        for (int n = 0; text && text[n] && n < MAX_PATH - 1; ++n)
            copy[n] = text[n];
        std::lock_guard<std::mutex> g(g_lock);
        g_answers.push_back({idControl, wMsg, copy});
    }
};

POINT Centre(const CObjectGL* o) {
    const RECT& r = o->GetScreenRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class ServicePagesProgram : public programtest::RunningProgramFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireDisplay());
        ASSERT_NO_FATAL_FAILURE(StartProgram(kAskClass, &BuildPage<CAskPage>));
    }
    void TearDown() override { StopProgram(); }
    // Frames and the clock run until the driver's taps and the page changes are through.
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            plat::AdvanceClock(20);
            InvalidateRect(g_hUIWnd, nullptr, FALSE);
            plat::SettleThreads();
        }
    }
    void Tap(POINT pt) {
        ASSERT_NO_FATAL_FAILURE(Touch(pt.x, pt.y));
        Run(30);
    }
    PanelId Current() {
        // Read between messages: the UI thread is idle after SettleThreads.
        return g_pGUI->m_pCurPanel ? static_cast<PanelId>(g_pGUI->m_pCurPanel->GetID()) : 0;
    }
    size_t Answers() {
        std::lock_guard<std::mutex> g(g_lock);
        return g_answers.size();
    }
};

TEST_F(ServicePagesProgram, ChineseTextAYesAndAFileReachTheAskingPage) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_answers.clear();
        g_entered = 0;
    }
    ASSERT_EQ(SwitchPage(kAskClass, 0, 0, 0, nullptr, 0), TRUE);
    Run(20);
    ASSERT_EQ(Current(), kAskPage);
    CPanelGL* asking = g_pGUI->FindPanel(kAskPage);

    // Text through pinyin: z h o n g, the first candidate, OK.
    ShowKeyboard(5205, PanelOnNotify, asking, 5, u"Search", u"", 20, 1);
    Run(20);
    ASSERT_EQ(Current(), MAKE_PANEL_ID(UI_CLASS_KEYBOARD, 0));
    CKeyBoardGL& kb = static_cast<CPanelKeyboard*>(g_pGUI->m_pCurPanel)->Keyboard();
    for (char16_t c : std::u16string(u"zhong"))
        ASSERT_NO_FATAL_FAILURE(Tap(Centre(kb.KeyTyping(c))));
    ASSERT_TRUE(kb.PinyinBar().Candidate(0).IsShown()) << "no candidates for the typed syllable";
    ASSERT_NO_FATAL_FAILURE(Tap(Centre(&kb.PinyinBar().Candidate(0))));
    ASSERT_NO_FATAL_FAILURE(Tap(Centre(kb.Key(CKeyBoardGL::SLOT_OK))));
    ASSERT_EQ(Answers(), 1u);
    EXPECT_EQ(Current(), kAskPage);

    // A yes/no question.
    ShowMessageBox(g_hUIWnd, 601, PanelOnNotify, asking, 0, u"Pair?", u"1234", 0, 1, MESSAGE_BOX_NEVER_CLOSE);
    Run(20);
    ASSERT_EQ(Current(), MAKE_PANEL_ID(UI_CLASS_MESSAGE_BOX, 0));
    auto* box = static_cast<CPanelMessageBox*>(g_pGUI->m_pCurPanel);
    ASSERT_NO_FATAL_FAILURE(Tap(Centre(&box->YesButton())));
    ASSERT_EQ(Answers(), 2u);
    EXPECT_EQ(Current(), kAskPage);

    // A file on a stick.
    plat::SetVolumePresent(u"USB Disk", true);
    std::ofstream(m_unit->Host("USB Disk/track.mp3")) << "x";
    ShowExplorer(5931, PanelOnNotify, asking, u"Music", u"\\USB Disk\\", u"MP3");
    Run(60);
    ASSERT_EQ(Current(), MAKE_PANEL_ID(UI_CLASS_EXPLORER, 0));
    CExplorerListGL& list = static_cast<CPanelExplorer*>(g_pGUI->m_pCurPanel)->List();
    const int row = list.List().FindItemByName(u"track.mp3");
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(Tap(Centre(list.List().GetItemAt(row))));
    Run(20);
    ASSERT_EQ(Answers(), 3u);
    EXPECT_EQ(Current(), kAskPage);

    std::lock_guard<std::mutex> g(g_lock);
    EXPECT_EQ(g_answers[0].id, 5205);
    EXPECT_EQ(g_answers[0].code, NOTIFY_RESULT);
    EXPECT_EQ(g_answers[0].text, u"\u4E2D");
    EXPECT_EQ(g_answers[1].id, 601);
    EXPECT_EQ(g_answers[1].code, 1);
    EXPECT_EQ(g_answers[2].id, 5931);
    EXPECT_EQ(g_answers[2].text, u"\\USB Disk\\track.mp3");
}

} // namespace
