// The station-list page's lasting data: the favourites of both bands (RadioFav.dat) and, per MCU
// region, the last FM and AM state and the stations found by scans (RadioPreset_<region>.dat).
// The page shows these in its lists; this is the model it keeps them in.
#pragma once

#include <mutex>
#include <vector>

#include "gl/KeyedList.h"
#include "radio/RadioRecords.h"

struct RadioFavorite {
    DWORD dwFreq;
    int iBand;   // RADIO_BAND_FM or RADIO_BAND_AM
    int iRegion; // the region given when added
    WCHAR szName[RADIO_NAME_CHARS];
};

class CRadioFavoriteStore {
  public:
    // Nothing for frequency 0, a frequency already held, or a band other than FM and AM.
    BOOL AddFavorite(DWORD hz, int band, int region, LPCWSTR name);
    BOOL RemoveFavorite(DWORD hz);
    // Also read by the RDS thread during an AF jump.
    BOOL IsFavorite(DWORD hz);
    BOOL Rename(DWORD hz, LPCWSTR name);
    // Sorted by frequency, as the list shows them.
    std::vector<RadioFavorite> Items();

    BOOL SaveFavorites();
    BOOL LoadFavorites();
    BOOL IsChanged() const { return m_bChanged; }

  private:
    std::mutex m_lock;
    std::vector<RadioFavorite> m_items;
    BOOL m_bChanged = FALSE;
};

class CRadioPresetStore {
  public:
    CRadioPresetStore();
    ~CRadioPresetStore();
    CRadioPresetStore(const CRadioPresetStore&) = delete;
    CRadioPresetStore& operator=(const CRadioPresetStore&) = delete;

    BOOL SavePreset(int region);
    BOOL LoadPreset(int region);

    // The band's last state of a region (null for regions of 16 and above).
    RadioStationRecord* LastState(int region, int band);
    void SetLastState(int region, int band, DWORD hz);
    // The station records of a region's band, keyed by frequency, in list order.
    CKeyedList* Stations(int region, int band);
    BOOL HasStation(int region, int band, DWORD hz);
    // Appends a scan result when the region's band lacks it and marks the band changed.
    BOOL AddStation(int region, int band, DWORD hz);
    // Forgets the band's records of the region (band other than FM/AM: both); flags untouched.
    void ClearStations(int region, int band);
    // Names the record of hz (cut to 31 characters) and marks the band changed.
    BOOL RenameStation(int region, int band, DWORD hz, LPCWSTR name);
    BOOL IsChanged(int region, int band) const;

  private:
    static bool Valid(int region, int band);
    RadioStationRecord m_lastState[2][RADIO_REGION_COUNT];
    CKeyedList m_stations[2][RADIO_REGION_COUNT];
    BOOL m_bChanged[2][RADIO_REGION_COUNT];
};
