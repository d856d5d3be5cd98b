// The keyboard page (0x1E0000): the on-screen keyboard over a full-screen background. OK hands the
// typed text to the request's callback (and leaves when asked); the close key leaves without it.
#pragma once

#include "core/GlobalHelpers.h"
#include "gl/ButtonGL.h"
#include "gl/KeyBoardGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

class CPanelKeyboard : public CPanelGL {
  public:
    CPanelKeyboard();
    ~CPanelKeyboard() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;

    // A null request is ignored; a new request replaces the stored callback and texts.
    void SetNotification(const KeyboardRequest* request);

    CKeyBoardGL& Keyboard() { return m_keyboard; }

  private:
    void ReturnToPrevious();

    CKeyBoardGL m_keyboard;
    CButtonGL m_btnBackground;
    int m_idControl;
    ControlNotifyProc m_pfnResult;
    void* m_pUser;
    int m_bReturnAfterOK;
    // The text handed to the callback: the page's own copy, valid during the call.
    CWString m_strResult;
};
