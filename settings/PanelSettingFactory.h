// The factory and service test page (sub-page 16): one scrolling column of test rows driving the
// MCU (aging run, UART loop tests), the display driver (pixel clock), the USB hub driver, the
// projection library's tools (test modes, USB role, restart, H.264 test, MAC removal, the network
// test pages), the touch driver (whole-unit recalibration) and a few unit services.
//
// Handlers and drawing run on the UI thread. The page's two workers (touch recalibration and the
// system monitor) never touch a control: they hand their texts to the UI thread through the page's
// mailbox, which Render and OnEnterPanel empty. The destructor stops and joins both first.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/SliderGL.h"
#include "gl/WString.h"
#include "settings/PanelSettingPage.h"

enum SettingFactoryControl : int {
    IDC_FACTORY_BACK = 3104,
    IDC_FACTORY_MONITOR = 1184,
    IDC_FACTORY_AGING = 1180,
    IDC_FACTORY_TP = 1195,
    IDC_FACTORY_SNAPSHOT = 1196,
    IDC_FACTORY_LINE_TEST = 1182,
    IDC_FACTORY_BT_LOG = 1181,
    IDC_FACTORY_EXPLORER = 1183,
    IDC_FACTORY_CONNECT_TEST = 1199,
    IDC_FACTORY_DELETE_MAC = 1208,
    IDC_FACTORY_DELETE_MAC_ANSWER = 1209,
    IDC_FACTORY_RESTART_CARPLAY = 1239,
    IDC_FACTORY_USB_HOST = 1247,
    IDC_FACTORY_USB_DEVICE = 1248,
    IDC_FACTORY_HUB_RESET = 1249,
    IDC_FACTORY_UART0 = 5014, // 5014..5017
    IDC_FACTORY_LCD_MINUS = 1612,
    IDC_FACTORY_LCD_PLUS = 1613,
    IDC_FACTORY_LCD_SLIDER = 1614,
    IDC_SETTING_BTN_AVCC_PATH = 930,
    IDC_SETTING_BTN_H264_PATH = 931,
    IDC_SETTING_BTN_H264_TEST = 932,
    IDC_FACTORY_AVCC_ANSWER = 5931,
    IDC_FACTORY_H264_ANSWER = 5932,
    IDC_FACTORY_USB_TEST = 1186,
    IDC_FACTORY_IPERF_SERVER = 1600,
    IDC_FACTORY_IPERF_CLIENT = 1601,
    IDC_FACTORY_TEST_MODE_FIRST = 1602, // 1602..1609
};

constexpr DWORD IOCTL_HUB_RESET = 0x84600008;

class CPanelSettingFactory : public CPanelSettingPage {
  public:
    static constexpr int kUarts = 4;
    static constexpr int kTestModes = 8;
    enum class UartState { Idle, Testing, Answered, TimedOut };

    CPanelSettingFactory();
    ~CPanelSettingFactory() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) override;
    void OnFactoryCmd(DWORD dwType, DWORD dwCmd) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnRearColorSignalChange(int signal) override;

    // What tests and the user see.
    UartState GetUartState(int n) const { return m_uartState[n]; }
    const WCHAR* SecondLine(int idControl) const;
    const WCHAR* MonitorText() const { return m_btnMonitor.GetSubCaption(); }
    const WCHAR* TouchStatus() const { return m_lblTouchStatus.GetCaption(); }
    const WCHAR* AgingTime() const { return m_lblAgingTime.GetCaption(); }
    const WCHAR* PixelClockText() const { return m_lblPixelClock.GetCaption(); }
    DWORD PixelClock() const { return m_uiPixelClock; }
    int PixelClockStep() const { return m_iPixelClockStep; }
    BOOL IsRecalibrating() const { return m_bTouchRecalibrating; }
    BOOL IsTouchRowEnabled() const { return m_btnTP.IsEnabled(); }
    BOOL IsUsbBlockShown() const { return m_btnTestMode[0].IsShown(); }
    const WCHAR* AvccPath() const { return m_strAvccPath.GetText(); }
    const WCHAR* H264Path() const { return m_strH264Path.GetText(); }
    CButtonGL* Row(int idControl);

  private:
    // One update a worker hands to the UI thread.
    struct Post {
        enum Kind { MonitorLine, TouchStatus, TouchDone } kind;
        std::u16string text;
    };
    void PostToUi(Post::Kind kind, const std::u16string& text);
    void DrainMailbox();

    static DWORD TPAutoRecalibrateThread(LPVOID page);
    static DWORD SystemMonitorThread(LPVOID page);
    void RunTouchRecalibration();
    void RunSystemMonitor();
    void StopWorkers();

    void BuildRows(CSkinGL* skin);
    void InitRow(CButtonGL& b, int id, const WCHAR* caption, const WCHAR* second);
    void InitRowImage(CImageGL& img, CButtonGL& row, int texture, BOOL shown);
    void LayOut();
    void SetOn(CImageGL& off, CImageGL& on, BOOL state);
    void SetUartState(int n, UartState state);
    void ToggleAging();
    void StepPixelClock(int delta);
    void SetPixelClockFromSlider(int value);
    void ReadPixelClock(const WCHAR* caller, int sliderStep, BOOL logStep);
    void ToggleUsbTest();
    void Send(UINT id, UINT value);
    void ShowPath(CButtonGL& label, const CWString& path);

    // Page lock: only the monitor's memory queries take it.
    CRITICAL_SECTION m_csPage;
    BOOL m_bLockReady = 0;

    CButtonGL m_lblTitle, m_lblHint, m_btnBack;
    CButtonGL m_btnMonitor, m_lblCamera, m_btnAging, m_lblAgingTime, m_btnTP, m_lblTouchStatus;
    CButtonGL m_btnSnapshot, m_btnLineTest, m_btnBtLog, m_btnExplorer, m_lblLED, m_btnConnectTest,
        m_btnDeleteMAC, m_btnRestart, m_btnUsbHost, m_btnUsbDevice, m_btnHubReset, m_lblBuildDate;
    CButtonGL m_btnUart[kUarts];
    CImageGL m_imgUart[kUarts][5]; // off, on, neutral, pass, fail
    CButtonGL m_lblLcd, m_lblPixelClock, m_btnLcdMinus, m_btnLcdPlus;
    CSliderGL m_slPixelClock;
    CButtonGL m_lblH264, m_btnAvccPath, m_btnH264Path, m_btnH264Test, m_lblAvccPath, m_lblH264PathText;
    CButtonGL m_lblUsbTest, m_btnUsbTest, m_btnTestMode[kTestModes], m_btnIperfServer, m_btnIperfClient;
    // Off and on images of the switch rows, and the one image of the action rows.
    CImageGL m_imgMonitorOff, m_imgMonitorOn, m_imgAgingOff, m_imgAgingOn, m_imgTPOff, m_imgTPOn,
        m_imgSnapshotOff, m_imgSnapshotOn, m_imgLineOff, m_imgLineOn, m_imgBtLogOff, m_imgBtLogOn,
        m_imgExplorerOff, m_imgExplorerOn, m_imgUsbTestOff, m_imgUsbTestOn;
    CImageGL m_imgAction[6];
    // Each image beside its row, dx from the row's centre.
    struct RowImage {
        CImageGL* image;
        CButtonGL* row;
        float dx;
    };
    std::vector<RowImage> m_rowImages;

    BOOL m_bAgingTest = 0;
    BOOL m_bLineTest = 0;
    volatile BOOL m_bTouchRecalibrating = 0;
    volatile BOOL m_bCpuMonitor = 0;
    BOOL m_bUsbTestOpen = 0;
    BOOL m_bSnapshotOn = 0;
    BOOL m_bBtLogOn = 0;
    volatile DWORD m_dwMonitorPeriod = INFINITE;
    HANDLE m_hResetTouchEvent = nullptr, m_hResetTouchFeedback = nullptr;
    HANDLE m_hResetTouchThread = nullptr, m_hResetTouchStart = nullptr;
    HANDLE m_hCpuMonitorThread = nullptr, m_hCpuMonitorEvent = nullptr;
    HANDLE m_hStop = nullptr; // manual reset: the workers end
    volatile BOOL m_bStopping = 0;
    SYSTEMTIME m_stAgingStart{};
    CWString m_strAvccPath, m_strH264Path;
    DWORD m_uiPixelClock = 0;
    int m_iPixelClockStep = 15;
    int m_nColumnHeight = 0;
    float m_fTop = 0, m_fRowWidth = 0;
    DWORD m_dwUartStart[kUarts];
    DWORD m_dwUartNow[kUarts];
    BOOL m_bUartDone[kUarts] = {1, 1, 1, 1};
    UartState m_uartState[kUarts] = {};

    CRITICAL_SECTION m_csMailbox;
    std::deque<Post> m_mailbox;
};
