/*
 * Starts a separate program from a page of the UI, gives it the screen and takes the screen back
 * when it ends or hides its window. Render, on the UI side, starts a launch thread once the page
 * has settled; that thread runs LaunchAppProc, which calls LaunchApp and then starts the watcher
 * thread. The watcher polls through OnAppWindowDetect and requests the page change. Handles, path
 * and window are shared under m_lock, which is not held during waits on threads, while the flags
 * are atomics. StopThreads must run before the events and the object go away.
 */
#include "devices/update/PanelNaviUpdate.h"

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Window.h"

namespace {

constexpr int kTexImage = 118;
constexpr float kImageScale = 1.6f;
constexpr int kSettingsParam = 11;
const GLfloat kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};

void CloseAndClear(HANDLE* h) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
}

void EnableSwap(BOOL on) {
    if (g_pGUI) g_pGUI->EnableSwap(on);
}

// Waits for a thread of the page while handling what other threads send to this thread's windows:
// the launch thread shows and hides the UI thread's windows and waits for that.
bool WaitForThread(HANDLE h, DWORD timeoutMs) {
    const uint64_t end = plat::NowMs() + timeoutMs;
    for (;;) {
        // Waiting in slices of 10 ms lets sent messages through between them. The time limit is
        // tested after the wait, so even a timeout of 0 checks the handle once.
        if (WaitForSingleObject(h, 10) == WAIT_OBJECT_0) return true;
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE); // runs the messages sent meanwhile
        if (plat::NowMs() >= end) return false;
    }
}

} // namespace

// Set after a successful start and not cleared by ClearProcess, so it still names the last program
// after that one has ended.
std::atomic<DWORD> CPanelNaviUpdate::s_dwProcessId{0};

// A missing path becomes an empty text, which LaunchApp treats as a failed start. m_hQuit is made
// here and not in Initialize, so it exists before any thread can wait on it.
CPanelNaviUpdate::CPanelNaviUpdate(int showImage, const WCHAR* path, const WCHAR* name)
    : m_bShowImage(showImage != 0) {
    m_strName.SetText(name ? name : u"NaviUpdate");
    m_strPath.SetText(path ? path : u"");
    m_hQuit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// The threads use this object and its events, so they are stopped before the handles are closed.
CPanelNaviUpdate::~CPanelNaviUpdate() {
    StopThreads(5000);
    {
        std::lock_guard<std::mutex> g(m_lock);
        CloseAndClear(&m_hProcess); // the program itself keeps running, as on the unit
    }
    CloseAndClear(&m_hStop);
    CloseAndClear(&m_hQuit);
}

BOOL CPanelNaviUpdate::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                  HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                  int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // Created once, so a second Initialize does not replace an event that a watcher may be waiting
    // on.
    if (!m_hStop) m_hStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_image.Initialize(kTexImage, this, skin ? skin->GetTexture(kTexImage) : nullptr, nullptr, 0);
    m_image.SetUniformScale(kImageScale);
    return TRUE;
}

// Takes effect at the next program start; a program already running is not touched.
void CPanelNaviUpdate::SetProgramPath(const WCHAR* path) {
    std::lock_guard<std::mutex> g(m_lock);
    m_strPath.SetText(path ? path : u"");
}

CWString CPanelNaviUpdate::GetProgramPath() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_strPath;
}

HWND CPanelNaviUpdate::GetAppWindow() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_hAppWnd;
}

DWORD CPanelNaviUpdate::GetAppProcessId() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_hProcess ? m_dwProcessId : 0;
}

DWORD CPanelNaviUpdate::WindowProcessId(HWND hWnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    return pid;
}

// Sets the flag and both events first, so that the two threads wind down at the same time, then
// waits for one after the other. In the worst case the call takes twice timeoutMs.
void CPanelNaviUpdate::StopThreads(DWORD timeoutMs) {
    m_bWatcherRunning = FALSE;
    if (m_hQuit) SetEvent(m_hQuit);
    if (m_hStop) SetEvent(m_hStop);
    HANDLE threads[2];
    {
        // The handles are taken out under the lock but waited for without it: both threads take
        // m_lock themselves and could not finish while it is held here.
        std::lock_guard<std::mutex> g(m_lock);
        threads[0] = m_hLaunchThread;
        threads[1] = m_hWatchThread;
        m_hLaunchThread = m_hWatchThread = nullptr;
    }
    for (HANDLE h : threads) {
        if (!h) continue;
        if (!WaitForThread(h, timeoutMs))
            DebugPrintf(u"ERR:[CPanelNaviUpdate::StopThreads]: a thread did not end in %u ms\r\n",
                        static_cast<unsigned>(timeoutMs));
        CloseHandle(h);
    }
    // m_hQuit is manual-reset and would stay set: the next LaunchApp would give up its window
    // search after one empty round, and a new watcher would end at its first pass.
    if (m_hQuit) ResetEvent(m_hQuit);
}

void CPanelNaviUpdate::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    DebugPrintf(u"MSG:[CPanelNaviUpdate::OnEnterPanel] ++\r\n");
    SetAlpha(type ? 0.1f : 1.0f, FALSE);
    if (type) SetAlpha(1.0f, TRUE);
    // Clearing the flag lets Render launch again, and the new time stamp restarts the 500 ms
    // delay. Each entry therefore goes through LaunchApp, which shows a window it still holds or
    // starts the program.
    m_bLaunched = FALSE;
    m_dwEnterTime = GetTickCount();
    DebugPrintf(u"MSG:[CPanelNaviUpdate::OnEnterPanel] --\r\n");
}

void CPanelNaviUpdate::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    DebugPrintf(u"MSG:[CPanelNaviUpdate::OnQuitPanel] ++\r\n");
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    // The watcher is told to stop before the window is hidden, because OnAppWindowDetect takes a
    // hidden window as a reason to switch to the home page. The process handle and the window stay
    // held for the next entry.
    if (m_bWatcherRunning) {
        if (m_hStop) SetEvent(m_hStop);
        m_bWatcherRunning = FALSE;
    }
    const HWND app = GetAppWindow();
    if (app && IsWindow(app) && IsWindowVisible(app)) ShowWindow(app, SW_HIDE);
    DebugPrintf(u"MSG:[CPanelNaviUpdate::OnQuitPanel] --\r\n");
}

void CPanelNaviUpdate::OnBack() {
    SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
}

void CPanelNaviUpdate::OnGestureMsg(WPARAM gesture) {
    if (gesture == GESTURE_HOME) SwitchPage(UI_CLASS_HOME, -1, 3, 0, nullptr, 0);
}

void CPanelNaviUpdate::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    DebugPrintf(u"MSG:[CPanelNaviUpdate::OnSystemPowerStatePrepare] idState:%d\r\n", state);
    // Both threads read this state: the watcher ends at any value but 1, and LaunchApp holds the
    // window back during state 3 until OnSystemPowerStateDone sets m_bPowerDone.
    m_nAnnouncedState = state;
    m_bPowerDone = FALSE;
}

void CPanelNaviUpdate::OnSystemPowerStateDone(int) {
    m_bPowerDone = TRUE;
}

void CPanelNaviUpdate::Render() {
    if (!BeginRender()) return;
    DrawColorRect(0.0f, 0.0f, float(ScreenMetrics::Width()), float(ScreenMetrics::Height()), kClear);
    bool held, threadExists;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A launch thread that has ended is gone: the next entry launches again.
        if (m_hLaunchThread && WaitForSingleObject(m_hLaunchThread, 0) == WAIT_OBJECT_0)
            CloseAndClear(&m_hLaunchThread);
        held = m_hProcess != nullptr;
        threadExists = m_hLaunchThread != nullptr;
    }
    if (m_bShowImage && !held) {
        m_image.SetAlpha(GetAlpha(), FALSE);
        m_image.Render();
    }
    // The unsigned difference stays right when the tick count wraps: entering at 0xFFFFFF00 and
    // drawing at 0x100 gives 512 ms. m_bLaunched keeps later frames from launching again once the
    // thread has ended, whether the start worked or not.
    if (IsTransformDone() && GetTickCount() - m_dwEnterTime > LAUNCH_DELAY_MS && !threadExists &&
        !m_bLaunched) {
        // The thread handle is tested again under the lock, since the lock was released after
        // threadExists was taken.
        std::lock_guard<std::mutex> g(m_lock);
        // The thread's handle is kept until it is joined: the page never leaves it running.
        if (!m_hLaunchThread) m_hLaunchThread = CreateThread(nullptr, 0, LaunchThreadPro, this, 0, nullptr);
    }
    EndRender();
}

// Keeps CanQuit at FALSE for the length of the launch, so the page is not reported as ready to
// leave while this thread works on it.
DWORD CPanelNaviUpdate::LaunchThreadPro(LPVOID param) {
    auto* self = static_cast<CPanelNaviUpdate*>(param);
    self->m_bMayQuit = FALSE;
    DebugPrintf(u"MSG:[CPanelNaviUpdate::LaunchThreadPro] enter...\r\n");
    self->LaunchAppProc();
    DebugPrintf(u"MSG:[CPanelNaviUpdate::LaunchThreadPro] quit...\r\n");
    self->m_bMayQuit = TRUE;
    return 0;
}

// Runs the launch once per entry. m_bLaunched is set on failure too, so a program that cannot
// start leads to the home page and not to a new attempt at each frame.
BOOL CPanelNaviUpdate::LaunchAppProc() {
    if (m_bLaunched) return TRUE;
    // Frames stop before LaunchApp puts the other window in front, so the UI does not draw over
    // it.
    EnableSwap(0);
    if (!LaunchApp()) {
        m_bAppRunning = FALSE;
        // Set before the switch is requested: LaunchThreadPro allows leaving only after this
        // method has returned.
        m_bMayQuit = TRUE;
        DebugPrintf(GetID() == static_cast<int>(MAKE_PANEL_ID(UI_CLASS_NAVI_UPDATE, 0))
                        ? u"ERR:[CPanelNaviUpdate::LaunchAppProc] SwitchPage UI_CLASS_HOME 1\r\n"
                        : u"ERR:[CPanelNaviUpdate::LaunchAppProc] SwitchPage UI_CLASS_HOME 2\r\n");
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0); // the page change presents again
        m_bLaunched = TRUE;
        return FALSE;
    }
    m_bAppRunning = TRUE;
    if (!m_bWatcherRunning) {
        HANDLE previous;
        {
            std::lock_guard<std::mutex> g(m_lock);
            previous = m_hWatchThread;
            m_hWatchThread = nullptr;
        }
        // A watcher that ended by itself (power state, program gone) is joined before the next.
        if (previous) {
            // A watcher sleeps for one period at most before it looks at its flag again, so two
            // periods leave it room to finish.
            WaitForSingleObject(previous, 2 * WATCH_PERIOD_MS);
            CloseHandle(previous);
        }
        Sleep(10);
        // OnQuitPanel or StopThreads may have left this event set with no watcher there to consume
        // it; the new watcher would then make its first check at once instead of after a period.
        if (m_hStop) ResetEvent(m_hStop);
        // Must be TRUE before the thread exists, because RunWatcher leaves as soon as it reads
        // FALSE. It is taken back if no thread could be created.
        m_bWatcherRunning = TRUE;
        std::lock_guard<std::mutex> g(m_lock);
        m_hWatchThread = CreateThread(nullptr, 0, WindowDetectThreadPro, this, 0, nullptr);
        if (!m_hWatchThread) m_bWatcherRunning = FALSE;
    }
    m_bLaunched = TRUE;
    return TRUE;
}

void CPanelNaviUpdate::BringToFront(HWND hWnd) {
    ShowWindow(hWnd, SW_SHOW);
    // The tagged handle first, as the unit's window manager wants it, then the plain one.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hWnd) | 1));
    SetForegroundWindow(hWnd);
}

// Collects the visible windows of the started process, without duplicates and up to 15. It returns
// TRUE in every case, so the enumeration goes on to the end. A window not yet visible is skipped
// and may be found in a later round.
BOOL CPanelNaviUpdate::EnumProc(HWND hWnd, LPARAM lParam) {
    auto* self = reinterpret_cast<CPanelNaviUpdate*>(lParam);
    AppWindowList& list = self->m_windows;
    if (!IsWindowVisible(hWnd) || self->WindowProcessId(hWnd) != list.dwProcessId) return TRUE;
    for (int i = 0; i < list.nCount; ++i)
        if (list.hWnd[i] == hWnd) return TRUE;
    if (list.nCount < NAVI_UPDATE_MAX_WINDOWS - 1) list.hWnd[list.nCount++] = hWnd;
    return TRUE;
}

// Has two ways to succeed: a window still held from an earlier start is shown again without a new
// process, otherwise the program is started and its window searched for. FALSE means that no
// process could be started.
BOOL CPanelNaviUpdate::LaunchApp() {
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    HWND held = GetAppWindow();
    if (held && IsWindow(held)) {
        DebugPrintf(u"MSG:[CPanelNaviUpdate::LaunchApp] window exist,%x,show window\r\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(held)));
        if (g_hMainWnd) ShowWindow(g_hMainWnd, SW_HIDE);
        Sleep(10);
        if (!IsWindowVisible(held)) {
            BringToFront(held);
            Sleep(100);
            SetWindowPos(held, HWND_TOPMOST, 0, 0, W, H, SWP_SHOWWINDOW);
        }
        Sleep(10);
        return TRUE;
    }

    // A copy, so the lock is not held while the process is created. text points into it, so the
    // copy has to live as long as text is used.
    const CWString path = GetProgramPath();
    PROCESS_INFORMATION pi{};
    const WCHAR* text = path.GetText() ? path.GetText() : u"";
    if (!*text || !CreateProcess(text, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
        DebugPrintf(u"MSG:[CPanelNaviUpdate::LaunchApp] CreateProcess failed:%s,next.\r\n", text);
        ClearProcess();
        return FALSE;
    }
    // The process handle is kept, since the watcher asks it for the exit code; the main thread's
    // handle has no further use.
    if (pi.hThread) CloseHandle(pi.hThread);
    {
        std::lock_guard<std::mutex> g(m_lock);
        CloseAndClear(&m_hProcess);
        m_hProcess = pi.hProcess;
        m_dwProcessId = pi.dwProcessId;
        // Forgets the window of an earlier program until the search below has found the new one,
        // so nobody shows or hides the wrong window meanwhile.
        m_hAppWnd = nullptr;
    }
    s_dwProcessId = pi.dwProcessId;
    DebugPrintf(u"MSG:[CPanelNaviUpdate::LaunchApp] CreateProcess succeed:%s.hProcess:%x,dwProcessId:%x,\r\n",
                text, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pi.hProcess)),
                static_cast<unsigned>(pi.dwProcessId));
    DebugPrintf(u"MSG:[%s]:Hide MainWnd \r\n", u"CPanelNaviUpdate::LaunchApp");
    if (g_hMainWnd) ShowWindow(g_hMainWnd, SW_HIDE);

    // The program's visible windows: up to five searches half a second apart.
    m_windows = AppWindowList{};
    m_windows.dwProcessId = pi.dwProcessId;
    for (int round = 0; round < FIND_ROUNDS; ++round) {
        EnumWindows(EnumProc, reinterpret_cast<LPARAM>(this));
        if (m_windows.nCount > 0) {
            for (int i = 0; i < m_windows.nCount; ++i)
                DebugPrintf(u"MSG:[%s]:Get wnd: 0x%x, total cnt:%d\r\n", u"CPanelNaviUpdate::LaunchApp",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_windows.hWnd[i])),
                            m_windows.nCount);
            break;
        }
        // Serves as the pause between searches and as the way out when StopThreads sets m_hQuit.
        // With no window found, the five rounds take about 2.5 seconds.
        if (WaitForSingleObject(m_hQuit, FIND_ROUND_MS) == WAIT_OBJECT_0) break;
    }
    DebugPrintf(u"MSG:[%s]: End while\r\n", u"CPanelNaviUpdate::LaunchApp");
    // Takes the first window the enumeration met. Finding none is not a failure: the program
    // counts as launched, and the watcher can then only notice its end.
    const HWND app = m_windows.nCount > 0 ? m_windows.hWnd[0] : nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_hAppWnd = app;
    }

    // Idle: the window comes up once the unit is on again (or the page goes away).
    if (m_nAnnouncedState != 1)
        while (m_nAnnouncedState == 3 && !m_bPowerDone)
            if (WaitForSingleObject(m_hQuit, 1000) == WAIT_OBJECT_0 || m_nAnnouncedState == 1) break;

    DebugPrintf(u"MSG:[%s]: ShowWindow \r\n", u"CPanelNaviUpdate::LaunchApp");
    if (app) {
        BringToFront(app);
        SetWindowPos(app, HWND_TOPMOST, 0, 0, W, H, SWP_SHOWWINDOW);
    }
    SetNaviAppRunning(1);
    return TRUE;
}

// Takes m_lock, which is not recursive, so the caller must not hold it. Closing the handle does
// not end the program.
void CPanelNaviUpdate::ClearProcess() {
    std::lock_guard<std::mutex> g(m_lock);
    m_hAppWnd = nullptr;
    CloseAndClear(&m_hProcess);
    m_dwProcessId = 0;
}

DWORD CPanelNaviUpdate::WindowDetectThreadPro(LPVOID param) {
    static_cast<CPanelNaviUpdate*>(param)->RunWatcher();
    return 0;
}

void CPanelNaviUpdate::RunWatcher() {
    DebugPrintf(u"MSG:[CPanelNaviUpdate::WindowDetectThreadPro] ++\r\n");
    for (;;) {
        const HANDLE waits[2] = {m_hStop, m_hQuit};
        // The result is not needed: whichever event or timeout ended the wait, the flag, the power
        // state and m_hQuit are tested next.
        WaitForMultipleObjects(2, waits, FALSE, WATCH_PERIOD_MS);
        if (!m_bWatcherRunning || m_nAnnouncedState != 1) break;
        // m_hQuit is manual-reset, so it is still set here even if it was what ended the wait
        // above.
        if (WaitForSingleObject(m_hQuit, 0) == WAIT_OBJECT_0) break;
        OnAppWindowDetect();
    }
    DebugPrintf(u"MSG:[CPanelNaviUpdate::WindowDetectThreadPro] --\r\n");
}

// One check of the program, with two outcomes that give the screen back: the process has ended, or
// its window still exists but is hidden. Handle and window are copied under the lock, so the calls
// below run without it.
void CPanelNaviUpdate::OnAppWindowDetect() {
    HANDLE process;
    HWND app;
    {
        std::lock_guard<std::mutex> g(m_lock);
        process = m_hProcess;
        app = m_hAppWnd;
    }
    if (!process) return;
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(process, &code);
    if (!ok || code != STILL_ACTIVE) {
        // The state is cleared and presenting is turned on again before the switch is requested,
        // so that the settings page can appear.
        ClearProcess();
        m_bAppRunning = FALSE;
        m_bMayQuit = TRUE;
        DebugPrintf(u"MSG:[CPanelNaviUpdate::OnAppWindowDetect]: quit..,%x\r\n", static_cast<unsigned>(code));
        EnableSwap(1);
        SetNaviAppRunning(0);
        SwitchPage(UI_CLASS_SETTING, -1, 0, kSettingsParam, nullptr, 0);
        // Ends RunWatcher at its next look at the flag, which comes after one more wait of up to a
        // second.
        m_bWatcherRunning = FALSE;
        return;
    }
    // Without a usable window there is nothing to compare, so only the end of the process counts;
    // a visible window means that the program is still in use.
    if (!app || !IsWindow(app) || IsWindowVisible(app)) return;
    DebugPrintf(u"MSG:[CPanelNaviUpdate::OnAppWindowDetect]: window hide,%x,GetForegroundWindow wnd:%x\r\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(app)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(GetForegroundWindow())));
    // The process and its window stay held here, so entering the page again brings the same
    // program back.
    EnableSwap(1);
    m_bMayQuit = TRUE;
    SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
    m_bWatcherRunning = FALSE;
}
