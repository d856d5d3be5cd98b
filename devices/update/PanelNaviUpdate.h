// The navigation-update page (class 25): hands the screen to the separate navigation-update
// program. Entering it starts the program (or brings its window back), hides the program's own
// window, stops presenting the UI's frames and puts the program's window in front; a watcher
// thread returns to the settings screen when the program ends and to the home page when it hides
// its window.
#pragma once

#include <atomic>
#include <mutex>

#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"
#include "platform/Windows.h"

#define NAVI_UPDATE_MAX_WINDOWS 16

struct AppWindowList {
    HWND hWnd[NAVI_UPDATE_MAX_WINDOWS];
    DWORD dwProcessId;
    int nCount; // at most NAVI_UPDATE_MAX_WINDOWS - 1 are collected
};

class CPanelNaviUpdate : public CPanelGL {
  public:
    static constexpr DWORD LAUNCH_DELAY_MS = 500; // on the page before the program starts
    static constexpr int FIND_ROUNDS = 5;         // window searches, FIND_ROUND_MS apart
    static constexpr DWORD FIND_ROUND_MS = 500;
    static constexpr DWORD WATCH_PERIOD_MS = 1000; // the watcher's poll
    static constexpr int GESTURE_HOME = 52;

    // showImage: the factory passes 151 (non-zero: the image shows while no program runs).
    CPanelNaviUpdate(int showImage = 151, const WCHAR* path = nullptr, const WCHAR* name = u"NaviUpdate");
    ~CPanelNaviUpdate() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnSystemPowerStateDone(int state) override;
    void OnGestureMsg(WPARAM gesture) override;
    // Not while the launch step runs (the threads change it, so it is kept apart from the base's).
    BOOL CanQuit() override { return m_bMayQuit.load(); }

    // The program to start; the application object replaces it (only with a checked path).
    void SetProgramPath(const WCHAR* path);
    CWString GetProgramPath();
    const CWString& GetNameText() const { return m_strName; }

    // The steps the threads run (tests call them directly).
    BOOL LaunchAppProc();
    BOOL LaunchApp();
    void OnAppWindowDetect();

    BOOL IsAppRunning() const { return m_bAppRunning.load(); }
    BOOL IsLaunched() const { return m_bLaunched.load(); }
    BOOL IsWatching() const { return m_bWatcherRunning.load(); }
    HWND GetAppWindow();
    DWORD GetAppProcessId();
    // Ends the launch and watcher threads (destruction, tests); waits at most timeoutMs for each.
    void StopThreads(DWORD timeoutMs);

    // The process id of the program this page started last (0 none), for the rest of the program.
    static DWORD GetNaviUpdateProcessId() { return s_dwProcessId.load(); }

  protected:
    // The process a window belongs to (tests stand a window of their own in for the program's).
    virtual DWORD WindowProcessId(HWND hWnd);

  private:
    static DWORD LaunchThreadPro(LPVOID param);
    static DWORD WindowDetectThreadPro(LPVOID param);
    static BOOL EnumProc(HWND hWnd, LPARAM lParam);
    void RunWatcher();
    void BringToFront(HWND hWnd);
    void ClearProcess();

    CImageGL m_image;
    const BOOL m_bShowImage;
    DWORD m_dwEnterTime = 0;
    std::atomic<BOOL> m_bLaunched{FALSE};
    std::atomic<BOOL> m_bAppRunning{FALSE};
    CWString m_strName;

    std::mutex m_lock; // the path, the window, the process and the thread handles
    CWString m_strPath;
    HWND m_hAppWnd = nullptr;
    HANDLE m_hProcess = nullptr;
    DWORD m_dwProcessId = 0;
    HANDLE m_hLaunchThread = nullptr;
    HANDLE m_hWatchThread = nullptr;
    AppWindowList m_windows{};

    std::atomic<BOOL> m_bWatcherRunning{FALSE};
    std::atomic<BOOL> m_bMayQuit{TRUE};
    HANDLE m_hStop = nullptr; // the watcher's wait (auto-reset)
    HANDLE m_hQuit = nullptr; // manual-reset: the page goes away, every wait ends
    std::atomic<int> m_nAnnouncedState{1};
    std::atomic<BOOL> m_bPowerDone{TRUE};

    static std::atomic<DWORD> s_dwProcessId;
};
