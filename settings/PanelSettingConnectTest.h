// The connection-test page (sub-page 23, opened from the factory page): one button runs the
// projection library's connection tester and the page shows its report, or the error number.
//
// UI thread only; the tester blocks it until it returns.
#pragma once

#include <string>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "settings/PanelSettingPage.h"

enum SettingConnectTestControl : int {
    IDC_CONNECT_TEST_BACK = 1084,
    IDC_CONNECT_TEST_RUN = 1236,
};

class CPanelSettingConnectTest : public CPanelSettingPage {
  public:
    CPanelSettingConnectTest();
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    const std::u16string& Result() const { return m_strResult; }

  private:
    void RunTester();
    CButtonGL m_lblTitle, m_lblHint, m_btnBack, m_btnTest, m_boxResult;
    CImageGL m_imgBack, m_imgTestIcon;
    std::u16string m_strResult;
};
