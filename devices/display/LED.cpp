/*
 * Drives an LED strip through the "LED1:" driver, with one animation thread per controller.
 * Callers change the colour, state and shade setting; longer effects are handed over by storing a
 * step and a wait time and then signalling the wake event, on which the thread runs the matching
 * sequence. Colour and driver calls share one critical section, while step, wait and flags are
 * atomics. A second, saved copy of the colour lets dimming, cycling and breathing come back to it.
 * CLED is the outer handle that owns the controller and forwards to it.
 */
#include "devices/display/LED.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr DWORD kCycleWaitMs = 50;
constexpr DWORD kBreatheWaitMs = 2000;
constexpr DWORD kBreatheFrameMs = 20;
constexpr DWORD kFadeDownUpFrameMs = 5;
constexpr DWORD kStopSettleMs = 150;
constexpr DWORD kThreadEndLimitMs = 5000;
constexpr float kHueStep = 2.0f;

// Ramp up, 32 frames at full, ramp down (breathing); ramp down, ramp up, 32 at full (fade down/up).
BYTE BreatheCurve(int frame) {
    if (frame < 64) return g_ledRamp[frame];
    if (frame < 96) return 255;
    // Frame 96 reads entry 63 and frame 159 entry 0, so the fall starts from full without a jump.
    // Frames must stay below 160, or the index turns negative.
    return g_ledRamp[159 - frame];
}
// Starts and ends at full, so the strip returns to the colour it had. Frames 63 and 64 both read
// entry 0, the dark turning point.
BYTE FadeDownUpCurve(int frame) {
    if (frame < 64) return g_ledRamp[63 - frame];
    if (frame < 128) return g_ledRamp[frame - 64];
    return 255;
}

// Rounds to the nearest byte, with an exact half going down: 0.5 gives 127.5 and so 127. The input
// must lie in 0..1, since 1.2 would give 306 and wrap to 50.
BYTE Channel(float c) {
    const float x = c * 255.0f;
    int whole = static_cast<int>(x);
    if (x - static_cast<float>(whole) > 0.5f) ++whole;
    return static_cast<BYTE>(whole);
}

// One frame of a fade: base at level/255 of its value.
void ScaledRgb(const LedHsv& base, BYTE level, BYTE rgb[3]) {
    LedHsv c = base;
    // The top of a ramp is the set brightness, not full light: level 51 with a base value of 0.5
    // gives 0.2 * 0.5 = 0.1.
    c.v = static_cast<float>(level) / 255.0f * base.v;
    LedHsvToRgb(c, rgb);
}

// Concrete controller of the unit's strip.
class CLEDDevice final : public CLEDBase {
  public:
    // The thread calls this class's overrides, so it starts only after the base is built, and the
    // destructor stops it before the base part goes. The base destructor's own StopThread then
    // finds no thread.
    CLEDDevice(BYTE r, BYTE g, BYTE b, int brightness, BOOL shade) : CLEDBase(r, g, b, brightness, shade) {
        StartThread();
    }
    ~CLEDDevice() override { StopThread(); }

    BOOL Control(int, int) override { return TRUE; }

    BOOL Refresh() override {
        BYTE rgb[3];
        GetColorRGB(rgb);
        // While dimmed, the dim group has been faded out; writing all groups would light it again.
        return SendGroup(m_byState.load() == LED_DIMMED ? LED_MASK_MAIN : LED_MASK_ALL, rgb);
    }
    BOOL DimFade() override { return SetLedShadeOff(LED_MASK_DIM, 1); }
    BOOL UndimFade() override { return SetLedShadeOn(LED_MASK_DIM, 1); }

    void BreatheCycle() override {
        if (!m_bBreathing.load()) return;
        LedHsv base;
        EnterCriticalSection(&m_lock);
        // Breathes in the saved colour, copied once, so a colour set during a breath shows from
        // the next one.
        base = m_savedHsv;
        LeaveCriticalSection(&m_lock);
        for (int f = 0; f < 160 && !Quitting(); ++f) {
            // Checked on each frame, so clearing the flag ends a 3.2 second breath within about 20
            // ms. Black is sent first, or the strip would stay at the brightness of the last
            // frame.
            if (!m_bBreathing.load()) {
                const BYTE black[3] = {0, 0, 0};
                SendSingle(black);
                return;
            }
            BYTE rgb[3];
            ScaledRgb(base, BreatheCurve(f), rgb);
            SendSingle(rgb);
            Pause(kBreatheFrameMs);
        }
    }

    void ColorCycleStep() override {
        if (!m_bLedShadeActivate.load()) return;
        EnterCriticalSection(&m_lock);
        // Hue runs 0, 2, ... 360 and then back to 0, 181 steps or about 9 seconds at 50 ms each.
        // This changes m_hsv itself; the earlier colour remains in m_savedHsv until the next
        // RememberColor.
        m_hsv.h += kHueStep;
        if (m_hsv.h > 360.0f) m_hsv.h = 0.0f;
        // A grey or white has saturation 0 and would look the same at every hue, so cycling uses
        // full saturation.
        m_hsv.s = 1.0f;
        LedHsvToRgb(m_hsv, m_rgb);
        LeaveCriticalSection(&m_lock);
        Refresh();
    }

    void FadeDownUp() override {
        LedHsv base;
        DWORD mask;
        EnterCriticalSection(&m_lock);
        base = m_hsv;
        // Read together with the colour under one lock, so the whole fade uses a matching pair.
        mask = m_dwFadeMask;
        LeaveCriticalSection(&m_lock);
        for (int f = 0; f < 160 && !Quitting(); ++f) {
            BYTE rgb[3];
            ScaledRgb(base, FadeDownUpCurve(f), rgb);
            if (!SendGroup(mask, rgb)) return;
            Pause(kFadeDownUpFrameMs);
        }
    }

    // The dim group comes up first and the main group half a second later; each ramp takes at
    // least 64 * 2 = 128 ms. A failed ramp ends the sequence, and cycling is then not started.
    void FadeInSequence() override {
        if (!SetLedShadeOn(LED_MASK_DIM, 2)) return;
        Pause(500);
        if (!SetLedShadeOn(LED_MASK_MAIN, 2)) return;
        // Forced, because StopThreadWork clears the step but leaves m_bLedShadeActivate set, and
        // an unforced call would then be skipped.
        if (m_bShadeSetting.load()) EnableAnimShade(TRUE, TRUE);
    }

    // The reverse order of the fade in: main group first, dim group last.
    void FadeOutSequence() override {
        if (!SetLedShadeOff(LED_MASK_MAIN, 2)) return;
        Pause(800);
        SetLedShadeOff(LED_MASK_DIM, 2);
    }

    void FadeOutThenBreathe() override {
        if (SetLedShadeOff(LED_MASK_MAIN, 2)) {
            Pause(500);
            SetLedShadeOff(LED_MASK_DIM, 2);
        }
        // Breathing starts even if the fade failed. The flag is set before the step, because
        // BreatheCycle returns at once without it. The wake stays pending until the thread's next
        // wait, so the first breath does not wait two seconds.
        m_bBreathing = 1;
        m_dwWait = kBreatheWaitMs;
        m_iStep = LED_ANIM_BREATHE;
        Wake();
    }
};

} // namespace

// Shared by both curves and RampGroup, which index it with 0..63. It starts at 0 and ends at 255,
// so ramps begin dark and finish at the full set value.
const BYTE g_ledRamp[64] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   11,  13,  15,  17,  19,  22,
                            26,  28,  29,  31,  34,  37,  40,  46,  52,  56,  60,  64,  68,  72,  75,  79,
                            85,  90,  95,  100, 105, 109, 114, 119, 125, 128, 136, 141, 148, 154, 160, 167,
                            172, 176, 185, 191, 198, 203, 207, 214, 225, 233, 237, 241, 246, 250, 254, 255};

LedHsv LedRgbToHsv(BYTE r, BYTE g, BYTE b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    LedHsv o;
    o.v = static_cast<float>(mx) / 255.0f;
    o.s = mx == 0 ? 0.0f : 1.0f - static_cast<float>(mn) / static_cast<float>(mx);
    const float d = static_cast<float>(mx - mn);
    // Grey goes first, as d is 0 there and the other branches divide by it. For (255, 0, 128) red
    // is largest: 60 * -128 / 255 is about -30, and adding 360 gives a hue near 330.
    if (mx == mn)
        o.h = 0.0f;
    else if (mx == r)
        o.h = 60.0f * static_cast<float>(g - b) / d + (g < b ? 360.0f : 0.0f);
    else if (mx == g)
        o.h = 60.0f * static_cast<float>(b - r) / d + 120.0f;
    else
        o.h = 60.0f * static_cast<float>(r - g) / d + 240.0f;
    o.h = std::clamp(o.h, 0.0f, 360.0f);
    o.s = std::clamp(o.s, 0.0f, 1.0f);
    o.v = std::clamp(o.v, 0.0f, 1.0f);
    return o;
}

void LedHsvToRgb(const LedHsv& c, BYTE out[3]) {
    const float hue = c.h >= 360.0f ? 0.0f : c.h;
    const float h = hue / 60.0f;
    const int i = static_cast<int>(h);
    const float f = h - static_cast<float>(i);
    const float v = c.v, s = c.s;
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    float r, g, b;
    // The sector picks which channel is largest. Hue 210, saturation 0.5, value 0.8: h is 3.5, so
    // sector 3 with f 0.5, p 0.4 and q 0.6, giving 102, 153, 204.
    switch (i % 6) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    out[0] = Channel(r);
    out[1] = Channel(g);
    out[2] = Channel(b);
}

// ---- CLEDBase ------------------------------------------------------------------------------------

CLEDBase::CLEDBase(BYTE red, BYTE green, BYTE blue, int brightness, BOOL shade) {
    m_hDevice = CreateFile(u"LED1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // Without the driver the object still keeps colour and state; the send methods just return
    // FALSE.
    if (!HasDevice()) {
        m_hDevice = INVALID_HANDLE_VALUE;
        DebugPrintf(u"ERR: Open LED device error!\r\n");
    }
    // Needed before the first RememberColor or send below, which enter it.
    InitializeCriticalSection(&m_lock);
    // Auto-reset: a wake set while the thread is busy or not yet started is kept for its next
    // wait, and several wakes count as one.
    m_hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset: once set it stays set, so each later Pause returns at once.
    m_hQuit = CreateEvent(nullptr, TRUE, FALSE, nullptr);

    m_hsv = LedRgbToHsv(red, green, blue);
    // The brightness replaces the value taken from the RGB colour, which therefore supplies only
    // hue and saturation. 50 gives 0.5; 0 or 101 falls outside the range and gives 1.0.
    m_hsv.v = brightness >= 1 && brightness <= 100 ? static_cast<float>(brightness) / 100.0f : 1.0f;
    LedHsvToRgb(m_hsv, m_rgb);
    RememberColor();
    const BYTE init[2] = {4, 0};
    SendIoctl(IOCTL_LED_INIT, init, sizeof(init));
    const BYTE black[3] = {0, 0, 0};
    SendGroup(LED_MASK_ALL, black);
    // The setting says whether cycling is wanted, m_bLedShadeActivate whether it is on. Fade in
    // and undimming consult the setting to resume it.
    m_bShadeSetting = shade;
    EnableAnimShade(shade, FALSE);
}

CLEDBase::~CLEDBase() {
    StopThread();
    if (HasDevice()) CloseHandle(m_hDevice);
    m_hDevice = INVALID_HANDLE_VALUE;
    if (m_hWake) CloseHandle(m_hWake);
    if (m_hQuit) CloseHandle(m_hQuit);
    DeleteCriticalSection(&m_lock);
}

void CLEDBase::StartThread() {
    if (!m_hThread) m_hThread = CreateThread(nullptr, 0, LedAnimationThread, this, 0, nullptr);
}

void CLEDBase::StopThread() {
    if (!m_hThread) return;
    // The flag goes first, so the thread sees it whichever event wakes it: the quit event cuts a
    // Pause short, the wake event ends the idle wait, which can be INFINITE.
    m_bQuit = 1;
    SetEvent(m_hQuit);
    SetEvent(m_hWake);
    if (WaitForSingleObject(m_hThread, kThreadEndLimitMs) != WAIT_OBJECT_0)
        DebugPrintf(u"ERR:[%s]: animation thread did not end\r\n", u"CLEDBase::~CLEDBase");
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

DWORD CLEDBase::LedAnimationThread(LPVOID self) {
    auto* led = static_cast<CLEDBase*>(self);
    if (!led) {
        DebugPrintf(u"ERR:[%s]: pLED is NULL\r\n", u"CLEDBase::LedAnimationThread");
        return 0;
    }
    led->RunAnimation();
    return 0;
}

void CLEDBase::RunAnimation() {
    while (!Quitting()) {
        // This wait is also the animation clock: it times out after 50 ms when cycling and 2
        // seconds between breaths, and INFINITE parks the thread. A timeout and a wake are treated
        // alike.
        WaitForSingleObject(m_hWake, m_dwWait.load());
        if (Quitting()) break;
        const int step = m_iStep.load();
        switch (step) {
        case LED_ANIM_BREATHE:
            BreatheCycle();
            break;
        case LED_ANIM_CYCLE:
            ColorCycleStep();
            break;
        case LED_ANIM_FADE_IN:
            FadeInSequence();
            break;
        case LED_ANIM_FADE_OUT:
            FadeOutSequence();
            break;
        case LED_ANIM_FADE_OUT_BREATHE:
            FadeOutThenBreathe();
            break;
        case LED_ANIM_FADE_DOWN_UP:
            FadeDownUp();
            break;
        case LED_ANIM_POWER_ON:
            // Gives the stopped animation time to settle. The saved colour is then put back,
            // because cycling may have moved the current one.
            Pause(kStopSettleMs);
            if (Quitting()) break;
            RestoreColor();
            FadeInSequence();
            break;
        default:
            break;
        }
        // A fade runs once: a timed wait left from breathing or cycling must not repeat it.
        if (step == LED_ANIM_FADE_IN || step == LED_ANIM_FADE_OUT || step == LED_ANIM_FADE_DOWN_UP ||
            step == LED_ANIM_POWER_ON) {
            // Cleared only if the step is still the one just run. A step stored during the fade,
            // such as cycling from FadeInSequence, must survive.
            int expected = step;
            m_iStep.compare_exchange_strong(expected, LED_ANIM_NONE);
        }
    }
}

BOOL CLEDBase::SendIoctl(DWORD code, const void* in, DWORD size) {
    if (!HasDevice()) return FALSE;
    // Held across the driver call, so requests from the caller's thread and the animation thread
    // go out one at a time.
    EnterCriticalSection(&m_lock);
    const BOOL ok =
        DeviceIoControl(m_hDevice, code, const_cast<void*>(in), size, nullptr, 0, nullptr, nullptr);
    LeaveCriticalSection(&m_lock);
    return ok;
}

BOOL CLEDBase::SendGroup(DWORD mask, const BYTE rgb[3]) {
    if (!HasDevice()) return FALSE;
    EnterCriticalSection(&m_lock);
    // The request is a shared member, so it is filled under the lock. All slots get the same
    // colour; the mask tells the driver which group is meant.
    std::memset(&m_group, 0, sizeof(m_group));
    m_group.mask = mask;
    for (auto& slot : m_group.colors)
        std::memcpy(slot, rgb, 3);
    const LedGroupRequest req = m_group;
    const BOOL ok = DeviceIoControl(m_hDevice, IOCTL_LED_SET_GROUP, const_cast<LedGroupRequest*>(&req),
                                    sizeof(req), nullptr, 0, nullptr, nullptr);
    LeaveCriticalSection(&m_lock);
    return ok;
}

BOOL CLEDBase::SendSingle(const BYTE rgb[3]) {
    const BYTE req[6] = {rgb[0], rgb[1], rgb[2], 0, 5, 0};
    return SendIoctl(IOCTL_LED_SET_SINGLE, req, sizeof(req));
}

BOOL CLEDBase::SetLedShadeOn(DWORD mask, DWORD delayMs) {
    return RampGroup(mask, delayMs, true, u"CLEDBase::SetLedShadeOn");
}

BOOL CLEDBase::SetLedShadeOff(DWORD mask, DWORD delayMs) {
    return RampGroup(mask, delayMs, false, u"CLEDBase::SetLedShadeOff");
}

BOOL CLEDBase::RampGroup(DWORD mask, DWORD delayMs, bool up, const WCHAR* caller) {
    LedHsv base;
    EnterCriticalSection(&m_lock);
    base = m_hsv;
    LeaveCriticalSection(&m_lock);
    // Going up, entry 0 comes first; going down, entry 63. The colour was copied once, so a change
    // during the ramp has no effect on it. The ramp blocks for about 64 * delayMs and stops at the
    // first failed send.
    for (int k = 0; k < 64; ++k) {
        BYTE rgb[3];
        ScaledRgb(base, g_ledRamp[up ? k : 63 - k], rgb);
        if (!SendGroup(mask, rgb)) {
            DebugPrintf(u"ERR:[%s]: SetGroupLed Instance[%d] failed. error = 0x%x\r\n", caller, k,
                        GetLastError());
            return FALSE;
        }
        Pause(delayMs);
    }
    return TRUE;
}

void CLEDBase::Pause(DWORD ms) {
    if (m_hQuit)
        WaitForSingleObject(m_hQuit, ms);
    else
        Sleep(ms);
}

void CLEDBase::Wake() {
    if (m_hWake) SetEvent(m_hWake);
}

// There is one saved slot, so each call replaces the colour kept before. RGB and HSV are copied
// under one lock and stay a matching pair.
void CLEDBase::RememberColor() {
    EnterCriticalSection(&m_lock);
    std::memcpy(m_savedRgb, m_rgb, 3);
    m_savedHsv = m_hsv;
    LeaveCriticalSection(&m_lock);
}

void CLEDBase::RestoreColor() {
    EnterCriticalSection(&m_lock);
    std::memcpy(m_rgb, m_savedRgb, 3);
    m_hsv = m_savedHsv;
    LeaveCriticalSection(&m_lock);
}

// A ramp already running on the thread is not cut short; breathing is, if breathingOff clears its
// flag.
void CLEDBase::StopThreadWork(BOOL breathingOff) {
    m_iStep = LED_ANIM_NONE;
    m_dwWait = INFINITE;
    if (breathingOff) m_bBreathing = 0;
    Wake();
}

void CLEDBase::EnableAnimShade(BOOL on, BOOL force) {
    // Brought to 0 or 1 so that it compares equal to the stored flag for any nonzero argument.
    on = on ? 1 : 0;
    if (on == m_bLedShadeActivate.load() && !force) {
        DebugPrintf(u"WARN:[%s]: m_bLedShadeActivate=bEnable=[%d] skip!!!\r\n", u"CLEDBase::EnableAnimShade",
                    on);
        return;
    }
    // Step and wait are stored before the wake, so the woken thread finds the new work.
    m_iStep = on ? LED_ANIM_CYCLE : LED_ANIM_NONE;
    m_dwWait = on ? kCycleWaitMs : INFINITE;
    m_bLedShadeActivate = on;
    Wake();
}

void CLEDBase::SetBrightness(float value) {
    EnterCriticalSection(&m_lock);
    const bool same = value == m_hsv.v;
    LeaveCriticalSection(&m_lock);
    // The value component is 0..1: more would overflow the colour bytes.
    if (same || value < 0.0f || value > 1.0f) return;
    // While dimmed, the saved colour is what undimming brings back, so its hue and saturation are
    // taken first and only the value is changed. The result is saved again below.
    if (m_byState.load() == LED_DIMMED) RestoreColor();
    EnterCriticalSection(&m_lock);
    m_hsv.v = value;
    LedHsvToRgb(m_hsv, m_rgb);
    LeaveCriticalSection(&m_lock);
    RememberColor();
}

void CLEDBase::SetColorHSV(const float hsv[3]) {
    EnterCriticalSection(&m_lock);
    // Values out of range are clamped, not refused: (400, 1.5, 0.5) becomes (360, 1, 0.5). Nothing
    // is sent to the strip here.
    m_hsv.h = std::clamp(hsv[0], 0.0f, 360.0f);
    m_hsv.s = std::clamp(hsv[1], 0.0f, 1.0f);
    m_hsv.v = std::clamp(hsv[2], 0.0f, 1.0f);
    LedHsvToRgb(m_hsv, m_rgb);
    LeaveCriticalSection(&m_lock);
    RememberColor();
}

void CLEDBase::GetColorHSV(float out[3]) {
    EnterCriticalSection(&m_lock);
    out[0] = m_hsv.h;
    out[1] = m_hsv.s;
    out[2] = m_hsv.v;
    LeaveCriticalSection(&m_lock);
}

void CLEDBase::GetColorRGB(BYTE out[3]) {
    EnterCriticalSection(&m_lock);
    std::memcpy(out, m_rgb, 3);
    LeaveCriticalSection(&m_lock);
}

void CLEDBase::SetLedState(BYTE state) {
    const BYTE old = m_byState.load();
    if (state == old) {
        DebugPrintf(u"WARN:[%s]: State[%d] Skip!!!\r\n", u"CLEDBase::SetLedState", static_cast<int>(state));
        return;
    }
    switch (state) {
    case LED_OFF:
    case LED_STANDBY:
        if (old == LED_DIMMED) {
            RestoreColor();
            m_byState = state; // the refresh writes every LED again
            Refresh();
            Pause(kStopSettleMs);
        }
        // Cycling has to stop before the colour is saved, since each step moves the hue. The saved
        // colour is then the one breathing uses.
        if (m_bLedShadeActivate.load()) {
            EnableAnimShade(FALSE, FALSE);
            Pause(kStopSettleMs);
        }
        RememberColor();
        m_iStep = state == LED_OFF ? LED_ANIM_FADE_OUT : LED_ANIM_FADE_OUT_BREATHE;
        Wake();
        break;
    case LED_POWERON:
        // The settle pause after the stopped animation runs on the animation thread, so the first
        // page does not wait for it; the strip sees the same steps and pauses.
        StopThreadWork(TRUE);
        // Stored after StopThreadWork, which sets the step to none and would otherwise erase it.
        m_iStep = LED_ANIM_POWER_ON;
        Wake();
        break;
    case LED_DIMMED:
        if (m_bLedShadeActivate.load()) EnableAnimShade(FALSE, FALSE);
        RememberColor();
        // Runs on the calling thread for at least 64 ms. The state turns to LED_DIMMED only
        // afterwards, and from then on Refresh leaves the dim group dark.
        DimFade();
        break;
    case LED_UNDIMMED:
        RestoreColor();
        // Set before the fade, so a Refresh during it already covers all groups.
        m_byState = state;
        UndimFade();
        // Cycling resumes when set; one still running only logs the skip.
        if (m_bShadeSetting.load() || m_bLedShadeActivate.load()) EnableAnimShade(TRUE, FALSE);
        break;
    default:
        break;
    }
    m_byState = state;
}

// ---- CLED ----------------------------------------------------------------------------------------

CLED::CLED(int red, int green, int blue, int brightness, BOOL shade, BOOL) {
    DebugPrintf(u"MSG:[%s]:++ [%d,%d,%d] brightness[%d]\r\n", u"CLED::CLED", red, green, blue, brightness);
    // The casts keep the low eight bits, so components should be 0..255: 256 would arrive as 0.
    m_pBase = new CLEDDevice(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue),
                             brightness, shade);
}

CLED::~CLED() {
    // The virtual destructor stops the animation thread before the handles and the lock it uses
    // are released.
    delete m_pBase;
    m_pBase = nullptr;
}

void CLED::Control(int mode, int value) {
    if (m_pBase) m_pBase->Control(mode, value);
}
void CLED::EnableAnimShade(BOOL on, BOOL force) {
    if (!m_pBase) return;
    // The setting is passed on along with the switch; otherwise the next power on or undim would
    // follow the old wish.
    m_pBase->SetShadeSetting(on);
    m_pBase->EnableAnimShade(on, force);
}
void CLED::GetColorHSV(float out[3]) {
    if (m_pBase) m_pBase->GetColorHSV(out);
}
void CLED::GetColorRGB(BYTE out[3]) {
    if (m_pBase) m_pBase->GetColorRGB(out);
}
void CLED::SetColorHSV(const float hsv[3]) {
    if (m_pBase) m_pBase->SetColorHSV(hsv);
}
// Changes the stored colour only; a later Refresh, fade or cycle step makes it visible.
void CLED::SetBrightness(float value) {
    if (m_pBase) m_pBase->SetBrightness(value);
}
void CLED::Refresh() {
    if (m_pBase) m_pBase->Refresh();
}
// Can block the caller: dimming and undimming ramp on this thread, and switching off may wait one
// or two 150 ms pauses. The other fades run on the animation thread.
void CLED::SetLedState(BYTE state) {
    if (m_pBase) m_pBase->SetLedState(state);
}
