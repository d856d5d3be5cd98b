/*
 * Runs a phone-mirroring client and speaks to it through registered window messages and
 * WM_COPYDATA records. A hidden window receives the client's messages and passes them to
 * OnVelsorMsg, which checks the sender and then updates the connection state, the caption or the
 * device transfer. Render acts on that state: it starts or restarts the client and posts START
 * once the client is connected and its window is known. m_bStartPosted ties START to STOP across
 * Render, the message handler, page exit and power changes. The hand-shake must deliver the
 * client's window before anything can be posted to it.
 */
#include "projection/PanelVelsor.h"

#include <algorithm>
#include <cstring>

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
#include "projection/PanelPhoneClient.h"

namespace {

// The position is the message number used as an index, so the order must follow the UWM_VELSOR
// constants. The strings are the contract with the client: RegisterWindowMessage gives both
// processes the same id only for identical text.
constexpr const WCHAR* kNames[UWM_VELSOR_COUNT] = {
    u"UWM_VELSOR_EXIT-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_DISCONNECT-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_CONNECTING-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_CONNECTED-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_CONNECT_FAIL-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_START-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_STOP-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_HAND_CLIENT-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_HAND_MAIN-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_CLIENT_TRANS-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_MAIN_TRANS-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_INSTALL-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_INSTALL_OK-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_RESET-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_RESET_OK-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_KEY_HOME-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_KEY_MENU-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_KEY_BACK-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
    u"UWM_VELSOR_NO_USB_DEBUG-{7049499B-0480-44f9-BF71-4AE91FA0443C}",
};

// Registered by a static initialiser, as the protocol's other side expects them before any window.
struct Registered {
    UINT ids[UWM_VELSOR_COUNT];
    Registered() {
        for (int i = 0; i < UWM_VELSOR_COUNT; ++i)
            ids[i] = RegisterWindowMessage(kNames[i]);
    }
};
// A local static is built on the first call, so the ids are ready even if another static
// initialiser asks for one before this file's own have run.
const Registered& Ids() {
    static const Registered r;
    return r;
}
// Forces that first call during start-up instead of at the first message.
const Registered& g_registeredAtStart = Ids();

constexpr UINT kStrInstalling = 83;
constexpr UINT kStrInstalled = 84;
constexpr UINT kStrNoUsbDebug = 85;
constexpr UINT kStrConnecting = 86;
constexpr UINT kStrConnectCable = 82;
constexpr UINT kStrConnectFailed = 267;
constexpr int kTexImage = 128;
constexpr int kTexOnce = 55;
constexpr UINT_PTR kTimerResetOk = 1;
constexpr DWORD kResetDelayMs = 100;
constexpr DWORD kStartDelayMs = 500;
constexpr DWORD kClientSettleMs = 200;
constexpr DWORD kConnectTimeoutMs = 30000;
constexpr DWORD kLevelNormal = 0x10064;

// CreateFile reports failure as INVALID_HANDLE_VALUE, not null, so both values must count as "not
// open".
bool Valid(HANDLE h) {
    return h && h != INVALID_HANDLE_VALUE;
}

bool ContainsVSA(const WCHAR* name) {
    return name && wcsstr16(name, u"VSA") != nullptr;
}

} // namespace

const WCHAR* VelsorMessageName(int message) {
    return message >= 0 && message < UWM_VELSOR_COUNT ? kNames[message] : nullptr;
}

// An out-of-range number gives 0 instead of reading past the table.
UINT VelsorMessageId(int message) {
    return message >= 0 && message < UWM_VELSOR_COUNT ? Ids().ids[message] : 0;
}

CPanelVelsor::CPanelVelsor() = default;

// The window goes first, so no client message can reach the page after its device handle is
// closed.
CPanelVelsor::~CPanelVelsor() {
    if (m_hHiddenWnd) DestroyWindow(m_hHiddenWnd);
    UnregisterClass(kHiddenClass, nullptr);
    if (Valid(m_hDevice)) CloseHandle(m_hDevice);
}

DWORD CPanelVelsor::Word(int index) const {
    auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr;
    return s ? s->GetWord(index) : 0;
}

BOOL CPanelVelsor::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                              HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    m_image.Initialize(0, this, skin ? skin->GetTexture(kTexImage) : nullptr, nullptr, FALSE);
    m_image.SetUniformScale(1.6f);
    m_image.SetPos(0.0f, 0.0f, 0.0f, FALSE);
    InitCaptionLine(m_btnState, this, -160.0f);
    SetCaptionText(kStrConnecting);

    WNDCLASS wc{};
    wc.lpfnWndProc = &CPanelVelsor::HiddenWndProc;
    wc.lpszClassName = kHiddenClass;
    RegisterClass(&wc);
    m_hHiddenWnd =
        CreateWindowEx(0, kHiddenClass, kHiddenClass, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, this);
    // A missing window is logged but does not fail Initialize: the page can still draw, though no
    // client message can reach it.
    if (!m_hHiddenWnd)
        DebugPrintf(u"ERR:[CPanelVelsor::Initialize]: hidden window not created, error %u\r\n",
                    static_cast<unsigned>(GetLastError()));
    return TRUE;
}

LRESULT CPanelVelsor::HiddenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    auto* page = reinterpret_cast<CPanelVelsor*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (page && msg == WM_TIMER && wParam == kTimerResetOk) {
        // SetTimer repeats until it is killed, so killing it here makes the answer a single one.
        // The client window is tested at the tick because the client may have ended during the
        // delay.
        KillTimer(hwnd, kTimerResetOk);
        if (page->m_hClientWnd) PostMessage(page->m_hClientWnd, VelsorMessageId(UWM_VELSOR_RESET_OK), 0, 0);
        return 0;
    }
    // A nonzero result tells the sender that the message was consumed; anything OnVelsorMsg does
    // not know goes on to DefWindowProc.
    if (page && page->OnVelsorMsg(msg, wParam, lParam)) return 1;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Id 0 blanks the caption, and so does a string that cannot be found.
void CPanelVelsor::SetCaptionText(UINT stringId) {
    const WCHAR* text = stringId ? GetResourceString(stringId) : nullptr;
    m_btnState.SetCaption(text ? text : u"", FALSE, nullptr);
}

void CPanelVelsor::GoHome() {
    SwitchPage(UI_CLASS_HOME, 0, 1, 0, nullptr, 0);
}

// Scales 60 by the ratio of the smaller volume to the larger one and adds 0x10000. Volumes 20 and
// 10 give 60 * 10 / 20 = 30, so 0x1001E. Equal volumes give the maximum, 0x1003C, and one volume
// at 0 gives 0x10000.
DWORD CPanelVelsor::DuckedLevel(DWORD volMedia, DWORD volGps) {
    const DWORD hi = std::max(volMedia, volGps);
    // Both volumes are 0: the result is that of equal volumes, and the division by zero below is
    // avoided.
    if (hi == 0) return 0x1003C;
    return 0x10000 + 60 * std::min(volMedia, volGps) / hi;
}

// TRUE means consumed, which includes ignored and refused messages; FALSE is returned only for
// messages outside the protocol.
BOOL CPanelVelsor::OnVelsorMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    int which = -1;
    // Registered ids are assigned at run time and cannot be case labels, so the message is first
    // turned into its index. WM_COPYDATA leaves the index at -1.
    for (int i = 0; i < UWM_VELSOR_COUNT; ++i)
        if (msg == VelsorMessageId(i)) which = i;
    if (which < 0 && msg != WM_COPYDATA) return FALSE;
    // The page's own messages (its HAND_MAIN broadcast reaches this window too) are not handled.
    switch (which) {
    case UWM_VELSOR_START:
    case UWM_VELSOR_STOP:
    case UWM_VELSOR_HAND_MAIN:
    case UWM_VELSOR_MAIN_TRANS:
    case UWM_VELSOR_RESET_OK:
    case UWM_VELSOR_KEY_HOME:
    case UWM_VELSOR_KEY_MENU:
    case UWM_VELSOR_KEY_BACK:
        return TRUE;
    default:
        break;
    }
    // Only the client this page started speaks the protocol.
    const DWORD sender = plat::GetBusSenderPid();
    if (!m_client.IsClient(sender)) {
        DebugPrintf(u"WAR:[CPanelVelsor::OnVelsorMsg]: message 0x%X from pid %u refused\r\n", msg,
                    static_cast<unsigned>(sender));
        return TRUE;
    }
    if (msg == WM_COPYDATA) {
        // The sender's data is valid only during this call, so it is copied out now and processed
        // when CLIENT_TRANS arrives. A record of any other size is dropped and the previous
        // request stays in place.
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds && cds->cbData == sizeof(VelsorRecord) && cds->lpData)
            std::memcpy(&m_request, cds->lpData, sizeof(VelsorRecord));
        return TRUE;
    }
    switch (which) {
    case UWM_VELSOR_EXIT:
        if (m_hClientWnd) PostMessage(m_hClientWnd, VelsorMessageId(UWM_VELSOR_STOP), 0, 0);
        // Cleared before GoHome, so OnQuitPanel sees no outstanding START and does not post a
        // second STOP.
        m_bStartPosted = 0;
        GoHome();
        break;
    case UWM_VELSOR_DISCONNECT:
        OnConnectState(0);
        break;
    case UWM_VELSOR_CONNECTED:
        OnConnectState(1);
        break;
    case UWM_VELSOR_CONNECTING:
        SetCaptionText(kStrConnecting);
        break;
    case UWM_VELSOR_HAND_CLIENT: {
        HWND client = reinterpret_cast<HWND>(wParam);
        // The handle comes from the message and becomes the target of all later posts, so it is
        // stored only if it belongs to the client process.
        if (!m_client.OwnsWindow(client)) {
            DebugPrintf(u"WAR:[CPanelVelsor::OnVelsorMsg]: HAND_CLIENT names a window not of the client\r\n");
            break;
        }
        m_hClientWnd = client;
        DebugPrintf(u"MSG:[CPanelVelsor::OnVelsorMsg]: client window of pid %u\r\n",
                    static_cast<unsigned>(sender));
        // The answer carries the hidden window's handle, which tells the client where to send its
        // messages.
        PostMessage(HWND_BROADCAST, VelsorMessageId(UWM_VELSOR_HAND_MAIN),
                    reinterpret_cast<WPARAM>(m_hHiddenWnd), 0);
        break;
    }
    case UWM_VELSOR_CLIENT_TRANS:
        OnClientTrans();
        break;
    case UWM_VELSOR_INSTALL:
        SetCaptionText(kStrInstalling);
        break;
    case UWM_VELSOR_INSTALL_OK:
        SetCaptionText(kStrInstalled);
        break;
    // Setting the same timer again restarts it, so two requests within 100 ms get one answer.
    case UWM_VELSOR_RESET:
        // Answered after 100 ms by a timer: the UI thread does not sleep.
        SetTimer(m_hHiddenWnd, kTimerResetOk, kResetDelayMs, nullptr);
        break;
    case UWM_VELSOR_NO_USB_DEBUG:
        SetCaptionText(kStrNoUsbDebug);
        break;
    default:
        break; // CONNECT_FAIL and the page's own messages
    }
    return TRUE;
}

// Relays one request to the driver and returns the result in two steps, a data record and then a
// notice. Types above 1 are ignored, and a failed open or transfer ends the exchange without a
// reply.
void CPanelVelsor::OnClientTrans() {
    const DWORD type = m_request.words[0];
    if (type > 1) return;
    // Opened on first use and kept open for later requests; a failed open is tried again at the
    // next request.
    if (!Valid(m_hDevice))
        m_hDevice = CreateFile(u"VSR1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (!Valid(m_hDevice)) {
        DebugPrintf(u"ERR:[CPanelVelsor::OnClientTrans]: VSR1: not open, error %u\r\n",
                    static_cast<unsigned>(GetLastError()));
        return;
    }
    DWORD returned = 0;
    const DWORD code = type == 0 ? IOCTL_VSR_TRANS_0 : IOCTL_VSR_TRANS_1;
    // The request record is also the output buffer, so the values copied below are those left
    // after the driver call. The type was saved in a local beforehand because the call may
    // overwrite it.
    if (!DeviceIoControl(m_hDevice, code, nullptr, 0, &m_request, sizeof(m_request), &returned, nullptr))
        return;
    // The reply type is the request type plus 2: 0 is answered with 2, and 1 with 3.
    m_reply.words[0] = type == 0 ? 2 : 3;
    m_reply.words[1] = 0;
    m_reply.words[2] = m_request.words[2];
    if (type == 0)
        for (int i = 3; i <= 6; ++i)
            m_reply.words[i] = m_request.words[i];
    m_reply.bytes[0] = m_request.bytes[0];
    m_reply.bytes[1] = m_request.bytes[1];
    if (!m_hClientWnd) return;
    COPYDATASTRUCT cds{0, sizeof(m_reply), &m_reply};
    // SendMessage returns only after the client has handled the record, so the local
    // COPYDATASTRUCT stays valid throughout. The notice is posted afterwards, so the data is there
    // when the client reads it.
    SendMessage(m_hClientWnd, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hHiddenWnd),
                reinterpret_cast<LPARAM>(&cds));
    PostMessage(m_hClientWnd, VelsorMessageId(UWM_VELSOR_MAIN_TRANS), 0, 0);
}

void CPanelVelsor::OnConnectState(int state) {
    DebugPrintf(u"MSG:[CPanelVelsor::OnConnectState]: %d\r\n", state);
    // Stored before GoHome and the forward below, because OnQuitPanel reads it and the home page
    // is given its address.
    m_iConnectState = state;
    if (state == 0) {
        if (m_hClientWnd) PostMessage(m_hClientWnd, VelsorMessageId(UWM_VELSOR_STOP), 0, 0);
        m_bStartPosted = 0;
        // A disconnect leaves the page only if it is the one showing; the home page is told of
        // both states either way.
        if ((Word(Settings::idCurPanel) >> 16) == UI_CLASS_VELSOR) GoHome();
    }
    if (g_pGUI) g_pGUI->ForwardToHome(64, 0, 16, &m_iConnectState);
}

// On failure m_bClientStarted stays 0, so Render tries again on a later frame. The start time
// feeds the settling delay before START.
BOOL CPanelVelsor::StartClient() {
    if (!m_client.Create(kClientPath, nullptr)) {
        DebugPrintf(u"ERR:[CPanelVelsor::StartClient]: %s not started, error %u\r\n", kClientPath,
                    static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    m_bClientStarted = 1;
    m_dwClientStartTime = GetTickCount();
    return TRUE;
}

void CPanelVelsor::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    if (param) {
        SetAlpha(0.1f, FALSE);
        SetAlpha(1.0f, TRUE);
    } else {
        SetAlpha(1.0f, FALSE);
    }
    int on = 0;
    SendBluetoothCommand(9, reinterpret_cast<LPARAM>(&on));
    m_bA2dpOn = on;
    DebugPrintf(u"............CPanelVelsor bA2dpOn :%d ......................\r\n", m_bA2dpOn);
    // The audio source is taken only when Bluetooth audio is on and the media class switch
    // succeeded; the level below is sent in either case.
    if (m_bA2dpOn && SwitchMediaClassSRC(0xBFFFF, 0)) SwitchAudioSRC(1, 1, 400, 1);
    // Speech may have started while another page was showing, so the remembered flag picks the
    // level on entry.
    SendBluetoothCommand(8, m_bSpeechDucking
                                ? DuckedLevel(Word(Settings::dwVolMedia), Word(Settings::dwVolGPS))
                                : kLevelNormal);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_VEHICLE_SOURCE_INFO, 12, 48);
    // A connected client gets a blank caption. Otherwise the text depends on whether a device is
    // present: connecting if it is, the cable hint if not.
    if (m_iConnectState)
        SetCaptionText(0);
    else
        SetCaptionText(m_bDevicePresent ? kStrConnecting : kStrConnectCable);
    // Each entry restarts both the start delay and the 30-second connection limit.
    m_dwEnterTime = GetTickCount();
}

void CPanelVelsor::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    // STOP is posted only if START went out and has not been withdrawn, and clearing the flag lets
    // Render post START again on the next visit.
    if (m_iConnectState && m_bStartPosted) {
        if (m_hClientWnd) PostMessage(m_hClientWnd, VelsorMessageId(UWM_VELSOR_STOP), 0, 0);
        m_bStartPosted = 0;
    }
}

void CPanelVelsor::Render() {
    static bool s_fetched = false;
    if (!s_fetched && m_pSkin) {
        m_pSkin->GetTexture(kTexOnce);
        s_fetched = true;
    }
    if (!BeginRender()) return;
    // Once connected, the page stops drawing its picture and caption.
    if (!m_iConnectState) {
        m_btnState.SetAlpha(GetAlpha(), FALSE);
        m_image.SetAlpha(GetAlpha(), FALSE);
        m_image.Render();
        m_btnState.Render();
    }
    const DWORD now = GetTickCount();
    if (IsFullyShown() && now - m_dwEnterTime > kStartDelayMs) {
        // A client that ended is started again; its windows went with it.
        if (m_bClientStarted && !m_client.IsRunning()) {
            // All four values describe the process that ended. Dropping the window handle stops
            // posts to a dead window, and the cleared connection state brings the waiting picture
            // back.
            m_bClientStarted = 0;
            m_hClientWnd = nullptr;
            m_bStartPosted = 0;
            m_iConnectState = 0;
        }
        // At most one of these steps runs per frame. START waits until the client is at least 200
        // ms old, connected, not yet started and known by its window; the flag then keeps it from
        // being posted on each frame.
        if (!m_bClientStarted) {
            StartClient();
        } else if (now - m_dwClientStartTime >= kClientSettleMs && m_iConnectState && !m_bStartPosted &&
                   m_hClientWnd) {
            PostMessage(m_hClientWnd, VelsorMessageId(UWM_VELSOR_START), 0, 0);
            m_bStartPosted = 1;
        } else if (m_bDevicePresent && !m_iConnectState && now - m_dwEnterTime > kConnectTimeoutMs) {
            SetCaptionText(kStrConnectFailed);
        }
    }
    EndRender();
}

void CPanelVelsor::OnBack() {
    GoHome();
}

void CPanelVelsor::OnSRCChanged(DWORD source) {
    const DWORD cls = GET_PANEL_CLASS_ID(source);
    // Sends the same level that DuckedLevel gives when one volume is 0. The three excepted classes
    // leave the level as it is.
    if (cls != UI_CLASS_FERRIMO && cls != UI_CLASS_VELSOR && cls != 4) SendBluetoothCommand(8, 0x10000);
}

void CPanelVelsor::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    if (state == 3 && m_iConnectState) {
        // Cleared while the connection state is kept, so if the client is still connected when the
        // page renders again, START is posted anew.
        m_bStartPosted = 0;
        if (m_hClientWnd) PostMessage(m_hClientWnd, VelsorMessageId(UWM_VELSOR_STOP), 0, 0);
    }
}

void CPanelVelsor::OnSpeechStart() {
    // Set even when another source is playing, so that OnEnterPanel can apply the ducked level
    // later.
    m_bSpeechDucking = 1;
    if (GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_VELSOR)
        SendBluetoothCommand(8, DuckedLevel(Word(Settings::dwVolMedia), Word(Settings::dwVolGPS)));
}

// The flag is cleared for any source, but the normal level is sent only if this page's class is
// the current one.
void CPanelVelsor::OnSpeechTerminate() {
    m_bSpeechDucking = 0;
    if (GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_VELSOR)
        SendBluetoothCommand(8, kLevelNormal);
}

void CPanelVelsor::OnMuteAudio(BOOL mute) {
    if (GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_VELSOR)
        SendBluetoothCommand(8, mute ? 0 : 100);
}

void CPanelVelsor::OnDeviceArrivedReady(LPCWSTR name) {
    // Only records the device; the caption is not touched here, and Render uses the flag for its
    // time limit.
    if (ContainsVSA(name)) m_bDevicePresent = 1;
}

void CPanelVelsor::OnDeviceRemovedReady(LPCWSTR name) {
    if (!ContainsVSA(name)) return;
    m_bDevicePresent = 0;
    // Tests the current source, not the current panel as OnConnectState does, and acts only in
    // power state 1.
    if (GetPowerState() == 1 && GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_VELSOR) GoHome();
}
