/*
 * Starts a phone client that draws in its own window and keeps this page in step with it. Client
 * reports enter through OnInit, OnConnect and OnWindowStatus on the link's thread, are posted to a
 * hidden window and end in the Handle methods, which update the flags, tell the home page and
 * switch pages. Render drives the other direction: it launches the client, notices when it has
 * ended and asks for its window once that is ready. The notify window must exist before the link
 * opens and must outlive it.
 */
#include "projection/PanelNubRel.h"

#include "core/GlobalHelpers.h"
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {
constexpr const WCHAR* kNotifyClass = u"NubRelNotify";
constexpr UINT kMsgInit = WM_APP + 1;
constexpr UINT kMsgConnect = WM_APP + 2;
constexpr UINT kMsgWindowStatus = WM_APP + 3;
constexpr DWORD kStartDelayMs = 200;
constexpr DWORD kResumeDelayMs = 500;

const WCHAR* TrueFalse(bool v) {
    return v ? u"true" : u"false";
}
} // namespace

CPanelNubRel::CPanelNubRel() : CPanelPhoneClient(u"CPanelNubRel") {}

// The order matters: the listener and the sender check both lead back to this object, so they are
// detached before the link closes. The link itself is not deleted, because the page only borrows
// it.
CPanelNubRel::~CPanelNubRel() {
    DebugPrintf(u"MSG:[CPanelNubRel::~CPanelNubRel] \r\n");
    if (m_pLink) {
        m_pLink->SetListener(nullptr);
        m_pLink->SetSenderCheck(nullptr);
        m_pLink->Close(); // joins the reader before this page goes
    }
    // Destroyed only after Close has joined the reader, since the reader's callbacks post to this
    // handle. The class is unregistered last because that fails while a window of the class still
    // exists.
    if (m_hNotifyWnd) DestroyWindow(m_hNotifyWnd);
    UnregisterClass(kNotifyClass, nullptr);
}

void CPanelNubRel::EnableSwap(BOOL enable) {
    if (g_pGUI) g_pGUI->EnableSwap(enable);
}

BOOL CPanelNubRel::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                              HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    DebugPrintf(u"MSG:[CPanelNubRel::Initialize]: ++ \r\n");
    WNDCLASS wc{};
    wc.lpfnWndProc = &CPanelNubRel::NotifyWndProc;
    wc.lpszClassName = kNotifyClass;
    RegisterClass(&wc);
    // Created before the link opens, so that the first report already has a window to go to. The
    // last argument, this, comes back in WM_CREATE as lpCreateParams.
    m_hNotifyWnd =
        CreateWindowEx(0, kNotifyClass, kNotifyClass, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, this);
    // A link given earlier through SetLink is kept; the shared instance is only the fallback.
    if (!m_pLink) m_pLink = CIPCApp::GetInstance();
    // The link acts only while the client this page started runs.
    m_pLink->SetSenderCheck([this] { return m_client.IsRunning() != FALSE; });
    if (!m_pLink->Open(this)) {
        DebugPrintf(u"MSG:[CPanelNubRel::Initialize]: CIPCApp Init failed!\r\n");
        return FALSE;
    }
    NubrelRunApp();
    if (g_pGUI) g_pGUI->ForwardToHome(81, 0, 16, nullptr);
    InitWaitingScreen(skin);
    return TRUE;
}

// WM_CREATE stores the page pointer in the window, and later messages read it back. Messages that
// arrive before WM_CREATE find a null pointer and fall through to DefWindowProc.
LRESULT CPanelNubRel::NotifyWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    auto* page = reinterpret_cast<CPanelNubRel*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    // Only this process posts these (the bus refuses them from outside: not scalar messages).
    if (page) {
        switch (msg) {
        case kMsgInit:
            page->HandleInit(wParam != 0);
            return 0;
        case kMsgConnect:
            page->HandleConnect(wParam != 0);
            return 0;
        case kMsgWindowStatus:
            page->HandleWindowStatus(wParam != 0);
            return 0;
        case WM_TIMER:
            if (wParam == kTimerAutoResume) {
                page->OnAutoResumeTimer();
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// PostMessage returns without waiting for the UI thread. A SendMessage here could deadlock with
// the destructor, which waits on the UI thread for the reader to finish.
void CPanelNubRel::OnInit(bool init) {
    PostMessage(m_hNotifyWnd, kMsgInit, init, 0);
}
void CPanelNubRel::OnConnect(bool connect) {
    PostMessage(m_hNotifyWnd, kMsgConnect, connect, 0);
}
void CPanelNubRel::OnWindowStatus(bool show) {
    PostMessage(m_hNotifyWnd, kMsgWindowStatus, show, 0);
}

void CPanelNubRel::HandleInit(bool init) {
    DebugPrintf(u"MSG:[CPanelNubRel::OnInit] init = %s\r\n", TrueFalse(init));
}

void CPanelNubRel::HandleConnect(bool connect) {
    DebugPrintf(u"MSG:[CPanelNubRel::OnConnect] connect = %s\r\n", TrueFalse(connect));
    m_bConnected = connect;
    // The high word of idCurPanel is the UI class: 0x160000 >> 16 gives 22, this page's class.
    const bool shown = (Word(Settings::idCurPanel) >> 16) == UI_CLASS_NUBREL;
    if (connect && !shown) SwitchPage(UI_CLASS_NUBREL, 0xFFFF, 1, 0, nullptr, 0);
    // A lost connection leaves the page only in power state 1 and only if this page is showing, so
    // another page is not interrupted.
    if (!connect && GetPowerState() == 1 && shown) GoHome();
}

void CPanelNubRel::HandleWindowStatus(bool show) {
    DebugPrintf(u"MSG:[CPanelNubRel::OnWindowStatus] enable = %s\r\n", TrueFalse(show));
    m_bClientWindowStatus = show;
    // The flag itself travels in the pointer argument, as 0 or 1, and is not an address. The
    // nullptr passed from Initialize and OnDeviceRemovedReady therefore means "not shown".
    if (g_pGUI) g_pGUI->ForwardToHome(81, 0, 16, reinterpret_cast<void*>(static_cast<intptr_t>(show)));
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 17, show);
    if (!show && GetPowerState() == 1 && (Word(Settings::idCurPanel) >> 16) == UI_CLASS_NUBREL) GoHome();
}

// A failed launch leaves m_bClientStarted at 0, so Render tries again on a later frame.
BOOL CPanelNubRel::NubrelRunApp() {
    if (m_client.ShellExecute(kClientPath, nullptr)) {
        DebugPrintf(u"MSG:[CPanelNubRel::NubrelRunApp]: ShellExecuteEx %s SUCCEED\r\n", kClientPath);
        m_bClientStarted = 1;
        return TRUE;
    }
    DebugPrintf(u"ERR:[CPanelNubRel::NubrelRunApp] ShellExecuteEx %s ERROR\r\n", kClientPath);
    return FALSE;
}

// Swapping is switched off before the client is asked to show itself and stays off while its
// window is up. A refused show, or any hide request, switches it on again. If the hide request
// fails, m_bClientShown stays 1.
void CPanelNubRel::NubrelShowWindow(BOOL show) {
    if (!m_bConnected || !m_pLink) return;
    DebugPrintf(u"MSG:[CPanelNubRel::NubrelShowWindow] bShow = %d\r\n", show);
    if (show) {
        EnableSwap(0);
        if (m_pLink->ShowWindow(true)) {
            m_bClientShown = 1;
            return;
        }
        m_bClientShown = 0;
    } else {
        m_bClientShown = m_pLink->ShowWindow(false) ? 0 : 1;
    }
    EnableSwap(1);
}

void CPanelNubRel::Render() {
    if (!BeginRender()) return;
    if (!m_bConnected) RenderWaitingScreen(FALSE);
    // Unsigned subtraction survives the tick counter's wrap: entry at 0xFFFFFFF0 and now at 0x100
    // gives 0x110, or 272 ms, which is past the 200 ms delay.
    if (IsFullyShown() && GetTickCount() - m_dwEnterTime > kStartDelayMs) {
        if (m_bClientStarted && !m_client.IsRunning()) { // it ended: its window went with it
            m_bClientStarted = 0;
            m_bClientShown = 0;
            m_bConnected = 0;
        }
        // A frame either launches the client or asks for its window, not both, so a new process is
        // first queried on a later frame.
        if (!m_bClientStarted) {
            DebugPrintf(u"MSG:[CPanelNubRel::Render] NubrelRunApp\r\n");
            NubrelRunApp();
        } else if (!m_bClientShown && m_pLink && m_pLink->IsClientWindowShown()) {
            NubrelShowWindow(1);
        }
    }
    EndRender();
}

void CPanelNubRel::OnEnterPanel(int param, int type, CObjectGL* reference) {
    // Cleared on entry so that Render requests the client window again for this visit.
    m_bClientShown = 0;
    // The resume timer starts on every entry, as the easy-connect page's does.
    EnterClientPage(param, type, reference);
}

void CPanelNubRel::OnQuitPanel(int param, int type, CObjectGL* reference) {
    QuitClientPage(param, type, reference);
    NubrelShowWindow(0);
}

BOOL CPanelNubRel::AutoResume() {
    // With nothing armed this reports TRUE, which makes OnAutoResumeTimer stop the timer.
    if (!m_bResumeArmed) return TRUE;
    const DWORD since = GetTickCount() - m_dwEnterTime;
    // The timer period is also 500 ms, so a tick at exactly 500 is refused and the next one, near
    // 1000, goes through.
    if (since <= kResumeDelayMs) {
        DebugPrintf(u"ERR:[CPanelNubRel::AutoResume]: Tick:%d\r\n", static_cast<int>(since));
        return FALSE;
    }
    ResumePhoneMusic();
    return TRUE;
}

BOOL CPanelNubRel::OnKey(DWORD code, DWORD event) {
    DebugPrintf(u"MSG:[CPanelNubRel::OnKey] idKey[%d]\r\n", static_cast<int>(code));
    // These two codes bypass the music keys: event 8 passes a home key to the client, event 32
    // leaves the page.
    if (code == 102 || code == 629) {
        if (event == 8 && m_pLink) m_pLink->SendHomeKey();
        if (event == 32) GoHome();
    } else {
        OnMusicKey(code, event);
    }
    return TRUE;
}

void CPanelNubRel::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    DebugPrintf(u"MSG:[CPanelNubRel::OnSystemPowerStatePrepare] idState[%d]\r\n", state);
    if (state == 3) NubrelShowWindow(0);
}

void CPanelNubRel::OnMuteAudio(BOOL mute) {
    MuteWhenSource(UI_CLASS_NUBREL, mute);
}

void CPanelNubRel::OnDeviceArrivedReady(LPCWSTR name) {
    DebugPrintf(u"MSG:[CPanelNubRel::OnDeviceArrivedReady]:%s \r\n", name ? name : u"");
}

void CPanelNubRel::OnDeviceRemovedReady(LPCWSTR name) {
    DebugPrintf(u"MSG:[CPanelNubRel::OnDeviceRemovedReady]:%s \r\n", name ? name : u"");
    // Only device names containing "AAC" concern this page; a null name is ignored. The state is
    // then reset here without waiting for a report from the client.
    if (!name || !wcsstr16(name, u"AAC")) return;
    m_bConnected = 0;
    m_bClientWindowStatus = 0;
    if (g_pGUI) g_pGUI->ForwardToHome(81, 0, 16, nullptr);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 17, 0);
    if (GetPowerState() == 1 && (Word(Settings::idCurPanel) >> 16) == UI_CLASS_NUBREL) GoHome();
}
