// The RDS database of stations by PI, kept by the radio controller: merged by the RDS thread after
// every parsed group, looked up by AF and saved at power-off. One lock guards the list, so the
// UI thread's save and lookups never walk it while the RDS thread appends.
#pragma once

#include <mutex>

#include "gl/KeyedList.h"
#include "radio/RadioRecords.h"

class CRdsDatabase {
  public:
    CRdsDatabase() = default;
    ~CRdsDatabase();
    CRdsDatabase(const CRdsDatabase&) = delete;
    CRdsDatabase& operator=(const CRdsDatabase&) = delete;

    BOOL SaveRDSDatabase();
    BOOL LoadRDSDatabase();
    // Merges one parsed record; TRUE when the record's frequency is non-zero, so the caller tells
    // the main page that frequency's PI.
    BOOL UpdateRDSDatabase(const RdsDatabaseRecord& rec);
    // A copy of the first record whose AF list holds the channel of hz; FALSE when none.
    BOOL SearchDatabaseByAF(DWORD hz, RdsDatabaseRecord* found);
    // A copy of the first record of the PI; FALSE when none.
    BOOL Find(uint16_t pi, RdsDatabaseRecord* found);

    int GetCount();
    BOOL IsChanged();
    void Clear();

  private:
    std::mutex m_lock;
    CKeyedList m_list; // heap RdsDatabaseRecord per node, keyed by PI
    BOOL m_bChanged = FALSE;
    int m_iLastAFCount = 0; // the count seen by the previous AF comparison
};
