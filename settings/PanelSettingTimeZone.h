// The time-zone page (sub-page 14): the zones of HKLM "Time Zones" in enumeration order (at most
// 150 looked at), the zone in force selected on entry (by its standard name; the first zone with
// that name wins), and the chosen one applied: the unit's zone record, and the local time moved to
// the zone's offset from UTC, with its daylight bias when "AutoDST" is on and the time lies in its
// daylight period.
//
// UI thread only.
#pragma once

#include "platform/TimeZone.h"
#include "settings/SettingListPage.h"

class CPanelSettingTimeZone : public CSettingListPage {
  public:
    static constexpr DWORD kMaxZones = 150;

    CPanelSettingTimeZone();
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void ApplyTimeZone();
    int GetSelectedZone() const { return m_nSelected; }
    const TIME_ZONE_INFORMATION& CurrentZone() const { return m_tzi; }

    // The registry form of a zone ("TZI", "Std", "Dlt") read into a record; false without a whole
    // 44-byte "TZI".
    static bool ReadZone(HKEY zone, TIME_ZONE_INFORMATION* out);

  private:
    TIME_ZONE_INFORMATION m_tzi{};
    int m_nSelected = -1;
};
