// The display settings page (sub-page 3, the "Display" tab): the LCD gamma, sent to the display
// driver as a 256-level ramp (escape 100040) at start and on every change, and the day and night
// backlight brightness, applied when their mode is the one in force. UI thread only.
#pragma once

#include <cstdint>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"

class CSettingsStore;

enum SettingDisplayControl : int {
    IDC_DISPLAY_GAMMA = 1145,
    IDC_DISPLAY_RESET = 1146,
    IDC_DISPLAY_DAY = 1159,
    IDC_DISPLAY_NIGHT = 1160,
};

// The 1536-byte ramp of a gamma: three identical arrays of 256 levels, red, green, blue.
void BuildGammaRamp(double gamma, uint16_t ramp[768]);
// Builds the ramp of a gamma and hands it to the display driver.
void SetLCDGamma(double gamma);
// Brightness levels the backlight takes: below 22 gives 22, 52 and above 100.
int ClampBrightnessLevel(int level);

class CPanelSettingDisplay : public CPanelSettingPage {
  public:
    CPanelSettingDisplay() : CPanelSettingPage(3) {}

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnHeadlightOn(BOOL night) override { SetNightMode(night); }
    void OnLcdBrightnessChanged() override;

    void SetNightMode(BOOL night) { m_bNightMode = night; }
    BOOL IsNightMode() const { return m_bNightMode; }
    void SetGamma(double gamma);
    void SetDayBrightness(int level);
    void SetNightBrightness(int level);

    // ---- for tests ----
    CSliderGL& Gamma() { return m_slGamma; }
    CSliderGL& Day() { return m_slDay; }
    CSliderGL& Night() { return m_slNight; }

  private:
    CSettingsStore* Store() const;

    BOOL m_bNightMode = 0;
    CButtonGL m_lblScreen, m_lblGamma, m_lblDay, m_lblNight, m_lblDefault, m_btnReset;
    CImageGL m_imgGamma, m_imgDay, m_imgNight;
    CSliderGL m_slGamma, m_slDay, m_slNight;
};
