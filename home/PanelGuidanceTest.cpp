/*
 * Three buttons drive two separate sound sequences: a guidance voice that repeats until stopped,
 * and a single notification that blocks another one for two seconds. Clicks arrive on the UI side
 * through HandleControlMSG, while the one-shot multimedia timers call back on another thread. The
 * two sides share the timer handles under m_timerLock and the atomic simulation flag. A timer
 * callback trusts its handle only if the stored id still matches its own, which is how a cancelled
 * repeat is recognised. The projection side is informed with posted WM_NATIVE_NAVI messages.
 */
#include "home/PanelGuidanceTest.h"

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/WinMain.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "platform/Sound.h"

namespace {

constexpr int kTexNormal = 512, kTexPressed = 513;
constexpr int kMediaCmdRingFile = 12;
constexpr int kStateNormal = 0, kStateSelected = 2;
const WCHAR kGuidanceVoice[] = u"\\ResidentFlash\\Media\\navi_guidance.wav";
const WCHAR kNoticeDucking[] = u"\\ResidentFlash\\Media\\navi_guidance3.wav";
const WCHAR kNoticeNoDucking[] = u"\\ResidentFlash\\Media\\navi_guidance2.wav";
const WCHAR kStart[] = u"Start Simulating Guidance Voice";
const WCHAR kStop[] = u"Stop Simulating Guidance Voice";
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

constexpr auto Texture = &SkinTexture;

} // namespace

CPanelGuidanceTest::~CPanelGuidanceTest() {
    m_bSimulating = 0;
    std::lock_guard<std::mutex> g(m_timerLock);
    if (m_uRepeatTimer) timeKillEvent(m_uRepeatTimer);
    if (m_uNotificationTimer) timeKillEvent(m_uNotificationTimer);
    m_uRepeatTimer = m_uNotificationTimer = 0;
}

BOOL CPanelGuidanceTest::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const WCHAR* captions[3] = {kStart, u"Play Notification Allow Ducking",
                                u"Play Notification Not Allow Ducking"};
    // The origin is the screen centre. The centres lie 110 apart and each button is 100 high,
    // which leaves gaps of 10; on a 480 high screen they are at 170, 60 and -50.
    const int y[3] = {H / 2 - 70, H / 2 - 180, H / 2 - 290};
    for (int i = 0; i < 3; ++i) {
        CButtonGL& b = m_btn[i];
        // The loop index becomes the control id, so the order of captions must follow the IDC_BTN
        // values.
        b.Initialize(i, this, Texture(skin, kTexNormal), nullptr, Texture(skin, kTexPressed), nullptr,
                     Texture(skin, kTexPressed), nullptr, nullptr, nullptr);
        b.SetSizeWH(W - 40, 100, FALSE);
        b.SetPos(0.0f, static_cast<float>(y[i]), 0.0f, FALSE);
        b.SetCaption(captions[i], FALSE, nullptr);
        b.SetCaptionSize(28, 28);
        b.SetSubCaptionSize(22);
        b.SetCaptionAlign(5, 0.0f, 0.0f);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetNotify(PanelOnNotify, this);
    }
    ShowStatusBar(FALSE);
    return TRUE;
}

HWND CPanelGuidanceTest::Target() const {
    return m_hWnd ? m_hWnd : g_hUIWnd;
}

void CPanelGuidanceTest::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    PostMessage(Target(), WM_NATIVE_NAVI, 1, 1);
}

void CPanelGuidanceTest::Render() {
    if (!BeginRender()) return;
    for (CButtonGL& b : m_btn)
        b.Render();
    EndRender();
}

BOOL CPanelGuidanceTest::IsRepeatTimerSet() {
    std::lock_guard<std::mutex> g(m_timerLock);
    return m_uRepeatTimer != 0;
}

BOOL CPanelGuidanceTest::IsNotificationTimerSet() {
    std::lock_guard<std::mutex> g(m_timerLock);
    return m_uNotificationTimer != 0;
}

void CPanelGuidanceTest::HandleControlMSG(int idControl, int wMsg, int, void*) {
    if (wMsg != NOTIFY_CLICK) return;
    switch (idControl) {
    case IDC_BTN_SIMULATE:
        ToggleSimulation();
        break;
    case IDC_BTN_DUCKING:
        PlayNotification(TRUE);
        break;
    case IDC_BTN_NO_DUCKING:
        PlayNotification(FALSE);
        break;
    default:
        break;
    }
}

// The guidance voice is the page's own sound and only it stops: no ring-tone stop goes to the
// core, so a call that rings meanwhile keeps ringing.
void CPanelGuidanceTest::StopSimulation(BOOL killTimer) {
    {
        // Flag, sound and handle change under one lock. A repeat that got the lock first has its
        // voice stopped here; one that comes later finds another id or a cleared flag and plays
        // nothing.
        std::lock_guard<std::mutex> g(m_timerLock);
        m_bSimulating = 0;
        PlaySound(nullptr, nullptr, 0);
        // Without killTimer the handle stays set until the timer expires. A restart before then
        // keeps using that timer instead of arming a second one.
        if (killTimer && m_uRepeatTimer) {
            timeKillEvent(m_uRepeatTimer);
            m_uRepeatTimer = 0;
        }
    }
    m_btn[IDC_BTN_SIMULATE].SetCaption(kStart, FALSE, nullptr);
    m_btn[IDC_BTN_SIMULATE].SetState(kStateNormal, FALSE);
}

void CPanelGuidanceTest::ToggleSimulation() {
    if (m_bSimulating) {
        StopSimulation(TRUE);
        return;
    }
    // The path travels as a bare pointer in the message parameter; it stays valid because the
    // array is static.
    SendMediaPlayerCommand(kMediaCmdRingFile, reinterpret_cast<LPARAM>(kGuidanceVoice));
    // Must be set before the timer is armed, since RepeatTimerProc ends the chain when it finds
    // the flag cleared.
    m_bSimulating = 1;
    m_btn[IDC_BTN_SIMULATE].SetState(kStateSelected, FALSE);
    m_btn[IDC_BTN_SIMULATE].SetCaption(kStop, FALSE, nullptr);
    // Held until timeSetEvent's result is stored, so the callback cannot compare its id with a
    // handle that is not written yet.
    std::lock_guard<std::mutex> g(m_timerLock);
    if (!m_uRepeatTimer)
        m_uRepeatTimer =
            timeSetEvent(kFirstRepeatMs, 1, RepeatTimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
}

// Where the repeat would ask the core for the ring tone (WM_PLAY_RING 0x10000), the page plays the
// guidance voice itself.
void CPanelGuidanceTest::RepeatTimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* page = reinterpret_cast<CPanelGuidanceTest*>(user);
    // Under the lock, so that a stop cannot come between the check and the start of the voice.
    std::lock_guard<std::mutex> g(page->m_timerLock);
    if (page->m_uRepeatTimer != id) return; // cancelled meanwhile
    timeKillEvent(id);
    // Cleared before the flag is tested, so a timer that outlived the simulation leaves no stale
    // handle to block the next start.
    page->m_uRepeatTimer = 0;
    if (!page->m_bSimulating) return;
    // SND_ASYNC returns at once, so the lock is not held while the voice plays. A failure is only
    // logged and the repeat goes on.
    if (!PlaySound(kGuidanceVoice, nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT))
        DebugPrintf(u"ERR:[%s]: the guidance voice does not play\r\n",
                    u"CPanelGuidanceTest::RepeatTimerProc");
    // Each expiry arms the next one. From a fresh start the repeats come after about 3, 13 and 23
    // seconds.
    page->m_uRepeatTimer =
        timeSetEvent(kRepeatMs, 1, RepeatTimerProc, reinterpret_cast<DWORD_PTR>(page), TIME_ONESHOT);
}

void CPanelGuidanceTest::OnAndroidAutoMsg(int type, int value) {
    // The repeat timer, if armed, expires once more and does not re-arm.
    if (type == 3 && value != 0 && m_bSimulating) StopSimulation(FALSE);
}

// A running simulation is stopped even when the notification itself is then refused because the
// previous one is less than two seconds old.
void CPanelGuidanceTest::PlayNotification(BOOL allowDucking) {
    if (m_bSimulating) StopSimulation(TRUE);
    if (IsNotificationTimerSet()) return;
    if (!PlaySound(allowDucking ? kNoticeDucking : kNoticeNoDucking, nullptr,
                   SND_ASYNC | SND_FILENAME | SND_NODEFAULT))
        return;
    // Posted only once the sound has started. The low word 1 marks the start and the high word
    // carries the ducking permission: 0x10001 with it, 1 without. NotificationTimerProc posts 0 as
    // the end.
    PostMessage(Target(), WM_NATIVE_NAVI, 2, allowDucking ? 0x10001 : 1);
    std::lock_guard<std::mutex> g(m_timerLock);
    m_uNotificationTimer = timeSetEvent(kNotificationMs, 1, NotificationTimerProc,
                                        reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
}

void CPanelGuidanceTest::NotificationTimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* page = reinterpret_cast<CPanelGuidanceTest*>(user);
    // The end is posted before the handle is cleared. PlayNotification refuses while the handle is
    // set, so the start of a following notification cannot get ahead of this end.
    PostMessage(page->Target(), WM_NATIVE_NAVI, 2, 0);
    std::lock_guard<std::mutex> g(page->m_timerLock);
    if (page->m_uNotificationTimer == id) page->m_uNotificationTimer = 0;
}
