/*
 * Shows a month calendar with OK and Cancel and has the calendar apply its date when OK is
 * pressed. The page keeps no date of its own: the calendar is set to today on each entry and asked
 * to apply itself on OK. Both buttons then share one way out, back to the General page.
 */
#include "settings/PanelSettingDate.h"

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/SettingListPage.h"

CPanelSettingDate::CPanelSettingDate() : CPanelSettingPage(SETTING_PAGE_DATE) {}
CPanelSettingDate::~CPanelSettingDate() = default;

BOOL CPanelSettingDate::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const int H = ScreenMetrics::Height();
    const int cw = InitFrame(H, FALSE);
    SetBackdrop(skin, 0, 0, static_cast<float>(cw), static_cast<float>(2 * H));
    const int font = static_cast<int>(30 * sx);
    // The row's centre is 45 px above the bottom edge. The last value is a second font size at 80
    // percent of the first, 24 for 30.
    BuildOkCancel(this, skin, m_btnOK, IDC_SETTING_BTN_SET_DATE_OK, m_btnCancel, IDC_SETTING_BTN_CANCEL_DATE,
                  {cw, static_cast<int>(12 * sx), static_cast<int>(80 * sy), 45 - static_cast<float>(H) / 2,
                   font, static_cast<int>(static_cast<float>(font) * 0.8f)});
    CalendarParams p{};
    p.width = cw - 20;
    // The calendar's height leaves out the 80 units of the button row: at a height of 480 and a
    // scale of 1 it gets 400.
    p.height = H - static_cast<int>(80 * sy);
    p.idButton = 65;
    p.idButtonPressed = 240;
    p.idIncreaseIcon = 83;
    p.idDecreaseIcon = 82;
    // Four components of 1 make opaque white, for the normal and the pressed caption alike.
    for (int i = 0; i < 4; ++i)
        p.captionColor[i] = p.captionColorPressed[i] = 1;
    m_calendar.Initialize(0, this, &p, skin, textObject);
    m_calendar.EnableNotify(FALSE);
    m_calendar.SetPos(0, 0, 0, FALSE);
    return TRUE;
}

// A date picked on an earlier visit and then cancelled doesn't come back, because the calendar
// starts from today again.
void CPanelSettingDate::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    m_calendar.SetToday();
}

void CPanelSettingDate::Render() {
    if (!BeginRender()) return;
    DrawBackdrop();
    // The casts give the braced list a single element type; without them its type couldn't be
    // deduced from two different pointer types.
    for (CControlGL* c : {static_cast<CControlGL*>(&m_calendar), static_cast<CControlGL*>(&m_btnOK),
                          static_cast<CControlGL*>(&m_btnCancel)}) {
        c->SetAlpha(m_fAlpha, FALSE);
        c->Render();
    }
    EndRender();
}

void CPanelSettingDate::HandleControlMSG(int idControl, int, int, void*) {
    if (idControl == IDC_SETTING_BTN_SET_DATE_OK) {
        DebugPrintf(
            u"APP:TEST:GUI:Settings: [CPanelSettingDate::HandleControlMSG]: IDC_SETTING_BTN_SET_DATE \r\n");
        m_calendar.ApplyDate();
    } else if (idControl == IDC_SETTING_BTN_CANCEL_DATE) {
        DebugPrintf(u"APP:TEST:GUI:Settings: [CPanelSettingDate::HandleControlMSG]: "
                    u"IDC_SETTING_BTN_CANCEL_DATE \r\n");
    } else {
        // Other ids leave here, so the page switch and the sound below belong to the two buttons
        // alone.
        return;
    }
    SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_GENERAL, nullptr, 0);
    PlaySoundEffect(0);
}
