/*
 * Keeps the preset slots in two fixed arrays and the station names in a linked list, and pushes
 * slot changes to the page through the view when their band is the one shown. Names and PIs reach
 * the list through SetRdsListEntry, SetFreqPI and the two loaders; from there a name also goes
 * into a matching slot, and a newly stored slot takes its name and PI from the list. Each store
 * has its own dirty flag, set by changes and tested by Save, which writes nothing while the flag
 * is clear. Methods ending in Locked and the private slot helpers expect the caller to hold
 * m_lock.
 */
#include "radio/QuickFavStore.h"

#include <cstring>
#include <vector>

#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "radio/RadioDataFile.h"

namespace {

const WCHAR kQuickFile[] = u"QuickRadioFav.dat";
const WCHAR kRdsListFile[] = u"RdsList.dat";

// The list node only has an untyped pointer; the record behind it is allocated in
// SetRdsListEntryLocked and deleted in the destructor.
RadioStationRecord* At(KeyedListNode* n) {
    return static_cast<RadioStationRecord*>(n->pData);
}

// Compares up to the terminator, so characters left behind it do not count as a difference. Two
// names that fill the whole field without a terminator are equal too.
bool SameName(const WCHAR* a, const WCHAR* b) {
    for (int i = 0; i < RADIO_NAME_CHARS; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

// MHz with two decimals: 98500000 gives "98.50".
void FmSub(DWORD hz, WCHAR* out, size_t n) {
    swprintf_s16(out, n, u"%.2f", double(hz) / 1000000.0);
}

// Whole kHz, the rest cut off: 531000 gives "531".
void AmSub(DWORD hz, WCHAR* out, size_t n) {
    swprintf_s16(out, n, u"%d", int(hz / 1000));
}

} // namespace

// Zeroed slots are free slots, because a dwFreq of 0 marks an empty one.
CQuickFavStore::CQuickFavStore(IQuickFavView* view) : m_pView(view) {
    std::memset(m_fm, 0, sizeof m_fm);
    std::memset(m_am, 0, sizeof m_am);
}

// The records are deleted while the nodes still lead to them; only then is the list emptied.
CQuickFavStore::~CQuickFavStore() {
    for (KeyedListNode* n = m_names.GetHead(); n; n = n->pNext)
        delete At(n);
    m_names.RemoveAll();
}

// False without a view as well, so callers that test this first may use m_pView without a check of
// their own.
bool CQuickFavStore::Visible(const RadioStationRecord* array) {
    return m_pView && m_pView->CurrentBand() == BandOf(array);
}

// Walks the list from the head. The pointer leads into the live record, so use it only under the
// lock; entries stay until the destructor.
RadioStationRecord* CQuickFavStore::FindName(DWORD hz) {
    for (KeyedListNode* n = m_names.GetHead(); n; n = n->pNext)
        if (DWORD(n->nKey) == hz) return At(n);
    return nullptr;
}

// Blanks the button if its band is shown and marks the slot free. dwRegion keeps its value here;
// RemoveQuickFav resets it itself.
void CQuickFavStore::ClearSlot(RadioStationRecord* array, int slot) {
    if (Visible(array)) m_pView->SetPresetButton(slot, u"", u"", 0);
    array[slot].dwFreq = 0;
    array[slot].szName[0] = 0;
    array[slot].dwPI = 0;
    m_bQuickDirty = TRUE;
}

// Takes the frequency as an argument because StoreQuickFav calls this before it writes dwFreq into
// the slot. FM shows the name from the list, or the unknown text; AM shows the unknown text with
// the kHz value.
void CQuickFavStore::FillButton(RadioStationRecord* array, int slot, DWORD hz) {
    if (!Visible(array)) return;
    WCHAR sub[32];
    if (array == m_fm) {
        RadioStationRecord* named = FindName(hz);
        const bool has = named && named->szName[0];
        // A null name empties the field, so the name of the slot's former station does not stay
        // under the new frequency.
        SetStationName(&array[slot], has ? named->szName : nullptr);
        FmSub(hz, sub, 32);
        m_pView->SetPresetButton(slot, has ? array[slot].szName : m_pView->UnknownText(), sub, hz);
    } else {
        AmSub(hz, sub, 32);
        m_pView->SetPresetButton(slot, m_pView->UnknownText(), sub, hz);
    }
}

// A slot from 0 to 9 stores there, -1 toggles the frequency, and other values do nothing. With
// 98.5 MHz in slot 3, storing it to slot 7 moves it, while storing it to slot 3 or passing -1
// removes it.
void CQuickFavStore::StoreQuickFav(DWORD hz, int slot) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    RadioStationRecord* array = ArrayOf(hz);
    int target = -1;
    if (slot >= 0 && slot < QUICK_FAV_SLOTS) {
        // Clearing the old place first keeps one frequency from taking two slots.
        for (int i = 0; i < QUICK_FAV_SLOTS; ++i)
            if (array[i].dwFreq == hz) {
                ClearSlot(array, i);
                if (i == slot) return; // stored again in its own slot: removed
                break;
            }
        target = slot;
    } else if (slot == -1) {
        int empty = -1;
        for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
            if (array[i].dwFreq == hz) {
                ClearSlot(array, i);
                return; // toggled off
            }
            // The first free slot is only remembered, since the frequency may still sit further
            // on: with slot 2 free and the station in slot 5, slot 5 must be cleared rather than
            // slot 2 filled.
            if (empty < 0 && array[i].dwFreq == 0) empty = i;
        }
        if (empty < 0) return;
        target = empty;
    } else {
        return;
    }
    FillButton(array, target, hz);
    RadioStationRecord& r = array[target];
    r.dwFreq = hz;
    r.dwRegion = m_pView ? DWORD(m_pView->CurrentRegion()) : 0;
    // The pair last given to SetFreqPI answers without a list search. Another frequency gets its
    // PI from the list, or 0 when it has no entry.
    r.dwPI = m_dwLastFreq == hz ? m_dwLastPI : GetFreqPI(hz);
    m_bQuickDirty = TRUE;
}

void CQuickFavStore::RemoveQuickFav(DWORD hz) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    RadioStationRecord* array = ArrayOf(hz);
    for (int i = 0; i < QUICK_FAV_SLOTS; ++i)
        if (array[i].dwFreq == hz) {
            ClearSlot(array, i);
            array[i].dwRegion = 0;
            return;
        }
}

void CQuickFavStore::SetRdsListEntry(DWORD hz, LPCWSTR name, DWORD pi) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    SetRdsListEntryLocked(hz, name, pi);
}

// Updates or adds the entry for hz, then carries a name on to the matching slot. A null name means
// only the PI is known, and a pi of 0 leaves a stored PI alone.
void CQuickFavStore::SetRdsListEntryLocked(DWORD hz, LPCWSTR name, DWORD pi) {
    // The name is cut to the field size before the comparison; comparing the uncut text would
    // report a change each time for a name that is too long.
    RadioStationRecord cut{};
    SetStationName(&cut, name);
    if (RadioStationRecord* r = FindName(hz)) {
        if (name && !SameName(r->szName, cut.szName)) {
            std::memcpy(r->szName, cut.szName, sizeof r->szName);
            m_bNamesDirty = TRUE;
        }
        if (pi != 0 && pi != r->dwPI) {
            r->dwPI = pi;
            m_bNamesDirty = TRUE;
        }
    } else {
        m_bNamesDirty = TRUE;
        auto* n = new RadioStationRecord{};
        n->dwSize = RADIO_STATION_RECORD_SIZE;
        n->dwFreq = hz;
        n->dwPI = pi;
        if (name) std::memcpy(n->szName, cut.szName, sizeof n->szName);
        m_names.AddTail(n, int(hz));
    }
    // An update of the PI alone has nothing to show, so the slots are left as they are.
    if (!name) return;
    for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
        RadioStationRecord* array = nullptr;
        // An FM slot must match in PI as well as frequency, as another station can use the same
        // frequency elsewhere. An AM slot matches by frequency alone.
        if (m_fm[i].dwFreq == hz && m_fm[i].dwPI == pi)
            array = m_fm;
        else if (m_am[i].dwFreq == hz)
            array = m_am;
        if (!array) continue;
        std::memcpy(array[i].szName, cut.szName, sizeof cut.szName);
        if (Visible(array)) m_pView->SetPresetCaption(i, array[i].szName);
        m_bQuickDirty = TRUE;
        break;
    }
}

// Ignores zero values and a repeat of the last pair, so a PI reported again and again for the
// tuned station costs no list search.
void CQuickFavStore::SetFreqPI(DWORD hz, DWORD pi) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (hz == 0 || pi == 0 || (hz == m_dwLastFreq && pi == m_dwLastPI)) return;
    m_dwLastFreq = hz;
    m_dwLastPI = pi;
    SetRdsListEntryLocked(hz, nullptr, pi);
}

// An entry with a PI but no name counts as none, and out is then untouched. Otherwise the whole
// name field is copied, so out must have room for all of it.
BOOL CQuickFavStore::GetFreqPS(DWORD hz, WCHAR* out) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    RadioStationRecord* r = FindName(hz);
    if (!r || !r->szName[0]) return FALSE;
    std::memcpy(out, r->szName, sizeof r->szName);
    RETAILMSG(1, (u"\n*************GetFreqPS %d %s *************\n", int(hz), out));
    return TRUE;
}

// StoreQuickFav calls this with m_lock already held, which works only because the mutex is
// recursive.
DWORD CQuickFavStore::GetFreqPI(DWORD hz) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    RadioStationRecord* r = FindName(hz);
    return r ? r->dwPI : 0;
}

void CQuickFavStore::RefreshQuickFavButtons() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pView) return;
    const bool fm = m_pView->CurrentBand() == 0;
    RadioStationRecord* array = fm ? m_fm : m_am;
    for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
        RadioStationRecord& r = array[i];
        WCHAR sub[32];
        if (r.dwFreq == 0) {
            m_pView->SetPresetButton(i, u"", u"", 0);
        } else if (fm) {
            FmSub(r.dwFreq, sub, 32);
            // A slot saved before its name was known picks it up from the list here, and the dirty
            // flag lets the next save keep it. A name already in the slot is not replaced.
            if (!r.szName[0]) {
                RadioStationRecord* named = FindName(r.dwFreq);
                if (named && named->szName[0]) {
                    std::memcpy(r.szName, named->szName, sizeof r.szName);
                    m_bQuickDirty = TRUE;
                }
            }
            m_pView->SetPresetButton(i, r.szName[0] ? r.szName : m_pView->UnknownText(), sub, r.dwFreq);
        } else {
            AmSub(r.dwFreq, sub, 32);
            m_pView->SetPresetButton(i, m_pView->UnknownText(), sub, r.dwFreq);
        }
    }
}

BOOL CQuickFavStore::GetQuickFavData() {
    WCHAR path[MAX_PATH];
    RadioDataPath(kQuickFile, path, MAX_PATH);
    const DWORD start = GetTickCount();
    RETAILMSG(1, (u"\n*************Begin GetQuickFavData.%s*************\n", path));
    std::vector<uint8_t> bytes;
    if (!ReadRadioDataFile(path, &bytes)) {
        RETAILMSG(1, (u"ERROR: radio data file not found,%s\n", path));
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const size_t whole = bytes.size() / sizeof(RadioStationRecord);
    // The position in the file decides the slot: record 12 goes to m_am[2]. A record with a wrong
    // size is skipped without shifting those after it.
    for (size_t i = 0; i < whole; ++i) {
        RadioStationRecord r;
        std::memcpy(&r, bytes.data() + i * sizeof r, sizeof r);
        if (r.dwSize != RADIO_STATION_RECORD_SIZE) continue;
        TerminateStationName(&r);
        if (i < 2 * QUICK_FAV_SLOTS) (i < QUICK_FAV_SLOTS ? m_fm[i] : m_am[i - QUICK_FAV_SLOTS]) = r;
        // Named favourites feed the name list too, which may set its dirty flag; that flag is not
        // cleared here.
        if (r.szName[0]) SetRdsListEntryLocked(r.dwFreq, r.szName, r.dwPI);
    }
    RETAILMSG(1, (u"\n*************End GetQuickFavData, total count:%d,  take %d ms*************\n",
                  int(whole), int(GetTickCount() - start)));
    // The slots now come from the file, so loading them does not count as a change to save.
    m_bQuickDirty = FALSE;
    return TRUE;
}

BOOL CQuickFavStore::GetRdsListData() {
    WCHAR path[MAX_PATH];
    RadioDataPath(kRdsListFile, path, MAX_PATH);
    const DWORD start = GetTickCount();
    RETAILMSG(1, (u"\n*************Begin GetRdsListData.%s*************\n", path));
    std::vector<uint8_t> bytes;
    if (!ReadRadioDataFile(path, &bytes)) {
        RETAILMSG(1, (u"ERROR: radio data file not found,%s\n", path));
        return FALSE;
    }
    int whole = 0;
    std::vector<RadioStationRecord> recs = ParseStationRecords(bytes.data(), bytes.size(), &whole);
    // The lock is taken only after the file is read and parsed, so the RDS thread does not wait
    // for the disk.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Merges into the list: entries for other frequencies stay.
    for (const RadioStationRecord& r : recs)
        SetRdsListEntryLocked(r.dwFreq, r.szName, r.dwPI);
    RETAILMSG(1, (u"\n*************End GetRdsListData, total count:%d,  take %d ms*************\n", whole,
                  int(GetTickCount() - start)));
    m_bNamesDirty = FALSE;
    return TRUE;
}

// Copies the records under the lock and writes them after releasing it, so a slow write does not
// block the other thread. FALSE means either nothing to save or a failed write.
BOOL CQuickFavStore::Save(bool quick) {
    std::vector<RadioStationRecord> recs;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (!(quick ? m_bQuickDirty : m_bNamesDirty)) return FALSE;
        if (quick) {
            for (RadioStationRecord* array : {m_fm, m_am})
                for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
                    // Free slots are written too, with a valid size, because GetQuickFavData goes
                    // by position and skips records with another size. The file holds 20 records,
                    // FM first: 20 * 84 = 1680 bytes.
                    array[i].dwSize = RADIO_STATION_RECORD_SIZE;
                    recs.push_back(array[i]);
                }
        } else {
            for (KeyedListNode* n = m_names.GetHead(); n; n = n->pNext)
                recs.push_back(*At(n));
        }
    }
    WCHAR path[MAX_PATH];
    RadioDataPath(quick ? kQuickFile : kRdsListFile, path, MAX_PATH);
    const DWORD start = GetTickCount();
    RETAILMSG(1, (quick ? u"\n*************Begin SaveQuickFavData.%s*************\n"
                        : u"\n*************Begin SaveRdsListData.%s*************\n",
                  path));
    if (!WriteRadioDataFile(path, recs.data(), recs.size() * sizeof(RadioStationRecord))) {
        RETAILMSG(1, (u"ERR:[%s]: write %s failed, err=%d\r\n",
                      quick ? u"CPanelRadioMain::SaveQuickFavData" : u"CPanelRadioMain::SaveRdsListData",
                      path, int(GetLastError())));
        return FALSE; // still dirty: the next save writes it
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (quick)
            m_bQuickDirty = FALSE;
        else
            m_bNamesDirty = FALSE;
    }
    RETAILMSG(1, (quick ? u"\n*************End SaveQuickFavData,  take %d ms*************\n"
                        : u"\n*************End SaveRdsListData,  take %d ms*************\n",
                  int(GetTickCount() - start)));
    return TRUE;
}

BOOL CQuickFavStore::SaveQuickFavData() {
    return Save(true);
}

BOOL CQuickFavStore::SaveRdsListData() {
    return Save(false);
}

// Band 0 is FM and other values read AM; a slot out of range gives a zeroed record, which looks
// like a free slot.
RadioStationRecord CQuickFavStore::Slot(int band, int slot) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (slot < 0 || slot >= QUICK_FAV_SLOTS) return RadioStationRecord{};
    return band == 0 ? m_fm[slot] : m_am[slot];
}

BOOL CQuickFavStore::IsQuickFavDirty() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_bQuickDirty;
}

BOOL CQuickFavStore::IsRdsListDirty() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_bNamesDirty;
}

// Counts entries that have only a PI as well as named ones.
int CQuickFavStore::RdsListCount() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_names.GetCount();
}
