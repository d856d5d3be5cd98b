// The radar page (sub-page 3 "Radar" of the vehicle wrapper): the parking radar, turned a quarter
// so that the car points left to right; the wrapper sets the sensor levels on it.
#pragma once

#include "gl/ParkingRadarGL.h"
#include "gl/PanelGL.h"

class CPanelVehicleRadar : public CPanelGL {
  public:
    CPanelVehicleRadar();
    ~CPanelVehicleRadar() override;
    BOOL IsAnimationDone() override { return CPanelGL::IsAnimationDone() && m_radar.IsAnimationDone(); }
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;

    CParkingRadarGL& Radar() { return m_radar; }

  private:
    CParkingRadarGL m_radar;
};
