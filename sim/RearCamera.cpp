/*
 * Plays a reversing camera towards the program: a worker thread turns the wanted state into a
 * handshake over named events and a picture on a DirectDraw overlay. SetReverse only stores the
 * wish and wakes the worker; Run compares it with what is shown and calls ShowPicture or
 * HidePicture, so the DirectDraw objects stay on that thread. The log of sent codes is guarded by
 * m_lock, and the flags shared between threads are atomics. Start creates the worker that acts on
 * requests, and Stop ends it. RunCameraCommand maps the control server's words to these calls.
 */
#include "sim/RearCamera.h"

#include <cstdlib>
#include <cstring>

#include "sim/ControlServer.h"

namespace sim {
namespace {

constexpr DWORD kPrepare = 0x1111, kOn = 0x2222, kOff = 0x3333;
// Longer than the 2000 ms of FEEDBACK_WAIT_MS, so a worker caught waiting for the program's
// feedback can finish that round before Stop gives up on it.
constexpr DWORD kThreadEndMs = 5000;

} // namespace

CRearCamera::CRearCamera() {
    InitializeCriticalSection(&m_lock);
}

CRearCamera::~CRearCamera() {
    Stop();
    DeleteCriticalSection(&m_lock);
}

bool CRearCamera::Start() {
    if (m_hThread) return true;
    if (!m_input.Start()) return false;
    m_bQuit = false;
    // Auto-reset: requests that arrive while the worker is busy fold into one wake-up, which is
    // enough because Run reads the latest m_bWanted.
    m_hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &CRearCamera::Proc, this, 0, nullptr);
    return m_hThread != nullptr;
}

void CRearCamera::Stop() {
    if (!m_hThread) return;
    // The flag goes up before the event, so a worker woken from its endless wait finds it set and
    // leaves the loop.
    m_bQuit = true;
    SetEvent(m_hWake);
    if (WaitForSingleObject(m_hThread, kThreadEndMs) != WAIT_OBJECT_0)
        DebugPrintfA("ERR:[sim]: camera thread did not end\n");
    CloseHandle(m_hThread);
    CloseHandle(m_hWake);
    m_hThread = nullptr;
    m_hWake = nullptr;
    // Comes after the wait for the worker, whose last act is HidePicture, which stops the port
    // this input feeds.
    m_input.Stop();
}

void CRearCamera::SetReverse(bool on) {
    // Stored before the wake-up, so the worker reads the new wish. On and off in quick succession
    // may show nothing at all, as only the value Run finds when it looks counts.
    m_bWanted = on;
    if (m_hWake) SetEvent(m_hWake);
}

// Hands out a copy made under the lock, so the caller can walk it while the worker adds further
// codes.
std::vector<DWORD> CRearCamera::Requests() const {
    EnterCriticalSection(&m_lock);
    std::vector<DWORD> out = m_requests.Copy();
    LeaveCriticalSection(&m_lock);
    return out;
}

DWORD CRearCamera::Proc(LPVOID self) {
    static_cast<CRearCamera*>(self)->Run();
    return 0;
}

void CRearCamera::Notify(DWORD code) {
    EnterCriticalSection(&m_lock);
    m_requests.Add(code);
    LeaveCriticalSection(&m_lock);
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_NOTIFY");
    if (!e) return;
    // The data word is set before the signal, so a listener that wakes finds this code.
    SetEventData(e, code);
    SetEvent(e);
    CloseHandle(e);
}

// Acts only on a difference between wanted and shown; repeating a request for the state already
// reached does nothing. If the wish changes while ShowPicture runs, the wake event stays set and
// the next round follows it.
void CRearCamera::Run() {
    HANDLE feedback = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_FEEDBACK_NOTIFY");
    while (!m_bQuit.load()) {
        WaitForSingleObject(m_hWake, INFINITE);
        if (m_bQuit.load()) break;
        const bool wanted = m_bWanted.load();
        if (wanted && !m_bShown.load()) {
            DebugPrintfA("MSG:[sim]: camera: rear view on\n");
            // Drops a feedback left from an earlier round, which would end the wait below at once.
            // It must come before Notify, or a quick answer to this request would be lost.
            ResetEvent(feedback);
            Notify(kPrepare);
            // A missing answer costs 2000 ms and a log line; the sequence then goes on all the
            // same.
            if (WaitForSingleObject(feedback, FEEDBACK_WAIT_MS) != WAIT_OBJECT_0)
                DebugPrintfA("WAR:[sim]: camera: no rear-view feedback within %u ms\n",
                             static_cast<unsigned>(FEEDBACK_WAIT_MS));
            ShowPicture();
            Notify(kOn);
        } else if (!wanted && m_bShown.load()) {
            DebugPrintfA("MSG:[sim]: camera: rear view off\n");
            HidePicture();
            Notify(kOff);
        }
    }
    HidePicture();
    if (feedback) CloseHandle(feedback);
}

// Builds primary surface, overlay and video port, then starts and shows them. hr carries the first
// failure past the later steps to one check near the end, where HidePicture releases whatever
// exists by then.
bool CRearCamera::ShowPicture() {
    m_width = GetSystemMetrics(SM_CXSCREEN);
    m_height = GetSystemMetrics(SM_CYSCREEN);
    if (m_width <= 0 || m_height <= 0 || FAILED(DirectDrawCreate(nullptr, &m_pDD, nullptr))) {
        DebugPrintfA("ERR:[sim]: camera: no DirectDraw\n");
        return false;
    }
    m_pDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    HRESULT hr = m_pDD->CreateSurface(&d, &m_pPrimary, nullptr);
    DDSURFACEDESC o{};
    o.dwSize = sizeof(o);
    o.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    o.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    o.dwWidth = static_cast<DWORD>(m_width);
    o.dwHeight = static_cast<DWORD>(m_height);
    o.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    o.ddpfPixelFormat.dwFlags = DDPF_RGB;
    // 16 bits split into 5 red, 6 green and 5 blue: full red is 0xF800, full green 0x07E0, full
    // blue 0x001F.
    o.ddpfPixelFormat.dwRGBBitCount = 16;
    o.ddpfPixelFormat.dwRBitMask = 0xF800;
    o.ddpfPixelFormat.dwGBitMask = 0x07E0;
    o.ddpfPixelFormat.dwBBitMask = 0x001F;
    if (SUCCEEDED(hr)) hr = m_pDD->CreateSurface(&o, &m_pOverlay, nullptr);
    // The picture comes from the camera input through a port writing into the overlay.
    if (SUCCEEDED(hr))
        hr = m_pDD->QueryInterface(IID_IDDVideoPortContainer, reinterpret_cast<void**>(&m_pContainer));
    if (SUCCEEDED(hr)) {
        const int system = m_input.ColorSystem();
        DDVIDEOPORTDESC vd{};
        vd.dwSize = sizeof(vd);
        vd.dwFieldWidth = CCameraInput::WIDTH;
        vd.dwFieldHeight = static_cast<DWORD>(CCameraInput::Lines(system));
        vd.dwMicrosecondsPerField = static_cast<DWORD>(1000 / (2 * CCameraInput::FrameRate(system)));
        vd.VideoPortType = DDVIDEOPORTCONNECT{sizeof(DDVIDEOPORTCONNECT), 8, DDVPTYPE_CCIR656, 0, 0};
        hr = m_pContainer->CreateVideoPort(DDVPCREATE_VIDEOONLY, &vd, &m_pPort, nullptr);
    }
    if (SUCCEEDED(hr)) hr = m_pPort->SetTargetSurface(m_pOverlay, DDVPTARGET_VIDEO);
    if (SUCCEEDED(hr)) {
        DDPIXELFORMAT in{};
        DWORD n = 1;
        m_pPort->GetInputFormats(&n, &in, DDVPFORMAT_VIDEO);
        DDVIDEOPORTINFO info{};
        info.dwSize = sizeof(info);
        info.lpddpfInputFormat = &in;
        // Taken just before the video starts, as the base for FramesShown: 120 here and 150 input
        // frames later on gives 30.
        m_nFramesAtShow = m_input.Frames();
        hr = m_pPort->StartVideo(&info);
    }
    if (SUCCEEDED(hr)) {
        RECT src{0, 0, m_width, m_height}, dst{0, 0, m_width, m_height};
        hr = m_pOverlay->UpdateOverlay(&src, m_pPrimary, &dst, DDOVER_SHOW, nullptr);
    }
    if (FAILED(hr)) {
        DebugPrintfA("ERR:[sim]: camera: overlay failed 0x%08x\n", static_cast<unsigned>(hr));
        HidePicture();
        return false;
    }
    m_bShown = true;
    m_input.Kick();
    return true;
}

// Takes the chain down in reverse: the port stops before the overlay it writes into goes, and the
// overlay is hidden while the primary surface under it still exists. Each pointer is tested and
// cleared, so a half-built chain or a second call does no harm.
void CRearCamera::HidePicture() {
    if (m_pPort) {
        m_pPort->StopVideo();
        m_pPort->Release();
        m_pPort = nullptr;
    }
    if (m_pContainer) m_pContainer->Release();
    m_pContainer = nullptr;
    if (m_pOverlay) {
        if (m_pPrimary) m_pOverlay->UpdateOverlay(nullptr, m_pPrimary, nullptr, DDOVER_HIDE, nullptr);
        m_pOverlay->Release();
        m_pOverlay = nullptr;
    }
    if (m_pPrimary) m_pPrimary->Release();
    m_pPrimary = nullptr;
    if (m_pDD) m_pDD->Release();
    m_pDD = nullptr;
    m_bShown = false;
}

int RunCameraCommand(CRearCamera& camera, const std::vector<std::string>& args, std::string* reply) {
    if (args.size() == 2 && args[0] == "request" && (args[1] == "on" || args[1] == "off")) {
        camera.SetReverse(args[1] == "on");
        *reply = "camera request " + args[1] + "\n";
        return CTL_OK;
    }
    if (args.size() == 1 && args[0] == "request") {
        camera.SetReverse(true);
        *reply = "camera request on\n";
        return CTL_OK;
    }
    if (args.size() == 2 && args[0] == "system") {
        char* end = nullptr;
        const long n = std::strtol(args[1].c_str(), &end, 10);
        // The test for an empty word is needed because strtol stops at the terminator there too
        // and yields 0, which would look like a typed 0. For "3x" it stops at the x and the word
        // is refused.
        if (end && *end == '\0' && !args[1].empty() && camera.Input().SetColorSystem(static_cast<int>(n))) {
            *reply = "camera system " + std::to_string(n) + "\n";
            return CTL_OK;
        }
        *reply = "camera system: 0-7 (0-3: 480 lines at 30 frames, 4-7: 576 lines at 25 frames)\n";
        return CTL_USAGE;
    }
    if (args.size() == 2 && args[0] == "signal" && (args[1] == "on" || args[1] == "off")) {
        camera.Input().SetSignal(args[1] == "on");
        *reply = "camera signal " + args[1] + "\n";
        return CTL_OK;
    }
    if (args.empty() || (args.size() == 1 && args[0] == "status")) {
        *reply = std::string("reverse ") + (camera.Reverse() ? "on" : "off") + ", picture " +
                 (camera.PictureShown() ? "shown" : "hidden") + ", frames " +
                 std::to_string(camera.FramesShown()) + ", system " +
                 std::to_string(camera.Input().ColorSystem()) + ", signal " +
                 (camera.Input().Signal() ? "on" : "off") + "\n";
        return CTL_OK;
    }
    *reply = "usage: camera [status] | camera request [on|off] | camera system N | camera signal on|off\n";
    return CTL_USAGE;
}

} // namespace sim
