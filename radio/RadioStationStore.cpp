/*
 * Keeps the radio's favourites and scanned stations in memory and moves them to and from files of
 * fixed-size station records. Favourites are one vector sorted by frequency, guarded by a mutex
 * because another thread asks about them. Presets are linked lists of heap records, one list per
 * band and region, with a last state beside each; they take no lock, so callers must not use them
 * from two threads at once. Edits raise a changed flag, a save does nothing without it, and a
 * failed write leaves it raised for the next attempt.
 */
#include "radio/RadioStationStore.h"

#include <algorithm>
#include <cstring>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "radio/RadioDataFile.h"

namespace {

const WCHAR kFavFile[] = u"RadioFav.dat";

RadioStationRecord* At(KeyedListNode* n) {
    return static_cast<RadioStationRecord*>(n->pData);
}

void FreeRecords(CKeyedList* list) {
    // The nodes hold untyped pointers, so the records are deleted here while the nodes can still
    // be walked; emptying the list first would lose them.
    for (KeyedListNode* n = list->GetHead(); n; n = n->pNext)
        delete At(n);
    list->RemoveAll();
}

KeyedListNode* FindKey(CKeyedList* list, DWORD hz) {
    // Keys are stored as int, so each is turned back into a DWORD before it is compared with the
    // frequency.
    for (KeyedListNode* n = list->GetHead(); n; n = n->pNext)
        if (DWORD(n->nKey) == hz) return n;
    return nullptr;
}

} // namespace

BOOL CRadioFavoriteStore::AddFavorite(DWORD hz, int band, int region, LPCWSTR name) {
    if (hz == 0 || (band != RADIO_BAND_FM && band != RADIO_BAND_AM)) return FALSE;
    std::lock_guard<std::mutex> g(m_lock);
    for (const RadioFavorite& f : m_items)
        if (f.dwFreq == hz) return FALSE;
    RadioFavorite f{};
    f.dwFreq = hz;
    f.iBand = band;
    f.iRegion = region;
    // The name goes through a temporary record so that it gets the same cut and terminator as a
    // saved one; both fields hold RADIO_NAME_CHARS characters, which makes the plain copy fit.
    RadioStationRecord tmp{};
    SetStationName(&tmp, name);
    std::memcpy(f.szName, tmp.szName, sizeof f.szName);
    // Finds the first favourite above hz and inserts before it, which keeps the list sorted
    // without a later sort: 98000000 goes between 95000000 and 101000000.
    auto at = std::upper_bound(m_items.begin(), m_items.end(), hz,
                               [](DWORD v, const RadioFavorite& x) { return v < x.dwFreq; });
    m_items.insert(at, f);
    m_bChanged = TRUE;
    return TRUE;
}

BOOL CRadioFavoriteStore::RemoveFavorite(DWORD hz) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it =
        std::find_if(m_items.begin(), m_items.end(), [hz](const RadioFavorite& f) { return f.dwFreq == hz; });
    if (it == m_items.end()) return FALSE;
    m_items.erase(it);
    m_bChanged = TRUE;
    return TRUE;
}

BOOL CRadioFavoriteStore::IsFavorite(DWORD hz) {
    std::lock_guard<std::mutex> g(m_lock);
    for (const RadioFavorite& f : m_items)
        if (f.dwFreq == hz) return TRUE;
    return FALSE;
}

BOOL CRadioFavoriteStore::Rename(DWORD hz, LPCWSTR name) {
    std::lock_guard<std::mutex> g(m_lock);
    for (RadioFavorite& f : m_items)
        if (f.dwFreq == hz) {
            RadioStationRecord tmp{};
            SetStationName(&tmp, name);
            std::memcpy(f.szName, tmp.szName, sizeof f.szName);
            m_bChanged = TRUE;
            return TRUE;
        }
    return FALSE;
}

std::vector<RadioFavorite> CRadioFavoriteStore::Items() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_items;
}

// Returns FALSE both when nothing changed and when the write failed. The records are built under
// the lock and written after it is released, so a lookup from the RDS thread doesn't wait for the
// file.
BOOL CRadioFavoriteStore::SaveFavorites() {
    std::vector<RadioStationRecord> recs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_bChanged) return FALSE;
        for (const RadioFavorite& f : m_items) {
            RadioStationRecord r{};
            r.dwSize = RADIO_STATION_RECORD_SIZE;
            r.dwFreq = f.dwFreq;
            SetStationName(&r, f.szName);
            r.dwBand = f.iBand == RADIO_BAND_AM ? RADIO_BAND_AM : RADIO_BAND_FM;
            r.dwRegion = DWORD(f.iRegion);
            recs.push_back(r);
        }
    }
    WCHAR path[MAX_PATH];
    RadioDataPath(kFavFile, path, MAX_PATH);
    if (!WriteRadioDataFile(path, recs.data(), recs.size() * sizeof(RadioStationRecord))) {
        RETAILMSG(1, (u"ERR:[%s]: write %s failed, err=%d\r\n", u"CPanelRadioLibrary::SaveFavorites", path,
                      int(GetLastError())));
        return FALSE; // still changed: written at the next save
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_bChanged = FALSE;
    return TRUE;
}

BOOL CRadioFavoriteStore::LoadFavorites() {
    WCHAR path[MAX_PATH];
    RadioDataPath(kFavFile, path, MAX_PATH);
    std::vector<uint8_t> bytes;
    if (!ReadRadioDataFile(path, &bytes)) return FALSE;
    // Going through AddFavorite sorts the records and drops zero or repeated frequencies and
    // unknown bands. It takes the lock itself, so the lock must not be held here. Favourites
    // already in memory stay.
    for (const RadioStationRecord& r : ParseStationRecords(bytes.data(), bytes.size()))
        AddFavorite(r.dwFreq, int(r.dwBand), int(r.dwRegion), r.szName);
    std::lock_guard<std::mutex> g(m_lock);
    // The additions above raised the flag, though the file already holds these records.
    m_bChanged = FALSE;
    return TRUE;
}

CRadioPresetStore::CRadioPresetStore() {
    std::memset(m_lastState, 0, sizeof m_lastState);
    std::memset(m_bChanged, 0, sizeof m_bChanged);
}

CRadioPresetStore::~CRadioPresetStore() {
    for (auto& band : m_stations)
        for (CKeyedList& l : band)
            FreeRecords(&l);
}

bool CRadioPresetStore::Valid(int region, int band) {
    return region >= 0 && region < RADIO_REGION_COUNT && (band == RADIO_BAND_FM || band == RADIO_BAND_AM);
}

// The pointer leads into the store's own array: the caller must not free it or use it after the
// store is gone.
RadioStationRecord* CRadioPresetStore::LastState(int region, int band) {
    return Valid(region, band) ? &m_lastState[band][region] : nullptr;
}

// Touches neither the size field nor the changed flags. SavePreset fills in the size, and a new
// last state alone doesn't cause a write.
void CRadioPresetStore::SetLastState(int region, int band, DWORD hz) {
    if (!Valid(region, band)) return;
    RadioStationRecord& r = m_lastState[band][region];
    r.dwBand = DWORD(band);
    r.dwRegion = DWORD(region);
    r.dwFreq = hz;
}

CKeyedList* CRadioPresetStore::Stations(int region, int band) {
    return Valid(region, band) ? &m_stations[band][region] : nullptr;
}

BOOL CRadioPresetStore::HasStation(int region, int band, DWORD hz) {
    CKeyedList* l = Stations(region, band);
    return l && FindKey(l, hz);
}

BOOL CRadioPresetStore::AddStation(int region, int band, DWORD hz) {
    CKeyedList* l = Stations(region, band);
    if (!l || hz == 0 || FindKey(l, hz)) return FALSE;
    auto* r = new RadioStationRecord{};
    r->dwSize = RADIO_STATION_RECORD_SIZE;
    r->dwBand = DWORD(band);
    r->dwRegion = DWORD(region);
    r->dwFreq = hz;
    // The list node and the record both carry the frequency; lookups compare the node's key, so
    // the two must stay equal.
    l->AddTail(r, int(hz));
    m_bChanged[band][region] = TRUE;
    return TRUE;
}

void CRadioPresetStore::ClearStations(int region, int band) {
    if (region < 0 || region >= RADIO_REGION_COUNT) return;
    // Each test excludes only the other band: FM frees the first list, AM the second, and another
    // value such as 2 passes both tests and frees both.
    if (band != RADIO_BAND_AM) FreeRecords(&m_stations[RADIO_BAND_FM][region]);
    if (band != RADIO_BAND_FM) FreeRecords(&m_stations[RADIO_BAND_AM][region]);
}

BOOL CRadioPresetStore::RenameStation(int region, int band, DWORD hz, LPCWSTR name) {
    CKeyedList* l = Stations(region, band);
    KeyedListNode* n = l ? FindKey(l, hz) : nullptr;
    if (!n) return FALSE;
    SetStationName(At(n), name);
    m_bChanged[band][region] = TRUE;
    return TRUE;
}

BOOL CRadioPresetStore::IsChanged(int region, int band) const {
    return Valid(region, band) && m_bChanged[band][region];
}

// Both bands of a region share one file, so a change in either writes both again.
BOOL CRadioPresetStore::SavePreset(int region) {
    if (region < 0 || region >= RADIO_REGION_COUNT) return FALSE;
    if (!m_bChanged[RADIO_BAND_FM][region] && !m_bChanged[RADIO_BAND_AM][region]) return FALSE;
    std::vector<RadioStationRecord> recs;
    for (int band : {RADIO_BAND_FM, RADIO_BAND_AM}) {
        // The two last states must come first, FM then AM, because LoadPreset knows them by
        // position. The size is set even for a state that was never filled: a record of another
        // size is skipped on reading, and the next one would slip into its place.
        m_lastState[band][region].dwSize = RADIO_STATION_RECORD_SIZE;
        recs.push_back(m_lastState[band][region]);
    }
    for (int band : {RADIO_BAND_FM, RADIO_BAND_AM})
        for (KeyedListNode* n = m_stations[band][region].GetHead(); n; n = n->pNext) {
            At(n)->dwSize = RADIO_STATION_RECORD_SIZE;
            recs.push_back(*At(n));
        }
    WCHAR path[MAX_PATH];
    RadioPresetPath(region, path, MAX_PATH);
    if (!WriteRadioDataFile(path, recs.data(), recs.size() * sizeof(RadioStationRecord))) {
        RETAILMSG(1, (u"ERR:[%s]: write %s failed, err=%d\r\n", u"CPanelRadioLibrary::SavePreset", path,
                      int(GetLastError())));
        return FALSE; // flags stay: written at the next save
    }
    m_bChanged[RADIO_BAND_FM][region] = m_bChanged[RADIO_BAND_AM][region] = FALSE;
    return TRUE;
}

// Appends to the lists without looking for duplicates, so loading a region again needs
// ClearStations first. The changed flags are left as they are.
BOOL CRadioPresetStore::LoadPreset(int region) {
    if (region < 0 || region >= RADIO_REGION_COUNT) return FALSE;
    WCHAR path[MAX_PATH];
    RadioPresetPath(region, path, MAX_PATH);
    std::vector<uint8_t> bytes;
    if (!ReadRadioDataFile(path, &bytes)) return FALSE;
    std::vector<RadioStationRecord> recs = ParseStationRecords(bytes.data(), bytes.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        if (i < 2) {
            m_lastState[i == 0 ? RADIO_BAND_FM : RADIO_BAND_AM][region] = recs[i];
            continue;
        }
        // From the third record on, the band comes from the record itself, and a value other than
        // FM counts as AM, so the array index stays 0 or 1.
        const int band = recs[i].dwBand == RADIO_BAND_FM ? RADIO_BAND_FM : RADIO_BAND_AM;
        m_stations[band][region].AddTail(new RadioStationRecord(recs[i]), int(recs[i].dwFreq));
    }
    return TRUE;
}
