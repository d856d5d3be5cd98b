// The General tab (sub-page 1), the page the settings screen opens on: the date and time with the
// time-zone, date and time pages behind them, the 12/24-hour and daylight-saving switches, Android
// Auto's automatic launch, the language page, the advanced page behind its password, and the
// restore of the factory settings (PanelSettingGeneralRestore.cpp).
//
// UI thread only. The page owns its controls; the wallpaper page it marks out of date belongs to
// the settings screen, the MCU link (the screen's commander) to the core.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"

class CPanelSettingBackground;
class CSettingsStore;

enum SettingGeneralControl : int {
    IDC_SETTING_BTN_LANGUAGE = 1003,
    IDC_SETTING_BTN_SET_DATE = 1101,
    IDC_SETTING_BTN_SET_TIME = 1102,
    IDC_SETTING_SLI_TIME_24HMODE = 1076,
    IDC_SETTING_SLI_TIME_AUTOADJUST_DLST = 927,
    IDC_SETTING_BTN_TIME_ZONE = 1110,
    IDC_SETTING_BTN_RESTORE_FACTORY = 1133,
    IDC_SETTING_RESTORE_FACTORY_SETTINGS = 1134,
    IDC_SETTING_BTN_ADVANCED_SETTINGS = 1144,
    IDC_SETTING_BTN_ADVANCE = 1187,
    IDC_SETTING_SLI_AAP_AUTOLAUNCH = 1240,
};

class CPanelSettingGeneral : public CPanelSettingPage {
  public:
    static constexpr int kRowCount = 14;
    // The time zone the restore puts back.
    static constexpr const WCHAR* kFactoryZoneKey = u"Time Zones\\Russian Standard Time";

    CPanelSettingGeneral();
    ~CPanelSettingGeneral() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnDeviceArrivedReady(const WCHAR* name) override;
    void OnDeviceRemovedReady(const WCHAR* name) override;
    void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnWrapperSetUp(CPanelSettingWrapper* wrapper) override;
    void OnHeadlightOn(BOOL night) override { m_bNightMode = night; }
    // Logs, then the home page's wallpaper takes the chosen picture (type 0 day, 1 night).
    void OnBackgroundChanged(int type, const WCHAR* text) override;

    // Daylight saving as the switch says: "AutoDST" and the local time moved by the zone's bias.
    void OnDSTChanged();
    // Local time := the unit's UTC minus biasMinutes (the zone's offset as the pages compute it).
    static void SetLocalTimeAtBias(LONG biasMinutes);
    void SetBackgroundPage(CPanelSettingBackground* page) { m_pBackground = page; }

    // The restore of the factory settings, in its fixed order (MCU audio values, Bluetooth stack,
    // files, device name, time zone, settings record); ends before the soft reset.
    void RestoreFactorySettings();
    // folder ends in a backslash: its files are deleted, its folders kept.
    void DeleteFilesInFolder(const WCHAR* folder);
    BOOL ResetDeviceName();
    BOOL ResetTimeZone();
    BOOL ResetSettingsToDefaults();

    // The value labels: "03-11-2014"; "9:05" in 24-hour mode (idTimeMode 2), "AM 12:05" / "PM 1:07"
    // in 12-hour mode (1).
    static void FormatDate(const SYSTEMTIME& t, WCHAR* out, int size);
    static void FormatTime(const SYSTEMTIME& t, int timeMode, WCHAR* out, int size);
    // The name on the language button (index 1 and unknown indexes: empty).
    static const WCHAR* LanguageName(int index);

    // ---- for tests ----
    CSliderGL& TimeModeSwitch() { return m_sliTimeMode; }
    CSliderGL& DaylightSwitch() { return m_sliDaylight; }
    CSliderGL& AutoLaunchSwitch() { return m_sliAutoLaunch; }
    CButtonGL& Row(int row) { return m_rows[row]; }
    CButtonGL& DateLabel() { return m_lblDate; }
    CButtonGL& TimeLabel() { return m_lblTime; }

  private:
    CSettingsStore* Store() const;
    void RefreshValueLabels();

    CPanelSettingBackground* m_pBackground = nullptr;
    BOOL m_bNightMode = 0;
    DWORD m_dwLastLabels = 0;
    BOOL m_bLabelsShown = 0;
    CButtonGL m_rows[kRowCount];
    CButtonGL m_lblDate;
    CButtonGL m_lblTime;
    CSliderGL m_sliTimeMode;
    CSliderGL m_sliDaylight;
    CSliderGL m_sliAutoLaunch;
    WCHAR m_szDate[32] = {};
    WCHAR m_szTime[32] = {};
};
