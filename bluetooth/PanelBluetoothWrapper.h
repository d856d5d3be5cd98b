// The Bluetooth controller (page 0x4FFFF, never drawn): the only consumer of the adapter's events.
// The host callback (any thread) copies each event into a BtEventMsg and posts it; OnBTEvent takes
// it on the UI thread and updates the phone, in-call and music pages, the status bar, the phone
// bar and the core. It also runs the Bluetooth commands (WM_BLUETOOTH_CMD) and keys, switches
// Bluetooth power with its start-up delay, keeps the connected phone (which names its phonebook
// file), the stored phonebook with the caller-name lookup, the call and music state, and gives way
// to CarPlay and Android Auto.
//
// Lists arrive as copies the event owns; the controller takes them over (TakeBtEventData) and keeps
// the last of each, so the pages' items point into lists no other thread touches.
#pragma once

#include <atomic>

#include "bluetooth/BtEventMsg.h"
#include "bluetooth/PhonebookFile.h"
#include "gl/KeyedList.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

class CPanelBluetoothMain;
class CPanelBluetoothTalking;
class CPanelBluetoothA2dp;
class CSmartBarMedia;
class CSmartBarPhone;
class CSettingsStore;

// The controller's timers are set on the UI window, where the core's own timers live too; 162,
// 164 and 165 are core timer ids there (radio TA monitor, rear view). Each Bluetooth timer takes
// BT_TIMER_BASE + its number, so neither side replaces the other's timer.
constexpr UINT BT_TIMER_BASE = 0x4000;
enum BtTimerId : UINT {
    TIMER_BT_PLAY_PAUSE = BT_TIMER_BASE + 126,
    TIMER_BT_UPDATE_PHONEBOOK = BT_TIMER_BASE + 145,
    TIMER_BT_UPDATE_PLAY_INFO = BT_TIMER_BASE + 150,
    TIMER_BT_151 = BT_TIMER_BASE + 151,
    TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB = BT_TIMER_BASE + 153,
    TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG = BT_TIMER_BASE + 154,
    TIMER_BT_CARPLAY_POWER_ON = BT_TIMER_BASE + 157,
    TIMER_BT_AUTO_POWER_OFF = BT_TIMER_BASE + 158,
    TIMER_BT_DELAY_LOAD = BT_TIMER_BASE + 159,
    TIMER_BT_AUTO_DOWNLOAD_CALLLOG = BT_TIMER_BASE + 161,
    TIMER_BT_STARTUP_STEPS = BT_TIMER_BASE + 162,
    TIMER_BT_REPORT_POWER_OFF = BT_TIMER_BASE + 163,
    TIMER_BT_REPORT_POWER_ON = BT_TIMER_BASE + 164,
    TIMER_BT_MONITOR_INI_STATUS = BT_TIMER_BASE + 165,
    TIMER_BT_MONITOR_A2DP_CONNECTION = BT_TIMER_BASE + 190,
};

constexpr DWORD BT_START_DELAY_MS = 8000;
constexpr int BT_PAIR_BOX_ID = 601;

typedef void (*BtPairRequestProc)(const WCHAR* address, const WCHAR* passkey, void* user);

// A list an event carried, now the controller's.
struct BtList {
    DWORD eventId = 0;
    BYTE* data = nullptr;
    LONG count = 0;
    DWORD serial = 0; // changes whenever the list does
    BtList() = default;
    BtList(const BtList&) = delete;
    BtList& operator=(const BtList&) = delete;
    ~BtList() { Reset(); }
    void Reset();
    void TakeFrom(BtEventMsg* msg);
    template <class T> T* As() const { return reinterpret_cast<T*>(data); }
};

class CPanelBluetoothWrapper : public CPanelGL {
  public:
    CPanelBluetoothWrapper();
    ~CPanelBluetoothWrapper() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override {}
    void OnSystemPowerStatePrepare(int state) override;
    void OnSRCChanged(DWORD source) override;
    void OnSpeechStart() override { m_bSpeechActive = 1; }
    void OnSpeechTerminate() override { m_bSpeechActive = 0; }
    BOOL OnKey(DWORD code, DWORD event) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- for the rest of the program ----
    void SetPanels(CPanelBluetoothMain* main, CPanelBluetoothTalking* talking, CPanelBluetoothA2dp* music);
    void SetSmartBarMedia(CSmartBarMedia* bar) { m_pBarMedia = bar; }
    void SetSmartBarPhone(CSmartBarPhone* bar) { m_pBarPhone = bar; }
    // Settings words through this store (the application's when not given).
    void SetSettings(CSettingsStore* settings) { m_pSettings = settings; }
    BOOL IsInitialized() const { return m_bInited; }
    BOOL IsPlaying() const { return m_ePlayStatus > BT_PLAY_PAUSED; }
    void SetPairRequestCallback(BtPairRequestProc proc, void* user);
    BOOL IsDevicePaired(const WCHAR* address);
    void OnPairRequestFromAndroidAuto(const WCHAR* address);
    void OnCarPlayMsg(int type, int kind);
    void OnAndriodAutoConnectStatus(BOOL connected);
    LRESULT OnBluetoothCommand(int command, LPARAM param);
    void OnBTEvent(int unused, BtEventMsg* msg);
    static void __CoCallBack(unsigned eventId, int param, void* data, int length);

    // ---- power and start-up ----
    BOOL IniBTModule();
    void SetBTPower(BOOL on);
    void OnNotifyPowerStatus(BOOL on);
    void OnIniStatus(BOOL success);
    void OnTimer(UINT_PTR id);

    // ---- devices ----
    void OnNotifyHfpConnected(BOOL connected);
    void OnNotifyDeviceListChanged();
    void OnLocalAddress(const WCHAR* address);

    // ---- phonebook ----
    // listArrived: the downloaded list now in m_phonebookList (not an empty one).
    void SavePhonebook(BOOL listArrived);
    int LoadStoredPhonebook(const WCHAR* deviceText);
    void OnNotifyPBSyncState(int state);
    void FillCallHistory();
    // The name stored for the caller number; false when none matches.
    BOOL FindNameByNumber(const WCHAR* number, WCHAR* name, size_t cch);
    void FreeStoredPhonebook();

    // ---- calls and music ----
    void EnableA2DP(BOOL enable, const char* reason);
    void OnNotifyCallCount(int count);
    void OnNotifyCallStatus(BtCallRecord* record);
    void OnNotifyAudioTransferMode(int mode);
    void OnNotifyMicState(BOOL on);
    void OnNotifyA2dpConnected(BOOL connected);
    void OnNotifyAudioSourceState(int source, int state);
    void OnNotifyPlayStatus(BtPlayStatus status);
    void OnNotifyPlayPosition(const BtPlayPosition* position);
    void PreparePlay();
    void PreparePause();
    void Play();
    static DWORD AutoChangeAudioDirThreadPro(LPVOID self);

    // ---- state (read by the tests and the pages) ----
    CPanelBluetoothMain* m_pMain = nullptr;
    CPanelBluetoothTalking* m_pTalking = nullptr;
    CPanelBluetoothA2dp* m_pMusic = nullptr;
    CSmartBarPhone* m_pBarPhone = nullptr;
    CSmartBarMedia* m_pBarMedia = nullptr;
    BOOL m_bInitializing = 0;
    DWORD m_dwInitReportTick = 0;
    DWORD m_dwHfpConnectTick = 0;
    BOOL m_bSpeechActive = 0;
    BOOL m_bCarPlaySession = 0;
    BOOL m_bRememberedPower = 0;
    BOOL m_bPowerOn = 0;
    BOOL m_bBtWanted = 0;
    BOOL m_bCarPlayPowerOffCancel = 0;
    BOOL m_bSourceBtLike = 0;
    CWString m_strLocalName;
    CWString m_strModuleInfo;
    BOOL m_bAutoDownloadFlag = 0;
    BOOL m_bPhonebookRequested = 0;
    BOOL m_bDownloading = 0;
    BOOL m_bAutoUnmute = 1;
    BOOL m_bA2dpVolumeOn = 0;
    DWORD m_dwA2dpAudioStartTick = 0;
    DWORD m_idPrevSource = 0;
    BOOL m_bA2dpMutedByKey = 0;
    BOOL m_bPlayPending = 0;
    BOOL m_bPausePending = 0;
    int m_iLastPlayStatus = -1;
    BOOL m_bHfpConnected = 0;
    BOOL m_bA2dpConnected = 0;
    int m_iA2dpReconnectCount = 0;
    WCHAR m_strCurDeviceID[8] = {};
    BOOL m_bStartupStep[4] = {};
    BYTE m_bInited = 0;
    int m_iA2dpStreamState = 0;
    BtPlayStatus m_ePlayStatus = BT_PLAY_STOPPED;
    int m_iAudioTransferMode = 0;
    int m_iHfpState = 0;
    int m_iSignal = -1;
    int m_iBattery = -1;
    BOOL m_bMicOn = 1;
    BtList m_foundList, m_pairedList, m_phonebookList, m_callLogList;
    BtPairRequest m_pairRequest{};
    BOOL m_bHasPairRequest = 0;
    std::atomic<DWORD> m_dwCallStatus{0};
    BOOL m_bPlayRequested = 0;
    WCHAR m_strConnectedDevAddr[20] = {};
    WCHAR m_strConnectedDevId[8] = {};
    WCHAR m_strConnectedDevName[34] = {};
    CKeyedList m_storedPhonebook; // heap PhonebookEntry keyed by id
    BOOL m_bLoadStoredPhonebookPending = 0;
    BtPairRequestProc m_pfnPairRequest = nullptr;
    void* m_pPairRequestUser = nullptr;
    BOOL m_bAndroidAutoConnected = 0;
    WCHAR m_strAndroidAutoPairAddr[20] = {};
    BOOL m_bAudioDirChangeFlag = 1;
    DWORD m_dwCallActiveTick = 0;
    std::atomic<int> m_iTransferModeShared{0}; // the transfer mode as the audio-direction thread reads it
    // Caller lookups by index, built when first needed after a list changed.
    CPhonebookIndex m_storedIndex, m_downloadIndex;
    BOOL m_bStoredIndexValid = 0;
    DWORD m_dwDownloadIndexSerial = 0;

  private:
    // The YES/NO box that asks whether to pair with the kept request's phone.
    void ShowPairBox();
    DWORD Word(int index) const;
    void SetWord(int index, DWORD value);
    DWORD CurrentPage() const;
    DWORD CurrentSource() const;
    BOOL IsBtLikePageCurrent() const;
    void StartTimer(UINT id, UINT ms);
    void StopTimer(UINT id);
    void RunStartupStep();
    void OnTimerA2dpMonitor();
    void TakeSourceForPhoneMusic();
    void SwitchHomeIfBluetoothShown();
    CBarGL* StatusBar() const { return m_pStatusBar; }

    CSettingsStore* m_pSettings = nullptr;
};

extern CPanelBluetoothWrapper* g_pBtWrapper;

// Tests: the process-wide EnableA2DP memory back to its start.
void ResetEnableA2DPForTests();
