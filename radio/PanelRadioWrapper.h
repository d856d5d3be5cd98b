// The radio's controller (page 0x3FFFF, never drawn): radio commands from the pages and keys, the
// tuner's state from the MCU statuses, traffic announcements, station stepping, the LCD pixel-clock
// shift away from the tuned FM frequency, and the RDS thread (RdsProcess.cpp) with its database.
//
// Threads: everything runs on the UI thread except the RDS thread's steps. The RDS thread reads the
// tuner view, the notice flags and the TA state (atomics written on the UI thread), sends MCU frames
// (the link's write lock), waits for answers stored on the UI thread (m_rdsLock) and hands what it
// decodes to the pages as messages posted to the controller's own window: copies, handled on the
// UI thread. It never calls into a page.
#pragma once

#include <atomic>
#include <mutex>

#include "gl/PanelGL.h"
#include "radio/RadioRecords.h"
#include "radio/RdsDatabase.h"
#include "radio/RdsDecoder.h"

class CPanelRadioMain;
class CPanelRadioLibrary;
class CSmartBarMedia;
class CSettingsStore;

enum RadioCommand : int {
    RADIO_CMD_PAUSE = 1,
    RADIO_CMD_FM_SEEK_QUALITY = 2,
    RADIO_CMD_AM_SEEK_QUALITY = 3,
    RADIO_CMD_RESET_SEEK_QUALITY = 4,
    RADIO_CMD_MCU_57 = 5,
    RADIO_CMD_BAND = 6,
    RADIO_CMD_SCAN = 7,
    RADIO_CMD_SEEK = 8,
    RADIO_CMD_STEP = 9,
    RADIO_CMD_TUNE = 10,
    RADIO_CMD_RDS = 11,
    RADIO_CMD_AF = 12,
    RADIO_CMD_TA = 13,
    RADIO_CMD_14 = 14,
    RADIO_CMD_MCU_69 = 15,
    RADIO_CMD_PTY = 16,
    RADIO_CMD_MCU_71 = 17,
    RADIO_CMD_MCU_72 = 18,
    RADIO_CMD_REGION = 19,
    RADIO_CMD_MCU_35 = 20,
    RADIO_CMD_ADD_FAVORITE = 21,
    RADIO_CMD_REMOVE_FAVORITE = 22,
    RADIO_CMD_TOGGLE_FAVORITE = 23,
    RADIO_CMD_SHOW_FAVORITE_INDEX = 24,
    RADIO_CMD_NEXT_STATION = 25,
    RADIO_CMD_PREV_STATION = 26,
    RADIO_CMD_SELECT_RADIO_SOURCE = 27,
    RADIO_CMD_TA_RETURN = 28,
    RADIO_CMD_CANCEL_TA = 29,
    RADIO_CMD_SET_PI = 30,
    RADIO_CMD_DEBUG = 31,
};

#define RDS_CHANNELS 206
#define RDS_SIGNAL_DATA_SIZE 16
#define RADIO_NOMINAL_PIXEL_CLOCK 30000000u
#define RADIO_TA_SUPPRESS_MS 900000u

// FM channel index of a frequency: 87.5 .. 108.0 MHz in 100 kHz steps; -1 outside.
inline int RdsChannelIndex(DWORD hz) {
    const long long i = (long long)(hz / 100000) - 875;
    return i >= 0 && i < RDS_CHANNELS ? int(i) : -1;
}

// One FM channel as the AF checks saw it: the PI found there and the tuner's 16 signal bytes
// (eight big-endian words; word 1 the signed level, word 7 non-zero when the channel can be used).
struct RdsFrequencyEntry {
    WORD wPI;
    BYTE data[RDS_SIGNAL_DATA_SIZE];
    int16_t Level() const { return int16_t(data[2] << 8 | data[3]); }
    WORD Word7() const { return WORD(data[14] << 8 | data[15]); }
};

// The RDS thread's tasks.
enum RdsTask : int { RDS_TASK_NONE = 0, RDS_TASK_TA = 1, RDS_TASK_AF = 2, RDS_TASK_COMMON = 3 };

class CPanelRadioWrapper : public CPanelGL {
  public:
    CPanelRadioWrapper();
    ~CPanelRadioWrapper() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override {}
    void OnSystemPowerStatePrepare(int state) override;
    void OnSRCChanged(DWORD source) override;
    void OnPanelChanged(DWORD idPanel) override;
    void OnReverseModeChange(BOOL reverse) override;
    void OnSpeechStart() override;
    void OnSpeechTerminate() override;
    void OnSRStart() override;
    void OnSRTerminate() override;
    void OnPhoneCallState(BOOL active, LPARAM state) override;
    BOOL OnKey(DWORD code, DWORD event) override;
    void OnMCUCmd(WPARAM package, CCommanderEx* link) override;

    LRESULT OnRadioCommand(int type, LPARAM param);
    void SetPanels(CPanelRadioMain* main, CPanelRadioLibrary* library);
    void SetMediaBar(CSmartBarMedia* bar);
    // Settings words through this store (the application's at Initialize when not given).
    void SetSettings(CSettingsStore* settings) { m_pSettings = settings; }
    void UpdateRadioPlayInfo();
    void Pause();
    void Play();
    BOOL TuneFrequency(DWORD hz, BOOL wait);
    void QuitCurrentRdsProcess();
    void EnableRDS(BOOL on);
    void OnTAStatus(BOOL on);
    void OnRadioMonitorTA() {}
    void OnDabFmSwitch(WPARAM) {}
    void SetLcdoscRatioOffset(DWORD hz);

    // ---- state for the pages and tests ----
    DWORD GetCurrentFreq() const { return m_dwCurFreq; }
    int GetBand() const { return m_iBand; }
    int GetRegion() const { return m_iRegion; }
    BOOL IsTAActive() const { return m_bTAActive; }
    BOOL IsTASearching() const { return m_bTASearch; }
    BOOL IsPlaying() const { return m_bPlaying; }
    BOOL IsRdsRunning() const { return m_hRdsThread != nullptr; }
    int GetRdsTask() const { return m_iTask; }
    WORD GetCurrentPI() const { return m_wCurPI; }
    WORD GetUserPI() const { return m_wUserPI; }
    DWORD GetNominalPixelClock() const { return m_dwPixelClock; }
    DWORD GetAFInterval() const { return m_dwAFInterval; }
    BOOL GetUserRDSChoice() const { return m_bUserSetRDSON; }
    CRdsDatabase& Database() { return m_db; }
    RdsFrequencyEntry FrequencyEntry(int index);
    // The active AF list: total, count, 25 codes.
    void GetActiveAFList(BYTE out[27]);
    // The process-wide lowered-clock flag (tests put it back).
    static BOOL IsPixelClockLowered();
    static void ResetPixelClockLowered();
    // Start-up done (the core sets it once the first source or the home page was opened).
    static void SetStartupDone(BOOL done);
    static BOOL IsStartupDone();

  protected:
    // The MCU link's SendValue, always sent even when unchanged.
    BOOL SendMcu(UINT id, UINT value);

  private:
    friend struct RdsThreadAccess;
    void MirrorSettings();
    DWORD Word(int index) const;
    void SetWord(int index, DWORD value);
    void Stamp();
    void Cancel();
    void SendTune(int action, DWORD hz, int band);
    void NextListStation(bool next);
    void ShowFavoriteIndex(DWORD hz);
    void ClearRdsForNewFrequency();
    void ClearPSOnPages();
    static LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnRdsMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- RDS thread (RdsProcess.cpp) ----
    static DWORD RdsThreadProc(LPVOID param);
    void RdsProcess();
    BOOL WaitAnswer(HANDLE ev, DWORD ms);
    BOOL SleepOnWake(DWORD ms); // TRUE when woken
    BOOL GetRDSStatus();
    BOOL GetRDSBlockData();
    BOOL QueryQuality(BOOL force);
    BOOL SetFrequency(DWORD hz);
    BOOL DetectAFSignal(DWORD hz);
    BOOL CheckAF(DWORD hz);
    BOOL JumpAF(DWORD hz);
    int GetRDSData(int* kind);
    void UpdateDatabase(const RdsDatabaseRecord& rec);
    void PublishGroup(int kind, bool ps, bool rt);
    void UpdatePSName(const BYTE* bytes, int len);
    void UpdateRadioText(const BYTE* bytes, int len);
    BOOL RdsCommonProcess();
    BOOL RdsAFProcess();
    BOOL RdsTAProcess();
    BOOL TryAFJump(int candidate, int current);
    WORD CheckPI(DWORD hz, int tries);
    void ExitTASearch();
    void ClearRdsData();
    bool Blocked() const;
    void Post(UINT msg, WPARAM wParam, void* record);

    // Pages and links.
    CPanelRadioMain* m_pMain = nullptr;
    CPanelRadioLibrary* m_pLibrary = nullptr;
    CSmartBarMedia* m_pMediaBar = nullptr;
    CSettingsStore* m_pSettings = nullptr;
    HWND m_hRdsWnd = nullptr;

    // Tuner view (written on the UI thread, read by the RDS thread).
    std::atomic<int> m_iRegion{0};
    std::atomic<int> m_iBand{0};
    std::atomic<DWORD> m_dwCurFreq{0};
    std::atomic<BOOL> m_bSearching{0};
    std::atomic<int> m_iSignalLevel{0};
    std::atomic<BOOL> m_bPlaying{1};
    std::atomic<BOOL> m_bTunerRunning{1};
    std::atomic<DWORD> m_dwLastTunedFreq{0};
    std::atomic<WORD> m_wUserPI{0};
    std::atomic<DWORD> m_dwUserPIFreq{0};

    // Notices.
    std::atomic<BOOL> m_bPhoneCall{0};
    std::atomic<BOOL> m_bSpeech{0};
    std::atomic<BOOL> m_bSR{0};
    std::atomic<BOOL> m_bReverseOn{0};
    std::atomic<int> m_iPower{1};
    DWORD m_dwMirrorAskTick = 0; // RDS thread only
    std::atomic<DWORD> m_dwCurSource{0xFFFFFFFF};
    std::atomic<DWORD> m_dwSourceTick{0};
    std::atomic<DWORD> m_dwUserCmdTick{0};
    std::atomic<DWORD> m_dwRdsStartTick{0};

    // Settings words the RDS thread reads, mirrored on the UI thread.
    std::atomic<DWORD> m_wordSource{0}, m_wordRDS{0}, m_wordAF{0}, m_wordTA{0}, m_wordLanguage{0};

    // Traffic announcements (UI thread writes; the RDS thread reads).
    std::atomic<BOOL> m_bTAActive{0};
    std::atomic<DWORD> m_dwTAStartTick{0};
    std::atomic<DWORD> m_dwTAEndTick{0};
    std::atomic<DWORD> m_dwTASuppressTick{0};
    std::atomic<BOOL> m_bTAReturn{0};
    DWORD m_dwSavedPanel = 0;
    DWORD m_dwSavedSource = 0;
    DWORD m_dwSavedAudio = 0;
    BOOL m_bSavedPlaying = 0;
    std::atomic<BOOL> m_bDebug{0};
    BOOL m_bUserSetRDSON = 0;
    DWORD m_dwPixelClock = RADIO_NOMINAL_PIXEL_CLOCK;

    // Events: RDS answer, wake, signal answer, quit acknowledgement, frequency answer.
    HANDLE m_hRdsAnswer = nullptr;
    HANDLE m_hWake = nullptr;
    HANDLE m_hSignalAnswer = nullptr;
    HANDLE m_hQuitAck = nullptr;
    HANDLE m_hFreqAnswer = nullptr;
    HANDLE m_hRdsThread = nullptr;

    // RDS working state; m_rdsLock guards what both threads touch.
    std::mutex m_rdsLock;
    RdsDatabaseRecord m_rec{};
    RdsTextState m_rtState;
    BYTE m_afList[27] = {};
    RdsFrequencyEntry m_entries[RDS_CHANNELS] = {};
    RdsGroupBlocks m_blocks{};
    CRdsPsFilter m_psFilter;
    std::atomic<WORD> m_wCurPI{0xFFFF};
    std::atomic<int> m_iGoodCount{0};
    std::atomic<int> m_iNoRdsCount{0};
    std::atomic<DWORD> m_dwAFInterval{3000};
    std::atomic<BOOL> m_bLookupDone{0};
    std::atomic<BOOL> m_bAFListChanged{1};
    std::atomic<int> m_iQuality{0};
    std::atomic<WORD> m_wRdsStatus{0};
    std::atomic<DWORD> m_dwQualityTick{0};
    std::atomic<BOOL> m_bQualityValid{0};
    std::atomic<DWORD> m_dwQueryHz{0};
    std::atomic<BOOL> m_bAFJumpPending{0};
    std::atomic<BOOL> m_bQuit{0};
    std::atomic<BOOL> m_bRdsTaskRunning{0};
    std::atomic<int> m_iTask{RDS_TASK_NONE};
    std::atomic<BOOL> m_bTASearch{0};
    std::atomic<BOOL> m_bTAStartPending{0}; // posted to the UI thread, not handled yet
    std::atomic<DWORD> m_dwTASavedFreq{0};
    DWORD m_dwTaskStart = 0;
    DWORD m_dwStepStart = 0;
    DWORD m_dwStepPeriod = 70;
    int m_iAFIndex = 0;
    DWORD m_dwLastAFCheck = 0;
    DWORD m_dwTAScanFreq = 0;
    int m_iTANoGroup = 0;
    CRdsDatabase m_db;
};
