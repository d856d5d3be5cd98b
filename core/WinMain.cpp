// Process start: the entry, the touch record, the two windows, the application object, the named
// notification events and the only message loop.
#include "core/WinMain.h"

#include <cstring>

#include "core/GUI_Quorel.h"
#include "core/Messages.h"

HINSTANCE g_hInstance = nullptr;
HINSTANCE g_hPrevInstance = nullptr;
LPWSTR g_lpCmdLine = nullptr;
int g_nCmdShow = 0;
HWND g_hMainWnd = nullptr;
HWND g_hUIWnd = nullptr;
HANDLE g_hTouchMapping = nullptr;
// View of the shared touch record, read by both the notification thread and the UI window's
// procedure. It must stay mapped until that thread has ended.
BYTE* g_pTouchView = nullptr;

namespace {

CGUI_Quorel* NewGUI() { return new CGUI_Quorel; }

// Given to both the main thread and the notification thread, and passed on to Initialize.
constexpr int kThreadPriority = 250;
constexpr UINT kTitleString = 1;
constexpr UINT kClassString = 2;
constexpr UINT kIconResource = 3;
// Size of the text buffers in characters, with the terminating zero included.
constexpr int kTextChars = 100;

HANDLE g_hStartEvent = nullptr;
HANDLE g_hLaunchedEvent = nullptr;

// The events of the notification thread in wait order, then the one it only creates.
struct NotifyEvent {
    const WCHAR* name;
    UINT msg;      // 0: not waited
    bool withData; // wParam is the event's data word
    // Null until WinMain creates the event, and closed there after the notification thread has
    // stopped.
    HANDLE handle;
};
// The order is also a priority: when several events are signalled at once, the wait reports the
// lowest index, so speech comes before touch. The row with message 0 is left out of the wait, but
// its event is created and closed with the others.
NotifyEvent g_events[] = {
    {u"EVT_SPEECH_NOTIFICATION", WM_SPEECH_NOTIFY, true, nullptr},
    {u"TOUCH_EVENT_NAME", WM_TOUCH_NOTIFY, false, nullptr},
    {u"GESTURE_EVENT_NAME", WM_GESTURE_NOTIFY, true, nullptr},
    {u"EVT_MHL_NOTIFICATION", WM_MHL_NOTIFY, true, nullptr},
    {u"EVT_REARVIEW_NOTIFY", WM_MSG_REARVIEW, true, nullptr},
    {u"EVT_REARVIEW_FEEDBACK_NOTIFY", 0, false, nullptr},
    {u"EVT_REARVIEW_COLORSIANAL_CHANGE", WM_COLOR_SIGNAL_CHANGE, true, nullptr},
    {u"USB_HUB_ATTACHED_EVENT", WM_USB_HUB_ATTACHED, false, nullptr},
};

// Covers both ways a handle can report failure, null and INVALID_HANDLE_VALUE.
bool Valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

// Resource text, or the built-in default when the string table lacks it.
void LoadText(HINSTANCE hInstance, UINT id, WCHAR* buf, const WCHAR* fallback) {
    int n = LoadString(hInstance, id, buf, kTextChars);
    if (n <= 0) wcscpy_s16(buf, kTextChars, fallback);
}

} // namespace

// WinMain creates the GUI object through this pointer, so another factory can be put in before
// WinMain runs. The object must come from new, because WinMain releases it with delete.
CGUI_Quorel* (*g_pfnNewGUI)() = NewGUI;

// Creates the touch mapping and both windows. It runs before the GUI object exists, so messages
// sent during window creation meet a null g_pGUI in the window procedures. When it returns FALSE,
// WinMain ends the program.
BOOL InitInstance(HINSTANCE hInstance, int nCmdShow) {
    (void)nCmdShow;
    // Cleared so that the code logged below comes from this call and not from an earlier one.
    SetLastError(0);
    // INVALID_HANDLE_VALUE asks for shared memory without a file behind it. The name is what
    // connects it to the other side: if a mapping with that name already exists, that one is
    // opened.
    g_hTouchMapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, TOUCH_SHARE_MEM_SIZE,
                                        u"TOUCH_SHARE_MEM_NAME");
    if (!g_hTouchMapping) {
        DebugPrintf(u"CreateFileMapping[TOUCH_SHARE_MEM_NAME] failed Err:%d.\r\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    SetLastError(0);
    g_pTouchView = static_cast<BYTE*>(MapViewOfFile(g_hTouchMapping, FILE_MAP_ALL_ACCESS, 0, 0, TOUCH_SHARE_MEM_SIZE));
    if (!g_pTouchView) {
        DebugPrintf(u"MapViewOfFile failed Err:%d.\r\n", static_cast<int>(GetLastError()));
        return FALSE;
    }

    g_hInstance = hInstance;
    WCHAR title[kTextChars];
    WCHAR className[kTextChars];
    LoadText(hInstance, kTitleString, title, u"MirevoUI");
    LoadText(hInstance, kClassString, className, u"MIREVOUI");

    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(hInstance, MAKEINTRESOURCE(kIconResource));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = className;
    if (!RegisterClass(&wc)) return FALSE;

    WNDCLASS ui{};
    ui.style = CS_HREDRAW | CS_VREDRAW;
    ui.lpfnWndProc = UIWndProc;
    ui.hInstance = hInstance;
    // With a null brush the background is not erased before painting, which avoids a flash between
    // the erase and RenderFrame.
    ui.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    ui.lpszClassName = u"MAIN_UI_WINDOW";
    if (!RegisterClass(&ui)) return FALSE;

    g_hMainWnd = CreateWindowEx(WS_EX_NOANIMATION, className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
    if (!g_hMainWnd) return FALSE;
    ShowWindow(g_hMainWnd, SW_HIDE);
    UpdateWindow(g_hMainWnd);

    // A child of the main window, so destroying the main window destroys it too. Its width is one
    // pixel less than the screen's: 799 by 480 on a screen of 800 by 480.
    g_hUIWnd = CreateWindowEx(WS_EX_NOANIMATION, u"MAIN_UI_WINDOW", u"Main UI Window", WS_CHILD | WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN), g_hMainWnd, nullptr,
                              hInstance, nullptr);
    ShowWindow(g_hUIWnd, SW_HIDE);
    UpdateWindow(g_hUIWnd);
    return TRUE;
}

// Turns named events into messages to the UI window. The handles are collected once at the start,
// so the events must be created before the thread is; one created later would not be waited for.
DWORD NotifyEventThreadPro(LPVOID) {
    CeSetThreadPriority(GetCurrentThread(), kThreadPriority);
    // Eight places are enough because g_events has eight rows and one of them is not waited for. A
    // longer table needs larger arrays here.
    HANDLE list[8];
    const NotifyEvent* which[8];
    DWORD n = 0;
    for (const NotifyEvent& e : g_events) {
        if (!e.msg || !Valid(e.handle)) continue;
        list[n] = e.handle;
        // Skipped rows shift the indexes, so the row is stored beside its handle. With all handles
        // valid, wait index 5 is the colour signal event, although g_events[5] is the feedback
        // row.
        which[n] = &e;
        ++n;
    }
    if (n == 0) return 0;
    // Can live on this thread's stack although the UI thread reads it: SendMessage does not return
    // before the message has been handled.
    BYTE packet[TOUCH_SHARE_MEM_SIZE];
    for (;;) {
        DWORD r = WaitForMultipleObjects(n, list, FALSE, INFINITE);
        if (r == WAIT_FAILED) {
            // The wait has no timeout, so a failed wait is the place where a stop request is
            // looked for. Without one the loop simply waits again.
            if (plat::ThreadStopRequested()) return 0;
            continue;
        }
        if (r >= WAIT_OBJECT_0 + n) continue;
        const NotifyEvent* e = which[r - WAIT_OBJECT_0];
        WPARAM wParam = e->withData ? GetEventData(e->handle) : 0;
        // The touch record is copied as soon as its event wakes us: the driver writes the next
        // packet over it, and the UI thread may be busy drawing for longer than the packets' gap.
        LPARAM lParam = 0;
        if (e->msg == WM_TOUCH_NOTIFY && g_pTouchView) {
            std::memcpy(packet, g_pTouchView, TOUCH_SHARE_MEM_SIZE);
            lParam = reinterpret_cast<LPARAM>(packet);
        }
        // Blocks until the UI thread handled it: an event fired again meanwhile is seen once.
        if (IsWindow(g_hUIWnd)) SendMessage(g_hUIWnd, e->msg, wParam, lParam);
    }
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CeSetThreadPriority(GetCurrentThread(), kThreadPriority);
    DebugPrintf(u"#########begin  to launch Quorel UI : at %d ms, iPriority=%d, threadID=0x%x\r\n",
                static_cast<int>(GetTickCount()), kThreadPriority, static_cast<unsigned>(GetCurrentThreadId()));

    g_hStartEvent = CreateEvent(nullptr, FALSE, FALSE, u"END_COM_PROC_THREAD");
    if (Valid(g_hStartEvent)) {
        DebugPrintf(u"############### SetEvent [END_COM_PROC_THREAD]#################3\r\n");
        SetEvent(g_hStartEvent);
    }

    // Must come before Initialize, which needs the UI window's handle.
    if (!InitInstance(hInstance, nCmdShow)) return 0;

    g_pGUI = g_pfnNewGUI();
    if (!g_pGUI) return 0;
    g_hInstance = hInstance;
    g_hPrevInstance = hPrevInstance;
    g_lpCmdLine = lpCmdLine;
    g_nCmdShow = nCmdShow;

    if (!g_pGUI->Initialize(g_hUIWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow, kThreadPriority)) return 0;
    g_pGUI->Start();

    // SIGTERM and SIGINT end the program the way an outside close of the UI window does.
    plat::DestroyWindowOnTermination(g_hUIWnd);

    // Created only after Initialize and Start have run, so no event is turned into a message for a
    // half-built object. They reset themselves, so each signal wakes the wait once.
    for (NotifyEvent& e : g_events) e.handle = CreateEvent(nullptr, FALSE, FALSE, e.name);
    g_hLaunchedEvent = CreateEvent(nullptr, FALSE, FALSE, u"EVT_UI_LAUNCHED");
    // Set after the notification events exist, so a process that waits for it can then open them
    // by name.
    if (Valid(g_hLaunchedEvent)) SetEvent(g_hLaunchedEvent);

    HANDLE hNotify = CreateThread(nullptr, 0, NotifyEventThreadPro, nullptr, 0, nullptr);

    MSG msg{};
    // Runs until WM_QUIT, which the UI window posts when it is destroyed. Destroying the hidden
    // main window gets here as well, through its child.
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    plat::DestroyWindowOnTermination(nullptr);

    delete g_pGUI;
    // Both window procedures test this pointer, so messages handled after this point no longer
    // reach the deleted object.
    g_pGUI = nullptr;

    // The notification thread has nobody to send to any more; stop it before its events go.
    if (hNotify) {
        TerminateThread(hNotify, 0);
        // The wait is limited to two seconds so that a thread that does not end cannot block the
        // exit for good.
        WaitForSingleObject(hNotify, 2000);
        CloseHandle(hNotify);
    }
    // Comes after the thread has been stopped because the thread copies from this view. The events
    // below are closed late for the same reason: the thread waits on them.
    if (g_pTouchView) UnmapViewOfFile(g_pTouchView);
    g_pTouchView = nullptr;
    if (g_hTouchMapping) CloseHandle(g_hTouchMapping);
    g_hTouchMapping = nullptr;
    for (NotifyEvent& e : g_events) {
        if (Valid(e.handle)) CloseHandle(e.handle);
        e.handle = nullptr;
    }
    if (Valid(g_hStartEvent)) CloseHandle(g_hStartEvent);
    if (Valid(g_hLaunchedEvent)) CloseHandle(g_hLaunchedEvent);
    g_hStartEvent = g_hLaunchedEvent = nullptr;
    return static_cast<int>(msg.wParam);
}

// Procedure of the hidden parent window. It takes device changes, activation, power and resume
// messages and passes them to the GUI object; drawing and the private message table belong to the
// UI window.
LRESULT MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
    case WM_SETCURSOR:
    case WM_COMMAND: return 0;
    case WM_ACTIVATE:
        if (g_pGUI) g_pGUI->OnActive(wParam, lParam);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn; the pair only marks the area as painted so that WM_PAINT does not keep
        // returning.
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_COPYDATA: {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        DebugPrintf(u"**MainWndProc -WM_COPYDATA dwData:0x%x\r\n", cds ? static_cast<unsigned>(cds->dwData) : 0u);
        // Only logged here. Navigation text has to be sent to the UI window to have an effect.
        return 0;
    }
    case WM_LBUTTONUP:
        if (g_pGUI)
            g_pGUI->OnTouchUp(POINT{static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))});
        return 0;
    case WM_DEVICECHANGE: {
        if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return 0;
        auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        // Rejects a record shorter than its own header, which would also make the subtraction
        // below wrap around to a huge length.
        if (!hdr || hdr->dbch_size < sizeof(DEV_BROADCAST_HDR)) return 0;
        // The name follows the header; bounded by the record's own size, terminated or not.
        const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT*>(hdr);
        // With a header of 12 bytes, a record of 24 bytes leaves room for 6 characters, for
        // example DSK1: and its terminating zero.
        size_t maxChars = (hdr->dbch_size - sizeof(DEV_BROADCAST_HDR)) / sizeof(WCHAR);
        WCHAR name[MAX_PATH];
        size_t n = 0;
        // Stops at the record's end, at a zero, or one place before the buffer is full, so there
        // is always room for the terminator written below.
        while (n < maxChars && n < MAX_PATH - 1 && port->dbcp_name[n]) {
            name[n] = port->dbcp_name[n];
            ++n;
        }
        name[n] = 0;
        if (wParam == DBT_DEVICEARRIVAL) {
            DebugPrintf(u"+++++DBT_DEVICEARRIVAL.size:%d,type%d,%s\r\n", static_cast<int>(hdr->dbch_size),
                        static_cast<int>(hdr->dbch_devicetype), name);
            // The name was read as if this were a port record; for other device types it is only
            // logged, not passed on.
            if (hdr->dbch_devicetype == DBT_DEVTYP_PORT && g_pGUI) g_pGUI->OnStorageArrived(name);
        } else {
            DebugPrintf(u"+++++DBT_DEVICEREMOVECOMPLETE.type:%d,%s\r\n", static_cast<int>(hdr->dbch_devicetype), name);
            if (hdr->dbch_devicetype == DBT_DEVTYP_PORT && g_pGUI) g_pGUI->OnStorageRemoved(name);
        }
        return 0;
    }
    case WM_BACKLIGHT_LEVEL: return 0;
    case WM_POWER_OPERATION_EXT:
        // The lParam is replaced by 0 here, while WM_POWER_OPERATION in the UI window's table
        // passes its lParam through to the same handler.
        if (g_pGUI) g_pGUI->OnPowerOperation(wParam, 0);
        return 0;
    case WM_RESUME_MAIN_UI:
        if (g_pGUI) {
            DebugPrintf(u"MSG: g_pGUI->OnResumeMainUI(wParam, lParam);\r\n");
            g_pGUI->OnResumeMainUI(wParam, lParam);
        }
        return 0;
    default: return DefWindowProc(hWnd, message, wParam, lParam);
    }
}
