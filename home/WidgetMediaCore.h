// The media tile of the home page (tile type 60): the playing device with its picture and label,
// two text lines and play/pause buttons that act without leaving the home page. The pages that
// play (media, Bluetooth music, iPod) keep it up to date through the core's ForwardToHome.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/WString.h"
#include "home/WidgetGL.h"

class CWidgetMediaCore : public CWidgetGL {
  public:
    CWidgetMediaCore();
    ~CWidgetMediaCore() override;
    BOOL Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                int nCmdShow) override;
    void Render() override;
    void OperateControl(int idControl, int idOperation, void* lpara) override;
    // The play and pause buttons' callback.
    void HandleControlMSG(int idControl, int wMsg, int wPara);
    static void OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

    int GetDeviceId() const { return m_idDevice; }
    BOOL IsVideoMode() const { return m_bVideoMode; }
    int GetControl138Value() const { return m_nControl138; }
    BOOL IsPlayEnabled() const { return m_btnPlay.IsEnabled(); }
    BOOL IsPauseEnabled() const { return m_btnPause.IsEnabled(); }
    BOOL IsPlayShown() const { return m_btnPlay.IsShown(); }
    BOOL IsPauseShown() const { return m_btnPause.IsShown(); }
    BOOL IsMusicPictureShown() const { return m_imgMusic.IsShown(); }
    BOOL IsVideoPictureShown() const { return m_imgVideo.IsShown(); }
    const WCHAR* DeviceLabel() const { return m_txtDevice.GetCaption(); }
    const WCHAR* FirstText() const { return m_strFirst.GetText(); }
    const WCHAR* SecondText() const { return m_strSecond.GetText(); }
    const WCHAR* FirstCaption() const { return m_txtFirst.GetCaption(); }
    const WCHAR* SecondCaption() const { return m_txtSecond.GetCaption(); }
    CButtonGL& PlayButton() { return m_btnPlay; }
    CButtonGL& PauseButton() { return m_btnPause; }

  private:
    // Shows the music or the video picture as the device and the video mode ask.
    void UpdatePictures();

    CImageGL m_imgNormal, m_imgTouched; // the picture button's two icons
    CImageGL m_imgMusic, m_imgIPod, m_imgVideo;
    CButtonGL m_txtDevice, m_txtFirst, m_txtSecond;
    CButtonGL m_btnPlay, m_btnPause;
    int m_idDevice = 0;
    BOOL m_bVideoMode = 0;
    int m_nControl138 = 0;
    CWString m_strFirst, m_strSecond;
};
