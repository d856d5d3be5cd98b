// The popup smart bars. Each composes its picture with DirectDraw in an off-screen surface (GDI
// for its texts) and shows it through an overlay surface over its screen rectangle, so a bar shows
// above whatever the GL scene draws. A hidden popup window per bar receives its timers.
#pragma once

#include <functional>

#include "gl/WString.h"
#include "platform/DDraw.h"
#include "platform/Windows.h"

class CSkinGL;

#define TIMER_SMARTBAR_AUTOHIDE 303
#define TIMER_SMARTBAR_REFRESH 304

enum SmartBarTag {
    SMARTBAR_VOLUME = 0,
    SMARTBAR_PHONE = 1,
    SMARTBAR_MEDIA = 2,
    SMARTBAR_DROP = 3,
    SMARTBAR_TOPBANNER = 5
};

class CSmartBar {
  public:
    CSmartBar() = default;
    virtual ~CSmartBar();
    CSmartBar(const CSmartBar&) = delete;
    CSmartBar& operator=(const CSmartBar&) = delete;

    // Each bar's Create and LoadSkin with its own rectangle, class name and skin file.
    virtual BOOL Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) = 0;
    // Always 1; without DirectDraw the bar has no surfaces (HasSurfaces) and never shows.
    virtual BOOL Create(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance, int x, int y,
                        int width, int height, BOOL keepWindowHidden, LPCWSTR className, int wx, int wy,
                        int ww, int wh);
    // timeoutMs: auto-hide delay; -1 (0xFFFFFFFF) never.
    virtual BOOL Show(BOOL show, int timeoutMs);
    virtual void Draw() = 0;
    virtual BOOL LoadSkin(LPCWSTR path) = 0;
    virtual void FreeSkin() = 0;
    // Touches in bar coordinates; a bar without touch areas ignores them.
    virtual void OnTouchDown(POINT) {}
    virtual void OnTouchUp(POINT) {}
    virtual void OnTouchMove(POINT) {}

    void SetEnabled(BOOL enabled);
    BOOL HasSurfaces() const { return m_pDD && m_pPrimary && m_pOffScreen; }
    // At least one image of the bar's skin was read; without one the bar draws nothing.
    BOOL HasSkin() const { return m_iSkinImages > 0; }
    HWND GetWindow() const { return m_hWnd; }
    IDirectDrawSurface* GetOffScreen() const { return m_pOffScreen; }
    IDirectDrawSurface* GetOverlay() const { return m_pOverlay; }

    static LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Read by the application object and by the pages that feed a bar.
    RECT m_rect{};   // x, y, width, height of the surface
    int m_iKey = -1; // the tag
    BOOL m_bShown = 0;
    BOOL m_bEnabled = 1;
    BOOL m_bDirty = 1;
    DWORD m_dwShowTime = 0;
    DWORD m_dwTimeout = 5000;
    BOOL m_bKeepAlive = 0;

  protected:
    // The key-event service's press and release of a key id (a seam for tests).
    virtual void PressKey(DWORD keyId);
    virtual void ReleaseKey(DWORD keyId, BOOL outside);

    // Shared skin reader: every 4-byte record goes into the surface slot slotOf(id) gives, a
    // record whose id has none (null) is passed over. 0 when the file is missing or unreadable.
    BOOL ReadSkinFile(LPCWSTR path, const std::function<IDirectDrawSurface**(int id)>& slotOf);
    BOOL LoadImageSurface(IDirectDrawSurface** slot, const uint8_t* pixels, int width, int height,
                          int bytesPerPixel);
    void DrawText(IDirectDrawSurface* surface, LPCWSTR text, RECT* rect, UINT format, int pointSize,
                  COLORREF color);
    // Composition helpers: alpha blit of an image at (x, y) in its own size, and of the whole
    // off-screen surface onto the overlay.
    void BlitImage(IDirectDrawSurface* image, int x, int y);
    void BlitImageTo(IDirectDrawSurface* image, const RECT& dst);
    bool BeginCompose(); // overlay and off-screen exist; the off-screen cleared
    void EndCompose();
    static void ReleaseSurface(IDirectDrawSurface*& s);
    static SIZE SizeOf(IDirectDrawSurface* s);

    CSkinGL* m_pOwner = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hNotifyWnd = nullptr;
    RECT m_wndRect{};
    BOOL m_bKeepWindowHidden = 1;
    IDirectDraw* m_pDD = nullptr;
    IDirectDrawSurface* m_pPrimary = nullptr;
    IDirectDrawSurface* m_pOverlay = nullptr;
    IDirectDrawSurface* m_pOffScreen = nullptr;
    DDCAPS m_caps{};
    int m_iSkinImages = 0;

  private:
    bool CreateOverlay();
    bool ReleaseOverlay();
    void OnTimer(UINT_PTR id);
};

class CSmartBarVolume : public CSmartBar {
  public:
    ~CSmartBarVolume() override;
    BOOL Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) override;
    BOOL Show(BOOL show, int timeoutMs) override;
    void Draw() override;
    BOOL LoadSkin(LPCWSTR path) override;
    void FreeSkin() override;

    void SetVolume(int level, int kind);
    void SetMute(BOOL mute);
    void SetStatusValue(int value);

    int m_iLevel = 15;
    int m_iMax = 32;
    BOOL m_bMute = 0;
    int m_iKind = 0;
    int m_iStatusValue = 0;

  private:
    IDirectDrawSurface* m_pBack = nullptr;
    IDirectDrawSurface* m_pTrack = nullptr;
    IDirectDrawSurface* m_pFill = nullptr;
    IDirectDrawSurface* m_pMute = nullptr;
    IDirectDrawSurface* m_pIcon[3] = {}; // kinds 0, 1, 2
};

class CSmartBarPhone : public CSmartBar {
  public:
    ~CSmartBarPhone() override;
    BOOL Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) override;
    void Draw() override;
    BOOL LoadSkin(LPCWSTR path) override;
    void FreeSkin() override;
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt) override;

    void SetCallerText(LPCWSTR text);
    void SetCallState(int state);
    void SetAudioTransferMode(BOOL handsFree);

    int m_iState = 0;
    BOOL m_bHandsFree = 1;
    CWString m_strCaller;

  private:
    RECT LeftRect() const;
    RECT RightRect() const;
    BOOL m_bLeftPressed = 0, m_bRightPressed = 0, m_bTransferPressed = 0;
    // 55, 61..68 by index id - 60 (0 = background)
    IDirectDrawSurface* m_pImg[9] = {};
};

class CSmartBarMedia : public CSmartBar {
  public:
    ~CSmartBarMedia() override;
    BOOL Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) override;
    void Draw() override;
    BOOL LoadSkin(LPCWSTR path) override;
    void FreeSkin() override;
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt) override;
    void OnTouchMove(POINT pt) override;

    // Written by the pages that own the current source; the writer then sets the base's m_bDirty,
    // and m_dwShowTime to now when the change restarts the auto-hide delay.
    int m_iKind = 0; // 0 none, 1 USB, 2 SD card, 3 Bluetooth music, 4 radio, 5 iPod, 6 CarPlay
    CWString m_strTitle{u"0/0"};
    CWString m_strArtist{u"98.80"};
    BOOL m_bPlaying = 0;

    // Touch areas in bar coordinates: 0 previous, 1 play/pause, 2 next.
    RECT AreaOf(int button) const;

  private:
    IDirectDrawSurface* Img(int id) const;
    BOOL m_bPressed[3] = {};
    IDirectDrawSurface* m_pImg[20] = {}; // ids 112..127 at id - 110, 55 at 0
};

class CSmartBarDrop : public CSmartBar {
  public:
    ~CSmartBarDrop() override;
    BOOL Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) override;
    void Draw() override;
    BOOL LoadSkin(LPCWSTR path) override;
    void FreeSkin() override;
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt) override;

    BOOL m_bPressed = 0;
    DWORD m_dwPressTime = 0;

  private:
    RECT TabRect() const;
    IDirectDrawSurface* m_pTab[2] = {};
};

class CSmartBarTopBanner : public CSmartBar {
  public:
    ~CSmartBarTopBanner() override;
    BOOL Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) override;
    BOOL Show(BOOL show, int timeoutMs) override;
    void Draw() override;
    BOOL LoadSkin(LPCWSTR path) override;
    void FreeSkin() override;
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt) override;

    void SetText(LPCWSTR text);
    void SetTargetPanel(DWORD idPanel);
    DWORD m_idTargetPanel = 0;
    CWString m_strText;
    BOOL m_bPressed = 0;

  protected:
    // SwitchPage of the target (a seam for tests).
    virtual void RequestPanel(DWORD idPanel);

  private:
    IDirectDrawSurface* m_pBack[2] = {};
};
