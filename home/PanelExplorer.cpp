/*
 * Shows a file list and a corner button, and hands the file the user picks to a callback as one
 * path string. SetNotification stores the request and points the list at its path and filter.
 * Touches reach the base page first and then the list, whose selection is read back on release, so
 * no list notification is needed. ReportSelection builds the result for both the touch and the key
 * path. Back climbs one folder at a time and leaves the page only from the root.
 */
#include "home/PanelExplorer.h"

#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"

namespace {
constexpr int kTexCorner = 12;
constexpr int kTexCornerPressed = 95;
// Key events of the key-event service.
constexpr DWORD kEventRelease = 1;
constexpr DWORD kEventRepeat = 4;
constexpr DWORD kEventShort = 8;
} // namespace

CPanelExplorer::CPanelExplorer() : m_idControl(0), m_pfnResult(nullptr), m_pUser(nullptr) {}

CPanelExplorer::~CPanelExplorer() = default;

BOOL CPanelExplorer::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                int nCmdShow) {
    DebugPrintf(u"APP:MSG:GUI:Explorer: [CPanelExplorer::Initialize] \r\n");
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    SetSizeWH(W, H, FALSE);
    m_list.Initialize(0, this, skin);
    m_list.SetTextObject(textObject);
    m_btnSetting.Initialize(IDC_EXPLORER_BTN_SETTING, this, skin ? skin->GetTexture(kTexCorner) : nullptr,
                            nullptr, skin ? skin->GetTexture(kTexCornerPressed) : nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
    m_btnSetting.SetPos(static_cast<float>(W / 2 - 50), static_cast<float>(H / 2 - 50), 0.0f, FALSE);
    m_btnSetting.SetClickAnimation(TRUE);
    m_btnSetting.SetNotify(PanelOnNotify, this);
    return TRUE;
}

// The texts are copied first and the list is then fed from the copies, so the page does not lean
// on the request for them afterwards. A request without a callback is accepted; ReportSelection
// then does nothing.
void CPanelExplorer::SetNotification(const ExplorerRequest* request) {
    if (!request) return;
    m_idControl = request->idControl;
    m_pfnResult = request->pfnNotify;
    m_pUser = request->lpUserPara;
    m_strTitle.Assign(request->pszTitle);
    m_strPath.Assign(request->pszPath);
    m_strFilter.Assign(request->pszFilter);
    m_list.SetPath(m_strPath.GetText());
    m_list.SetFilter(m_strFilter.GetText());
    // The page reads the list on each release itself.
    m_list.EnableNotify(FALSE);
}

void CPanelExplorer::ReportSelection() {
    if (!m_pfnResult) return;
    // The page's own copy: the callback may ask for the explorer again.
    m_strResult.Assign(m_list.GetCurrentPath());
    // Folder and name are joined as they stand, so the folder must bring its own trailing
    // separator.
    m_strResult.Append(m_list.GetSelectedFile());
    // The pointer leads into m_strResult, which the next report overwrites; a receiver that needs
    // the text longer must copy it.
    m_pfnResult(m_idControl, NOTIFY_RESULT, 0, const_cast<WCHAR*>(m_strResult.GetText()), m_pUser);
}

BOOL CPanelExplorer::OnTouchDown(POINT pt) {
    const BOOL r = CPanelGL::OnTouchDown(pt);
    m_list.OnTouchDown(pt);
    return r;
}

BOOL CPanelExplorer::OnTouchMove(POINT pt) {
    const BOOL r = CPanelGL::OnTouchMove(pt);
    m_list.OnTouchMove(pt);
    return r;
}

BOOL CPanelExplorer::OnTouchUp(POINT pt) {
    const BOOL r = CPanelGL::OnTouchUp(pt);
    // The list handles the release before it is asked, so the tests below see the selection this
    // touch leaves. The release must also hit the selected row.
    m_list.OnTouchUp(pt);
    if (m_list.IsFileSelected() && m_list.IsSelectedItemHit(pt) && m_list.GetSelectedFile()) {
        // Read before the callback runs, because the callback may switch pages itself and the
        // return must go to the page that was previous before that.
        const int prev = GetPrevPanel();
        ReportSelection();
        SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 1,
                   0, nullptr, 0);
    }
    PlaySoundEffect(0);
    return r;
}

BOOL CPanelExplorer::OnKey(DWORD code, DWORD event) {
    if (code == kKeyOpen && event == kEventRelease) {
        m_list.OpenSelected();
        if (m_list.IsFileSelected() && m_list.GetSelectedFile()) ReportSelection();
    } else if ((code == kKeyNext || code == kKeyPrevious) &&
               (event == kEventRepeat || event == kEventShort)) {
        // Stepping reacts to short and repeated events, so holding the key runs through the list,
        // while opening waits for the release.
        if (code == kKeyNext)
            m_list.SelectNext();
        else
            m_list.SelectPrevious();
    }
    return TRUE;
}

void CPanelExplorer::OnBack() {
    if (m_list.IsAtRoot()) {
        const int prev = GetPrevPanel();
        SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 3,
                   0, nullptr, 0);
    } else {
        m_list.GoUp();
    }
}

void CPanelExplorer::HandleControlMSG(int idControl, int, int, void*) {
    if (idControl == IDC_EXPLORER_BTN_SETTING) SwitchPage(UI_CLASS_SETTING, -1, 3, 0, nullptr, 0);
}

void CPanelExplorer::Render() {
    if (!BeginRender()) return;
    m_list.Render();
    m_btnSetting.Render();
    EndRender();
}
