// The video input of the virtual unit (the camera connector): while a video port runs it delivers
// frames of a moving test picture, 720 pixels wide, in the lines and frame rate of the colour
// system chosen (unitctl camera system N), or nothing while the signal is off.
#pragma once

#include <atomic>

#include "platform/Windows.h"

namespace sim {

class CCameraInput {
  public:
    static constexpr int WIDTH = 720;
    static constexpr int DEFAULT_SYSTEM = 4; // PAL_BGHID: a rear camera at 25 frames a second

    CCameraInput();
    ~CCameraInput();
    CCameraInput(const CCameraInput&) = delete;
    CCameraInput& operator=(const CCameraInput&) = delete;

    bool Start();
    void Stop();
    // 0-7 (the decoder's numbering); false for others.
    bool SetColorSystem(int system);
    void SetSignal(bool present);
    int ColorSystem() const { return m_system.load(); }
    bool Signal() const { return m_signal.load(); }
    static int Lines(int system) { return system >= 4 ? 576 : 480; }
    static int FrameRate(int system) { return system >= 4 ? 25 : 30; }
    // Frames delivered to a running port so far.
    int Frames() const { return m_frames.load(); }
    // A port just started: the next frame comes at once.
    void Kick();
    // The colour of the test picture at (x, y) of frame n (R, G, B).
    static void TestPixel(int x, int y, int frame, BYTE out[3]);

  private:
    static DWORD Proc(LPVOID self);
    void Run();
    void Deliver();

    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_system{DEFAULT_SYSTEM};
    std::atomic<bool> m_signal{true};
    std::atomic<int> m_frames{0};
};

} // namespace sim
