// The phone mirroring page (class 8): runs the cable link through "MHL1:", shows the link status
// and a Cancel button while no picture is there, and lets the video window show the phone once
// the link reports it connected.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CVideoWindow;

constexpr DWORD IOCTL_MHL_INIT = 0x220004;
constexpr DWORD IOCTL_MHL_START = 0x220008;
constexpr DWORD IOCTL_MHL_STOP = 0x22000C;
constexpr int MHL_STATUS_CONNECTED = 10;
constexpr int IDC_MHL_CANCEL = 1353;

class CPanelMHL : public CPanelGL {
  public:
    CPanelMHL();
    ~CPanelMHL() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void OnSpeechStart() override { m_bSpeechActive = 1; }
    void OnSpeechTerminate() override { m_bSpeechActive = 0; }
    BOOL OnKey(DWORD, DWORD) override { return 0; }
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void SetVideoWindow(CVideoWindow* window) { m_pVideoWindow = window; }
    // Event data of "EVT_MHL_NOTIFICATION": 0x10000 + status.
    void OnMHLNotify(DWORD data);
    void SetStatus(int status);
    BOOL OpenDevice();
    void StartMHL();
    void StopMHL();

    int GetStatus() const { return m_iStatus; }
    const WCHAR* GetStatusText() const { return m_status.GetCaption(); }
    BOOL IsCancelShown() const { return m_bCancelShown; }
    BOOL IsDeviceOpened() const { return m_bDeviceOpened; }
    DWORD GetEnterTime() const { return m_dwEnterTime; }

  protected:
    // The picture: the video window as an overlay on video input 4.
    virtual BOOL IsVideoRunning();
    virtual void StartVideo();
    virtual void StopVideo();
    virtual void SetVideoFullScreen();
    // The page's transition has ended (the first frame after it may open the device).
    virtual BOOL IsTransitionDone() { return IsAnimationDone(); }

  private:
    CImageGL m_background;
    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
    CVideoWindow* m_pVideoWindow = nullptr;
    BOOL m_bDeviceOpened = 0;
    BOOL m_bSpeechActive = 0;
    int m_iStatus = 0;
    CButtonGL m_btnCancel;
    CButtonGL m_status;
    BOOL m_bCancelShown = 1;
    DWORD m_dwEnterTime = 0;
};
