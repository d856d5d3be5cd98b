// Plain functions the whole program uses: typed wrappers of the UI window's private messages,
// the request records of the modal helper pages, resource strings by language, the key click,
// the navigation-speech volume, the build date, daylight saving, CRC-32 and the MCU update file
// check, and the display's pixel clock.
#pragma once

#include "platform/Windows.h"

// ---- languages ------------------------------------------------------------------------------------
// Settings word 0: 0 English, 2..17 the others; index 1 holds no texts.
enum LanguageIndex : int {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_CHINESE_TRADITIONAL = 2,
    LANGUAGE_CHINESE_SIMPLIFIED = 3,
    LANGUAGE_KOREAN = 4,
    LANGUAGE_GERMAN = 5,
    LANGUAGE_SPANISH = 6,
    LANGUAGE_PORTUGUESE = 7,
    LANGUAGE_ITALIAN = 8,
    LANGUAGE_FRENCH = 9,
    LANGUAGE_JAPANESE = 10,
    LANGUAGE_RUSSIAN = 11,
    LANGUAGE_PERSIAN = 12,
    LANGUAGE_GREEK = 13,
    LANGUAGE_ROMANIAN = 14,
    LANGUAGE_POLISH = 15,
    LANGUAGE_DUTCH = 16,
    LANGUAGE_TURKISH = 17,
};
// Every language the unit offers, in the order of their indexes.
inline constexpr LanguageIndex kAllLanguages[] = {LANGUAGE_ENGLISH,
                                                  LANGUAGE_CHINESE_TRADITIONAL,
                                                  LANGUAGE_CHINESE_SIMPLIFIED,
                                                  LANGUAGE_KOREAN,
                                                  LANGUAGE_GERMAN,
                                                  LANGUAGE_SPANISH,
                                                  LANGUAGE_PORTUGUESE,
                                                  LANGUAGE_ITALIAN,
                                                  LANGUAGE_FRENCH,
                                                  LANGUAGE_JAPANESE,
                                                  LANGUAGE_RUSSIAN,
                                                  LANGUAGE_PERSIAN,
                                                  LANGUAGE_GREEK,
                                                  LANGUAGE_ROMANIAN,
                                                  LANGUAGE_POLISH,
                                                  LANGUAGE_DUTCH,
                                                  LANGUAGE_TURKISH};

// Text id + base; language -1 is the language chosen at start. Null when the table has no such text.
const WCHAR* GetResourceString(UINT idText, int language = -1);
// The text, or fallback when the table has none (the chosen language).
const WCHAR* GetResourceStringOr(UINT idText, const WCHAR* fallback);
BOOL IsLanguageRussian(int language);
// Persian reads right to left: its pages mirror each line of an icon and a text, icon on the right.
BOOL IsLanguageRightToLeft(int language = -1);
// x of a line's icon or text box in the chosen language: mirrored inside the line's span [left, right]
// when that language reads right to left.
float LineX(float x, float left, float right);
// The caption alignment of a line's text: from the icon's side (2 left, 4 right).
int LineTextAlign();

// ---- request records of the modal helper pages ----------------------------------------------------
// Sent by pointer; the page copies what it keeps before the send returns.
typedef void (*RequestResultProc)(DWORD idCaller, int result, int value, void* user, const WCHAR* text);
// The message box, keyboard and explorer answer through the pages' notification callback (the
// same type as the toolkit's): callers pass PanelOnNotify and their page.
typedef void (*ControlNotifyProc)(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

// The answer is callback(idControl, 1 yes / 2 no, 0, null, lpUserPara).
struct MessageBoxRequest {
    int idControl;
    ControlNotifyProc pfnNotify; // may be null
    void* lpUserPara;
    int iStyle;            // -1: no buttons (a notice); else YES and NO
    const WCHAR* pszText1; // null: none
    const WCHAR* pszText2;
    int iWithIcon;       // 1 draws the icon; any non-zero value moves the texts down
    DWORD dwAutoCloseMs; // 0xFFFFFFFF: never
    int bCloseOnAnswer;  // YES or NO also closes the box
};
constexpr DWORD MESSAGE_BOX_NEVER_CLOSE = 0xFFFFFFFF;

// The answer is callback(idControl, NOTIFY_RESULT, 0, typed text, lpUserPara) after OK.
struct KeyboardRequest {
    int idControl;
    ControlNotifyProc pfnNotify;
    void* lpUserPara;
    int iMode; // 1, 2 Latin upper/lower, 4 symbols, 5 pinyin, 6, 7 Turkish upper/lower
    const WCHAR* pszTitle;
    const WCHAR* pszText;
    int iMaxLength;
    int bReturnAfterOK;
};

// The answer is callback(idControl, NOTIFY_RESULT, 0, chosen path, lpUserPara).
struct ExplorerRequest {
    int idControl;
    ControlNotifyProc pfnNotify;
    void* lpUserPara;
    const WCHAR* pszTitle; // kept, not shown
    const WCHAR* pszPath;  // "\": the volumes
    const WCHAR* pszFilter;
};

// The answer is callback(idCaller, NOTIFY_CLICK, 0, null, pUser) once the code was right.
// params: a word, the title, the subtitle, two words (the second 5000 when 0), the last word.
struct PasswordBoxRequest {
    DWORD idCaller;
    ControlNotifyProc pfnResult;
    void* pUser;
    DWORD_PTR params[6]; // read by the password page; two of them are texts
};

// ---- message wrappers (nothing without a UI window) -----------------------------------------------
void ShowKeyboard(int idControl, ControlNotifyProc pfn, void* lpUserPara, int mode, const WCHAR* title,
                  const WCHAR* text, int maxLength, int returnAfterOK);
void ShowExplorer(int idControl, ControlNotifyProc pfn, void* lpUserPara, const WCHAR* title,
                  const WCHAR* path, const WCHAR* filter);
LRESULT ShowPasswordBox(HWND hWnd, DWORD idCaller, ControlNotifyProc pfn, void* user, DWORD_PTR p0,
                        DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3, DWORD_PTR p4, DWORD_PTR p5);
// The last two arguments change places in the record (word 7 auto-close, word 8 close on answer).
LRESULT ShowMessageBox(HWND hWnd, int idControl, ControlNotifyProc pfn, void* lpUserPara, int style,
                       const WCHAR* text1, const WCHAR* text2, int withIcon, int closeOnAnswer,
                       DWORD autoCloseMs);
LRESULT CloseMessageBox(HWND hWnd);
LRESULT SendMediaPlayerCommand(WPARAM command, LPARAM param);
LRESULT SendBluetoothCommand(WPARAM command, LPARAM param);
LRESULT SendRadioCommand(WPARAM type, LPARAM param);
LRESULT SendIPodCommand(WPARAM command, LPARAM param);
// Sent: the picture command has run when this returns; its result, 0 without a UI window.
LRESULT SendImagePlayerCommand(int command, LPARAM value);
LRESULT SendFactoryCmd(WPARAM command, LPARAM param);
// 255 without a source (and without a UI window).
DWORD GetCurrentAudioSRC();
// Packed as flag + fadeMs * 256 + mode * 0x1000000: flag below 256, fadeMs below 0x10000.
LRESULT SwitchAudioSRC(DWORD code, DWORD flag, DWORD fadeMs, DWORD mode);
// Makes the page's class the current source; logs with the caller's name when the result is non-zero.
LRESULT SwitchMediaClassSRC(DWORD idPanel, DWORD param, const WCHAR* caller = u"SwitchMediaClassSRC");
// ms below 100 is sent as 100.
LRESULT SendMuteMsg(DWORD mode, DWORD level, DWORD id, DWORD param, DWORD ms);
BOOL GetCurrentSrcPlayingStatus();
BOOL IsAudioMuted();
BOOL IsManualMute();
BOOL EnableNaviSpeech(BOOL enable, BOOL applyVolume);
// The key click: at most one per 100 ms for the whole program, none while key beeps are off.
void PlaySoundEffect(int effect);

// ---- navigation speech through the wave driver ------------------------------------------------------
constexpr DWORD IOCTL_WAV_MESSAGE = 0x1D000C;
constexpr DWORD WAV_MSG_NAVI_SPEECH_VOLUME = 501;
// The wave driver's message record (20 bytes on the wire of the driver call).
struct WavMessage {
    DWORD uDeviceId;
    DWORD uMsg;
    DWORD dwUser;
    DWORD dwParam1;
    DWORD dwParam2;
};
static_assert(sizeof(WavMessage) == 20);

BOOL SetNativeNaviSpeechVolume(DWORD volume);
BOOL SetNaviSpeechLevel(int level);

// ---- process-wide flags ----------------------------------------------------------------------------
void SetAAPAutoLaunch(BOOL flag);
BOOL GetAAPAutoLaunch();
void SetSourceSwitchAllowed(BOOL flag);
BOOL IsSourceSwitchAllowed();
void SetNaviAppRunning(BOOL flag);
BOOL IsNaviAppRunning();
BOOL IsTouchBeepPending();
void SetTouchBeepPending(BOOL flag);
BOOL IsNaviSpeechEnabled();
// The navigation program's own voice volume was last set to a non-zero value.
BOOL IsNaviSpeechVolumeNonZero();

// ---- build date, daylight saving, CRC-32, MCU update file, pixel clock -----------------------------------
// year, month, day, hour, minute, second of this build.
void GetBuildDate(int* year, int* month, int* day, int* hour, int* minute, int* second);
// The same from the compiler's texts ("Mar 27 2019", "21:38:57"); an unknown month leaves *month.
void ParseBuildDate(const char* date, const char* time, int* year, int* month, int* day, int* hour,
                    int* minute, int* second);
BOOL IsDaylightTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* time);
// Reflected CRC-32 (IEEE 802.3); seed 0 gives the standard CRC.
DWORD Crc32(DWORD seed, const BYTE* data, size_t length);
// The update file's CRC must follow "CRC32: " in the checksum file as 8 upper-case hex digits.
BOOL CheckMCUUpdateFile(const WCHAR* updatePath, const WCHAR* checksumPath);
// The same check of firmware bytes already read, so what is checked is exactly what is sent.
BOOL CheckMCUUpdateData(const BYTE* update, size_t size, const WCHAR* checksumPath);
constexpr int ESC_SET_PIXEL_CLOCK = 100013;
constexpr int ESC_GET_PIXEL_CLOCK = 100014;
int SetPixelClock(DWORD value);
int GetPixelClock(DWORD* value);
// The LCD gamma ramp: 1536 bytes, 256 16-bit levels each of red, green and blue.
constexpr int ESC_SET_GAMMA_RAMP = 100040;
constexpr int GAMMA_RAMP_BYTES = 1536;
// One display-driver escape on the screen's device context, for the escapes the program uses
// (100002, 100009, 100011..100021, 100036..100040; others give 0), after asking the driver whether
// it supports it: the escape's result, the support answer when not supported, -1 without a context.
int DisplayDriverEscape(int code, int inSize, const void* in, int outSize, void* out);

// Tests: the process-wide state of these helpers back to its start values.
void ResetGlobalHelperState();
