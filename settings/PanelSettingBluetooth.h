// The Bluetooth settings page (sub-page 5, the "Bluetooth" tab): module power, automatic
// connection, answer and phonebook download, the unit's name as phones see it, and the module's
// software version. Every change is a command to the Bluetooth controller; the controller's status
// reports (through the wrapper) are what the page shows. UI thread only.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"

class CSettingsStore;

enum SettingBluetoothControl : int {
    IDC_BT_SW_AUTO_DOWNLOAD = 561,
    IDC_BT_SW_AUTO_ANSWER = 564,
    IDC_BT_SW_POWER = 586,
    IDC_BT_BTN_SET_DEVICE_NAME = 587,
    IDC_BT_SW_AUTO_CONNECT = 594,
    IDC_BT_KEYBOARD_DEVICE_NAME = 5587,
};

// The controller's commands this page sends.
enum SettingBluetoothCommand : int {
    BT_SETTING_CMD_POWER = 0,
    BT_SETTING_CMD_MODULE_NAME = 5,
    BT_SETTING_CMD_AUTO_ANSWER = 10,
    BT_SETTING_CMD_AUTO_DOWNLOAD = 11,
    BT_SETTING_CMD_AUTO_CONNECT = 12,
};

class CPanelSettingBluetooth : public CPanelSettingPage {
  public:
    static constexpr int kMaxNameLength = 14;

    CPanelSettingBluetooth() : CPanelSettingPage(5) {}

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnPhoneCallState(BOOL active, LPARAM kind) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnCarPlayMsg(int type, int value) override;
    void SetBluetoothPageFlag(int value) override;
    void OnBluetoothStatus(int item, LPARAM value) override;

    // ---- for tests ----
    CSliderGL& PowerSwitch() { return m_swPower; }
    CSliderGL& Switch(int id);
    CButtonGL& NameButton() { return m_btnName; }
    const WCHAR* DeviceName() const { return m_lblName.GetCaption(); }
    const WCHAR* Version() const { return m_lblVersion.GetCaption(); }
    BOOL RowsShown() const { return m_bRowsShown; }
    int PowerPending() const { return m_nPowerPending; }
    BOOL IsBusyShown() const { return m_nPowerPending == 1 && !m_bRowsShown; }

  private:
    CSettingsStore* Store() const;
    void ShowRows(BOOL show);
    void UpdatePowerSwitch();

    BOOL m_bPowerOn = 0;
    BOOL m_bRowsShown = 0;
    int m_nPowerPending = 0;
    BOOL m_bWaiting = 0; // a toggle waits for the module's report
    BOOL m_bOpenAfterPowerOn = 0;
    BOOL m_bCarPlayActive = 0;
    BOOL m_bPhoneCallActive = 0;
    float m_fBusyAngle = 0;

    CButtonGL m_lblPower, m_lblAutoConnect, m_lblAutoAnswer, m_lblAutoDownload, m_lblVersionTitle;
    CSliderGL m_swPower, m_swAutoConnect, m_swAutoAnswer, m_swAutoDownload;
    CButtonGL m_btnName;
    CButtonGL m_lblName, m_lblVersion;
    CImageGL m_imgBusy;
};
