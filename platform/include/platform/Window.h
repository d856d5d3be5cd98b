// Windows, window classes and messages of the unit's window manager over Linux: one message queue
// per thread, posted and sent messages, window timers on the one clock, painting, device-change
// broadcasts. Windows work without an X server (headless); with one, each window has an X window
// (platform/Display.h).
#pragma once

#include "platform/Types.h"

using PDWORD_PTR = DWORD_PTR*;

// The screen size (CW_USEDEFAULT windows cover it).
#include "platform/Metrics.h"

// ---- messages -------------------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_GESTURE 0x0119
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_DEVICECHANGE 0x0219
#define WM_USER 0x0400
#define WM_APP 0x8000

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define MK_LBUTTON 0x0001

// ---- styles -----------------------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_NOANIMATION 0x04000000L
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_BROADCAST (reinterpret_cast<HWND>(0xffff))
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define GWL_WNDPROC (-4)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_ID GWL_ID
#define GWLP_USERDATA GWL_USERDATA

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

#define QS_ALLINPUT 0x04FF
#define WAIT_IO_COMPLETION 0x000000C0L

// ---- records ----------------------------------------------------------------------------------------
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// Device-change broadcast: the header, then (for a port device) the device name right after it.
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_PORT 0x00000003
struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};
static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
struct DEV_BROADCAST_PORT {
    DWORD dbcp_size;
    DWORD dbcp_devicetype;
    DWORD dbcp_reserved;
    WCHAR dbcp_name[1];
};
static_assert(offsetof(DEV_BROADCAST_PORT, dbcp_name) == sizeof(DEV_BROADCAST_HDR));

// ---- message boxes ------------------------------------------------------------------------------------
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_TOPMOST 0x00040000L
#define MB_SETFOREGROUND 0x00010000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---- stock objects (brushes for window classes) -----------------------------------------------------
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
HGDIOBJ GetStockObject(int fnObject);

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
// Icons and cursors are tokens: nothing draws them.
HICON LoadIcon(HINSTANCE hInstance, LPCWSTR lpIconName);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCWSTR lpCursorName);

// ---- classes and windows --------------------------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* lpWndClass);
BOOL UnregisterClass(LPCWSTR lpClassName, HINSTANCE hInstance);
// Sends WM_CREATE (lParam: CREATESTRUCT) before it returns; -1 from WM_CREATE destroys the window.
// CW_USEDEFAULT places a top-level window over the whole screen. The calling thread owns the window.
HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
HWND CreateWindow(LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Only the owner thread destroys a window: WM_DESTROY to it and then to its children, its timers
// killed, its queued posted messages dropped (their records freed, see plat::PostMessageOwned).
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL UpdateWindow(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
HWND GetParent(HWND hWnd);
// Screen coordinates.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// (0, 0, width, height).
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL BringWindowToTop(HWND hWnd);
// The top-level window above all others (z-order among top-level windows, topmost ones first).
HWND GetTopWindow(HWND hWnd);
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow();
LONG GetWindowLong(HWND hWnd, int nIndex);
LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong);
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
int GetWindowText(HWND hWnd, LPWSTR lpString, int nMaxCount);
BOOL SetWindowText(HWND hWnd, LPCWSTR lpString);
int GetClassName(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// By class and/or title (null matches any); top-level windows only, as on the unit.
HWND FindWindow(LPCWSTR lpClassName, LPCWSTR lpWindowName);
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// WM_ERASEBKGND: fills the client area of the DC in wParam with the class's hbrBackground and
// returns 1 (the null brush draws nothing); 0 without a class brush.
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---- messages and queues ----------------------------------------------------------------------------------
// Order of retrieval: sent messages (handled inside the call), posted messages in order, WM_QUIT,
// WM_PAINT, WM_TIMER. GetMessage waits on the platform clock and wakes for display input.
BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessage(const MSG* lpMsg);
void PostQuitMessage(int nExitCode);
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// On the owner thread a direct call; from another thread the sender waits until the owner ran the
// handler and gets its result, handling meanwhile the messages sent to itself.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// As SendMessage, giving up when the handler has not started within uTimeout ms (0 and
// ERROR_TIMEOUT); once it has started the call waits for it, so lParam never outlives the sender.
LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                           PDWORD_PTR lpdwResult);
BOOL SendNotifyMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL InSendMessage();
BOOL WaitMessage();
// Waits for the handles or for a message to this thread's queue (result nCount).
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
// 0xC000..0xFFFF; the same name (without regard to case) gives the same number.
UINT RegisterWindowMessage(LPCWSTR lpString);
DWORD GetMessagePos();
LONG GetMessageTime();

// ---- timers ------------------------------------------------------------------------------------------------
// Per window and id: a later SetTimer with the same id replaces the timer and its procedure.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- painting --------------------------------------------------------------------------------------------------
// Any thread may invalidate; the owner gets one WM_PAINT for everything invalidated before it.
// bErase asks for an erase of the whole client area with that paint; validating the whole window
// drops it. A window shown or resized is erased (WM_ERASEBKGND with a DC of its own) before
// ShowWindow / SetWindowPos return, or, done by another thread, when its owner next takes messages.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// bErase on the owner thread: a pending erase is done now.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Validates the window, then sends a pending WM_ERASEBKGND (wParam: the paint DC); fErase is TRUE
// when the background is still to be erased (the procedure returned 0).
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A device context that knows its window (null window: the screen).
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
HWND WindowFromDC(HDC hDC);
// The visible window under a screen point, the deepest child first; null when none.
HWND WindowFromPoint(POINT pt);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);

// ---- message box -------------------------------------------------------------------------------------------------
// No dialog on the unit's screen: the box is logged and answers with its default button.
int MessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

namespace plat {
// Posts a message whose lParam is a heap record: when the message is dropped instead of dispatched
// (its window destroyed, its thread gone), deleter(lParam) frees it. The receiver frees it otherwise.
// On failure nothing is queued and the caller still owns the record.
using LParamDeleter = void (*)(LPARAM lParam);
BOOL PostMessageOwned(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LParamDeleter deleter);
// The same for every posted message with this number (plain PostMessage included); null removes it.
void SetPostedMessageDeleter(UINT Msg, LParamDeleter deleter);
// The storage simulation announces a volume or port device ("USB Disk", "COM3:"): WM_DEVICECHANGE
// with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a DEV_BROADCAST_PORT record, sent to
// every top-level window (each owner runs its handler before this returns).
void BroadcastDeviceChange(bool arrival, LPCWSTR name);
// Destroys a window from outside its owner thread (window manager close, termination signal):
// the owner thread destroys it at its next message retrieval. False when the window is gone.
bool RequestDestroyWindow(HWND hWnd);
// Tests: number of windows alive.
size_t WindowCount();
// Pointer input of the display (button 1 down/up, motion while down) at a screen point: with a hook
// the touch stack of the unit takes it (true: consumed); without, the window under the pointer gets
// the mouse message.
using PointerInputHook = bool (*)(UINT msg, WPARAM wParam, POINT screenPt);
void SetPointerInputHook(PointerInputHook hook);
// Posts a mouse message the way display input arrives (consecutive moves collapse).
BOOL PostPointerInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
} // namespace plat
