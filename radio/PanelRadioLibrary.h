// The radio's station-list page (0x30001): FM and AM stations found by scans in the shown region
// and the favourites of both bands, behind a tab strip; taps tune, stars add or remove favourites.
// The page keeps the station records per region and the last state per band (RadioPreset_<r>.dat)
// and the favourites (RadioFav.dat).
//
// Rows are CListItemGL items keyed by frequency (Hz), kept in frequency order; favourite rows carry
// "FM"/"AM" as their value text and every row its region as user data.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"
#include "radio/RadioStationStore.h"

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
    // The list a tab shows (FM for anything but AM and Favorite) and the tab strip.
    CListBoxGL& List(int tab);
    CListBoxGL& TabStrip() { return m_tabs; }
    CRadioPresetStore& Presets() { return m_presets; }
    BOOL IsNoItemsShown() const;
    // The label of a frequency as the lists show it.
    static void FormatLabel(int band, DWORD hz, WCHAR* out, int chars);

  private:
    CListBoxGL& ListOf(int band) { return band == RADIO_BAND_AM ? m_am : m_fm; }
    void MakeList(CListBoxGL& list, int id);
    void AddRow(CListBoxGL& list, DWORD hz, const WCHAR* label, const WCHAR* band, int region, BOOL star);
    static void SelectKey(CListBoxGL& list, DWORD hz);
    // The current FM station's label with the kept PS name.
    void PSLabel(WCHAR* out, int chars) const;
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
    CListBoxGL m_tabs, m_fm, m_am, m_fav;
    CButtonGL m_btnHome, m_btnPlaying, m_lblNoItems;
    CImageGL m_imgStation[2], m_imgStar[2], m_imgAction[2], m_imgTabMark[2], m_imgTab[3][2];
    CImageGL m_imgHome, m_imgPlaying; // the header buttons' icons
    CImageGL m_imgWallpaper;          // fitted to the screen once the home page made the texture
    CRadioFavoriteStore m_favorites;
    CRadioPresetStore m_presets;
};
