// Global helpers: message wrappers, resource strings, key click, navigation speech, build date,
// daylight saving, CRC-32, the MCU update file check and the pixel clock.
#include "core/GlobalHelpers.h"

#include <atomic>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/WinMain.h"

namespace {

// Process-wide words; the flags are written and read without a lock, as single words.
DWORD g_dwLastClickTime = 0;
// Tells a real last click time from the initial 0, so the first click is not dropped shortly after
// the tick counter starts.
BOOL g_bClicked = 0;
BOOL g_bAAPAutoLaunch = 1;
BOOL g_bSourceSwitchAllowed = 1;
std::atomic<BOOL> g_bNaviAppRunning{0}; // the launcher's threads set it
BOOL g_bTouchBeepPending = 0;
BOOL g_bNaviSpeechEnabled = 0;
BOOL g_bSpeechVolumeNonZero = 0;
// Says that g_dwSpeechVolume holds a requested volume; without it a first request for 0 would look
// like a repeat.
BOOL g_bSpeechVolumeSent = 0;
DWORD g_dwSpeechVolume = 0;
// The wave device is opened at most once until ResetGlobalHelperState, so a failed open is not
// repeated with each volume change.
BOOL g_bWaveOpenTried = 0;
HANDLE g_hWave = INVALID_HANDLE_VALUE;

// Gives null both before the UI window exists and after it is destroyed, so the wrappers below can
// be called at any stage.
HWND UIWindow() {
    HWND h = g_hUIWnd;
    return (h && IsWindow(h)) ? h : nullptr;
}

// Waits for the window's handler to finish. A result of 0 can mean the handler's own answer or
// that there is no window.
LRESULT SendUI(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND h = UIWindow();
    return h ? SendMessage(h, msg, wParam, lParam) : 0;
}

LRESULT SendTo(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The UI window must exist even when the message goes to another window.
    if (!UIWindow() || !hWnd) return 0;
    return SendMessage(hWnd, msg, wParam, lParam);
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The whole file, bounded by its real size.
bool ReadWholeFile(const WCHAR* path, std::vector<BYTE>* out) {
    // A null path counts as a missing file. An empty file succeeds and leaves the vector empty.
    FILE* f = path ? plat_wfopen(path, u"rb") : nullptr;
    if (!f) return false;
    out->clear();
    BYTE buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

// A memory device context of the screen for the display driver's escapes.
class ScreenDC {
  public:
    // Creation can fail, so users of this class test Get() before they pass it to the driver.
    ScreenDC() : m_hdc(CreateCompatibleDC(nullptr)) {}
    ~ScreenDC() {
        if (m_hdc) DeleteDC(m_hdc);
    }
    HDC Get() const { return m_hdc; }

  private:
    HDC m_hdc;
};

// Asks the driver about the set escape; GetPixelClock takes the same answer for the get escape.
bool PixelClockSupported(HDC hdc) {
    DWORD esc = ESC_SET_PIXEL_CLOCK;
    return ExtEscape(hdc, QUERYESCSUPPORT, sizeof(esc), reinterpret_cast<LPCSTR>(&esc), 0, nullptr) > 0;
}

} // namespace

// ---- languages ------------------------------------------------------------------------------------
const WCHAR* GetResourceString(UINT idText, int language) {
    // Each language owns a block of 1000 string ids, and -1 selects the current one. Text 25 in
    // language 3 is id 3025.
    DWORD base = language == -1 ? g_dwLanguageBase : static_cast<DWORD>(language) * 1000;
    const WCHAR* text = nullptr;
    // With a buffer size of 0 LoadString stores a pointer to the resource itself in text and
    // copies nothing. The caller must neither write to the string nor free it.
    LoadString(g_hInstance, idText + base, reinterpret_cast<LPWSTR>(&text), 0);
    return text;
}

const WCHAR* GetResourceStringOr(UINT idText, const WCHAR* fallback) {
    const WCHAR* text = GetResourceString(idText);
    return text ? text : fallback;
}

BOOL IsLanguageRussian(int language) {
    // The number is compared as given: -1 is not turned into the current language as it is in
    // IsLanguageRightToLeft.
    return language == LANGUAGE_RUSSIAN;
}

BOOL IsLanguageRightToLeft(int language) {
    // The base is the language number times 1000, so a base of 7000 gives language 7.
    if (language == -1) language = static_cast<int>(g_dwLanguageBase / 1000);
    return language == LANGUAGE_PERSIAN;
}

float LineX(float x, float left, float right) {
    // Mirrors x within its line for right-to-left languages: with left 100 and right 500, x 120
    // becomes 480.
    return IsLanguageRightToLeft() ? left + right - x : x;
}

int LineTextAlign() {
    return IsLanguageRightToLeft() ? 4 : 2;
}

// ---- message wrappers -----------------------------------------------------------------------------
void ShowKeyboard(int idControl, ControlNotifyProc pfn, void* lpUserPara, int mode, const WCHAR* title,
                  const WCHAR* text, int maxLength, int returnAfterOK) {
    // The request lives on this stack frame, which works because SendMessage returns after the
    // handler is done. A handler must copy whatever it needs later, including the strings. The
    // same holds for the other request structures below.
    KeyboardRequest r{idControl, pfn, lpUserPara, mode, title, text, maxLength, returnAfterOK};
    SendUI(WM_SHOW_KEYBOARD, 1, reinterpret_cast<LPARAM>(&r));
}

void ShowExplorer(int idControl, ControlNotifyProc pfn, void* lpUserPara, const WCHAR* title,
                  const WCHAR* path, const WCHAR* filter) {
    ExplorerRequest r{idControl, pfn, lpUserPara, title, path, filter};
    SendUI(WM_SHOW_EXPLORER, 1, reinterpret_cast<LPARAM>(&r));
}

LRESULT ShowPasswordBox(HWND hWnd, DWORD idCaller, ControlNotifyProc pfn, void* user, DWORD_PTR p0,
                        DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3, DWORD_PTR p4, DWORD_PTR p5) {
    PasswordBoxRequest r{idCaller, pfn, user, {p0, p1, p2, p3, p4, p5}};
    return SendTo(hWnd, WM_SHOW_PASSWORD_BOX, 1, reinterpret_cast<LPARAM>(&r));
}

LRESULT ShowMessageBox(HWND hWnd, int idControl, ControlNotifyProc pfn, void* lpUserPara, int style,
                       const WCHAR* text1, const WCHAR* text2, int withIcon, int closeOnAnswer,
                       DWORD autoCloseMs) {
    // The fields are filled by position, and closeOnAnswer comes after autoCloseMs here, the
    // reverse of the parameter list.
    MessageBoxRequest r{idControl, pfn,      lpUserPara,  style,        text1,
                        text2,     withIcon, autoCloseMs, closeOnAnswer};
    return SendTo(hWnd, WM_SHOW_MESSAGE_BOX, 1, reinterpret_cast<LPARAM>(&r));
}

LRESULT CloseMessageBox(HWND hWnd) {
    // The same message as for showing a box, with wParam 0 and no request, closes it.
    return SendTo(hWnd, WM_SHOW_MESSAGE_BOX, 0, 0);
}

LRESULT SendMediaPlayerCommand(WPARAM command, LPARAM param) {
    return SendUI(WM_MEDIA_PLAYER_CMD, command, param);
}
LRESULT SendImagePlayerCommand(int command, LPARAM value) {
    return SendUI(WM_IMAGE_PLAYER_CMD, static_cast<WPARAM>(command), value);
}
// This wrapper and the radio, iPod and factory ones return 0 whatever the window answers; the
// media and image player wrappers pass the answer on.
LRESULT SendBluetoothCommand(WPARAM command, LPARAM param) {
    SendUI(WM_BLUETOOTH_CMD, command, param);
    return 0;
}
LRESULT SendRadioCommand(WPARAM type, LPARAM param) {
    SendUI(WM_RADIO_CMD, type, param);
    return 0;
}
LRESULT SendIPodCommand(WPARAM command, LPARAM param) {
    SendUI(WM_IPOD_CMD, command, param);
    return 0;
}
LRESULT SendFactoryCmd(WPARAM command, LPARAM param) {
    SendUI(WM_FACTORY_CMD, command, param);
    return 0;
}

DWORD GetCurrentAudioSRC() {
    // Without a window the result is 255, because the 0 from SendUI could be taken for a source
    // code.
    if (!UIWindow()) return 255;
    return static_cast<DWORD>(SendUI(WM_GET_AUDIO_SRC, 0, 0));
}

LRESULT SwitchAudioSRC(DWORD code, DWORD flag, DWORD fadeMs, DWORD mode) {
    // Packs the flag into bits 0 to 7, the fade time into bits 8 to 23 and the mode above them.
    // Flag 1, 400 ms and mode 1 give 0x01019001. A flag over 255 or a fade over 65535 would spill
    // into the next field.
    LPARAM l = static_cast<LPARAM>(flag + fadeMs * 256 + mode * 0x1000000u);
    return SendUI(WM_SWITCH_AUDIO_SRC, code, l);
}

LRESULT SwitchMediaClassSRC(DWORD idPanel, DWORD param, const WCHAR* caller) {
    LRESULT r = SendUI(WM_SWITCH_MEDIA_CLASS_SRC, idPanel, static_cast<LPARAM>(param));
    if (r) DebugPrintf(u"MSG:[%s]: idClass:0x%x, bRet:%d \r\n", caller, unsigned(idPanel >> 16), int(r));
    return r;
}

LRESULT SendMuteMsg(DWORD mode, DWORD level, DWORD id, DWORD param, DWORD ms) {
    // The id takes the low word, the level bits 16 to 23 and the mode the top byte. In lParam the
    // time is raised to at least 100 ms and param sits in the high word: 50 ms with param 2 gives
    // 0x20064.
    WPARAM w = id + level * 0x10000u + mode * 0x1000000u;
    LPARAM l = static_cast<LPARAM>(std::max<DWORD>(ms, 100) + param * 0x10000u);
    SendUI(WM_MUTE_MSG, w, l);
    return 0;
}

BOOL GetCurrentSrcPlayingStatus() {
    BOOL ret = static_cast<BOOL>(SendUI(WM_GET_SRC_PLAYING, 0, 0));
    DebugPrintf(u"####### GetCurrentSrcPlayingStatus,  bRet:%d ####### \r\n", ret);
    return ret;
}

BOOL IsAudioMuted() {
    return static_cast<BOOL>(SendUI(WM_GET_MUTE_STATE, 0, 0));
}
BOOL IsManualMute() {
    return static_cast<BOOL>(SendUI(WM_GET_MANUAL_MUTE, 0, 0));
}

// The flag is stored first because the volume message to the driver carries it. Enabling tells the
// window before the volume is raised, and disabling tells it after the volume is cut. The result
// comes from the volume step, so it is 0 when applyVolume is not set.
BOOL EnableNaviSpeech(BOOL enable, BOOL applyVolume) {
    g_bNaviSpeechEnabled = enable;
    DebugPrintf(u">>>>bEnable= 0x%d, EnableNaviSpeech=%d\r\n", enable, g_bNaviSpeechEnabled);
    if (enable) SendUI(WM_SPEECH_ENABLE, 1, 0);
    BOOL ret = 0;
    if (applyVolume) ret = SetNativeNaviSpeechVolume(enable ? 0xFFFFFFFFu : 0);
    if (!enable) SendUI(WM_SPEECH_ENABLE, 0, 0);
    return ret;
}

void PlaySoundEffect(int effect) {
    HWND h = UIWindow();
    if (!g_bKeyBeep || !h) return;
    DWORD now = GetTickCount();
    // Clicks within 100 ms of the last accepted one are dropped. Dropped clicks do not move the
    // time, so a steady stream still sounds now and then. The unsigned difference stays right when
    // the tick counter wraps.
    if (g_bClicked && now - g_dwLastClickTime <= 100) return;
    g_bClicked = 1;
    g_dwLastClickTime = now;
    // Posted, not sent, so the caller does not wait for the sound.
    PostMessage(h, WM_PLAY_SOUND_EFFECT, static_cast<WPARAM>(effect), 0);
}

// ---- navigation speech ------------------------------------------------------------------------------
BOOL SetNativeNaviSpeechVolume(DWORD volume) {
    // Updated before the early return, so the flag follows each request, including a repeated one.
    g_bSpeechVolumeNonZero = volume != 0;
    // An unchanged volume is not sent again; the 0 returned here therefore does not mean that the
    // driver refused it.
    if (g_bSpeechVolumeSent && volume == g_dwSpeechVolume) return 0;
    g_bSpeechVolumeSent = 1;
    g_dwSpeechVolume = volume;
    if (!g_bWaveOpenTried) {
        g_bWaveOpenTried = 1;
        g_hWave = CreateFile(u"WAV1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (g_hWave == INVALID_HANDLE_VALUE) DebugPrintf(u"Fail to open wav driver\r\n");
    }
    BOOL ret = 0;
    if (g_hWave != INVALID_HANDLE_VALUE) {
        // The enable flag travels with the volume, which is why EnableNaviSpeech sets it
        // beforehand.
        WavMessage m{0, WAV_MSG_NAVI_SPEECH_VOLUME, 0, volume, static_cast<DWORD>(g_bNaviSpeechEnabled)};
        ret =
            DeviceIoControl(g_hWave, IOCTL_WAV_MESSAGE, &m, sizeof(m), nullptr, 0, nullptr, nullptr) ? 1 : 0;
        if (!ret) DebugPrintf(u" fail IOCTL_WAV_MESSAGE\r\n");
    }
    DebugPrintf(u">>>>SetNativeNaviSpeechVolume: 0x%x, bRet %d.....\r\n", volume, ret);
    return ret;
}

BOOL SetNaviSpeechLevel(int level) {
    if (!g_bNaviSpeechEnabled) return 0;
    // Level 1 puts 0xCCCC into each half, four fifths of 0xFFFF. Any level other than 0 and 1
    // gives full volume, negative ones included.
    DWORD volume = level == 0 ? 0 : level == 1 ? 0xCCCCCCCCu : 0xFFFFFFFFu;
    return SetNativeNaviSpeechVolume(volume);
}

// ---- flags ---------------------------------------------------------------------------------------------
void SetAAPAutoLaunch(BOOL flag) {
    g_bAAPAutoLaunch = flag;
}
BOOL GetAAPAutoLaunch() {
    return g_bAAPAutoLaunch;
}
void SetSourceSwitchAllowed(BOOL flag) {
    g_bSourceSwitchAllowed = flag;
}
BOOL IsSourceSwitchAllowed() {
    return g_bSourceSwitchAllowed;
}
void SetNaviAppRunning(BOOL flag) {
    g_bNaviAppRunning = flag;
}
BOOL IsNaviAppRunning() {
    return g_bNaviAppRunning.load();
}
BOOL IsTouchBeepPending() {
    return g_bTouchBeepPending;
}
void SetTouchBeepPending(BOOL flag) {
    g_bTouchBeepPending = flag;
}
BOOL IsNaviSpeechEnabled() {
    return g_bNaviSpeechEnabled;
}
BOOL IsNaviSpeechVolumeNonZero() {
    // Reflects the last volume asked for, whether or not the driver accepted it.
    return g_bSpeechVolumeNonZero;
}

// ---- build date, daylight saving, CRC-32 ----------------------------------------------------------------
void ParseBuildDate(const char* date, const char* time, int* year, int* month, int* day, int* hour,
                    int* minute, int* second) {
    char name[16] = {};
    // The width 15 leaves room for the terminator in name. Fields that cannot be parsed keep the
    // caller's values, so the caller should set them beforehand.
    if (date && std::sscanf(date, "%15s %d %d", name, day, year) >= 1) {
        for (int i = 0; i < 12; ++i)
            if (std::strncmp(name, kMonths[i], 3) == 0) {
                *month = i + 1;
                break;
            }
    }
    if (time) std::sscanf(time, "%d:%d:%d", hour, minute, second);
}

void GetBuildDate(int* year, int* month, int* day, int* hour, int* minute, int* second) {
    // The macros give the moment this source file was compiled, so a build that does not recompile
    // it keeps the old date.
    ParseBuildDate(__DATE__, __TIME__, year, month, day, hour, minute, second);
}

BOOL IsDaylightTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* time) {
    if (!tzi || !time) return FALSE;
    // Zone records keep their change-overs relative (week and weekday, year 0): compare with the
    // instants they name in the time's own year.
    SYSTEMTIME stdAt{}, dstAt{};
    FILETIME ft, fs, fd;
    if (!plat::TransitionInYear(tzi->StandardDate, time->wYear, &stdAt) ||
        !plat::TransitionInYear(tzi->DaylightDate, time->wYear, &dstAt) || !SystemTimeToFileTime(time, &ft) ||
        !SystemTimeToFileTime(&stdAt, &fs) || !SystemTimeToFileTime(&dstAt, &fd))
        return FALSE; // a rule that is no date: the zone keeps standard time
    // Joins the two halves into one number, so that instants compare as plain integers.
    auto u64 = [](const FILETIME& f) {
        return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    const uint64_t t = u64(ft), s = u64(fs), d = u64(fd);
    // With daylight time starting in March and ending in October, July lies between d and s and
    // counts as daylight time.
    if (s > d) return d < t && t < s;
    // Here daylight time spans the new year: with standard time from April to October, January
    // lies outside that range and counts as daylight time.
    if (s < d) return !(s < t && t < d);
    // Equal change-overs leave no daylight period.
    return FALSE;
}

DWORD Crc32(DWORD seed, const BYTE* data, size_t length) {
    // Start with seed 0; passing the previous result as the seed continues the sum over a further
    // block.
    return DWORD(crc32_z(seed, data, length));
}

BOOL CheckMCUUpdateFile(const WCHAR* updatePath, const WCHAR* checksumPath) {
    std::vector<BYTE> update;
    if (!ReadWholeFile(updatePath, &update)) {
        DebugPrintf(u"ERROR: update file not found,%s\n", updatePath ? updatePath : u"");
        return FALSE;
    }
    // The update is checked from memory, so both entry points share one comparison.
    return CheckMCUUpdateData(update.data(), update.size(), checksumPath);
}

BOOL CheckMCUUpdateData(const BYTE* update, size_t size, const WCHAR* checksumPath) {
    std::vector<BYTE> sums;
    if (!ReadWholeFile(checksumPath, &sums)) {
        DebugPrintf(u"ERROR: checksum file not found,%s\n", checksumPath ? checksumPath : u"");
        return FALSE;
    }
    char crc[16];
    // Eight upper-case digits padded with zeros, so 0x1A2B becomes 00001A2B. The comparison below
    // is byte by byte, so lower-case digits in the checksum file do not match.
    std::snprintf(crc, sizeof(crc), "%08X", static_cast<unsigned>(Crc32(0, update, size)));
    DebugPrintf(u"==>MCU CRC32 = %S\n", crc);

    static const char kTag[] = "CRC32: ";
    // Leaves out the terminating zero, which the file does not have after the tag.
    const size_t tagLen = sizeof(kTag) - 1;
    BOOL ret = FALSE;
    auto it = std::search(sums.begin(), sums.end(), kTag, kTag + tagLen);
    if (it != sums.end()) {
        size_t at = static_cast<size_t>(it - sums.begin()) + tagLen;
        // The first tag found decides, and text after its eight digits is ignored. The length test
        // comes first so that memcmp stays inside the buffer when the file ends early.
        ret = (sums.size() - at >= 8 && std::memcmp(sums.data() + at, crc, 8) == 0) ? TRUE : FALSE;
    }
    DebugPrintf(u"==>Check MCU update file valid, bRet=%d\n", ret);
    return ret;
}

// ---- pixel clock ------------------------------------------------------------------------------------------
int SetPixelClock(DWORD value) {
    ScreenDC dc;
    // A result of -1 means no device context and 0 an unsupported escape; otherwise the driver's
    // own result is returned.
    if (!dc.Get()) return -1;
    if (!PixelClockSupported(dc.Get())) return 0;
    return ExtEscape(dc.Get(), ESC_SET_PIXEL_CLOCK, sizeof(value), reinterpret_cast<LPCSTR>(&value), 0,
                     nullptr);
}

int GetPixelClock(DWORD* value) {
    // A null target gives the same -1 as a missing device context.
    if (!value) return -1;
    ScreenDC dc;
    if (!dc.Get()) return -1;
    if (!PixelClockSupported(dc.Get())) return 0;
    return ExtEscape(dc.Get(), ESC_GET_PIXEL_CLOCK, 0, nullptr, sizeof(*value),
                     reinterpret_cast<LPSTR>(value));
}

int DisplayDriverEscape(int code, int inSize, const void* in, int outSize, void* out) {
    ScreenDC dc;
    if (!dc.Get()) return -1;
    // Codes outside this list return 0 without reaching the driver.
    const bool known = code == 100002 || code == 100009 || (code >= 100011 && code <= 100021) ||
                       (code >= 100036 && code <= 100040);
    if (!known) return 0;
    DWORD esc = static_cast<DWORD>(code);
    const int support =
        ExtEscape(dc.Get(), QUERYESCSUPPORT, sizeof(esc), reinterpret_cast<LPCSTR>(&esc), 0, nullptr);
    // The driver's answer to the query is passed on, so an error below 0 stays distinct from plain
    // lack of support.
    if (support <= 0) return support;
    return ExtEscape(dc.Get(), code, inSize, static_cast<LPCSTR>(in), outSize, static_cast<LPSTR>(out));
}

// Puts the words back to their starting values. With the handle closed and both the tried and sent
// flags cleared, the next volume request opens the device again and is sent even if the volume is
// the same as before.
void ResetGlobalHelperState() {
    g_dwLastClickTime = 0;
    g_bClicked = 0;
    g_bAAPAutoLaunch = 1;
    g_bSourceSwitchAllowed = 1;
    g_bNaviAppRunning = 0;
    g_bTouchBeepPending = 0;
    g_bNaviSpeechEnabled = 0;
    g_bSpeechVolumeNonZero = 0;
    g_bSpeechVolumeSent = 0;
    g_dwSpeechVolume = 0;
    if (g_hWave != INVALID_HANDLE_VALUE) CloseHandle(g_hWave);
    g_hWave = INVALID_HANDLE_VALUE;
    g_bWaveOpenTried = 0;
}
