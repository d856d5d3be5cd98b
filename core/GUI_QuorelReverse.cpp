// Reverse gear: the rear-view handshake with the camera side, the prepare / done steps with their
// timers, the backlight while the rear picture shows, and reverse mode as the pages see it.
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/SettingsStore.h"
#include "devices/display/LED.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "projection/CarplayAdapter.h"

using namespace Settings;

namespace {

constexpr int kRearViewMinBacklight = 30;
constexpr int kRearViewNightBacklight = 30;
constexpr int kReverseVolumeMax = 7;
constexpr DWORD kRearViewDoneAfterPreMs = 500;

// Camera-side request codes of "EVT_REARVIEW_NOTIFY".
constexpr WPARAM kRearViewPrepare = 0x1111;
constexpr WPARAM kRearViewOn = 0x2222;
constexpr WPARAM kRearViewOff = 0x3333;
constexpr WPARAM kRearViewOff2 = 0x4444;

} // namespace

// A prepare request answers with the feedback event; when kRearViewOn follows, its own prepare
// step is skipped as a repeat and only the done step runs. Requests to show the picture clear
// m_bReverseMCUCmd, which keeps the timer procs below from running the done step as well; the off
// codes set it again once both steps have run.
LRESULT CGUI_Quorel::OnRearViewRequest(WPARAM wParam, LPARAM) {
    switch (wParam) {
    case kRearViewPrepare: {
        m_bReverseMCUCmd = 0;
        OnRearViewPrepare(1);
        DebugPrintf(u"..send feedback...\r\n");
        // The event is named, so CreateEvent opens the existing one if the camera side has made
        // it, and closing this handle at once does not undo the signal for a side that holds its
        // own.
        HANDLE feedback = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_FEEDBACK_NOTIFY");
        if (feedback) {
            SetEvent(feedback);
            CloseHandle(feedback);
        }
        break;
    }
    case kRearViewOn:
        m_bReverseMCUCmd = 0;
        OnRearViewPrepare(1);
        OnRearViewDone(1, 0);
        break;
    case kRearViewOff:
    case kRearViewOff2:
        OnRearViewPrepare(0);
        OnRearViewDone(0, 0);
        m_bReverseMCUCmd = 1;
        break;
    default:
        DebugPrintf(u"WM_MSG_REARVIEW: wParam:%x\r\n", static_cast<unsigned>(wParam));
        break;
    }
    return 0;
}

// Both the camera side and the timers come through here, so a signal equal to the last one is
// dropped. A new one sets the backlight to 0; OnRearViewDone is the step that picks a level again.
void CGUI_Quorel::OnRearViewPrepare(int on) {
    if (on == m_iReverseSignal) {
        DebugPrintf(u"######OnRearViewPrepare bOn[%d] Skip!!!  Do nothing...\r\n", on);
        return;
    }
    DebugPrintf(u"######OnRearViewPrepare %d\r\n", on);
    m_iReverseSignal = on;
    SetBacklightLevel(0, 1, 1);
    // Only switching on outside a power operation takes effect at once. Switching off goes through
    // the timer even when no operation is running.
    if (on && !m_bPowerOperationRunning) {
        OnReverseModeChange(on);
        return;
    }
    DebugPrintf(u"MSG:OnRearViewPrepare: SetTimer TIMER_REVERSE_SIGNAL\r\n");
    SetTimer(m_hUIWnd, TIMER_REVERSE_SIGNAL, 1, nullptr);
}

// The timer repeats until no power operation runs, and the signal is read at that moment: an on
// followed by an off during the operation results in the off alone.
void CGUI_Quorel::OnTimerReverseSignal() {
    if (m_bPowerOperationRunning) return; // again in 1 ms
    OnReverseModeChange(m_iReverseSignal != 0);
    KillTimer(m_hUIWnd, TIMER_REVERSE_SIGNAL);
}

void CGUI_Quorel::OnRearViewDone(int on, int sleepMs) {
    DebugPrintf(u"######OnRearViewDone: bOn:%d, timeout:%d m_iScrnBrightness:%d\r\n", on, sleepMs,
                m_iScrnBrightness);
    const int backlight = static_cast<int>(GetSettingWord(dwBacklight));
    int level;
    if (on) {
        if (sleepMs) {
            PowerSleep(static_cast<DWORD>(sleepMs));
            DebugPrintf(u"######OnRearViewDone: true Sleep:%d\r\n", sleepMs);
        }
        // A saved value of 0 records that the screen was off before the picture came. With a
        // setting of 50 and m_iScrnBrightness 1, 30 is saved while the picture shows at 50; with a
        // setting of 20, 20 is saved and the picture shows at 30.
        if (m_bScreenOff)
            m_iRearViewSavedBacklight = 0;
        else
            m_iRearViewSavedBacklight = m_iScrnBrightness == 1 && backlight > kRearViewNightBacklight
                                            ? kRearViewNightBacklight
                                            : backlight;
        level = backlight > kRearViewMinBacklight ? backlight : kRearViewMinBacklight;
        m_bScreenOff = 0;
    } else {
        if (sleepMs) {
            PowerSleep(static_cast<DWORD>(sleepMs));
            DebugPrintf(u"######OnRearViewDone: false Sleep:%d\r\n", sleepMs);
        }
        // The saved value is only tested against 0 here; the level itself comes from the setting.
        // When the unit is not fully on, the return leaves backlight and m_bScreenOff as they are.
        if (m_iRearViewSavedBacklight != 0 || m_bPhoneCallActive) {
            if (m_ePowerState != POWER_STATE_ON) return;
            level = backlight;
            m_bScreenOff = 0;
        } else {
            level = 0;
            m_bScreenOff = 1;
        }
    }
    SetBacklightLevel(level, 1, 1);
}

void CGUI_Quorel::OnRearViewDoneTimerProc() {
    DebugPrintf(u"######OnRearViewDoneTimerProc######\r\n");
    // Returning before KillTimer keeps the timer alive, so the step is tried again at the next
    // tick.
    if (m_bPowerOperationRunning) return;
    if (m_bReverseMCUCmd)
        OnRearViewDone(m_iReverseSignal, 0);
    else
        DebugPrintf(u"######OnRearViewDoneTimerProc ### m_bReverseMCUCmd=FALSE ### do nothing\r\n");
    KillTimer(m_hUIWnd, TIMER_REARVIEW_DONE);
}

void CGUI_Quorel::OnRearViewPreDoneTimerProc() {
    DebugPrintf(u"######OnRearViewPreDoneTimerProc######\r\n");
    if (m_bPowerOperationRunning) return;
    OnRearViewPrepare(m_iReverseSignal);
    KillTimer(m_hUIWnd, TIMER_REARVIEW_PRE_DONE);
    if (m_bReverseMCUCmd)
        SetTimer(m_hUIWnd, TIMER_REARVIEW_DONE, kRearViewDoneAfterPreMs, nullptr);
    else
        DebugPrintf(u"######OnRearViewPreDoneTimerProc ### m_bReverseMCUCmd=FALSE ### do nothing\r\n");
}

// The flag is set before the pages are told, so a page that reads m_bOnReverseMode in its handler
// sees the new state. The bars, the volume, the LED and CarPlay follow.
void CGUI_Quorel::OnReverseModeChange(BOOL reverse) {
    reverse = reverse ? 1 : 0;
    DebugPrintf(u"MSG:[CGUI_Quorel::OnReverseModeChange]: bReverse:%d m_bManualMute:%d\r\n", reverse,
                m_bManualMute);
    m_bOnReverseMode = reverse;
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* panel = static_cast<CPanelGL*>(n->pData)) panel->OnReverseModeChange(reverse);

    if (reverse) {
        if (m_pBarVolume && m_pBarVolume->m_bShown) m_pBarVolume->Show(FALSE, 5000);
        if (m_pBarMedia && m_pBarMedia->m_bShown) m_pBarMedia->Show(FALSE, 5000);
    } else if (m_bManualMute && m_pBarVolume) {
        m_pBarVolume->Show(TRUE, 5000);
    }

    const BOOL quiet = !m_bPhoneCallActive && !m_bSpeechOn;
    // Reverse caps the media volume at 7: a setting of 12 plays at 7, a setting of 5 stays at 5.
    // On leaving, the level is read from the setting again, or is 0 under manual mute. A phone
    // call or speech keeps its volume in both directions.
    if (m_bManualPowerOn && m_bOpenSRC) {
        const int media = static_cast<int>(GetSettingWord(dwVolMedia));
        if (!m_bManualMute && reverse) {
            m_iVolumeBeforeReverse = media;
            if (quiet) ApplyVolume(media < kReverseVolumeMax ? media : kReverseVolumeMax, 1, 0, 0, 1, 1);
        } else if (!reverse && quiet) {
            ApplyVolume(m_bManualMute ? 0 : media, 1, 0, 0, 1, 1);
        }
    }

    if (reverse) {
        if (m_ePowerState != POWER_STATE_ON && m_pLED) m_pLED->SetLedState(LED_POWERON);
        CCarplayAdapter::GetInstance()->SetReverseMode(1);
        return;
    }
    // Reverse may have been shown on a unit that was not switched on by hand; without a call it
    // goes back to idle.
    if (!m_bManualPowerOn && !m_bPhoneCallActive) {
        DebugPrintf(u"MSG:[CGUI_Quorel::OnReverseModeChange]: =>PowerIdle\r\n");
        PowerIdle();
    }
    // The flag is cleared before use, so the last source is opened once; if a call is active at
    // that moment, it is not opened here at all.
    if (m_bReverseAtStart) {
        m_bReverseAtStart = 0;
        if (!m_bPhoneCallActive) AutoOpenSRC();
    }
    CCarplayAdapter::GetInstance()->SetReverseMode(m_bOnReverseMode);
}
