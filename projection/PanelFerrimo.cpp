/*
 * Runs a separate client program and keeps the page in step with it. Initialize creates a hidden
 * window and starts the client without showing it; the client's events come back through that
 * window's procedure to OnFerrimoMsg, which updates the state flags, tells the home page and the
 * UI window, and may go home. Render acts as the supervisor: it recreates a missing window,
 * restarts a client that has ended and raises the client's window while nothing is mirrored. The
 * hidden window, the running flag and the process object are static, so they are shared by all
 * instances. The window has to exist before the client starts, or early events have no receiver.
 */
#include "projection/PanelFerrimo.h"

#include "core/GlobalHelpers.h"
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/SkinGL.h"
#include "platform/Driver.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/WindowBus.h"

namespace {
constexpr const WCHAR* kHiddenClass = u"HiddenFerrimo";
constexpr const WCHAR* kClientName = u"Ferrimo";
// Milliseconds counted from m_dwEnterTime. Render waits this long before it touches the client,
// and AutoResume before it resumes music.
constexpr DWORD kStartDelayMs = 500;

// A null name counts as no match, so the device handlers can pass on their argument unchecked.
bool Contains(const WCHAR* name, const WCHAR* part) {
    return name && wcsstr16(name, part) != nullptr;
}
} // namespace

HWND CPanelFerrimo::s_hHiddenWnd = nullptr;
BOOL CPanelFerrimo::s_bClientRunning = 0;
CClientProcess CPanelFerrimo::s_client;

CPanelFerrimo::CPanelFerrimo() : CPanelPhoneClient(u"CPanelFerrimo") {}

CPanelFerrimo::~CPanelFerrimo() {
    DebugPrintf(u"MSG:[CPanelFerrimo::~CPanelFerrimo] \r\n");
    // The window stores a raw pointer to a page for its procedure, so it must not stay behind when
    // the page is freed. The timer is stopped first because it is addressed through the window's
    // handle, and the null handle makes the next Initialize or Render create a new window.
    if (s_hHiddenWnd) {
        KillTimer(s_hHiddenWnd, kTimerAutoResume);
        DestroyWindow(s_hHiddenWnd);
        s_hHiddenWnd = nullptr;
        // The client's handshake went with the window: a new page starts a client of its own.
        s_bClientRunning = 0;
        s_client.Close();
    }
    // Has to follow DestroyWindow: a class cannot be unregistered while a window of it still
    // exists.
    UnregisterClass(kHiddenClass, nullptr);
}

// The results are string literals, so the caller frees nothing. Language 3 with hidden set gives
// "-lan 2052 -h"; a word without a case of its own, such as 5, falls back to 1033.
const WCHAR* CPanelFerrimo::LanguageArgument(DWORD language, BOOL hidden) {
    switch (language) {
    case 2:
        return hidden ? u"-lan 1028 -h" : u"-lan 1028";
    case 3:
        return hidden ? u"-lan 2052 -h" : u"-lan 2052";
    case 4:
        return hidden ? u"-lan 1042 -h" : u"-lan 1042";
    case 7:
        return hidden ? u"-lan 2070 -h" : u"-lan 2070";
    case 11:
        return hidden ? u"-lan 1049 -h" : u"-lan 1049";
    default:
        return hidden ? u"-lan 1033 -h" : u"-lan 1033";
    }
}

BOOL CPanelFerrimo::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                               HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    DebugPrintf(u"MSG:[CPanelFerrimo::Initialize]: ++ \r\n");
    if (!s_hHiddenWnd) FerrimoInitSrv();
    if (!s_bClientRunning) FerrimoRunApp(0);
    // A nonzero status at start-up means the home page can be told at once, without waiting for a
    // client event. The 1 travels in the pointer argument itself and is not an address;
    // FE_PHONE_PLUGOUT sends nullptr, that is 0, through the same call.
    if (FerrimoDeviceStatusCheck() && g_pGUI) {
        int shown = 1;
        g_pGUI->ForwardToHome(75, 0, 16, reinterpret_cast<void*>(static_cast<intptr_t>(shown)));
    }
    InitWaitingScreen(skin);
    return TRUE;
}

BOOL CPanelFerrimo::FerrimoInitSrv() {
    DebugPrintf(u"MSG:[CPanelFerrimo::FerrimoInitSrv]\r\n");
    WNDCLASS wc{};
    wc.lpfnWndProc = &CPanelFerrimo::HiddenWndProc;
    wc.lpszClassName = kHiddenClass;
    if (!RegisterClass(&wc) && GetLastError() != 1410 /* already registered */) {
        DebugPrintf(u"ERR:[CPanelFerrimo::FerrimoInitSrv] RegisterClass ERROR:%d\r\n",
                    static_cast<int>(GetLastError()));
        return FALSE;
    }
    // A 1x1 popup without WS_VISIBLE, so it receives messages and timers but is not seen. The last
    // argument hands this page to WM_CREATE, where the procedure picks it up.
    s_hHiddenWnd =
        CreateWindowEx(0, kHiddenClass, kHiddenClass, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, this);
    DebugPrintf(u"MSG:[CPanelFerrimo::FerrimoInitSrv] m_hwndFerrimoNotify[%x]\r\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(s_hHiddenWnd)));
    return s_hHiddenWnd != nullptr;
}

// Static, as a window procedure has no object of its own; the page is recovered from the window's
// user data. Until WM_CREATE has stored it, page is null and messages go to DefWindowProc.
LRESULT CPanelFerrimo::HiddenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Zero lets the creation go on; -1 here would make CreateWindowEx return null.
        return 0;
    }
    auto* page = reinterpret_cast<CPanelFerrimo*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (page && msg == WM_FERRIMO_NOTIFY) {
        page->OnFerrimoMsg(wParam, lParam, plat::GetBusSenderPid());
        return 0;
    }
    if (page && msg == WM_TIMER && wParam == kTimerAutoResume) {
        page->OnAutoResumeTimer();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A shown start goes through ShellExecute and a hidden one through Create with " -h" added. After
// a failure s_bClientRunning is left as it was, so a later Render tries again.
BOOL CPanelFerrimo::FerrimoRunApp(BOOL show) {
    const WCHAR* args = LanguageArgument(Word(Settings::idLanguage), !show);
    BOOL ok;
    if (show) {
        ok = s_client.ShellExecute(kClientPath, args);
        if (ok)
            DebugPrintf(u"MSG:[CPanelFerrimo::FerrimoRunApp]: ShellExecuteEx %s SUCCEED\r\n", kClientPath);
        else
            DebugPrintf(u"ERR:[CPanelFerrimo::FerrimoRunApp] ShellExecuteEx %s ERROR\r\n", kClientPath);
    } else {
        ok = s_client.Create(kClientPath, args);
        if (ok)
            DebugPrintf(u"MSG:[CPanelFerrimo::FerrimoRunApp] CreateProcess SUCCEED:%s\r\n", kClientPath);
        else
            DebugPrintf(u"ERR:[CPanelFerrimo::FerrimoRunApp] CreateProcess ERROR:%s\r\n", kClientPath);
    }
    if (ok) {
        // Set as soon as the launch succeeds, not when FE_PROCESS_START arrives; otherwise Render
        // would launch again on the next frame while the client is still starting.
        s_bClientRunning = 1;
        m_dwStartTime = GetTickCount();
    }
    return ok;
}

// The window is looked up on each call, since a restarted client has a new one. If it is not the
// client's, m_bClientShown keeps its value.
void CPanelFerrimo::FerrimoShowWindow(BOOL show) {
    HWND h = FindWindow(kClientName, kClientName);
    // Another program's window of that name is not the client's.
    if (!s_client.OwnsWindow(h)) return;
    if (show) {
        // 0x43 is SWP_NOSIZE, SWP_NOMOVE and SWP_SHOWWINDOW, so the zero position and size are
        // ignored. The hiding call below uses 0x83, with SWP_HIDEWINDOW in place of
        // SWP_SHOWWINDOW.
        if (SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, 0x43)) {
            m_bClientShown = 1;
        } else {
            DebugPrintf(u"ERR:[CPanelFerrimo::FerrimoShowWindow] SetWindowPos failed\r\n");
            m_bClientShown = 0;
        }
        ShowWindow(h, SW_SHOW);
        SetForegroundWindow(h);
    } else if (SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, 0x83)) {
        m_bClientShown = 0;
    } else {
        DebugPrintf(u"ERR:[CPanelFerrimo::FerrimoShowWindow] SetWindowPos failed\r\n");
        m_bClientShown = 1;
    }
}

// Zero stands both for a device that cannot be opened or queried and for a driver that reports
// zero; callers cannot tell these apart.
DWORD CPanelFerrimo::FerrimoDeviceStatusCheck() {
    HANDLE h = CreateFile(u"ADB1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) {
        DebugPrintf(u"MSG:[CPanelFerrimo::FerrimoDeviceStatusCheck]: failed to activate device: %d\r\n",
                    static_cast<int>(GetLastError()));
        return 0;
    }
    DWORD status = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(h, IOCTL_ADB_STATUS, nullptr, 0, &status, sizeof(status), &returned, nullptr))
        status = 0;
    CloseHandle(h);
    return status;
}

BOOL CPanelFerrimo::PostMsgToClient(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = FindWindow(kClientName, kClientName);
    if (!s_client.OwnsWindow(h)) {
        DebugPrintf(u"ERR:[CPanelFerrimo::PostMsgToClient]: FindWindow failed.\r\n");
        return FALSE;
    }
    // PostMessage does not wait: TRUE means the message was queued, not that the client has acted
    // on it.
    return PostMessage(h, message, wParam, lParam);
}

void CPanelFerrimo::OnFerrimoMsg(WPARAM event, LPARAM param, DWORD senderPid) {
    // The page's own internal quit comes from this process; everything else only from the client.
    if (event == FERRIMO_INNER_QUIT && senderPid == 0) {
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >INER_QUIT\r\n");
        return;
    }
    if (!s_client.IsClient(senderPid)) {
        DebugPrintf(u"WAR:[CPanelFerrimo::OnFerrimoMsg] >event %X from pid %u refused\r\n",
                    static_cast<unsigned>(event), static_cast<unsigned>(senderPid));
        return;
    }
    // The class is the high word of the panel id: class 18 with page 0xFFFF is 0x12FFFF, and
    // shifting by 16 gives 18 again.
    const int shownClass = static_cast<int>(Word(Settings::idCurPanel) >> 16);
    switch (event) {
    case FE_PHONE_PLUGIN:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PHONE_PLUGIN\r\n");
        break;
    case FE_PHONE_PLUGOUT:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PHONE_PLUGOUT\r\n");
        // Clearing this makes Render draw the waiting screen again and resume raising the client's
        // window.
        m_bInteractive = 0;
        if (g_pGUI) g_pGUI->ForwardToHome(75, 0, 16, nullptr);
        if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 22, 0);
        // Goes home just when this page is showing, so unplugging the phone does not pull the user
        // off another page.
        if (shownClass == UI_CLASS_FERRIMO) GoHome();
        break;
    case FE_PROCESS_START:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PROCESS_START\r\n");
        m_bProcessStarted = 1;
        break;
    case FE_PROCESS_EXIT:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PROCESS_EXIT\r\n");
        // With the flag cleared, the next Render that passes its start delay launches a new
        // client.
        s_bClientRunning = 0;
        m_bProcessStarted = 0;
        m_bInteractive = 0;
        if (m_iLastPowerState == 1) GoHome();
        break;
    case FE_INTERACTIVE_START:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_INTERACTIVE_START\r\n");
        if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 22, 1);
        if (g_pGUI) g_pGUI->ForwardToHome(75, 0, 16, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
        m_bInteractive = 1;
        break;
    case FE_INTERACTIVE_EXIT:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_INTERACTIVE_EXIT\r\n");
        m_bInteractive = 0;
        if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 22, 0);
        break;
    case FEST_GUI_MIN:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FEST_GUI_MIN\r\n");
        if (m_iLastPowerState == 1) GoHome();
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >Param Error [%X]!!!\r\n",
                    static_cast<unsigned>(event));
        break;
    case FEST_FOCUS_CHANGE:
        m_iFocus = static_cast<int>(param);
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FEST_FOCUS_CHANGE [%d]\r\n", m_iFocus);
        break;
    default:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >Param Error [%X]!!!\r\n",
                    static_cast<unsigned>(event));
        break;
    }
}

void CPanelFerrimo::Render() {
    if (!BeginRender()) return;
    // What to do while nothing is mirrored: the picture and the hint under it.
    if (!m_bLeaving && !m_bInteractive) RenderWaitingScreen(TRUE);
    // Unsigned subtraction stays right when the tick counter wraps: entered at 0xFFFFFF00 and now
    // 0x100 gives 0x200, or 512 ms, which is past the 500 ms delay.
    if (IsFullyShown() && GetTickCount() - m_dwEnterTime > kStartDelayMs) {
        if (!s_hHiddenWnd) {
            DebugPrintf(u"MSG:[CPanelFerrimo::Render] FerrimoInitSrv\r\n");
            FerrimoInitSrv();
        }
        // A client that ended without telling is started again too.
        if (s_bClientRunning && !s_client.IsRunning()) s_bClientRunning = 0;
        if (!s_bClientRunning) {
            DebugPrintf(u"MSG:[CPanelFerrimo::Render] FerrimoRunApp\r\n");
            FerrimoRunApp(1);
        } else if (!m_bInteractive) {
            DebugPrintf(u"MSG:[CPanelFerrimo::Render] FerrimoShowWindow\r\n");
            FerrimoShowWindow(1);
        }
    }
    EndRender();
}

void CPanelFerrimo::OnEnterPanel(int param, int type, CObjectGL* reference) {
    EnterClientPage(param, type, reference);
}

void CPanelFerrimo::OnQuitPanel(int param, int type, CObjectGL* reference) {
    QuitClientPage(param, type, reference);
    // Hides the window but leaves the process running, so coming back needs no new start.
    FerrimoShowWindow(0);
}

// TRUE means nothing is left to do: no resume was armed, or the music has been resumed. FALSE
// means not yet, for example 300 ms after entering, or later while the client is not interactive.
BOOL CPanelFerrimo::AutoResume() {
    if (!m_bResumeArmed) return TRUE;
    const DWORD since = GetTickCount() - m_dwEnterTime;
    if (m_bInteractive && since > kStartDelayMs) {
        ResumePhoneMusic();
        return TRUE;
    }
    DebugPrintf(u"ERR:[CPanelFerrimo::AutoResume]: m_bInteractive:%d Tick:%d\r\n", m_bInteractive,
                static_cast<int>(since));
    return FALSE;
}

BOOL CPanelFerrimo::OnKey(DWORD code, DWORD event) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnKey] idKey[%d]\r\n", static_cast<int>(code));
    OnMusicKey(code, event);
    return TRUE;
}

void CPanelFerrimo::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    DebugPrintf(u"MSG:[CPanelFerrimo::OnSystemPowerStatePrepare] idState[%d]\r\n", state);
    // OnFerrimoMsg reads this when the client exits or minimises, and goes home just in state 1,
    // which is also the initial value.
    m_iLastPowerState = state;
}

void CPanelFerrimo::OnMuteAudio(BOOL mute) {
    MuteWhenSource(UI_CLASS_FERRIMO, mute);
}

void CPanelFerrimo::OnDeviceArrivedReady(LPCWSTR name) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnDeviceArrivedReady]:%s \r\n", name ? name : u"");
    if (Contains(name, u"FRD1") && (Word(Settings::idCurPanel) >> 16) != UI_CLASS_FERRIMO) {
        SwitchPage(UI_CLASS_FERRIMO, 0xFFFF, 1, 0, nullptr, 0);
        // Raises the window without Render's delay. If the client has no window yet the call does
        // nothing, and Render raises it later.
        FerrimoShowWindow(1);
    }
}

void CPanelFerrimo::OnDeviceRemovedReady(LPCWSTR name) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnDeviceRemovedReady]:%s \r\n", name ? name : u"");
    // Tests the current audio source, not the page on screen, and asks for the power state now
    // instead of using m_iLastPowerState.
    if (Contains(name, u"FRD1:") && GetPowerState() == 1 &&
        GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_FERRIMO)
        GoHome();
}
