/*
 * Shows the camera picture through a DirectDraw video port, normally on a hardware overlay placed
 * over a native window. Initialize loads the colour system and deinterlacing mode from the
 * registry and creates the hidden window; StartVideo then builds the DirectDraw objects, starts
 * the port and shows the picture. The port and surfaces are built for one geometry and format, so
 * the setters that change these on a running picture stop it and start it again. While it runs, a
 * timer polls the port, adopts a newly detected colour system and hides the picture when the
 * signal is lost. Window messages reach the object through g_pWindow.
 */
#include "devices/display/VideoWindow.h"

#include <iterator>

#include "core/SettingsStore.h"
#include "platform/Com.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Window.h"

#ifndef WM_LBUTTONDBLCLK
#define WM_LBUTTONDBLCLK 0x0203
#endif

namespace {

const WCHAR kClass[] = u"CAM_VIDEO_WND";
const WCHAR kKey[] = u"Drivers\\Display\\VPORT";
const char kKeyA[] = "Drivers\\Display\\VPORT";

// Lines per frame, frames per second and the line offset added above the picture. The table index
// is the number stored as color_system in the registry and reported by the port in its signal
// status.
struct ColorSystemInfo {
    const char* name;
    int lines, rate, top;
};
const ColorSystemInfo kSystems[8] = {{"NTSM_MJ", 480, 30, 15},  {"NTSC_443", 480, 30, 15},
                                     {"PAL_M", 480, 30, 15},    {"PAL_60", 480, 30, 15},
                                     {"PAL_BGHID", 576, 25, 1}, {"SECAM", 576, 25, 8},
                                     {"PAL_COM_N", 576, 25, 1}, {"SECAM_525", 576, 25, 8}};
const char* const kDeinterlacing[5] = {"DEINTERLACING_NONE", "DEINTERLACING_INTRA_FIELD_SPATIAL",
                                       "DEINTERLACING_WEAVE", "DEINTERLACING_3_TAP_MEDIAN",
                                       "DEINTERLACING_VERTICAL_MEDIAN_RANKING"};
// The RECT fields right and bottom hold width and height here, not edges: mode 1 spans x 144 to
// 656. Entry 0 is a placeholder, as SetDisplayMode uses the screen size for mode 0.
const RECT kModes[6] = {{0, 0, 0, 0},       {144, 80, 512, 288}, {300, 72, 384, 224},
                        {10, 10, 800, 480}, {168, 72, 464, 256}, {10, 10, 780, 380}}; // x, y, w, h

CVideoWindow* g_pWindow = nullptr; // one window per process

// StartVideo clears the structure first, so dwSize 0 means nothing is stored yet. The test keeps
// the first port if the callback runs again.
HRESULT EnumFirstPort(DDVIDEOPORTCAPS* caps, LPVOID ctx) {
    auto* out = static_cast<DDVIDEOPORTCAPS*>(ctx);
    if (out->dwSize == 0) *out = *caps;
    return DD_OK;
}

using plat::SafeRelease;

} // namespace

CVideoWindow::CVideoWindow() = default;

CVideoWindow::~CVideoWindow() {
    // The video has to stop while the window still exists, because stopping kills a timer on it
    // and hides it. The brush goes after the window, whose erase handler uses it.
    StopVideo();
    if (m_hWnd) DestroyWindow(m_hWnd);
    if (g_pWindow == this) g_pWindow = nullptr;
    if (m_hEraseBrush) DeleteObject(m_hEraseBrush);
    m_pfnDirectDrawCreate = nullptr;
}

const char* CVideoWindow::ColorSystemName(int system) {
    // The text for an unknown number lives in one buffer per thread, so the next unknown number on
    // the same thread overwrites it. Known names are constants and stay valid.
    static thread_local char buf[40];
    if (system >= 0 && system < 8) return kSystems[system].name;
    snprintf(buf, sizeof(buf), "Unknown color system(%d)", system);
    return buf;
}

const char* CVideoWindow::DeinterlacingName(int mode) {
    static thread_local char buf[48];
    if (mode >= 0 && mode < 5) return kDeinterlacing[mode];
    snprintf(buf, sizeof(buf), "Unknown deinterlacing mode(%d)", mode);
    return buf;
}

const char* CVideoWindow::ResultName(HRESULT hr) {
    struct Name {
        HRESULT hr;
        const char* name;
    };
    static const Name kNames[] = {{DD_OK, "DD_OK"},
                                  {DDERR_GENERIC, "DDERR_GENERIC"},
                                  {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
                                  {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
                                  {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
                                  {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT"},
                                  {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
                                  {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
                                  {DDERR_NOOVERLAYHW, "DDERR_NOOVERLAYHW"},
                                  {DDERR_NOTAOVERLAYSURFACE, "DDERR_NOTAOVERLAYSURFACE"},
                                  {DDERR_OVERLAYNOTVISIBLE, "DDERR_OVERLAYNOTVISIBLE"},
                                  {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
                                  {DDERR_NOTLOCKED, "DDERR_NOTLOCKED"},
                                  {DDERR_PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
                                  {DDERR_MOREDATA, "DDERR_MOREDATA"}};
    // Codes outside the table come back as "Unknown token", so the result can go straight into a
    // %s.
    for (const Name& n : kNames)
        if (n.hr == hr) return n.name;
    return "Unknown token";
}

void CVideoWindow::VIPDump(const RECT* rc) {
    if (!rc) return;
    DebugPrintfA("APP:MSG:VIP: VIPDump RECT(0x%08x):(left: %d, top: %d, right: %d, bottom: %d)\r\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(rc)), static_cast<int>(rc->left),
                 static_cast<int>(rc->top), static_cast<int>(rc->right), static_cast<int>(rc->bottom));
}

// Changes the parameters only; a running picture keeps its old ones until it is restarted. A
// number outside 0..7 changes nothing, while 5 gives 576 lines, 25 frames and offset 8.
void CVideoWindow::ApplyColorSystem(int system) {
    if (system < 0 || system > 7) return;
    m_iColorSystem = system;
    m_iSrcLines = kSystems[system].lines;
    m_iFrameRate = kSystems[system].rate;
    m_iTopOffset = kSystems[system].top;
}

// FALSE means the key or color_system could not be read, and Initialize then writes the defaults
// back. A missing deinterlacing_mode alone just becomes 4 and still returns TRUE.
BOOL CVideoWindow::ReadRegistry() {
    m_iDeinterlacing = 4;
    m_iColorSystem = 0;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key) != ERROR_SUCCESS) {
        DebugPrintfA("APP:ERROR:VIP: Registry %s is missing, use default interlacing mode %s \r\n", kKeyA,
                     DeinterlacingName(4));
        return FALSE;
    }
    DWORD v = 0, type = 0, size = sizeof(v);
    int deint = 4;
    if (RegQueryValueEx(key, u"deinterlacing_mode", nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
        deint = static_cast<int>(v);
    else
        DebugPrintfA("APP:ERROR:VIP: Fail to get registry %s value, use default interlacing mode %s \r\n",
                     "deinterlacing_mode", DeinterlacingName(4));
    // RegQueryValueEx overwrites size with the length it found, so it must be set again before the
    // second query.
    size = sizeof(v);
    if (RegQueryValueEx(key, u"color_system", nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        DebugPrintfA("APP:ERROR:VIP: Fail to get registry %s value, use default colorsystem %s \r\n",
                     "color_system", ColorSystemName(0));
        RegCloseKey(key);
        return FALSE;
    }
    RegCloseKey(key);
    // Both members are set together at the end: if color_system fails, the deinterlacing value
    // already read is dropped and both keep their defaults.
    m_iDeinterlacing = deint;
    m_iColorSystem = static_cast<int>(v);
    return TRUE;
}

void CVideoWindow::WriteRegistry() {
    HKEY key = nullptr;
    DWORD disp = 0;
    // The key is created only when opening it fails; the function gives up only when both fail.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key) != ERROR_SUCCESS &&
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, &disp) != ERROR_SUCCESS) {
        DebugPrintfA("Registry %s is missing and create fail! \r\n", kKeyA);
        return;
    }
    const struct {
        const WCHAR* name;
        const char* nameA;
        DWORD value;
    } values[] = {{u"deinterlacing_mode", "deinterlacing_mode", static_cast<DWORD>(m_iDeinterlacing)},
                  {u"color_system", "color_system", static_cast<DWORD>(m_iColorSystem)}};
    // A value that cannot be written is logged and the loop goes on, so one failure does not hold
    // back the other value.
    for (const auto& v : values) {
        if (RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value),
                          sizeof(DWORD)) != ERROR_SUCCESS)
            DebugPrintfA("Fail to set registry %s \r\n", v.nameA);
        else
            DebugPrintfA("write registry %s succeed, value = %d \r\n", v.nameA, static_cast<int>(v.value));
    }
    RegCloseKey(key);
}

BOOL CVideoWindow::Initialize(HINSTANCE hInstance, CSettingsStore* pSettings, HWND hParent) {
    m_pSettings = pSettings;
    m_iScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_iScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    m_iInputType = 1;
    m_bOverlayMode = TRUE;
    m_iPixelFormat = 1;
    m_iTopOffset = 0;
    m_x = 144, m_y = 80, m_cx = 512, m_cy = 288;
    m_iSrcWidth = 720, m_iSrcLines = 480, m_iFrameRate = 30;
    if (!ReadRegistry()) WriteRegistry();
    // Replaces the 480 lines, 30 frames and offset 0 set above with those of the stored system. If
    // the stored number is outside 0..7, those defaults remain in force.
    ApplyColorSystem(m_iColorSystem);

    // The DirectDraw of the unit is part of the platform, not a module loaded from a file.
    if (!plat::DirectDrawPresent()) {
        DebugPrintfA("APP:ERROR:VIP: Don't support DDRAW!\r\n");
        return FALSE;
    }
    // StartVideo returns at once while this pointer is null, so it also marks that the DirectDraw
    // check was passed.
    m_pfnDirectDrawCreate = &DirectDrawCreate;

    WNDCLASS wc{};
    wc.lpfnWndProc = &CVideoWindow::WndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClass;
    RegisterClass(&wc); // already registered after a restart of the object: the class is the same
    // Set before the window is created, because CreateWindowEx sends messages that should already
    // reach OnMessage.
    g_pWindow = this;
    // Neither style includes WS_VISIBLE, so the window stays hidden until ShowOverlay shows it.
    m_hWnd = CreateWindowEx(0, kClass, u"Camera video window", hParent ? WS_CHILD : WS_POPUP, m_x, m_y, m_cx,
                            m_cy, hParent, nullptr, hInstance, this);
    return m_hWnd ? TRUE : FALSE;
}

LRESULT CVideoWindow::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Returning 0 for WM_CREATE lets the creation go on even when no object is registered.
    if (msg == WM_CREATE && !g_pWindow) return 0;
    if (!g_pWindow) return DefWindowProc(hWnd, msg, wParam, lParam);
    return g_pWindow->OnMessage(hWnd, msg, wParam, lParam);
}

LRESULT CVideoWindow::OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_COMMAND:
    case WM_SETCURSOR:
        return 0;
    case WM_PAINT:
        // Nothing is drawn here, but the area must be marked valid or Windows would keep sending
        // WM_PAINT.
        ValidateRect(hWnd, nullptr);
        return 0;
    case WM_ERASEBKGND: {
        // Created at the first erase and kept for later ones; the destructor deletes it. Returning
        // 1 below tells Windows that the erasing is done.
        if (!m_hEraseBrush) m_hEraseBrush = CreateSolidBrush(RGB(8, 8, 8));
        RECT rc{};
        GetClientRect(hWnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, m_hEraseBrush);
        return 1;
    }
    case WM_TIMER:
        if (wParam == TIMER_COLOR_SIGNAL) OnColorSignalCheck();
        return 0;
    case WM_GESTURE:
        if (m_pfnGesture) m_pfnGesture(wParam, lParam, m_pGestureUser);
        return 0;
    case WM_LBUTTONDOWN: {
        m_dwDownTick = GetTickCount();
        POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        // The third argument of the touch callbacks is the address of a live member, not of a
        // copy: the press tick here, m_x for a move and a double click, m_y for a release.
        if (m_pfnDown) m_pfnDown(pt, m_pTouchUser, &m_dwDownTick);
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        if (m_pfnMove) m_pfnMove(pt, m_pTouchUser, &m_x);
        return 0;
    }
    case WM_LBUTTONUP: {
        POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        if (m_pfnUp) {
            m_pfnUp(pt, m_pTouchUser, &m_y);
        } else if (GetTickCount() - m_dwDownTick > 30) {
            if (m_iDisplayMode != 0) {
                m_iSavedMode = m_iDisplayMode;
                SetDisplayMode(0);
            } else if (m_iSavedMode >= 0) {
                SetDisplayMode(m_iSavedMode);
            }
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        if (m_pfnDblClk) m_pfnDblClk(pt, m_pTouchUser, &m_x);
        return 0;
    }
    default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

// Also clears up after a StartVideo that failed halfway, so any of the pointers may be null. The
// port stops before it is released, the overlay is hidden while the primary surface it lies on
// still exists, and the DirectDraw object that the rest came from goes last.
void CVideoWindow::Release() {
    if (m_pPort) m_pPort->StopVideo();
    SafeRelease(m_pPort);
    SafeRelease(m_pContainer);
    if (m_pOverlay && m_pPrimary)
        m_pOverlay->UpdateOverlay(nullptr, m_pPrimary, nullptr, DDOVER_HIDE, nullptr);
    SafeRelease(m_pOverlay);
    SafeRelease(m_pPrimary);
    SafeRelease(m_pDD);
}

void CVideoWindow::StartVideo() {
    if (m_bStarted || !m_pfnDirectDrawCreate) return;
    // Logs and then releases whatever has been built so far. With named set, msg is a format whose
    // single %s receives the name of hr; otherwise it is printed as plain text.
    auto fail = [this](const char* msg, HRESULT hr = DD_OK, bool named = false) {
        if (named)
            DebugPrintfA(msg, ResultName(hr));
        else
            DebugPrintfA("%s", msg);
        Release();
    };
    if (FAILED(m_pfnDirectDrawCreate(nullptr, &m_pDD, nullptr)))
        return fail("APP:ERROR:VIP: DirectDrawCreate FAILED!\r\n");
    if (FAILED(m_pDD->QueryInterface(IID_IDDVideoPortContainer, reinterpret_cast<void**>(&m_pContainer))))
        return fail("APP:ERROR:VIP: QueryInterface for IID_IDDVideoPortContainer FAILED!\r\n");
    if (FAILED(m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL)))
        return fail("APP:ERROR:VIP: SetCooperativeLevel FAILED!\r\n");
    DDSURFACEDESC pd{};
    pd.dwSize = sizeof(pd);
    pd.dwFlags = DDSD_CAPS;
    pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(m_pDD->CreateSurface(&pd, &m_pPrimary, nullptr)))
        return fail("APP:ERROR:VIP: Create primary surface FAILED!\r\n");

    // Zeroed so that dwSize shows afterwards whether EnumFirstPort stored a port: a successful
    // enumeration that finds none leaves it 0.
    m_caps = DDVIDEOPORTCAPS{};
    if (FAILED(m_pContainer->EnumVideoPorts(0, nullptr, &m_caps, &EnumFirstPort)) || m_caps.dwSize == 0)
        return fail("APP:ERROR:VIP: Enumerate video ports FAILED!\r\n");
    DDVIDEOPORTCONNECT connects[4]{};
    for (auto& c : connects)
        c.dwSize = sizeof(c);
    DWORD nConnects = 4;
    HRESULT hr = m_pContainer->GetVideoPortConnectInfo(m_caps.dwVideoPortID, &nConnects, connects);
    // DDERR_MOREDATA only means that the port has more than four connections; the four that fit
    // are usable. The loop below is capped at 4 because the returned count may be larger.
    if (FAILED(hr) && hr != DDERR_MOREDATA)
        return fail("APP:ERROR:VIP: Get connect information of video port FAILED.!\r\n");
    const DDVIDEOPORTCONNECT* chosen = nullptr;
    for (DWORD i = 0; i < nConnects && i < 4 && !chosen; ++i) {
        const GUID& g = connects[i].guidTypeID;
        // CCIR input needs the CCIR656 connection; other inputs accept any of the four
        // external-sync types, whatever the sync polarity. The first match wins.
        if (CcirInput() ? g == DDVPTYPE_CCIR656
                        : (g == DDVPTYPE_E_HREFH_VREFH || g == DDVPTYPE_E_HREFH_VREFL ||
                           g == DDVPTYPE_E_HREFL_VREFH || g == DDVPTYPE_E_HREFL_VREFL))
            chosen = &connects[i];
    }
    if (!chosen) return Release();

    DDVIDEOPORTDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFieldWidth = static_cast<DWORD>(m_iSrcWidth);
    desc.dwVBIWidth = 0;
    desc.dwFieldHeight = static_cast<DWORD>(m_iTopOffset + m_iSrcLines);
    desc.dwMicrosecondsPerField = static_cast<DWORD>(1000 / (2 * m_iFrameRate));
    // Lines times frames times width: 480 x 30 x 720 and 576 x 25 x 720 both give 10,368,000.
    desc.dwMaxPixelsPerSecond = static_cast<DWORD>(m_iSrcLines * m_iFrameRate * m_iSrcWidth);
    desc.dwVideoPortID = m_caps.dwVideoPortID;
    desc.VideoPortType = *chosen;
    hr = m_pContainer->CreateVideoPort(DDVPCREATE_VIDEOONLY, &desc, &m_pPort, nullptr);
    if (FAILED(hr)) return fail("APP:ERROR:VIP: Create video port FAILED %s!\r\n", hr, true);

    DWORD nIn = 4;
    if (FAILED(m_pPort->GetInputFormats(&nIn, m_inputFormats, DDVPFORMAT_VIDEO)))
        return fail("APP:ERROR:VIP: Get input formats FAILED!\r\n");
    const DDPIXELFORMAT* in = nullptr;
    for (DWORD i = 0; i < nIn && i < 4 && !in; ++i) {
        const DDPIXELFORMAT& f = m_inputFormats[i];
        // The format must suit the input: UYVY for CCIR, YUYV for input type 2, and 16-bit RGB
        // with a five-bit red mask (0xF800) for type 3.
        if ((CcirInput() && (f.dwFlags & DDPF_FOURCC) && f.dwFourCC == MAKEFOURCC('U', 'Y', 'V', 'Y')) ||
            (m_iInputType == 2 && (f.dwFlags & DDPF_FOURCC) &&
             f.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', 'V')) ||
            (m_iInputType == 3 && (f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == 16 && f.dwRBitMask == 0xF800))
            in = &f;
    }
    if (!in) return fail("APP:ERROR:VIP: Could not Get appropriate input pixelformat!\r\n");
    // Copied into a member because m_info, itself a member, later holds a pointer to it.
    m_inputFormat = *in;
    DDPIXELFORMAT outs[6]{};
    DWORD nOut = 6;
    if (FAILED(m_pPort->GetOutputFormats(&m_inputFormat, &nOut, outs, DDVPFORMAT_VIDEO)))
        return fail("APP:ERROR:VIP: Get input formats FAILED!\r\n");
    // Only the presence of a 16-bit 5-6-5 output format is checked; the entry itself is not kept.
    bool out565 = false;
    for (DWORD i = 0; i < nOut && i < 6; ++i)
        out565 = out565 || ((outs[i].dwFlags & DDPF_RGB) && outs[i].dwRGBBitCount == 16 &&
                            outs[i].dwRBitMask == 0xF800);
    if (!out565) return fail("APP:ERROR:VIP: Could not Get appropriate Output pixelformat!\r\n");

    // Cuts the rectangle at the right and bottom screen edges: mode 3 (10, 10, 800, 480) on an 800
    // x 480 screen becomes 790 x 470. The members themselves change, so GetVideoRect reports the
    // cut size afterwards.
    if (m_cx > m_iScreenWidth - m_x) m_cx = m_iScreenWidth - m_x;
    if (m_cy > m_iScreenHeight - m_y) m_cy = m_iScreenHeight - m_y;

    if (m_bOverlayMode) {
        DDCAPS caps{};
        caps.dwSize = sizeof(caps);
        if (FAILED(m_pDD->GetCaps(&caps, nullptr))) return fail("APP:ERROR:VIP: GetCaps FAILED!\r\n");
        if (!(caps.dwCaps & DDCAPS_OVERLAY))
            return fail("APP:ERROR:VIP: Overlays are not supported in hardware!!\r\n");
        // Rounds the width up to the hardware's alignment: with 8, a width of 500 leaves 4 over
        // and becomes 504.
        if (caps.dwAlignSizeDest > 1 && m_cx % static_cast<int>(caps.dwAlignSizeDest) != 0)
            m_cx += static_cast<int>(caps.dwAlignSizeDest) - m_cx % static_cast<int>(caps.dwAlignSizeDest);
        DDSURFACEDESC od{};
        od.dwSize = sizeof(od);
        od.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        od.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        // Two back buffers and the front one make a flip chain of three surfaces.
        od.dwBackBufferCount = 2;
        od.dwWidth = static_cast<DWORD>(m_cx);
        od.dwHeight = static_cast<DWORD>(m_cy);
        od.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        od.ddpfPixelFormat.dwFlags = DDPF_RGB;
        if (m_iPixelFormat == 0) {
            od.ddpfPixelFormat.dwRGBBitCount = 16;
            od.ddpfPixelFormat.dwRBitMask = 0xF800, od.ddpfPixelFormat.dwGBitMask = 0x07E0;
            od.ddpfPixelFormat.dwBBitMask = 0x001F;
        } else {
            od.ddpfPixelFormat.dwRGBBitCount = 32;
            od.ddpfPixelFormat.dwRBitMask = 0xFF0000, od.ddpfPixelFormat.dwGBitMask = 0x00FF00;
            od.ddpfPixelFormat.dwBBitMask = 0x0000FF;
        }
        if (FAILED(m_pDD->CreateSurface(&od, &m_pOverlay, nullptr)))
            return fail("APP:ERROR:VIP: CVideoWindow Create Overlay surface FAILED!\r\n");
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0;
        // New video memory holds leftovers, so the overlay is filled with 0 before it can be seen.
        // It then stays hidden until ShowOverlay.
        if (FAILED(m_pOverlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return fail("APP:ERROR:VIP: Initialize Overlay surface to 0x0 FAILED!\r\n");
        m_pOverlay->UpdateOverlay(nullptr, m_pPrimary, nullptr, DDOVER_HIDE, nullptr);
    }
    if (FAILED(m_pPort->SetTargetSurface(m_bOverlayMode ? m_pOverlay : m_pPrimary, DDVPTARGET_VIDEO)))
        return fail("APP:ERROR:VIP: Set target surface FAILED!\r\n");

    m_color = DDCOLORCONTROL{};
    m_color.dwSize = sizeof(m_color);
    // Read first so that the port's own values stand when there is no settings store.
    if (FAILED(m_pPort->GetColorControls(&m_color)))
        return fail("APP:ERROR:VIP: Get color controls FAILED!\r\n");
    if (m_pSettings) {
        m_color.dwFlags =
            DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_HUE | DDCOLOR_SATURATION | DDCOLOR_COLORENABLE;
        m_color.lColorEnable = 1;
        // The settings are scaled in integers, multiplying before dividing to keep precision: 32
        // gives brightness 5000, contrast 10000 and saturation 10000. Hue is centred on 32: 0
        // gives -180, 32 gives 0 and 48 gives 90.
        m_color.lBrightness = m_pSettings->GetInt(67) * 10000 / 64;
        m_color.lContrast = m_pSettings->GetInt(66) * 20000 / 64;
        m_color.lHue = (m_pSettings->GetInt(68) - 32) * 180 / 32;
        m_color.lSaturation = m_pSettings->GetInt(69) * 20000 / 64;
        m_pPort->SetColorControls(&m_color);
    }

    m_info = DDVIDEOPORTINFO{};
    m_info.dwSize = sizeof(m_info);
    // The overlay surface holds nothing but the picture, so it starts at 0,0. On the primary
    // surface the picture must be placed at the window's position.
    m_info.dwOriginX = m_bOverlayMode ? 0 : static_cast<DWORD>(m_x);
    m_info.dwOriginY = m_bOverlayMode ? 0 : static_cast<DWORD>(m_y);
    switch (m_iVideoFormat) {
    case 0:
    case 3:
    case 4:
        m_iFieldMode = 0;
        break;
    case 1:
        m_iFieldMode = 1;
        break;
    case 2:
        m_iFieldMode = 2;
        break;
    default:
        return fail("APP:ERROR:VIP: Format invalid.\r\n");
    }
    m_info.rCrop.left = 0;
    m_info.rCrop.right = m_iSrcWidth;
    // Format 4 takes all source lines at once; the others take one field, half of them. With
    // colour system 0 the CCIR crop runs from -5 to 15 + 240 - 5 = 250, and the non-CCIR one from
    // 0 to 240 - 4 = 236.
    if (m_iVideoFormat == 4) {
        m_info.rCrop.top = 0;
        m_info.rCrop.bottom = m_iSrcLines;
        m_info.dwVBIHeight = 5;
    } else if (CcirInput()) {
        m_info.rCrop.top = -5;
        m_info.rCrop.bottom = m_iTopOffset + m_iSrcLines / 2 - 5;
    } else {
        m_info.rCrop.top = 0;
        m_info.rCrop.bottom = m_iSrcLines / 2 - 4;
        m_info.dwVBIHeight = 4;
    }
    m_info.dwPrescaleWidth = static_cast<DWORD>(m_cx);
    m_info.dwPrescaleHeight = static_cast<DWORD>(m_cy);
    // The field mode goes into the top byte: mode 2 gives 0x02000044.
    m_info.dwVPFlags = (static_cast<DWORD>(m_iFieldMode) << 24) | 0x44;
    m_info.lpddpfInputFormat = &m_inputFormat;
    hr = m_pPort->StartVideo(&m_info);
    if (FAILED(hr)) return fail("APP:ERROR:VIP: Start video FAILED %s!\r\n", hr, true);
    // A signal is assumed at the start, so if there is none the first check sees a change and
    // hides the picture.
    m_bSignal = TRUE;
    ShowOverlay(TRUE);
    SetTimer(m_hWnd, TIMER_COLOR_SIGNAL, COLOR_CHECK_MS, nullptr);
    // Set only after every step has succeeded. A failed start has already released its objects,
    // and StopVideo then has nothing to do.
    m_bStarted = TRUE;
    m_dwStartTick = GetTickCount();
}

void CVideoWindow::StopVideo() {
    if (!m_bStarted) return;
    // The timer goes first so that no signal check is left to run on a port that is being
    // released.
    KillTimer(m_hWnd, TIMER_COLOR_SIGNAL);
    ShowOverlay(FALSE);
    m_bStarted = FALSE;
    if (m_pPort) {
        const HRESULT hr = m_pPort->StopVideo();
        if (FAILED(hr))
            DebugPrintfA("APP:ERROR:VIP: Stop video FAILED %s!:%d\r\n", ResultName(hr), static_cast<int>(hr));
    }
    Release();
}

void CVideoWindow::ShowOverlay(BOOL bShow) {
    if (!m_hWnd) return;
    m_bOverlayShown = bShow;
    if (!bShow) {
        // Hiding removes the overlay before the window; showing raises the window first and puts
        // the overlay on it after a delay. That delay blocks the calling thread.
        if (m_pOverlay && m_pPrimary)
            m_pOverlay->UpdateOverlay(nullptr, m_pPrimary, nullptr, DDOVER_HIDE, nullptr);
        SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
        return;
    }
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (m_pOverlay && m_pPrimary) {
        // The source is measured from the overlay's own corner, the destination from the screen's:
        // 144, 80, 512, 288 gives the edges 144, 80, 656, 368.
        RECT src{0, 0, m_cx, m_cy}, dst{m_x, m_y, m_x + m_cx, m_y + m_cy};
        VIPDump(&src);
        VIPDump(&dst);
        Sleep(SHOW_DELAY_MS);
        m_pOverlay->UpdateOverlay(&src, m_pPrimary, &dst, DDOVER_SHOW, nullptr);
    }
}

void CVideoWindow::Restart() {
    // A stopped picture stays stopped; changed settings are then picked up by the next StartVideo.
    if (!m_bStarted) return;
    StopVideo();
    Sleep(RESTART_PAUSE_MS);
    StartVideo();
}

void CVideoWindow::SetVideoFormat(int format, BOOL bNarrow) {
    if (format < 0 || format > 4) return;
    // Choosing a format also sets the input type back to 1, so SetVideoInput has to be called
    // after this.
    m_iInputType = 1;
    m_iVideoFormat = format;
    // bNarrow cuts the width to 696 for formats 0, 3 and 4 only; formats 1 and 2 stay at 720.
    m_iSrcWidth = ((format == 0 || format == 3 || format == 4) && bNarrow) ? 696 : 720;
    m_iSrcLines = format == 2 ? 576 : 480;
    if (format == 0 || format == 3 || format == 4)
        DebugPrintfA("APP:MSG:VIP: m_iSrcWidth = %d\r\n", m_iSrcWidth);
    SetDeinterlacing(format == 4 ? 0 : 2);
    Restart();
}

void CVideoWindow::SetDeinterlacing(int mode) {
    // An unchanged mode returns early and saves a registry write.
    if (mode == m_iDeinterlacing) return;
    m_iDeinterlacing = mode;
    WriteRegistry();
}

void CVideoWindow::SetColorSystem(int system) {
    // Checked here as well as in ApplyColorSystem so that a bad number does not restart the
    // picture.
    if (system < 0 || system > 7) return;
    ApplyColorSystem(system);
    Restart();
}

void CVideoWindow::SetVideoRect(int x, int y, int width, int height) {
    const BOOL ran = m_bStarted;
    // The overlay and the port's scaling are built for the old size, so the video must be down
    // before the rectangle changes. StartVideo may then cut or align the new size.
    if (ran) StopVideo();
    m_x = x, m_y = y, m_cx = width, m_cy = height;
    if (m_hWnd) SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, width, height, 0);
    if (ran) StartVideo();
}

void CVideoWindow::GetVideoRect(int* x, int* y, int* width, int* height) const {
    if (x) *x = m_x;
    if (y) *y = m_y;
    if (width) *width = m_cx;
    if (height) *height = m_cy;
}

void CVideoWindow::SetDisplayMode(int mode) {
    if (mode == m_iDisplayMode) return;
    // The tick is taken for any request that differs from the current mode, even one rejected by
    // the range check below.
    m_dwModeTick = GetTickCount();
    if (mode < 0 || mode > 5) return;
    const RECT& r = kModes[mode];
    if (mode == 0)
        SetVideoRect(0, 0, m_iScreenWidth, m_iScreenHeight);
    else
        SetVideoRect(r.left, r.top, r.right, r.bottom);
    m_iDisplayMode = mode;
}

void CVideoWindow::SetVideoInput(int input) {
    if (input < INPUT_CAMERA || input > INPUT_MIRROR) return;
    // Only stored: the connection and pixel format are chosen from it at the next StartVideo.
    m_iInputType = input;
}

void CVideoWindow::SetGestureCallback(GestureCallback cb, void* user) {
    m_pfnGesture = cb;
    m_pGestureUser = user;
}

void CVideoWindow::SetTouchCallbacks(TouchCallback down, TouchCallback move, TouchCallback up,
                                     TouchCallback dbl, void* user) {
    m_pfnDown = down, m_pfnMove = move, m_pfnUp = up, m_pfnDblClk = dbl;
    m_pTouchUser = user;
}

void CVideoWindow::OnColorSignalCheck() {
    // Format 4 has no detection of the colour system or of signal loss.
    if (m_iVideoFormat < 0 || m_iVideoFormat > 3 || !m_pPort) return;
    DWORD status = 0;
    if (FAILED(m_pPort->GetVideoSignalStatus(&status))) return;
    // The low 16 bits equal 2 when a signal is present, and bits 16 to 23 carry the colour system:
    // 0x00050002 means a signal with system 5, SECAM.
    const int detected = static_cast<int>((status >> 16) & 0xFF);
    const BOOL signal = (status & 0xFFFF) == 2;
    if (signal && detected <= 7 && detected != m_iColorSystem) {
        // Restarts the video inside the timer message, which replaces the port and the timer.
        // Writing the registry afterwards makes the next Initialize begin with the detected
        // system.
        SetColorSystem(detected);
        WriteRegistry();
        // The detected system also goes into the settings store, under a separate entry for format
        // 2 and for format 3; formats 0 and 1 keep it in the registry only.
        if (m_pSettings && m_iVideoFormat == 2) m_pSettings->SetWord(109, static_cast<DWORD>(detected));
        if (m_pSettings && m_iVideoFormat == 3) m_pSettings->SetWord(108, static_cast<DWORD>(detected));
    }
    // Acts only when the signal comes or goes, so the window is not raised and the delay in
    // ShowOverlay not repeated at every tick.
    if (signal && !m_bSignal)
        ShowOverlay(TRUE);
    else if (!signal && m_bSignal)
        ShowOverlay(FALSE);
    m_bSignal = signal;
}
