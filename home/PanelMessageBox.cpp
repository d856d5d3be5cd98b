/*
 * Shows a message over a full-screen background, with optional icon and buttons, and sends a tap
 * on a button to the request's callback. SetNotification loads the request and arms the box;
 * OnEnterPanel starts the fade and restarts the auto-close clock, which Render checks.
 * m_bBoxActive says whether that clock may still close the box, so every way out clears it before
 * switching pages. Only a button calls the callback: going back, Close and the timeout leave
 * without an answer.
 */
#include "home/PanelMessageBox.h"

#include "core/PanelId.h"
#include "gl/CentredText.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Kernel.h"

namespace {
constexpr int kTexBackground = 65;
constexpr int kTexIcon = 84;
constexpr int kTexButton = 1101;
constexpr int kTexButtonPressed = 1102;
constexpr UINT kTextYes = 54;
constexpr UINT kTextNo = 55;

constexpr auto Texture = &SkinTexture;
} // namespace

CPanelMessageBox::CPanelMessageBox()
    : m_idControl(0), m_pfnAnswer(nullptr), m_pUser(nullptr), m_iStyle(-1), m_iWithIcon(0),
      m_dwAutoCloseMs(MESSAGE_BOX_NEVER_CLOSE), m_bCloseOnAnswer(0), m_dwShowTime(0), m_bBoxActive(0) {}

CPanelMessageBox::~CPanelMessageBox() = default;

BOOL CPanelMessageBox::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                  HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                  int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    SetSizeWH(W, H, FALSE);
    CTextureGL* bg = Texture(skin, kTexBackground);
    m_btnBackground.Initialize(0, this, bg, nullptr, bg, nullptr, bg, nullptr, bg, nullptr);
    m_btnBackground.SetSizeWH(W, H, FALSE);
    m_btnBackground.SetPos(0.0f, 0.0f, 0.0f, FALSE);

    m_imgIcon.Initialize(IDC_MSGBOX_ICON, this, Texture(skin, kTexIcon), nullptr, FALSE);
    m_imgIcon.SetPos(0.0f, 120.0f, 0.0f, FALSE);
    m_imgIcon.SetUniformScale(1.7f);

    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    // The origin is the screen's centre, with y upwards. On 800 x 480 the buttons sit at x -200
    // and 200, each 390 wide, which leaves 10 pixels between them; y is 100 - 240 = -140.
    struct {
        CButtonGL* button;
        int id;
        UINT text;
        float x;
    } buttons[2] = {{&m_btnYes, IDC_MSGBOX_BTN_YES, kTextYes, static_cast<float>(-W / 4)},
                    {&m_btnNo, IDC_MSGBOX_BTN_NO, kTextNo, static_cast<float>(W / 4)}};
    for (auto& b : buttons) {
        b.button->Initialize(b.id, this, Texture(skin, kTexButton), nullptr, Texture(skin, kTexButtonPressed),
                             nullptr, nullptr, nullptr, nullptr, nullptr);
        b.button->SetSizeWH(W / 2 - 10, 100, FALSE);
        b.button->SetPos(b.x, static_cast<float>(100 - H / 2), 0.0f, FALSE);
        const WCHAR* caption = GetResourceString(b.text);
        // A missing string resource falls back to a fixed English caption.
        b.button->SetCaption(caption ? caption : (b.id == IDC_MSGBOX_BTN_YES ? u"YES" : u"NO"), FALSE,
                             nullptr);
        b.button->SetCaptionSize(28, 28);
        b.button->SetSubCaptionSize(22);
        b.button->SetCaptionAlign(5, 0.0f, 0.0f);
        b.button->SetCaptionColor(kWhite, kWhite);
        b.button->SetNotify(PanelOnNotify, this);
        // Hidden until SetNotification gets a style other than -1.
        b.button->Show(FALSE, FALSE);
    }
    return TRUE;
}

void CPanelMessageBox::SetNotification(const MessageBoxRequest* request) {
    if (!request) return;
    m_idControl = request->idControl;
    m_pfnAnswer = request->pfnNotify;
    m_pUser = request->lpUserPara;
    m_iStyle = request->iStyle;
    m_strText1.Assign(request->pszText1);
    m_strText2.Assign(request->pszText2);
    m_iWithIcon = request->iWithIcon;
    m_dwAutoCloseMs = request->dwAutoCloseMs;
    m_bCloseOnAnswer = request->bCloseOnAnswer;
    // OnEnterPanel sets this again, so the time counts from the later of the two: a request at
    // tick 1000 entered at 1300 with a limit of 5000 closes after tick 6300.
    m_dwShowTime = GetTickCount();
    m_bBoxActive = 1;
    // There is no one-button style: -1 hides both, any other value shows both.
    m_btnYes.Show(m_iStyle != -1, FALSE);
    m_btnNo.Show(m_iStyle != -1, FALSE);
}

void CPanelMessageBox::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    m_dwShowTime = GetTickCount();
}

BOOL CPanelMessageBox::IsTransformDone() {
    // The box never moves: a YES or NO tapped while it still fades in is the user's answer, not a
    // touch to drop.
    return m_pTransitionPeer ? m_pTransitionPeer->IsTransformDone() : TRUE;
}

void CPanelMessageBox::ReturnToPrevious() {
    const int prev = GetPrevPanel();
    SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 0, 0,
               nullptr, 0);
}

void CPanelMessageBox::OnBack() {
    m_bBoxActive = 0;
    ReturnToPrevious();
}

void CPanelMessageBox::Close() {
    m_bBoxActive = 0;
    OnBack();
}

void CPanelMessageBox::Answer(int answer) {
    // The callback may ask for a new box at once: it gets what this request held.
    const ControlNotifyProc pfn = m_pfnAnswer;
    const int id = m_idControl;
    void* user = m_pUser;
    // Leaving comes before the callback. In the other order a callback that asks for a new box
    // would set m_bBoxActive, and OnBack would then clear it and switch away. Without
    // m_bCloseOnAnswer the page stays and its auto-close time runs on.
    if (m_bCloseOnAnswer) {
        m_bBoxActive = 0;
        OnBack();
    }
    if (pfn) pfn(id, answer, 0, nullptr, user);
}

void CPanelMessageBox::HandleControlMSG(int idControl, int wMsg, int, void*) {
    if (wMsg != NOTIFY_CLICK) return;
    if (idControl == IDC_MSGBOX_BTN_YES)
        Answer(kAnswerYes);
    else if (idControl == IDC_MSGBOX_BTN_NO)
        Answer(kAnswerNo);
}

void CPanelMessageBox::Render() {
    if (!BeginRender()) return;
    const int W = ScreenMetrics::Width();
    m_btnBackground.Render();
    if (m_iWithIcon == 1) m_imgIcon.Render();
    // With an icon both lines move down to clear it: from 160 to 40 and from 80 to -20.
    DrawCentredLine(m_pTextObject, this, m_strText1.GetText(), m_iWithIcon ? 40.0f : 160.0f, 1.0f, m_fAlpha,
                    W - 60);
    DrawCentredLine(m_pTextObject, this, m_strText2.GetText(), m_iWithIcon ? -20.0f : 80.0f, 0.8f, m_fAlpha,
                    W - 60);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 gives
    // 0x200, 512 ms. Clearing the flag first keeps later frames from asking for the switch again.
    if (m_bBoxActive && GetTickCount() - m_dwShowTime > m_dwAutoCloseMs) {
        m_bBoxActive = 0;
        ReturnToPrevious();
    }
    m_btnYes.Render();
    m_btnNo.Render();
    EndRender();
}
