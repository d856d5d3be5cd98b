// The settings screen (0xAFFFF): the left column with the Home button and six tabs, and right of it
// one settings page at a time. It owns every settings page, made with it at start-up and addressed
// by a small sub-page index (settings/SettingPages.h), decides which one is shown, draws and touches
// it, and passes the application object's settings notices to the pages they are meant for.
//
// Everything runs on the UI thread: construction and Initialize in the core's start-up, the
// notices in the UI window's handlers, drawing and touches in its paint and mouse handlers. The
// wrapper owns its pages; the LED controller, the settings proxy and the codec belong to the core.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/ListItemGL.h"
#include "gl/PanelGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "settings/PanelSettingPage.h"
#include "settings/SettingsControl.h"
#include "settings/SettingPages.h"

class CLED;
class CAppConfigProxy;
class CAudioCodec;
class CSettingsStore;
struct PasswordBoxRequest;

enum SettingWrapperControl : int {
    IDC_SETTING_HOME = 1000,
    IDC_SETTING_TABS = 1001,
};

// The sub-page indexes of the pages the code names.
enum SettingPageIndex : int {
    SETTING_PAGE_GENERAL = 1,
    SETTING_PAGE_AUDIO = 2,
    SETTING_PAGE_DISPLAY = 3,
    SETTING_PAGE_RADIO = 4,
    SETTING_PAGE_BLUETOOTH = 5,
    SETTING_PAGE_LANGUAGE = 6,
    SETTING_PAGE_TIME = 8,
    SETTING_PAGE_DATE = 9,
    SETTING_PAGE_ABOUT = 11,
    SETTING_PAGE_WALLPAPER = 12,
    SETTING_PAGE_ADVANCED = 13,
    SETTING_PAGE_TIME_ZONE = 14,
    SETTING_PAGE_PTY = 15,
    SETTING_PAGE_FACTORY = 16,
    SETTING_PAGE_PASSWORD = 17,
    SETTING_PAGE_IPERF_SERVER = 19,
    SETTING_PAGE_IPERF_CLIENT = 20,
    SETTING_PAGE_IPERF_TCP = 21,
    SETTING_PAGE_IPERF_UDP = 22,
    SETTING_PAGE_CONNECT_TEST = 23,
    SETTING_PAGE_RADIO_REGION = 25,
    SETTING_PAGE_EQ = 27,
};

constexpr int kSettingTabCount = 6;

class CPanelSettingWrapper : public CPanelGL {
  public:
    // The tab keys in list order (General, Audio, Display, Bluetooth, Radio, About).
    static const int kTabKeys[kSettingTabCount];
    // Width of the left column and height of the header in design pixels.
    static constexpr int kColumnWidth = 186;
    static constexpr int kHeaderHeight = 80;
    // A tab row: the name's offset after its icon.
    static constexpr float kTabNameOffset = 34.0f;
    static constexpr float kMinTabNameOffset = 12.0f;
    static constexpr float kTabNameGap = 6.0f; // between a tab name and its marker's arrow
    static constexpr int kMinTabFont = CTextGL::kMinFontSize;

    CPanelSettingWrapper();
    ~CPanelSettingWrapper() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void* gesture) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnPhoneCallState(BOOL active, LPARAM kind) override;
    void OnGestureMsg(WPARAM gesture) override;
    void OnDeviceArrivedReady(const WCHAR* name) override;
    void OnDeviceRemovedReady(const WCHAR* name) override;
    void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) override;
    void OnFactoryCmd(DWORD type, DWORD cmd) override;
    void OnResumeMainUI(WPARAM wParam, LPARAM lParam) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // Set by the panel factory before Initialize.
    void SetLED(CLED* led) { m_pLED = led; }
    void SetConfigProxy(CAppConfigProxy* config) { m_pConfig = config; }
    CLED* GetLED() const { return m_pLED; }
    CAppConfigProxy* GetConfigProxy() const { return m_pConfig; }

    // The notices of the application object.
    void SetAudioCodec(CAudioCodec* codec);
    void ShowPasswordBox(const PasswordBoxRequest* request);
    void SetPasswordBoxState(int command, LPARAM value);
    void OnVolumeChanged(int which, int value);
    void OnLedChanged();
    void OnLcdBrightnessChanged();
    void OnHeadlightOn(BOOL night);
    void OnThemeChanged();
    void OnDeviceChanged();
    void OnMACChanged();
    void SetBluetoothPageFlag(int value);
    void OnBluetoothStatus(int item, LPARAM value);
    void OnCameraTypeChange(int type);
    void OnRearColorSignalChange(int signal);
    void OnBackgroundChanged(int type, void* text);
    void OnDabServiceStartReady(int ready, int unused);
    void OnCarPlayMsg(int type, int value);

    // The Home button's and the tab list's callback: logs, then the user pointer's HandleControlMSG.
    static void OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

    // ---- state for the pages and tests ----
    // The page of an index, null for an index without a page.
    CPanelSettingPage* GetPage(int index) const;
    int GetCurrentIndex() const { return m_nCurIndex; }
    CPanelSettingPage* GetCurrentPage() const { return GetPage(m_nCurIndex); }
    // The list position that carries the marker (-1 before any).
    int GetMarkedTab() const { return m_nMarkedTab; }
    BOOL IsPhoneCallActive() const { return m_bPhoneCall; }
    CListBoxGL& TabList() { return m_listTabs; }
    CButtonGL& HomeButton() { return m_btnHome; }

  private:
    void BuildTabs();
    void FitTabName(CListItemGL& item, const CImageGL& icon, int size);
    // The shown tab's marker sits this far right of the row's usual right icon place.
    static float MarkerOffsetX() {
        return static_cast<float>(static_cast<int>(ScreenMetrics::ScaleX() * -14));
    }
    void SetMarker(int position);
    // Selects the list row of a tab key without a notice; false when no tab has that key.
    bool SelectTab(int key);
    void OnTabNotify(int wMsg, int wPara, void* lpPara);
    CSettingsStore* Store() const;

    CPanelSettingPage* m_pages[kSettingPageCount] = {}; // member order, owned
    int m_nCurIndex = SETTING_PAGE_GENERAL;
    int m_nMarkedTab = -1;
    BOOL m_bPhoneCall = 0;
    CLED* m_pLED = nullptr;
    CAppConfigProxy* m_pConfig = nullptr;
    CAudioCodec* m_pAudioCodec = nullptr;

    CButtonGL m_btnHome;
    CListBoxGL m_listTabs;
    CImageGL m_imgHomeIcon;
    CImageGL m_imgBackBlurred;
    CImageGL m_imgBack;
    CImageGL m_imgTabIcons[kSettingTabCount][2];
    CImageGL m_imgMarkerOn;
    CImageGL m_imgMarkerOff;
    CSettingsControlWindow m_control; // "unitctl settings" reaches the record through it
};
