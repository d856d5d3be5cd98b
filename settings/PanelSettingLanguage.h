// The language page (sub-page 6): the interface languages to choose from; a change asks first and
// then restarts the unit with a soft reset, so every text loads again in the new language.
//
// UI thread only.
#pragma once

#include "settings/SettingListPage.h"

enum SettingLanguageControl : int {
    IDC_SETTING_LANGUAGE_CONFIRM = 1130,
};

class CPanelSettingLanguage : public CSettingListPage {
  public:
    CPanelSettingLanguage();
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // The language waiting for the answer, -1 when none.
    int GetPendingLanguage() const { return m_nPending; }

  private:
    void AskToChange(int language);
    int m_nPending = -1;
};
