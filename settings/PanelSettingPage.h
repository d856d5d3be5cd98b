// The base of every page of the settings screen, and the page that holds a slot of the screen until
// its own page is built.
//
// A settings page is a CPanelGL that the settings wrapper owns, places right of its 186-pixel
// column and feeds. The notices of the application object that reach settings pages arrive here as
// hooks; each page overrides the ones it takes (the table of who gets what is the wrapper's). All on
// the UI thread.
#pragma once

#include "gl/PanelGL.h"

class CAudioCodec;
class CSkinGL;
class CTextureGL;
class CPanelSettingWrapper;
struct PasswordBoxRequest;

class CPanelSettingPage : public CPanelGL {
  public:
    // index: the page's sub-page index (the key a switch request names).
    explicit CPanelSettingPage(int index) : m_nIndex(index) {}
    int GetIndex() const { return m_nIndex; }

    // Before Initialize: what the page takes from the wrapper (LED controller, settings proxy, the
    // wallpaper page).
    virtual void OnWrapperSetUp(CPanelSettingWrapper* wrapper) {}

    // The notices the wrapper passes on.
    virtual void SetAudioCodec(CAudioCodec* codec) {}
    virtual void OnHeadlightOn(BOOL night) {}
    virtual void OnThemeChanged() {}
    virtual void OnLcdBrightnessChanged() {}
    virtual void OnLedChanged() {}
    // which: 0 media, 1 Bluetooth, 2 navigation.
    virtual void OnVolumeChanged(int which, int value) {}
    virtual void OnDeviceChanged() {}
    virtual void OnMACChanged() {}
    virtual void OnCarPlayMsg(int type, int value) {}
    virtual void SetBluetoothPageFlag(int value) {}
    // value: a number, or for items 3 and 4 a text the sender keeps.
    virtual void OnBluetoothStatus(int item, LPARAM value) {}
    virtual void OnCameraTypeChange(int type) {}
    virtual void OnRearColorSignalChange(int signal) {}
    virtual void OnBackgroundChanged(int type, const WCHAR* text) {}
    virtual void ShowPasswordBox(const PasswordBoxRequest* request) {}
    // command 1 clears the flag, 2 sets it, 3 sets the text (value then points to it).
    virtual void SetPasswordBoxState(int command, LPARAM value) {}

    // The width right of the wrapper's column, where every settings page lays itself out.
    static int ContentWidth();

  protected:
    // The page's frame: the content width by height (never less than the screen's height), with
    // vertical dragging when the page scrolls. Returns the content width. A page that grows as it
    // lays out its rows calls it again with the height it reached.
    int InitFrame(int height, BOOL verticalDrag);
    // The page's ground: skin texture 65, a nine-patch with a 12-pixel rim, over the rectangle
    // centred at (x, y) in page coordinates, width by height including the rim. Drawn by DrawBackdrop
    // at the page's alpha and luminance, first thing in Render.
    void SetBackdrop(CSkinGL* skin, float x, float y, float width, float height);
    void DrawBackdrop();

  private:
    int m_nIndex;
    CTextureGL* m_pBackdrop = nullptr;
    float m_fBackdropX = 0, m_fBackdropY = 0, m_fBackdropW = 0, m_fBackdropH = 0;
};

// The slot of a page that is not built yet: it draws nothing and says so once in the log, the first
// time it is shown.
class CPanelSettingEmpty : public CPanelSettingPage {
  public:
    CPanelSettingEmpty(int index, const WCHAR* name) : CPanelSettingPage(index), m_pszName(name) {}
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    BOOL HasSaidSo() const { return m_bSaidSo; }

  private:
    void SaySo();
    const WCHAR* m_pszName;
    BOOL m_bSaidSo = 0;
};
