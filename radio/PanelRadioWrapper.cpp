/*
 * Connects the user interface, the radio MCU and a background RDS thread. Keys and page commands
 * become one-byte MCU writes; MCU reports come back through OnMCUCmd, which updates the tuner
 * state and signals the events a waiting task sleeps on. The RDS thread hands its results to a
 * hidden window, so pages are touched while handling that window's messages. Records shared
 * between threads are guarded by m_rdsLock, and settings reach the thread as mirrored copies. User
 * tuning first stops the running RDS task, and traffic announcements save the current source and
 * page, then restore them.
 */
#include "radio/PanelRadioWrapper.h"

#include <cstdlib>
#include <cstring>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "core/AppConfigProxy.h"
#include "platform/Log.h"
#include "radio/PanelRadioLibrary.h"
#include "radio/PanelRadioMain.h"
#include "radio/RadioMessages.h"
#include "radio/RadioSettings.h"

namespace {

// Set while the LCD pixel clock runs 10% below its normal value; SetLcdoscRatioOffset uses it so
// that the clock is written on a change and not at each frequency report.
std::atomic<BOOL> g_bPixelClockLowered{0};
std::atomic<BOOL> g_bStartupDone{0};
std::atomic<BOOL> g_bTAMuted{0};
constexpr WCHAR kWndClass[] = u"RadioRdsWindow";
constexpr DWORD kKeyIdTAResume = 93;

bool IsClass(DWORD id, DWORD cls) {
    // The all-ones id is rejected before its class bits are extracted, so it matches no class.
    return id != 0xFFFFFFFF && GET_PANEL_CLASS_ID(id) == cls;
}

} // namespace

BOOL CPanelRadioWrapper::IsPixelClockLowered() {
    return g_bPixelClockLowered;
}
void CPanelRadioWrapper::ResetPixelClockLowered() {
    // Clears just the flag and leaves the clock as it is; the next FM frequency close to the
    // harmonic then writes the lowered clock again.
    g_bPixelClockLowered = 0;
}
void CPanelRadioWrapper::SetStartupDone(BOOL done) {
    g_bStartupDone = done;
}
BOOL CPanelRadioWrapper::IsStartupDone() {
    return g_bStartupDone;
}

CPanelRadioWrapper::CPanelRadioWrapper() = default;

// The thread has to end first, because it uses the window and the events released below it.
CPanelRadioWrapper::~CPanelRadioWrapper() {
    if (m_hRdsThread) {
        // Cleared directly and not through SetWord, so the thread sees RDS as off while the stored
        // setting keeps the user's choice.
        m_wordRDS = 0;
        m_bQuit = 1;
        SetEvent(m_hWake);
        WaitForSingleObject(m_hRdsThread, 3000);
        CloseHandle(m_hRdsThread);
        m_hRdsThread = nullptr;
    }
    if (m_hRdsWnd) DestroyWindow(m_hRdsWnd);
    for (HANDLE* h : {&m_hRdsAnswer, &m_hWake, &m_hSignalAnswer, &m_hQuitAck, &m_hFreqAnswer})
        if (*h) CloseHandle(*h), *h = nullptr;
}

// Builds what the RDS thread depends on before EnableRDS may start it: first the events, then the
// window for its results, then the mirrored settings.
BOOL CPanelRadioWrapper::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    if (!m_pSettings) m_pSettings = RadioSettingsStore();
    // These are auto-reset events, initially unsignalled: each SetEvent releases one wait, and a
    // signal nobody waited for stays until it is consumed or reset.
    m_hRdsAnswer = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hSignalAnswer = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hQuitAck = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hFreqAnswer = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The RDS thread's results arrive here on the UI thread.
    static bool registered = false;
    // The window class is registered once per process, however many wrappers are initialized.
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = WndProc;
        wc.lpszClassName = kWndClass;
        RegisterClass(&wc);
        registered = true;
    }
    m_hRdsWnd = CreateWindow(kWndClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Messages sent during CreateWindow arrive before this pointer is set; WndProc sees null and
    // passes them to DefWindowProc.
    SetWindowLongPtr(m_hRdsWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    MirrorSettings();
    // Remembers the stored choice apart from the live setting, which EnableRDS may change for a
    // while; power-off writes this value back.
    m_bUserSetRDSON = Word(Settings::bRadioRDS) ? 1 : 0;
    if (Word(Settings::bRadioRDS)) EnableRDS(1);
    DWORD clock = 0;
    const int ret = GetPixelClock(&clock);
    DebugPrintf(u"[CPanelRadioWrapper::Initialize] GetPixelClock ret = %u, uiPixelClock = %u\r\n",
                unsigned(ret), unsigned(clock));
    // Only a positive result replaces the clock value, since SetLcdoscRatioOffset bases its sums
    // on it.
    if (ret > 0) m_dwPixelClock = clock;
    m_db.LoadRDSDatabase();
    return 1;
}

// Without a settings store each setting reads as 0, which means off for the RDS, AF and TA
// switches.
DWORD CPanelRadioWrapper::Word(int index) const {
    return m_pSettings ? m_pSettings->GetWord(index) : 0;
}

void CPanelRadioWrapper::SetWord(int index, DWORD value) {
    if (m_pSettings) m_pSettings->SetWord(index, value);
    // Mirrored at once, so the copies the RDS thread reads follow the store before SetWord
    // returns. EnableRDS relies on this.
    MirrorSettings();
}

// Copies settings into members the RDS thread can read without touching the store. It is called at
// the start of most entry points, because the store can also be changed elsewhere.
void CPanelRadioWrapper::MirrorSettings() {
    m_wordSource = Word(Settings::idCurSRC);
    m_wordRDS = Word(Settings::bRadioRDS);
    m_wordAF = Word(Settings::bRadioAF);
    m_wordTA = Word(Settings::bRadioTA);
    m_wordLanguage = Word(0);
    // The application's flag is the UI thread's; the RDS thread reads this copy.
    if (g_pGUI && g_pGUI->m_bStartupDone) g_bStartupDone = 1;
}

void CPanelRadioWrapper::SetPanels(CPanelRadioMain* main, CPanelRadioLibrary* library) {
    m_pMain = main;
    m_pLibrary = library;
}

void CPanelRadioWrapper::SetMediaBar(CSmartBarMedia* bar) {
    m_pMediaBar = bar;
    // The bar reaches the main page only if SetPanels has already been called with one; SetPanels
    // itself does not pass it on.
    if (m_pMain) m_pMain->SetMediaBar(bar);
}

BOOL CPanelRadioWrapper::SendMcu(UINT id, UINT value) {
    CCommanderEx* link = GetCommander();
    // An MCU value is one byte, so higher bits are dropped: 0x20001 is sent as 1. Without a link
    // the result is FALSE and nothing is sent.
    return link ? link->SendValue(id, value & 0xFF, FALSE) : FALSE;
}

void CPanelRadioWrapper::Stamp() {
    m_dwUserCmdTick = GetTickCount();
}

// Run before a user command moves the tuner. It forgets the PI the user selected and stops the RDS
// task, which could otherwise retune after the command.
void CPanelRadioWrapper::Cancel() {
    m_wUserPI = 0;
    QuitCurrentRdsProcess();
}

// ---- power, sources, notices ------------------------------------------------------------------

void CPanelRadioWrapper::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    m_iPower = state;
    if (state != 0) return;
    // A traffic search may have left the tuner on another frequency. The saved one is tuned again
    // before shutdown, so that the radio does not stay on the searched station.
    if (m_bTASearch && m_dwTASavedFreq) {
        DebugPrintf(u"=====power off, quit TA,recover freq:%d\r\n", int(m_dwTASavedFreq.load()));
        TuneFrequency(m_dwTASavedFreq, 0);
        m_dwTASavedFreq = 0;
    }
    // Stores the user's own RDS choice, undoing a temporary change made by a command without the
    // user mark.
    SetWord(Settings::bRadioRDS, m_bUserSetRDSON);
    m_db.SaveRDSDatabase();
}

void CPanelRadioWrapper::OnSRCChanged(DWORD source) {
    m_dwCurSource = source;
    m_dwSourceTick = GetTickCount();
    MirrorSettings();
    if (!m_pMain) return;
    if (IsClass(source, UI_CLASS_RADIO)) {
        // During an announcement the tuner is only borrowed, so the page is not told that radio
        // has become the source.
        if (!m_bTAActive) m_pMain->SetRadioIsSource(1);
    } else {
        m_pMain->SetRadioIsSource(0);
    }
}

void CPanelRadioWrapper::OnPanelChanged(DWORD) {
    MirrorSettings();
}

void CPanelRadioWrapper::OnReverseModeChange(BOOL reverse) {
    CPanelGL::OnReverseModeChange(reverse);
    m_bReverseOn = reverse;
    if (reverse && m_pMain) m_pMain->StopPlayNextFFStatus();
}

void CPanelRadioWrapper::OnSpeechStart() {
    DebugPrintf(u"............CPanelRadioWrapper OnSpeechStart......................\r\n");
    m_bSpeech = 1;
}
void CPanelRadioWrapper::OnSpeechTerminate() {
    DebugPrintf(u"............CPanelRadioWrapper OnSpeechTerminate......................\r\n");
    m_bSpeech = 0;
}
void CPanelRadioWrapper::OnSRStart() {
    DebugPrintf(u"............CPanelRadioWrapper OnSRStart......................\r\n");
    m_bSR = 1;
}
void CPanelRadioWrapper::OnSRTerminate() {
    DebugPrintf(u"............CPanelRadioWrapper OnSRTerminate......................\r\n");
    m_bSR = 0;
}

void CPanelRadioWrapper::OnPhoneCallState(BOOL active, LPARAM) {
    // Recorded before the source test, because key handling and announcements check it whatever
    // source is active.
    m_bPhoneCall = active;
    if (!IsClass(Word(Settings::idCurSRC), UI_CLASS_RADIO)) return;
    if (active) {
        if (m_pMain) m_pMain->StopPlayNextFFStatus();
    } else {
        // The call took over the audio path, so the tuner is connected again when the call ends,
        // provided radio is still the source.
        SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
    }
}

// ---- keys ----------------------------------------------------------------------------------

BOOL CPanelRadioWrapper::OnKey(DWORD code, DWORD event) {
    const bool release = event == KEY_EVENT_RELEASE;
    switch (code) {
    case 16:
    case 20:
        SendRadioCommand(RADIO_CMD_SCAN, 1);
        break;
    case 119:
    case 128:
        if (release) Pause();
        break;
    case 164:
        if (!release) break;
        // The toggle follows the pause state last reported by the MCU, not the last command sent.
        if (m_bTunerRunning) {
            Pause();
        } else {
            // During a call the tuner is still started but the audio path stays with the call;
            // OnPhoneCallState switches it back afterwards. The other play keys do the same.
            if (!m_bPhoneCall) SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
            Play();
        }
        break;
    case 207:
        if (!release) break;
        if (!m_bPhoneCall) SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
        m_bPlaying = 1;
        Play();
        break;
    case 255:
        // Resumes only if the radio was meant to be playing, whereas key 207 sets m_bPlaying
        // itself and starts in either case.
        if (!release || !m_bPlaying) break;
        if (!m_bPhoneCall) SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
        Play();
        break;
    case 407:
        if (event == KEY_EVENT_SHORT_PRESS) SendRadioCommand(RADIO_CMD_NEXT_STATION, 0);
        if (event == KEY_EVENT_LONG_PRESS) SendRadioCommand(RADIO_CMD_SEEK, MCU_RADIO_UP);
        break;
    case 412:
        if (event == KEY_EVENT_SHORT_PRESS) SendRadioCommand(RADIO_CMD_PREV_STATION, 0);
        if (event == KEY_EVENT_LONG_PRESS) SendRadioCommand(RADIO_CMD_SEEK, MCU_RADIO_DOWN);
        break;
    case 634:
        SendRadioCommand(RADIO_CMD_STEP, MCU_RADIO_UP);
        break;
    case 635:
        SendRadioCommand(RADIO_CMD_STEP, MCU_RADIO_DOWN);
        break;
    default:
        break;
    }
    return 1;
}

// ---- radio commands -------------------------------------------------------------------------

LRESULT CPanelRadioWrapper::OnRadioCommand(int type, LPARAM lParam) {
    const DWORD param = static_cast<DWORD>(lParam);
    DebugPrintf(u"@@@OnRadioCommand %d,%d\r\n", type, int(param));
    MirrorSettings();
    const bool link = GetCommander() != nullptr;
    // Commands that only forward their value to one MCU id.
    auto forward = [&](UINT id, bool cancel) {
        // Without a link the command has no effect at all: no time stamp is taken and the RDS task
        // keeps running.
        if (!link) return;
        Stamp();
        if (cancel) Cancel();
        SendMcu(id, param);
    };
    switch (type) {
    case RADIO_CMD_PAUSE:
        Stamp();
        // The parameter is inverted: 1 pauses, 0 plays.
        m_bPlaying = param == 0;
        if (param)
            Pause();
        else
            Play();
        break;
    case RADIO_CMD_FM_SEEK_QUALITY:
        forward(53, false);
        break;
    case RADIO_CMD_AM_SEEK_QUALITY:
        forward(54, false);
        break;
    case RADIO_CMD_RESET_SEEK_QUALITY:
        forward(55, false);
        break;
    case RADIO_CMD_MCU_57:
        forward(57, false);
        break;
    case RADIO_CMD_BAND:
        forward(_ARM_RADIO_BAND, false);
        break;
    case RADIO_CMD_SCAN:
        // Tested here as well as in the helper, since the station list must not be emptied when no
        // scan can start to refill it.
        if (!link) break;
        forward(_ARM_RADIO_SCAN, true);
        if (m_pLibrary) m_pLibrary->ClearStations(m_iBand);
        if (m_pMain) m_pMain->SetFavoriteIndexText(u"");
        break;
    case RADIO_CMD_SEEK:
        if (!link) break;
        forward(_ARM_RADIO_SEEK, true);
        if (m_pMain) m_pMain->SetFavoriteIndexText(u"");
        break;
    case RADIO_CMD_STEP:
        forward(_ARM_RADIO_STEP, true);
        break;
    case RADIO_CMD_TUNE:
        if (!link) break;
        Stamp();
        Cancel();
        TuneFrequency(param, 0);
        break;
    case RADIO_CMD_RDS:
        // A nonzero high word marks a choice by the user, which is remembered for power-off:
        // 0x10001 turns RDS on and keeps it, 1 turns it on without changing the remembered choice.
        if (param >> 16) m_bUserSetRDSON = param & 0xFFFF;
        EnableRDS(param & 0xFFFF);
        break;
    case RADIO_CMD_AF:
        SetWord(Settings::bRadioAF, param);
        break;
    case RADIO_CMD_TA:
        // Forgets an earlier RADIO_CMD_CANCEL_TA, which stores its time in this tick.
        m_dwTASuppressTick = 0;
        SetWord(Settings::bRadioTA, param);
        break;
    case RADIO_CMD_MCU_69:
        forward(69, false);
        break;
    case RADIO_CMD_PTY:
        forward(70, false);
        break;
    case RADIO_CMD_MCU_71:
        forward(71, false);
        break;
    case RADIO_CMD_MCU_72:
        forward(72, false);
        break;
    case RADIO_CMD_REGION:
        if (link) {
            Stamp();
            SendMcu(_ARM_RADIO_REGION, param);
        }
        // The library gets both halves of the parameter, even without a link, while the MCU gets
        // the low byte. With 0x00020001 the MCU receives 1 and the library receives 1 and 2.
        if (m_pLibrary) m_pLibrary->SetPresetRegion(int(param & 0xFFFF), int(param >> 16));
        break;
    case RADIO_CMD_MCU_35:
        forward(35, false);
        break;
    case RADIO_CMD_ADD_FAVORITE:
        Stamp();
        if (m_pLibrary && !m_pLibrary->IsFavorite(param))
            m_pLibrary->AddFavorite(param, m_iBand, m_iRegion, nullptr);
        break;
    case RADIO_CMD_REMOVE_FAVORITE:
        Stamp();
        if (m_pLibrary && m_pLibrary->IsFavorite(param)) m_pLibrary->RemoveFavorite(param);
        // Done even when the library does not hold the frequency, so a leftover quick favorite is
        // removed too.
        if (m_pMain) m_pMain->RemoveQuickFav(param);
        break;
    case RADIO_CMD_TOGGLE_FAVORITE:
        Stamp();
        if (!m_pLibrary) break;
        if (m_pLibrary->IsFavorite(param)) {
            m_pLibrary->RemoveFavorite(param);
            if (m_pMain) m_pMain->RemoveQuickFav(param);
        } else {
            m_pLibrary->AddFavorite(param, m_iBand, m_iRegion, nullptr);
            if (m_pMain) m_pMain->StoreQuickFav(param, -1);
        }
        break;
    case RADIO_CMD_SHOW_FAVORITE_INDEX:
        ShowFavoriteIndex(param);
        break;
    case RADIO_CMD_NEXT_STATION:
        Stamp();
        Cancel();
        NextListStation(true);
        break;
    case RADIO_CMD_PREV_STATION:
        Stamp();
        Cancel();
        NextListStation(false);
        break;
    case RADIO_CMD_SELECT_RADIO_SOURCE:
        if (m_bPhoneCall) break;
        Stamp();
        SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
        break;
    case RADIO_CMD_TA_RETURN:
        // While an announcement is active a 0 cannot clear the flag, so the return to the previous
        // source stays possible.
        m_bTAReturn = param != 0 || m_bTAActive;
        break;
    case RADIO_CMD_CANCEL_TA:
        // The tick is set before the announcement ends, so the cancellation is already on record
        // when the old source comes back.
        m_dwTASuppressTick = GetTickCount();
        OnTAStatus(0);
        break;
    case RADIO_CMD_SET_PI:
        SetWord(Settings::dwCurFreq, param);
        // The high word holds the frequency in units of 100 kHz and the low word the PI. For
        // 0x03F9D3C2 that is 1017, so 101,700,000 Hz, with PI 0xD3C2. The frequency is stored
        // before the PI because a nonzero PI is what makes OnMCUCmd compare it.
        m_dwUserPIFreq = (param >> 16) * 100000u;
        DebugPrintf(u"@@@RADIO_CMD_SET_PI: freq=%d, PI=0x%x\r\n", int(m_dwUserPIFreq.load()),
                    unsigned(param & 0xFFFF));
        m_wUserPI = WORD(param & 0xFFFF);
        break;
    case RADIO_CMD_DEBUG:
        m_bDebug = param != 0;
        break;
    default:
        break; // 14, 0 and unknown types
    }
    return 1;
}

void CPanelRadioWrapper::ShowFavoriteIndex(DWORD hz) {
    if (!m_pMain || !m_pLibrary) return;
    m_pMain->SetFavoriteState(m_pLibrary->IsFavorite(hz));
    WCHAR text[32] = {};
    const int band = m_iBand;
    const int pos = m_pLibrary->PositionOf(band, hz);
    // Positions count from 0 and are shown from 1: position 2 of 12 stations gives "3/12". A
    // frequency outside the list leaves the text empty, which clears the label.
    if (pos >= 0) wsprintf(text, u"%d/%d", pos + 1, m_pLibrary->StationCount(band));
    m_pMain->SetFavoriteIndexText(text);
}

void CPanelRadioWrapper::NextListStation(bool next) {
    if (!GetCommander() || !m_pLibrary) return;
    const int band = m_iBand;
    if (band != RADIO_BAND_FM && band != RADIO_BAND_AM) return;
    const long long hz = next ? m_pLibrary->FindNextStation(band) : m_pLibrary->FindPrevStation(band);
    // The result is wider than a DWORD so that -1 cannot be mistaken for a frequency. It means the
    // list offers no station, and the MCU seeks in the same direction instead.
    if (hz == -1)
        SendMcu(_ARM_RADIO_SEEK, next ? MCU_RADIO_UP : MCU_RADIO_DOWN);
    else
        TuneFrequency(DWORD(hz), 0);
}

void CPanelRadioWrapper::UpdateRadioPlayInfo() {
    if (m_pMain && m_pMain->OnUpdateRadioPlayInfo() && m_pLibrary) m_pLibrary->RefreshSelection();
}

void CPanelRadioWrapper::Pause() {
    DebugPrintf(u"CPanelRadioWrapper Pause\r\n");
    SendMcu(_ARM_RADIO_PAUSE, 1);
}

void CPanelRadioWrapper::Play() {
    DebugPrintf(u"CPanelRadioWrapper Play\r\n");
    SendMcu(_ARM_RADIO_PAUSE, 0);
    // During an announcement the tuner must stay where it is. Outside one, a running traffic
    // search is given up, because the user wants to hear the radio now.
    if (m_bTAActive || !m_bTASearch) return;
    Stamp();
    // The task has to stop before the saved frequency is tuned, or it could move the tuner away
    // again.
    QuitCurrentRdsProcess();
    // Reading and clearing in one atomic step ensures that one caller alone gets the saved
    // frequency and restores it.
    if (const DWORD saved = m_dwTASavedFreq.exchange(0)) {
        DebugPrintf(u"====recover frequecy from TA: form:%d to %d\r\n", int(m_dwCurFreq.load()), int(saved));
        TuneFrequency(saved, 0);
    }
}

// Splits the frequency into two values that fit a byte each. FM uses MHz and hundredths:
// 101,700,000 Hz gives 101 and 70. AM uses hundreds of kHz and the remaining kHz: 1,053,000 Hz
// gives 10 and 53. OnMCUCmd joins the reported values by the same scale.
void CPanelRadioWrapper::SendTune(int action, DWORD hz, int band) {
    const bool fm = band == RADIO_BAND_FM;
    SendMcu(_ARM_TUNE_ACTION, UINT(action));
    SendMcu(_ARM_TUNE_FREQ_HIGH, fm ? hz / 1000000 : hz / 100000);
    SendMcu(_ARM_TUNE_FREQ_LOW, fm ? hz / 10000 % 100 : hz / 1000 % 100);
}

// With wait set, blocks for up to 200 ms until OnMCUCmd reports a frequency. The result is 1
// without waiting, and also when there is no link or the band is unknown, so 1 alone does not
// prove that the tuner moved.
BOOL CPanelRadioWrapper::TuneFrequency(DWORD hz, BOOL wait) {
    m_dwLastTunedFreq = hz;
    if (!GetCommander()) {
        DebugPrintf(u"WAR:[CPanelRadioWrapper::TuneFrequency]: no MCU link, %d not tuned\r\n", int(hz));
        return 1;
    }
    const int band = m_iBand;
    if (band != RADIO_BAND_FM && band != RADIO_BAND_AM) {
        DebugPrintf(u"WAR:[CPanelRadioWrapper::TuneFrequency]: band %d, %d not tuned\r\n", band, int(hz));
        return 1;
    }
    // Drops the signal of an earlier frequency report, which would otherwise end the wait before
    // this request is answered.
    ResetEvent(m_hFreqAnswer);
    SendTune(MCU_TUNE_ACTION_TUNE, hz, band);
    if (!wait) return 1;
    return WaitAnswer(m_hFreqAnswer, 200);
}

// Stops the current RDS task but not the thread, and blocks the caller for up to 2 seconds until
// the task acknowledges. Does nothing when no task runs or a stop is already requested.
void CPanelRadioWrapper::QuitCurrentRdsProcess() {
    if (!m_bRdsTaskRunning || m_bQuit) return;
    // Reset before m_bQuit is raised, so that an old acknowledgement is not taken for this one and
    // a quick new one is not lost.
    ResetEvent(m_hQuitAck);
    DebugPrintf(u"====quit current rds process====\r\n");
    m_bQuit = 1;
    SetEvent(m_hWake);
    for (HANDLE ev : {m_hRdsAnswer, m_hFreqAnswer, m_hSignalAnswer}) {
        // Wakes the task from whichever answer it is waiting for. The 0 tells this wake-up apart
        // from a real answer, for which OnMCUCmd stores 1.
        SetEventData(ev, 0);
        SetEvent(ev);
    }
    const bool acked = WaitForSingleObject(m_hQuitAck, 2000) == WAIT_OBJECT_0;
    DebugPrintf(u"====quit current rds process Ret=%d====\r\n", acked ? 1 : 0);
}

// Saves the setting, then starts or ends the thread to match. Repeating the current state creates
// no second thread.
void CPanelRadioWrapper::EnableRDS(BOOL on) {
    SetWord(Settings::bRadioRDS, on);
    if (on && !m_hRdsThread) {
        m_dwRdsStartTick = GetTickCount();
        m_hRdsThread = CreateThread(nullptr, 0, RdsThreadProc, this, 0, nullptr);
    } else if (!on && m_hRdsThread) {
        // SetWord has already set the mirrored copy to 0, so the woken thread finds RDS switched
        // off.
        SetEvent(m_hWake);
        WaitForSingleObject(m_hRdsThread, 3000);
        CloseHandle(m_hRdsThread);
        m_hRdsThread = nullptr;
    }
}

// ---- traffic announcements -------------------------------------------------------------------

void CPanelRadioWrapper::OnTAStatus(BOOL on) {
    DebugPrintf(u"............OnTAStatus: %d..............\r\n", int(on));
    MirrorSettings();
    if (on) {
        if (m_bTAActive || m_bPhoneCall || m_bSpeech || m_bSR || m_iPower != 1) return;
        m_dwSavedAudio = 0;
        m_dwSavedPanel = 0;
        m_dwSavedSource = 0;
        // With radio already the source nothing needs switching, so no announcement becomes active
        // and the matching end finds nothing to restore.
        if (IsClass(Word(Settings::idCurSRC), UI_CLASS_RADIO)) return;
        // Set before any switching, because OnSRCChanged tests it to avoid treating the borrowed
        // tuner as a source the user chose.
        m_bTAActive = 1;
        m_dwTAStartTick = GetTickCount();
        m_dwSavedPanel = Word(Settings::idCurPanel);
        g_bTAMuted = IsAudioMuted();
        m_bSavedPlaying = GetCurrentSrcPlayingStatus();
        m_dwSavedSource = Word(Settings::idCurSRC);
        // Must be read before SwitchAudioSRC below, after which the tuner would be saved as the
        // path to return to.
        m_dwSavedAudio = GetCurrentAudioSRC();
        if (g_hUIWnd) SendMessage(g_hUIWnd, WM_RDS_TA_STATE, 1, 0);
        SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
        SwitchPage(UI_CLASS_RADIO, 0, 0, 0x10000, nullptr, 0);
        if (m_pMain) m_pMain->SetTAMode(1);
        return;
    }
    if (!m_bTAActive) {
        // The page never stays in announcement mode without an announcement.
        if (m_pMain && m_pMain->IsTAMode()) m_pMain->SetTAMode(0);
        return;
    }
    m_bTAActive = 0;
    m_dwTAEndTick = GetTickCount();
    if (m_pMain) m_pMain->SetTAMode(0);
    if (g_hUIWnd) SendMessage(g_hUIWnd, WM_RDS_TA_STATE, 0, 0);
    // The previous state is restored only if radio is still the source, a page was saved and
    // returning is enabled; a source picked during the announcement is left alone.
    if (IsClass(Word(Settings::idCurSRC), UI_CLASS_RADIO) && m_dwSavedPanel && m_bTAReturn) {
        SwitchPage(int(GET_PANEL_CLASS_ID(m_dwSavedPanel)), int(GET_PANEL_PAGE_ID(m_dwSavedPanel)), 0, 0,
                   nullptr, 0);
        if (m_dwSavedSource) SwitchMediaClassSRC(m_dwSavedSource, 0, u"CPanelRadioWrapper::OnTAStatus");
        // A call that began meanwhile keeps the audio path, and the old source is not resumed.
        if (!m_bPhoneCall) {
            SwitchAudioSRC(m_dwSavedAudio, 1, 400, 1);
            if (m_bSavedPlaying || g_bTAMuted) {
                // A simulated press and release of the key resumes the old source, as the user
                // would do by hand.
                CKeyEventManager::GetInstance().OnPress(kKeyIdTAResume);
                CKeyEventManager::GetInstance().OnRelease(kKeyIdTAResume, FALSE);
            }
        }
        m_dwSavedSource = 0;
        return;
    }
    // No return takes place but the radio page is showing, so radio becomes the regular source. If
    // another page is open, nothing is switched.
    if (IsClass(Word(Settings::idCurPanel), UI_CLASS_RADIO)) {
        SwitchPage(UI_CLASS_RADIO, 0, 0, 0, nullptr, 0);
        SwitchAudioSRC(AUDIO_SRC_TUNER, 1, 400, 1);
        SwitchMediaClassSRC(MAKE_PANEL_ID(UI_CLASS_RADIO, 0), 0, u"CPanelRadioWrapper::OnTAStatus");
    }
}

// ---- LCD pixel clock -------------------------------------------------------------------------

void CPanelRadioWrapper::SetLcdoscRatioOffset(DWORD hz) {
    const long long p = m_dwPixelClock;
    const long long d = std::llabs((long long)hz - 3 * p);
    if (!g_bPixelClockLowered && d <= 500000) {
        const int ret = SetPixelClock(DWORD(p - p / 10));
        DebugPrintf(u"[CPanelRadioWrapper::SetLcdoscRatioOffset] ret = %u\r\n", unsigned(ret));
        g_bPixelClockLowered = 1;
    } else if (g_bPixelClockLowered && d > 500000) {
        const int ret = SetPixelClock(DWORD(p));
        DebugPrintf(u"[CPanelRadioWrapper::SetLcdoscRatioOffset] ret = %u\r\n", unsigned(ret));
        g_bPixelClockLowered = 0;
    }
}

// ---- MCU status ------------------------------------------------------------------------------

void CPanelRadioWrapper::ClearPSOnPages() {
    {
        std::lock_guard<std::mutex> g(m_rdsLock);
        m_psFilter.Reset();
    }
    if (m_pMain) {
        m_pMain->SetPS(nullptr);
        m_pMain->SetRT(nullptr);
        m_pMain->SetPTY(-1);
    }
    if (m_pLibrary) m_pLibrary->SetPSName(nullptr);
}

// Discards what was gathered for the old frequency, so counts, quality and partial texts are not
// mixed with those of the new station.
void CPanelRadioWrapper::ClearRdsForNewFrequency() {
    std::lock_guard<std::mutex> g(m_rdsLock);
    std::memset(&m_rec, 0, sizeof m_rec);
    m_rtState = RdsTextState{};
    m_iGoodCount = 0;
    m_iNoRdsCount = 0;
    m_iQuality = 0;
    m_bQualityValid = 0;
    m_dwQualityTick = 0;
    m_bLookupDone = 0;
}

// Takes two kinds of package. Below 0x10000 it is a bulk update and the basic state is read again
// from the status table. With a high word of 1 the low word names one changed value: 0x10023 means
// id 0x23. Other packages are ignored.
void CPanelRadioWrapper::OnMCUCmd(WPARAM package, CCommanderEx* link) {
    if (!link) return;
    MirrorSettings();
    auto freqFromStatus = [&]() -> DWORD {
        const DWORD h = link->GetMcuStatus(MCU_CUR_FREQ_HIGH), l = link->GetMcuStatus(MCU_CUR_FREQU);
        // The reverse of SendTune: 101 and 70 in FM give 101,700,000 Hz, 10 and 53 in AM give
        // 1,053,000 Hz.
        return link->GetMcuStatus(MCU_RADIO_BAND) == 0 ? h * 1000000u + l * 10000u : h * 100000u + l * 1000u;
    };
    if (package < 0x10000) {
        DebugPrintf(u"MSG:RADIO:RadioWrapper: update data package:%x\r\n", unsigned(package));
        m_iRegion = link->GetMcuStatus(MCU_RADIO_REGION);
        m_iBand = link->GetMcuStatus(MCU_RADIO_BAND) ? RADIO_BAND_AM : RADIO_BAND_FM;
        m_dwCurFreq = freqFromStatus();
        if (m_iBand == RADIO_BAND_FM) SetLcdoscRatioOffset(m_dwCurFreq);
        m_bPlaying = link->GetMcuStatus(MCU_RADIO_PAUSED) == 0;
        return;
    }
    if ((package >> 16) != 1) return;
    const UINT id = UINT(package & 0xFFFF);
    // Ids from 256 up are not looked up in the status table and count as 0.
    const BYTE value = id < 256 ? link->GetMcuStatus(id) : 0;
    switch (id) {
    case MCU_RADIO_STATE:
        m_bSearching = value == 3 || value == 4;
        break;
    case MCU_RADIO_REGION:
        m_iRegion = value;
        break;
    case MCU_RADIO_SIGNAL_LEVEL:
        m_iSignalLevel = value;
        SetEventData(m_hSignalAnswer, 1);
        SetEvent(m_hSignalAnswer);
        break;
    case MCU_RADIO_PAUSED:
        m_bTunerRunning = value == 0;
        break;
    case MCU_RADIO_BAND:
        m_iBand = value ? RADIO_BAND_AM : RADIO_BAND_FM;
        break;
    case MCU_CUR_FREQU: {
        const DWORD hz = freqFromStatus();
        if (link->GetMcuStatus(MCU_RADIO_BAND) == 0) SetLcdoscRatioOffset(hz);
        if (hz != m_dwCurFreq) {
            m_dwCurFreq = hz;
            ClearRdsForNewFrequency();
            // The selected PI is dropped once the tuner goes elsewhere. It is kept while a tune to
            // its own frequency is still under way, so a report of a frequency in between does no
            // harm, and also during an AF jump.
            if (m_wUserPI && hz != m_dwUserPIFreq && m_dwLastTunedFreq != m_dwUserPIFreq &&
                !m_bAFJumpPending) {
                DebugPrintf(u"+++MCU_CUR_FREQU: reset user PI, freq=%d\r\n", int(hz));
                m_wUserPI = 0;
                SetWord(Settings::dwCurFreq, 0);
            }
            // Comes after the test above, which still needs the requested frequency.
            if (hz == m_dwLastTunedFreq) m_dwLastTunedFreq = 0;
            // An AF jump stays with the same station, so its name and text remain on the pages.
            if (!m_bAFJumpPending) ClearPSOnPages();
        }
        // Also after a jump back to the same frequency: the next change must clear the texts.
        m_bAFJumpPending = 0;
        // Signalled even when the frequency is unchanged, since tuning to the current one must
        // also end the wait in TuneFrequency.
        SetEventData(m_hFreqAnswer, 1);
        SetEvent(m_hFreqAnswer);
        break;
    }
    case MCU_RDS_PI:
        SetEventData(m_hSignalAnswer, 1);
        SetEvent(m_hSignalAnswer);
        break;
    case MCU_SIGNAL_DATA: {
        const int index = RdsChannelIndex(m_dwQueryHz);
        // The answer is stored only if the top bit of its first word is set and the queried
        // frequency maps to a channel.
        if ((link->m_wValues95[0] & 0x8000) && index >= 0) {
            BYTE rec[18] = {};
            {
                std::lock_guard<std::mutex> g(m_rdsLock);
                for (int i = 0; i < 8; ++i) {
                    // Words are stored high byte first: 0x8123 becomes 0x81, 0x23. The debug copy
                    // adds the PI after these 16 bytes, low byte first.
                    m_entries[index].data[2 * i] = BYTE(link->m_wValues95[i] >> 8);
                    m_entries[index].data[2 * i + 1] = BYTE(link->m_wValues95[i]);
                }
                std::memcpy(rec, m_entries[index].data, 16);
                rec[16] = BYTE(m_entries[index].wPI);
                rec[17] = BYTE(m_entries[index].wPI >> 8);
            }
            if (m_bDebug && m_pMain) m_pMain->SetDebugRadioSignalData(index, rec);
        }
        // Signalled for a rejected answer too, so the waiting side does not sit out its timeout.
        // Data is stored before the event is set, here and in the cases below, so that it is ready
        // when the waiter wakes.
        SetEventData(m_hRdsAnswer, 1);
        SetEvent(m_hRdsAnswer);
        break;
    }
    case MCU_RDS_BLOCKS: {
        {
            std::lock_guard<std::mutex> g(m_rdsLock);
            m_blocks = RdsGetGroup(link->m_data96);
        }
        SetEventData(m_hRdsAnswer, 1);
        SetEvent(m_hRdsAnswer);
        break;
    }
    case MCU_RDS_QUALITY:
        m_iQuality = value;
        SetEventData(m_hRdsAnswer, 1);
        SetEvent(m_hRdsAnswer);
        break;
    case MCU_RDS_STATUS:
        m_wRdsStatus = link->m_wValue98;
        SetEventData(m_hRdsAnswer, 1);
        SetEvent(m_hRdsAnswer);
        break;
    default:
        break;
    }
}

// ---- results of the RDS thread, on the UI thread ---------------------------------------------

void CPanelRadioWrapper::Post(UINT msg, WPARAM wParam, void* record) {
    LPARAM l = reinterpret_cast<LPARAM>(record);
    if (!m_hRdsWnd || !plat::PostMessageOwned(m_hRdsWnd, msg, wParam, l, &FreeRadioMessage))
        FreeRadioMessage(l);
}

LRESULT CPanelRadioWrapper::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CPanelRadioWrapper*>(GetWindowLongPtr(hWnd, GWLP_USERDATA));
    // Lets another thread have the settings mirrored on the window's own thread. It is handled
    // before the range check and lParam is not freed.
    if (self && msg == WM_RADIO_RDS_MIRROR) {
        self->MirrorSettings();
        return 0;
    }
    if (self && msg >= WM_RADIO_RDS_FIRST && msg <= WM_RADIO_RDS_LAST) {
        self->OnRdsMessage(msg, wParam, lParam);
        // The record dies here, so OnRdsMessage and the pages it calls must not keep pointers into
        // it.
        FreeRadioMessage(lParam);
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

void CPanelRadioWrapper::OnRdsMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* rec = reinterpret_cast<RadioRdsMessage*>(lParam);
    // Results of a frequency left meanwhile are stale (an AF jump keeps the station's texts).
    const bool current =
        rec && (rec->dwFreq == m_dwCurFreq || msg == WM_RADIO_RDS_TA || msg == WM_RADIO_RDS_AF_JUMPED);
    switch (msg) {
    case WM_RADIO_RDS_PS:
        if (!current) break;
        if (m_pMain) m_pMain->SetPS(rec->szText);
        if (m_pLibrary) m_pLibrary->SetPSName(rec->szText);
        break;
    case WM_RADIO_RDS_RT:
        // An empty text is passed as null, the same value ClearPSOnPages uses to clear it.
        if (current && m_pMain) m_pMain->SetRT(rec->szText[0] ? rec->szText : nullptr);
        break;
    case WM_RADIO_RDS_PTY:
        if (current && m_pMain) m_pMain->SetPTY(int(wParam));
        break;
    case WM_RADIO_RDS_FREQ_PI:
        // Needs no check for staleness, because the page receives the frequency the PI belongs to.
        if (rec && m_pMain) m_pMain->SetFreqPI(rec->dwFreq, DWORD(wParam));
        break;
    case WM_RADIO_RDS_TA:
        // Tested before the plain start and end values, so switching RDS off is not read as a
        // start. The return flag is cleared last because OnTAStatus still needs it to restore the
        // old source.
        if (wParam == RDS_TA_RDS_OFF) {
            m_bTAStartPending = 0;
            OnTAStatus(0);
            m_bTAReturn = 0;
            break;
        }
        // A start found just before RDS was switched off has no thread left to end it.
        if (wParam && Word(Settings::bRadioRDS)) OnTAStatus(1);
        if (!wParam) OnTAStatus(0);
        if (wParam) m_bTAStartPending = 0;
        break;
    case WM_RADIO_RDS_AF_JUMPED:
        // rec->dwFreq is the old frequency, wParam the new one.
        if (rec && m_pLibrary && m_pLibrary->IsFavorite(rec->dwFreq) &&
            !m_pLibrary->IsFavorite(DWORD(wParam)))
            OnRadioCommand(RADIO_CMD_ADD_FAVORITE, LPARAM(wParam));
        break;
    case WM_RADIO_RDS_DEBUG_AF:
        if (rec && m_pMain) m_pMain->SetDebugAFList(rec->bytes);
        break;
    case WM_RADIO_RDS_DEBUG_PI:
        if (m_pMain) m_pMain->SetDebugPIData(WORD(wParam), WORD(wParam >> 16));
        break;
    default:
        break;
    }
}

// Returns a copy made under the lock, so the caller can read it while the RDS data changes. An
// index outside the channel table gives an empty entry.
RdsFrequencyEntry CPanelRadioWrapper::FrequencyEntry(int index) {
    std::lock_guard<std::mutex> g(m_rdsLock);
    return index >= 0 && index < RDS_CHANNELS ? m_entries[index] : RdsFrequencyEntry{};
}

// The caller must supply room for 27 bytes; the array size in the parameter is not enforced by the
// language.
void CPanelRadioWrapper::GetActiveAFList(BYTE out[27]) {
    std::lock_guard<std::mutex> g(m_rdsLock);
    std::memcpy(out, m_afList, 27);
}
