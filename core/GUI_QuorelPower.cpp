// Power operations of the application object: on, off, idle, resets and restart, the screen on
// and off, and the requests of the MCU and the power key.
#include "core/AppConfigProxy.h"
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/KeyCodes.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/audio/AudioCodec.h"
#include "devices/display/Backlight.h"
#include "devices/display/LED.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "projection/CarplayAdapter.h"

using namespace Settings;

namespace {

// Delay from the end of a switch to on or idle until TIMER_POWER_OP_READY fires.
constexpr DWORD kPowerOpReadyMs = 1500;
constexpr DWORD kMuteCheckMs = 500;
constexpr DWORD kSmartBarHideMs = 500;
constexpr DWORD kDayNightThemeMs = 2000;
// An idle request this soon after CarPlay arrived is ignored by RequestPowerIdle.
constexpr DWORD kCarPlayQuietMs = 4000;
// CarPlay that arrived less than this before PowerOn is opened ahead of the remembered source.
constexpr DWORD kCarPlayAutoStartMs = 3000;
constexpr DWORD kPowerOffWaitMs = 3000;
constexpr DWORD kKeyNavi = KEY_ID_PLAY;
constexpr DWORD kClassIPod = UI_CLASS_IPOD;
constexpr DWORD kClassCarPlay = UI_CLASS_CARPLAY;
constexpr DWORD kClassAndroidAuto = UI_CLASS_ANDROID_AUTO;
// Upper limit of the backlight while an idle screen is shown; a dimmer setting is kept.
constexpr int kIdleBacklightMax = 28;
// ScreenOn treats night and day differently: the night level has an upper limit, the day level a
// lower one.
constexpr int kNightBacklightMax = 37;
constexpr int kDayBacklightMin = 22;

// Brings a brightness word into its range: 0 becomes zeroTo, below lo becomes lo, above hi highTo.
void Range(CGUI_Quorel* gui, int word, DWORD zeroTo, DWORD lo, DWORD hi, DWORD highTo) {
    // Zero is tested first, or it would count as below lo. With 35, 10, 40, 40 a stored 0 becomes
    // 35, 5 becomes 10, 60 becomes 40 and 25 stays. The setting is written only if it changes.
    const DWORD v = gui->GetSettingWord(word);
    const DWORD r = v == 0 ? zeroTo : v < lo ? lo : v > hi ? highTo : v;
    if (r != v) gui->SetSettingWord(word, r);
}

// Press and release go through the key manager as a pair, so the key takes the same path as a real
// one.
void PressNaviKey() {
    CKeyEventManager::GetInstance().OnPress(kKeyNavi);
    CKeyEventManager::GetInstance().OnRelease(kKeyNavi, 0);
}

} // namespace

// The leading :: in the body picks the global function; without it the method would call itself
// without end.
void CGUI_Quorel::SetBacklightLevel(int level, BOOL bForce, BOOL bNotify) {
    ::SetBacklightLevel(level, bForce, bNotify);
}

// Blocks the calling thread, so its messages wait for as long as this lasts.
void CGUI_Quorel::PowerSleep(DWORD ms) {
    Sleep(ms);
}

void CGUI_Quorel::FadeToSilence() {
    ApplyVolume(0, 1, 0, 0, 1, 1);
}

// First half of a power change: warns the pages, then prepares light and sound. It leaves
// m_ePowerState alone, because OnPowerOperation, the second half, compares against it and would
// otherwise skip the change.
LRESULT CGUI_Quorel::OnSystemPrePowerState(WPARAM wParam, LPARAM) {
    const int state = static_cast<int>(wParam);
    if (state == m_ePowerState || state == POWER_STATE_NONE) return 0;
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* panel = static_cast<CPanelGL*>(n->pData)) panel->OnSystemPowerStatePrepare(state);
    switch (state) {
    case POWER_STATE_OFF:
        if (m_pLED) {
            DebugPrintf(u"MSG:[%s] SetLedParam(0) 3\r\n", u"CGUI_Quorel::OnSystemPrePowerState");
            m_pLED->SetLedState(LED_OFF);
            // The settings wrapper hears of the LED change with the settings pages.
        }
        // PowerOff calls this again in the second half, so on the way to off it runs twice.
        PowerDownCommon();
        FadeToSilence();
        break;
    case POWER_STATE_SOFT_RESET:
    case POWER_STATE_IDLE:
    case POWER_STATE_HARD_RESET:
        // Only the sound goes here; for the two resets PowerDownCommon follows in their own
        // methods, and idle does without it.
        FadeToSilence();
        break;
    case POWER_STATE_ON:
        // Lights the screen before PowerOn runs, which calls ScreenOn again only if the screen is
        // still off.
        ScreenOn();
        break;
    default:
        break;
    }
    return 0;
}

// Second half of a power change. A repeated state or POWER_STATE_NONE skips the work but still
// reaches the clean-up at the end.
LRESULT CGUI_Quorel::OnPowerOperation(WPARAM wParam, LPARAM) {
    const int state = static_cast<int>(wParam);
    if (state != m_ePowerState && state != POWER_STATE_NONE) {
        m_dwPowerStateTime = GetTickCount();
        if (state == POWER_STATE_ON) {
            // The pages hear of power on after it is done, but of every other state before it is
            // carried out, since off and the resets may leave no time afterwards.
            PowerOn();
            for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
                if (auto* panel = static_cast<CPanelGL*>(n->pData)) panel->OnSystemPowerStateDone(state);
            CCarplayAdapter::GetInstance()->SetPowerState(state);
        } else {
            for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
                if (auto* panel = static_cast<CPanelGL*>(n->pData)) panel->OnSystemPowerStateDone(state);
            CCarplayAdapter::GetInstance()->SetPowerState(state);
            switch (state) {
            case POWER_STATE_OFF:
                PowerOff();
                break;
            case POWER_STATE_SOFT_RESET:
                PowerSoftReset();
                break;
            case POWER_STATE_IDLE:
                // A rear view on its way keeps the camera: idle follows when reverse ends.
                if (m_iReverseSignal == m_bOnReverseMode) PowerIdle();
                break;
            case POWER_STATE_HARD_RESET:
                PowerHardReset();
                break;
            case POWER_STATE_SOFT_RESTART:
                PowerSoftRestart();
                break;
            default:
                break;
            }
        }
    }
    // Cleared on every path. RequestPowerIdle and RequestPowerOn set m_bPowerOperationRunning
    // before the work is known to be needed, so a repeated state must clear it as well.
    m_bLogoAnimating = 0;
    m_bPowerOperationRunning = 0;
    DebugPrintf(u"MSG: Power operating Done.\r\n");
    // Only these two states leave the unit running, so only they need the ready timer.
    if (state == POWER_STATE_ON || state == POWER_STATE_IDLE)
        SetTimer(m_hUIWnd, TIMER_POWER_OP_READY, kPowerOpReadyMs, nullptr);
    return 0;
}

// Without a commander the command is silently dropped.
void CGUI_Quorel::SendArmPowerCmd(UINT value) {
    if (m_pCommander) m_pCommander->SendValue(_ARM_POWER_CMD, value, FALSE);
}

void CGUI_Quorel::SendPowerOffCmd() {
    m_dwCurAudioSRC = 255;
    SendArmPowerCmd(MCU_POWER_CMD_OFF);
}

void CGUI_Quorel::SendPowerIdleCmd() {
    m_dwCurAudioSRC = 255;
    SendArmPowerCmd(MCU_POWER_CMD_IDLE);
}

void CGUI_Quorel::PowerOff() {
    m_dwPowerStateTime = GetTickCount();
    PowerDownCommon();
    // Speech is ended while m_ePowerState still holds the old state.
    if (m_bSpeechOn) OnSpeechTerminate();
    m_ePowerState = POWER_STATE_OFF;
    SetBacklightLevel(0, 1, 1);
    m_bScreenOff = 1;
    // Sent after sound, speech and backlight are dealt with, because the power may go at any
    // moment from here on.
    SendPowerOffCmd();
    DebugPrintf(u"MSG: [CGUI_Quorel::PowerOff] finish\r\n");
    PowerSleep(kPowerOffWaitMs); // the MCU cuts the power meanwhile
}

// Reached from OnPowerOperation, or straight from RequestPowerIdle while the sources are not open
// yet. PowerDownCommon is not called here, unlike off and the resets.
void CGUI_Quorel::PowerIdle() {
    m_ePowerState = POWER_STATE_IDLE;
    m_dwPowerStateTime = GetTickCount();
    if (m_pLED) {
        m_pLED->Control(0, 0);
        m_pLED->SetLedState(LED_STANDBY);
    }
    if (m_bSpeechOn) OnSpeechTerminate();
    const int backlight = static_cast<int>(GetSettingWord(dwBacklight));
    const DWORD idleScreen = GetSettingWord(dwIdleScreen);
    if (m_bOnReverseMode) {
        SetBacklightLevel(backlight, 1, 1); // the camera stays visible
        m_bScreenOff = 0;
    } else if (idleScreen) {
        // The lower of the two wins: a setting of 60 gives 28, a setting of 15 stays 15.
        SetBacklightLevel(backlight < kIdleBacklightMax ? backlight : kIdleBacklightMax, 1, 1);
        m_bScreenOff = 0;
        // The idle screen setting is both the switch and the choice: 0 leaves the screen dark, any
        // other value is passed to the idle page as its parameter.
        SwitchPage(UI_CLASS_IDLE, 0, 0, static_cast<int>(idleScreen), nullptr, 0);
    } else {
        SetBacklightLevel(0, 1, 1);
        m_bScreenOff = 1;
        PowerSleep(50);
    }
    // Sent last, when the screen has reached its idle state.
    SendPowerIdleCmd();
}

void CGUI_Quorel::PowerSoftReset() {
    m_ePowerState = POWER_STATE_SOFT_RESET;
    m_dwPowerStateTime = GetTickCount();
    PowerDownCommon();
    // Drawn before the backlight goes to 0 below.
    ShowResetLogo();
    if (m_pLED) {
        DebugPrintf(u"MSG:[%s] SetLedParam(0) 5\r\n", u"CGUI_Quorel::PowerSoftReset");
        m_pLED->Control(0, 0);
    }
    m_dwCurAudioSRC = 255;
    SetBacklightLevel(0, 1, 1);
    m_bScreenOff = 1;
    SendArmPowerCmd(MCU_POWER_CMD_SOFT_RESET);
}

// Unlike the soft reset, this leaves the backlight as it is, so the logo can stay visible until
// the MCU acts.
void CGUI_Quorel::PowerHardReset() {
    m_ePowerState = POWER_STATE_HARD_RESET;
    m_dwPowerStateTime = GetTickCount();
    PowerDownCommon();
    ShowResetLogo();
    if (m_pLED) {
        DebugPrintf(u"MSG:[%s] SetLedParam(0) 4\r\n", u"CGUI_Quorel::PowerHardReset");
        m_pLED->Control(0, 0);
    }
    SendArmPowerCmd(MCU_POWER_CMD_HARD_RESET);
}

void CGUI_Quorel::PowerSoftRestart() {
    DebugPrintf(u"MSG: [CGUI_Quorel::PowerSoftRestart]\r\n");
    // The recorded state is that of a soft reset; the two methods differ in the command sent to
    // the MCU.
    m_ePowerState = POWER_STATE_SOFT_RESET;
    m_dwPowerStateTime = GetTickCount();
    PowerDownCommon();
    ShowResetLogo();
    if (m_pLED) {
        DebugPrintf(u"MSG:[%s] SetLedParam(0) 5\r\n", u"CGUI_Quorel::PowerSoftRestart");
        m_pLED->Control(0, 0);
    }
    DebugPrintf(u"MSG: [CGUI_Quorel::DoPowerSoftRestart]\r\n");
    m_dwCurAudioSRC = 255;
    SetBacklightLevel(0, 1, 1);
    m_bScreenOff = 1;
    SendArmPowerCmd(MCU_POWER_CMD_SOFT_RESTART);
}

void CGUI_Quorel::ShowResetLogo() {
    // Without a drawing surface the logo is skipped and the reset goes on.
    if (!GetEGLSurface() || GetEGLSurface() == EGL_NO_SURFACE) return;
    CImageGL* logo = NewLogo(m_pConfig ? m_pConfig->GetString(strLogoName2).GetText() : u"");
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glLoadIdentity();
    // Moved back by two screen widths: on a screen 800 wide, z is -1600.
    glTranslatef(0.0f, 0.0f, -2.0f * static_cast<float>(GetSystemMetrics(SM_CXSCREEN)));
    logo->Render();
    glPopMatrix();
    // Shown at once instead of through RequestRedraw, because the callers go straight on to the
    // reset command. The logo belongs to this method and is deleted after that.
    Present();
    delete logo;
}

// Works in a fixed order: brightness settings, codec and volume, the page and source to return to,
// then LED, screen, audio source, navigation speech and day or night. The page is chosen only when
// the sources are open and the unit was switched on by hand.
void CGUI_Quorel::PowerOn() {
    DebugPrintf(u"MSG:[CGUI_Quorel::PowerOn] m_bOpenSRC:%d m_bManualPowerOn:%d\r\n", m_bOpenSRC,
                m_bManualPowerOn);
    m_ePowerState = POWER_STATE_ON;
    m_dwPowerStateTime = GetTickCount();

    // Day brightness above its range goes to full, as the unit always did.
    Range(this, iLCDDayModeBrightness, 52, 37, 52, 100);
    Range(this, iLCDNightModeBrightness, 37, 22, 37, 37);
    Range(this, iLEDDayModeBrightness, 90, 40, 100, 100);
    Range(this, iLEDNightModeBrightness, 35, 10, 40, 40);

    const BOOL calling = m_bPhoneCallActive;
    if (m_pAudioCodec) {
        if (!m_pAudioCodec->IsInitialized()) {
            DebugPrintf(u"MSG:[%s]: => IniCodec \r\n", u"CGUI_Quorel::PowerOn");
            m_pAudioCodec->IniCodec();
            // Muted and at volume 0 before MuteAMP(0), so the amplifier does not open on a loud
            // codec.
            m_pAudioCodec->SetMute(1);
            m_pAudioCodec->SetMainVolume(0, 1);
            m_pAudioCodec->SetAltVolume(static_cast<int>(GetSettingWord(dwVolGPS)), 1);
            m_pAudioCodec->MuteAMP(0);
            PowerSleep(10);
        }
        // During speech only the alternative volume and the mixer are set; the main volume is left
        // alone.
        if (m_bSpeechOn) {
            m_pAudioCodec->SetAltVolume(static_cast<int>(GetSettingWord(dwVolGPS)), 1);
            m_pAudioCodec->SetMixerOn(1, 1);
        } else {
            int target = static_cast<int>(GetSettingWord(dwVolMedia));
            // A call comes before reverse, so its volume is not limited. In reverse the media
            // volume is held to 7: 12 becomes 7, 4 stays 4.
            if (calling) {
                target = static_cast<int>(GetSettingWord(dwVolBluetooth));
            } else if (m_bOnReverseMode) {
                target = target < 7 ? target : 7;
                DebugPrintf(u"MSG:[%s]: m_bOnReverseMode=%d, SetMainVolumeTarget=%d \r\n",
                            u"CGUI_Quorel::PowerOn", m_bOnReverseMode, target);
            }
            m_pAudioCodec->SetDefaultMainVolume(target, 0);
            m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 1000, 50);
        }
    }

    if (m_bOpenSRC && m_bManualPowerOn) {
        const DWORD now = GetTickCount();
        const DWORD before = m_idPanelBeforePower;
        // The first match wins: CarPlay that has just arrived, then the navigation autostart, then
        // the remembered source and page.
        if (m_bCarPlayConnected && now - m_dwCarPlayArrivalTime < kCarPlayAutoStartMs) {
            DebugPrintf(u"MSG: [CGUI_Quorel::PowerOn]: Auto Start carplay \r\n");
            SwitchPage(kClassCarPlay, -1, 0, 0, nullptr, 0);
            SwitchMediaClassSRC(0xEFFFF, 0);
            SwitchAudioSRC(1, 1, 400, 1);
        } else if (GetSettingWord(bAutoStartNavi)) {
            DebugPrintf(u"MSG: [CGUI_Quorel::PowerOn]: Auto Start Navi \r\n");
            if (GET_PANEL_CLASS_ID(GetSettingWord(idCurSRC)) == kClassCarPlay)
                SwitchAudioSRC(1, 1, 400, 1);
            else
                PressNaviKey();
        } else {
            const DWORD src = GetSettingWord(idCurSRC);
            DebugPrintf(u"MSG:[CGUI_Quorel::PowerOn]: idCurSRC=0x%x \r\n", src);
            const DWORD cls = GET_PANEL_CLASS_ID(src);
            // RequestPowerIdle stored the page that was on screen; 0xFFFFFFFF counts as no page
            // remembered.
            const bool rememberedCarPlay =
                before != 0xFFFFFFFFu && GET_PANEL_CLASS_ID(before) == kClassCarPlay;
            const bool rememberedAA =
                before != 0xFFFFFFFFu && GET_PANEL_CLASS_ID(before) == kClassAndroidAuto;
            // The source is checked before the remembered page. If its device is gone, iPod and
            // CarPlay fall back to the radio, Android Auto to home.
            if (cls == kClassIPod) {
                if (m_bIPodConnected) {
                    SwitchPage(kClassIPod, 0, 0, 0, nullptr, 0);
                    SwitchAudioSRC(1, 1, 400, 1);
                    PressNaviKey();
                } else {
                    SwitchPage(UI_CLASS_RADIO, 0, 0, 0, nullptr, 0);
                }
            } else if (cls == kClassCarPlay) {
                if (m_bCarPlayConnected) {
                    SwitchPage(kClassCarPlay, -1, 0, 0, nullptr, 0);
                    SwitchAudioSRC(1, 1, 400, 1);
                } else {
                    SwitchPage(UI_CLASS_RADIO, 0, 0, 0, nullptr, 0);
                }
            } else if (m_bCarPlayConnected && rememberedCarPlay) {
                // CarPlay was on screen but is not the stored source, so only the page is opened
                // and SwitchAudioSRC is not called.
                SwitchPage(kClassCarPlay, -1, 0, 0, nullptr, 0);
                PressNaviKey();
            } else if (cls == kClassAndroidAuto) {
                SwitchPage(m_bAndroidAutoConnected ? kClassAndroidAuto : UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
            } else if (m_bAndroidAutoConnected && rememberedAA) {
                SwitchPage(kClassAndroidAuto, -1, 0, 0, nullptr, 0);
                PressNaviKey();
            } else if (src < 0x10000 || src > 0x1AFFFF) {
                // Reached for ids outside 0x10000 to 0x1AFFFF, for example 0 when no source was
                // stored.
                SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
            } else {
                SwitchPage(static_cast<int>(cls), static_cast<int>(GET_PANEL_PAGE_ID(src)), 0, 0, nullptr, 0);
            }
        }
        const DWORD vol = GetSettingWord(dwVolMedia);
        // Keeps the stored media volume between 5 and 20: 0 becomes 5, 12 stays, 35 becomes 20.
        SetSettingWord(dwVolMedia, vol < 5 ? 5 : vol > 20 ? 20 : vol);
        // Gives back the manual mute that RequestPowerIdle set aside. The flag is cleared so that
        // this happens once.
        if (m_bMuteAfterPowerOn) {
            m_bManualMute = 1;
            if (m_pBarVolume) {
                m_pBarVolume->SetMute(1);
                m_pBarVolume->Show(TRUE, 5000);
            }
            m_bMuteAfterPowerOn = 0;
            SetTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE, kSmartBarHideMs, nullptr);
        } else {
            m_bManualMute = 0;
        }
    }

    RequestRedraw();
    if (m_pLED) {
        DebugPrintf(u"MSG:[PowerOn]: SetLedState LED_POWERON.\r\n");
        m_pLED->SetLedState(LED_POWERON);
    }
    // In reverse the backlight is not touched here.
    if (!m_bOnReverseMode && m_bScreenOff) ScreenOn();
    // Going idle set m_dwCurAudioSRC to 255, so the source is switched again.
    OnSwitchAudioSRC(GetCurrentAudioSRC(), 1);
    SetTimer(m_hUIWnd, TIMER_MUTE_CHECK, kMuteCheckMs, nullptr);

    // A navigation volume of 0 turns the speech off. Otherwise it is turned on only if it is off
    // and the configuration word is 1; in other cases it stays as it is.
    if (GetSettingWord(dwVolGPS) == 0)
        EnableNaviSpeech(0, 1);
    else if (!IsNaviSpeechEnabled() && GetSettingWord(idNaviSpeechConfig) == 1)
        EnableNaviSpeech(1, 1);

    const BOOL night = m_iScrnBrightness == MCU_SCREEN_NIGHT;
    DebugPrintf(u"MSG:[%s]: nightMode=%d, ScrnBrightness=%d \r\n", u"CGUI_Quorel::PowerOn", night,
                m_iScrnBrightness);
    // Only a change since the last request is acted on, and it is recorded first, so a second
    // power on in the same light does nothing. The level passed on may have just been written by
    // ScreenOn.
    if (night != m_bNightRequested) {
        DebugPrintf(u"MSG:[%s]: nightMode changed:%d \r\n", u"CGUI_Quorel::PowerOn", night);
        m_bNightRequested = night;
        OnHeadlightChange(night, static_cast<int>(GetSettingWord(dwBacklight)));
        SetTimer(m_hUIWnd, TIMER_DAY_NIGHT_THEME, kDayNightThemeMs, nullptr);
    }
}

// The time and the flag are updated even when the screen is already lit; the backlight is set only
// when m_bScreenOff says it is dark.
void CGUI_Quorel::ScreenOn() {
    m_dwScreenOnTime = GetTickCount();
    m_bScreenOnFlag = 1;
    if (!m_bScreenOff) return;
    const bool night = m_iScrnBrightness == MCU_SCREEN_NIGHT;
    int level;
    // At night a setting of 50 gives 37 and 30 stays; by day a setting of 10 gives 22 and 45
    // stays.
    if (night) {
        const int v = static_cast<int>(GetSettingWord(iLCDNightModeBrightness));
        level = v < kNightBacklightMax ? v : kNightBacklightMax;
    } else {
        const int v = static_cast<int>(GetSettingWord(iLCDDayModeBrightness));
        level = v > kDayBacklightMin ? v : kDayBacklightMin;
    }
    // Stored because PowerIdle and the headlight change in PowerOn read the level from this
    // setting.
    SetSettingWord(dwBacklight, static_cast<DWORD>(level));
    SetBacklightLevel(level, night ? 0 : 1, 1);
    m_bScreenOff = 0;
}

// dwBacklight keeps its value; m_bScreenOff is what makes the next ScreenOn light the screen
// again.
void CGUI_Quorel::ScreenOff() {
    m_dwScreenOffTime = GetTickCount();
    m_bScreenOnFlag = 0;
    SetBacklightLevel(0, 1, 1);
    m_bScreenOff = 1;
}

// Starts the way to idle. With the sources open it only shows the power page with the target
// state, and OnPowerOperation does the work; before that it goes idle directly.
void CGUI_Quorel::RequestPowerIdle() {
    if (m_bCarPlayArrived && GetTickCount() - m_dwCarPlayArrivalTime < kCarPlayQuietMs) return;
    // From here on OnPanelChange lets through only the standby pages, the power and idle pages
    // among them.
    m_bManualPowerOn = 0;
    // The mute is lifted for the time in idle and remembered for PowerOn. The hide timer is
    // stopped first, so it cannot fire on a bar already closed.
    if (m_bManualMute) {
        KillTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE);
        m_bManualMute = 0;
        if (m_pBarVolume) {
            m_pBarVolume->Show(FALSE, 5000);
            m_pBarVolume->SetMute(0);
        }
        m_bMuteAfterPowerOn = 1;
    }
    if (!m_bOpenSRC) {
        PowerIdle();
        return;
    }
    m_bPowerOperationRunning = 1;
    DebugPrintf(u"MSG: Power IDLE operating Start.\r\n");
    // Must be read before the switch, after which idCurPanel would name the power page and PowerOn
    // could not tell what was on screen.
    m_idPanelBeforePower = GetSettingWord(idCurPanel);
    SwitchPage(UI_CLASS_POWER_STATE, 0, 0, POWER_STATE_IDLE, nullptr, 0);
}

void CGUI_Quorel::RequestPowerOn() {
    // Set first, because OnPanelChange would otherwise refuse the pages that PowerOn opens.
    m_bManualPowerOn = 1;
    if (m_pLED) m_pLED->SetLedState(LED_POWERON);
    if (m_bOpenSRC) {
        m_bPowerOperationRunning = 1;
        DebugPrintf(u"MSG: Power ON operating Start.\r\n");
        SwitchPage(UI_CLASS_POWER_STATE, 0, 0, POWER_STATE_ON, nullptr, 0);
        return;
    }
    PowerSleep(500);
    // Without the power page both halves are called here, and in this order, since the second one
    // changes the state that the first one checks.
    OnSystemPrePowerState(POWER_STATE_ON, 0);
    OnPowerOperation(POWER_STATE_ON, 0);
    PowerSleep(100);
}
