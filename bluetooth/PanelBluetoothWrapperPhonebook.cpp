// The controller's phonebook store: the downloaded phonebook written to the phone's own file, the
// file read back when that phone connects, the call history handed to the phone page, and the
// caller-name lookup.
#include <vector>

#include "bluetooth/BtAdapter.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "bluetooth/PanelBluetoothWrapper.h"
#include "bluetooth/PhonebookFile.h"
#include "platform/Files.h"
#include "platform/Text.h"

// The stored index holds raw pointers to these records, so it is emptied and marked stale in the
// same call that deletes them. A lookup after this rebuilds it from whatever the list holds by
// then.
void CPanelBluetoothWrapper::FreeStoredPhonebook() {
    for (KeyedListNode* n = m_storedPhonebook.GetHead(); n; n = n->pNext)
        delete static_cast<PhonebookEntry*>(n->pData);
    m_storedPhonebook.RemoveAll();
    m_storedIndex.Clear();
    m_bStoredIndexValid = 0;
}

// Ends a download. One pass over the downloaded list both fills the contact page and collects the
// bytes for the file, and the file is then written in one go. The downloading flag is cleared
// first, so a sync-state notification that comes afterwards does not reset the page in
// OnNotifyPBSyncState.
void CPanelBluetoothWrapper::SavePhonebook(BOOL listArrived) {
    m_bDownloading = 0;
    StopTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB);
    // A list that neither a request, the automatic download nor a page in state 1 asked for is
    // dropped: the page hears that the sync ended, while its contacts and the file stay as they
    // were.
    if (!(m_bPhonebookRequested || m_bAutoDownloadFlag || (m_pMain && m_pMain->GetPhonebookState() == 1))) {
        if (m_pMain) m_pMain->OnPhonebookSyncEnded(0);
        return;
    }
    m_bPhonebookRequested = 0;
    // A list that did not arrive counts as an empty one. Both return before anything is cleared or
    // written, so a failed or empty download leaves the stored file and the shown contacts in
    // place.
    const LONG count = listArrived ? m_phonebookList.count : 0;
    if (count <= 0) {
        if (m_pMain) {
            m_pMain->OnPhonebookSyncEnded(0);
            m_pMain->SetPhonebookState(0);
        }
        return;
    }
    if (m_pMain) m_pMain->ClearContactList();
    WCHAR path[MAX_PATH] = {};
    bool store = false;
    // Without a device address there is no file name: store stays false and the contacts go to the
    // page alone.
    if (m_strConnectedDevAddr[0]) {
        WCHAR folder[64];
        PhonebookFolder(folder, 64);
        CreateDirectory(folder, nullptr);
        store = PhonebookFilePath(m_strConnectedDevAddr, path, MAX_PATH);
        DebugPrintf(u"\n*************Begin SavePhonebook.%s*************\n", path);
    }
    const DWORD start = GetTickCount();
    std::vector<BYTE> bytes;
    auto* entries = m_phonebookList.As<PhonebookEntry>();
    for (LONG i = 0; i < count; ++i) {
        if (m_pMain) m_pMain->AddContactItem(&entries[i]);
        if (store) AppendPhonebookEntry(&bytes, entries[i]);
    }
    // One write of the whole file through a temporary file: a power cut keeps the old phonebook.
    if (store && !plat::WriteUnitFileAtomically(path, bytes.data(), bytes.size())) {
        DebugPrintf(u"\n*************Open file FAILED!!!.%s*************\n", path);
        store = false;
    }
    if (store)
        DebugPrintf(u"\n*************end SavePhonebook.cnt=%d, take %dms*************\n",
                    static_cast<int>(count), static_cast<int>(GetTickCount() - start));
    // Reached whether or not the file could be written, because the call log download does not
    // depend on it.
    StartTimer(TIMER_BT_AUTO_DOWNLOAD_CALLLOG, 1000);
    if (m_pMain) m_pMain->SetPhonebookState(static_cast<int>(count));
}

// Replaces the stored phonebook with the file of the given phone and returns the number of
// contacts. The old records are freed before the file is opened, so a missing file leaves the
// store empty rather than holding another phone's contacts.
int CPanelBluetoothWrapper::LoadStoredPhonebook(const WCHAR* deviceText) {
    WCHAR path[MAX_PATH] = {};
    PhonebookFilePath(deviceText, path, MAX_PATH);
    DebugPrintf(u"\n*************Begin LoadStoredPhonebook.%s*************\n", path);
    const DWORD start = GetTickCount();
    if (m_pMain) m_pMain->ClearContactList(); // before its items' records go
    FreeStoredPhonebook();
    // The path is empty when PhonebookFilePath refused the device text; that case then takes the
    // same way out as a missing file.
    HANDLE h = path[0] ? CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) {
        DebugPrintf(u"ERROR: phonbook data file not found,%s\n", path);
        return 0;
    }
    std::vector<BYTE> data;
    BYTE buf[16384];
    DWORD got = 0;
    // 64 MB holds far more than any phone's contacts; a larger file is read that far.
    while (data.size() < (64u << 20) && ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        data.insert(data.end(), buf, buf + got);
    CloseHandle(h);
    const std::vector<PhonebookEntry*> entries = ParsePhonebook(data.data(), data.size());
    // Works out from the parsed records how many bytes the parser consumed. One contact with two
    // numbers takes 156 + 2 x 44 = 244 bytes, so a file of 250 bytes reports 6 left over.
    const size_t used = [&] {
        size_t n = 0;
        for (const PhonebookEntry* e : entries)
            n += PHONEBOOK_RECORD_SIZE + e->numbers.size() * PHONEBOOK_NUMBER_SIZE;
        return n;
    }();
    if (used != data.size())
        DebugPrintf(u"WAR:[CPanelBluetoothWrapper::LoadStoredPhonebook]: %d bytes at the end not read\r\n",
                    static_cast<int>(data.size() - used));
    int count = 0;
    // Ownership of the records passes to m_storedPhonebook here; FreeStoredPhonebook deletes them
    // later.
    for (PhonebookEntry* e : entries) {
        if (m_pMain) m_pMain->AddContactItem(e);
        m_storedPhonebook.AddTail(e, e->id);
        ++count;
    }
    m_bStoredIndexValid = 0;
    if (m_pMain) {
        m_pMain->SetStoredPhonebookLoaded(count > 0);
        m_pMain->SetPhonebookState(count);
    }
    DebugPrintf(u"\n*************End LoadStoredPhonebook, total count:%d,  take %d ms*************\n", count,
                static_cast<int>(GetTickCount() - start));
    return count;
}

// State 1 opens a sync. Another state matters only while m_bDownloading is still set, that is,
// when the sync ended without SavePhonebook having run.
void CPanelBluetoothWrapper::OnNotifyPBSyncState(int state) {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyPBSyncState]: %d\r\n", state);
    if (state == 1) {
        m_bDownloading = 1;
        if (m_pMain) m_pMain->OnPhonebookSyncStarted();
    } else if (m_bDownloading) {
        m_bDownloading = 0;
        if (m_pMain) {
            m_pMain->SetPhonebookState(0);
            m_pMain->OnPhonebookSyncEnded(0);
        }
    }
}

void CPanelBluetoothWrapper::FillCallHistory() {
    if (!m_pMain) return;
    const bool iPhone = wcsstr16(m_strConnectedDevName, u"iPhone") != nullptr;
    auto* log = m_callLogList.As<CallLogEntry>();
    for (LONG i = 0; i < m_callLogList.count; ++i)
        m_pMain->AddCallLogItem(&log[i], iPhone);
}

// Looks in the stored phonebook first and in the downloaded list second, so a stored name wins
// when both have the number. When neither has it, name is left untouched and the result is 0.
BOOL CPanelBluetoothWrapper::FindNameByNumber(const WCHAR* number, WCHAR* name, size_t cch) {
    if (!number || !number[0]) return 0;
    const DWORD start = GetTickCount();
    int examined = 0;
    if (!m_bStoredIndexValid) {
        std::vector<const PhonebookEntry*> stored;
        stored.reserve(static_cast<size_t>(m_storedPhonebook.GetCount()));
        for (KeyedListNode* n = m_storedPhonebook.GetHead(); n; n = n->pNext)
            stored.push_back(static_cast<const PhonebookEntry*>(n->pData));
        m_storedIndex.Build(stored);
        m_bStoredIndexValid = 1;
    }
    // The index points into the downloaded array, so it must be rebuilt whenever that list
    // changes. Build keeps every position, which makes Size comparable with the list's count.
    if (m_dwDownloadIndexSerial != m_phonebookList.serial ||
        m_downloadIndex.Size() != size_t(m_phonebookList.count)) {
        std::vector<const PhonebookEntry*> downloaded;
        auto* list = m_phonebookList.As<PhonebookEntry>();
        for (LONG i = 0; i < m_phonebookList.count; ++i)
            downloaded.push_back(&list[i]);
        m_downloadIndex.Build(downloaded);
        m_dwDownloadIndexSerial = m_phonebookList.serial;
    }
    // Both lookups add to examined, so the logged figure is a number of probes: at most 2 for a
    // plain number and 8 for one that starts with '+'.
    const PhonebookEntry* found = m_storedIndex.Find(number, &examined);
    if (!found) found = m_downloadIndex.Find(number, &examined);
    // The copy is limited by the smaller of the caller's buffer and the 32 characters of the name
    // field: cch 20 gives 20, cch 64 gives 32.
    if (found) BtCopyText(name, cch < 32 ? cch : 32, found->name);
    DebugPrintf(u"####Search name for number=%s, ret=%s,search_cnt=%d, take %dms\r\n", number,
                found ? found->name : u"", examined, static_cast<int>(GetTickCount() - start));
    return found != nullptr;
}
