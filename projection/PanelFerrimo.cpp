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
constexpr UINT_PTR kTimerAutoResume = 101;
constexpr DWORD kAutoResumeMs = 500;
constexpr int kAutoResumeRetries = 6;
constexpr DWORD kStartDelayMs = 500;
constexpr UINT kStrConnectMhl = 87;
constexpr UINT kStrConnectCable = 82;
constexpr int kTexImage = 128;
constexpr int kTexSpinner = 713;
constexpr DWORD kLevelNormal = 0x10064;
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

bool Contains(const WCHAR* name, const WCHAR* part) {
    return name && wcsstr16(name, part) != nullptr;
}
} // namespace

HWND CPanelFerrimo::s_hHiddenWnd = nullptr;
BOOL CPanelFerrimo::s_bClientRunning = 0;
CClientProcess CPanelFerrimo::s_client;

CPanelFerrimo::CPanelFerrimo() = default;

CPanelFerrimo::~CPanelFerrimo() {
    DebugPrintf(u"MSG:[CPanelFerrimo::~CPanelFerrimo] \r\n");
    if (s_hHiddenWnd) {
        KillTimer(s_hHiddenWnd, kTimerAutoResume);
        DestroyWindow(s_hHiddenWnd);
        s_hHiddenWnd = nullptr;
        // The client's handshake went with the window: a new page starts a client of its own.
        s_bClientRunning = 0;
        s_client.Close();
    }
    UnregisterClass(kHiddenClass, nullptr);
}

DWORD CPanelFerrimo::Word(int index) const {
    auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr;
    return s ? s->GetWord(index) : 0;
}

void CPanelFerrimo::GoHome(int animation) {
    SwitchPage(UI_CLASS_HOME, 0, animation, 0, nullptr, 0);
}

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
    if (FerrimoDeviceStatusCheck() && g_pGUI) {
        int shown = 1;
        g_pGUI->ForwardToHome(75, 0, 16, reinterpret_cast<void*>(static_cast<intptr_t>(shown)));
    }
    m_btnText.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // 48 high, not 32: Persian and Chinese glyphs of the 28-pixel font are taller than 32 pixels.
    m_btnText.SetSizeWH(800, 48, FALSE);
    m_btnText.SetCaptionSize(28, 28);
    m_btnText.SetSubCaptionSize(22);
    m_btnText.ShowBackground(FALSE);
    m_btnText.SetCaptionAlign(5, 0.0f, 0.0f);
    m_btnText.SetCaptionColor(kWhite, kWhite);
    const WCHAR* text = GetResourceString(kStrConnectMhl);
    m_btnText.SetCaption(text ? text : u"", FALSE, nullptr);
    m_btnText.SetPos(0.0f, -70.0f, 0.0f, FALSE);
    m_image.Initialize(0, this, skin ? skin->GetTexture(kTexImage) : nullptr, nullptr, FALSE);
    m_image.SetUniformScale(1.4f);
    m_image.SetPos(0.0f, 80.0f, 0.0f, FALSE);
    m_spinner.Initialize(0, this, skin ? skin->GetTexture(kTexSpinner) : nullptr, nullptr, FALSE);
    m_spinner.SetUniformScale(1.8f);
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
    s_hHiddenWnd =
        CreateWindowEx(0, kHiddenClass, kHiddenClass, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, this);
    DebugPrintf(u"MSG:[CPanelFerrimo::FerrimoInitSrv] m_hwndFerrimoNotify[%x]\r\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(s_hHiddenWnd)));
    return s_hHiddenWnd != nullptr;
}

LRESULT CPanelFerrimo::HiddenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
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
        s_bClientRunning = 1;
        m_dwStartTime = GetTickCount();
    }
    return ok;
}

void CPanelFerrimo::FerrimoShowWindow(BOOL show) {
    HWND h = FindWindow(kClientName, kClientName);
    // Another program's window of that name is not the client's.
    if (!s_client.OwnsWindow(h)) return;
    if (show) {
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
    const int shownClass = static_cast<int>(Word(Settings::idCurPanel) >> 16);
    switch (event) {
    case FE_PHONE_PLUGIN:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PHONE_PLUGIN\r\n");
        break;
    case FE_PHONE_PLUGOUT:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PHONE_PLUGOUT\r\n");
        m_bInteractive = 0;
        if (g_pGUI) g_pGUI->ForwardToHome(75, 0, 16, nullptr);
        if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 22, 0);
        if (shownClass == UI_CLASS_FERRIMO) GoHome();
        break;
    case FE_PROCESS_START:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PROCESS_START\r\n");
        m_bProcessStarted = 1;
        break;
    case FE_PROCESS_EXIT:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PROCESS_EXIT\r\n");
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
    if (!m_bLeaving && !m_bInteractive) {
        // What to do while nothing is mirrored: the picture and the hint under it.
        m_image.SetAlpha(GetAlpha(), FALSE);
        m_btnText.SetAlpha(GetAlpha(), FALSE);
        m_image.Render();
        m_btnText.Render();
        m_fSpin -= 6.0f;
        if (m_fSpin <= -360.0f) m_fSpin += 360.0f;
        Transform t = m_spinner.GetCurrentTransform();
        t.rz = m_fSpin;
        m_spinner.SetTransform(t);
        m_spinner.SetAlpha(GetAlpha(), FALSE);
        m_spinner.Render();
    }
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
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    m_bLeaving = 0;
    if (GetCurrentAudioSRC() != 1) {
        DebugPrintf(u"MSG:[%s]: SwitchMediaClassSRC & SwitchAudioSRC \r\n", u"CPanelFerrimo::OnEnterPanel");
        SwitchAudioSRC(1, 1, 400, 1);
        int on = 0;
        SendBluetoothCommand(9, reinterpret_cast<LPARAM>(&on));
        if (on) {
            SendBluetoothCommand(3, 15);
            SendBluetoothCommand(8, kLevelNormal);
        }
    }
    SwitchMediaClassSRC(0x40002, 0);
    const WCHAR* text = GetResourceString(kStrConnectCable);
    m_btnText.SetCaption(text ? text : u"", FALSE, nullptr);
    m_bResumeArmed = 1;
    if (s_hHiddenWnd) {
        SetTimer(s_hHiddenWnd, kTimerAutoResume, kAutoResumeMs, nullptr);
        m_bResumeTimer = 1;
        m_iResumeAttempts = 0;
    }
    m_dwEnterTime = GetTickCount();
}

void CPanelFerrimo::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    m_bLeaving = 1;
    if (m_bResumeTimer) {
        DebugPrintf(u"MSG:[CPanelFerrimo::OnQuitPanel] KillTimer TIMER_AUTO_RESUME\r\n");
        KillTimer(s_hHiddenWnd, kTimerAutoResume);
        m_bResumeTimer = 0;
    }
    FerrimoShowWindow(0);
}

void CPanelFerrimo::OnAutoResumeTimer() {
    const BOOL ok = AutoResume();
    if (!ok) ++m_iResumeAttempts;
    if (ok || m_iResumeAttempts > kAutoResumeRetries) {
        KillTimer(s_hHiddenWnd, kTimerAutoResume);
        m_bResumeTimer = 0;
        m_iResumeAttempts = 0;
    }
}

BOOL CPanelFerrimo::AutoResume() {
    if (!m_bResumeArmed) return TRUE;
    const DWORD since = GetTickCount() - m_dwEnterTime;
    if (m_bInteractive && since > kStartDelayMs) {
        int on = 0;
        SendBluetoothCommand(9, reinterpret_cast<LPARAM>(&on));
        if (!on) {
            DebugPrintf(u"MSG:[CPanelFerrimo::AutoResume]: Do nothing\r\n");
        } else if (GetCurrentSrcPlayingStatus()) {
            DebugPrintf(u"MSG:[CPanelFerrimo::AutoResume]: m_bPlayingFlag=TRUE\r\n");
        } else {
            DebugPrintf(u"MSG:[CPanelFerrimo::AutoResume]: A2DP_CONTROL_PLAY\r\n");
            SendBluetoothCommand(3, 15);
            SendBluetoothCommand(8, kLevelNormal);
            SendBluetoothCommand(3, 1);
        }
        m_bResumeArmed = 0;
        return TRUE;
    }
    DebugPrintf(u"ERR:[CPanelFerrimo::AutoResume]: m_bInteractive:%d Tick:%d\r\n", m_bInteractive,
                static_cast<int>(since));
    return FALSE;
}

BOOL CPanelFerrimo::OnKey(DWORD code, DWORD event) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnKey] idKey[%d]\r\n", static_cast<int>(code));
    auto ownAudio = [] {
        if (GetCurrentAudioSRC() != 1) SwitchAudioSRC(1, 0, 400, 1);
    };
    switch (code) {
    case 119:
        if (event == 1) SendBluetoothCommand(3, 2);
        break;
    case 128:
        if (event == 1) SendBluetoothCommand(3, 0);
        break;
    case 207:
    case 255:
        ownAudio();
        if (event == 1) SendBluetoothCommand(3, 1);
        break;
    case 407:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnKey] Next\r\n");
        ownAudio();
        if (event == 8) SendBluetoothCommand(3, 3);
        if (event == 16) SendBluetoothCommand(3, 5);
        break;
    case 412:
        DebugPrintf(u"MSG:[CPanelFerrimo::OnKey] Prev\r\n");
        ownAudio();
        if (event == 8) SendBluetoothCommand(3, 4);
        if (event == 16) SendBluetoothCommand(3, 6);
        break;
    default:
        break;
    }
    return TRUE;
}

void CPanelFerrimo::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    DebugPrintf(u"MSG:[CPanelFerrimo::OnSystemPowerStatePrepare] idState[%d]\r\n", state);
    m_iLastPowerState = state;
}

void CPanelFerrimo::OnMuteAudio(BOOL mute) {
    if (GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_FERRIMO)
        SendBluetoothCommand(8, mute ? 0 : 100);
}

void CPanelFerrimo::OnGestureMsg(WPARAM gesture) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnGestureMsg] idGesture[%d]\r\n", static_cast<int>(gesture));
    if (gesture == 52) GoHome(3);
}

void CPanelFerrimo::OnDeviceArrivedReady(LPCWSTR name) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnDeviceArrivedReady]:%s \r\n", name ? name : u"");
    if (Contains(name, u"FRD1") && (Word(Settings::idCurPanel) >> 16) != UI_CLASS_FERRIMO) {
        SwitchPage(UI_CLASS_FERRIMO, 0xFFFF, 1, 0, nullptr, 0);
        FerrimoShowWindow(1);
    }
}

void CPanelFerrimo::OnDeviceRemovedReady(LPCWSTR name) {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnDeviceRemovedReady]:%s \r\n", name ? name : u"");
    if (Contains(name, u"FRD1:") && GetPowerState() == 1 &&
        GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_FERRIMO)
        GoHome();
}

void CPanelFerrimo::OnBack() {
    DebugPrintf(u"MSG:[CPanelFerrimo::OnBack]\r\n");
    GoHome();
}
