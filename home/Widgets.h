// The tiles of the home page: standard tiles (frame button, icon, caption), framed tiles (a
// nine-patch frame, icon, caption) and picture tiles (a part of a texture, caption, badge); the
// media and radio tiles have files of their own.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "home/WidgetGL.h"
#include "home/WidgetMediaCore.h"
#include "home/WidgetRadioCore.h"

class CTextureGL;

// One row of the standard tiles' table.
struct StandardWidgetSpec {
    int type;
    int captionId;        // string-table id, 0 for the literal text
    const WCHAR* caption; // used when captionId is 0
    int captionSize;      // first line
    int captionSize2;     // second line
    int captionSizeLang5; // size when settings word 0 is 5 (0: no change)
    int captionSize2Lang5;
    int icon[4];        // normal, pressed, selected, disabled
    int pluggedAtStart; // -1: the tile has no plugged state
    int clickableAtStart;
    int focusOp; // 0 none, 1 focus only, 2 focus and icon state, 3 icon 2/0 (settings)
    BOOL plugOp; // operation 16 handled
    BOOL plugSetsClickValue;
    BOOL plugSetsClickable;
    BOOL enableOp;    // operation 17 handled
    int frameVariant; // 0 standard, 1 settings, 2 vehicle and camera
    BOOL iconOffsetUnscaled;
    const WCHAR* name; // class name for the log lines
    int logKind;       // 0 none, 1 focus lines, 2 focus and plug lines, 3 iPod, 4 operate line
};

class CWidgetStandard : public CWidgetGL {
  public:
    explicit CWidgetStandard(const StandardWidgetSpec& spec);
    ~CWidgetStandard() override;
    BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                int nCmdShow) override;
    void Render() override;
    void OperateControl(int idControl, int idOperation, void* lpara) override;

    BOOL IsPlugged() const { return m_bPlugin; }
    int FrameState() const;
    int IconState() const;
    float CaptionAlpha() const;
    CButtonGL& Frame() { return m_frame; }
    CButtonGL& Icon() { return m_icon; }
    CButtonGL& Caption() { return m_caption; }

  protected:
    const StandardWidgetSpec& m_spec;
    CButtonGL m_frame;
    CButtonGL m_icon;
    CButtonGL m_caption;
    BOOL m_bPlugin = 1;
};

#define MIREVO_STANDARD_WIDGET(Class)                                                                        \
    class Class : public CWidgetStandard {                                                                   \
      public:                                                                                                \
        Class();                                                                                             \
    };
MIREVO_STANDARD_WIDGET(CWidgetPhoneCore)
MIREVO_STANDARD_WIDGET(CWidgetBluetoothCore)
MIREVO_STANDARD_WIDGET(CWidgetNaviCore)
MIREVO_STANDARD_WIDGET(CWidgetTVCore)
MIREVO_STANDARD_WIDGET(CWidgetDiskCore)
MIREVO_STANDARD_WIDGET(CWidgetSettingCore)
MIREVO_STANDARD_WIDGET(CWidgetAUXCore)
MIREVO_STANDARD_WIDGET(CWidgetUSB)
MIREVO_STANDARD_WIDGET(CWidgetiPod)
MIREVO_STANDARD_WIDGET(CWidgetCarPlay)
MIREVO_STANDARD_WIDGET(CWidgetVehicle)
MIREVO_STANDARD_WIDGET(CWidgetCamera)
MIREVO_STANDARD_WIDGET(CWidgetFerrimo)
MIREVO_STANDARD_WIDGET(CWidgetAndroidAuto)
#undef MIREVO_STANDARD_WIDGET

// Framed tiles: MHL/HDMI, small settings, memory card.
class CWidgetFramed : public CWidgetGL {
  public:
    CWidgetFramed(int frameTexture, float frameAlpha, int iconTexture, int iconMargin, int captionId,
                  int captionSize, int captionSize2);
    BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                int nCmdShow) override;
    void Render() override;
    CImageGL& Badge() { return m_badge; }
    CButtonGL& Icon() { return m_icon; }

  protected:
    CTextureGL* FrameTexture();
    int m_idIconControl = 0; // control ids of the icon and the caption
    int m_idCaptionControl = 0;
    int m_idFrame;
    float m_fFrameAlpha;
    int m_idIcon;
    int m_nIconMargin;
    int m_idCaption;
    int m_nCaptionSize;
    int m_nCaptionSize2;
    BOOL m_bSmallerInLang5 = 0; // caption 15 (12) while settings word 0 is 5
    BOOL m_bHasBadge = 0;
    CTextureGL* m_pFrame = nullptr;
    BOOL m_bFrameLooked = 0;
    CButtonGL m_icon;
    CButtonGL m_captionButton;
    CImageGL m_badge;
};

class CWidgetMHL : public CWidgetFramed {
  public:
    CWidgetMHL();
};
class CWidgetSettingSmall : public CWidgetFramed {
  public:
    CWidgetSettingSmall();
};
class CWidgetSD : public CWidgetFramed {
  public:
    CWidgetSD();
    void OperateControl(int idControl, int idOperation, void* lpara) override;
    BOOL IsPlugged() const { return m_bPlugin; }

  private:
    BOOL m_bPlugin = 0;
};

// Picture tiles: Velsor client, NubRel client, DAB.
class CWidgetPicture : public CWidgetGL {
  public:
    BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                int nCmdShow) override;
    void Render() override;
    void OperateControl(int idControl, int idOperation, void* lpara) override;
    CImageGL& Badge() { return m_badge; }

  protected:
    // Filled by the derived constructors.
    int m_idPicture = 150;
    float m_v0 = 0.0078125f, m_v1 = 0.3359375f;
    BOOL m_bNineFrame = 0; // NubRel: frame 148, then texture 128
    const WCHAR* m_pszCaption = nullptr;
    int m_idCaptionText = 0;
    int m_nCaptionAlign = 2;
    int m_nCaptionSize = 18, m_nCaptionSize2 = 14;
    BOOL m_bSmallerInLang5 = 0; // caption 15 (12) while settings word 0 is 5
    GLfloat m_captionColour[4] = {1, 1, 1, 1};
    BOOL m_bDrawCaption = 1;
    BOOL m_bHasBadge = 1;
    float m_badgeDX = -30, m_badgeDY = 30; // from (w/2, -h/2)
    BOOL m_bBadgeSetsClickable = 0;
    const WCHAR* m_pszLogName = nullptr;
    CImageGL m_picture;
    CButtonGL m_captionButton;
    CImageGL m_badge;
    CTextureGL* m_pFrame = nullptr;
    BOOL m_bFrameLooked = 0;
};

class CWidgetVelsor : public CWidgetPicture {
  public:
    CWidgetVelsor();
};
class CWidgetNubrel : public CWidgetPicture {
  public:
    CWidgetNubrel();
};
class CWidgetDAB : public CWidgetPicture {
  public:
    CWidgetDAB();
    BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                int nCmdShow) override;
    void OperateControl(int idControl, int idOperation, void* lpara) override;
    const WCHAR* GetLabel() const { return m_label.GetCaption(); }

  private:
    CButtonGL m_label;
};

// The factory of the tile page: a new tile of the type, null for a type without a class.
CWidgetGL* NewWidget(int type);
