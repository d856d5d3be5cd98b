// The camera side of the virtual unit: when reverse gear goes in (MCU status 7, or unitctl camera
// request) it speaks the rear-view handshake with the program ("EVT_REARVIEW_NOTIFY" with 0x1111,
// waiting for "EVT_REARVIEW_FEEDBACK_NOTIFY", then 0x2222) and shows the rear picture, a moving
// test picture from the unit's camera input through a video port of its own into a full-screen
// opaque overlay, until reverse ends (0x3333).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/DDraw.h"
#include "platform/Windows.h"
#include "sim/CameraInput.h"
#include "sim/drivers/RecentLog.h"

namespace sim {

class CRearCamera {
  public:
    static constexpr DWORD FRAME_MS = 40;           // 25 frames a second
    static constexpr DWORD FEEDBACK_WAIT_MS = 2000; // the program's answer to 0x1111

    CRearCamera();
    ~CRearCamera();
    CRearCamera(const CRearCamera&) = delete;
    CRearCamera& operator=(const CRearCamera&) = delete;

    bool Start();
    void Stop();
    // Reverse engaged or released; the worker follows.
    void SetReverse(bool on);
    bool Reverse() const { return m_bWanted.load(); }
    bool PictureShown() const { return m_bShown.load(); }
    // Frames of the camera input shown since the rear picture came up.
    int FramesShown() const { return m_bShown.load() ? m_input.Frames() - m_nFramesAtShow.load() : 0; }
    CCameraInput& Input() { return m_input; }
    // The request codes sent so far, in order.
    std::vector<DWORD> Requests() const;
    // The colour of the test picture at (x, y) of frame n (R, G, B).
    static void TestPixel(int x, int y, int frame, BYTE out[3]) { CCameraInput::TestPixel(x, y, frame, out); }
    // The input's frame number of the n-th frame shown (0 the first).
    int InputFrame(int shown) const { return m_nFramesAtShow.load() + shown; }

  private:
    static DWORD Proc(LPVOID self);
    void Run();
    void Notify(DWORD code);
    bool ShowPicture();
    void HidePicture();

    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bWanted{false};
    std::atomic<bool> m_bShown{false};
    std::atomic<int> m_nFramesAtShow{0};
    CCameraInput m_input;
    mutable CRITICAL_SECTION m_lock;
    CRecentLog<DWORD> m_requests;
    // Worker thread only.
    IDirectDraw* m_pDD = nullptr;
    IDirectDrawSurface* m_pPrimary = nullptr;
    IDirectDrawSurface* m_pOverlay = nullptr;
    IDDVideoPortContainer* m_pContainer = nullptr;
    IDirectDrawVideoPort* m_pPort = nullptr;
    int m_width = 0, m_height = 0;
};

// unitctl camera.
int RunCameraCommand(CRearCamera& camera, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
