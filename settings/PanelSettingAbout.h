// The About tab (sub-page 11): the unit's version texts (OS from "OPD1:", software, MCU from its
// status, hardware), the hardware id, the CarPlay MAC address and all of it as a QR code; the
// software and MCU updates from a USB stick; and the factory page behind a tap sequence on the QR
// code, which asks for the settings password before it opens anything.
//
// UI thread only: control notices, the wrapper's forwarders and MCU status messages. The page owns
// its controls; the settings proxy and the MCU link belong to the core.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/QRCodeGL.h"
#include "gl/WString.h"
#include "settings/PanelSettingPage.h"

class CAppConfigProxy;
class CSettingsStore;

enum AboutControl : int {
    IDC_SETTING_BTN_UPDATE_ARM = 1092,
    IDC_SETTING_BTN_UPDATE_MCU = 1095,
    IDC_SETTING_BOX_CONFIRM_MCU = 1097,
    IDC_SETTING_BOX_RES_NOTICE = 1098,
    IDC_SETTING_BTN_SOFTWARE_VERSION = 1111, // the tap area over the QR code
    IDC_SETTING_BTN_FACTORY = 1112,
    IDC_SETTING_BOX_NO_MCU_FILE = 1197,
    // The password page's answer to a request for the factory page.
    IDC_SETTING_FACTORY_CODE = 1212,
};

class CPanelSettingAbout : public CPanelSettingPage {
  public:
    static constexpr DWORD kTapChainMs = 3000;
    static constexpr int kTapsToFactory = 10;
    static const WCHAR kSoftwareVersion[];
    static const WCHAR kHardwareVersion[];

    explicit CPanelSettingAbout(int index) : CPanelSettingPage(index) {}
    ~CPanelSettingAbout() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnWrapperSetUp(CPanelSettingWrapper* wrapper) override;
    void OnDeviceChanged() override;
    void OnMACChanged() override;

    void RequestUpdateMCU(int value);
    void OnRequestUpdateMCUSucceed();
    void UpdateQRCode();

    // ---- state for tests ----
    const WCHAR* GetOSVersion() const { return m_strOSVersion.GetText(); }
    const WCHAR* GetMCUVersion() const { return m_strMCUVersion.GetText(); }
    const WCHAR* GetHardwareID() const { return m_strHardwareID.GetText(); }
    const WCHAR* GetCarPlayMAC() const { return m_strCarPlayMAC.GetText(); }
    // The text the QR code holds (8-bit), empty before the first status package.
    const char* GetQRText() const { return m_szQRText; }
    BOOL IsQRBuilt() const { return m_bQRBuilt; }
    BOOL IsEngineering() const { return m_bEngineering; }
    int GetTapCount() const { return m_nTapCount; }
    BOOL IsUpdatePending() const { return m_bPending; }
    CButtonGL& UpdateARMButton() { return m_btnUpdateARM; }
    CButtonGL& UpdateMCUButton() { return m_btnUpdateMCU; }
    CButtonGL& FactoryButton() { return m_btnFactory; }
    CButtonGL& TapArea() { return m_btnTap; }
    // Where the QR code is drawn on the page (centre, design pixels from the page centre).
    float GetQRCentreY() const { return m_fQRY; }

  private:
    void ReadOemTexts();
    void OnTap();
    void AskForFactory();
    void OpenFactory();
    CSettingsStore* Store() const;
    void DrawRow(float centreY, const WCHAR* text, float indent, float textScale);

    CWString m_strOSVersion;
    CWString m_strSoftwareVersion;
    CWString m_strMCUVersion;
    CWString m_strHardwareVersion;
    CWString m_strHardwareID;
    CWString m_strCarPlayMAC;
    int m_nMCUVersion = 0;
    int m_nRequested = 0;
    BOOL m_bPending = 0;
    CQRCodeGL m_qr;
    BOOL m_bQRBuilt = 0;
    char m_szQRText[1024] = {};
    int m_nTapCount = 0;
    DWORD m_dwLastTap = 0;
    BOOL m_bEngineering = 0;
    CAppConfigProxy* m_pConfig = nullptr;

    CTextureGL* m_pRow = nullptr;
    CTextureGL* m_pQRBackground = nullptr;
    CButtonGL m_btnUpdateARM;
    CButtonGL m_btnUpdateMCU;
    CButtonGL m_btnFactory;
    CButtonGL m_btnTap;
    float m_fTop = 0.0f;      // the page's top edge
    float m_fRowWidth = 0.0f; // of the label and value rows
    float m_fQRY = 0.0f;
};
