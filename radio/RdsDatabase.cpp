/*
 * Holds one list of RDS station records keyed by PI, merges newly decoded records into it and
 * copies it to and from its file. The list, its changed flag and the last AF count are used under
 * one mutex; file access happens outside it, on copies. Lookups also give out copies, so a caller
 * never holds a pointer into a list that another thread may alter. Merging decides what counts as
 * a change, and that alone makes the next save write.
 */
#include "radio/RdsDatabase.h"

#include <cstring>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "radio/RadioDataFile.h"

namespace {

const WCHAR kFileName[] = u"RdsDatabase.dat";

RdsDatabaseRecord* At(KeyedListNode* n) {
    return static_cast<RdsDatabaseRecord*>(n->pData);
}

KeyedListNode* FindNode(const CKeyedList& list, int key) {
    for (KeyedListNode* n = list.GetHead(); n; n = n->pNext)
        if (n->nKey == key) return n;
    return nullptr;
}

bool HoldsCode(const RdsDatabaseRecord& r, int code) {
    // The count is a byte that may come from a file and can be up to 255, while the array has 25
    // slots; the clamp keeps the loop inside it.
    const int count = r.bAFCount > RDS_AF_SLOTS ? RDS_AF_SLOTS : r.bAFCount;
    for (int i = 0; i < count; ++i)
        if (r.byAF[i] == code) return true;
    return false;
}

} // namespace

CRdsDatabase::~CRdsDatabase() {
    Clear();
}

void CRdsDatabase::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    for (KeyedListNode* n = m_list.GetHead(); n; n = n->pNext)
        delete At(n);
    m_list.RemoveAll();
    m_bChanged = FALSE;
}

int CRdsDatabase::GetCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_list.GetCount();
}

BOOL CRdsDatabase::IsChanged() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bChanged;
}

BOOL CRdsDatabase::SaveRDSDatabase() {
    std::vector<RdsDatabaseRecord> recs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // An unchanged list counts as success, so FALSE means only a failed write.
        if (!m_bChanged) return TRUE;
        for (KeyedListNode* n = m_list.GetHead(); n; n = n->pNext)
            recs.push_back(*At(n));
    }
    const DWORD start = GetTickCount();
    RETAILMSG(1, (u"**<%s> cnt=%d \r\n", u"CPanelRadioWrapper::SaveRDSDatabase", int(recs.size())));
    WCHAR path[MAX_PATH];
    RadioDataPath(kFileName, path, MAX_PATH);
    if (!WriteRadioDataFile(path, recs.data(), recs.size() * sizeof(RdsDatabaseRecord))) {
        // Stays changed: the next save writes it again.
        RETAILMSG(1, (u"ERR:[%s]: write %s failed, err=%d\r\n", u"CPanelRadioWrapper::SaveRDSDatabase", path,
                      int(GetLastError())));
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A merge during the write changed the list again; only a clean list is marked saved.
        bool same = m_list.GetCount() == int(recs.size());
        size_t i = 0;
        // Equal counts keep recs[i] in range. Comparing raw bytes works because the record has no
        // padding: byAF starts at 91 and its 25 bytes end at 116, the record's size.
        for (KeyedListNode* n = m_list.GetHead(); same && n; n = n->pNext, ++i)
            same = std::memcmp(At(n), &recs[i], sizeof(RdsDatabaseRecord)) == 0;
        if (same) m_bChanged = FALSE;
    }
    RETAILMSG(1, (u"**<%s> finish,  take %d ms************* \r\n", u"CPanelRadioWrapper::SaveRDSDatabase",
                  int(GetTickCount() - start)));
    return TRUE;
}

BOOL CRdsDatabase::LoadRDSDatabase() {
    WCHAR path[MAX_PATH];
    RadioDataPath(kFileName, path, MAX_PATH);
    const DWORD start = GetTickCount();
    RETAILMSG(1, (u"\r\n**Begin LoadRDSDatabase.%s \r\n", path));
    std::vector<uint8_t> bytes;
    if (!ReadRadioDataFile(path, &bytes)) {
        RETAILMSG(1, (u"ERROR: radio data file not found,%s\n", path));
        return FALSE;
    }
    std::vector<RdsDatabaseRecord> recs = ParseRdsRecords(bytes.data(), bytes.size());
    int count;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Appends without merging, so records already in the list stay ahead of those from the
        // file and are found first for the same PI.
        for (const RdsDatabaseRecord& r : recs)
            m_list.AddTail(new RdsDatabaseRecord(r), r.wPI);
        count = m_list.GetCount();
    }
    RETAILMSG(1, (u"\r\n**End LoadRDSDatabase, total count:%d,  take %d ms \r\n", count,
                  int(GetTickCount() - start)));
    return TRUE;
}

BOOL CRdsDatabase::UpdateRDSDatabase(const RdsDatabaseRecord& in) {
    RdsDatabaseRecord rec = in;
    if (rec.bAFCount > RDS_AF_SLOTS) rec.bAFCount = RDS_AF_SLOTS;
    std::lock_guard<std::mutex> g(m_lock);
    if (KeyedListNode* n = FindNode(m_list, rec.wPI)) {
        RdsDatabaseRecord* s = At(n);
        // Frequency, pass counter, reserved word, TP, TA, PTY and the reserved bytes; the PS and
        // radio text stay as first stored.
        s->dwFreq = rec.dwFreq;
        s->dwPassCount = rec.dwPassCount;
        s->wReserved = rec.wReserved;
        s->bTP = rec.bTP;
        s->bTA = rec.bTA;
        s->bPTY = rec.bPTY;
        std::memcpy(s->bReserved, rec.bReserved, sizeof s->bReserved);
        // A longer AF list replaces the stored one at once. Otherwise the codes are compared only
        // if the count differs from the previous call's, which skips repeats of the same list.
        // With 10, 20, 30 stored, a list of just 10 is kept out; when 10, 40 follows, the count
        // goes from 1 to 2, 40 is not held, and the two codes replace the three.
        bool replace = rec.bAFCount > s->bAFCount;
        if (!replace && rec.bAFCount != 0 && rec.bAFCount != m_iLastAFCount) {
            for (int i = 0; i < rec.bAFCount && !replace; ++i)
                replace = !HoldsCode(*s, rec.byAF[i]);
        }
        m_iLastAFCount = rec.bAFCount;
        if (replace) {
            s->bAFTotal = rec.bAFTotal;
            s->bAFCount = rec.bAFCount;
            std::memcpy(s->byAF, rec.byAF, sizeof s->byAF);
            // Of the updates to a known PI, only a replaced AF list asks for a save; the fields
            // copied above change in memory without raising the flag.
            m_bChanged = TRUE;
            RETAILMSG(1, (u"<%s> update AF list, PI=0x%x, AFFilledNum=%d\r\n",
                          u"CPanelRadioWrapper::UpdateRDSDatabase", unsigned(rec.wPI), int(rec.bAFCount)));
        }
    } else if (rec.wPI != 0) {
        // Reached only with a non-zero PI, so a record whose PI hasn't been received adds no
        // entry.
        m_list.AddTail(new RdsDatabaseRecord(rec), rec.wPI);
        m_bChanged = TRUE;
    }
    return rec.dwFreq != 0;
}

BOOL CRdsDatabase::SearchDatabaseByAF(DWORD hz, RdsDatabaseRecord* found) {
    // Turns the frequency into its AF code, counted in 100 kHz steps from 87.5 MHz: 98500000 gives
    // 985 - 875 = 110. The signed type lets lower frequencies come out negative and be refused
    // instead of wrapping round; 205 is 108.0 MHz.
    const long long index = (long long)(hz / 100000) - 875;
    if (index < 0 || index > 205) return FALSE;
    std::lock_guard<std::mutex> g(m_lock);
    for (KeyedListNode* n = m_list.GetHead(); n; n = n->pNext)
        if (HoldsCode(*At(n), int(index))) {
            if (found) *found = *At(n);
            return TRUE;
        }
    return FALSE;
}

BOOL CRdsDatabase::Find(uint16_t pi, RdsDatabaseRecord* found) {
    std::lock_guard<std::mutex> g(m_lock);
    KeyedListNode* n = FindNode(m_list, pi);
    if (!n) return FALSE;
    if (found) *found = *At(n);
    return TRUE;
}
