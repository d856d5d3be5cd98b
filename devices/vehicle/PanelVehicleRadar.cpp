/*
 * Puts one parking radar control on a page of its own and draws it with the page's alpha. The page
 * keeps no levels itself; they are set on the control through Radar().
 */
#include "devices/vehicle/PanelVehicleRadar.h"

CPanelVehicleRadar::CPanelVehicleRadar() = default;
CPanelVehicleRadar::~CPanelVehicleRadar() = default;

BOOL CPanelVehicleRadar::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetSkin(skin);
    m_radar.Initialize(0, this, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    // Must follow the radar's Initialize: the transform is read back and changed in part, so its
    // other fields survive.
    Transform t = m_radar.GetBaseTransform();
    t.rz = 90.0f;
    t.tx = t.ty = 0.0f;
    t.sx = t.sy = t.sz = 1.0f;
    m_radar.SetBaseTransform(t);
    m_radar.SetPos(0, 0, 0, FALSE);
    // Every sensor starts at level 0 until a radar frame arrives.
    for (int s = 0; s < CParkingRadarGL::kSensors; ++s)
        m_radar.SetSensorLevel(s, 0);
    return TRUE;
}

void CPanelVehicleRadar::Render() {
    if (!BeginRender()) return;
    m_radar.SetAlpha(m_fAlpha, FALSE);
    m_radar.Render();
    EndRender();
}
