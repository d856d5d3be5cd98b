// The web-link page (UI class 22). The client program "\ResidentFlash\NubRel\NubRelClientApp.exe"
// draws the phone in its own window; the page starts it and talks to it over the JSON link of two
// message queues (CIPCApp). What the client reports arrives on the link's reader thread and is
// handed to the page's hidden window, so every page field belongs to the UI thread.
#pragma once

#include "platform/Windows.h"
#include "projection/ClientProcess.h"
#include "projection/IPCApp.h"
#include "projection/PanelPhoneClient.h"

class CPanelNubRel : public CPanelPhoneClient, public IIPCAppListener {
  public:
    static constexpr const WCHAR* kClientPath = u"\\ResidentFlash\\NubRel\\NubRelClientApp.exe";

    CPanelNubRel();
    ~CPanelNubRel() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    BOOL OnKey(DWORD code, DWORD event) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnMuteAudio(BOOL mute) override;
    void OnDeviceArrivedReady(LPCWSTR name) override;
    void OnDeviceRemovedReady(LPCWSTR name) override;

    // The link's listener (reader thread): each is handed to the UI thread.
    void OnInit(bool init) override;
    void OnConnect(bool connect) override;
    void OnWindowStatus(bool show) override;
    // On the UI thread.
    void HandleInit(bool init);
    void HandleConnect(bool connect);
    void HandleWindowStatus(bool show);

    BOOL NubrelRunApp();
    void NubrelShowWindow(BOOL show);
    BOOL AutoResume() override;

    BOOL IsConnected() const { return m_bConnected; }
    BOOL IsClientWindowShown() const { return m_bClientShown; }
    BOOL IsClientStarted() const { return m_bClientStarted; }
    DWORD GetClientPid() const { return m_client.Pid(); }
    BOOL IsClientRunning() const { return m_client.IsRunning(); }
    HWND GetNotifyWindow() const { return m_hNotifyWnd; }
    // Tests use their own link (the program's is the single instance).
    void SetLink(CIPCApp* link) { m_pLink = link; }

  protected:
    HWND TimerWindow() const override { return m_hNotifyWnd; }
    // CRenderThreadGL::EnableSwap of the application object.
    virtual void EnableSwap(BOOL enable);
    static LRESULT NotifyWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  private:
    CIPCApp* m_pLink = nullptr;
    HWND m_hNotifyWnd = nullptr;
    CClientProcess m_client;
    BOOL m_bClientStarted = 0;
    BOOL m_bClientShown = 0;
    BOOL m_bConnected = 0;
    BOOL m_bClientWindowStatus = 0;
};
