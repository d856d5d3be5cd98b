// The radio settings page (sub-page 4, the "Radio" tab): the FM and AM seek stop levels with their
// reset, the region (its name, and the button to the region page), and RDS with AF and TA under it.
// Every setting travels as a radio command to the radio controller; the page follows the levels
// and the region the MCU reports. UI thread only.
#pragma once

#include "core/McuCommands.h"
#include "gl/ButtonGL.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"

class CSettingsStore;

enum SettingRadioControl : int {
    IDC_RADIO_SW_AF = 337,
    IDC_RADIO_SW_TA = 338,
    IDC_RADIO_SW_RDS = 340,
    IDC_RADIO_FM_LEVEL = 359,
    IDC_RADIO_AM_LEVEL = 360,
    IDC_RADIO_RESET_LEVEL = 361,
    IDC_RADIO_REGION = 375,
};

constexpr int kFMStopLevelBase = 23, kAMStopLevelBase = 45;

// The name of a radio region as the settings show it (regions 4 and 15 as the combined text, and
// regions 0 and 2 too while one of those is chosen); false for a region without a name (14, > 15).
bool RadioRegionName(int region, int chosen, int language, WCHAR* out, int size);

class CPanelSettingRadio : public CPanelSettingPage {
  public:
    CPanelSettingRadio() : CPanelSettingPage(4) {}

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnMCUCmd(WPARAM notice, CCommanderEx* commander) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void UpdateRegionDisplay(int region);
    void UpdateRDS(BOOL state);
    void SetRDS(int value);

    // ---- for tests ----
    CSliderGL& FM() { return m_slFM; }
    CSliderGL& AM() { return m_slAM; }
    CSliderGL& RDS() { return m_swRDS; }
    CSliderGL& AF() { return m_swAF; }
    CSliderGL& TA() { return m_swTA; }
    const WCHAR* RegionCaption() const { return m_btnRegion.GetCaption(); }

  private:
    CSettingsStore* Store() const;
    void UpdateLevel(CSliderGL& slider, int status, int base, const WCHAR* name);

    CButtonGL m_lblSeek, m_lblFM, m_lblAM, m_btnReset, m_lblRegion, m_btnRegion, m_lblRDS, m_lblEnableRDS,
        m_lblAF, m_lblTA;
    CSliderGL m_slFM, m_slAM, m_swRDS, m_swAF, m_swTA;
};
