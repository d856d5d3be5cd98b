// The time page (sub-page 8): an analogue clock whose hours, minutes and seconds can be edited; OK
// writes an edit to the unit's clock, Cancel does not; both return to the General tab. Leaving the
// settings screen from here writes an edit in progress.
//
// UI thread only.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ClockGL.h"
#include "settings/PanelSettingPage.h"

enum SettingTimeControl : int {
    IDC_SETTING_BTN_SET_TIME_OK = 1102,
    IDC_SETTING_BTN_CANCEL_TIME = 1106,
};

class CPanelSettingTime : public CPanelSettingPage {
  public:
    CPanelSettingTime();
    ~CPanelSettingTime() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    CClockGL& Clock() { return m_clock; }
    CButtonGL& OkButton() { return m_btnOK; }
    CButtonGL& CancelButton() { return m_btnCancel; }

  private:
    CClockGL m_clock;
    CButtonGL m_btnOK;
    CButtonGL m_btnCancel;
};
