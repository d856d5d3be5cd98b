/*
 * Shows a car from above and swings its door images between open and closed angles. Initialize
 * places the parts with the doors closed. The driver and passenger setters ask RightHandDrive
 * which side is meant, and TurnDoor then starts the movement that Render draws. The placement
 * table and m_doors both follow the order of the Door enum, so these must change together.
 */
#include "devices/vehicle/PanelVehicleDoor.h"

#include "core/SettingsStore.h"
#include "devices/vehicle/VehicleLayout.h"

using namespace vehicle;

CPanelVehicleDoor::CPanelVehicleDoor() = default;
CPanelVehicleDoor::~CPanelVehicleDoor() = default;

BOOL CPanelVehicleDoor::IsAnimationDone() {
    BOOL done = CPanelGL::IsAnimationDone();
    for (auto& d : m_doors)
        done = done && d.IsAnimationDone();
    return done;
}

BOOL CPanelVehicleDoor::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetSkin(skin);
    PlaceCar(m_car, this, skin, 0, 0);
    // One image serves all four doors: ry turns it over for the opposite side, and rz is the
    // closed angle, -90 in front and 90 at the rear. TurnDoor closes to the same angles.
    const struct {
        float x, y, ry, rz;
    } doors[4] = {{-106, 105, -180, -90}, {107, 105, 0, -90}, {-95, -31, 0, 90}, {96, -31, 180, 90}};
    for (int i = 0; i < 4; ++i) {
        PlaceImage(m_doors[i], this, skin, 343, doors[i].x, doors[i].y);
        Transform t = m_doors[i].GetCurrentTransform();
        t.ry = doors[i].ry;
        t.rz = doors[i].rz;
        m_doors[i].SetBaseTransform(t);
    }
    PlaceImage(m_trunk, this, skin, 372, 0, -192, FALSE);
    return TRUE;
}

// An override of 0 or more wins; without skin or settings the driver sits on the left. Doors
// already turned stay put when the setting changes.
BOOL CPanelVehicleDoor::RightHandDrive() const {
    if (m_iDriveTypeOverride >= 0) return m_iDriveTypeOverride != 0;
    CSkinGL* skin = GetSkin();
    auto* settings = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
    return settings && settings->GetWord(Settings::dwDriveType) != 0;
}

float CPanelVehicleDoor::DoorTargetAngle(int door) const {
    Transform t;
    m_doors[door].GetTargetTransform(&t);
    return t.rz;
}

// Starts from the target transform, so a call during a swing keeps the final position and changes
// only rz.
void CPanelVehicleDoor::TurnDoor(int door, BOOL open) {
    const bool front = door == FRONT_LEFT || door == FRONT_RIGHT;
    Transform t;
    m_doors[door].GetTargetTransform(&t);
    t.rz = front ? (open ? -30.0f : -90.0f) : (open ? 30.0f : 90.0f);
    m_doors[door].AnimateTransformTo(t);
}

void CPanelVehicleDoor::SetFrontDriverDoorOpen(BOOL open) {
    TurnDoor(RightHandDrive() ? FRONT_RIGHT : FRONT_LEFT, open);
}

void CPanelVehicleDoor::SetFrontPassengerDoorOpen(BOOL open) {
    TurnDoor(RightHandDrive() ? FRONT_LEFT : FRONT_RIGHT, open);
}

void CPanelVehicleDoor::SetRearDriverDoorOpen(BOOL open) {
    TurnDoor(RightHandDrive() ? REAR_RIGHT : REAR_LEFT, open);
}

void CPanelVehicleDoor::SetRearPassengerDoorOpen(BOOL open) {
    TurnDoor(RightHandDrive() ? REAR_LEFT : REAR_RIGHT, open);
}

void CPanelVehicleDoor::SetTrunkOpen(BOOL open) {
    m_trunk.Show(open, FALSE);
}

void CPanelVehicleDoor::Render() {
    if (!BeginRender()) return;
    // The car comes first so that the doors and trunk draw over it.
    CObjectGL* parts[] = {&m_car, &m_doors[0], &m_doors[1], &m_doors[2], &m_doors[3], &m_trunk};
    for (CObjectGL* o : parts) {
        o->SetAlpha(m_fAlpha, FALSE);
        if (o->IsShown()) o->Render();
    }
    EndRender();
}
