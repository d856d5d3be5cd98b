/*
 * Plays the part of a camera: a worker thread draws a moving test picture and delivers it to the
 * platform's video input while a port is running and the signal is present. Start creates the
 * thread, Kick cuts its wait short when a port starts, and Stop wakes it and waits for its end.
 * Signal and colour system are atomics that callers may change while the thread runs.
 */
#include "sim/CameraInput.h"

#include <cstring>
#include <vector>

#include "platform/DDraw.h"
#include "platform/Log.h"

namespace sim {
namespace {

constexpr DWORD kThreadEndMs = 5000;

// Eight colour bars, moving 4 pixels a frame, with a dark band that climbs: the picture a camera
// input test shows.
const BYTE kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                          {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

} // namespace

CCameraInput::CCameraInput() {
    plat::SetVideoInputSignal(true, DEFAULT_SYSTEM);
}

CCameraInput::~CCameraInput() {
    Stop();
}

bool CCameraInput::Start() {
    if (m_hThread) return true;
    // Cleared before the thread is created; left set by an earlier Stop, it would end the new loop
    // at once.
    m_bQuit = false;
    plat::SetVideoInputSignal(m_signal.load(), m_system.load());
    m_hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &CCameraInput::Proc, this, 0, nullptr);
    return m_hThread != nullptr;
}

void CCameraInput::Stop() {
    if (!m_hThread) return;
    // The flag goes first: woken before it was set, the thread could go back to waiting for up to
    // a second.
    m_bQuit = true;
    SetEvent(m_hWake);
    if (WaitForSingleObject(m_hThread, kThreadEndMs) != WAIT_OBJECT_0)
        DebugPrintfA("ERR:[sim]: camera input thread did not end\n");
    CloseHandle(m_hThread);
    CloseHandle(m_hWake);
    m_hThread = nullptr;
    m_hWake = nullptr;
}

bool CCameraInput::SetColorSystem(int system) {
    if (system < 0 || system > 7) return false;
    m_system = system;
    plat::SetVideoInputSignal(m_signal.load(), system);
    return true;
}

void CCameraInput::SetSignal(bool present) {
    m_signal = present;
    plat::SetVideoInputSignal(present, m_system.load());
}

void CCameraInput::Kick() {
    if (m_hWake) SetEvent(m_hWake);
}

DWORD CCameraInput::Proc(LPVOID self) {
    static_cast<CCameraInput*>(self)->Run();
    return 0;
}

void CCameraInput::Run() {
    while (!m_bQuit.load()) {
        const bool running = plat::RunningVideoPorts() > 0;
        // Idle until a port starts (Kick), otherwise one frame period.
        WaitForSingleObject(m_hWake, running ? static_cast<DWORD>(1000 / FrameRate(m_system.load())) : 1000);
        if (m_bQuit.load()) break;
        // The ports are counted again because one may have stopped during the wait.
        if (m_signal.load() && plat::RunningVideoPorts() > 0) Deliver();
    }
}

void CCameraInput::TestPixel(int x, int y, int frame, BYTE out[3]) {
    const int barWidth = 100;
    // The second modulo keeps the index in 0 to 7 for negative x too. At x 0, frame 25 shows bar
    // 1, so the bars move left.
    const int bar = (((x + frame * 4) / barWidth) % 8 + 8) % 8;
    std::memcpy(out, kBars[bar], 3);
    const int band = 480 - 1 - (frame * 3) % 480; // a dark band 20 lines high climbs the picture
    if (y >= band - 10 && y < band + 10)
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<BYTE>(out[i] / 3);
}

void CCameraInput::Deliver() {
    const int lines = Lines(m_system.load());
    const int frame = m_frames.load();
    std::vector<uint16_t> px(static_cast<size_t>(WIDTH) * lines);
    for (int y = 0; y < lines; ++y) {
        // The picture is drawn for 480 lines; 576-line systems stretch it as a PAL camera would.
        const int py = y * 480 / lines;
        for (int x = 0; x < WIDTH; ++x) {
            BYTE c[3];
            TestPixel(x, py, frame, c);
            // Packs 5, 6 and 5 bits: 235, 16, 16 becomes 0xE882.
            px[static_cast<size_t>(y) * WIDTH + x] =
                static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
        }
    }
    // A refused frame does not count, so the same picture is drawn again next time.
    if (plat::DeliverVideoFrame(px.data(), WIDTH, lines)) m_frames.fetch_add(1);
}

} // namespace sim
