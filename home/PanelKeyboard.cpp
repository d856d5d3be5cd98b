/*
 * Runs the full-screen typing page for one request at a time and hands the typed text back through
 * that request's callback. SetNotification stores the callback, its user pointer and the leave
 * flag, then fills and shows the keyboard, which Initialize leaves hidden. Each touch goes to the
 * base panel and then to the keyboard, and the release decides whether the text is reported, the
 * page is left, or neither.
 */
#include "home/PanelKeyboard.h"

#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"

namespace {
constexpr int kTexBackground = 65;
constexpr int kTexKey = 79;
constexpr int kTexKeyPressed = 242;
} // namespace

CPanelKeyboard::CPanelKeyboard()
    : m_idControl(0), m_pfnResult(nullptr), m_pUser(nullptr), m_bReturnAfterOK(1) {}

CPanelKeyboard::~CPanelKeyboard() = default;

BOOL CPanelKeyboard::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    SetSizeWH(W, H, FALSE);
    // Without a skin the background gets null textures and the page is still set up.
    CTextureGL* bg = skin ? skin->GetTexture(kTexBackground) : nullptr;
    m_btnBackground.Initialize(0, this, bg, nullptr, bg, nullptr, bg, nullptr, bg, nullptr);
    m_btnBackground.SetSizeWH(W, H, FALSE);
    m_btnBackground.SetPos(0.0f, 0.0f, 0.0f, FALSE);
    const KeyBoardParams params{W,
                                H,
                                kTexKey,
                                kTexKeyPressed,
                                {0.7421875f, 0.7421875f, 0.7421875f, 1.0f},
                                {0.7421875f, 0.7421875f, 0.7421875f, 1.0f}};
    m_keyboard.Initialize(0, this, &params, skin, textObject);
    m_keyboard.Show(FALSE, FALSE);
    return TRUE;
}

void CPanelKeyboard::SetNotification(const KeyboardRequest* request) {
    if (!request) return;
    DebugPrintf(u"CPanelKeyboard::SetNotification: title:%s\r\n",
                request->pszTitle ? request->pszTitle : u"");
    m_idControl = request->idControl;
    m_pfnResult = request->pfnNotify;
    m_pUser = request->lpUserPara;
    m_bReturnAfterOK = request->bReturnAfterOK;
    m_keyboard.SetTitle(request->pszTitle);
    m_keyboard.SetText(request->pszText);
    m_keyboard.SetMode(request->iMode);
    m_keyboard.SetMaxLength(request->iMaxLength);
    // The page reads the keyboard on each release itself.
    m_keyboard.EnableNotify(FALSE);
    m_keyboard.Show(TRUE, FALSE);
}

void CPanelKeyboard::ReturnToPrevious() {
    // The previous page is one packed number; the macros split it into the class and page that
    // SwitchPage takes.
    const int prev = GetPrevPanel();
    SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 0, 0,
               nullptr, 0);
}

BOOL CPanelKeyboard::OnTouchDown(POINT pt) {
    const BOOL r = CPanelGL::OnTouchDown(pt);
    m_keyboard.OnTouchDown(pt);
    return r;
}

BOOL CPanelKeyboard::OnTouchUp(POINT pt) {
    const BOOL r = CPanelGL::OnTouchUp(pt);
    // The keyboard handles the release before the page tests its keys and reads its text; the
    // value returned is the base panel's alone.
    m_keyboard.OnTouchUp(pt);
    if (m_keyboard.IsOkKeyHit(pt)) {
        // A copy: the callback may ask for the keyboard again, which replaces the keyboard's text.
        m_strResult.Assign(m_keyboard.GetText() ? m_keyboard.GetText() : u"");
        // Read before the call as well: a new request made inside the callback overwrites these
        // members, and whether to leave belongs to the request just answered.
        const ControlNotifyProc pfn = m_pfnResult;
        const int leave = m_bReturnAfterOK;
        if (pfn) pfn(m_idControl, NOTIFY_RESULT, 0, const_cast<WCHAR*>(m_strResult.GetText()), m_pUser);
        if (leave) ReturnToPrevious();
    } else if (m_keyboard.IsCloseKeyHit(pt)) {
        ReturnToPrevious();
    }
    // Sounds on every release that gets here, also one that hit neither key.
    PlaySoundEffect(0);
    return r;
}

void CPanelKeyboard::Render() {
    if (!BeginRender()) return;
    m_btnBackground.Render();
    m_keyboard.Render();
    EndRender();
}
