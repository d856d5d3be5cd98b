/*
 * Runs the projection library's connection tester when its button is pressed and draws the text
 * that the run leaves behind. Initialize places the controls once. A press reaches
 * HandleControlMSG, which calls RunTester, and RunTester puts either the report or an error line
 * into m_strResult. Render looks at that string on each frame and, when it isn't empty, draws it
 * with the text object directly instead of through a control, so changing the string is enough to
 * change what is shown. Entering the page empties it.
 */
#include "settings/PanelSettingConnectTest.h"

#include <vector>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"
#include "settings/PanelSettingWrapper.h"

namespace {
constexpr GLfloat kWhite[4] = {1, 1, 1, 1};
// Size in bytes of the buffer lent to the tester, and also the cap on the characters kept for
// drawing.
constexpr int kReportBytes = 2048;
} // namespace

CPanelSettingConnectTest::CPanelSettingConnectTest() : CPanelSettingPage(SETTING_PAGE_CONNECT_TEST) {}

// Positions count from the centre of the screen with y growing upwards, and T lies 60 px below the
// top edge. At a height of 480, T is 180, the title's centre is at 204 and the test button's at
// 96. Render works out its own offsets from the height, so moving a row here means moving them
// too.
BOOL CPanelSettingConnectTest::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                          HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                          LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = InitFrame(0, TRUE);
    const int H = ScreenMetrics::Height();
    SetBackdrop(skin, 0.0f, 0.0f, static_cast<float>(W + 24), static_cast<float>(H + 24));
    const float T = static_cast<float>(H) / 2 - 60.0f;
    // A label here is a button with id 0, no background and its notifications off, so it shows
    // text and doesn't report presses.
    auto label = [&](CButtonGL& b, const WCHAR* text, int size, float y) {
        b.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        b.SetTextObject(textObject);
        b.ShowBackground(0);
        b.SetSizeWH(ScreenMetrics::Width() - 250, 80, FALSE);
        b.SetCaption(text, FALSE, nullptr);
        b.SetCaptionSize(size, size);
        b.SetCaptionAlign(2, 0, 0);
        b.SetCaptionColor(kWhite, kWhite);
        b.EnableNotify(FALSE);
        b.SetPos(10.0f, y, 0, FALSE);
    };
    label(m_lblTitle, u"Connect Test", 24, T + 24);
    label(m_lblHint, u"Please Press The Test Button to start test.", 16, T - 12);
    // The back control is two objects at one spot: this picture, and the 64 by 64 button without a
    // background that takes the press. Move them together.
    m_imgBack.Initialize(0, this, SkinTexture(skin, 12), nullptr, FALSE);
    m_imgBack.SetPos(static_cast<float>(W) / 2 - 40.0f, T + 24, 0, FALSE);
    m_imgBack.SetLuminance(0.2f);
    m_btnBack.Initialize(IDC_CONNECT_TEST_BACK, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    m_btnBack.ShowBackground(0);
    m_btnBack.SetSizeWH(64, 64, FALSE);
    m_btnBack.SetPos(static_cast<float>(W) / 2 - 40.0f, T + 24, 0, FALSE);
    m_btnBack.SetNotify(&PanelOnNotify, this);
    m_btnTest.Initialize(IDC_CONNECT_TEST_RUN, this, SkinTexture(skin, 606), nullptr, SkinTexture(skin, 607),
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnTest.SetTextObject(textObject);
    m_btnTest.SetSizeWH(200, 64, FALSE);
    m_btnTest.SetCaption(u"Connect Test", FALSE, nullptr);
    m_btnTest.SetCaptionSize(16, 16);
    m_btnTest.SetCaptionAlign(2, 55, 0);
    m_btnTest.SetCaptionColor(kWhite, kWhite);
    m_btnTest.SetNotify(&PanelOnNotify, this);
    m_btnTest.SetPos(-static_cast<float>(W) / 2 + 120.0f, T - 84, 0, FALSE);
    m_imgTestIcon.Initialize(0, this, SkinTexture(skin, 821), nullptr, FALSE);
    m_imgTestIcon.SetPos(-static_cast<float>(W) / 2 + 50.0f, T - 84, 0, FALSE);
    // A button used as a frame. It is 280 px high and centred at T - 264, so its top edge is at T
    // - 124, and the report that Render draws begins at T - 134, 10 px inside it.
    m_boxResult.Initialize(0, this, SkinTexture(skin, 606), nullptr, SkinTexture(skin, 607), nullptr, nullptr,
                           nullptr, nullptr, nullptr);
    m_boxResult.SetSizeWH(ScreenMetrics::Width() - 220, 280, FALSE);
    m_boxResult.EnableNotify(FALSE);
    m_boxResult.SetPos(0, T - 264, 0, FALSE);
    return TRUE;
}

void CPanelSettingConnectTest::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    m_strResult.clear();
}

// A return of 0 means the buffer holds a report; any other value is shown as a number, so 5 reads
// "Error : 5".
void CPanelSettingConnectTest::RunTester() {
    // The zero fill means that a tester which succeeds without writing anything gives an empty
    // string, and Render then draws no report.
    std::vector<char> report(kReportBytes, '\0');
    const int r = CCarplayAdapter::GetInstance()->RunConnectTester(report.data(), kReportBytes);
    if (r == 0) {
        report.back() = 0; // the report is bounded even when the tester left no terminator
        m_strResult = plat::FromUtf8(report.data());
        if (m_strResult.size() > kReportBytes) m_strResult.resize(kReportBytes);
        return;
    }
    // The longest case fits: 8 characters of prefix, 11 for the lowest int and the terminator make
    // 20.
    WCHAR text[32];
    swprintf_s16(text, 32, u"Error : %d", r);
    m_strResult = text;
}

void CPanelSettingConnectTest::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    DebugPrintf(u"MSG:[CPanelSettingConnectTest::HandleControlMSG] idControl:%d wMsg:%d wPara:%d\r\n",
                idControl, wMsg, wPara);
    if (idControl == IDC_CONNECT_TEST_BACK) {
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, SETTING_PAGE_FACTORY, nullptr, 0);
        PlaySoundEffect(0);
    } else if (idControl == IDC_CONNECT_TEST_RUN) {
        RunTester();
    }
}

void CPanelSettingConnectTest::Render() {
    if (!BeginRender()) return;
    const float a = GetAlpha();
    DrawBackdrop();
    // List order is drawing order. The result box comes last, and the report is drawn after the
    // loop so that it lies on top of the box.
    for (CControlGL* c : std::initializer_list<CControlGL*>{&m_lblTitle, &m_lblHint, &m_imgBack, &m_btnBack,
                                                            &m_btnTest, &m_imgTestIcon, &m_boxResult}) {
        c->SetAlpha(a, FALSE);
        c->Render();
    }
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // The divider takes the page's alpha and so fades with the controls. In Initialize's terms it
    // lies at T - 30, between the hint at T - 12 and the test button at T - 84.
    const GLfloat grey[4] = {0.35f, 0.35f, 0.35f, a};
    DrawColorRect(0.0f, static_cast<float>(H) / 2 - 90.0f, static_cast<float>(W - 260), 1.0f, grey);
    CTextGL* t = GetTextObject();
    if (t && t->IsReady() && !m_strResult.empty()) {
        // The text object also serves the captions, so parent, scale, position and colour are set
        // again for each draw instead of relying on what the last user left.
        t->SetParent(this);
        t->SetTextScale(0.34375f, 0.34375f);
        t->SetText(m_strResult.c_str());
        // Left: 20 px left of a (W - 290)-px column; top: 50 px below the test button's centre line.
        t->SetPos(-static_cast<float>(W - 290) / 2 - 20.0f, static_cast<float>(H) / 2 - 60.0f - 84.0f - 50.0f,
                  0.0f, FALSE);
        t->SetColor(kWhite, FALSE);
        t->SetAlpha(1.0f, FALSE);
        t->Render();
    }
    EndRender();
}
