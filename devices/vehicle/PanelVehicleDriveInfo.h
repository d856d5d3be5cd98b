// The driving-data page (sub-page 0 "Drive" of the vehicle wrapper): engine-speed and speed
// gauges, the 0-100 km/h acceleration curve and time, voltage, mileage and fuel texts with their
// icons, and three indicator icons. It only shows what the wrapper hands it.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/GaugeGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"

class CPanelVehicleDriveInfo : public CPanelGL {
  public:
    static constexpr int kMaxCurvePoints = 600;
    static constexpr DWORD kMaxRunMs = 100000;
    static constexpr DWORD kSpikeWindowMs = 1000;
    static constexpr int kSpikeLimit = 5000; // 0.01 km/h
    static constexpr int kSpeed100 = 10000;  // 100 km/h in 0.01 km/h

    CPanelVehicleDriveInfo();
    ~CPanelVehicleDriveInfo() override;
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;

    void SetEngineSpeed(int rpm);
    // value in 0.01 km/h.
    void SetSpeed(int value);
    void SetSpeedKmh(int kmh) { SetSpeed(kmh * 100); }
    void SetVoltage(int centivolts);
    void SetMileage(int km);
    void SetFuel(int litres);
    void SetFuelIcon(BOOL warning);
    void SetVoltageIcon(BOOL warning);
    // Indicator icons: 335 (body bit 7), 334 (bit 6), 333 (shown while bit 5 is clear).
    void ShowIndicator335(BOOL shown) { m_indicator335.Show(shown, FALSE); }
    void ShowIndicator334(BOOL shown) { m_indicator334.Show(shown, FALSE); }
    void ShowIndicator333(BOOL shown) { m_indicator333.Show(shown, FALSE); }

    // The speed filter's memory is process-wide; tests start from a clean one.
    static void ResetSpeedFilter();

    // State for tests and the wrapper.
    CGaugeGL& EngineGauge() { return m_gaugeEngine; }
    CGaugeGL& SpeedGauge() { return m_gaugeSpeed; }
    CButtonGL& VoltageText() { return m_txtVoltage; }
    CButtonGL& MileageText() { return m_txtMileage; }
    CButtonGL& FuelText() { return m_txtFuel; }
    CButtonGL& AccelText() { return m_txtAccel; }
    CImageGL& Indicator333() { return m_indicator333; }
    CImageGL& Indicator334() { return m_indicator334; }
    CImageGL& Indicator335() { return m_indicator335; }
    CImageGL* FuelIcon() const { return m_pFuelIcon; }
    CImageGL* VoltageIcon() const { return m_pVoltageIcon; }
    int CurvePointCount() const { return m_nPoints; }
    const float* CurvePoints() const { return m_pCurve; }
    int LastSpeed() const { return m_nLastSpeed; }
    int LastEngineSpeed() const { return m_nLastEngineSpeed; }
    BOOL IsMeasuring() const { return m_bMeasuring; }
    BOOL IsSweeping() const { return m_bSweep; }

  private:
    void ResetAccel();
    BOOL AddAccelPoint(int value);
    void InitValueText(CButtonGL& text, float x, float y, const WCHAR* caption, CImageGL* icon);

    float* m_pCurve = nullptr; // kMaxCurvePoints x (x, y, z)
    int m_nPoints = 0;
    CGaugeGL m_gaugeEngine;
    CGaugeGL m_gaugeSpeed;
    CImageGL m_decoration; // 367
    CImageGL m_indicator333;
    CImageGL m_indicator334;
    CImageGL m_indicator335;
    CImageGL m_iconVoltage;     // 332
    CImageGL m_iconVoltageWarn; // 338
    CImageGL m_iconFuel;        // 331
    CImageGL m_iconFuelWarn;    // 336
    CImageGL m_iconMileage;     // 327
    CImageGL* m_pVoltageIcon = nullptr;
    CImageGL* m_pFuelIcon = nullptr;
    CButtonGL m_txtVoltage;
    CButtonGL m_txtMileage;
    CButtonGL m_txtFuel;
    CButtonGL m_txtAccel;
    int m_nLastEngineSpeed = 0;
    int m_nLastSpeed = 0;
    BOOL m_bSweep = 0;
    BOOL m_bMeasuring = 0;
    DWORD m_dwFirstPointTime = 0;
    BOOL m_bTimeShown = 0;
};
