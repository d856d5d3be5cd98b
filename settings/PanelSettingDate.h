// The date page (sub-page 9): a month calendar; OK sets the shown date on the unit's clock and
// keeps the time of day, Cancel leaves the clock alone; both return to the General tab.
//
// UI thread only.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/CalendarGL.h"
#include "settings/PanelSettingPage.h"

enum SettingDateControl : int {
    IDC_SETTING_BTN_SET_DATE_OK = 1101,
    IDC_SETTING_BTN_CANCEL_DATE = 1105,
};

class CPanelSettingDate : public CPanelSettingPage {
  public:
    CPanelSettingDate();
    ~CPanelSettingDate() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    CCalendarGL& Calendar() { return m_calendar; }
    CButtonGL& OkButton() { return m_btnOK; }
    CButtonGL& CancelButton() { return m_btnCancel; }

  private:
    CCalendarGL m_calendar;
    CButtonGL m_btnOK;
    CButtonGL m_btnCancel;
};
