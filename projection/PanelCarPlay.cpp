// The CarPlay page: the session's messages, the phone's modes, reverse gear, power, sources,
// announcements and keys turned into the head unit's behaviour. See the header for the threads.
#include "projection/PanelCarPlay.h"

#include <GLES/gl.h>

#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/CentredText.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "home/SmartBar.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"
#include "projection/ProjectionPages.h"

namespace {

constexpr DWORD kPanelCarPlay = 0xEFFFF;
constexpr int kTexSnapshot = 10002;
constexpr int kTexWaiting = 152;
constexpr int kTexSpinner = 713;
constexpr UINT kTextConnecting = 60;
const WCHAR kSnapshotFallback[] = u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\MIREVO.jpg";
const WCHAR kSessionEvent[] = u"EVT_GSTREAMER_CARPLAY";
constexpr int kMediaBarCarPlay = 6;
constexpr DWORD kAudioSourceArm = 1;
constexpr DWORD kAudioSourceTuner = 0;
// Passed as the page parameter when the unit opens the page by itself. OnEnterPanel compares as
// unsigned, so 0 counts as a user's request, while 0x10000 or a negative parameter does not.
constexpr DWORD kNotUserRequest = 0x10000;
const WCHAR kOnCarPlayMsg[] = u"CPanelCarPlay::OnCarPlayMsg";

// Resources of the library's resource call.
enum { kScreen = 1, kMainAudio = 2 };
enum { kTake = 1, kBorrow = 3, kUnborrow = 4 };

// Falls back to 800 while the metrics still report zero, so neither the wallpaper's decoding size
// nor the snapshot's scale becomes zero.
int ScreenWidth() {
    return ScreenMetrics::Width() > 0 ? ScreenMetrics::Width() : 800;
}
int ScreenHeight() {
    return ScreenMetrics::Height() > 0 ? ScreenMetrics::Height() : 480;
}

// Single path for take, borrow and unborrow requests. Unborrow callers pass zeros for the priority
// and both constraints.
void ChangeResource(int resource, int type, int priority, int take, int borrow) {
    CCarplayApi::Get().CarplayAPIChangeResourceMode(resource, type, priority, take, borrow, 0);
}

// Unit key -> the bit it holds in the phone's key masks.
struct KeyBit {
    DWORD key;
    bool phone; // phone-key mask, else button mask
    DWORD bit;
};
// Keys 119 and 128 share bit 0x10, so the phone sees them as one button. The two masks are
// separate: 0x01 means key 164 in the button mask but 624 in the phone mask.
constexpr KeyBit kKeyBits[] = {
    {164, false, 0x01}, {407, false, 0x02}, {412, false, 0x04}, {207, false, 0x08}, {119, false, 0x10},
    {128, false, 0x10}, {624, true, 0x01},  {625, true, 0x02},  {626, true, 0x04},  {113, true, 0x08},
};
constexpr DWORD kKeySiri = 250;

} // namespace

CPanelCarPlay::CPanelCarPlay() = default;

CPanelCarPlay::~CPanelCarPlay() {
    if (m_hSessionEvent) CloseHandle(m_hSessionEvent);
}

void CPanelCarPlay::SetBars(CSmartBarVolume* volume, CSmartBarMedia* media) {
    m_pBarVolume = volume;
    m_pBarMedia = media;
}

// Points at the adapter's current modes, which may be newer than m_modes, the copy OnModes took at
// the last modes message. The timer handlers read this one because the phone may have changed its
// mind since.
const CarplayModes* CPanelCarPlay::LiveModes() const {
    return (m_pAdapter ? m_pAdapter : CCarplayAdapter::GetInstance())->GetModes();
}

// Settings live in the skin's UI context. Without a skin or a store the answer is 0, which the
// page and source tests here read as class 0, so not CarPlay.
DWORD CPanelCarPlay::Word(int index) const {
    auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr;
    return s ? s->GetWord(index) : 0;
}

void CPanelCarPlay::SetWord(int index, DWORD value) {
    if (auto* s = m_pSkin ? static_cast<CSettingsStore*>(m_pSkin->GetUIContext()) : nullptr)
        s->SetWord(index, value);
}

// Goes by the settings' current panel rather than this object's own active flag.
BOOL CPanelCarPlay::IsShown() const {
    return GET_PANEL_CLASS_ID(Word(Settings::idCurPanel)) == UI_CLASS_CARPLAY;
}

BOOL CPanelCarPlay::CurrentSourceIsCarPlay() const {
    return GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_CARPLAY;
}

void CPanelCarPlay::GoHome() {
    SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 1, 0, nullptr, 0);
}

void CPanelCarPlay::SwitchToPanel(DWORD panel, int param) {
    SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(panel)), static_cast<int>(GET_PANEL_PAGE_ID(panel)), 0,
               param, nullptr, 0);
}

// The current source's own page; home (animated) when that is CarPlay itself.
void CPanelCarPlay::SwitchToCurrentSource() {
    // Class 0 means no source is set, as after control status 0 has cleared the word in
    // OnCarPlayMsg; there is no page to open then, so home serves for it too.
    const DWORD src = Word(Settings::idCurSRC);
    if (GET_PANEL_CLASS_ID(src) == UI_CLASS_CARPLAY || GET_PANEL_CLASS_ID(src) == 0)
        GoHome();
    else
        SwitchToPanel(src);
}

// ---- set-up and drawing -----------------------------------------------------------------------------------

BOOL CPanelCarPlay::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                               HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // Auto-reset and not signalled at first. The guard keeps a second Initialize from leaking the
    // handle, which the destructor closes once.
    if (!m_hSessionEvent) m_hSessionEvent = CreateEvent(nullptr, FALSE, FALSE, kSessionEvent);
    m_snapshot.Initialize(0, this, nullptr, nullptr, FALSE); // its picture comes with the first capture
    m_waiting.Initialize(0, this, skin ? skin->GetTexture(kTexWaiting) : nullptr, nullptr, FALSE);
    m_waiting.SetUniformScale(1.4f);
    m_waiting.SetPos(0.0f, 0.0f, 0.0f, FALSE);
    m_spinner.Initialize(0, this, skin ? skin->GetTexture(kTexSpinner) : nullptr, nullptr, FALSE);
    m_spinner.SetUniformScale(1.8f);
    m_spinner.SetPos(0.0f, 0.0f, 0.0f, FALSE);
    return 1;
}

// The snapshot's texture: the skin's, else the wallpaper picture made into one at the first capture
// (a picture nobody sees until then is not decoded at start-up).
CTextureGL* CPanelCarPlay::SnapshotTexture() {
    if (CTextureGL* t = m_snapshot.GetTexture()) return t;
    if (!m_pSkin) return nullptr;
    CTextureGL* t = m_pSkin->GetTexture(kTexSnapshot);
    // The file is registered under the same texture number, so the lookup that follows finds it
    // exactly as it would find a texture of the skin.
    if (!t && m_pSkin->AddTextureFromFile(kTexSnapshot, kSnapshotFallback, ScreenWidth(), ScreenHeight(),
                                          FALSE, GL_LINEAR, FALSE, 0))
        t = m_pSkin->GetTexture(kTexSnapshot);
    if (!t) return nullptr;
    // The image had no texture until now; giving it one is what supplies the width and height
    // FitSnapshot divides by, so the order matters.
    m_snapshot.Initialize(0, this, t, nullptr, FALSE);
    FitSnapshot();
    return t;
}

// Scaled to the screen; the capture's rows come top first, as the texture draws them, so unlike a
// read-back of the GL frame it needs no turn.
void CPanelCarPlay::FitSnapshot() {
    // Both axes scale separately, so the picture fills the screen even if its proportions differ:
    // 800x480 on a 1024x600 screen gives 1.28 and 1.25. An image without a size is left unscaled,
    // which avoids a division by zero.
    if (m_snapshot.GetWidth() > 0 && m_snapshot.GetHeight() > 0)
        m_snapshot.SetScale(static_cast<float>(ScreenWidth()) / static_cast<float>(m_snapshot.GetWidth()),
                            static_cast<float>(ScreenHeight()) / static_cast<float>(m_snapshot.GetHeight()),
                            1.0f, FALSE);
    m_snapshot.SetPos(0.0f, 0.0f, 0.0f, FALSE);
}

// Once the phone's video is connected the page counts as settled, even if its fade is still
// running.
BOOL CPanelCarPlay::IsAnimationDone() {
    return CPanelGL::IsAnimationDone() || m_bVideoConnected;
}

void CPanelCarPlay::Render() {
    if (!BeginRender()) return;
    // The last picture is drawn only when the page asked the phone for its UI; otherwise the frame
    // is dark grey, with the waiting picture added while the control status is 0.
    if (m_bSnapshot && m_bRequestUI) {
        m_snapshot.SetAlpha(GetAlpha(), FALSE);
        m_snapshot.Render();
    } else {
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (m_iControlStatus == 0) {
            m_waiting.SetAlpha(GetAlpha(), FALSE);
            m_waiting.Render();
            // Five degrees per drawn frame make a full turn in 72 frames; at 360 the angle starts
            // again from 0. It is negated below to set the direction of the turn.
            m_fSpinnerAngle += 5.0f;
            if (m_fSpinnerAngle >= 360.0f) m_fSpinnerAngle = 0.0f;
            Transform t = m_spinner.GetCurrentTransform();
            t.rz = -m_fSpinnerAngle;
            m_spinner.SetTransform(t);
            m_spinner.SetAlpha(GetAlpha(), FALSE);
            m_spinner.Render();
            DrawCentredLine(GetTextObject(), this, GetResourceStringOr(kTextConnecting, u"Connecting..."),
                            -160.0f * ScreenMetrics::ScaleY(), 1.0f, GetAlpha(), 780);
        }
    }
    // The library's window is composed over each presented frame on this platform, so the page
    // keeps presenting while the phone's picture shows (a display that mixes it by itself would
    // stop swapping here).
    SetRefreshInterval(m_bStarted && IsConnected() ? 500 : 50);
    // The start is polled from drawing, 400 ms after entry at the earliest. StartCarPlay leaves
    // m_bStarted at 0 while there is no session, so each later frame tries again until one exists.
    // The unsigned subtraction stays right when the tick count wraps.
    if (IsActive() && !m_bStarted && GetTickCount() - m_dwEnterTime > 400) StartCarPlay();
    EndRender();
}

// ---- entering and leaving ---------------------------------------------------------------------------------

void CPanelCarPlay::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    // A non-zero type fades the page in from 0.1; otherwise it is opaque at once, which also ends
    // any transparency left by the fade in OnQuitPanel.
    if (type) {
        SetAlpha(0.1f, FALSE);
        SetAlpha(1.0f, TRUE);
    } else {
        SetAlpha(1.0f, FALSE);
    }
    SetTouchBeepPending(1);
    m_dwEnterTime = GetTickCount();
    m_bRequestUI = static_cast<DWORD>(param) < kNotUserRequest;
    if (m_pBarVolume) {
        m_pBarVolume->Show(FALSE, 5000);
        // Before the video is up the volume bar stays disabled; message 5 enables both bars when
        // it connects, and OnQuitPanel does so in any case.
        m_pBarVolume->SetEnabled(m_bVideoConnected);
    }
    if (m_pBarMedia) {
        m_pBarMedia->Show(FALSE, 5000);
        m_pBarMedia->SetEnabled(0);
    }
    // Navigation speech is not switched on during a call of the unit's own, nor when its setting
    // is 1.
    if (static_cast<DWORD>(GetID()) == kPanelCarPlay && !m_bNativePhoneCall &&
        Word(Settings::idNaviSpeechConfig) != 1) {
        DebugPrintf(u"MSG:[%s]: =>EnableNaviSpeech TRUE\r\n", u"CPanelCarPlay::OnEnterPanel");
        EnableNaviSpeech(1, 0);
    }
}

void CPanelCarPlay::OnQuitPanel(int param, int type, CObjectGL* reference) {
    DebugPrintf(u"CPanelCarPlay::OnQuitPanel iParam:%d, idAni %d\r\n", param, type);
    const DWORD now = GetTickCount();
    // The capture has to come before StopCarPlay hides the phone's window. For 2 s after a call an
    // existing snapshot is kept: 1500 ms after the end with m_bSnapshot set nothing is captured,
    // but without one the capture is made anyway.
    if (m_bVideoConnected && !m_bPhoneCallActive && (now - m_dwCallEndTime > 2000 || !m_bSnapshot)) {
        if (CTextureGL* t = SnapshotTexture(); t && t->CaptureScreen()) m_bSnapshot = 1;
    }
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    StopCarPlay();
    if (m_pBarVolume) m_pBarVolume->SetEnabled(1);
    if (m_pBarMedia) m_pBarMedia->SetEnabled(1);
    // Only setting 2 turns navigation speech off again on leaving; with the other settings it
    // stays as it was.
    if (static_cast<DWORD>(GetID()) == kPanelCarPlay && Word(Settings::idNaviSpeechConfig) == 2)
        EnableNaviSpeech(0, 1);
}

void CPanelCarPlay::OnBack() {
    GoHome();
}

// Refuses to leave while a start is settling. If the page was entered at 1000 and the requested
// video connected at 1700, the answer is no until 2100 and yes from 2101. The answer is also
// stored through SetCanQuit, so code that must leave regardless sets it back to 1 first.
BOOL CPanelCarPlay::CanQuit() {
    const DWORD now = GetTickCount();
    BOOL can = 1;
    if (now - m_dwEnterTime < 500)
        can = 0;
    else if (m_iControlStatus && m_bUIRequested &&
             (m_bVideoConnected ? now - m_dwVideoConnectTime <= 400 : now - m_dwEnterTime <= 500))
        can = 0;
    SetCanQuit(can);
    return can;
}

void CPanelCarPlay::StartCarPlay() {
    if (!IsConnected() || m_bStarted) return;
    DebugPrintf(u"++++CPanelCarPlay:: StartCarPlay, requestui=%d \r\n", m_bRequestUI);
    // Set even when no UI is requested, since Render would otherwise call this again on every
    // frame.
    m_bStarted = 1;
    if (!m_bRequestUI) return;
    m_bUIRequested = 1;
    // A screen still borrowed for the power state is given back first, so that the phone can show
    // the UI asked for next. The flag stays set, and OnSystemPowerStateDone clears it.
    if (m_bBorrowedForPower) ChangeResource(kScreen, kUnborrow, 0, 0, 0);
    CCarplayApi::Get().CarplayAPIRequestUI("");
}

void CPanelCarPlay::StopCarPlay() {
    // Both flags are cleared before the session test, so a lost session still leaves the page
    // ready for a new start.
    m_bStarted = 0;
    m_bUIRequested = 0;
    if (!IsConnected()) return;
    CCarplayApi::Get().CarplayAPIShowWindow(0);
    // Only a screen the phone held at the last modes message has to be claimed. With power state 1
    // the unit takes it; in any other state it borrows screen and main audio, which can be handed
    // back later.
    if (m_modes.screen != 1) return;
    if (GetPowerState() == 1) {
        DebugPrintf(u"++++CPanelCarPlay:: StopCarPlay , need take screen\r\n");
        ChangeResource(kScreen, kTake, 500, 500, 100);
    } else {
        DebugPrintf(u"++++CPanelCarPlay:: StopCarPlay , power off, need Borrow Screen&MainAudio\r\n");
        ChangeResource(kScreen, kBorrow, 500, 0, 500);
        ChangeResource(kMainAudio, kBorrow, 500, 0, 500);
    }
}

// ---- the unit's notices -----------------------------------------------------------------------------------

void CPanelCarPlay::OnSRCChanged(DWORD source) {
    DebugPrintf(u"CPanelCarPlay::OnSRCChanged 0x%x, TA:%d\r\n", static_cast<unsigned>(source),
                m_bTrafficAnnouncement);
    // The switch to CarPlay is ignored, because taking the main audio here would pull it away from
    // the phone that has just received it.
    if (GET_PANEL_CLASS_ID(source) == UI_CLASS_CARPLAY) return;
    // A non-zero value means a source is waiting to be resumed after the phone's audio. A new
    // choice replaces it, so the resume follows the latest one; a change during a traffic
    // announcement is temporary and is not remembered.
    if (!m_bTrafficAnnouncement && m_dwSourceBeforeAudio) m_dwSourceBeforeAudio = source;
    // A change to the radio during an announcement takes nothing, because OnNotifyRdsTAStatus
    // borrows the audio for that case and returns it at the end.
    if (IsConnected() && (!m_bTrafficAnnouncement || GET_PANEL_CLASS_ID(source) != UI_CLASS_RADIO))
        ChangeResource(kMainAudio, kTake, 500, 500, 100);
}

void CPanelCarPlay::OnNotifyRdsTAStatus(BOOL ta) {
    DebugPrintf(u"CPanelCarPlay::OnNotifyRdsTAStatus: %d\r\n", ta);
    // Stored before the session test, because OnSRCChanged and AutoSwitchNativeUI rely on the flag
    // whether or not the phone was connected when the announcement began.
    m_bTrafficAnnouncement = ta ? 1 : 0;
    if (!IsConnected()) return;
    if (m_bTrafficAnnouncement)
        ChangeResource(kMainAudio, kBorrow, 100, 0, 100);
    else
        ChangeResource(kMainAudio, kUnborrow, 0, 0, 0);
}

void CPanelCarPlay::OnReverseModeChange(BOOL reverse) {
    CPanelGL::OnReverseModeChange(reverse);
    if (!IsConnected() || GetPowerState() != 1) return;
    if (reverse) {
        ChangeResource(kScreen, kBorrow, 500, 0, 1000);
        DebugPrintf(u"===CarplayAPIBorrowScreen===\r\n");
        return;
    }
    const DWORD shown = Word(Settings::idCurPanel);
    // With a page of class 37 showing, the end of reverse leaves the screen borrowed and notes no
    // page to restore.
    if (GET_PANEL_CLASS_ID(shown) == 37) return;
    DebugPrintf(u"===CarplayAPIUnborrowScreen===\r\n");
    ChangeResource(kScreen, kUnborrow, 0, 0, 0);
    // A phone call still running brings the CarPlay page back. The page shown until now is
    // remembered, and OnModes returns to it when the call ends.
    if (m_bPhoneCallActive) {
        m_dwPageToRestore = shown;
        SwitchPage(UI_CLASS_CARPLAY, PANEL_PAGE_WRAPPER, 0, 0, nullptr, 0);
    }
}

void CPanelCarPlay::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
}

void CPanelCarPlay::OnSystemPowerStateDone(int state) {
    DebugPrintf(u"MSG:[CPanelCarPlay::OnSystemPowerStateDone]: idState:%d\r\n", state);
    if (!IsConnected()) return;
    // State 0 gives back only what state 3 borrowed, while state 1 gives back unconditionally.
    // State 3 sets the flag that StartCarPlay also consults.
    if (state == 0) {
        if (!m_bBorrowedForPower) return;
        DebugPrintf(
            u"MSG:[CPanelCarPlay::OnSystemPowerStateDone]:  SYS_POWER_OFF UnBorrow Screen&MainAudio\r\n");
        m_bBorrowedForPower = 0;
        ChangeResource(kScreen, kUnborrow, 0, 0, 0);
        ChangeResource(kMainAudio, kUnborrow, 0, 0, 0);
    } else if (state == 1) {
        m_bBorrowedForPower = 0;
        ChangeResource(kScreen, kUnborrow, 0, 0, 0);
        ChangeResource(kMainAudio, kUnborrow, 0, 0, 0);
    } else if (state == 3) {
        m_bBorrowedForPower = 1;
        ChangeResource(kScreen, kBorrow, 500, 0, 500);
        ChangeResource(kMainAudio, kBorrow, 500, 0, 500);
    }
}

void CPanelCarPlay::OnParkingBrakeChange(BOOL engaged) {
    CPanelGL::OnParkingBrakeChange(engaged);
    (m_pAdapter ? m_pAdapter : CCarplayAdapter::GetInstance())->SetLimitedUI(!engaged);
}

void CPanelCarPlay::OnSpeechStart() {
    m_bNativeSpeech = 1;
}

void CPanelCarPlay::OnSpeechTerminate() {
    m_bNativeSpeech = 0;
}

// This is the unit's own call state, kept apart from m_bPhoneCallActive, which follows the phone's
// modes. It holds back navigation speech on entry and the switch to the radio for an announcement.
void CPanelCarPlay::OnPhoneCallState(BOOL active, LPARAM) {
    m_bNativePhoneCall = active ? 1 : 0;
}

// Before the adapter has started the library, its start-up hands the library the flag.
void CPanelCarPlay::SetNightMode(BOOL night) {
    m_bNight = night ? 1 : 0;
    CCarplayAdapter* adapter = m_pAdapter ? m_pAdapter : CCarplayAdapter::GetInstance();
    adapter->SetNightModeFlag(m_bNight);
    if (adapter->IsInitialized()) CCarplayApi::Get().CarplayAPISetNightMode(m_bNight, 0);
}

// ---- keys -------------------------------------------------------------------------------------------------

BOOL CPanelCarPlay::OnKey(DWORD code, DWORD event) {
    if (code == kKeySiri) {
        // Event 2 is a press and 1 a release, as in the masks below. They become actions 1 and 3,
        // event 16 becomes action 2, and other events are swallowed without a call.
        const int action = event == 2 ? 1 : event == 1 ? 3 : event == 16 ? 2 : 0;
        if (action) CCarplayApi::Get().CarplayAPIRequestSiri(action, 0);
        return 1;
    }
    if (event != 1 && event != 2) return 1;
    // The phone receives the whole mask of held keys, not single strokes: with 625 and 626 held it
    // gets 0x06, and releasing 625 sends 0x04. A key missing from the table sends nothing but
    // still counts as handled.
    for (const KeyBit& k : kKeyBits) {
        if (k.key != code) continue;
        if (k.phone) {
            m_dwPhoneKeys = event == 2 ? (m_dwPhoneKeys | k.bit) : (m_dwPhoneKeys & ~k.bit);
            CCarplayApi::Get().CarplayAPIPhoneKey(m_dwPhoneKeys);
        } else {
            m_byButtons = static_cast<BYTE>(event == 2 ? (m_byButtons | k.bit) : (m_byButtons & ~k.bit));
            CCarplayApi::Get().CarplayAPIButtonKey(m_byButtons);
        }
        break;
    }
    return 1;
}

// ---- the session's messages -------------------------------------------------------------------------------

void CPanelCarPlay::ResetMediaBar(BOOL stateWord) {
    if (!m_pBarMedia) return;
    m_pBarMedia->m_iKind = 0;
    if (stateWord) m_pBarMedia->m_bPlaying = 0;
    m_pBarMedia->m_bDirty = 1;
}

// The phone's call, Siri, statuses, navigation and audio: gone with the session.
void CPanelCarPlay::EndSessionStates() {
    m_bPhoneCallActive = 0;
    m_bSiriActive = 0;
    m_iStatus3 = m_iStatus4 = 0;
    m_bNavigation = 0;
    m_bAudioTaken = 0;
}

void CPanelCarPlay::OnCarPlayMsg(int code, int value) {
    switch (code) {
    case 1: {
        m_iSessionState = value;
        // The named event's data tells its readers whether a session exists: 1 with one, 0
        // without.
        if (m_hSessionEvent) ResetEvent(m_hSessionEvent);
        if (value) {
            if (m_hSessionEvent) SetEventData(m_hSessionEvent, 1);
            return;
        }
        if (m_hSessionEvent) SetEventData(m_hSessionEvent, 0);
        // Lifts a refusal left by CanQuit, so the page can be left although its settling time may
        // not be over.
        SetCanQuit(1);
        m_iControlStatus = 0;
        m_bVideoConnected = 0;
        m_bSnapshot = 0;
        StopCarPlay();
        // The rest of the unit still believes in a running call or Siri session, so both are ended
        // by message before EndSessionStates drops the flags.
        if (m_bPhoneCallActive) PostMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 0, 0x10000);
        if (m_bSiriActive) PostMessage(g_hUIWnd, WM_SR_NOTIFY, 0, 0);
        EndSessionStates();
        if (!IsShown()) return;
        const DWORD before = static_cast<DWORD>(GetPrevPanel());
        const DWORD cls = GET_PANEL_CLASS_ID(before);
        const DWORD src = Word(Settings::idCurSRC);
        // Goes back to the previous page unless it belongs to an audio source that is no longer
        // current. If the user came from the radio page but another source plays now, that
        // source's page opens instead. Home is the answer when CarPlay is the source or the
        // previous page is not one to return to.
        if (!CurrentSourceIsCarPlay() && IsReturnPageClass(cls)) {
            if (!IsAudioSourcePanel(before) || cls == GET_PANEL_CLASS_ID(src))
                SwitchToPanel(before);
            else
                SwitchToPanel(src);
        } else {
            GoHome();
        }
        return;
    }
    case 2:
        DebugPrintf(u"MSG:[%s]: CARPLAY_CONTROL_STATUS: %d\r\n", kOnCarPlayMsg, value);
        m_iControlStatus = value;
        // A non-zero status is only recorded; the clean-up below is for the loss of the control
        // connection.
        if (value) return;
        if (m_pBarMedia && m_pBarMedia->m_iKind == kMediaBarCarPlay) ResetMediaBar(FALSE);
        if (CurrentSourceIsCarPlay()) {
            // CarPlay cannot stay the current source without its connection, so the word is
            // emptied; SwitchToCurrentSource then leads home.
            SetWord(Settings::idCurSRC, 0);
            ResetMediaBar(TRUE);
        }
        EndSessionStates();
        if (IsShown()) {
            DebugPrintf(u"##CarPlay Control disconnect, quit carplay page.\r\n");
            GoHome();
        }
        return;
    case 3:
        m_iStatus3 = value ? 1 : 0;
        return;
    case 4:
        m_iStatus4 = value ? 1 : 0;
        return;
    case 5:
        DebugPrintf(u"##CarPlay Video connect: %d\r\n", value);
        m_dwVideoConnectTime = GetTickCount();
        m_bVideoConnected = value;
        if (value != 1) return;
        // The phone's picture is already there, so the page opens with kNotUserRequest and
        // StartCarPlay will not ask for the UI again.
        if (!IsShown()) SwitchPage(UI_CLASS_CARPLAY, PANEL_PAGE_WRAPPER, 0, kNotUserRequest, nullptr, 0);
        if (m_pBarVolume) m_pBarVolume->SetEnabled(1);
        if (m_pBarMedia) m_pBarMedia->SetEnabled(1);
        return;
    case 6:
        OnModes();
        return;
    case 7:
        if (IsShown()) GoHome();
        return;
    default:
        return;
    }
}

void CPanelCarPlay::OnModes() {
    // A copy, so that all the steps below decide on the same values even if the adapter's modes
    // change meanwhile.
    const CarplayModes m = *LiveModes();
    if (m.screen != m_modes.screen || m.mainAudio != m_modes.mainAudio || m.phoneCall != m_modes.phoneCall ||
        m.speech != m_modes.speech || m.speechMode != m_modes.speechMode ||
        m.navigation != m_modes.navigation)
        DebugPrintf(u"##v=%d, a=%d, p=%d, s=%d, s.m=%d, n=%d\r\n", m.screen, m.mainAudio, m.phoneCall,
                    m.speech, m.speechMode, m.navigation);
    m_modes = m;
    const DWORD now = GetTickCount();

    // 1. The phone's call.
    if (m.phoneCall == 1) {
        // The modes arrive as states, not as events; the flag turns them into one notice at the
        // start of a call and one at its end.
        if (!m_bPhoneCallActive) {
            m_bPhoneCallActive = 1;
            PostMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 1, 0x10001);
        }
    } else if (m_bPhoneCallActive) {
        m_bPhoneCallActive = 0;
        m_dwCallEndTime = now;
        PostMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 0, 0x10000);
        // Set only when reverse gear ended during a call. The page is restored for classes below
        // 27 other than 16, and not while Siri is active; in every case it is then forgotten, so a
        // later call cannot bring it back.
        if (m_dwPageToRestore) {
            SetCanQuit(1);
            const DWORD cls = GET_PANEL_CLASS_ID(m_dwPageToRestore);
            if (!m_bSiriActive && cls < 27 && cls != 16) SwitchToPanel(m_dwPageToRestore);
            m_dwPageToRestore = 0;
        }
    }
    // 2. Siri.
    m_dwSiriChangeTime = now;
    if (m.speech == 1) {
        if (!m_bSiriActive && !m_bPhoneCallActive) {
            m_bSiriActive = 1;
            SendMessage(g_hUIWnd, WM_SR_NOTIFY, 1, 0);
        }
    } else if (m_bSiriActive) {
        // The flag stays set for now. AutoQuitSiri clears it after the delay if speech has not
        // resumed, so a short gap between two utterances does not end the Siri session.
        SendMessage(g_hUIWnd, WM_SR_NOTIFY, 0, 1);
        SetTimer(g_hUIWnd, TIMER_CARPLAY_113, 400, nullptr);
    }
    // 3. The main audio.
    if (m.mainAudio == 1) {
        // Sound belonging to Siri or a call does not make CarPlay the source. Otherwise the claim
        // is noted here and the actual switch waits for the first tick of OnScreenCheckTimer, 100
        // ms later.
        if (!m_bAudioTaken && !m_bSiriActive && !m_bPhoneCallActive) {
            m_iScreenCheckTicks = 0;
            SetTimer(g_hUIWnd, TIMER_CARPLAY_127, 100, nullptr);
            m_bAudioTaken = 1;
            // The source to go back to; when CarPlay is current already, the earlier value is left
            // alone.
            if (!CurrentSourceIsCarPlay()) m_dwSourceBeforeAudio = Word(Settings::idCurSRC);
        }
    } else if (m.mainAudio == 2 && m_bAudioTaken) {
        m_bAudioTaken = 0;
        // While Siri is active the remembered source is kept for later. Without a session or with
        // the power state other than 1 it is forgotten without a switch, so nothing starts playing
        // then.
        if (m_dwSourceBeforeAudio && !m_bSiriActive) {
            if (m_iSessionState && GetPowerState() == 1) {
                SwitchMediaClassSRC(m_dwSourceBeforeAudio, 0, u"CPanelCarPlay::OnCarPlayMsg");
                PressResumeKey();
            }
            m_dwSourceBeforeAudio = 0;
        }
    }
    // 4. The screen.
    m_dwScreenChangeTime = now;
    if (m.screen == 1) {
        // Delayed rather than immediate in both directions, so a brief change of the screen's
        // owner need not flip pages.
        if (!IsShown()) SetTimer(g_hUIWnd, TIMER_SWITCH_CARPLAY_SCREEN, 200, nullptr);
    } else if (IsShown()) {
        SetTimer(g_hUIWnd, TIMER_CARPLAY_129, 1200, nullptr);
    }
    // 5. Navigation.
    m_bNavigation = m.navigation == 1;
}

// ---- timers -----------------------------------------------------------------------------------------------

void CPanelCarPlay::AutoQuitSiri() {
    // Every modes message renews the stamp. If one came 150 ms ago this returns with the timer
    // still running, and the next tick tries again.
    if (GetTickCount() - m_dwSiriChangeTime < 200) {
        DebugPrintf(u"#### AutoQuitSiri failed, time not arrive\r\n");
        return;
    }
    const CarplayModes& m = *LiveModes();
    DebugPrintf(u"#### AutoQuitSiri speech=%d, mode=%d####\r\n", m.speech, m.speechMode);
    KillTimer(g_hUIWnd, TIMER_CARPLAY_113);
    // If speech is back at 1 the flag stays and Siri goes on; otherwise the final notice goes out,
    // with 0 as its last argument where OnModes sent 1.
    if (m.speech != 1 && m_bSiriActive) {
        m_bSiriActive = 0;
        SendMessage(g_hUIWnd, WM_SR_NOTIFY, 0, 0);
    }
}

void CPanelCarPlay::AutoSwitchNativeUI() {
    if (GetTickCount() - m_dwScreenChangeTime < 800) {
        DebugPrintf(u"#### AutoSwitchNativeUI failed, time not arrive\r\n");
        return;
    }
    const CarplayModes& m = *LiveModes();
    DebugPrintf(u"#### AutoSwitchNativeUI screen=%d, audio=%d ####\r\n", m.screen, m.mainAudio);
    // Only a screen now held by the unit lets its own pages come forward; the phone may have taken
    // it back since the change.
    if (m.screen != 2) return;
    // Placed before the IsShown test, so an announcement brings up the radio from any page, unless
    // the unit has a call of its own.
    if (m_bTrafficAnnouncement && !m_bNativePhoneCall) {
        SwitchAudioSRC(kAudioSourceTuner, 1, 400, 1);
        SwitchPage(UI_CLASS_RADIO, 0, 0, kNotUserRequest, nullptr, 0);
        return;
    }
    if (!IsShown()) return;
    const DWORD before = static_cast<DWORD>(GetPrevPanel());
    const DWORD cls = GET_PANEL_CLASS_ID(before);
    const DWORD src = Word(Settings::idCurSRC);
    // While the phone's audio goes on, returning to a source's page would show a source that is
    // not playing; only a navigation page is returned to, otherwise home.
    if ((CurrentSourceIsCarPlay() && m_bAudioTaken && IsAudioSourcePanel(before)) || m.mainAudio == 1) {
        if (cls == UI_CLASS_NAVI)
            SwitchToPanel(before);
        else
            GoHome();
    } else if (!IsReturnPageClass(cls)) {
        GoHome();
    } else if (IsAudioSourcePanel(before) && cls != GET_PANEL_CLASS_ID(src)) {
        // The previous page belongs to a source replaced in the meantime, so the page of the
        // current source is shown instead.
        SwitchToCurrentSource();
    } else {
        SwitchToPanel(before);
    }
}

// Counts the 100 ms ticks started by OnModes: tick 1 switches the source, tick 10, about a second
// in, checks the page, and tick 11 stops the timer. Leaving power state 1 stops it early.
void CPanelCarPlay::OnScreenCheckTimer() {
    ++m_iScreenCheckTicks;
    if (m_iScreenCheckTicks >= 11 || GetPowerState() != 1) {
        KillTimer(g_hUIWnd, TIMER_CARPLAY_127);
        return;
    }
    const CarplayModes& m = *LiveModes();
    if (m_iScreenCheckTicks == 1) {
        if (m_bPhoneCallActive || m_bSiriActive || m.mainAudio != 1) {
            // The phone gave the audio up again, or a call or Siri took over, within the first 100
            // ms. Dropping the claim lets a later modes message start the sequence anew.
            m_bAudioTaken = 0;
        } else if (!(CurrentSourceIsCarPlay() && GetCurrentAudioSRC() == kAudioSourceArm)) {
            // Skipped only if both the source word and the audio path already point to CarPlay; if
            // either differs, both are set and a mute message is sent.
            SwitchMediaClassSRC(kPanelCarPlay, 1, u"CPanelCarPlay::OnScreenCheckTimer");
            SwitchAudioSRC(kAudioSourceArm, 1, 400, 1);
            SendMuteMsg(0, 0, 43, 0, 100);
        }
    } else if (m_iScreenCheckTicks == 10) {
        const DWORD cls = GET_PANEL_CLASS_ID(Word(Settings::idCurPanel));
        const bool sourcePage =
            cls == 2 || cls == 3 || cls == 4 || cls == 5 || cls == 6 || cls == 12 || cls == 13 || cls == 21;
        // A page of another source still showing after about a second would not match what the
        // phone plays or displays, so it gives way to home.
        if ((m.mainAudio == 1 || m.screen == 1) && sourcePage) GoHome();
    }
}
