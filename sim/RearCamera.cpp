#include "sim/RearCamera.h"

#include <cstring>

#include "sim/ControlServer.h"

namespace sim {
namespace {

constexpr DWORD kPrepare = 0x1111, kOn = 0x2222, kOff = 0x3333;
constexpr DWORD kThreadEndMs = 5000;

// Eight colour bars, moving 4 pixels a frame, with a dark band that climbs: the picture a camera
// input test shows.
const BYTE kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                          {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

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
    m_bQuit = false;
    m_hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &CRearCamera::Proc, this, 0, nullptr);
    return m_hThread != nullptr;
}

void CRearCamera::Stop() {
    if (!m_hThread) return;
    m_bQuit = true;
    SetEvent(m_hWake);
    if (WaitForSingleObject(m_hThread, kThreadEndMs) != WAIT_OBJECT_0)
        DebugPrintfA("ERR:[sim]: camera thread did not end\n");
    CloseHandle(m_hThread);
    CloseHandle(m_hWake);
    m_hThread = nullptr;
    m_hWake = nullptr;
}

void CRearCamera::SetReverse(bool on) {
    m_bWanted = on;
    if (m_hWake) SetEvent(m_hWake);
}

std::vector<DWORD> CRearCamera::Requests() const {
    EnterCriticalSection(&m_lock);
    std::vector<DWORD> out = m_requests;
    LeaveCriticalSection(&m_lock);
    return out;
}

DWORD CRearCamera::Proc(LPVOID self) {
    static_cast<CRearCamera*>(self)->Run();
    return 0;
}

void CRearCamera::Notify(DWORD code) {
    EnterCriticalSection(&m_lock);
    m_requests.push_back(code);
    LeaveCriticalSection(&m_lock);
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_NOTIFY");
    if (!e) return;
    SetEventData(e, code);
    SetEvent(e);
    CloseHandle(e);
}

void CRearCamera::Run() {
    HANDLE feedback = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_FEEDBACK_NOTIFY");
    while (!m_bQuit.load()) {
        WaitForSingleObject(m_hWake, m_bShown.load() ? FRAME_MS : INFINITE);
        if (m_bQuit.load()) break;
        const bool wanted = m_bWanted.load();
        if (wanted && !m_bShown.load()) {
            DebugPrintfA("MSG:[sim]: camera: rear view on\n");
            ResetEvent(feedback);
            Notify(kPrepare);
            if (WaitForSingleObject(feedback, FEEDBACK_WAIT_MS) != WAIT_OBJECT_0)
                DebugPrintfA("WAR:[sim]: camera: no rear-view feedback within %u ms\n",
                             static_cast<unsigned>(FEEDBACK_WAIT_MS));
            if (ShowPicture()) DrawFrame();
            Notify(kOn);
        } else if (!wanted && m_bShown.load()) {
            DebugPrintfA("MSG:[sim]: camera: rear view off\n");
            HidePicture();
            Notify(kOff);
        } else if (m_bShown.load()) {
            DrawFrame();
        }
    }
    HidePicture();
    if (feedback) CloseHandle(feedback);
}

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
    o.ddpfPixelFormat.dwRGBBitCount = 16;
    o.ddpfPixelFormat.dwRBitMask = 0xF800;
    o.ddpfPixelFormat.dwGBitMask = 0x07E0;
    o.ddpfPixelFormat.dwBBitMask = 0x001F;
    if (SUCCEEDED(hr)) hr = m_pDD->CreateSurface(&o, &m_pOverlay, nullptr);
    if (SUCCEEDED(hr)) {
        DrawFrame();
        RECT src{0, 0, m_width, m_height}, dst{0, 0, m_width, m_height};
        hr = m_pOverlay->UpdateOverlay(&src, m_pPrimary, &dst, DDOVER_SHOW, nullptr);
    }
    if (FAILED(hr)) {
        DebugPrintfA("ERR:[sim]: camera: overlay failed 0x%08x\n", static_cast<unsigned>(hr));
        HidePicture();
        return false;
    }
    m_bShown = true;
    return true;
}

void CRearCamera::HidePicture() {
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

void CRearCamera::TestPixel(int x, int y, int frame, BYTE out[3]) {
    const int barWidth = 100;
    const int bar = (((x + frame * 4) / barWidth) % 8 + 8) % 8;
    std::memcpy(out, kBars[bar], 3);
    // A dark band 20 lines high climbs the picture.
    const int band = 480 - 1 - (frame * 3) % 480;
    if (y >= band - 10 && y < band + 10)
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<BYTE>(out[i] / 3);
}

void CRearCamera::DrawFrame() {
    if (!m_pOverlay) return;
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    if (FAILED(m_pOverlay->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return;
    const int frame = m_nFrames.load();
    auto* base = static_cast<BYTE*>(d.lpSurface);
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(y) * d.lPitch);
        for (int x = 0; x < m_width; ++x) {
            BYTE c[3];
            TestPixel(x, y, frame, c);
            row[x] = static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
        }
    }
    m_pOverlay->Unlock(nullptr);
    m_nFrames.fetch_add(1);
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
    if (args.empty() || (args.size() == 1 && args[0] == "status")) {
        *reply = std::string("reverse ") + (camera.Reverse() ? "on" : "off") + ", picture " +
                 (camera.PictureShown() ? "shown" : "hidden") + ", frames " +
                 std::to_string(camera.FramesShown()) + "\n";
        return CTL_OK;
    }
    *reply = "usage: camera [status] | camera request [on|off]\n";
    return CTL_USAGE;
}

} // namespace sim
