/*
 * Gives phone-mirroring pages their common entry, exit, waiting picture, music keys and delayed
 * music resume. EnterClientPage takes the audio source, arms the resume and starts a timer on the
 * derived page's window. Each tick goes through OnAutoResumeTimer to the page's AutoResume, which
 * calls ResumePhoneMusic when it is ready. The timer ends on success, after too many refusals or
 * when QuitClientPage runs. The derived page must route its timer messages here and have its timer
 * window ready before entry.
 */
#include "projection/PanelPhoneClient.h"

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"

namespace {
constexpr DWORD kAutoResumeMs = 500;
constexpr int kAutoResumeRetries = 6;
constexpr UINT kStrConnectMhl = 87;
constexpr UINT kStrConnectCable = 82;
constexpr int kTexImage = 128;
constexpr int kTexSpinner = 713;
constexpr DWORD kLevelNormal = 0x10064;
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
} // namespace

// Reads a setting through the skin's UI context; without a skin or a context the result is 0,
// which callers cannot tell from a stored 0.
DWORD CPanelPhoneClient::Word(int index) const {
    auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr;
    return s ? s->GetWord(index) : 0;
}

void CPanelPhoneClient::GoHome(int animation) {
    SwitchPage(UI_CLASS_HOME, 0, animation, 0, nullptr, 0);
}

void InitCaptionLine(CButtonGL& line, CPanelGL* page, float y) {
    line.Initialize(0, page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // 48 high, not 32: Persian and Chinese glyphs of the 28-pixel font are taller than 32 pixels.
    line.SetSizeWH(800, 48, FALSE);
    line.SetCaptionSize(28, 28);
    line.SetSubCaptionSize(22);
    line.ShowBackground(FALSE);
    line.SetCaptionAlign(5, 0.0f, 0.0f);
    line.SetCaptionColor(kWhite, kWhite);
    line.SetPos(0.0f, y, 0.0f, FALSE);
}

void CPanelPhoneClient::InitWaitingScreen(CSkinGL* skin) {
    InitCaptionLine(m_btnText, this, -70.0f);
    const WCHAR* text = GetResourceString(kStrConnectMhl);
    m_btnText.SetCaption(text ? text : u"", FALSE, nullptr);
    m_image.Initialize(0, this, skin ? skin->GetTexture(kTexImage) : nullptr, nullptr, FALSE);
    m_image.SetUniformScale(1.4f);
    m_image.SetPos(0.0f, 80.0f, 0.0f, FALSE);
    m_spinner.Initialize(0, this, skin ? skin->GetTexture(kTexSpinner) : nullptr, nullptr, FALSE);
    m_spinner.SetUniformScale(1.8f);
}

// With spin FALSE the spinner is still drawn, but keeps its last angle.
void CPanelPhoneClient::RenderWaitingScreen(BOOL spin) {
    m_image.SetAlpha(GetAlpha(), FALSE);
    m_btnText.SetAlpha(GetAlpha(), FALSE);
    m_image.Render();
    m_btnText.Render();
    if (spin) {
        m_fSpin -= 6.0f;
        // Keeps the angle above -360 and at most 0: from -354 the next step gives -360, which
        // wraps to 0. A full turn takes 60 frames.
        if (m_fSpin <= -360.0f) m_fSpin += 360.0f;
        Transform t = m_spinner.GetCurrentTransform();
        t.rz = m_fSpin;
        m_spinner.SetTransform(t);
    }
    m_spinner.SetAlpha(GetAlpha(), FALSE);
    m_spinner.Render();
}

void CPanelPhoneClient::EnterClientPage(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    m_bLeaving = 0;
    // The source switch and the Bluetooth commands are skipped when source 1 already plays, so
    // re-entry does not disturb it.
    if (GetCurrentAudioSRC() != 1) {
        DebugPrintf(u"MSG:[%s::OnEnterPanel]: SwitchMediaClassSRC & SwitchAudioSRC \r\n", m_szClass);
        SwitchAudioSRC(1, 1, 400, 1);
        int on = 0;
        // Command 9 writes its answer through the pointer passed as LPARAM, so on must start at 0
        // and is read only after the call.
        SendBluetoothCommand(9, reinterpret_cast<LPARAM>(&on));
        if (on) {
            SendBluetoothCommand(3, 15);
            SendBluetoothCommand(8, kLevelNormal);
        }
    }
    SwitchMediaClassSRC(0x40002, 0);
    const WCHAR* text = GetResourceString(kStrConnectCable);
    m_btnText.SetCaption(text ? text : u"", FALSE, nullptr);
    m_bResumeArmed = 1;
    // Without a timer window no timer starts and m_bResumeTimer keeps its value, which is why
    // QuitClientPage tests that flag before KillTimer.
    if (HWND w = TimerWindow()) {
        SetTimer(w, kTimerAutoResume, kAutoResumeMs, nullptr);
        m_bResumeTimer = 1;
        m_iResumeAttempts = 0;
    }
    // Stamped last, so the delays measured from it do not include the time spent switching the
    // audio above.
    m_dwEnterTime = GetTickCount();
}

void CPanelPhoneClient::QuitClientPage(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    m_bLeaving = 1;
    if (m_bResumeTimer) {
        DebugPrintf(u"MSG:[%s::OnQuitPanel] KillTimer TIMER_AUTO_RESUME\r\n", m_szClass);
        KillTimer(TimerWindow(), kTimerAutoResume);
        m_bResumeTimer = 0;
    }
}

void CPanelPhoneClient::OnAutoResumeTimer() {
    const BOOL ok = AutoResume();
    if (!ok) ++m_iResumeAttempts;
    // The seventh refusal exceeds the limit of 6, so at 500 ms a tick the attempts end after about
    // 3.5 seconds. The counter returns to 0 for the next entry.
    if (ok || m_iResumeAttempts > kAutoResumeRetries) {
        KillTimer(TimerWindow(), kTimerAutoResume);
        m_bResumeTimer = 0;
        m_iResumeAttempts = 0;
    }
}

// Play is sent only if command 9 reports a connection and nothing is playing yet, so music already
// running is left alone.
void CPanelPhoneClient::ResumePhoneMusic() {
    int on = 0;
    SendBluetoothCommand(9, reinterpret_cast<LPARAM>(&on));
    if (!on) {
        DebugPrintf(u"MSG:[%s::AutoResume]: Do nothing\r\n", m_szClass);
    } else if (GetCurrentSrcPlayingStatus()) {
        DebugPrintf(u"MSG:[%s::AutoResume]: m_bPlayingFlag=TRUE\r\n", m_szClass);
    } else {
        DebugPrintf(u"MSG:[%s::AutoResume]: A2DP_CONTROL_PLAY\r\n", m_szClass);
        SendBluetoothCommand(3, 15);
        SendBluetoothCommand(8, kLevelNormal);
        SendBluetoothCommand(3, 1);
    }
    // Disarmed in all three cases, including "Do nothing": one entry gets one decision, not one
    // successful play.
    m_bResumeArmed = 0;
}

// For codes 207, 255, 407 and 412 the audio source is taken before the event is tested, so even an
// event that sends no command claims it. Codes 119 and 128 send their command without claiming it.
// With 407, event 8 sends 3 and event 16 sends 5; with 412 they send 4 and 6.
void CPanelPhoneClient::OnMusicKey(DWORD code, DWORD event) {
    auto ownAudio = [] {
        if (GetCurrentAudioSRC() != 1) SwitchAudioSRC(1, 0, 400, 1);
    };
    switch (code) {
    case 119:
        if (event == 1) SendBluetoothCommand(3, 2);
        break;
    case 128:
        if (event == 1) SendBluetoothCommand(3, 0);
        break;
    case 207:
    case 255:
        ownAudio();
        if (event == 1) SendBluetoothCommand(3, 1);
        break;
    case 407:
        DebugPrintf(u"MSG:[%s::OnKey] Next\r\n", m_szClass);
        ownAudio();
        if (event == 8) SendBluetoothCommand(3, 3);
        if (event == 16) SendBluetoothCommand(3, 5);
        break;
    case 412:
        DebugPrintf(u"MSG:[%s::OnKey] Prev\r\n", m_szClass);
        ownAudio();
        if (event == 8) SendBluetoothCommand(3, 4);
        if (event == 16) SendBluetoothCommand(3, 6);
        break;
    default:
        break;
    }
}

void CPanelPhoneClient::MuteWhenSource(UINT uiClass, BOOL mute) {
    // The level is touched only while the caller's class is the current source, so muting some
    // other source does not change the phone's volume.
    if (GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == uiClass) SendBluetoothCommand(8, mute ? 0 : 100);
}

void CPanelPhoneClient::OnGestureMsg(WPARAM gesture) {
    DebugPrintf(u"MSG:[%s::OnGestureMsg] idGesture[%d]\r\n", m_szClass, static_cast<int>(gesture));
    if (gesture == 52) GoHome(3);
}

void CPanelPhoneClient::OnBack() {
    DebugPrintf(u"MSG:[%s::OnBack]\r\n", m_szClass);
    GoHome();
}
