// The air-conditioning page (sub-page 1 "AC" of the vehicle wrapper): the set temperatures, the
// fan level as lit segments on two arcs, four airflow arrows (warm or cool against the outside
// temperature), five state buttons and two airflow-direction buttons, as frame 0x21 reports
// them, and the outside temperature of the driving data. The buttons only show states.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "devices/vehicle/VehicleLayout.h"

#define IDC_AC_TEMP_LEFT 1465
#define IDC_AC_TEMP_RIGHT 1466

class CPanelVehicleAC : public CPanelGL {
  public:
    static constexpr int kFanSegments = 7;

    CPanelVehicleAC();
    ~CPanelVehicleAC() override;
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        FadeInOnEnter(param, type, reference);
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        FadeOutOnQuit(param, type, reference);
    }

    // The data bytes d0-d4 of frame 0x21, in this order.
    void SetStatus(BYTE d0);
    void SetFan(BYTE d1);
    void SetLeftTemp(BYTE d2);
    void SetRightTemp(BYTE d3);
    void SetDirection(BYTE d4);
    // 0.1 degC, signed.
    void SetOutsideTemp(int value);

    // State for tests.
    enum Arrow { ARROW_UPPER_LEFT, ARROW_UPPER_RIGHT, ARROW_LOWER_LEFT, ARROW_LOWER_RIGHT };
    CImageGL& ArrowImage(int i) { return m_arrows[i]; }
    CButtonGL& FanSegment(int side, int i) { return side == 0 ? m_fanLeft[i] : m_fanRight[i]; }
    // B1..B5 as 1..5.
    CButtonGL& BottomButton(int n) { return m_bottom[n - 1]; }
    CImageGL* MiddleIcon() const { return m_pMiddleIcon; }
    CImageGL* DirectionIcon(int side) const { return m_pDirIcon[side]; }
    CButtonGL& TempCaption(int side) { return side == 0 ? m_tempLeft : m_tempRight; }
    CButtonGL& OutsideCaption() { return m_outside; }
    CImageGL& OutsideImage() { return m_outsideImage; }
    int LeftTemp10() const { return m_iLeftTemp10; }
    int RightTemp10() const { return m_iRightTemp10; }
    int OutsideTemp() const { return m_iOutsideTemp; }
    int FanLevel() const { return m_nFanLevel; }
    // The icon id an image shows.
    static int IconId(const CImageGL* image) { return image ? image->GetImageID() : 0; }

  private:
    void LayoutFan(BOOL animate);
    void SetTemp(BYTE code, int* store10, CButtonGL& caption);
    void SetDirectionIcon(int side, int code);

    CImageGL m_background; // 362
    CButtonGL m_fanLeft[kFanSegments];
    CButtonGL m_fanRight[kFanSegments];
    vehicle::CTintedImageGL m_arrows[4];
    CImageGL m_icons[5];       // 318, 313, 321, 312, 319
    CImageGL m_iconMiddle2;    // 322
    CImageGL m_dirIcons[2][4]; // 314-317 per direction button
    CImageGL m_outsideIcon;    // 329
    CImageGL m_outsideImage;   // 365
    CImageGL* m_pMiddleIcon = nullptr;
    CImageGL* m_pDirIcon[2] = {nullptr, nullptr};
    CButtonGL m_outside;
    CButtonGL m_bottom[5];
    CButtonGL m_direction[2];
    CButtonGL m_tempLeft;
    CButtonGL m_tempRight;
    int m_iLeftTemp10 = 0;
    int m_iRightTemp10 = 0;
    int m_iOutsideTemp = 0;
    int m_nFanLevel = 0;
};
