// Eight parking sensors around a car seen from above: four front sensors over it, four rear ones
// under it. Level 0 hides a sensor's segment; 1 to 10 show a lit arc segment farther out with the
// level, red for 1-2, yellow for 3-4, green for 5-10. Directions are the control's own; the page
// turns the control. No touches.
#pragma once

#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

class CParkingRadarGL : public CControlGL {
  public:
    static constexpr int kSensors = 8;
    static constexpr int kMaxLevel = 10;

    CParkingRadarGL();
    ~CParkingRadarGL() override;
    BOOL IsAnimationDone() override { return CControlGL::IsAnimationDone(); }
    void Render() override;
    BOOL OnTouchDown(POINT) override { return FALSE; }
    BOOL OnTouchUp(POINT) override { return FALSE; }
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }

    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    // sensor 0-3 front left to right, 4-7 rear left to right; level clamped to 0..10.
    void SetSensorLevel(int sensor, int level);

    int GetSensorLevel(int sensor) const { return sensor >= 0 && sensor < kSensors ? m_nLevels[sensor] : 0; }
    CImageGL& Segment(int sensor) { return m_imgSegments[sensor]; }

  private:
    CImageGL m_imgUpperZone;
    CImageGL m_imgLowerZone;
    CImageGL m_imgVehicle;
    CImageGL m_imgSegments[kSensors];
    int m_nLevels[kSensors];
};
