// The main radio page's own stores: ten quick-favourite slots per band (QuickRadioFav.dat) and the
// RDS name list of PS names and PIs by frequency (RdsList.dat). The RDS thread feeds the name
// list while the UI thread reads it and changes the slots, so one lock guards both.
#pragma once

#include <mutex>

#include "gl/KeyedList.h"
#include "radio/RadioRecords.h"

#define QUICK_FAV_SLOTS 10
#define QUICK_FAV_AM_MAX_HZ 2000000u

// What the stores need of the page: the band shown, the region in force and the ten preset
// buttons (control ids 362 + slot).
class IQuickFavView {
  public:
    virtual ~IQuickFavView() = default;
    virtual int CurrentBand() = 0;
    virtual int CurrentRegion() = 0;
    virtual void SetPresetButton(int slot, LPCWSTR caption, LPCWSTR subCaption, DWORD tag) = 0;
    virtual void SetPresetCaption(int slot, LPCWSTR caption) = 0;
    // "Unknown" in the interface language.
    virtual LPCWSTR UnknownText() = 0;
};

class CQuickFavStore {
  public:
    explicit CQuickFavStore(IQuickFavView* view);
    ~CQuickFavStore();
    CQuickFavStore(const CQuickFavStore&) = delete;
    CQuickFavStore& operator=(const CQuickFavStore&) = delete;

    BOOL GetQuickFavData();
    BOOL GetRdsListData();
    BOOL SaveQuickFavData();
    BOOL SaveRdsListData();

    void StoreQuickFav(DWORD hz, int slot);
    void RemoveQuickFav(DWORD hz);
    void SetRdsListEntry(DWORD hz, LPCWSTR name, DWORD pi);
    void SetFreqPI(DWORD hz, DWORD pi);
    // Copies the stored name into out (32 characters); FALSE when there is none.
    BOOL GetFreqPS(DWORD hz, WCHAR* out);
    DWORD GetFreqPI(DWORD hz);
    void RefreshQuickFavButtons();

    // Copies of a slot (band FM or AM) for the page and tests.
    RadioStationRecord Slot(int band, int slot);
    BOOL IsQuickFavDirty();
    BOOL IsRdsListDirty();
    int RdsListCount();

  private:
    RadioStationRecord* ArrayOf(DWORD hz) { return hz > QUICK_FAV_AM_MAX_HZ ? m_fm : m_am; }
    int BandOf(const RadioStationRecord* array) const { return array == m_fm ? 0 : 1; }
    bool Visible(const RadioStationRecord* array);
    void ClearSlot(RadioStationRecord* array, int slot);
    void FillButton(RadioStationRecord* array, int slot, DWORD hz);
    RadioStationRecord* FindName(DWORD hz);
    void SetRdsListEntryLocked(DWORD hz, LPCWSTR name, DWORD pi);
    BOOL Save(bool quick);

    IQuickFavView* m_pView;
    std::recursive_mutex m_lock;
    RadioStationRecord m_fm[QUICK_FAV_SLOTS];
    RadioStationRecord m_am[QUICK_FAV_SLOTS];
    BOOL m_bQuickDirty = FALSE;
    CKeyedList m_names; // heap RadioStationRecord keyed by frequency
    BOOL m_bNamesDirty = FALSE;
    DWORD m_dwLastFreq = 0;
    DWORD m_dwLastPI = 0;
};
