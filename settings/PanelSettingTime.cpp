/*
 * Shows an editable clock with OK and Cancel, and either writes the edit or drops it. Both buttons
 * first settle the edit in the clock control and then switch to the General page. OnQuitPanel
 * commits too, so the order matters: an edit that is not wanted has to be cancelled before the
 * page is left.
 */
#include "settings/PanelSettingTime.h"

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/SettingListPage.h"

CPanelSettingTime::CPanelSettingTime() : CPanelSettingPage(SETTING_PAGE_TIME) {}
CPanelSettingTime::~CPanelSettingTime() = default;

BOOL CPanelSettingTime::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const int cw = InitFrame(H, FALSE);
    SetBackdrop(skin, 0, 0, static_cast<float>(cw), static_cast<float>(2 * H));
    BuildOkCancel(this, skin, m_btnOK, IDC_SETTING_BTN_SET_TIME_OK, m_btnCancel, IDC_SETTING_BTN_CANCEL_TIME,
                  {cw, 12, static_cast<int>(80 * sy), 45 - static_cast<float>(H) / 2, 28, 22});
    ClockParams p{};
    // The clock takes the screen less a margin: 800 by 480 at scale 1 gives 540 by 460.
    p.width = static_cast<int>(static_cast<float>(W) - 260 * sx);
    p.height = static_cast<int>(static_cast<float>(H) - 20 * sy);
    p.readOnly = 0;
    p.idFace = 91;
    p.idHourHand = 92;
    p.idMinuteHand = 93;
    p.idSecondHand = 94;
    p.idButton = 606;
    p.idButtonPressed = 607;
    p.idUpIcon = 83;
    p.idDownIcon = 82;
    for (int i = 0; i < 4; ++i)
        p.captionColor[i] = p.captionColorSelected[i] = 1;
    p.faceScale = 1.0f;
    m_clock.Initialize(0, this, &p, skin, textObject);
    // HandleControlMSG acts on the two button ids alone, so notices from the clock would have no
    // use here.
    m_clock.EnableNotify(FALSE);
    m_clock.SetPos(0, 80 * sy, 0, FALSE);
    return TRUE;
}

// The commit has no condition of its own; it relies on the Cancel branch having dropped its edit
// already.
void CPanelSettingTime::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    m_clock.CommitTime();
}

void CPanelSettingTime::Render() {
    if (!BeginRender()) return;
    DrawBackdrop();
    for (CControlGL* c : {static_cast<CControlGL*>(&m_clock), static_cast<CControlGL*>(&m_btnOK),
                          static_cast<CControlGL*>(&m_btnCancel)}) {
        // The page's alpha is handed on at every frame, so the clock and the buttons fade together
        // with the page.
        c->SetAlpha(m_fAlpha, FALSE);
        c->Render();
    }
    EndRender();
}

void CPanelSettingTime::HandleControlMSG(int idControl, int, int, void*) {
    if (idControl == IDC_SETTING_BTN_SET_TIME_OK) {
        DebugPrintf(
            u"APP:TEST:GUI:Settings: [CPanelSettingTime::HandleControlMSG]: IDC_SETTING_BTN_SET_TIME \r\n");
        m_clock.CommitTime();
    } else if (idControl == IDC_SETTING_BTN_CANCEL_TIME) {
        DebugPrintf(u"APP:TEST:GUI:Settings: [CPanelSettingTime::HandleControlMSG]: "
                    u"IDC_SETTING_BTN_CANCEL_TIME \r\n");
        // A cancelled edit is dropped: it would otherwise be written when the screen is next left
        // from this page.
        m_clock.CancelEdit();
    } else {
        // Any other control must not reach the page switch and the sound below.
        return;
    }
    SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_GENERAL, nullptr, 0);
    PlaySoundEffect(0);
}
