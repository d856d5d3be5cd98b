// The Android Auto page: start-up of the library, its callbacks turned into the head unit's
// reactions, the page's own hooks and keys. See the header for the threads.
#include "projection/PanelAndroidAuto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/RegistryKey.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/CentredText.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "projection/ProjectionPages.h"

namespace {

// Settings, timers and phone events of a projection page meet here, on one UI thread. A start
// thread sets up the loaded library and opens its session. From then on the library calls back on
// its own threads, where each callback logs and at most posts a small heap record to a hidden
// message window. That window's procedure turns records and one-shot timers into page switches,
// audio source changes and answers to the library. Focus state, the remembered media source and
// the voice flags link these reactions, so a delayed step checks them again when its timer fires.
constexpr int kTexHint = 186;
constexpr UINT kTextHint1 = 333, kTextHint2 = 334, kTextHint3 = 335;
// Render draws the start image during this time after entry; the text hint may take its place only
// afterwards.
constexpr DWORD kImageMs = 5000;
constexpr int kSourceAndroidAuto = 21;
constexpr DWORD kAudioSourceArm = 1;
const char kFallbackPath[] = "\\Windows";
const WCHAR kIdentKey[] = u"Ident\\";
const WCHAR kVehicleId[] = u"VehicleID";
const char kAlphabet[] = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// sizeof counts the closing NUL, so one is taken off; an index taken modulo 62 cannot pick the
// NUL.
constexpr int kAlphabetSize = sizeof kAlphabet - 1; // 62

// The page's timers (window timers of its message window).
enum : UINT {
    // Each id is also a bit position in m_timersPending, and the destructor kills the ids from the
    // first entry to the last in one loop. Keep them contiguous and below 32, and put a new timer
    // between these two ends or adjust that loop.
    TIMER_ENTER_VOICE = 1,
    TIMER_QUIT_VOICE,
    TIMER_ENTER_SOURCE,
    TIMER_QUIT_SOURCE,
    TIMER_FIRST_CONNECTION,
    TIMER_CALL_SHOW,
    TIMER_RESUME_RELEASE, // the call has ended: the resume key goes up
    TIMER_RESUME_DONE,    // and the phone had time to start playing again
};

// Records posted from the library's threads to the page's window.
enum EventKind : int {
    // The kind travels in Event::kind and selects the reaction in OnEvent. A new kind needs a case
    // there, otherwise its record is deleted with no effect.
    EV_CONNECT = 1,
    EV_AUDIO_FOCUS,
    EV_VIDEO_FOCUS,
    EV_NAVI_FOCUS,
    EV_PAIRING,
    EV_VOICE_SESSION,
    EV_PLAYBACK_START,
    EV_PLAYBACK_STOP,
    EV_VIDEO_START,
    EV_VIDEO_STOP,
};
// The lParam of this message is a heap pointer to an Event that the receiver must delete, so it
// may not be posted with anything else in it.
constexpr UINT WM_AA_EVENT = WM_APP + 1;

// Unit key -> Android Auto key code for press and release.
struct KeyMap {
    DWORD unitKey;
    int code;
};
// OnKey searches this table first; unit key 412, for example, becomes code 88. The special keys
// 250, 625 and 626 are handled after the search and must stay out of the table.
constexpr KeyMap kKeys[] = {{119, 127}, {207, 126}, {407, 87}, {412, 88}, {624, 5}};
// StartClient registers these codes with the library before the session opens. Each code that
// Key() sends from this page is in the list, so a new mapping in kKeys should have its code added
// here too.
constexpr int kKeycodes[] = {84, 126, 127, 87, 88, 5, 6, 65540};
constexpr int kKeyVoice = 84, kKeyPhone = 65540, kKeyPlay = 126;

// The limit counts UTF-8 bytes after the conversion, not UTF-16 units: with a limit of 19, a
// 25-letter ASCII text keeps its first 19 letters.
std::string Narrow(const WCHAR* s, size_t maxBytes) {
    std::string out = plat::ToUtf8(s);
    if (out.size() > maxBytes) out.resize(maxBytes);
    return out;
}

} // namespace

// One callback, carried from a library thread to the UI thread. The text is held by value, so the
// library's own string need not outlive the callback; 24 bytes leave room for 23 characters and
// the NUL.
struct CPanelAndroidAuto::Event {
    int kind;
    int a, b;
    char text[24];
};

// ---- the library's version -----------------------------------------------------------------------------

BOOL CFileVersionInfo::Open(const WCHAR* path) {
    // Cleared first, so a failed open cannot leave the version of an earlier one behind.
    m_info = {};
    HMODULE h = GetModuleHandle(path);
    // GetModuleHandle takes no reference, while LoadLibrary does. Only a module loaded here is
    // freed again, so the reference held by the page is left alone.
    const bool ours = !h;
    if (ours) h = LoadLibrary(path);
    if (!h) return FALSE;
    auto version = reinterpret_cast<PFN_AndroidAutoAPI_Version>(GetProcAddress(h, ANDROID_AUTO_API_VERSION));
    const AndroidAutoAPI::VersionInfo* info = version ? version() : nullptr;
    if (info) {
        // The record belongs to the module, so it is copied before FreeLibrary can unmap it.
        m_info = *info;
        // QueryValue walks this text up to its NUL, so an end is forced whatever the library
        // filled in.
        m_info.productVersion[sizeof m_info.productVersion - 1] = 0;
    }
    if (ours) FreeLibrary(h);
    return m_info.signature == AndroidAutoAPI::kVersionSignature;
}

std::u16string CFileVersionInfo::QueryValue(const WCHAR* name) const {
    if (!name || std::u16string_view(name) != u"ProductVersion" ||
        m_info.signature != AndroidAutoAPI::kVersionSignature)
        return {};
    std::u16string out;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
    // extended to 0xFFE9.
    for (const char* p = m_info.productVersion; *p; ++p)
        out += static_cast<WCHAR>(static_cast<unsigned char>(*p));
    return out;
}

// ---- life ------------------------------------------------------------------------------------------------

CPanelAndroidAuto::CPanelAndroidAuto() = default;

CPanelAndroidAuto::~CPanelAndroidAuto() {
    // The start thread uses m_pApi and the library's code, so it must have ended before either is
    // released.
    JoinStartThread();
    // The Bluetooth controller is not told: it is made before this page and deleted before it (the
    // core deletes its pages in registry order), so it may be gone already.
    // The library first: its worker ends, so no callback posts to a window that goes.
    if (m_pApi && m_pfnDestroy) m_pfnDestroy(m_pApi);
    m_pApi = nullptr;
    // The destroy function lives in this module, so the module goes after the call to it.
    if (m_hLibrary) FreeLibrary(m_hLibrary);
    if (m_hEventWnd) {
        for (UINT id = TIMER_ENTER_VOICE; id <= TIMER_RESUME_DONE; ++id)
            KillTimer(m_hEventWnd, id);
        // Records still queued have no other owner once the window is gone; they are taken out and
        // deleted here. PeekMessage and DestroyWindow work on windows of the calling thread, so
        // the page must be deleted on the thread that initialized it.
        MSG m;
        while (PeekMessage(&m, m_hEventWnd, WM_AA_EVENT, WM_AA_EVENT, PM_REMOVE))
            delete reinterpret_cast<Event*>(m.lParam);
        DestroyWindow(m_hEventWnd);
    }
}

void CPanelAndroidAuto::JoinStartThread() {
    if (!m_hStartThread) return;
    // The wait has no limit: deleting the page takes as long as StartClient still needs. Without a
    // started thread the method returns at once.
    WaitForSingleObject(m_hStartThread, INFINITE);
    CloseHandle(m_hStartThread);
    m_hStartThread = nullptr;
}

// The event window is made before the start thread runs, because callbacks can arrive as soon as
// the session opens. A library that cannot be used still gives 1: the page then exists with m_pApi
// null, which is why the other methods test that pointer.
BOOL CPanelAndroidAuto::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    m_image.Initialize(0, this, skin ? skin->GetTexture(kTexHint) : nullptr, nullptr, FALSE);
    m_image.SetUniformScale(1.25f);
    m_image.SetPos(0.0f, 0.0f, 0.0f, FALSE);

    // A window class is registered once per process, so later pages reuse it. After a failed
    // registration the flag stays false and the next Initialize tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = &CPanelAndroidAuto::WndProc;
        wc.lpszClassName = u"AndroidAutoPageEvents";
        registered = RegisterClass(&wc) != 0;
    }
    m_hEventWnd =
        CreateWindowEx(0, u"AndroidAutoPageEvents", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Messages sent while the window is being created come before this line; WndProc finds a null
    // page for them and falls through to the default handling.
    if (m_hEventWnd) SetWindowLongPtr(m_hEventWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    if (!LoadAndCheckLibrary()) return 1;
    // Both settings are read here, on the calling thread, and kept in members, so StartClient does
    // not touch the settings store from its own thread.
    m_bStartRightHand = Word(Settings::dwDriveType) != 0;
    m_bStartAutoLaunch = GetAAPAutoLaunch() && Word(Settings::bAAPAutoLaunch);
    m_hStartThread = CreateThread(nullptr, 0, &CPanelAndroidAuto::StartThreadProc, this, 0, nullptr);
    return m_hStartThread ? 1 : 0;
}

BOOL CPanelAndroidAuto::LoadAndCheckLibrary() {
    // A second call after success keeps the existing object, so there is one library object per
    // page.
    if (m_pApi) return TRUE;
    m_hLibrary = LoadLibrary(LibraryPath());
    if (!m_hLibrary) {
        DebugPrintf(u"ERR:[CPanelAndroidAuto::Initialize]: %s not loaded (%u)\r\n", LibraryPath(),
                    static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    CFileVersionInfo version;
    // Only a version that was read and differs leads to refusal; when none can be read, the
    // factory check below decides.
    if (version.Open(LibraryPath())) {
        const bool match =
            version.GetProductVersionMS() == ((1u << 16) | 14u) && version.GetProductVersionLS() == 0;
        DebugPrintf(u"\r\n############################################################\r\n");
        if (!match) {
            DebugPrintf(u"##### Android Auto API Dll version isn't match!        #####\r\n");
            DebugPrintf(u"############################################################\r\n\r\n");
            return FALSE;
        }
        const std::u16string text = version.QueryValue(u"ProductVersion");
        DebugPrintf(u"##### Android Auto API DLL Version: %-19s#####\r\n", text.c_str());
        DebugPrintf(u"############################################################\r\n\r\n");
    }
    auto create =
        reinterpret_cast<PFN_AndroidAutoAPI_Create>(GetProcAddress(m_hLibrary, ANDROID_AUTO_API_CREATE));
    m_pfnDestroy =
        reinterpret_cast<PFN_AndroidAutoAPI_Destroy>(GetProcAddress(m_hLibrary, ANDROID_AUTO_API_DESTROY));
    // Both functions are required before anything is created, so there is always a way to destroy
    // the object that create() returns.
    if (!create || !m_pfnDestroy) {
        DebugPrintf(u"ERR:[CPanelAndroidAuto::Initialize]: the library has no factory\r\n");
        return FALSE;
    }
    m_pApi = create();
    return m_pApi != nullptr;
}

DWORD CPanelAndroidAuto::StartThreadProc(LPVOID self) {
    static_cast<CPanelAndroidAuto*>(self)->StartClient();
    return 0;
}

// Without a skin or a settings store the answer is 0, which callers cannot tell from a stored 0;
// SetWord does nothing in that case.
DWORD CPanelAndroidAuto::Word(int index) const {
    auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr;
    return s ? s->GetWord(index) : 0;
}

void CPanelAndroidAuto::SetWord(int index, DWORD value) {
    if (auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr)
        s->SetWord(index, value);
}

BOOL CPanelAndroidAuto::AutoLaunch() const {
    return Word(Settings::bAAPAutoLaunch) && GetAAPAutoLaunch();
}

void CPanelAndroidAuto::Show() {
    SwitchPage(UI_CLASS_ANDROID_AUTO, PANEL_PAGE_WRAPPER, 0, 0, nullptr, 0);
}

// ---- start-up (start thread) -----------------------------------------------------------------------------

std::string CPanelAndroidAuto::MakeIdText() {
    std::string id(36, '0');
    bool randomOk = true;
    std::random_device source;
    // This seed serves the rand() fallback below. Tick count and stack address are mixed so that
    // two units starting at the same tick need not get the same sequence.
    srand(static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(reinterpret_cast<uintptr_t>(&id)));
    for (int i = 0; i < 36; ++i) {
        uint64_t v = 0;
        if (randomOk) {
            try {
                // Two draws fill 64 bits, which makes the bias of the remainder by 62 negligible.
                v = (static_cast<uint64_t>(source()) << 32) | source();
            } catch (...) {
                // One failure moves the rest of the id to rand(); characters already drawn stay.
                randomOk = false;
            }
        }
        if (!randomOk) v = static_cast<uint64_t>(rand());
        // The remainder is a position in the alphabet: 61 gives 'Z', and 62 wraps to 0 and gives
        // '1'.
        id[i] = kAlphabet[v % kAlphabetSize];
    }
    // The hyphens overwrite drawn characters, giving groups of 8, 4, 4, 4 and 12 within the 36
    // characters.
    id[8] = id[13] = id[18] = id[23] = '-';
    return id;
}

void CPanelAndroidAuto::GenerateId() {
    DebugPrintf(u"==GenerateId==\r\n");
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, kIdentKey)) return;
    WCHAR have[64] = {};
    // An id already stored is kept, so the unit shows the same identity to phones after each
    // start.
    if (key.QueryString(kVehicleId, have, 64)) {
        DebugPrintf(u"==GenerateId: already exist: %s \r\n", have);
        return;
    }
    const std::string id = MakeIdText();
    DebugPrintf(u"==GenerateId: succeed: %S \r\n", id.c_str());
    std::u16string wide(id.begin(), id.end());
    key.SetString(kVehicleId, wide.c_str());
    key.Close();
}

// Runs on the start thread. All settings are handed to the library before init opens the session,
// and a new setter belongs before that call as well. StartThreadProc drops the result, so a failed
// init is not reported to the page.
int CPanelAndroidAuto::StartClient() {
    if (!m_pApi) return -1;
    // 1. The vehicle id, made once.
    std::string vehicleId;
    {
        WCHAR id[64] = {};
        CRegistryKey key;
        bool have = key.Open(HKEY_LOCAL_MACHINE, kIdentKey, KEY_READ) && key.QueryString(kVehicleId, id, 64);
        key.Close();
        // After GenerateId the value is read back through a fresh key, so it counts as the vehicle
        // id only if the registry really kept it.
        if (!have) {
            GenerateId();
            CRegistryKey again;
            have =
                again.Open(HKEY_LOCAL_MACHINE, kIdentKey, KEY_READ) && again.QueryString(kVehicleId, id, 64);
        }
        // An entry that exists but is empty is treated like a missing one and gets an id for this
        // session only.
        if (have && id[0]) {
            vehicleId = Narrow(id, 40);
            DebugPrintf(u"==getId: succeed: %S \r\n", vehicleId.c_str());
        } else {
            // Never one id shared by every unit that could not store its own.
            vehicleId = MakeIdText();
            DebugPrintf(u"==getId: failed, this session uses %S \r\n", vehicleId.c_str());
        }
    }
    // 2-6. Identity, head unit, driver position, video.
    m_pApi->setIdentityInfo("RUDO", "After Market", "2018", vehicleId.c_str());
    m_pApi->setHeadUnitInfo("RUDO", "Hask", "multi", "K47_V1.9.5.8");
    m_pApi->setDriverPosition(m_bStartRightHand != 0);
    // The fallback size stands in when the screen is not known yet, and it also keeps the division
    // by w below away from zero.
    const int w = ScreenMetrics::Width() > 0 ? ScreenMetrics::Width() : 800;
    const int h = ScreenMetrics::Height() > 0 ? ScreenMetrics::Height() : 480;
    // The fifth value scales with the screen's shape. Multiplying first keeps the precision of
    // integer arithmetic: 800 x 480 gives 480 * 17906 / 800 = 10743, and 1024 x 600 gives 10491,
    // whereas h / w alone would be 0.
    m_pApi->setVideoParameters(800, 480, 160, 142, h * 17906 / w, 2);
    m_pApi->setGPSPort(0);
    // 7. Automatic start.
    const BOOL autoStart = m_bStartAutoLaunch;
    DebugPrintf(u"MSG:[%s]: bEnable:%d \r\n", u"CPanelAndroidAuto::StartClient", autoStart);
    m_pApi->setAutoStart(autoStart != 0);
    // 8-9. Keys and audio streams.
    m_pApi->addKeycode(kKeycodes, static_cast<int>(sizeof kKeycodes / sizeof kKeycodes[0]));
    m_pApi->addAudioIDs(1, 0);
    m_pApi->addAudioIDs(2, 0);
    m_pApi->addAudioIDs(3, 1);
    m_pApi->addAudioIDs(4, 1);
    m_pApi->setAudioSourceID(1);
    // 10. The unit's Bluetooth address.
    {
        WCHAR mac[64] = {};
        CRegistryKey key;
        std::string address;
        if (key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Bluetooth\\hci\\", KEY_READ) &&
            key.QueryString(u"mac", mac, 64))
            address = Narrow(mac, 19);
        DebugPrintf(u"++Get device bluetooth mac: %S", address.c_str());
        // With no stored address the call is left out, rather than passing an empty text.
        if (!address.empty()) m_pApi->setBluetoothAddress(address.c_str());
    }
    // 11. The session.
    return m_pApi->init(this, kFallbackPath);
}

// ---- callbacks (library threads) ------------------------------------------------------------------------

void CPanelAndroidAuto::Post(int kind, int a, int b, const char* text) {
    // Allocation without exceptions: when memory is short the event is lost, but nothing is thrown
    // into the library's thread.
    auto* e = new (std::nothrow) Event{kind, a, b, {}};
    if (!e) return;
    if (text) {
        // strncpy writes no NUL when the source fills the space, hence the explicit end on the
        // next line; longer texts are cut to 23 characters.
        std::strncpy(e->text, text, sizeof e->text - 1);
        e->text[sizeof e->text - 1] = 0;
    }
    // A successful post hands the record to WndProc. If there is no window or the queue refuses
    // it, it still belongs to this method and is deleted here.
    if (!m_hEventWnd || !PostMessage(m_hEventWnd, WM_AA_EVENT, 0, reinterpret_cast<LPARAM>(e))) delete e;
}

// This and the following callbacks run off the UI thread, so they leave page and library state
// unchanged and just queue a record. Records are handled in the order in which they were posted.
void CPanelAndroidAuto::connectCallback(bool connect) {
    DebugPrintf(u"[%s]+++, connect = %d\r\n", u"CPanelAndroidAuto::connectCallback", connect ? 1 : 0);
    Post(EV_CONNECT, connect ? 1 : 0);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::connectCallback");
}

void CPanelAndroidAuto::audioFocusRequestCallback(int request) {
    DebugPrintf(u"[%s]+++, request = %d\r\n", u"CPanelAndroidAuto::audioFocusRequestCallback", request);
    Post(EV_AUDIO_FOCUS, request);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::audioFocusRequestCallback");
}

void CPanelAndroidAuto::videoFocusCallback(int focus, int reason) {
    DebugPrintf(u"[%s],focus=%d,reason=%d\r\n", u"CPanelAndroidAuto::videoFocusCallback", focus, reason);
    Post(EV_VIDEO_FOCUS, focus, reason);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::videoFocusCallback");
}

void CPanelAndroidAuto::naviFocusCallback(int type) {
    DebugPrintf(u"[%s], type=%d\r\n", u"CPanelAndroidAuto::naviFocusCallback", type);
    Post(EV_NAVI_FOCUS, type);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::naviFocusCallback");
}

void CPanelAndroidAuto::onPairingRequest(const char* phoneAddress) {
    DebugPrintf(u"[%s]+++\r\n", u"CPanelAndroidAuto::onPairingRequest");
    // A null address is sent as an empty text, so OnPairing always gets a valid string.
    Post(EV_PAIRING, 0, 0, phoneAddress ? phoneAddress : "");
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::onPairingRequest");
}

// The request is logged and not posted, so no page state depends on the microphone.
void CPanelAndroidAuto::microphoneRequestCallback(bool open, bool ancEnabled, bool ecEnabled,
                                                  int maxUnacked) {
    DebugPrintf(u"[%s],open=%d,ancEnabled=%d,ecEnabled=%d,maxUnacked=%d\r\n",
                u"CPanelAndroidAuto::microphoneRequestCallback", open ? 1 : 0, ancEnabled ? 1 : 0,
                ecEnabled ? 1 : 0, maxUnacked);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::microphoneRequestCallback");
}

void CPanelAndroidAuto::voiceSessionNotificationCallback(int status) {
    DebugPrintf(u"[%s]+++, status = %d\r\n", u"CPanelAndroidAuto::voiceSessionNotificationCallback", status);
    Post(EV_VOICE_SESSION, status);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::voiceSessionNotificationCallback");
}

void CPanelAndroidAuto::audioPlaybackStartCallback(int type) {
    DebugPrintf(u"[%s], type=%d, audioRequest=%d\r\n", u"CPanelAndroidAuto::audioPlaybackStartCallback", type,
                m_iAudioFocusState.load());
    Post(EV_PLAYBACK_START, type);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::audioPlaybackStartCallback");
}

void CPanelAndroidAuto::audioPlaybackStopCallback(int type) {
    DebugPrintf(u"[%s]+++, type=%d\r\n", u"CPanelAndroidAuto::audioPlaybackStopCallback", type);
    Post(EV_PLAYBACK_STOP, type);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::audioPlaybackStopCallback");
}

void CPanelAndroidAuto::vedioPlaybackStartCallback() {
    DebugPrintf(u"[%s]+++\r\n", u"CPanelAndroidAuto::vedioPlaybackStartCallback");
    Post(EV_VIDEO_START);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::vedioPlaybackStartCallback");
}

void CPanelAndroidAuto::vedioPlaybackStopCallback() {
    DebugPrintf(u"[%s]+++\r\n", u"CPanelAndroidAuto::vedioPlaybackStopCallback");
    Post(EV_VIDEO_STOP);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::vedioPlaybackStopCallback");
}

void CPanelAndroidAuto::unrecoverableErrorCallback(int err) {
    DebugPrintf(u"[%s] err = %d\r\n", u"CPanelAndroidAuto::unrecoverableErrorCallback", err);
    DebugPrintf(u"[%s]---\r\n", u"CPanelAndroidAuto::unrecoverableErrorCallback");
}

// ---- the page's window (UI thread) ----------------------------------------------------------------------

LRESULT CPanelAndroidAuto::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CPanelAndroidAuto*>(GetWindowLongPtr(hWnd, GWLP_USERDATA));
    if (msg == WM_AA_EVENT) {
        Event* e = reinterpret_cast<Event*>(lParam);
        if (self && e) self->OnEvent(*e);
        // The record is deleted even when the window has no page yet, since ownership came with
        // the message.
        delete e;
        return 0;
    }
    if (msg == WM_TIMER && self) {
        self->OnTimer(static_cast<UINT>(wParam));
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

void CPanelAndroidAuto::StartTimer(UINT id, UINT ms) {
    if (!m_hEventWnd) return;
    SetTimer(m_hEventWnd, id, ms, nullptr); // replaces a pending one
    // The bit mirrors the timer, because Windows offers no query for a running one: id 3 sets the
    // value 8. Timers are to be started and stopped through these two methods, or the mask and the
    // timers drift apart.
    m_timersPending |= 1u << id;
}

void CPanelAndroidAuto::StopTimer(UINT id) {
    if (m_hEventWnd) KillTimer(m_hEventWnd, id);
    m_timersPending &= ~(1u << id);
}

BOOL CPanelAndroidAuto::IsTimerPending(UINT id) const {
    return (m_timersPending >> id) & 1u;
}

void CPanelAndroidAuto::OnTimer(UINT id) {
    // Window timers repeat until they are killed. Stopping before the switch, not after it, also
    // lets a handler start its own timer again without losing it.
    StopTimer(id); // every timer is a one-shot
    switch (id) {
    case TIMER_ENTER_VOICE:
        EnterVoiceMode();
        break;
    case TIMER_QUIT_VOICE:
        QuitVoiceMode();
        break;
    case TIMER_ENTER_SOURCE:
        EnterAASourceMode();
        break;
    case TIMER_QUIT_SOURCE:
        QuitAASourceMode();
        break;
    case TIMER_FIRST_CONNECTION:
        DebugPrintf(u"AAP:FirstConnectionTimerProc....\r\n");
        // A second attempt for automatic start, 1500 ms after connecting: it helps when the page
        // was not shown by the first attempt or has been left since. OnVideoStart cancels it, as
        // the picture has then arrived.
        if (m_bConnected && !IsShown()) Show();
        break;
    case TIMER_CALL_SHOW:
        DebugPrintf(u"AAP:AutoShowAAPTelTimerProc....\r\n");
        break;
    case TIMER_RESUME_RELEASE:
        ResumeAfterCall(1);
        break;
    case TIMER_RESUME_DONE:
        ResumeAfterCall(2);
        break;
    default:
        break;
    }
}

void CPanelAndroidAuto::OnEvent(const Event& e) {
    switch (e.kind) {
    case EV_CONNECT:
        OnConnect(e.a);
        break;
    case EV_AUDIO_FOCUS:
        OnAudioFocusRequest(e.a);
        break;
    case EV_VIDEO_FOCUS:
        OnVideoFocus(e.a, e.b);
        break;
    case EV_NAVI_FOCUS:
        OnNaviFocus(e.a);
        break;
    case EV_PAIRING:
        OnPairing(e.text);
        break;
    case EV_VOICE_SESSION:
        OnVoiceSession(e.a);
        break;
    case EV_PLAYBACK_START:
        OnPlaybackStart(e.a);
        break;
    case EV_PLAYBACK_STOP:
        OnPlaybackStop(e.a);
        break;
    case EV_VIDEO_START:
        OnVideoStart();
        break;
    case EV_VIDEO_STOP:
        m_bVideoPlaying = 0;
        break;
    default:
        break;
    }
}

// ---- reactions (UI thread) -------------------------------------------------------------------------------

void CPanelAndroidAuto::OnConnect(BOOL connect) {
    // Set before anything else, because the page hooks that Show can trigger test this flag.
    m_bConnected = connect;
    const BOOL autoLaunch = AutoLaunch();
    if (connect && autoLaunch && !IsShown()) Show();
    PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, kSourceAndroidAuto, connect);
    if (m_pBluetooth) m_pBluetooth->OnAndriodAutoConnectStatus(connect);
    DWORD high = 0;
    if (connect && m_pApi) {
        // The current vehicle state goes out with each connection; later changes follow through
        // OnParkingBrakeChange and SetNightMode. The driver position is read afresh, as the
        // setting may have changed since start-up.
        m_pApi->setMicGain(6.0f);
        m_pApi->setDriverPosition(Word(Settings::dwDriveType) != 0);
        m_pApi->reportParkingBrakeData(GetParkingBrake() != 0);
        m_pApi->reportNightModeData(m_bNight != 0);
        m_pApi->reportDrivingStatusData(GetParkingBrake() ? 0 : 31);
        if (autoLaunch)
            StartTimer(TIMER_FIRST_CONNECTION, 1500);
        else
            high = 0x10000;
    } else if (!connect) {
        if (IsShown()) SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 1, 0, nullptr, 0);
        if (m_bVoiceMode) {
            // Cleared first, so an enter timer still running finds no guidance and does not bring
            // voice mode back after the phone has gone.
            m_bGuidancePlaying = 0;
            m_bVoiceOn = 0;
            LeaveVoiceMode();
        }
        m_bVideoPlaying = 0;
        m_bSourceModeEntered = 0;
        // This value marks that no source is remembered. A source left over from this session must
        // not be restored in the next one.
        m_dwLastMediaClass = 0xFFFFFFFF;
        StopTimer(TIMER_FIRST_CONNECTION);
        if (m_bAAIsSource) SetWord(Settings::idCurSRC, 0);
    }
    // The low word is the connection, and bit 16 marks a connection without automatic start:
    // 0x10001 for that case, 1 with automatic start, 0 for a disconnect.
    PostMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 1, static_cast<LPARAM>((connect ? 1 : 0) + high));
}

void CPanelAndroidAuto::RememberCurrentSource() {
    // The first source wins: if the phone asks for focus twice while the radio was playing, the
    // second call keeps the radio. Android Auto itself is not remembered, as giving back the audio
    // would then lead to the same page.
    if (m_dwLastMediaClass != 0xFFFFFFFF || m_bAAIsSource) return;
    m_bLastPlaying = GetCurrentSrcPlayingStatus();
    m_dwLastMediaClass = Word(Settings::idCurSRC);
}

void CPanelAndroidAuto::OnAudioFocusRequest(int request) {
    // Stored even without a library object, since the delayed steps decide by the latest request.
    m_iAudioFocusState = request;
    if (!m_pApi) return;
    switch (request) {
    case 1:
        // Must come before the switch below, while the old source is still the current one.
        RememberCurrentSource();
        m_pApi->setAudioFocus(1, false);
        SwitchMediaClassSRC(PANEL_ID_ANDROID_AUTO, 0, u"CPanelAndroidAuto::audioFocusRequestCallback");
        SwitchAudioSRC(kAudioSourceArm, 1, GetCurrentAudioSRC() == kAudioSourceArm ? 400 : 20, 0);
        if (!IsShown()) Show();
        break;
    case 2:
        // Tells QuitAASourceMode that there is a source change to undo; without it a release from
        // the phone changes nothing.
        m_bSourceModeEntered = 1;
        m_pApi->setAudioFocus(2, false);
        RememberCurrentSource();
        DebugPrintf(u"##EnterAASourceMode: lastMediaClass=0x%x\r\n",
                    static_cast<unsigned>(m_dwLastMediaClass));
        SwitchMediaClassSRC(PANEL_ID_ANDROID_AUTO, 0, u"CPanelAndroidAuto::audioFocusRequestCallback");
        SwitchAudioSRC(kAudioSourceArm, 1, 20, 0);
        break;
    case 3:
        m_bSourceModeEntered = 1;
        m_pApi->setAudioFocus(7, false);
        // Focus is answered at once but the source changes a second later. If request 4 comes
        // after 500 ms, EnterAASourceMode sees that state when its timer fires and leaves the
        // source alone.
        StartTimer(TIMER_ENTER_SOURCE, 1000);
        break;
    case 4:
        m_pApi->setAudioFocus(3, false);
        // A running timer is kept, so repeated releases cannot push the return to the old source
        // further away.
        if (!IsTimerPending(TIMER_QUIT_SOURCE)) StartTimer(TIMER_QUIT_SOURCE, 1000);
        break;
    default:
        DebugPrintf(u"Unknown audio focus request type. Ignoring.\n");
        break;
    }
}

BOOL CPanelAndroidAuto::EnterAASourceMode() {
    // The conditions are tested when the timer fires, not when it was started: speech, a call or a
    // release in between cancels the switch. The same test guards the direct call from
    // OnPlaybackStart.
    if (m_bVoiceOn || m_bPhoneCall || m_bVoiceMode || m_bAAIsSource || m_iAudioFocusState == 4) return 0;
    RememberCurrentSource();
    DebugPrintf(u"##EnterAASourceMode: lastMediaClass=0x%x\r\n", static_cast<unsigned>(m_dwLastMediaClass));
    SwitchMediaClassSRC(PANEL_ID_ANDROID_AUTO, 0, u"CPanelAndroidAuto::EnterAASourceMode");
    SwitchAudioSRC(kAudioSourceArm, 1, 20, 0);
    return 1;
}

void CPanelAndroidAuto::QuitAASourceMode() {
    // Does nothing if the phone has asked for audio again during the delay, or if no source mode
    // was entered.
    if (m_iAudioFocusState != 4 || !m_bSourceModeEntered) return;
    if (m_dwLastMediaClass != 0xFFFFFFFF) {
        const DWORD cls = m_dwLastMediaClass;
        const DWORD audio = GetAudioSrcOfClass(cls);
        DebugPrintf(u"##QuitAASourceMode: lastMediaClass=0x%x, lastAudioSrc=0x%x\r\n",
                    static_cast<unsigned>(cls), static_cast<unsigned>(audio));
        SwitchMediaClassSRC(cls, 0, u"CPanelAndroidAuto::QuitAASourceMode");
        SwitchAudioSRC(audio, 1, 1000, 1);
        // The resume key is sent only if the old source was playing when it was remembered, so a
        // paused player stays paused.
        if (m_bLastPlaying) PressResumeKey();
        m_dwLastMediaClass = 0xFFFFFFFF;
    } else {
        // No source was remembered, so the current media class is kept and the audio path is
        // corrected only where it does not match that class.
        const DWORD src = Word(Settings::idCurSRC);
        const DWORD audio = GetAudioSrcOfClass(src);
        const DWORD current = GetCurrentAudioSRC();
        if (current != audio) {
            DebugPrintf(u"##QuitAASourceMode: recover mediaClass=0x%x, audioSrc=0x%x lastAudioSrc=0x%x\r\n",
                        static_cast<unsigned>(src), static_cast<unsigned>(audio),
                        static_cast<unsigned>(current));
            SwitchMediaClassSRC(src, 0, u"CPanelAndroidAuto::QuitAASourceMode");
            SwitchAudioSRC(audio, 0, 400, 1);
        }
    }
    m_bSourceModeEntered = 0;
}

void CPanelAndroidAuto::OnVideoFocus(int focus, int reason) {
    // After reverse gear was seen, the next request is answered with 2 whatever the phone asked.
    // The flag is then cleared, so it affects one request only.
    const int answer = m_bReverseSeen ? 2 : focus;
    if (m_pApi) m_pApi->setVideoFocus(answer, false);
    m_iVideoFocusState = answer;
    m_bReverseSeen = 0;
    // The page follows the request itself and not the answer given above.
    if (focus == 1) {
        if (!IsShown()) Show();
        return;
    }
    if (!IsShown()) return;
    const DWORD prev = static_cast<DWORD>(GetPrevPanel());
    const DWORD cls = GET_PANEL_CLASS_ID(prev);
    // Going back needs the unit to be on and a previous page that may be returned to and is not
    // this one; in other cases the home page is shown.
    if (GetPowerState() == 1 && IsReturnPageClass(cls) && cls != UI_CLASS_ANDROID_AUTO) {
        DebugPrintf(u"[%s],focus=%d,reason=%d, switch pre page:0x%x\r\n",
                    u"CPanelAndroidAuto::videoFocusCallback", focus, reason, static_cast<unsigned>(prev));
        SwitchPage(static_cast<int>(cls), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 0, 0, nullptr, 0);
    } else {
        SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 1, 0, nullptr, 0);
    }
}

void CPanelAndroidAuto::OnNaviFocus(int type) {
    if (m_pApi) m_pApi->setNaviFocus(type);
    PostMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 3, type == 2 ? 1 : 0);
}

void CPanelAndroidAuto::OnPairing(const char* address) {
    // At most 19 characters are copied and the NUL goes after them, so the buffer must hold 20. A
    // null address leaves an empty text.
    int n = 0;
    for (; address && address[n] && n < 19; ++n)
        m_szPairAddr[n] = static_cast<WCHAR>(static_cast<unsigned char>(address[n]));
    m_szPairAddr[n] = 0;
    // During a call, or before Bluetooth is ready, the phone is asked to wait. The address and the
    // pending flag stay, and the last step of ResumeAfterCall answers later.
    if (m_pBluetooth && m_pBluetooth->IsInitialized() && !m_bPhoneCall) {
        AnswerPairing();
    } else {
        DebugPrintf(u".......requestDelayedPairing...\r\n");
        if (m_pApi) m_pApi->requestDelayedPairing();
        m_bPairingPending = 1;
    }
}

void CPanelAndroidAuto::AnswerPairing() {
    if (!m_pBluetooth) return;
    // Asked before the wrapper is told of the request, so the answer to the phone describes the
    // state before pairing began.
    const BOOL paired = m_pBluetooth->IsDevicePaired(m_szPairAddr);
    DebugPrintf(u"[%s]: IsDevicePaired: %s, %d...\r\n", u"CPanelAndroidAuto::onPairingRequest", m_szPairAddr,
                paired);
    m_pBluetooth->OnPairRequestFromAndroidAuto(m_szPairAddr);
    if (m_pApi) m_pApi->onReadyForPairing(paired != 0);
}

void CPanelAndroidAuto::PairRequestProc(const WCHAR* address, const WCHAR* passkey, void* user) {
    if (auto* self = static_cast<CPanelAndroidAuto*>(user)) self->OnBluetoothPairRequest(address, passkey);
}

void CPanelAndroidAuto::OnBluetoothPairRequest(const WCHAR* address, const WCHAR* passkey) {
    if (!m_bConnected || !m_pApi) return;
    // With both values this is a real pairing and its code is passed on. A missing one means that
    // the request kept in m_szPairAddr is to be answered.
    if (address && passkey) {
        const std::string code = Narrow(passkey, 20);
        // The pairing code is a secret of the two devices: the log says only that it went.
        DebugPrintf(u"[%s], sendAuthData sent (%d characters)\r\n",
                    u"CPanelAndroidAuto::onBluetoothPairRequestCallback", static_cast<int>(code.size()));
        m_pApi->sendAuthData(code.c_str());
        return;
    }
    if (!m_szPairAddr[0] || !m_pBluetooth) return;
    const BOOL paired = m_pBluetooth->IsDevicePaired(m_szPairAddr);
    DebugPrintf(u"[%s]: IsDevicePaired: %s, %d...\r\n", u"CPanelAndroidAuto::onBluetoothPairRequestCallback",
                m_szPairAddr, paired);
    if (!m_bPhoneCall) m_pBluetooth->OnPairRequestFromAndroidAuto(m_szPairAddr);
    DebugPrintf(u"[%s]: ----m_bPhoneCallActive=--: %d...\r\n",
                u"CPanelAndroidAuto::onBluetoothPairRequestCallback", m_bPhoneCall);
    m_pApi->onReadyForPairing(!m_bPhoneCall && paired);
    // Emptied after the answer, so another call without a passkey returns early instead of
    // answering the same request twice.
    m_szPairAddr[0] = 0;
}

void CPanelAndroidAuto::OnVoiceSession(int status) {
    m_bVoiceOn = status == 1;
    if (status == 1) {
        // SendMessage waits for the receiver, so the UI has dealt with the start of speech before
        // message 4 follows below.
        SendMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 2, 1);
    } else {
        StartTimer(TIMER_QUIT_VOICE, 100);
        // In voice mode LeaveVoiceMode posts this message later; outside it, that step never runs,
        // so the end is reported here.
        if (!m_bVoiceMode) PostMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 2, 0);
    }
    SendMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 4, m_bVoiceOn);
}

void CPanelAndroidAuto::OnPlaybackStart(int type) {
    if (type == 1 || type == 2) {
        m_bGuidancePlaying = 1;
        // The delay counts from the first prompt, since a running timer is not started again by
        // the next one.
        if (!IsTimerPending(TIMER_ENTER_VOICE)) StartTimer(TIMER_ENTER_VOICE, 100);
    } else if (type == 3) {
        m_bMediaPlaying = 1;
        // In state 1 the phone has already been given the audio, so it need not be borrowed.
        if (m_iAudioFocusState != 1) {
            DebugPrintf(u"==android auto borrow audio\n");
            EnterAASourceMode();
        }
        // Media ends voice mode directly, without the checks of QuitVoiceMode, even if a guidance
        // prompt is still marked as playing.
        if (m_bVoiceMode) {
            DebugPrintf(u"....QuitVoiceMode...\r\n");
            LeaveVoiceMode();
        }
        if (GetCurrentAudioSRC() == kAudioSourceArm)
            SendMuteMsg(0, 0, 43, 0, 100);
        else
            SwitchAudioSRC(kAudioSourceArm, 1, 400, 1);
    }
}

void CPanelAndroidAuto::OnPlaybackStop(int type) {
    if (type == 1 || type == 2) {
        m_bGuidancePlaying = 0;
        // The short delay bridges gaps between prompts: if the next one starts within 100 ms,
        // QuitVoiceMode sees guidance playing and stays in voice mode.
        StartTimer(TIMER_QUIT_VOICE, 100);
    } else if (type == 3) {
        m_bMediaPlaying = 0;
    }
}

void CPanelAndroidAuto::OnVideoStart() {
    m_bVideoPlaying = 1;
    // The hint is for a phone that sends no picture, so the first video takes it away until the
    // page is entered again.
    m_bShowHint = 0;
    // The phone's picture is an overlay that the UI's own frames compose here, so the UI keeps
    // presenting (a unit whose display mixes the projection by itself would stop swapping).
    StopTimer(TIMER_FIRST_CONNECTION);
}

void CPanelAndroidAuto::EnterVoiceMode() {
    // The prompt may have ended during the 100 ms before this call; voice mode would then have
    // nothing to end it.
    if (!m_bGuidancePlaying) return;
    int duck;
    // The order matters: speech input wins with 0, then running media or a call gives 2, and focus
    // state 3 alone gives 1. With media playing and focus state 3 the result is therefore 2.
    if (m_bVoiceOn)
        duck = 0;
    else if (m_bMediaPlaying || m_bPhoneCall)
        duck = 2;
    else if (m_iAudioFocusState == 3)
        duck = 1;
    else
        duck = 0;
    DebugPrintf(u"....EnterVoiceMode, AndroidAutoVoiceOn=%d, duck=%d\r\n", m_bVoiceOn, duck);
    m_bVoiceMode = 1;
    SetNaviSpeechLevel(m_bVoiceOn ? 0 : 1);
    PostMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 2, 1);
    // The level sits in the high word and the low word 1 marks the start: level 2 gives 0x20001.
    // LeaveVoiceMode sends 0 for the end.
    PostMessage(g_hUIWnd, WM_SPEECH_NOTIFY, 0xC0000000u, static_cast<LPARAM>(duck * 0x10000 + 1));
}

void CPanelAndroidAuto::QuitVoiceMode() {
    // Speech and guidance can overlap, so the later of the two to finish is the one that ends
    // voice mode.
    if (m_bVoiceOn || m_bGuidancePlaying || !m_bVoiceMode) return;
    DebugPrintf(u"....QuitVoiceMode...\r\n");
    LeaveVoiceMode();
}

// Holds no checks of its own; callers make sure that voice mode is on. It takes back the three
// things EnterVoiceMode set up.
void CPanelAndroidAuto::LeaveVoiceMode() {
    m_bVoiceMode = 0;
    PostMessage(g_hUIWnd, WM_SPEECH_NOTIFY, 0xC0000000u, 0);
    SetNaviSpeechLevel(2);
    PostMessage(g_hUIWnd, WM_ANDROID_AUTO_MSG, 2, 0);
}

// ---- page hooks -----------------------------------------------------------------------------------------

void CPanelAndroidAuto::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    if (type) {
        SetAlpha(0.1f, FALSE);
        SetAlpha(1.0f, TRUE);
    } else {
        SetAlpha(1.0f, FALSE);
    }
    m_bEnteredAnimated = type != 0;
    SetTouchBeepPending(1);
    // Reset on each entry, so Render asks for the picture once per visit.
    m_bProjectedRequested = 0;
    m_bShowHint = 1;
    m_dwEnterTime = GetTickCount();
    SetRefreshInterval(100); // the video focus request and the hint come on time
}

void CPanelAndroidAuto::Render() {
    if (!BeginRender()) return;
    // Unsigned subtraction stays right when the tick count wraps: entry at 0xFFFFFF00 and now at
    // 0x64 gives 356 ms.
    const DWORD since = GetTickCount() - m_dwEnterTime;
    if (since < kImageMs) {
        m_image.SetAlpha(GetAlpha(), FALSE);
        m_image.Render();
    }
    // The picture is requested from the frame loop and not on entry, so the page has time to
    // appear: 100 ms without the transition, 400 ms and an active page with it.
    if (!m_bProjectedRequested &&
        ((!m_bEnteredAnimated && since > 100) || (m_bEnteredAnimated && since > 400 && IsActive()))) {
        m_bProjectedRequested = 1;
        DebugPrintf(m_bEnteredAnimated ? u"setVideoFocus: VIDEO_FOCUS_PROJECTED 2\r\n"
                                       : u"setVideoFocus: VIDEO_FOCUS_PROJECTED 1\r\n");
        if (m_bConnected && m_pApi) m_pApi->setVideoFocus(1, false);
        m_iVideoFocusState = 1;
    }
    // Reached when five seconds have passed and no video has started, as OnVideoStart clears the
    // flag.
    if (m_bShowHint && since > kImageMs) {
        CTextGL* t = GetTextObject();
        const float a = GetAlpha();
        DrawCentredLine(t, this, GetResourceStringOr(kTextHint1, u"To use Android Auto,"), 100.0f, 1.0f, a,
                        760);
        DrawCentredLine(t, this, GetResourceStringOr(kTextHint2, u"please stop your car and"), 54.0f, 1.0f, a,
                        760);
        DrawCentredLine(t, this, GetResourceStringOr(kTextHint3, u"follow the instructions on your phone."),
                        8.0f, 1.0f, a, 760);
    }
    // The fast refresh lasts a little beyond the change from image to hint, so that change is
    // drawn promptly; after it two frames a second are enough.
    if (since > kImageMs + 100) SetRefreshInterval(500);
    EndRender();
}

void CPanelAndroidAuto::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    // Gives the screen back to the unit, so the phone does not go on projecting onto another page.
    if (m_bConnected && m_pApi) m_pApi->setVideoFocus(2, false);
    m_iVideoFocusState = 2;
}

void CPanelAndroidAuto::OnBack() {
    SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 1, 0, nullptr, 0);
}

// Leaving is refused during speech while connected, and in the first two seconds once the picture
// was requested. Entered at 0 with the request at 100 ms, the page can be left from 2000 ms on. A
// lost connection lifts both limits.
BOOL CPanelAndroidAuto::CanQuit() {
    BOOL can = 1;
    if (m_bVoiceOn)
        can = m_bConnected ? 0 : 1;
    else if (m_bConnected && GetTickCount() - m_dwEnterTime < 2000 && m_bProjectedRequested)
        can = 0;
    SetCanQuit(can);
    return can;
}

void CPanelAndroidAuto::OnSRCChanged(DWORD source) {
    DebugPrintf(u"CPanelAndroidAuto::OnSRCChanged 0x%x\r\n", static_cast<unsigned>(source));
    m_bAAIsSource = GET_PANEL_CLASS_ID(source) == UI_CLASS_ANDROID_AUTO;
    // Another source has taken over, so media from the phone no longer counts as playing when
    // ducking or a later call is handled.
    if (!m_bAAIsSource) m_bMediaPlaying = 0;
    if (!m_bConnected || !m_pApi) return;
    if (m_bAAIsSource) {
        m_pApi->setAudioFocus(1, true);
        m_iAudioFocusState = 1;
    } else if (m_bTrafficAnnouncement) {
        // An announcement is a short interruption: the focus state and the remembered source are
        // left as they were.
        m_pApi->setAudioFocus(5, true);
    } else {
        m_iAudioFocusState = 4;
        // A source that was already remembered is replaced by the one now chosen, so
        // QuitAASourceMode returns to the new choice and not to the older one. If none was
        // remembered, none is added.
        if (m_dwLastMediaClass != 0xFFFFFFFF) m_dwLastMediaClass = source;
        m_pApi->setAudioFocus(3, true);
    }
}

void CPanelAndroidAuto::OnNativeNaviMsg(int type, int value) {
    if (!m_bConnected || !m_pApi) return;
    DebugPrintf(u"CPanelAndroidAuto::OnNativeNaviMsg 0x%x, 0x%x\r\n", static_cast<unsigned>(type),
                static_cast<unsigned>(value));
    if (type == 1) {
        m_pApi->setNaviFocus(1);
    } else if (type == 2) {
        // The low word tells whether the unit's navigation is speaking, and the high word picks
        // the kind of loss: 1 gives focus 5, 0x10001 gives 6. A low word of zero returns the focus
        // to the phone.
        if (value & 0xFFFF) {
            m_pApi->setAudioFocus(static_cast<unsigned>(value) < 0x10000 ? 5 : 6, false);
        } else {
            m_pApi->setAudioFocus(1, false);
            m_iAudioFocusState = 1;
        }
    }
}

void CPanelAndroidAuto::OnPhoneCallState(BOOL active, LPARAM state) {
    DebugPrintf(u"[%s], wParam=%d,  lParam=%d, audioRequest=%d\r\n", u"CPanelAndroidAuto::OnPhoneCallState",
                active, static_cast<int>(state), m_iAudioFocusState.load());
    const BOOL was = m_bPhoneCall;
    // Updated before the connection test, because pairing and source changes look at this flag and
    // a call can begin before the phone connects here.
    m_bPhoneCall = active ? 1 : 0;
    if (!m_bConnected || !m_pApi) return;
    if (active) {
        // A call that comes while the resume steps of the last one run: the key goes up at once.
        if (IsTimerPending(TIMER_RESUME_RELEASE)) Key(kKeyPlay, false);
        StopTimer(TIMER_RESUME_RELEASE);
        StopTimer(TIMER_RESUME_DONE);
        // Repeated reports of one call must not overwrite what was saved at its start, when media
        // was still playing.
        if (!was) {
            m_iFocusBeforeCall = m_iAudioFocusState;
            m_bMediaBeforeCall = m_bMediaPlaying;
        }
        if (!m_bVideoPlaying) StartTimer(TIMER_CALL_SHOW, 2000);
        // Stream 3 is silenced for the call; the last step of ResumeAfterCall sets it back with
        // -1.
        m_pApi->setVolume(3, 0);
        return;
    }
    StopTimer(TIMER_CALL_SHOW);
    // Playback is restarted only if media was playing before the call and the unit is on.
    if (m_bMediaBeforeCall && GetPowerState() == 1) {
        DebugPrintf(u"[%s], resume play \r\n", u"CPanelAndroidAuto::OnPhoneCallState");
        m_bMediaBeforeCall = 0;
        ResumeAfterCall(0);
        return;
    }
    m_bMediaBeforeCall = 0;
    // With nothing to resume, the key steps are skipped, but the volume and a waiting pairing
    // still need the last step.
    ResumeAfterCall(2);
}

// The steps after a call with Android Auto media: play down, 50 ms, up, 1500 ms, volume back and a
// delayed pairing answered, each on a timer so the UI thread never waits.
void CPanelAndroidAuto::ResumeAfterCall(int step) {
    if (step == 0) {
        Key(kKeyPlay, true);
        StartTimer(TIMER_RESUME_RELEASE, 50);
        return;
    }
    if (step == 1) {
        Key(kKeyPlay, false);
        StartTimer(TIMER_RESUME_DONE, 1500);
        return;
    }
    if (m_pApi) m_pApi->setVolume(3, -1);
    // The flag is taken down before the answer and set again if Bluetooth is still not ready, so
    // the request waits for the end of a later call.
    if (m_bPairingPending && !m_bPhoneCall) {
        m_bPairingPending = 0;
        if (m_pBluetooth && m_pBluetooth->IsInitialized()) {
            AnswerPairing();
        } else {
            DebugPrintf(u".......requestDelayedPairing...\r\n");
            if (m_pApi) m_pApi->requestDelayedPairing();
            m_bPairingPending = 1;
        }
    }
}

void CPanelAndroidAuto::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    DebugPrintf(u"CPanelAndroidAuto::OnSystemPowerStatePrepare :%d\r\n", state);
    if (state == 3) {
        // Remembered so that OnSystemPowerStateDone gives the focus back only to a phone that held
        // it; the focus state itself is not changed by the temporary loss.
        m_iFocusBeforePower = m_iAudioFocusState;
        if (m_bConnected && m_iFocusBeforePower == 1 && m_pApi) m_pApi->setAudioFocus(5, false);
    }
}

void CPanelAndroidAuto::OnSystemPowerStateDone(int state) {
    if (state == 1 && m_bConnected && m_iFocusBeforePower == 1 && m_pApi) {
        DebugPrintf(u"CPanelAndroidAuto::OnSystemPowerStatePrepare :%d,AUDIO_FOCUS_STATE_GAIN\r\n", state);
        m_pApi->setAudioFocus(1, true);
        m_iAudioFocusState = 1;
    }
}

void CPanelAndroidAuto::OnParkingBrakeChange(BOOL engaged) {
    CPanelGL::OnParkingBrakeChange(engaged);
    if (!m_pApi) return;
    m_pApi->reportParkingBrakeData(engaged != 0);
    m_pApi->reportDrivingStatusData(engaged ? 0 : 31);
}

void CPanelAndroidAuto::SetNightMode(BOOL night) {
    // Kept even without a library object, since OnConnect reports it to the next phone.
    m_bNight = night ? 1 : 0;
    if (m_pApi) m_pApi->reportNightModeData(night != 0);
}

void CPanelAndroidAuto::OnReverseModeChange(BOOL reverse) {
    DebugPrintf(u"MSG:[CPanelAndroidAuto::OnReverseModeChange]:bReverse : %d\r\n", reverse);
    CPanelGL::OnReverseModeChange(reverse);
    // Read and cleared by the next OnVideoFocus; when reverse ends before a request comes, nothing
    // is held back.
    m_bReverseSeen = reverse ? 1 : 0;
}

void CPanelAndroidAuto::OnSpeechStart() {
    DebugPrintf(u"...CPanelAndroidAuto OnSpeechStart...\r\n");
    // While this is set and the phone is not listening, OnKey swallows the voice key, so two
    // speech sessions do not start together.
    m_bNativeSpeech = 1;
}

void CPanelAndroidAuto::OnSpeechTerminate() {
    DebugPrintf(u"...CPanelAndroidAuto OnSpeechTerminate...\r\n");
    m_bNativeSpeech = 0;
}

void CPanelAndroidAuto::SetBluetoothWrapper(CPanelBluetoothWrapper* wrapper) {
    // The old wrapper lets go of the page before the pointer changes, so it cannot call back
    // afterwards. Passing null detaches the page altogether.
    if (m_pBluetooth) m_pBluetooth->SetPairRequestCallback(nullptr, nullptr);
    m_pBluetooth = wrapper;
    if (m_pBluetooth) m_pBluetooth->SetPairRequestCallback(&CPanelAndroidAuto::PairRequestProc, this);
}

void CPanelAndroidAuto::SetAutoStart(BOOL flag) {
    if (m_pApi) m_pApi->setAutoStart(flag != 0);
}

void CPanelAndroidAuto::SetRdsTAStatus(BOOL on) {
    m_bTrafficAnnouncement = on ? 1 : 0;
}

BOOL CPanelAndroidAuto::IsMediaPlaying() {
    return m_bMediaPlaying;
}

// ---- keys -----------------------------------------------------------------------------------------------

void CPanelAndroidAuto::Key(int code, bool down) {
    if (m_pApi) m_pApi->onKeyEvent(code, down);
}

BOOL CPanelAndroidAuto::OnKey(DWORD code, DWORD event) {
    // Returning 0 leaves the key to others; with a phone connected, 1 is returned for every code,
    // even one that has no action here.
    if (!m_bConnected) return 0;
    DebugPrintf(u"==CPanelAndroidAuto OnKey idKey=%d, idStatus=%d\r\n", static_cast<int>(code),
                static_cast<int>(event));
    for (const KeyMap& k : kKeys) {
        if (k.unitKey != code) continue;
        // Event 2 is the press and event 1 the release. Other events of a mapped key are consumed
        // without sending anything, so the phone gets plain pairs.
        if (event == 2)
            Key(k.code, true);
        else if (event == 1)
            Key(k.code, false);
        return 1;
    }
    if (code == 250) {
        if (m_bNativeSpeech && !m_bVoiceOn) return 1;
        if (event == 1 || event == 16) {
            Key(kKeyVoice, false);
        } else if (event == 2) {
            // The page is brought up before the key goes down, so the phone's speech screen has
            // somewhere to appear.
            if (!IsShown()) Show();
            Key(kKeyVoice, true);
        }
    } else if (code == 625 && event == 8) {
        // The same button serves two purposes: during speech it acts as the voice key, otherwise
        // as the phone key with a sound. One event stands for the whole press, so down and up are
        // sent together.
        if (m_bVoiceOn) {
            Key(kKeyVoice, true);
            Key(kKeyVoice, false);
        } else {
            Key(kKeyPhone, true);
            Key(kKeyPhone, false);
            PlaySoundEffect(0);
        }
    } else if (code == 626 && event == 8) {
        Key(kKeyPhone, true);
        Key(kKeyPhone, false);
    }
    return 1;
}
