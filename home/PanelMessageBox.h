// The message-box page (0x1C0000): one or two lines of text, an optional icon and optional YES and
// NO buttons over a full-screen background. The answer goes to the request's callback as 1 (yes)
// or 2 (no); the box returns to the page shown before it on an answer (when asked), on its
// auto-close time, on Close and on OnBack.
#pragma once

#include "core/GlobalHelpers.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

class CPanelMessageBox : public CPanelGL {
  public:
    static constexpr int IDC_MSGBOX_ICON = 956;
    static constexpr int IDC_MSGBOX_BTN_YES = 3100;
    static constexpr int IDC_MSGBOX_BTN_NO = 3101;
    static constexpr int kAnswerYes = 1;
    static constexpr int kAnswerNo = 2;

    CPanelMessageBox();
    ~CPanelMessageBox() override;
    void Render() override;
    BOOL IsTransformDone() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // A null request is ignored; a new request replaces the one shown.
    void SetNotification(const MessageBoxRequest* request);
    void Close();

    BOOL IsBoxActive() const { return m_bBoxActive; }
    const WCHAR* GetText1() const { return m_strText1.GetText(); }
    const WCHAR* GetText2() const { return m_strText2.GetText(); }
    CButtonGL& YesButton() { return m_btnYes; }
    CButtonGL& NoButton() { return m_btnNo; }

  private:
    void Answer(int answer);
    void ReturnToPrevious();

    CButtonGL m_btnBackground;
    CImageGL m_imgIcon;
    CButtonGL m_btnYes;
    CButtonGL m_btnNo;
    int m_idControl;
    ControlNotifyProc m_pfnAnswer;
    void* m_pUser;
    int m_iStyle;
    int m_iWithIcon;
    DWORD m_dwAutoCloseMs;
    int m_bCloseOnAnswer;
    CWString m_strText1;
    CWString m_strText2;
    DWORD m_dwShowTime;
    BOOL m_bBoxActive;
};
