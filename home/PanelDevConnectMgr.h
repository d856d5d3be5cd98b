// The storage-device page (UI class 32): shown for a while when a device is plugged in or removed.
// It waits a settle time for the device to become usable, then moves on by itself: to the page
// that plays the device, to the settings about page when an update package lies on the USB stick,
// back to the previous page, or home.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

// What the page does with one device kind.
struct DevConnectKind {
    int kind;
    const WCHAR* volumeRoot; // null: not a volume
    int iconTexture;         // 0: no icon
    DWORD targetPanel;       // where an insertion goes
    LPARAM targetParam;
    DWORD settleMs;
};
const DevConnectKind& GetDevConnectKind(int kind);

class CPanelDevConnectMgr : public CPanelGL {
  public:
    CPanelDevConnectMgr() = default;
    ~CPanelDevConnectMgr() override = default;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void Render() override;

    // A volume kind is ready when it holds any file, or when a "temp" folder can be made on it.
    static BOOL IsVolumeReady(int kind);

    int GetDeviceType() const { return m_idDeviceType; }
    BOOL IsInsert() const { return m_bInsert; }
    BOOL IsDone() const { return m_bDone; }
    float GetWheelAngle() const { return m_fWheelAngle; }
    const WCHAR* GetCaptionText() const { return m_lblCaption.GetCaption(); }

  private:
    // The decisions of one frame.
    void Step();
    void StepInsert(DWORD elapsed);
    void StepRemove(DWORD elapsed);
    void ReturnToPrevious();

    int m_idDeviceType = 0;
    BOOL m_bInsert = 0;
    DWORD m_dwEnterTime = 0;
    BOOL m_bDone = 0;
    float m_fWheelAngle = 0.0f;
    CButtonGL m_lblCaption;
    CImageGL m_imgIcon[3]; // USB stick, card, iPod
    CImageGL m_imgWheel;
};
