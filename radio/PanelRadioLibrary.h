// The radio's station-list page (0x30001): FM and AM stations found by scans in the shown region
// and the favourites of both bands, behind a tab strip; taps tune, stars add or remove favourites.
// The page keeps the station records per region and the last state per band (RadioPreset_<r>.dat)
// and the favourites (RadioFav.dat).
//
// The lists are CRadioStationList models: the list box control is not in the toolkit yet, so the
// page keeps the rows, labels, stars and selections here and draws only its frame.
#pragma once

#include <vector>

#include "gl/PanelGL.h"
#include "gl/WString.h"
#include "radio/RadioStationStore.h"

struct RadioListItem {
    DWORD dwKey; // frequency, Hz
    CWString label;
    CWString band; // "FM" / "AM" on favourite rows
    int iUserData; // region code
    BOOL bStar;    // the favourite star (station rows)
};

// One list's rows, sorted by key, with one selected row.
class CRadioStationList {
  public:
    void Clear();
    void AddSorted(RadioListItem item);
    BOOL Remove(DWORD key);
    int Find(DWORD key) const;
    int GetCount() const { return int(m_items.size()); }
    const RadioListItem& Item(int i) const { return m_items[size_t(i)]; }
    RadioListItem* Get(DWORD key);
    BOOL Select(int index);
    void ClearSelection() { m_iSelected = -1; }
    int GetSelected() const { return m_iSelected; }
    // Selects key, or clears the selection when it is not listed.
    void SelectKey(DWORD key);

  private:
    std::vector<RadioListItem> m_items;
    int m_iSelected = -1;
};

enum RadioLibraryTab : int { RADIO_TAB_NONE = 0, RADIO_TAB_FM = 1, RADIO_TAB_AM = 2, RADIO_TAB_FAVORITE = 3 };

class CPanelRadioLibrary : public CPanelGL {
  public:
    CPanelRadioLibrary();
    ~CPanelRadioLibrary() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnGestureMsg(WPARAM gesture) override;
    void OnMCUCmd(WPARAM package, CCommanderEx* link) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void Render() override;

    // ---- for the controller and the main page ----
    BOOL AddFavorite(DWORD hz, int band, int region, LPCWSTR name);
    BOOL RemoveFavorite(DWORD hz);
    BOOL IsFavorite(DWORD hz);
    long long FindNextStation(int band);
    long long FindPrevStation(int band);
    int PositionOf(int band, DWORD hz) const;
    int StationCount(int band) const;
    void ClearStations(int band);
    void SetPresetRegion(int region, int tuneAfter);
    void RefreshSelection();
    void SetPSName(LPCWSTR text);
    BOOL LoadFavorites();
    BOOL SaveFavorites();
    BOOL LoadPreset(int region) { return m_presets.LoadPreset(region); }
    BOOL SavePreset(int region) { return m_presets.SavePreset(region); }

    // ---- state for tests ----
    void ShowTab(int tab);
    int GetTab() const { return m_iTab; }
    int GetShownRegion() const { return m_iShownRegion; }
    int GetPresetRegion() const { return m_iPresetRegion; }
    DWORD GetCurrentFreq() const { return m_dwCurFreq; }
    const CRadioStationList& List(int tab) const;
    CRadioPresetStore& Presets() { return m_presets; }
    BOOL IsNoItemsShown() const;
    // The label of a frequency as the lists show it.
    static void FormatLabel(int band, DWORD hz, WCHAR* out, int chars);

  private:
    CRadioStationList& ListOf(int band) { return band == RADIO_BAND_AM ? m_am : m_fm; }
    void AddStation(int band, DWORD hz);
    void RebuildStationLists(int region, int tune);
    void RebuildFavorites();
    void SetStars(DWORD hz, BOOL on);
    void CorrectRegion(CCommanderEx* link);
    void SendRegionReset(CCommanderEx* link, int region);

    int m_iTab = RADIO_TAB_NONE;
    int m_iBand = -1;
    int m_iShownRegion = 0;
    int m_iPresetRegion = 0;
    int m_iTuneAfter = 0;
    DWORD m_dwCurFreq = 0;
    CWString m_strPS;
    CRadioStationList m_fm, m_am, m_fav;
    CRadioFavoriteStore m_favorites;
    CRadioPresetStore m_presets;
};
