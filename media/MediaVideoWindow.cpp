// The media controller's video window: the engine draws a video's pictures into it over the GL
// screen, and the controller places, shows and hides it by the full-screen and driving rules.
// The decoder is announced to the unit's other programs through the named event.
#include <memory>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "home/SmartBar.h"
#include "media/MediaMessages.h"
#include "media/PanelMediaMain.h"
#include "media/PanelMediaWrapper.h"
#include "platform/DisplayEscape.h"
#include "platform/Registry.h"
#include "projection/CarplayAdapter.h"

namespace {

constexpr DWORD kDefaultColorKey = 0x080808;
constexpr DWORD kMainPage = 0x20000;
constexpr DWORD kGestureScroll = 8, kGestureSelect = 10;

// The colour the engine's overlay shows through: HKCU "SOFTWARE\Gstreamer\" "VideoColorKey".
DWORD ReadColorKey() {
    HKEY key = nullptr;
    DWORD value = kDefaultColorKey;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Gstreamer\\", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, v = 0, size = sizeof v;
        // The default stays when the key or value is missing or the value is not exactly the size
        // of a DWORD.
        if (RegQueryValueEx(key, u"VideoColorKey", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) ==
                ERROR_SUCCESS &&
            size == sizeof v)
            value = v;
        RegCloseKey(key);
    }
    return value;
}

// Made with the first erase and kept for the life of the process.
HBRUSH g_colorKeyBrush = nullptr;

// Without a GUI object this is false, so it does not hold the video back.
bool UIAnimating() {
    return g_pGUI && !g_pGUI->IsCurPanelVisible();
}

} // namespace

// ---- the window ---------------------------------------------------------------------------------------

bool CPanelMediaWrapper::HandleVideoWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                                  LRESULT* result) {
    *result = 0;
    // Returning true means the message is dealt with and *result is the answer; false leaves it to
    // the caller.
    switch (msg) {
    case WM_CREATE:
        // The create parameter is the controller that CreateVideoWindow passes. Until it is stored
        // here the window data is 0, which is why the later cases test the pointer.
        if (lParam)
            SetWindowLongPtr(
                hWnd, GWL_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn, but the pair marks the area as painted; without it Windows would keep
        // sending WM_PAINT.
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return true;
    }
    case WM_ERASEBKGND: {
        const DWORD key = ReadColorKey();
        DebugPrintf(u"MSG:[CPanelMediaWrapper::VideoWndProc] VideoWndProc WM_ERASEBKGND GET VideoColorKey: "
                    u"0x%x \r\n",
                    key);
        if (!g_colorKeyBrush) g_colorKeyBrush = CreateSolidBrush(key);
        RECT rc;
        GetClientRect(hWnd, &rc);
        // FillRect already leaves out the bottom edge, so this keeps one more row unfilled: at a
        // height of 480, rows 0 to 478 are filled.
        rc.bottom -= 1;
        if (wParam && g_colorKeyBrush) FillRect(reinterpret_cast<HDC>(wParam), &rc, g_colorKeyBrush);
        *result = 1;
        return true;
    }
    // This is how PostMediaVideoSize reaches the controller: other threads post the message and
    // the change is made on the window's own thread.
    case CPanelMediaWrapper::MSG_VIDEO_SIZE:
        if (auto* self = reinterpret_cast<CPanelMediaWrapper*>(GetWindowLongPtr(hWnd, GWL_USERDATA)))
            self->SetVideoFullScreen(wParam ? 1 : 0);
        return true;
    case WM_GESTURE:
        if (auto* self = reinterpret_cast<CPanelMediaWrapper*>(GetWindowLongPtr(hWnd, GWL_USERDATA)))
            self->OnVideoGesture(lParam);
        return true;
    case WM_DESTROY:
    case WM_SETCURSOR:
    case WM_COMMAND:
        return true;
    default:
        return false;
    }
}

HWND CPanelMediaWrapper::CreateVideoWindow(HINSTANCE hInstance, HWND uiWindow) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &CPanelMediaWrapper::VideoWndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = u"QUOR_VIDEO_WINDOW";
    RegisterClass(&wc);
    // A child of the program's top-level window beside the GL window, so it can stand above it.
    HWND top = uiWindow ? ::GetParent(uiWindow) : nullptr;
    // Created at 1 by 1 and without WS_VISIBLE, so it stays unseen until it is sized and shown. A
    // child needs a parent, hence the popup style when there is none.
    return CreateWindowEx(0x04000000, u"QUOR_VIDEO_WINDOW", u"Player Video Window", top ? WS_CHILD : WS_POPUP,
                          0, 0, 1, 1, top, nullptr, hInstance, this);
}

void CPanelMediaWrapper::GetNormalVideoRect(RECT* rc) {
    // On an 800 by 480 screen this gives left 125, top 10, right 675, bottom 340: margins of 125
    // at the sides, 10 above and 140 below.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    *rc = RECT{125, 10, 125 + (w - 250), 10 + (h - (140 * h / 480 + 10))};
}

void CPanelMediaWrapper::GetFullScreenVideoRect(RECT* rc) {
    *rc = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void CPanelMediaWrapper::UpdateVideoOutput() {
    if (m_pVideo && MayTouchPlayer()) m_pVideo->Update();
}

void CPanelMediaWrapper::ShowVideoWindow(BOOL show) {
    if (!m_hVideoWnd) return;
    // Records what was asked for: with an audio-only file the flag is set although the window is
    // not brought up.
    m_bVideoShown = show;
    if (!show)
        SetWindowPos(m_hVideoWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
    else if (!m_bAudioOnly)
        SetWindowPos(m_hVideoWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateVideoOutput();
}

void CPanelMediaWrapper::HideVolumeBarForVideo() {
    if (!IsAudioMuted() && m_pBarVolume && m_pBarVolume->m_bShown) m_pBarVolume->Show(0, 5000);
}

void CPanelMediaWrapper::SetVideoFullScreen(int mode) {
    if (m_bAudioOnly || !m_hVideoWnd) return;
    HideVolumeBarForVideo();
    RECT rc;
    // Mode 1 is full screen, 2 switches between the two sizes, and any other value is the normal
    // size.
    if (mode == 1 || (mode == 2 && !m_bFullScreen)) {
        GetFullScreenVideoRect(&rc);
        m_bFullScreen = 1;
    } else {
        GetNormalVideoRect(&rc);
        m_bFullScreen = 0;
    }
    MoveWindow(m_hVideoWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    // A change of size counts as a user action, so after a return to normal AutoDisplayVideo waits
    // the whole delay before enlarging again.
    m_dwLastUserCmd = GetTickCount();
    if (m_pMain) m_pMain->SetFullScreen(m_bFullScreen);
    UpdateVideoOutput();
}

// A step of the progress timer.
void CPanelMediaWrapper::AutoDisplayVideo() {
    // Only a playing video: a paused one keeps its controls in view.
    if (m_bOpeningFile || m_bBrowsing || !m_bFileLoaded || !m_pPlayer || !m_bHasMediaStream || !m_bPlaying ||
        m_bAudioOnly || UIAnimating() || Word(Settings::idCurPanel) != kMainPage || !GetParkingBrake() ||
        IsReverse())
        return;
    // Since the conditions above are tested at each step, a window hidden for the brake or reverse
    // gear comes back by itself once they hold again.
    if (!m_bVideoShown) {
        HideVolumeBarForVideo();
        ShowVideoWindow(1);
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
    // is 512.
    if (!m_bFullScreen && GetTickCount() - m_dwLastUserCmd > kAutoFullScreenMs) SetVideoFullScreen(1);
}

void CPanelMediaWrapper::OnParkingBrakeChange(BOOL engaged) {
    CPanelGL::OnParkingBrakeChange(engaged);
    if (m_pMain) m_pMain->SetDrivingWarning(!engaged);
    if (engaged) {
        // Never over the rear picture: reverse gear keeps the window hidden until it ends.
        if (Word(Settings::idCurPanel) == kMainPage && m_bHasMediaStream && !m_bAudioOnly && !UIAnimating() &&
            !IsReverse() && !m_bVideoShown)
            ShowVideoWindow(1);
    } else if (m_bVideoShown) {
        // Only the picture goes when the brake is released; playback is not touched here.
        ShowVideoWindow(0);
    }
}

void CPanelMediaWrapper::OnReverseModeChange(BOOL reverse) {
    CPanelGL::OnReverseModeChange(reverse);
    if (reverse && m_pMain) m_pMain->StopPlayNextFFStatus();
    // Hides the window both when reverse begins and when it ends; AutoDisplayVideo shows it again
    // for a playing video.
    if (m_bHasMediaStream && !m_bAudioOnly) ShowVideoWindow(0);
}

void CPanelMediaWrapper::OnVideoGesture(LPARAM gesture) {
    if (m_pBarVolume && m_pBarVolume->m_bShown) return;
    GESTUREINFO gi{};
    // GetGestureInfo fails unless the size is filled in beforehand.
    gi.cbSize = sizeof gi;
    if (!GetGestureInfo(reinterpret_cast<HGESTUREINFO>(gesture), &gi)) return;
    if (gi.dwID == kGestureScroll) {
        // The upper half of the arguments holds the speed in its low word and the direction in the
        // four bits above. For 0x000205DC00000000 the speed is 1500 and the direction 2, so in
        // full screen the first command is sent.
        const auto velocity = static_cast<int16_t>(gi.ullArguments >> 32 & 0xFFFF);
        const unsigned direction = static_cast<unsigned>(gi.ullArguments >> 48 & 0xF);
        if (!m_bFullScreen || velocity <= 1000) return;
        if (direction == 2)
            OnMediaPlayerCommand(4, 0x1000003);
        else if (direction == 4)
            OnMediaPlayerCommand(4, 0x1000004);
    } else if (gi.dwID == kGestureSelect) {
        const DWORD now = GetTickCount();
        // A tap too soon after the last accepted one is ignored and does not restart the gap.
        // m_bTapSeen lets the very first tap through whatever the tick count is.
        if (m_bTapSeen && now - m_dwLastTap < kTapGapMs) return;
        m_bTapSeen = 1;
        m_dwLastTap = now;
        if (GetEngineRoot()) SetVideoFullScreen(2);
    }
}

// ---- the decoder resource ------------------------------------------------------------------------------

void CPanelMediaWrapper::TakeGstResource(BOOL take) {
    take = take ? 1 : 0;
    // Only a change goes further, so callers may repeat the same request freely.
    if (m_bGstTaken == take) return;
    DebugPrintf(u"++++TakeGstResource :%d++++\r\n", take);
    m_bGstTaken = take;
    if (!m_hGstReady) return;
    if (take) {
        // The event is reset before its data says 1, and on release the data is 0 before the event
        // is set, so a program woken by it reads the new value.
        ResetEvent(m_hGstReady);
        SetEventData(m_hGstReady, 1);
    } else {
        SetEventData(m_hGstReady, 0);
        SetEvent(m_hGstReady);
    }
}

void CPanelMediaWrapper::TerminateVideoPlayback() {
    if (m_pPlayer && !m_bAudioOnly) {
        DebugPrintf(u"++++TerminateVideoPlayback++++\r\n");
        // The open thread is told to give up and waited for before the player it may be using is
        // released.
        if (m_bOpeningFile) SetEvent(m_hCancelOpen);
        m_bAbort = 1;
        WaitOpenFileDone();
        Stop();
        ReleasePlayer();
    }
    // Given back even when there was no video to stop, and only after the player is gone, so the
    // decoder is not announced as free while still in use.
    TakeGstResource(0);
}

// ---- what takes the screen -----------------------------------------------------------------------------

void CPanelMediaWrapper::OnPanelChanged(DWORD idPanel) {
    const DWORD cls = GET_PANEL_CLASS_ID(idPanel);
    if (cls == UI_CLASS_MEDIA) {
        if (m_bOpenTimeoutMsg) OnTimer(0); // shows the box again
        if (m_iCategory == 2) TakeGstResource(1);
    } else if (cls == 5 || cls == 6 || cls == 8 || cls == 14 || cls == 22 || cls == 23) {
        // Panels of these classes end a video for good and release its player; other classes leave
        // it as it is.
        TerminateVideoPlayback();
    }
}

void CPanelMediaWrapper::OnCarPlayMsg(int type, int) {
    if (type == 6 && CCarplayAdapter::GetInstance()->GetModes()->screen == 1) TerminateVideoPlayback();
}

void CPanelMediaWrapper::OnAndroidAutoMsg(int type, int value) {
    if (type == 2 && value) TerminateVideoPlayback();
}

void CPanelMediaWrapper::ResetVideoWindow() {
    if (!m_hVideoWnd) return;
    // Goes back to the normal size without SetVideoFullScreen, so it also works for an audio-only
    // file and does not count as a user action.
    if (m_bFullScreen) {
        RECT rc;
        GetNormalVideoRect(&rc);
        MoveWindow(m_hVideoWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        m_bFullScreen = 0;
        if (m_pMain) m_pMain->SetFullScreen(0);
    }
    ShowVideoWindow(0);
}
