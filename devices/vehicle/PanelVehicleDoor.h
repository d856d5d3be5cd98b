// The doors page (sub-page 2 "Body" of the vehicle wrapper): the car from above with four doors
// that swing open on their hinges and the boot lid. Which image is the driver's door follows the
// settings word dwDriveType (0: driver on the left).
#pragma once

#include "gl/ImageGL.h"
#include "gl/PanelGL.h"

class CPanelVehicleDoor : public CPanelGL {
  public:
    enum Door { FRONT_LEFT, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT };

    CPanelVehicleDoor();
    ~CPanelVehicleDoor() override;
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;

    void SetTrunkOpen(BOOL open);
    void SetFrontDriverDoorOpen(BOOL open);
    void SetFrontPassengerDoorOpen(BOOL open);
    void SetRearDriverDoorOpen(BOOL open);
    void SetRearPassengerDoorOpen(BOOL open);

    // The drive type the page uses (the settings word, or a test's value when set).
    void SetDriveTypeForTesting(int type) { m_iDriveTypeOverride = type; }
    CImageGL& DoorImage(int door) { return m_doors[door]; }
    CImageGL& TrunkImage() { return m_trunk; }
    // The rotation about the screen normal the door is turning to.
    float DoorTargetAngle(int door) const;

  private:
    BOOL RightHandDrive() const;
    void TurnDoor(int door, BOOL open);

    CImageGL m_car;
    CImageGL m_doors[4];
    CImageGL m_trunk;
    int m_iDriveTypeOverride = -1;
};
