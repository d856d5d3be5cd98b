#include "bluetooth/PanelBluetoothMain.h"

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/WinMain.h"

void CPanelBluetoothMain::ClearDeviceList() {
    m_devices.clear();
    m_bProfileConnected = 0;
}

void CPanelBluetoothMain::AddPairedDeviceItem(BtDeviceRecord* record) {
    if (!record) return;
    const int key = (record->hfp == 1 || record->a2dp == 1) ? 2 : 1;
    m_devices.push_back({key, record});
    if (key == 2) m_bProfileConnected = 1;
}

void CPanelBluetoothMain::AddFoundDeviceItem(BtDeviceRecord* record) {
    if (record) m_devices.push_back({0, record});
}

void CPanelBluetoothMain::SetModuleReady(BOOL ready) {
    m_bModuleReady = ready;
    m_dwModuleReadyTime = GetTickCount();
}

void CPanelBluetoothMain::OnInquiryFinished() {
    m_bSearching = 0;
}

void CPanelBluetoothMain::RestoreDeviceControls() {}

void CPanelBluetoothMain::OnA2dpConnected(BOOL connected) {
    if (connected && m_iEntryMode == 2) {
        SendMediaPlayerCommand(2, 11);
        m_iEntryMode = 0;
    }
}

void CPanelBluetoothMain::OnHandsFreeConnected(BOOL connected) {
    m_iHandsFreeLink = connected ? 2 : 0;
    if (!connected) {
        m_contacts.clear();
        m_callLog.clear();
        m_bStoredPhonebookLoaded = 0;
        m_iPhonebookState = 0;
        m_bDownloadAsked = 0;
    }
}

void CPanelBluetoothMain::ClearContactList() {
    m_contacts.clear();
}

void CPanelBluetoothMain::AddContactItem(PhonebookEntry* entry) {
    m_iPhonebookState = 2;
    m_bDownloadAsked = 0;
    if (entry) m_contacts.push_back(entry);
}

void CPanelBluetoothMain::SetPhonebookState(int count) {
    if (count < 0) return;
    m_iPhonebookState = count > 0 || m_bStoredPhonebookLoaded ? 2 : 0;
}

int CPanelBluetoothMain::GetPhonebookState() {
    return m_iPhonebookState;
}

void CPanelBluetoothMain::SetStoredPhonebookLoaded(BOOL flag) {
    m_bStoredPhonebookLoaded = flag;
}

void CPanelBluetoothMain::OnPhonebookSyncStarted() {
    m_bPhonebookSyncing = 1;
    if (m_bDownloadAsked) m_iPhonebookState = 1;
    PostMessage(g_hUIWnd, WM_BT_STATUS, 5, 0);
}

void CPanelBluetoothMain::OnPhonebookSyncEnded(int) {
    m_bCallLogSyncing = 0;
    m_bPhonebookSyncing = 0;
    PostMessage(g_hUIWnd, WM_BT_STATUS, 5, 1);
}

void CPanelBluetoothMain::RequestPhonebookDownload() {
    SendBluetoothCommand(14, 0);
    m_iPhonebookState = 1;
    m_bDownloadAsked = 1;
}

void CPanelBluetoothMain::ClearCallLogList() {
    m_callLog.clear();
}

void CPanelBluetoothMain::AddCallLogItem(CallLogEntry* entry, BOOL) {
    if (entry) m_callLog.push_back(entry);
}
