// The adapter's state holder: what the stack reported, the device, phonebook and call-history
// lists, the setup record, the primary device in the registry, and the automatic connection,
// disconnect-all, auto-answer and download behaviours built on them.
//
// The lists are changed by the stack's threads, the timers and the UI thread; they are kept under
// one lock and leave the context only as copies (lookups fill a record, list events carry a
// snapshot), so no other thread ever holds a pointer into them.
#pragma once

#include <atomic>
#include <vector>

#include "bluetooth/AudioPlayer.h"
#include "bluetooth/BtEventMsg.h"
#include "bluetooth/BtStackTypes.h"
#include "bluetooth/PcmPlayer.h"
#include "bluetooth/Thread.h"

// Optional second argument of BT_Init: the wave devices of the two players.
struct BtAudioConfig {
    DWORD pcmInID;
    DWORD pcmOutID;
    DWORD micID;
    DWORD speakerID;
    DWORD a2dpType;
};

#define BT_SETTINGS_KEY u"Software\\QUORELUI\\"
#define BT_PRIMARY_DEVICE_VALUE u"btPrimaryDeviceAddr"

class CBtContext {
  public:
    explicit CBtContext(const BtAudioConfig* config);
    ~CBtContext(); // the program never deletes it; tests do, after the stack went quiet
    CBtContext(const CBtContext&) = delete;
    CBtContext& operator=(const CBtContext&) = delete;

    // ---- lists (copies in, copies out) ----
    BOOL findInquiredDeviceById(const WCHAR* id, BtDeviceRecord* out);
    BOOL findPairedDeviceById(const WCHAR* id, BtDeviceRecord* out);
    BOOL findInquiredDeviceByAddress(const WCHAR* addr, BtDeviceRecord* out);
    BOOL findPairedDeviceByAddress(const WCHAR* addr, BtDeviceRecord* out);
    BOOL findInquiredDeviceByBdAddr(const bt_bdaddr_t* addr, BtDeviceRecord* out);
    BOOL findPairedDeviceByBdAddr(const bt_bdaddr_t* addr, BtDeviceRecord* out);
    static int indexOfDeviceByAddress(const std::vector<BtDeviceRecord>* list, const BtDeviceRecord* record);
    BOOL addInquiredDevice(const BtDeviceRecord* record);
    BOOL addPairedDevice(const BtDeviceRecord* record);
    void addPhonebookEntry(PhonebookEntry&& entry);
    void addCallLog(const CallLogEntry& entry);
    void emptyInquiredList();
    void emptyPairedList();
    void emptyPhonebookList();
    void emptyCallLogList();
    int inquiredCount();
    int pairedCount();
    int phonebookCount();
    int callLogCount();
    std::vector<BtDeviceRecord> inquiredList();
    std::vector<BtDeviceRecord> pairedList();
    std::vector<PhonebookEntry> phonebookList();
    std::vector<CallLogEntry> callLogList();
    // Raises a list event (16, 19, 24: device lists; 49 phonebook; 51 call history) with a
    // snapshot of that list; the host callback copies it before it returns.
    void raiseListEvent(DWORD eventId);

    // ---- primary device ----
    BOOL setPrimaryDevice(const bt_bdaddr_t* addr);
    BOOL getPrimaryDevice(bt_bdaddr_t* out);

    // ---- connections ----
    void startAutoConnect(const bt_bdaddr_t* addr, BOOL unlimited);
    void stopAutoConnect();
    void disconnectAll();
    BOOL deletePairedDeviceById(const WCHAR* id);
    void onDeviceListChanged();
    void onAdapterStatusChanged();
    // Refreshing the paired list: empty it, then ask the stack for every paired device again.
    void refreshPairedList();

    // ---- calls and downloads ----
    void startAutoAnswer();
    void startDownloadPB(int type, DWORD delayMs);

    // ---- audio forwarding ----
    BOOL a2dpSetup(UINT device, DWORD rate, WORD bits, WORD channels);
    BOOL a2dpStart();
    BOOL a2dpStop();
    BOOL a2dpWrite(const void* data, DWORD length);
    BOOL a2dpEnableOutput(BOOL enable);
    BOOL hfpSetup(DWORD rate, WORD bits, WORD channels);
    BOOL hfpStart();
    BOOL hfpStop();
    BOOL hfpMicMute(BOOL mute);
    bool HasPcmPlayer() const { return m_pPcmPlayer != nullptr; }

    // ---- addresses (under the lock) ----
    bt_bdaddr_t hfPeer();
    void setHfPeer(const bt_bdaddr_t* a);
    bt_bdaddr_t sppPeer();
    void setSppPeer(const bt_bdaddr_t* a);
    bt_bdaddr_t target();

    // Setup record: written by the UI thread, read by callback threads.
    BtSetup getSetup();
    void setSetupValue(int index, BOOL value);

    // Texts the stack reported (under the lock).
    void setLocalName(const WCHAR* name);
    void setLocalAddress(const WCHAR* addr);
    void setModuleInfo(const WCHAR* info);
    void getLocalName(WCHAR* out, size_t cch);

    // Per-call stack states of call ids 1-16 (0 = no call); false for an id outside 1-16.
    bool setCallState(int callId, int stackState);
    int callState(int callId) const;
    int countCalls() const;
    void clearCalls();

    std::atomic<BYTE> m_bAdapterOn{0};
    std::atomic<LONG> m_nCallCount{0};
    std::atomic<DWORD> m_dwLastConnectTick{0};
    std::atomic<BYTE> m_bHfp{0};
    std::atomic<BYTE> m_bSpp{0};
    std::atomic<BYTE> m_nDownloadType{0};
    std::atomic<BYTE> m_bDownloading{0};
    std::atomic<BYTE> m_bDiscovering{0};
    std::atomic<BYTE> m_bA2dp{0};
    std::atomic<BYTE> m_bAvrcp{0};
    std::atomic<BYTE> m_bMap{0};
    std::atomic<BYTE> m_bPbap{0};
    std::atomic<BYTE> m_bConnectingHfp{0};
    std::atomic<BYTE> m_bConnectingA2dp{0};
    std::atomic<BYTE> m_bConnectingAvrcp{0};
    HANDLE m_hHfpEvent = nullptr;
    HANDLE m_hA2dpEvent = nullptr;
    HANDLE m_hAvrcpEvent = nullptr;
    HANDLE m_hSppEvent = nullptr;
    HANDLE m_hStopEvent = nullptr;
    std::atomic<BYTE> m_bAutoConnectActive{0};
    std::atomic<DWORD> m_dwAttempts{0};
    std::atomic<DWORD> m_dwMaxAttempts{10};
    std::atomic<BYTE> m_bAutoConnectRunning{0};
    std::atomic<BYTE> m_bDisconnectRunning{0};

    static constexpr DWORD kUnlimited = 0xFFFFFFFF;

  private:
    static DWORD autoConnectThreadProc(LPVOID self);
    static DWORD disconnectAllThreadProc(LPVOID self);
    BOOL autoConnectProc();
    void disconnectAllServiceProc(DWORD waitMs);
    static void onDeviceListChangedTimerProc(UINT id, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);
    static void onAdapterStatusChangedTimerProc(UINT id, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);
    static void autoAnswerTimerProc(UINT id, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);
    static void autoDownloadPBTimerProc(UINT id, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);
    bool forgetTimer(std::atomic<UINT>& slot, UINT id);
    BOOL findIn(const std::vector<BtDeviceRecord>& list, const WCHAR* id, const WCHAR* addr,
                BtDeviceRecord* out);
    static bool threadAlive(HANDLE h);

    CCritLock m_lock; // lists, texts, addresses, setup, thread handles, timer ids
    WCHAR m_szLocalName[128] = {};
    WCHAR m_szLocalAddr[18] = {};
    WCHAR m_szModuleInfo[64] = {};
    BtSetup m_setup{};
    std::atomic<BYTE> m_callStates[16] = {};
    bt_bdaddr_t m_hfPeer{};
    bt_bdaddr_t m_sppPeer{};
    bt_bdaddr_t m_target{};
    const bt_bdaddr_t m_disconnectAddr{}; // all zero: the stack's current peer of each profile
    std::vector<BtDeviceRecord> m_inquired;
    std::vector<BtDeviceRecord> m_paired;
    std::vector<PhonebookEntry> m_phonebook;
    std::vector<CallLogEntry> m_callLog;
    std::atomic<UINT> m_uAutoAnswerTimer{0};
    std::atomic<UINT> m_uDownloadTimer{0};
    std::atomic<UINT> m_uAdapterTimer{0};
    std::atomic<UINT> m_uDeviceListTimer{0};
    AudioPlayer* m_pAudioPlayer = nullptr;
    PcmPlayer* m_pPcmPlayer = nullptr;
    HANDLE m_hAutoConnectThread = nullptr;
    HANDLE m_hDisconnectThread = nullptr;
};
