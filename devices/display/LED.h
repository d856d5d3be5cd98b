// The LED strip behind "LED1:": the controller the application object owns (CLED), a thin facade
// over one CLEDBase that owns the device, the colour (RGB and HSV), the LED state machine and the
// animation thread (fades, breathing, colour cycling).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Windows.h"

#define IOCTL_LED_INIT 0x80022000
#define IOCTL_LED_SET_GROUP 0x80022008
#define IOCTL_LED_SET_SINGLE 0x80022010

// LED masks: bit n selects LED n.
constexpr DWORD LED_MASK_ALL = 1023;
constexpr DWORD LED_MASK_MAIN = 693; // LEDs 0, 2, 4, 5, 7, 9
constexpr DWORD LED_MASK_DIM = 330;  // LEDs 1, 3, 6, 8
constexpr int LED_COUNT = 10;

enum LedState : BYTE {
    LED_OFF = 0,
    LED_POWERON = 1,
    LED_STANDBY = 2,
    LED_DIMMED = 6,
    LED_UNDIMMED = 7,
};

// Input of IOCTL_LED_SET_GROUP, little-endian.
#pragma pack(push, 1)
struct LedGroupRequest {
    DWORD mask;
    BYTE colors[12][3]; // red, green, blue per slot; slot n is LED n
    BYTE reserved[12];
    DWORD reserved2;
};
#pragma pack(pop)
static_assert(sizeof(LedGroupRequest) == 56, "LED group request layout");

// Animation steps of the thread.
enum LedAnimStep : int {
    LED_ANIM_NONE = 0,
    LED_ANIM_BREATHE = 1,
    LED_ANIM_CYCLE = 2,
    LED_ANIM_FADE_IN = 3,
    LED_ANIM_FADE_OUT = 4,
    LED_ANIM_FADE_OUT_BREATHE = 5,
    LED_ANIM_FADE_DOWN_UP = 6,
    LED_ANIM_POWER_ON = 7, // settle after the stopped animation, restore the colour, fade in
};

// Hue in degrees (0..360), saturation and value 0..1.
struct LedHsv {
    float h = 0.0f, s = 0.0f, v = 0.0f;
};
LedHsv LedRgbToHsv(BYTE r, BYTE g, BYTE b);
void LedHsvToRgb(const LedHsv& hsv, BYTE out[3]);
// The 64-step brightness ramp of the fades.
extern const BYTE g_ledRamp[64];

class CLEDBase {
  public:
    virtual ~CLEDBase();

    // The ten operations of the controller, in their slot order.
    virtual BOOL Control(int mode, int value) = 0;
    virtual BOOL Refresh() = 0;
    virtual BOOL DimFade() = 0;
    virtual BOOL UndimFade() = 0;
    virtual void BreatheCycle() = 0;
    virtual void ColorCycleStep() = 0;
    virtual void FadeDownUp() = 0;
    virtual void FadeInSequence() = 0;
    virtual void FadeOutSequence() = 0;
    virtual void FadeOutThenBreathe() = 0;

    void SetLedState(BYTE state);
    void EnableAnimShade(BOOL on, BOOL force);
    void SetShadeSetting(BOOL on) { m_bShadeSetting = on; }
    void SetBrightness(float value);
    void SetColorHSV(const float hsv[3]);
    void GetColorHSV(float out[3]);
    void GetColorRGB(BYTE out[3]);
    BYTE GetLedState() const { return m_byState.load(); }
    BOOL HasDevice() const { return m_hDevice != nullptr && m_hDevice != INVALID_HANDLE_VALUE; }
    BOOL IsShadeActive() const { return m_bLedShadeActivate.load(); }
    BOOL IsBreathing() const { return m_bBreathing.load(); }
    int AnimStep() const { return m_iStep.load(); }
    DWORD WaitTime() const { return m_dwWait.load(); }

  protected:
    CLEDBase(BYTE red, BYTE green, BYTE blue, int brightness, BOOL shade);
    // Starts the animation thread; the derived object calls it once it is complete.
    void StartThread();
    // Ends and joins the thread; the derived destructor calls it before its parts go.
    void StopThread();

    BOOL SendGroup(DWORD mask, const BYTE rgb[3]);
    BOOL SendSingle(const BYTE rgb[3]);
    BOOL SendIoctl(DWORD code, const void* in, DWORD size);
    // 64 steps from dark to the current value (on) or back, 12 slots of the mask, delay ms apart.
    BOOL SetLedShadeOn(DWORD mask, DWORD delayMs);
    BOOL SetLedShadeOff(DWORD mask, DWORD delayMs);
    BOOL RampGroup(DWORD mask, DWORD delayMs, bool up, const WCHAR* caller);
    void RememberColor();
    void RestoreColor();
    void StopThreadWork(BOOL breathingOff); // step 0, wait forever, wake
    void Wake();
    // Sleeps, cut short when the object ends.
    void Pause(DWORD ms);
    BOOL Quitting() const { return m_bQuit.load(); }

    static DWORD LedAnimationThread(LPVOID self);
    void RunAnimation();

    CRITICAL_SECTION m_lock;
    std::atomic<BYTE> m_byState{0};
    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
    std::atomic<BOOL> m_bBreathing{0};
    std::atomic<BOOL> m_bShadeSetting{0};
    std::atomic<BOOL> m_bLedShadeActivate{0};
    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::atomic<DWORD> m_dwWait{INFINITE};
    std::atomic<int> m_iStep{LED_ANIM_NONE};
    // Under m_lock.
    BYTE m_rgb[3] = {0, 0, 0};
    LedHsv m_hsv;
    BYTE m_savedRgb[3] = {0, 0, 0};
    LedHsv m_savedHsv;
    LedGroupRequest m_group{};
    DWORD m_dwFadeMask = 0;
    std::atomic<BOOL> m_bQuit{0};
    HANDLE m_hQuit = nullptr; // manual-reset: set when the object ends
};

class CLED {
  public:
    CLED(int red, int green, int blue, int brightness, BOOL shade, BOOL flag);
    virtual ~CLED();
    CLED(const CLED&) = delete;
    CLED& operator=(const CLED&) = delete;

    virtual void Control(int mode, int value);
    virtual void EnableAnimShade(BOOL on, BOOL force);
    virtual void GetColorHSV(float out[3]);
    virtual void GetColorRGB(BYTE out[3]);
    virtual void SetColorHSV(const float hsv[3]);
    virtual void SetBrightness(float value);
    virtual void Refresh();
    virtual void SetLedState(BYTE state);
    CLEDBase* Base() const { return m_pBase; }

  protected:
    // A controller without a strip (test doubles).
    CLED() = default;

  private:
    CLEDBase* m_pBase = nullptr;
};
