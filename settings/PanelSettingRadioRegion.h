// The radio region page (sub-page 25): the fourteen regions in a list; the chosen one is kept in
// idRadioRegion and sent to the radio controller, which hands it to the MCU (command 31) and the
// station library. The stored region is sent once at start, so the MCU learns it at every start.
// UI thread only.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "settings/PanelSettingPage.h"

enum SettingRadioRegionControl : int {
    IDC_REGION_OK = 20,
    IDC_REGION_CANCEL = 21,
    IDC_REGION_LIST = 1525,
};

constexpr int kRadioRegionItems = 14;

// What the MCU is sent for a region: the combined regions 4 and 15 as 0 and 2, others as they are.
int RadioRegionSent(int region);

class CPanelSettingRadioRegion : public CPanelSettingPage {
  public:
    CPanelSettingRadioRegion() : CPanelSettingPage(25) {}
    ~CPanelSettingRadioRegion() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void SetRadioRegion(int region);

    // ---- for tests ----
    CListBoxGL& List() { return m_list; }
    int RememberedKey() const { return m_nKey; }

  private:
    void Leave();

    CListBoxGL m_list;
    CButtonGL m_btnOK, m_btnCancel;
    CImageGL m_imgIcon, m_imgIconSelected;
    int m_nKey = 0;
};
