// The home page (0x1FFFF): the wallpaper over the whole screen, the tile page as its only sub-page
// and the status bar over both. It also makes the wallpaper textures 2000 (blurred, 256 x 128)
// and 2001 (screen width x 512) that other pages draw as their background.
#pragma once

#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "home/PanelWidget.h"

class CWidgetGL;

constexpr int kTexWallpaperBlurred = 2000;
constexpr int kTexWallpaper = 2001;
constexpr const WCHAR* kDefaultWallpaper = u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\MIREVO.jpg";

class CPanelHome : public CPanelGL {
  public:
    CPanelHome();
    ~CPanelHome() override;

    BOOL IsAnimationDone() override;
    BOOL IsTransformDone() override;
    void Render() override;
    BOOL AddStillFrameKey(CFrameKeyGL& key) override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        FadeInOnEnter(param, type, reference);
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        FadeOutOnQuit(param, type, reference);
    }
    void OnBack() override;
    void OnPhoneCallState(BOOL active, LPARAM kind) override;
    void OnGestureMsg(WPARAM) override {}
    BOOL OnKey(DWORD, DWORD) override { return TRUE; }

    // Called by the application object.
    CWidgetGL* GetWidget(int code);
    void OnAvailableSourceChanged(int index, int value);
    void OperateWidget(int type, int id, int op, void* data);
    void RefreshWidgets() {}
    void SetCanBusPresent(BOOL present);

    // The wallpaper's luminance for the settings value and the page's own: x 1.2, at most 1.
    static float WallpaperLuminance(float backLuminance, float pageLuminance);

    CPanelWidget& Tiles() { return m_widgetPanel; }
    CImageGL& Wallpaper() { return m_wallpaper; }
    BOOL IsPhoneCall() const { return m_bPhoneCall; }

    BOOL m_bCanBusPresent = 0;

  private:
    CPanelGL* ShownSubPanel() const { return GetSubPanel(m_idShownSubPanel); }

    int m_idShownSubPanel = 0;
    CPanelWidget m_widgetPanel;
    CImageGL m_wallpaper;
    BOOL m_bPhoneCall = 0;
    BOOL m_bFirstFrameLogged = 0; // start-up time, read from the log
};
