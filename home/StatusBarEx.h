// The status bar across the top of the pages that show it: Bluetooth link (pulsing while a phone
// connects), the phone's signal and battery gauges, the clock (24-hour, or 12-hour with AM/PM) and
// the equaliser indicator; a tap on the clock opens the idle page, on the equaliser the audio
// settings.
#pragma once

#include "gl/BarGL.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "platform/Windows.h"

class CSkinGL;
class CTextGL;

// A level display of 0..max: the track, and the fill cut to the level from the left.
class CStatusGauge : public CControlGL {
  public:
    void Create(int id, CControlGL* parent, CTextureGL* track, CTextureGL* fill, int maximum, int value);
    void SetValue(int value);
    int GetValue() const { return m_nValue; }
    void Render() override;
    BOOL OnTouchDown(POINT) override { return FALSE; }
    BOOL OnTouchUp(POINT) override { return FALSE; }
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }
    // The width of the fill drawn now, in texture pixels.
    int FillWidth() const { return m_fill.GetWidth(); }

  private:
    CImageGL m_track;
    CImageGL m_fill;
    CTextureGL* m_pFillTexture = nullptr;
    int m_nMax = 5;
    int m_nValue = 0;
};

class CStatusBarEx : public CBarGL {
  public:
    CStatusBarEx();
    ~CStatusBarEx() override;

    BOOL IsAnimationDone() override;
    void Show(BOOL shown, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }
    void SetTitle(const WCHAR* text) override;
    void SetBTStatus(int state, int signal, int battery, int service) override;
    void Reserved(int) override {}
    void SetIndicatorState(int state) override { m_nIndicatorState = state; }
    void EnableIndicator(BOOL flag, int arg) override {
        m_bIndicatorEnabled = flag;
        m_nIndicatorArg = arg;
    }
    void SetIndicatorFlag(int value) override { m_nIndicatorFlag = value; }
    void SetIconColorMode(int mode) override { m_nIconColorMode = mode; }
    void SetLayoutMode(int mode) override;
    // What Render draws, as values: icons, gauges, clock texts, alpha and luminance; FALSE while
    // the link pulses.
    BOOL AddLiveKey(CFrameKeyGL& key) override;
    // The network operator's name: nothing of it is drawn.
    void SetOperatorName(int, const WCHAR*) {}

    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void SetVolume(int volume);
    void SetStatusValue(int value);
    void SetEQStatus(BOOL phoneCallActive);

    // What the bar holds, for its callers and tests.
    int GetBTState() const { return m_nBTState; }
    int GetSignal() const { return m_nSignal; }
    int GetBattery() const { return m_nBattery; }
    BOOL GetService() const { return m_bService; }
    int GetLayoutMode() const { return m_nLayoutMode; }
    BOOL IsPhoneCallActive() const { return m_bPhoneCallActive; }
    CImageGL& BTIcon() { return m_btIcon; }
    CImageGL& PhoneIcon() { return m_phoneIcon; }
    CImageGL& EQIcon() { return m_eqIcon; }
    CStatusGauge& BatteryGauge() { return m_battery; }
    CStatusGauge& SignalGauge() { return m_signal; }
    CButtonGL& ClockLabel() { return m_clock; }
    CButtonGL& AmPmLabel() { return m_ampm; }
    const WCHAR* GetVolumeText() const { return m_szVolume; }
    // Makes the next render read the time at once (the last update time is shared by every bar).
    static void ResetClock();

    int m_iMuteMode = 0; // MCU status 53, set by the core

  private:
    void UpdateClock();
    void PlaceForMode();

    CImageGL m_btIcon;
    CImageGL m_phoneIcon;
    CStatusGauge m_battery;
    CStatusGauge m_signal;
    CButtonGL m_clock;
    CButtonGL m_ampm;
    CImageGL m_eqIcon;
    int m_nBTState = 0;
    BOOL m_bPulse = 0;
    BOOL m_bService = 1;
    int m_nSignal = 0;
    int m_nBattery = 0;
    int m_nLayoutMode = 2;
    BOOL m_bPhoneCallActive = 0;
    BOOL m_bTouchInClock = 0;
    BOOL m_bTouchInEQ = 0;
    BOOL m_bAreasReady = 0;
    RECT m_rcClock{};
    RECT m_rcEQ{};
    int m_nIndicatorState = 0;
    BOOL m_bIndicatorEnabled = 0;
    int m_nIndicatorArg = 0;
    int m_nIndicatorFlag = 0;
    int m_nIconColorMode = 0;
    int m_nVolume = 0;
    WCHAR m_szVolume[8] = {};
    WCHAR m_szTitle[64] = {};

    static float s_fPulseAngle;
    static DWORD s_dwPulseTime;
    static DWORD s_dwClockTime;
    static BOOL s_bClockValid;
};
