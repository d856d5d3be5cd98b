/*
 * Connects the program to the CarPlay library: it fills a block of settings and callbacks, starts
 * the library with it and passes messages on to the UI window. Init has to come first, because it
 * stores the context, window and MAC callback that the other methods use, and it resumes the
 * worker thread as its last step. That thread, in Run, waits for the library's server and then, on
 * a unit without a MAC address, for one to be stored. Meanwhile it holds the USB port in device
 * mode and afterwards switches it back to host.
 */
#include "projection/CarplayAdapter.h"

#include <cstring>

#include "core/RegistryKey.h"
#include "core/SettingsStore.h"
#include "gl/SkinGL.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace {

// Compared as a whole string, so a library with any other version text is refused until this
// constant changes with it.
constexpr char kExpectedVersion[] = "CarPlayAPI 0.2.16";
constexpr WCHAR kHciKey[] = u"SOFTWARE\\Microsoft\\Bluetooth\\hci\\";
const WCHAR* const kLanguages[] = {u"en"};

} // namespace

// The protected-data device: opened by the first Init, never closed.
HANDLE g_hCarplayDataDevice = INVALID_HANDLE_VALUE;

// Made at the core's first call, inside main: a thread made before main would not have the stop
// signals blocked that main blocks for the whole program, and a stop would kill the process.
// Never destroyed.
CCarplayAdapter* CCarplayAdapter::GetInstance() {
    // The language runs this initialiser once, even if two threads make the first call together.
    static CCarplayAdapter* adapter = new CCarplayAdapter;
    return adapter;
}

CCarplayAdapter::CCarplayAdapter() : CThreadHolder(0, TRUE) {
    InitializeCriticalSection(&m_csIds);
    InitializeCriticalSection(&m_csIperf);
    // Auto-reset and initially unset: one signal releases one wait in Run, and a signal that comes
    // before the wait is kept until then.
    m_hMacEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CCarplayAdapter::~CCarplayAdapter() {
    Stop(); // Run reads the members below
    m_pascd.OnStop();
    if (m_hMacEvent) CloseHandle(m_hMacEvent);
    DeleteCriticalSection(&m_csIperf);
    DeleteCriticalSection(&m_csIds);
}

// Gives 0 when there is no context or no store, which a caller cannot tell from a stored 0. The
// cast from the context is unchecked, so Init must be given a CSkinGL pointer.
DWORD CCarplayAdapter::SettingWord(int index) const {
    auto* skin = static_cast<CSkinGL*>(m_pContext);
    auto* store = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
    return store ? store->GetWord(index) : 0;
}

// Without a context or a store the value is dropped silently.
void CCarplayAdapter::SetSettingWord(int index, DWORD value) {
    auto* skin = static_cast<CSkinGL*>(m_pContext);
    auto* store = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
    if (store) store->SetWord(index, value);
}

// A callback that must see the handler done waits for the UI thread, but never without bound: a
// UI thread that waits for the library meanwhile would wait for ever. Past the bound the message
// is posted instead and the library's thread goes on.
void CCarplayAdapter::SendUi(UINT msg, WPARAM w, LPARAM l) {
    if (!m_hWnd) return;
    DWORD_PTR result = 0;
    if (SendMessageTimeout(m_hWnd, msg, w, l, SMTO_NORMAL, kSendWaitMs, &result)) return;
    // Only a timeout leads to the post; after any other failure the message is dropped. A posted
    // message is handled after this method has returned, so w and l must not point to data that
    // lives only as long as the caller.
    if (GetLastError() != ERROR_TIMEOUT) return;
    DebugPrintfA("WAR:[%s]: UI thread busy for %u ms, 0x%X (%d, %d) posted\r\n", "CCarplayAdapter::SendUi",
                 kSendWaitMs, msg, static_cast<int>(w), static_cast<int>(l));
    PostMessage(m_hWnd, msg, w, l);
}

void CCarplayAdapter::PostUi(UINT msg, WPARAM w, LPARAM l) {
    if (m_hWnd) PostMessage(m_hWnd, msg, w, l);
}

void CCarplayAdapter::SetUserSelectNativeUI(BOOL flag) {
    m_bUserSelectNativeUI = flag;
    DebugPrintfA("#### CCarplayAdapter::SetUserSelectNativeUI=%d###\r\n", flag);
}

void CCarplayAdapter::SetUserSelectAudioSRC(BOOL flag) {
    m_bUserSelectAudioSRC = flag;
    DebugPrintfA("#### CCarplayAdapter::SetUserSelectAudioSRC=%d###\r\n", flag);
}

// Init calls this after storing the context, which the menu label needs. The block is a member and
// its texts are literals or static arrays, so the pointers handed over stay valid after this
// returns.
void CCarplayAdapter::FillInitBlock() {
    CarPlayInitBlock& b = m_block;
    // Fields not set below stay zero or null.
    std::memset(&b, 0, sizeof b);
    b.servicePath = u"\\Windows\\CarPlayService.exe";
    b.clientPath = u"\\Windows\\CarPlayClient.exe";
    for (DWORD& w : b.on8)
        w = 1;
    b.on40[0] = b.on40[1] = 1;
    b.controlStatus = &OnControlStatus;
    b.status3 = &OnStatus3;
    b.connectState = &OnConnectState;
    b.iap2ConnectState = &OnIap2ConnectState;
    b.modesChanged = &OnModesChanged;
    b.nativeUI = &OnNativeUI;
    b.duck = &OnDuck;
    b.unduck = &OnUnduck;
    b.disableBluetooth = &OnDisableBluetooth;
    b.positionStart = &OnPositionStart;
    b.positionStop = &OnPositionStop;
    b.phoneAudioFormat = &OnPhoneAudioFormat;
    b.siriAudioFormat = &OnSiriAudioFormat;
    b.rightHandDrive = &OnRightHandDrive;
    b.initialModes = &OnInitialModes;
    b.bluetoothIds = &OnBluetoothIds;
    b.echo = &OnEcho;
    b.timeUpdate = &OnTimeUpdate;
    b.deviceUUID = &OnDeviceUUID;
    b.macAddress = &OnMacAddress;
    b.phoneCallStatus = &OnPhoneCallStatus;
    b.iperfOutput = &OnIperfOutput;
    b.iperfResult = &OnIperfResult;
    // The callbacks are plain functions without an object, so each gets the adapter through its
    // own context field. A new callback needs its field in this list too, or its context stays
    // null.
    for (void** ctx : {&b.controlStatusCtx,
                       &b.status3Ctx,
                       &b.connectStateCtx,
                       &b.iap2ConnectStateCtx,
                       &b.modesChangedCtx,
                       &b.nativeUICtx,
                       &b.duckCtx,
                       &b.unduckCtx,
                       &b.disableBluetoothCtx,
                       &b.positionStartCtx,
                       &b.positionStopCtx,
                       &b.phoneAudioFormatCtx,
                       &b.siriAudioFormatCtx,
                       &b.rightHandDriveCtx,
                       &b.initialModesCtx,
                       &b.bluetoothIdsCtx,
                       &b.echoCtx,
                       &b.timeUpdateCtx,
                       &b.deviceUUIDCtx,
                       &b.macAddressCtx,
                       &b.phoneCallStatusCtx,
                       &b.iperfOutputCtx,
                       &b.iperfResultCtx})
        *ctx = this;
    b.busOpen = &I2C_Open;
    b.busClose = &I2C_Close;
    b.busWrite = &IAP_I2C_Write;
    b.busRead = &IAP_I2C_Read;
    // Pixels and millimetres describe one panel, 800 / 154 or about 5.2 pixels per mm across, so
    // change them together.
    b.widthPixels = 800;
    b.heightPixels = 480;
    b.widthMm = 154;
    b.heightMm = 86;
    b.byte300 = 15;
    b.huVersion = "K47_V1.9.5.8";
    b.version2 = "V1.3.0";
    b.huName = u"CarPlay HU";
    // The count on the next line must match the entries of kLanguages, now one.
    b.languages = kLanguages;
    b.languageCount = 1;
    b.productName = "CarPlay";
    b.model = "Varn";
    b.on336[0] = b.on336[1] = 1;
    b.icons[0] = "\\Windows\\oemIcon.png";
    b.icons[1] = "\\Windows\\oemIcon_120_120.png";
    b.icons[2] = "\\Windows\\oemIcon_180_180.png";
    b.icons[3] = "\\Windows\\oemIcon_256_256.png";
    b.on360[0] = b.on360[1] = b.on360[2] = 1;
    // Read once per fill, so a later change of language does not reach the block by itself. The
    // escapes are UTF-8 and spell "Araç Menüsü"; each one is followed by a character that is not a
    // hex digit, which would otherwise be absorbed into it. Without a store the setting reads 0
    // and the English text is used.
    b.menuLabel = SettingWord(Settings::idLanguage) == 17 ? "Ara\xC3\xA7 Men\xC3\xBCs\xC3\xBC" : "Main menu";
    b.byte376 = 0x1F;
}

// After one success, further calls return TRUE and ignore their arguments. A failure leaves
// m_bInitialized clear, so a later call goes through all the steps again, except that a device
// already open is kept.
BOOL CCarplayAdapter::Init(void* context, HWND hWnd, SetMacValidProc setMacValid, CGUI_Quorel* gui) {
    if (m_bInitialized) return TRUE;
    m_pContext = context;
    m_hWnd = hWnd;
    m_pfnMacState = setMacValid;
    m_pMacStateContext = gui;

    CCarplayApi& api = CCarplayApi::Get();
    api.Load();
    char version[260] = {};
    if (api.CarplayAPIGetVersion(version, sizeof version) != 0) {
        DebugPrintfA("Get Version Failed!\n");
        return FALSE;
    }
    // Ends the text even if the library filled all 260 bytes, since the print and strcmp below
    // need a terminator.
    version[sizeof version - 1] = 0;
    DebugPrintfA("CarPlay API Version : %s\n", version);
    if (std::strcmp(version, kExpectedVersion) != 0) {
        DebugPrintfA("Version is incorrect, Please upgrade the new version of the library!\n");
        return FALSE;
    }
    if (g_hCarplayDataDevice == INVALID_HANDLE_VALUE) {
        g_hCarplayDataDevice =
            CreateFile(u"CPD1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
        if (g_hCarplayDataDevice == INVALID_HANDLE_VALUE) {
            DebugPrintfA("CPD Open Failed! err = %d\n", static_cast<int>(GetLastError()));
            return FALSE;
        }
    }
    FillInitBlock();
    // Here 0 means failure, while CarplayAPIGetVersion above returns 0 for success.
    if (api.CarplayAPIInit(&m_block) == 0) {
        DebugPrintfA("CarplayAPIInit Failed!\n");
        return FALSE;
    }
    // Hands over the values the members hold by now, as the library has just started and has not
    // been told them.
    api.CarplayAPILimitedUI(m_bLimitedUI, 0);
    api.CarplayAPISetNightMode(m_bNight, 0);
    {
        CRegistryKey key;
        WCHAR mac[64] = {};
        // A missing key or value is no error; Init goes on without adding an ID.
        if (key.Open(HKEY_LOCAL_MACHINE, kHciKey, KEY_READ) && key.QueryString(u"mac", mac, 64))
            AddBluetoothIDText(mac);
    }
    // Must come before Resume, because Run tests m_bMacPresent to decide whether it has to wait.
    LoadMACState();
    if (IsSuspended()) Resume();
    m_bInitialized = 1;
    return TRUE;
}

// Tries up to ten times and returns the last result, 0 for success. The pause between tries is a
// 100 ms wait on the stop event, at most nine of them or 900 ms in all, so a stop ends the retries
// early. The first try is made without looking at the stop event.
int CCarplayAdapter::SwitchPort(BOOL toHost) {
    CCarplayApi& api = CCarplayApi::Get();
    int result = kCpErrFailure;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0 && WaitForSingleObject(StopEvent(), 100) != WAIT_TIMEOUT) break;
        result = toHost ? api.CarplayAPISwitchHost(m_iUsbPort) : api.CarplayAPISwitchDevice(m_iUsbPort);
        if (result == 0) break;
    }
    return result;
}

int CCarplayAdapter::Run() {
    CCarplayApi& api = CCarplayApi::Get();
    if (m_dwServerReady == 0) {
        // A result of 0 is not enough: the ready flag must be set as well, or the thread ends with
        // -1.
        const int err = api.CarplayAPIWaitServerInit(-1, &m_dwServerReady, 0, 0);
        if (err != 0 || m_dwServerReady == 0) {
            DebugPrintfA("Wait Server Init failed! err = %d\n", err);
            return -1;
        }
    }
    // Remembers whether the port really went to device mode, so that only a switch made here is
    // undone below.
    BOOL switched = FALSE;
    // A unit without its MAC address waits here for the technician's page (or the library) to store
    // one; MAC files on a stick are applied only from that page.
    if (m_pfnMacState && !m_bMacPresent) {
        // Reports 0 for a missing address and 1 below once it is there. Both calls are made on
        // this worker thread, not on the UI thread.
        m_pfnMacState(m_pMacStateContext, 0);
        while (!m_bMacPresent && !StopRequested()) {
            // A failed switch is tried again on the next pass, which comes only after another MAC
            // event.
            if (!switched) switched = SwitchPort(FALSE) == 0;
            // With both signalled, the wait reports the lowest index, the MAC event; the loop
            // condition then still sees the stop.
            const HANDLE waits[2] = {m_hMacEvent, StopEvent()};
            DWORD w;
            // The one-second timeouts only repeat the wait. The stop event or a failed wait gives
            // another value and leaves the outer loop below.
            while ((w = WaitForMultipleObjects(2, waits, FALSE, 1000)) == WAIT_TIMEOUT) {
            }
            if (w != WAIT_OBJECT_0) break;
            // The event only says that something was stored. The state is read again, and if the
            // address is still missing the loop goes on waiting.
            LoadMACState();
        }
        if (m_bMacPresent) m_pfnMacState(m_pMacStateContext, 1);
    }
    // On a stop the port is left as it is. A failed switch back is logged but does not change the
    // return value.
    if (switched && !StopRequested()) {
        const int r = SwitchPort(TRUE);
        DebugPrintfA("[CCarplayAdapter::Run] switch back to host: %d\n", r);
    }
    return 1;
}
