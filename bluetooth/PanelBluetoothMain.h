// The phone page (0x40000): the operations the Bluetooth controller calls.
#pragma once

#include <vector>

#include "bluetooth/BtEventMsg.h"
#include "gl/PanelGL.h"

class CPanelBluetoothMain : public CPanelGL {
  public:
    void Render() override {}

    // ---- devices ----
    void ClearDeviceList();
    void AddPairedDeviceItem(BtDeviceRecord* record);
    void AddFoundDeviceItem(BtDeviceRecord* record);
    void SetModuleReady(BOOL ready);
    void OnInquiryFinished();
    void RestoreDeviceControls();
    void OnA2dpConnected(BOOL connected);
    void OnHandsFreeConnected(BOOL connected);

    // ---- contacts and call history ----
    void ClearContactList();
    void AddContactItem(PhonebookEntry* entry);
    void SetPhonebookState(int count);
    int GetPhonebookState();
    void SetStoredPhonebookLoaded(BOOL flag);
    void OnPhonebookSyncStarted();
    void OnPhonebookSyncEnded(int count);
    void RequestPhonebookDownload();
    void ClearCallLogList();
    void AddCallLogItem(CallLogEntry* entry, BOOL flag);

    struct DeviceItem {
        int key; // 0 found, 1 paired, 2 paired with a profile connected
        BtDeviceRecord* record;
    };
    std::vector<DeviceItem> m_devices;
    std::vector<PhonebookEntry*> m_contacts;
    std::vector<CallLogEntry*> m_callLog;
    BOOL m_bProfileConnected = 0;
    BOOL m_bModuleReady = 0;
    DWORD m_dwModuleReadyTime = 0;
    BOOL m_bSearching = 0;
    int m_iHandsFreeLink = 0;
    int m_iPhonebookState = 0;
    BOOL m_bDownloadAsked = 0;
    BOOL m_bStoredPhonebookLoaded = 0;
    BOOL m_bPhonebookSyncing = 0;
    BOOL m_bCallLogSyncing = 0;
    int m_iEntryMode = 0;
};
