/*
 * Holds what the stack library reports (adapter, profile links, calls, devices, phonebook, call
 * history) and runs the delayed and background work built on it. Lists, texts, addresses, setup,
 * thread handles and timer ids are guarded by m_lock, while link flags and counters are atomics
 * that can be read without it. Connecting and disconnecting run on their own threads, which issue
 * a stack call, wait on a per-profile event with a timeout and then judge the result by the link
 * flag. One-shot multimedia timers delay the list event, the adapter event, auto-answer and the
 * phonebook download. Host events are raised from copies, with the lock released, so the host may
 * call back into the context.
 */
#include "bluetooth/BtContext.h"

#include <algorithm>
#include <cstring>

#include "bluetooth/BtAdapter.h"
#include "platform/Registry.h"
#include "platform/Text.h"

// The format must be a string literal, because it is joined to the prefix at compile time. %S
// takes the narrow __func__ inside a wide format, and __VA_OPT__ drops the comma when there are no
// further arguments.
#define CTX_LOG(fmt, ...) DebugPrintf(u"[BT_CONTEXT] <%S>" fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
// The do/while makes the macro a single statement, so it can stand in an unbraced if/else. The
// arguments are not evaluated while debug logging is off, so they must have no side effects the
// program needs.
#define CTX_DBG(fmt, ...)                                                                                    \
    do {                                                                                                     \
        if (BtDebugLog()) CTX_LOG(fmt, __VA_ARGS__);                                                         \
    } while (0)

namespace {

// Reads a DWORD setting and gives 0 for a null key, a missing value, another type or another size.
// Callers therefore can't tell an absent setting from a stored 0.
DWORD ReadSetting(HKEY key, const WCHAR* name) {
    DWORD v = 0, type = 0, size = sizeof v;
    if (!key ||
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof v)
        return 0;
    return v;
}

// Stack calls with the context's timings. Waits are on the platform clock.
DWORD Wait(HANDLE h, DWORD ms) {
    return WaitForSingleObject(h, ms);
}

} // namespace

CBtContext::CBtContext(const BtAudioConfig* config) {
    m_setup = BtSetup{0, 0, 1, {0, 0, 0}, 1, 0, 0};
    HKEY key = nullptr;
    // After a failed open the key is forced to null, which makes each ReadSetting below return 0
    // and skips the close.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, BT_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
    m_setup.bAutoAnswer = ReadSetting(key, u"bCallAutoAnswer");
    m_setup.bAutoConnect = ReadSetting(key, u"bBluetoothAutoConnect");
    m_setup.bAutoSyncPB = ReadSetting(key, u"bContactAutoDownload");
    // The registry holds the opposite sense of this field. A missing value reads as 0 and gives 1
    // here, so family name first is the default; a stored 1 gives 0.
    m_setup.bVcardFamilyNameFirst = !ReadSetting(key, u"bVcardFirstNameFirst");
    if (key) RegCloseKey(key);
    if (BtDebugLog()) {
        DebugPrintf(u"[BT_CONTEXT] setup.bAutoAnswer=%d \r\n", m_setup.bAutoAnswer);
        DebugPrintf(u"[BT_CONTEXT] setup.bAutoConnect=%d \r\n", m_setup.bAutoConnect);
        DebugPrintf(u"[BT_CONTEXT] setup.bAutoSyncPB=%d \r\n", m_setup.bAutoSyncPB);
        DebugPrintf(u"[BT_CONTEXT] setup.bVcardFamilyNameFirst=%d \r\n", m_setup.bVcardFamilyNameFirst);
    }
    const BtAudioConfig def{3, 3, 1, 1, 1};
    // A null config selects the built-in device numbers. The reference stays valid because def
    // lives until the constructor ends.
    const BtAudioConfig& c = config ? *config : def;
    // Both players start with a preset format: 44100 Hz, 16 bits, 2 channels here and 8000 Hz, 16
    // bits, 1 channel for the PCM player. a2dpSetup and hfpSetup can change it later.
    m_pAudioPlayer = new AudioPlayer(3, c.a2dpType, 44100, 16, 2);
    m_pPcmPlayer = new PcmPlayer();
    m_pPcmPlayer->SetDevices(c.pcmInID, c.pcmOutID, c.micID, c.speakerID);
    m_pPcmPlayer->setup(8000, 16, 1);
    // All five events are auto-reset and start unsignalled, so one successful wait consumes the
    // signal.
    m_hHfpEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hA2dpEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hAvrcpEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hSppEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hStopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CBtContext::~CBtContext() {
    // Order matters: the stop request comes first so the connect thread's waits end early, then
    // both threads are waited for, and the players and events are released last because threads
    // and timer callbacks use them.
    stopAutoConnect();
    for (HANDLE* h : {&m_hAutoConnectThread, &m_hDisconnectThread}) {
        if (*h) {
            WaitForSingleObject(*h, 30000);
            CloseHandle(*h);
            *h = nullptr;
        }
    }
    // The exchange takes the id and empties the slot in one step; an id of 0 means no timer is
    // pending and nothing is killed.
    for (std::atomic<UINT>* t :
         {&m_uAutoAnswerTimer, &m_uDownloadTimer, &m_uAdapterTimer, &m_uDeviceListTimer})
        if (UINT id = t->exchange(0)) timeKillEvent(id);
    delete m_pAudioPlayer;
    delete m_pPcmPlayer;
    for (HANDLE h : {m_hHfpEvent, m_hA2dpEvent, m_hAvrcpEvent, m_hSppEvent, m_hStopEvent})
        if (h) CloseHandle(h);
}

// ---- lists ------------------------------------------------------------------------------------

BOOL CBtContext::findIn(const std::vector<BtDeviceRecord>& list, const WCHAR* id, const WCHAR* addr,
                        BtDeviceRecord* out) {
    // Returns the first record that matches either key; a null key is left out of the comparison.
    // The caller must already hold m_lock, since the list is walked by reference.
    for (const BtDeviceRecord& r : list) {
        if ((id && wcscmp16(r.id, id) == 0) || (addr && wcscmp16(r.addr, addr) == 0)) {
            if (out) *out = r;
            return 1;
        }
    }
    return 0;
}

// Copies the record into out while the lock is held. out may be null when the caller just wants to
// know whether the device is listed.
BOOL CBtContext::findInquiredDeviceById(const WCHAR* id, BtDeviceRecord* out) {
    if (!id) return 0;
    CCritLockGuard g(m_lock);
    return findIn(m_inquired, id, nullptr, out);
}

BOOL CBtContext::findPairedDeviceById(const WCHAR* id, BtDeviceRecord* out) {
    if (!id) return 0;
    CCritLockGuard g(m_lock);
    return findIn(m_paired, id, nullptr, out);
}

BOOL CBtContext::findInquiredDeviceByAddress(const WCHAR* addr, BtDeviceRecord* out) {
    if (!addr) return 0;
    CCritLockGuard g(m_lock);
    return findIn(m_inquired, nullptr, addr, out);
}

BOOL CBtContext::findPairedDeviceByAddress(const WCHAR* addr, BtDeviceRecord* out) {
    if (!addr) return 0;
    CCritLockGuard g(m_lock);
    return findIn(m_paired, nullptr, addr, out);
}

// Records keep the address as text, so the binary address is converted first and compared in that
// form. The lock is taken by the text lookup, not here.
BOOL CBtContext::findInquiredDeviceByBdAddr(const bt_bdaddr_t* addr, BtDeviceRecord* out) {
    if (!addr) return 0;
    WCHAR text[18];
    BdAddrToString(addr, text);
    return findInquiredDeviceByAddress(text, out);
}

BOOL CBtContext::findPairedDeviceByBdAddr(const bt_bdaddr_t* addr, BtDeviceRecord* out) {
    if (!addr) return 0;
    WCHAR text[18];
    BdAddrToString(addr, text);
    return findPairedDeviceByAddress(text, out);
}

// Compares by address alone, ignoring id and name, and gives -1 for null arguments or no match. It
// takes no lock, so a caller passing one of the context's lists must hold m_lock.
int CBtContext::indexOfDeviceByAddress(const std::vector<BtDeviceRecord>* list,
                                       const BtDeviceRecord* record) {
    if (!list || !record) return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if (wcscmp16((*list)[i].addr, record->addr) == 0) return static_cast<int>(i);
    return -1;
}

BOOL CBtContext::addInquiredDevice(const BtDeviceRecord* record) {
    if (!record) return 0;
    CCritLockGuard g(m_lock);
    // The address is the unique key of the list. A second report of the same device returns 0 and
    // leaves the stored record as it was, even if the name differs. Check and insert share one
    // lock, so two threads can't both add it.
    if (indexOfDeviceByAddress(&m_inquired, record) >= 0) {
        DebugPrintfA("[ERR]: addInquiredDevice failed! already exist. [%s]\r\n",
                     plat::ToUtf8(record->addr).c_str());
        return 0;
    }
    m_inquired.push_back(*record);
    return 1;
}

BOOL CBtContext::addPairedDevice(const BtDeviceRecord* record) {
    if (!record) return 0;
    {
        CCritLockGuard g(m_lock);
        if (indexOfDeviceByAddress(&m_paired, record) >= 0) {
            DebugPrintfA("[ERR]: addPairedDevice failed! already exist. [%s]\r\n",
                         plat::ToUtf8(record->addr).c_str());
            return 0;
        }
        m_paired.push_back(*record);
    }
    // Logged from the caller's record after the inner block has released the lock, so output
    // doesn't hold up other threads.
    CTX_DBG(u", ID=%s, name=%s, addr=%s\r\n", record->id, record->name, record->addr);
    return 1;
}

void CBtContext::addPhonebookEntry(PhonebookEntry&& entry) {
    CCritLockGuard g(m_lock);
    m_phonebook.push_back(std::move(entry));
}

void CBtContext::addCallLog(const CallLogEntry& entry) {
    CCritLockGuard g(m_lock);
    // Keeps the list sorted by descending sortKey by inserting before the first entry whose key is
    // not greater. With keys 30, 20, 10, a new 20 lands ahead of the old 20, and a new 5 finds no
    // such entry and goes to the end.
    auto at = std::find_if(m_callLog.begin(), m_callLog.end(),
                           [&](const CallLogEntry& e) { return e.sortKey <= entry.sortKey; });
    m_callLog.insert(at, entry);
}

void CBtContext::emptyInquiredList() {
    CCritLockGuard g(m_lock);
    m_inquired.clear();
}
void CBtContext::emptyPairedList() {
    CCritLockGuard g(m_lock);
    m_paired.clear();
}
void CBtContext::emptyPhonebookList() {
    CCritLockGuard g(m_lock);
    m_phonebook.clear(); // each entry frees its numbers
}
void CBtContext::emptyCallLogList() {
    CCritLockGuard g(m_lock);
    m_callLog.clear();
}
int CBtContext::inquiredCount() {
    CCritLockGuard g(m_lock);
    return static_cast<int>(m_inquired.size());
}
int CBtContext::pairedCount() {
    CCritLockGuard g(m_lock);
    return static_cast<int>(m_paired.size());
}
int CBtContext::phonebookCount() {
    CCritLockGuard g(m_lock);
    return static_cast<int>(m_phonebook.size());
}
int CBtContext::callLogCount() {
    CCritLockGuard g(m_lock);
    return static_cast<int>(m_callLog.size());
}
std::vector<BtDeviceRecord> CBtContext::inquiredList() {
    CCritLockGuard g(m_lock);
    return m_inquired;
}
std::vector<BtDeviceRecord> CBtContext::pairedList() {
    CCritLockGuard g(m_lock);
    return m_paired;
}
std::vector<PhonebookEntry> CBtContext::phonebookList() {
    CCritLockGuard g(m_lock);
    return m_phonebook;
}
std::vector<CallLogEntry> CBtContext::callLogList() {
    CCritLockGuard g(m_lock);
    return m_callLog;
}

void CBtContext::raiseListEvent(DWORD eventId) {
    // Each case takes its snapshot under the lock and raises the event after the lock is released.
    // The local copy lives until BtRaiseEvent returns. An empty list is sent as a null pointer
    // with count 0, and the last argument counts records, not bytes.
    switch (eventId) {
    case FLC_BT_EVENT_INQUIRY_DEVICE:
    case FLC_BT_EVENT_DEVICE_FOUND: {
        const auto list = inquiredList();
        BtRaiseEvent(eventId, 0, list.empty() ? nullptr : list.data(), static_cast<LONG>(list.size()));
        break;
    }
    case FLC_BT_EVENT_PAIRED_LIST: {
        const auto list = pairedList();
        BtRaiseEvent(eventId, 0, list.empty() ? nullptr : list.data(), static_cast<LONG>(list.size()));
        break;
    }
    case FLC_BT_EVENT_PHONEBOOK: {
        const auto list = phonebookList();
        BtRaiseEvent(eventId, 0, list.empty() ? nullptr : list.data(), static_cast<LONG>(list.size()));
        break;
    }
    case FLC_BT_EVENT_CALL_HISTORY: {
        const auto list = callLogList();
        BtRaiseEvent(eventId, 0, list.empty() ? nullptr : list.data(), static_cast<LONG>(list.size()));
        break;
    }
    default:
        break;
    }
}

// ---- texts, addresses, setup, calls -------------------------------------------------------------

bt_bdaddr_t CBtContext::hfPeer() {
    CCritLockGuard g(m_lock);
    return m_hfPeer;
}
// A null address resets the stored peer to all zeros.
void CBtContext::setHfPeer(const bt_bdaddr_t* a) {
    CCritLockGuard g(m_lock);
    m_hfPeer = a ? *a : bt_bdaddr_t{};
}
bt_bdaddr_t CBtContext::sppPeer() {
    CCritLockGuard g(m_lock);
    return m_sppPeer;
}
void CBtContext::setSppPeer(const bt_bdaddr_t* a) {
    CCritLockGuard g(m_lock);
    m_sppPeer = a ? *a : bt_bdaddr_t{};
}
bt_bdaddr_t CBtContext::target() {
    CCritLockGuard g(m_lock);
    return m_target;
}

BtSetup CBtContext::getSetup() {
    CCritLockGuard g(m_lock);
    return m_setup;
}

void CBtContext::setSetupValue(int index, BOOL value) {
    CCritLockGuard g(m_lock);
    // The indexes are the callers' numbering and not the field order; unlisted ones are ignored.
    // This changes the record in memory and writes nothing to the registry.
    switch (index) {
    case 0:
        m_setup.bAutoConnect = value;
        break;
    case 1:
        m_setup.bAutoAnswer = value;
        break;
    case 2:
        m_setup.bAutoSyncPB = value;
        break;
    case 8:
        m_setup.bVcardFamilyNameFirst = value;
        break;
    default:
        break;
    }
}

void CBtContext::setLocalName(const WCHAR* name) {
    CCritLockGuard g(m_lock);
    BtCopyText(m_szLocalName, name);
}
void CBtContext::setLocalAddress(const WCHAR* addr) {
    CCritLockGuard g(m_lock);
    BtCopyText(m_szLocalAddr, addr);
}
void CBtContext::setModuleInfo(const WCHAR* info) {
    CCritLockGuard g(m_lock);
    BtCopyText(m_szModuleInfo, info);
}
void CBtContext::getLocalName(WCHAR* out, size_t cch) {
    CCritLockGuard g(m_lock);
    BtCopyText(out, cch, m_szLocalName);
}

bool CBtContext::setCallState(int callId, int stackState) {
    // Call ids start at 1 and array slots at 0: id 1 uses slot 0, id 16 uses slot 15, and 0 or 17
    // is refused.
    if (callId < 1 || callId > 16) return false;
    m_callStates[callId - 1] = static_cast<BYTE>(stackState);
    return true;
}
// An id outside 1-16 gives 0, the same answer as a slot without a call.
int CBtContext::callState(int callId) const {
    return callId >= 1 && callId <= 16 ? m_callStates[callId - 1].load() : 0;
}
// Counts the non-zero slots. Each slot is atomic by itself but the loop is not, so a change made
// meanwhile may or may not be counted.
int CBtContext::countCalls() const {
    int n = 0;
    for (const auto& s : m_callStates)
        if (s.load()) ++n;
    return n;
}
void CBtContext::clearCalls() {
    for (auto& s : m_callStates)
        s = 0;
}

// ---- primary device ---------------------------------------------------------------------------

BOOL CBtContext::setPrimaryDevice(const bt_bdaddr_t* addr) {
    HKEY key = nullptr;
    // Null removes the stored address from the registry. The result is 0 here even when the
    // removal works; m_target is left for the caller to clear.
    if (!addr) {
        if (RegOpenKeyEx(HKEY_CURRENT_USER, BT_SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValue(key, BT_PRIMARY_DEVICE_VALUE);
            RegCloseKey(key);
        }
        return 0;
    }
    bt_bdaddr_t stored{};
    // An address equal to the stored one ends here with 0 and no registry write. A result of 1
    // thus means that a different address was saved, while 0 covers unchanged, cleared and failed.
    if (getPrimaryDevice(&stored) && std::memcmp(&stored, addr, sizeof stored) == 0) return 0;
    {
        CCritLockGuard g(m_lock);
        m_target = *addr;
    }
    const BYTE* b = addr->address;
    // The bytes are stored lowest first, so they are printed from index 5 down: 06 05 04 03 02 01
    // in memory reads as 01:02:03:04:05:06.
    CTX_LOG(u", addr: [%02X:%02X:%02X:%02X:%02X:%02X], \r\n", b[5], b[4], b[3], b[2], b[1], b[0]);
    DWORD disp = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, BT_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       &disp) != ERROR_SUCCESS)
        return 0;
    const LONG r = RegSetValueEx(key, BT_PRIMARY_DEVICE_VALUE, 0, REG_BINARY, b, 6);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// Accepts nothing but a binary value of exactly 6 bytes. On failure out is left untouched; on
// success it may be null if just the presence matters.
BOOL CBtContext::getPrimaryDevice(bt_bdaddr_t* out) {
    HKEY key = nullptr;
    BYTE buf[6] = {};
    DWORD type = 0, size = sizeof buf;
    bool ok = RegOpenKeyEx(HKEY_CURRENT_USER, BT_SETTINGS_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (ok) {
        ok = RegQueryValueEx(key, BT_PRIMARY_DEVICE_VALUE, nullptr, &type, buf, &size) == ERROR_SUCCESS &&
             type == REG_BINARY && size == 6;
        RegCloseKey(key);
    }
    if (!ok) {
        CTX_DBG(u", failed! \r\n");
        return 0;
    }
    if (out) std::memcpy(out->address, buf, 6);
    if (BtDebugLog()) {
        CTX_LOG(u"\r\n");
        DebugPrintf(u"    ##address=[%02X %02X %02X %02X %02X %02X]\r\n", buf[5], buf[4], buf[3], buf[2],
                    buf[1], buf[0]);
    }
    return 1;
}

// ---- connections ------------------------------------------------------------------------------

bool CBtContext::threadAlive(HANDLE h) {
    // A thread handle becomes signalled when its thread ends, so a zero-length wait that times out
    // means it is still running. A null handle counts as not alive.
    return h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
}

// Starts background connecting to addr, or to the stored primary device if addr is null. It does
// nothing when HFP is already up. An attempt still running is stopped first, so the call can block
// for some seconds.
void CBtContext::startAutoConnect(const bt_bdaddr_t* addr, BOOL unlimited) {
    if (m_bHfp) {
        CTX_DBG(u", already connected! \r\n");
        return;
    }
    bt_bdaddr_t t{};
    if (addr) {
        t = *addr;
    } else if (!getPrimaryDevice(&t)) {
        m_dwAttempts = 0;
        CTX_LOG(u", failed, no target address! \r\n");
        return;
    }
    {
        CCritLockGuard g(m_lock);
        m_target = t;
    }
    // The handle is fetched under the lock but waited on without it, because the running thread
    // takes m_lock itself in target() and could not finish otherwise.
    HANDLE running;
    {
        CCritLockGuard g(m_lock);
        running = threadAlive(m_hAutoConnectThread) ? m_hAutoConnectThread : nullptr;
    }
    if (running) {
        CTX_LOG(u", disconnect current connecting... \r\n");
        stopAutoConnect();
        WaitForSingleObject(running, 10000);
        Sleep(200);
    }
    m_dwAttempts = 0;
    // One pass over the profiles, or passes repeated until all three are connected or a stop is
    // requested.
    m_dwMaxAttempts = unlimited ? kUnlimited : 1;
    // Must be set before the thread is created, since its loop tests this flag on entry and would
    // end at once on 0.
    m_bAutoConnectActive = 1;
    CTX_LOG(u", max_retry=%d\r\n", static_cast<int>(m_dwMaxAttempts.load()));
    m_bAutoConnectRunning = 1;
    {
        CCritLockGuard g(m_lock);
        // Tested again under the lock, so a thread that is still alive doesn't get a second one
        // beside it. The handle of a finished thread is closed before it is overwritten.
        if (!threadAlive(m_hAutoConnectThread)) {
            if (m_hAutoConnectThread) CloseHandle(m_hAutoConnectThread);
            m_hAutoConnectThread = CreateThread(nullptr, 0, autoConnectThreadProc, this, 0, nullptr);
        }
    }
    m_dwLastConnectTick = GetTickCount();
}

void CBtContext::stopAutoConnect() {
    // The exchange lets just one caller do the signalling; later calls return until connecting is
    // started again.
    if (!m_bAutoConnectActive.exchange(0)) return;
    DebugPrintf(u"[BT_CONTEXT] <%S>\r\n", __func__);
    // Wakes the thread wherever it waits: the pause between passes or a wait for one of the
    // profiles. This doesn't wait for the thread to end; a caller that needs that must wait on its
    // handle.
    SetEvent(m_hStopEvent);
    SetEvent(m_hHfpEvent);
    SetEvent(m_hA2dpEvent);
    SetEvent(m_hAvrcpEvent);
}

DWORD CBtContext::autoConnectThreadProc(LPVOID p) {
    auto* self = static_cast<CBtContext*>(p);
    DebugPrintf(u"[BT_CONTEXT] <%S>++\r\n", "autoConnectThreadProc");
    self->m_bAutoConnectRunning = 1;
    while (self->m_bAutoConnectActive) {
        if (self->autoConnectProc()) break;
        // In unlimited mode there is a 20 second pause between passes, and the stop event cuts it
        // short. A single-pass run never gets here, because autoConnectProc has already returned
        // true.
        if (self->m_dwMaxAttempts == kUnlimited && Wait(self->m_hStopEvent, 20000) == WAIT_OBJECT_0) break;
        if (!self->m_bAutoConnectActive) break;
    }
    self->m_bAutoConnectActive = 0;
    self->m_bAutoConnectRunning = 0;
    DebugPrintf(u"[BT_CONTEXT] <%S>--\r\n", "autoConnectThreadProc");
    return 0;
}

// One pass: HFP, then A2DP, then AVRCP, skipping profiles already up and checking before each
// whether a stop was requested. It returns true when the thread should end.
BOOL CBtContext::autoConnectProc() {
    const bt_bdaddr_t t = target();
    const BYTE* b = t.address;
    CTX_LOG(u", [%02X:%02X:%02X:%02X:%02X:%02X], hfp=%d, a2dp=%d, avrcp=%d, spp=%d\r\n", b[5], b[4], b[3],
            b[2], b[1], b[0], m_bHfp.load(), m_bA2dp.load(), m_bAvrcp.load(), m_bSpp.load());
    m_dwLastConnectTick = GetTickCount();
    if (!m_bHfp && m_bAutoConnectActive) {
        CTX_LOG(u", connecting HFP...\r\n");
        m_bConnectingHfp = 1;
        // Reset before the call, not after it: an old signal would end the wait too early, and a
        // reply arriving before a later reset would be lost.
        ResetEvent(m_hHfpEvent);
        BT_CALL(connect_hfp, PFN_bt_addr, &t);
        Wait(m_hHfpEvent, 15000);
        // The wait result is ignored, since the event is also set by a stop request and the wait
        // may time out. The link flag tells what really happened.
        CTX_LOG(u", HFP=%d\r\n", m_bHfp.load());
    }
    if (!m_bA2dp && m_bAutoConnectActive) {
        CTX_LOG(u", connecting A2DP...\r\n");
        m_bConnectingA2dp = 1;
        ResetEvent(m_hA2dpEvent);
        ResetEvent(m_hAvrcpEvent);
        BT_CALL(connect_a2dp, PFN_bt_addr, &t);
        Wait(m_hA2dpEvent, 15000);
        // AVRCP may come up along with A2DP, so it gets another half second before the step below
        // connects it explicitly.
        Wait(m_hAvrcpEvent, 500);
        CTX_LOG(u", A2DP=%d, AVRCP=%d\r\n", m_bA2dp.load(), m_bAvrcp.load());
    }
    // Tried just when A2DP is up and AVRCP did not follow by itself.
    if (!m_bAvrcp && m_bA2dp && m_bAutoConnectActive) {
        CTX_LOG(u", connecting AVRCP...\r\n");
        m_bConnectingAvrcp = 1;
        ResetEvent(m_hAvrcpEvent);
        BT_CALL(connect_avrcp, PFN_bt_addr, &t);
        Wait(m_hAvrcpEvent, 15000);
        CTX_LOG(u", AVRCP=%d\r\n", m_bAvrcp.load());
    }
    // With a limit of 1 the first pass gives n = 1 and ends the run even if nothing connected.
    // With kUnlimited the count stays below the limit in practice, so the three link flags decide.
    const DWORD n = ++m_dwAttempts;
    return (m_bHfp && m_bA2dp && m_bAvrcp) || n >= m_dwMaxAttempts.load();
}

void CBtContext::disconnectAll() {
    CCritLockGuard g(m_lock);
    // One disconnect thread at a time: a call made while it runs returns without queuing another.
    if (threadAlive(m_hDisconnectThread)) return;
    if (m_hDisconnectThread) CloseHandle(m_hDisconnectThread);
    // Set before the thread exists so that readers see no gap, and taken back below if creation
    // fails.
    m_bDisconnectRunning = 1;
    m_hDisconnectThread = CreateThread(nullptr, 0, disconnectAllThreadProc, this, 0, nullptr);
    if (!m_hDisconnectThread) m_bDisconnectRunning = 0;
}

DWORD CBtContext::disconnectAllThreadProc(LPVOID p) {
    auto* self = static_cast<CBtContext*>(p);
    DebugPrintf(u"[BT_CONTEXT] <%S>++\r\n", "disconnectAllThreadProc");
    self->m_bDisconnectRunning = 1;
    self->disconnectAllServiceProc(10000);
    self->m_bDisconnectRunning = 0;
    DebugPrintf(u"[BT_CONTEXT] <%S>--\r\n", "disconnectAllThreadProc");
    return 0;
}

// Ends running work first, then the links that are up: HFP, A2DP, AVRCP, SPP. With waitMs 0 the
// requests go out without waiting. Otherwise waitMs is the limit for HFP, and the other profiles
// use their own fixed limits.
void CBtContext::disconnectAllServiceProc(DWORD waitMs) {
    const bt_bdaddr_t* z = &m_disconnectAddr;
    if (m_bDiscovering) {
        CTX_LOG(u" , cancel device searching....\r\n");
        BT_CALL(cancel_discovery, PFN_bt_void);
    }
    if (m_bDownloading) {
        CTX_LOG(u" , cancel phonebook downloading....\r\n");
        BT_CALL(stop_download_pbap, PFN_bt_void);
        const bt_bdaddr_t peer = hfPeer();
        BT_CALL(disconnect_pbap, PFN_bt_addr, &peer);
    }
    if (m_bHfp) {
        CTX_LOG(u", disconnect HFP....\r\n");
        if (waitMs) ResetEvent(m_hHfpEvent);
        BT_CALL(disconnect_hfp, PFN_bt_addr, z);
        if (waitMs) Wait(m_hHfpEvent, waitMs);
        CTX_LOG(u", HFP=%d\r\n", m_bHfp.load());
    }
    if (m_bA2dp) {
        CTX_LOG(u", disconnect A2DP....\r\n");
        if (waitMs) {
            // Both events are cleared because AVRCP may drop together with A2DP. The AVRCP step
            // below then acts just if that link is still up.
            ResetEvent(m_hA2dpEvent);
            ResetEvent(m_hAvrcpEvent);
        }
        BT_CALL(disconnect_a2dp, PFN_bt_addr, z);
        if (waitMs) {
            Wait(m_hA2dpEvent, 10000);
            Wait(m_hAvrcpEvent, 500);
        }
        CTX_LOG(u", A2DP=%d, AVRCP=%d\r\n", m_bA2dp.load(), m_bAvrcp.load());
    }
    if (m_bAvrcp) {
        CTX_LOG(u", disconnect AVRCP....\r\n");
        if (waitMs) ResetEvent(m_hAvrcpEvent);
        BT_CALL(disconnect_avrcp, PFN_bt_addr, z);
        if (waitMs) Wait(m_hAvrcpEvent, 10000);
        CTX_LOG(u", AVRCP=%d\r\n", m_bAvrcp.load());
    }
    if (m_bSpp) {
        CTX_LOG(u" , disconnect SPP....\r\n");
        if (waitMs) ResetEvent(m_hSppEvent);
        BT_CALL(disconnect_spp, PFN_bt_addr, z);
        if (waitMs) Wait(m_hSppEvent, 10000);
        CTX_LOG(u", SPP=%d\r\n", m_bSpp.load());
    }
}

BOOL CBtContext::deletePairedDeviceById(const WCHAR* id) {
    if (!id) return 0;
    BtDeviceRecord rec{};
    int index = -1;
    {
        CCritLockGuard g(m_lock);
        for (size_t i = 0; i < m_paired.size(); ++i)
            if (wcscmp16(m_paired[i].id, id) == 0) {
                // The stack removes by position, so the index is noted now, before the record is
                // erased from our list and the positions shift.
                index = static_cast<int>(i);
                rec = m_paired[i];
                break;
            }
    }
    if (index < 0) return 0;
    CTX_DBG(u", index=%d, ID=%s, name=%s, addr=%s\r\n", index, rec.id, rec.name, rec.addr);
    bt_bdaddr_t primary{}, addr{};
    // If the device is the primary one, both the connection target and the stored address are
    // cleared, so automatic connection no longer picks it. The comparison is binary because the
    // registry holds raw bytes.
    if (getPrimaryDevice(&primary) && StringToBdAddr(rec.addr, &addr) &&
        std::memcmp(&primary, &addr, 6) == 0) {
        {
            CCritLockGuard g(m_lock);
            m_target = bt_bdaddr_t{};
        }
        setPrimaryDevice(nullptr);
    }
    {
        CCritLockGuard g(m_lock);
        // The lock was released in between and the list may have changed, so the record is looked
        // up again by address instead of trusting the old index.
        const int at = indexOfDeviceByAddress(&m_paired, &rec);
        if (at >= 0) m_paired.erase(m_paired.begin() + at);
    }
    BT_CALL(remove_pairied_device, PFN_bt_index, index);
    return 1;
}

void CBtContext::refreshPairedList() {
    // Emptied first because addPairedDevice refuses known addresses; old records would otherwise
    // survive with outdated names.
    emptyPairedList();
    BT_CALL(get_pairied_device, PFN_bt_void);
}

// ---- timers -----------------------------------------------------------------------------------

bool CBtContext::forgetTimer(std::atomic<UINT>& slot, UINT id) {
    // Clears the slot just if it still holds this timer's id. If the slot holds 7 and the callback
    // of timer 5 asks, 7 stays and the result is false. The local copy is needed because a failed
    // exchange overwrites it.
    UINT expected = id;
    return slot.compare_exchange_strong(expected, 0);
}

void CBtContext::onDeviceListChanged() {
    CCritLockGuard g(m_lock);
    // Each change restarts the 200 ms delay, so a burst gives one event: changes at 0, 50 and 100
    // ms are reported at about 300 ms.
    if (UINT old = m_uDeviceListTimer.exchange(0)) timeKillEvent(old);
    CTX_DBG(u"\r\n");
    // The lock is held until the id is stored. The callback takes the same lock before comparing
    // ids, so it can't look at the slot too early.
    m_uDeviceListTimer =
        timeSetEvent(200, 20, onDeviceListChangedTimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
}

void CBtContext::onDeviceListChangedTimerProc(UINT id, UINT, DWORD_PTR p, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<CBtContext*>(p);
    {
        CCritLockGuard g(self->m_lock);
        if (!self->forgetTimer(self->m_uDeviceListTimer, id)) return; // replaced meanwhile
    }
    // Raised after the lock is released, since this copies the list under the lock and then calls
    // the host.
    self->raiseListEvent(FLC_BT_EVENT_PAIRED_LIST);
}

void CBtContext::onAdapterStatusChanged() {
    CCritLockGuard g(m_lock);
    // Unlike the device list timer, a pending one is kept and not restarted. The state is read
    // when it fires, so off at 0 ms and on at 60 ms give a single ON event at about 100 ms.
    if (m_uAdapterTimer) return;
    CTX_DBG(u"\r\n");
    m_uAdapterTimer = timeSetEvent(100, 10, onAdapterStatusChangedTimerProc,
                                   reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
}

void CBtContext::onAdapterStatusChangedTimerProc(UINT id, UINT, DWORD_PTR p, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<CBtContext*>(p);
    const int on = self->m_bAdapterOn;
    DebugPrintf(u"[BT_CONTEXT] <%S>, state=%d\r\n", "onAdapterStatusChangedTimerProc", on);
    if (on) {
        BtRaiseEvent(FLC_BT_EVENT_ADAPTER_ON, 1, nullptr, 0);
        const BtSetup s = self->getSetup();
        // The last argument is a size in bytes here, not a record count as in the list events.
        BtRaiseEvent(FLC_BT_EVENT_SETTINGS, 0, &s, sizeof s);
        self->refreshPairedList();
        // A null address means the stored primary device, and TRUE keeps trying with pauses
        // between passes.
        if (s.bAutoConnect) self->startAutoConnect(nullptr, TRUE);
    } else {
        BtRaiseEvent(FLC_BT_EVENT_ADAPTER_OFF, 1, nullptr, 0);
    }
    CCritLockGuard g(self->m_lock);
    self->forgetTimer(self->m_uAdapterTimer, id);
}

void CBtContext::startAutoAnswer() {
    CCritLockGuard g(m_lock);
    // A timer already pending keeps its original 10 second deadline; repeated calls don't extend
    // it.
    if (m_uAutoAnswerTimer) return;
    m_uAutoAnswerTimer =
        timeSetEvent(10000, 100, autoAnswerTimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
}

void CBtContext::autoAnswerTimerProc(UINT id, UINT, DWORD_PTR p, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<CBtContext*>(p);
    // Checked when the timer fires, so a call answered or ended within the 10 seconds is left
    // alone. Just call id 1 is considered.
    if (self->callState(1) == BT_HF_CALL_INCOMING) {
        if (BtDebugLog()) DebugPrintf(u"[BT_CONTEXT] <%S>, do auto answer\r\n", "autoAnswerTimerProc");
        BT_CALL(answer_call, PFN_bt_void);
    }
    CCritLockGuard g(self->m_lock);
    self->forgetTimer(self->m_uAutoAnswerTimer, id);
}

void CBtContext::startDownloadPB(int type, DWORD delayMs) {
    CCritLockGuard g(m_lock);
    // A request made while one is pending is dropped along with its type; the earlier type and
    // delay stand.
    if (m_uDownloadTimer) return;
    m_nDownloadType = static_cast<BYTE>(type);
    CTX_LOG(u", type=%d, delayMs=%d\r\n", type, static_cast<int>(delayMs));
    // The delay is at least one second: 0 becomes 1000 ms, 3000 stays 3000.
    m_uDownloadTimer = timeSetEvent(std::max<DWORD>(delayMs, 1000), 100, autoDownloadPBTimerProc,
                                    reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
}

void CBtContext::autoDownloadPBTimerProc(UINT id, UINT, DWORD_PTR p, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<CBtContext*>(p);
    // A download needs the HFP link, no call and no other download. If one condition fails the
    // request is skipped and not retried here.
    if (self->m_bHfp && self->m_nCallCount == 0 && !self->m_bDownloading) {
        DebugPrintf(u"[BT_CONTEXT] <%S>, type=%d\r\n", "autoDownloadPBTimerProc",
                    self->m_nDownloadType.load());
        // Marked as running here too, so a link lost during it still reports the end.
        self->m_bDownloading = 1;
        const bt_bdaddr_t peer = self->hfPeer();
        BT_CALL(connect_pbap, PFN_bt_addr, &peer);
    } else {
        DebugPrintf(u"[BT_CONTEXT] <%S> skip, HFP=%d, callnum=%d, downloading=%d\r\n",
                    "autoDownloadPBTimerProc", self->m_bHfp.load(),
                    static_cast<int>(self->m_nCallCount.load()), self->m_bDownloading.load());
    }
    CCritLockGuard g(self->m_lock);
    self->forgetTimer(self->m_uDownloadTimer, id);
}

// ---- audio ------------------------------------------------------------------------------------

BOOL CBtContext::a2dpSetup(UINT device, DWORD rate, WORD bits, WORD channels) {
    // In this group of forwarders 0 means there is no player. A 1 says that the call was passed
    // on, not that the player succeeded.
    if (!m_pAudioPlayer) return 0;
    m_pAudioPlayer->setup(device, rate, bits, channels);
    return 1;
}
BOOL CBtContext::a2dpStart() {
    if (!m_pAudioPlayer) return 0;
    m_pAudioPlayer->start();
    return 1;
}
BOOL CBtContext::a2dpStop() {
    if (!m_pAudioPlayer) return 0;
    m_pAudioPlayer->stop();
    return 1;
}
BOOL CBtContext::a2dpWrite(const void* data, DWORD length) {
    if (!m_pAudioPlayer) return 0;
    m_pAudioPlayer->write(data, length);
    return 1;
}
BOOL CBtContext::a2dpEnableOutput(BOOL enable) {
    if (!m_pAudioPlayer) return 0;
    m_pAudioPlayer->enableOutput(enable);
    return 1;
}
BOOL CBtContext::hfpSetup(DWORD rate, WORD bits, WORD channels) {
    if (!m_pPcmPlayer) return 0;
    m_pPcmPlayer->setup(rate, bits, channels);
    return 1;
}
BOOL CBtContext::hfpStart() {
    if (!m_pPcmPlayer) return 0;
    m_pPcmPlayer->start();
    return 1;
}
BOOL CBtContext::hfpStop() {
    if (!m_pPcmPlayer) return 0;
    m_pPcmPlayer->stop();
    return 1;
}
BOOL CBtContext::hfpMicMute(BOOL mute) {
    if (!m_pPcmPlayer) return 0;
    m_pPcmPlayer->SetMicMute(mute);
    return 1;
}
