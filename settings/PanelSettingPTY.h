// The programme-type page (sub-page 15): the 32 RDS programme types under their English names; the
// chosen one goes to the radio controller (radio command 16), which hands it to the MCU. Nothing is
// stored; every exit leads back to the radio settings page. UI thread only.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "settings/PanelSettingPage.h"

enum SettingPTYControl : int {
    IDC_PTY_OK = 20,
    IDC_PTY_CANCEL = 21,
    IDC_PTY_LIST = 324,
};

constexpr int kPtyTypes = 32;

class CPanelSettingPTY : public CPanelSettingPage {
  public:
    CPanelSettingPTY() : CPanelSettingPage(15) {}
    ~CPanelSettingPTY() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    CListBoxGL& List() { return m_list; }
    CButtonGL& OK() { return m_btnOK; }

  private:
    void BackToRadio();

    CButtonGL m_btnOK, m_btnCancel;
    CImageGL m_imgIcon;
    CListBoxGL m_list;
};
