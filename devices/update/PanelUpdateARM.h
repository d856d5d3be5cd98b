// The ARM update page (class 19): installs "\USB Disk\update.bin" through the installer, or turns
// "\USB Disk\logo.bmp" into the boot logo and copies the car-logo pictures; each update runs on a
// worker thread with a title, a message and (for the package) a progress bar, and ends with a soft
// reset. The page cannot be left while an update runs.
#pragma once

#include <mutex>

#include "devices/update/Dib.h"
#include "devices/update/UpdateARMInstaller.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/SliderGL.h"
#include "gl/WString.h"
#include "platform/Types.h"

#define IDC_UPDATE_ARM_BACK 3104
#define IDC_UPDATE_ARM_LOGO 1094
#define IDC_UPDATE_ARM_ALL 1096
#define UPDATE_ARM_PROGRESS_MAX 65

enum UpdateArmType { UPDATE_ARM_UI = 1, UPDATE_ARM_LOGO = 2, UPDATE_ARM_ALL = 4, UPDATE_ARM_RES = 6 };
enum UpdateArmStatus {
    UPDATE_ARM_IDLE = 0,
    UPDATE_ARM_RUNNING = 1,
    UPDATE_ARM_DONE = 2,
    UPDATE_ARM_FAILED = 3
};

class CSettingsStore;

// The car-logo settings the update thread found, handed to the UI thread as a copy.
struct UpdateArmLogoNames {
    BOOL bLogo = FALSE; // strLogoName is set to szLogo
    BOOL bLogo2 = FALSE;
    WCHAR szLogo[MAX_PATH] = {};
    WCHAR szLogo2[MAX_PATH] = {};
};
#define WM_UPDATE_ARM_LOGO_NAMES (WM_APP + 0x19)

class CPanelUpdateARM : public CPanelGL {
  public:
    CPanelUpdateARM();
    ~CPanelUpdateARM() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void OnDeviceChanged();
    static void OnNotify(int id, int code, int wPara, void* lpPara, void* page);
    void SetUpdateStatus(int status);
    void SetUpdateType(int type);
    // Ends running workers (destruction, tests); waits at most timeoutMs for each.
    void StopThreads(DWORD timeoutMs);

    // The update steps; the worker runs them, tests call them directly.
    void UpdateProc();
    void UpdateResProc();
    void UpdateLogoProc();

    int GetUpdateStatus() const { return m_installer.GetUpdateStatus(); }
    int GetUpdateError() const { return m_installer.GetUpdateError(); }
    int GetUpdateType() const { return m_nUpdateType; }
    int GetProgress() const { return m_nProgress; }
    CWString GetTitleText();
    // The title the page draws while an update runs: fixed for the logo and resource steps, the
    // status title for the package; empty while idle or for the interface step.
    CWString GetShownTitle();
    CWString GetMessageText();
    CWString GetErrorText();
    BOOL IsErrorShown() const { return m_bErrorShown; }
    BOOL IsAllEnabled() const { return m_btnAll.IsEnabled(); }
    BOOL IsLogoEnabled() const { return m_btnLogo.IsEnabled(); }
    BOOL IsBusy() const { return m_hUpdateThread != nullptr && GetUpdateStatus() != UPDATE_ARM_IDLE; }
    CUpdateARMInstaller& Installer() { return m_installer; }
    // The window on the UI thread that takes the update thread's results.
    HWND GetMessageWindow() const { return m_hMsgWnd; }
    // On the UI thread: writes the logo settings and commits them.
    void ApplyLogoNames(const UpdateArmLogoNames& names);

    static const WCHAR kPackage[];
    static const WCHAR kResPackage[];
    static const WCHAR kLogoBmp[];
    static const WCHAR kLogoJpg[];
    static const WCHAR kLogo2Jpg[];
    static const WCHAR kTempFolder[];
    static const WCHAR kStartupRaw[];

  private:
    static DWORD UpdateThreadPro(LPVOID param);
    static LRESULT MsgWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static DWORD ProgressThreadPro(LPVOID param);
    void RunUpdate();
    void RunProgress();
    BOOL ConvertLogo();
    void CopyCarLogos();
    void PostRestart();
    // Sleeps unless the page is going away; FALSE when it is.
    BOOL Pause(DWORD ms);
    void SetTexts(UINT title, UINT message);
    void ShowError(const WCHAR* text);
    CSettingsStore* Store() const;

    CUpdateARMInstaller m_installer; // devices, OEM image, status and error of the update
    std::mutex m_textLock;           // the workers write the texts, Render reads them
    CWString m_strMessage;
    CWString m_strTitle;
    CWString m_strError;
    CImageGL m_background;
    CButtonGL m_btnBack;
    CButtonGL m_btnLogo;
    CButtonGL m_btnAll;
    CSliderGL m_progress;
    CImageGL m_spinner;
    CDib m_dib;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nAbsHeight = 0;
    volatile BOOL m_bLogoFiles = FALSE;
    volatile BOOL m_bPackage = FALSE;
    volatile BOOL m_bRes = FALSE; // nothing sets it
    volatile BOOL m_bErrorShown = FALSE;
    volatile BOOL m_bButtonsShown = TRUE;
    DWORD m_dwLastFrame = 0;
    float m_fSpin = 0.0f;
    volatile int m_nUpdateType = 0;
    volatile int m_nProgress = 0;
    HANDLE m_hStop = nullptr; // set when the page goes away: every wait of the workers ends
    HWND m_hMsgWnd = nullptr;
    HANDLE m_hUpdateThread = nullptr;
    HANDLE m_hProgressThread = nullptr;
};
