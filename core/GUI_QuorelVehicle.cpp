// What the application object passes to the vehicle-information wrapper (0x9FFFF): the CAN box's
// bytes, the values the car's own display shows, its timer and the vehicle speed.
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "devices/vehicle/PanelVehicleInfoWrapper.h"

namespace {
// The values last given with each message, whatever the wrapper does with them.
struct VehicleDisplayValues {
    WPARAM sourceCode = 0;
    LPARAM sourceFlags = 0;
    DWORD sourceCodeBelow23 = 0; // the current vehicle source code
    WPARAM radioA = 0;
    LPARAM radioB = 0;
    WPARAM trackA = 0;
    LPARAM trackB = 0;
    WPARAM hostA = 0;
    LPARAM hostB = 0;
    WPARAM speed = 0;
};
VehicleDisplayValues g_vehicleValues;

CPanelVehicleInfoWrapper* Wrapper(const CGUI_Quorel* gui) {
    return static_cast<CPanelVehicleInfoWrapper*>(gui->FindPanel(PANEL_ID_VEHICLE));
}
} // namespace

LRESULT CGUI_Quorel::OnMCUCanData(WPARAM wParam, LPARAM lParam) {
    auto* link = reinterpret_cast<CCommanderEx*>(lParam);
    CPanelVehicleInfoWrapper* w = Wrapper(this);
    // A CAN box that speaks before the vehicle screen was ever opened builds it: only the wrapper
    // hears the box, and only a heard box shows the home tile that opens the screen.
    if (!w && link && wParam && wParam <= CCommanderEx::CAN_BUFFER_SIZE && CreatePanel(PANEL_ID_VEHICLE))
        w = Wrapper(this);
    // The link's buffer holds the payload while the reader waits for this sent message.
    if (w && link && wParam && wParam <= CCommanderEx::CAN_BUFFER_SIZE)
        w->OnCanBusData(link->m_canData, static_cast<DWORD>(wParam));
    return 0;
}

LRESULT CGUI_Quorel::OnVehicleSourceInfo(WPARAM wParam, LPARAM lParam) {
    g_vehicleValues.sourceCode = wParam;
    g_vehicleValues.sourceFlags = lParam;
    if (wParam < 23) g_vehicleValues.sourceCodeBelow23 = static_cast<DWORD>(wParam);
    if (CPanelVehicleInfoWrapper* w = Wrapper(this))
        w->SendSourceInfo(static_cast<BYTE>(wParam & 0xFF), static_cast<BYTE>(lParam & 0xFF));
    return 0;
}

LRESULT CGUI_Quorel::OnVehicleRadioInfo(WPARAM wParam, LPARAM lParam) {
    g_vehicleValues.radioA = wParam;
    g_vehicleValues.radioB = lParam;
    CPanelVehicleInfoWrapper* w = Wrapper(this);
    if (!m_pCommander || !w) return 0;
    const int preset = m_pCommander->GetMcuStatus(130);
    const int band = m_pCommander->GetMcuStatus(129);
    const int frequency = m_pCommander->GetMcuStatus(131) * 100 + m_pCommander->GetMcuStatus(132);
    const int code = band > 3 ? band + 13 : (band == 3 ? 0 : band + 1);
    w->SendRadioInfo(static_cast<BYTE>(code), static_cast<WORD>(frequency),
                     static_cast<BYTE>(preset < 6 ? preset + 1 : 0), static_cast<int>(wParam));
    return 0;
}

LRESULT CGUI_Quorel::OnVehicleTrackInfo(WPARAM wParam, LPARAM lParam) {
    g_vehicleValues.trackA = wParam;
    g_vehicleValues.trackB = lParam;
    if (CPanelVehicleInfoWrapper* w = Wrapper(this))
        w->SendMediaInfo(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
    return 0;
}

LRESULT CGUI_Quorel::OnVehicleInfoD(WPARAM wParam, LPARAM lParam) {
    g_vehicleValues.hostA = wParam;
    g_vehicleValues.hostB = lParam;
    if (CPanelVehicleInfoWrapper* w = Wrapper(this))
        w->SendHostValue(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
    return 0;
}

void CGUI_Quorel::OnTimerVehicleInfo() {
    if (CPanelVehicleInfoWrapper* w = Wrapper(this)) w->OnTimer();
}

// Called by the speed-volume handling with every speed report: the wrapper always gets it.
void VehicleSpeedChanged(CGUI_Quorel* gui, WPARAM speed) {
    g_vehicleValues.speed = speed;
    if (CPanelVehicleInfoWrapper* w = Wrapper(gui)) w->OnSpeedInfo(static_cast<int>(speed));
}
