// The network-performance pages reached from the factory page's USB test block: the server page
// (sub-page 19: the unit's address on the projection link and the commands for the peer), the client
// chooser (20: TCP or UDP, the peer's address typed on a keypad) and the two run pages, TCP (21, one
// run) and UDP (22, three runs at 50, 100 and 150 Mbit/s). The runs are the projection library's
// iperf, which the adapter starts with an argument vector once the address parsed.
//
// Everything runs on the UI thread: the run windows are window timers of the UI window, cancelled on
// every entry and quit, so a re-entry never leaves a second timer behind.
#pragma once

#include <string>

#include "gl/ButtonGL.h"
#include "gl/WString.h"
#include "settings/PanelSettingPage.h"

enum SettingIperfControl : int {
    IDC_IPERF_BACK = 1084,
    IDC_IPERF_KEY_FIRST = 1210, // 1210..1228: 0-9, A-F, '.', ':', '%'
    IDC_IPERF_KEY_LAST = 1228,
    IDC_IPERF_BACKSPACE = 1229,
    IDC_IPERF_TCP = 1230,
    IDC_IPERF_UDP = 1231,
    IDC_IPERF_RUN = 1232,
};

// What the four pages share: fixed English rows of text over the settings ground.
class CIperfPage : public CPanelSettingPage {
  public:
    explicit CIperfPage(int index) : CPanelSettingPage(index) {}

  protected:
    // A caption without a background, left-aligned, w wide, at (x, y).
    void InitText(CButtonGL& b, const WCHAR* text, int size, float x, float y, int w, int h = 40);
    // A box with the row texture and its caption.
    void InitBox(CButtonGL& b, int id, float x, float y, int w, int h, int size);
    void InitBack(CButtonGL& b, float y);
    // The title, the hint under it and the back button at the page's top.
    void InitHeader(const WCHAR* title, const WCHAR* hint);
    void Frame(int height);
    // The settings screen is left from a network page: the USB test mode and its servers end.
    static void EndTestMode();
    void DrawAll(std::initializer_list<CControlGL*> controls);
    float Top() const;

    CButtonGL m_lblTitle, m_lblHint, m_btnBack;
};

class CPanelSettingIperfServer : public CIperfPage {
  public:
    CPanelSettingIperfServer() : CIperfPage(19) {}
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnCarPlayMsg(int type, int value) override;
    const WCHAR* Address() const { return m_boxAddress.GetCaption(); }
    const WCHAR* Note() const { return m_lblNote.GetCaption(); }
    const WCHAR* TcpCommand() const { return m_lblTcpCommand.GetCaption(); }

  private:
    void UpdateServerAddress();
    BOOL m_bRefreshPending = 0;
    CButtonGL m_lblHeading, m_lblTcp, m_lblTcpServer, m_lblUdp, m_lblUdpServer, m_lblAddressHeading,
        m_boxAddress, m_lblNote, m_lblTcpLabel, m_lblTcpCommand, m_lblUdpLabel, m_lblUdpCommand;
};

class CPanelSettingIperfClient : public CIperfPage {
  public:
    static constexpr int kKeys = IDC_IPERF_KEY_LAST - IDC_IPERF_KEY_FIRST + 1;
    static constexpr int kShownChars = 28;
    CPanelSettingIperfClient() : CIperfPage(20) {}
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnCarPlayMsg(int type, int value) override;
    static WCHAR KeyChar(int idControl);
    const WCHAR* ShownAddress() const { return m_boxAddress.GetCaption(); }
    BOOL IsPlaceholderShown() const { return m_lblPlaceholder.IsShown(); }
    BOOL IsBackspaceShown() const { return m_btnBackspace.IsShown(); }
    BOOL IsRunEnabled() const { return m_btnRun.IsEnabled(); }
    BOOL IsUdp() const { return m_bUdpTest; }

  private:
    void UpdateProtocolButtons();
    void UpdateAddress();
    BOOL m_bUdpTest = 0;
    CButtonGL m_btnTcp, m_btnUdp, m_lblAddress, m_boxAddress, m_lblPlaceholder, m_btnBackspace, m_lblPort,
        m_boxPort, m_btnRun;
    CButtonGL m_keys[kKeys];
};

// The twin run pages: the command, one result row per run, the note and the console.
class CIperfRunPage : public CIperfPage {
  public:
    CIperfRunPage(int index, int runs, int consoleLines, float consoleGrey);
    ~CIperfRunPage() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnCarPlayMsg(int type, int value) override;

    const WCHAR* Command() const { return m_boxCommand.GetCaption(); }
    const WCHAR* Note() const { return m_boxNote.GetCaption(); }
    const std::u16string& Result(int row) const { return m_strResult[row]; }
    BOOL IsResultEnabled(int row) const { return m_boxResult[row].IsEnabled(); }
    const std::u16string& Console() const { return m_strConsole; }
    BOOL IsRunning() const { return m_bRunning; }
    BOOL HasTimer() const { return m_bTimer; }
    static constexpr DWORD kStartDelayMs = 500;
    static constexpr DWORD kRunWindowMs = 13000;

  protected:
    static constexpr int kMaxRuns = 3;
    virtual const WCHAR* Name() const = 0;
    virtual void OnTestTimer() = 0;
    virtual void OnResult(const std::u16string& text) = 0;
    // The command and note for a rate (null: TCP), after parsing the address again.
    void UpdateCommandText(const WCHAR* rate);
    void StartTimer(DWORD ms);
    void StopTimer();
    void ShowRow(int row, const WCHAR* text, BOOL result);
    static void TimerProc(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);

    const int m_nRuns;
    const int m_nConsoleLines;
    const float m_fConsoleGrey;
    BOOL m_bRunning = 0;
    BOOL m_bTimer = 0;
    std::u16string m_strConsole;
    std::u16string m_strResult[kMaxRuns];
    CButtonGL m_lblCommandHeading, m_boxCommand, m_lblResultsHeading, m_lblRate[kMaxRuns],
        m_boxResult[kMaxRuns], m_boxNote, m_lblConsoleHeading, m_boxConsole;
};

class CPanelSettingIperfTCPClient : public CIperfRunPage {
  public:
    CPanelSettingIperfTCPClient() : CIperfRunPage(21, 1, 20, 1.0f) {}
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;

  protected:
    const WCHAR* Name() const override { return u"CPanelSettingIperfTCPClient"; }
    void OnTestTimer() override;
    void OnResult(const std::u16string& text) override;

  private:
    BOOL m_bWaitingResult = 0;
};

class CPanelSettingIperfUDPClient : public CIperfRunPage {
  public:
    CPanelSettingIperfUDPClient() : CIperfRunPage(22, 3, 91, 0.25f) {}
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    static const WCHAR* Rate(int run);

  protected:
    const WCHAR* Name() const override { return u"CPanelSettingIperfUDPClient"; }
    void OnTestTimer() override;
    void OnResult(const std::u16string& text) override;

  private:
    void StartRun(int run);
    int m_iNextRun = 0;
    int m_iOpenRun = -1; // the run whose result is awaited, -1 none
};
