// The tile base of the home page: key click on touch-down, a click confirmed on release (within
// 1000 ms and 20 px), sent from the end of the tile's own render, the select-gesture wobble, and
// OperateControl through which the rest of the program changes what a tile shows.
#pragma once

#include "gl/ControlGL.h"

// Operation codes of OperateControl (lpara as noted).
enum WidgetOperation {
    WIDGET_OP_TEXT = 1,    // wide text, null allowed
    WIDGET_OP_SET = 3,     // per control: the value or a pointer to it
    WIDGET_OP_GET = 4,     // int* receiving the value
    WIDGET_OP_FOCUS = 12,  // int*
    WIDGET_OP_PLUGIN = 16, // int*: plugged (available), or show/hide a control
    WIDGET_OP_ENABLE = 17, // int*
};

// Tile types: the tile's id, the key of the tile page's list and the idControl of its clicks.
enum WidgetType {
    WIDGET_MEDIA = 60,
    WIDGET_RADIO = 61,
    WIDGET_PHONE = 62,
    WIDGET_NAVI = 63,
    WIDGET_VELSOR = 64,
    WIDGET_VEHICLE = 65,
    WIDGET_DISK = 66,
    WIDGET_MHL = 67,
    WIDGET_SETTING = 68,
    WIDGET_TV = 69,
    WIDGET_IPOD = 70,
    WIDGET_CARPLAY = 71,
    WIDGET_SD = 72,
    WIDGET_USB = 73,
    WIDGET_BLUETOOTH = 74,
    WIDGET_FERRIMO = 75,
    WIDGET_AUX = 76,
    WIDGET_CAMERA = 77,
    WIDGET_DAB = 78,
    WIDGET_SETTING_SMALL = 79,
    WIDGET_ANDROID_AUTO = 80,
    WIDGET_NUBREL = 81,
};

class CButtonGL;

class CWidgetGL : public CControlGL {
  public:
    static constexpr DWORD kClickMaxMs = 1000;
    static constexpr int kClickMaxMove = 20;

    CWidgetGL() = default;
    ~CWidgetGL() override = default;

    BOOL IsAnimationDone() override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override = 0;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void* gesture) override;

    virtual BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                        HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                        int nCmdShow);
    virtual void OperateControl(int idControl, int idOperation, void* lpara) {}

    BOOL IsTouched() const { return m_bTouched; }
    BOOL IsFocused() const { return m_bOnFocus; }
    BOOL IsClickable() const { return m_bClickable; }
    int GetClickValue() const { return m_nClickValue; }
    CButtonGL* GetCaptionControl() const { return m_pCaption; }

  protected:
    // Last step of every tile's render: sends a pending click once the tile's transform is done.
    void FirePendingClick();

    BOOL m_bTouched = 0;
    BOOL m_bOnFocus = 0;
    DWORD m_dwTouchDownTime = 0;
    CControlGL* m_pCapturedChild = nullptr;
    CButtonGL* m_pCaption = nullptr;
    BOOL m_bClickable = 1;
    int m_nClickValue = 0;
};

// *lpara of the operations that pass a pointer to an int; 0 for null.
inline int WidgetIntArg(const void* lpara) {
    return lpara ? *static_cast<const int*>(lpara) : 0;
}
