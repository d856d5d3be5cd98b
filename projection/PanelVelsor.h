// The phone-link page (UI class 11). The client program "\ResidentFlash\Velsor\HMI\VelsorClient.exe"
// mirrors the phone over USB and draws it itself; the page starts it, talks to it over a hidden
// window with registered messages and 32-byte copy-data records, runs the client's requests on the
// "VSR1:" driver and shows the connection state. Only messages of the client process the page
// started are acted on (the window bus names every sender).
#pragma once

#include <cstdint>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"
#include "projection/ClientProcess.h"

constexpr DWORD IOCTL_VSR_TRANS_0 = 0x220008; // request type 0
constexpr DWORD IOCTL_VSR_TRANS_1 = 0x220004; // request type 1

// The protocol's registered messages, in the order of their names below.
enum VelsorMessage {
    UWM_VELSOR_EXIT,
    UWM_VELSOR_DISCONNECT,
    UWM_VELSOR_CONNECTING,
    UWM_VELSOR_CONNECTED,
    UWM_VELSOR_CONNECT_FAIL,
    UWM_VELSOR_START,
    UWM_VELSOR_STOP,
    UWM_VELSOR_HAND_CLIENT,
    UWM_VELSOR_HAND_MAIN,
    UWM_VELSOR_CLIENT_TRANS,
    UWM_VELSOR_MAIN_TRANS,
    UWM_VELSOR_INSTALL,
    UWM_VELSOR_INSTALL_OK,
    UWM_VELSOR_RESET,
    UWM_VELSOR_RESET_OK,
    UWM_VELSOR_KEY_HOME,
    UWM_VELSOR_KEY_MENU,
    UWM_VELSOR_KEY_BACK,
    UWM_VELSOR_NO_USB_DEBUG,
    UWM_VELSOR_COUNT
};
// "UWM_VELSOR_EXIT-{7049499B-0480-44f9-BF71-4AE91FA0443C}" and so on.
const WCHAR* VelsorMessageName(int message);
// The number registered for the message (registered before main runs).
UINT VelsorMessageId(int message);

#pragma pack(push, 1)
struct VelsorRecord {
    DWORD words[7];
    BYTE bytes[4]; // 28 and 29 carry driver data
};
#pragma pack(pop)
static_assert(sizeof(VelsorRecord) == 32);

class CPanelVelsor : public CPanelGL {
  public:
    static constexpr const WCHAR* kClientPath = u"\\ResidentFlash\\Velsor\\HMI\\VelsorClient.exe";
    static constexpr const WCHAR* kHiddenClass = u"VelsorMain";

    CPanelVelsor();
    ~CPanelVelsor() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void OnSRCChanged(DWORD source) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnSpeechStart() override;
    void OnSpeechTerminate() override;
    void OnMuteAudio(BOOL mute) override;
    void OnDeviceArrivedReady(LPCWSTR name) override;
    void OnDeviceRemovedReady(LPCWSTR name) override;

    // The hidden window's messages; false for messages that are not the protocol's.
    BOOL OnVelsorMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL StartClient();
    // Runs the stored request on "VSR1:" and answers the client.
    void OnClientTrans();
    void OnConnectState(int state);
    // The Bluetooth level while speech ducks the media: 0x10000 + 60 x min / max of the media and
    // navigation volumes.
    static DWORD DuckedLevel(DWORD volMedia, DWORD volGps);

    HWND GetHiddenWindow() const { return m_hHiddenWnd; }
    HWND GetClientWindow() const { return m_hClientWnd; }
    int GetConnectState() const { return m_iConnectState; }
    BOOL IsStartPosted() const { return m_bStartPosted; }
    BOOL IsClientStarted() const { return m_bClientStarted; }
    BOOL IsDevicePresent() const { return m_bDevicePresent; }
    const VelsorRecord& GetRequest() const { return m_request; }
    const VelsorRecord& GetReply() const { return m_reply; }
    const WCHAR* GetCaption() const { return m_btnState.GetCaption(); }
    DWORD GetClientPid() const { return m_client.Pid(); }

  protected:
    // The page's transition has ended and it is fully shown.
    virtual BOOL IsFullyShown() { return IsActive() && IsAnimationDone(); }
    DWORD Word(int index) const;
    void SetCaptionText(UINT stringId);
    void GoHome();
    static LRESULT HiddenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  private:
    HWND m_hHiddenWnd = nullptr;
    HWND m_hClientWnd = nullptr;
    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
    int m_iConnectState = 0;
    BOOL m_bStartPosted = 0;
    BOOL m_bClientStarted = 0;
    DWORD m_dwEnterTime = 0;
    DWORD m_dwClientStartTime = 0;
    BOOL m_bSpeechDucking = 0;
    BOOL m_bA2dpOn = 0;
    BOOL m_bDevicePresent = 0;
    VelsorRecord m_request{};
    VelsorRecord m_reply{};
    CButtonGL m_btnState;
    CImageGL m_image;
    CClientProcess m_client;
};
