// The easy-connect page (UI class 18). The client program "\ResidentFlash\ferrimo\Ferrimo.exe" owns
// its top-level window (class and title "Ferrimo"); the page starts it with the unit's language,
// raises that window while the page is shown and hides it when the page is left, and hears the
// client's events as message 0x7001 on its hidden window "HiddenFerrimo" - only from the client
// process it started.
#pragma once

#include "platform/Windows.h"
#include "projection/ClientProcess.h"
#include "projection/PanelPhoneClient.h"

constexpr UINT WM_FERRIMO_NOTIFY = 0x7001;
constexpr WPARAM FERRIMO_INNER_QUIT = 0xFF01;
enum FerrimoEvent {
    FE_PHONE_PLUGIN = 1,
    FE_PHONE_PLUGOUT = 2,
    FE_PROCESS_START = 3,
    FE_PROCESS_EXIT = 4,
    FE_INTERACTIVE_START = 5,
    FE_INTERACTIVE_EXIT = 6,
    FEST_GUI_MIN = 8,
    FEST_FOCUS_CHANGE = 9,
};
constexpr DWORD IOCTL_ADB_STATUS = 1;

class CPanelFerrimo : public CPanelPhoneClient {
  public:
    static constexpr const WCHAR* kClientPath = u"\\ResidentFlash\\ferrimo\\Ferrimo.exe";

    CPanelFerrimo();
    ~CPanelFerrimo() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    BOOL IsAnimationDone() override { return FALSE; }
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    BOOL OnKey(DWORD code, DWORD event) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnMuteAudio(BOOL mute) override;
    void OnDeviceArrivedReady(LPCWSTR name) override;
    void OnDeviceRemovedReady(LPCWSTR name) override;

    BOOL FerrimoInitSrv();
    BOOL FerrimoRunApp(BOOL show);
    void FerrimoShowWindow(BOOL show);
    DWORD FerrimoDeviceStatusCheck();
    BOOL PostMsgToClient(UINT message, WPARAM wParam, LPARAM lParam);
    // Message 0x7001 of the hidden window; senderPid is the window bus's sender (0: this process).
    void OnFerrimoMsg(WPARAM event, LPARAM param, DWORD senderPid);
    BOOL AutoResume() override;
    // "-lan 1028" and so on by the language word; hidden adds " -h".
    static const WCHAR* LanguageArgument(DWORD language, BOOL hidden);

    BOOL IsInteractive() const { return m_bInteractive; }
    BOOL IsClientRunning() const { return s_bClientRunning; }
    BOOL IsProcessStarted() const { return m_bProcessStarted; }
    BOOL IsClientWindowShown() const { return m_bClientShown; }
    int GetFocusValue() const { return m_iFocus; }
    HWND GetHiddenWindow() const { return s_hHiddenWnd; }
    DWORD GetClientPid() const { return s_client.Pid(); }

  protected:
    HWND TimerWindow() const override { return s_hHiddenWnd; }
    static LRESULT HiddenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  private:
    // One hidden window and one client for every instance, as the client expects one.
    static HWND s_hHiddenWnd;
    static BOOL s_bClientRunning;
    static CClientProcess s_client;
    BOOL m_bClientShown = 0;
    BOOL m_bProcessStarted = 0;
    BOOL m_bInteractive = 0;
    int m_iLastPowerState = 1;
    int m_iFocus = 0;
    DWORD m_dwStartTime = 0;
};
