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

  private:
    int m_nIndex;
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
