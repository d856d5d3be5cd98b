/*
 * Shows small status bars above the running screen: volume, phone call, media, a drop tab and a
 * top banner. The common base gives a bar its window, a DirectDraw off-screen surface and, while
 * shown, a hardware overlay; the derived bars add images, layout and touch handling. Init comes
 * first, because the skin images need the DirectDraw object made by Create. Show puts up the
 * overlay and starts two timers, one that hides the bar and one that redraws it when m_bDirty is
 * set. Draw composes between BeginCompose and EndCompose. Touches become key events, a posted
 * command or a page switch.
 */
#include "home/SmartBar.h"

#include <cstring>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/KeyCodes.h"
#include "core/KeyEventManager.h"
#include "gl/KeyedList.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "gl/SkinFile.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace {

// Window handle -> bar, for the shared window procedure.
CKeyedList& BarWindows() {
    // A function-local static is built on first use, so the list exists by the time the first
    // WM_CREATE adds a bar to it.
    static CKeyedList list;
    return list;
}

// Compares window handles along the list. A window without an entry gives null, so callers test
// the result. The match relies on WM_CREATE storing the handle in the bar before adding it.
CSmartBar* BarOf(HWND hWnd) {
    for (KeyedListNode* n = BarWindows().GetHead(); n; n = n->pNext) {
        auto* bar = static_cast<CSmartBar*>(n->pData);
        if (bar && bar->GetWindow() == hWnd) return bar;
    }
    return nullptr;
}

// Has to run when a bar dies: the list holds bare pointers, and BarOf would otherwise read a
// destroyed bar. It stops at the first match, since WM_CREATE adds a bar once and a removal shifts
// the later indexes. A bar whose window was not created has no entry, and nothing changes.
void ForgetBar(CSmartBar* bar) {
    CKeyedList& list = BarWindows();
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.FindIndex(i) && list.GetCursor() && list.GetCursor()->pData == bar) {
            list.RemoveAt(i);
            return;
        }
    }
}

// The one format of the surfaces made by NewSurface: 32 bits, alpha in the top byte, colours
// already multiplied by alpha. In little-endian memory a pixel lies as B, G, R, A, which the copy
// loop in LoadImageSurface depends on, so change the two together.
DDPIXELFORMAT BarPixelFormat() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(pf);
    pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS | DDPF_ALPHAPREMULT;
    pf.dwRGBBitCount = 32;
    pf.dwRBitMask = 0x00FF0000;
    pf.dwGBitMask = 0x0000FF00;
    pf.dwBBitMask = 0x000000FF;
    pf.dwRGBAlphaBitMask = 0xFF000000;
    return pf;
}

// The caller owns the returned reference and gives it back through ReleaseSurface. A missing
// DirectDraw object, an empty size or a failed creation gives null.
IDirectDrawSurface* NewSurface(IDirectDraw* dd, DWORD caps, int w, int h) {
    if (!dd || w <= 0 || h <= 0) return nullptr;
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(w);
    d.dwHeight = static_cast<DWORD>(h);
    d.ddsCaps.dwCaps = caps;
    d.ddpfPixelFormat = BarPixelFormat();
    IDirectDrawSurface* s = nullptr;
    if (FAILED(dd->CreateSurface(&d, &s, nullptr))) return nullptr;
    return s;
}

// Filling with 0 clears the alpha along with the colours, so the surface becomes fully transparent
// instead of black. A null surface gives false.
bool ClearSurface(IDirectDrawSurface* s) {
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0;
    return s && SUCCEEDED(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
}

const WCHAR kSkinDir[] = u"\\ResidentFlash\\MirevoUI\\Skins\\";

CWString SkinPath(const WCHAR* file) {
    CWString p(kSkinDir);
    p.Append(file);
    return p;
}

// Centred both ways: DT_VCENTER acts only on a single line.
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

int ScreenW() {
    return GetSystemMetrics(SM_CXSCREEN);
}
int ScreenH() {
    return GetSystemMetrics(SM_CYSCREEN);
}

// Left and top edges count as inside, right and bottom do not, so two areas that share an edge do
// not both claim a point, and the empty rectangle of a missing image contains none.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// ---- base --------------------------------------------------------------------------------------------

CSmartBar::~CSmartBar() {
    // The overlay is hidden while the primary surface still exists, because UpdateOverlay needs
    // it. Releasing m_pOverlay again afterwards covers a hide that failed. Surfaces go before the
    // DirectDraw object that made them; the skin images are already gone, since the derived
    // destructors run first.
    ReleaseOverlay();
    ReleaseSurface(m_pOverlay);
    ReleaseSurface(m_pOffScreen);
    ReleaseSurface(m_pPrimary);
    if (m_pDD) {
        m_pDD->Release();
        m_pDD = nullptr;
    }
    if (m_hWnd) {
        KillTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE);
        KillTimer(m_hWnd, TIMER_SMARTBAR_REFRESH);
        DestroyWindow(m_hWnd);
    }
    ForgetBar(this);
}

// Takes the pointer by reference and nulls it, so releasing the same slot twice does nothing the
// second time.
void CSmartBar::ReleaseSurface(IDirectDrawSurface*& s) {
    if (s) s->Release();
    s = nullptr;
}

// A missing image measures 0 x 0, so the layout arithmetic of the bars can use the result without
// a null check.
SIZE CSmartBar::SizeOf(IDirectDrawSurface* s) {
    SIZE sz{0, 0};
    DDSURFACEDESC d{};
    if (s && SUCCEEDED(s->GetSurfaceDesc(&d))) {
        sz.cx = static_cast<LONG>(d.dwWidth);
        sz.cy = static_cast<LONG>(d.dwHeight);
    }
    return sz;
}

BOOL CSmartBar::Create(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance, int x, int y, int width,
                       int height, BOOL keepWindowHidden, LPCWSTR className, int wx, int wy, int ww, int wh) {
    // In m_rect and m_wndRect, right and bottom hold the width and height, not the far edges. Code
    // that needs an edge adds them: the phone bar on an 800 x 480 screen is {0, 380, 800, 100},
    // and its lower edge is 380 + 100 = 480.
    m_rect = RECT{x, y, width, height};
    m_iKey = tag;
    m_hNotifyWnd = hNotifyWnd;
    m_pOwner = owner;
    m_bKeepWindowHidden = keepWindowHidden;
    // The window may cover another area than the picture. A zero ww or wh means the window takes
    // the picture's position and size on that axis, and wx or wy is then ignored. The media bar
    // passes 0, 500, 250, 100; the other bars pass zeros.
    m_wndRect = RECT{ww ? wx : x, wh ? wy : y, ww ? ww : width, wh ? wh : height};

    WNDCLASS wc{};
    wc.lpfnWndProc = &CSmartBar::WndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = className;
    RegisterClass(&wc); // a second registration of a name keeps the first
    // The last argument carries this bar to WM_CREATE, which sets m_hWnd and registers the bar
    // before CreateWindowEx returns.
    m_hWnd = CreateWindowEx(0x04000000, className, className, WS_POPUP, m_wndRect.left, m_wndRect.top,
                            m_wndRect.right, m_wndRect.bottom, nullptr, nullptr, hInstance, this);
    if (m_hWnd) {
        UpdateWindow(m_hWnd);
        ShowWindow(m_hWnd, SW_HIDE);
    }

    // DirectDraw: object, primary, off-screen cleared to 0; on failure nothing is kept.
    bool ok = SUCCEEDED(DirectDrawCreate(nullptr, &m_pDD, nullptr)) && m_pDD &&
              SUCCEEDED(m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL));
    if (ok) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ok = SUCCEEDED(m_pDD->CreateSurface(&d, &m_pPrimary, nullptr));
    }
    if (ok) {
        m_pOffScreen = NewSurface(m_pDD, DDSCAPS_OFFSCREENPLAIN, width, height);
        ok = m_pOffScreen && ClearSurface(m_pOffScreen);
    }
    // With these pointers null, CreateOverlay returns false and Show(TRUE) returns 0, while
    // NewSurface makes no skin images. The rest of the class therefore needs no separate failure
    // flag.
    if (!ok) {
        ReleaseSurface(m_pPrimary);
        ReleaseSurface(m_pOffScreen);
        if (m_pDD) m_pDD->Release();
        m_pDD = nullptr;
        // The result stays 1 as callers expect; the bar simply never shows.
        DebugPrintf(u"ERR:[CSmartBar::Create]: %s: no DirectDraw surfaces, the bar stays hidden\r\n",
                    className);
    }
    return 1;
}

// Called when the bar is about to appear, so the hardware overlay is held just while the bar is
// up. A second call with the overlay in place returns true at once. Failure means that no overlay
// is kept, and Show then gives up.
bool CSmartBar::CreateOverlay() {
    if (m_pOverlay) return true;
    if (!m_pDD || !m_pPrimary) return false;
    m_caps = DDCAPS{};
    m_caps.dwSize = sizeof(m_caps);
    if (FAILED(m_pDD->GetCaps(&m_caps, nullptr)) || !(m_caps.dwCaps & DDCAPS_OVERLAY)) return false;
    // Some hardware wants the overlay's source width in steps. With a step of 16, the media bar's
    // 250 becomes (250 + 15) / 16 * 16 = 256. The off-screen surface keeps its 250, which is why
    // EndCompose copies the smaller of the two sizes. A width already rounded stays as it is on
    // the next show.
    if ((m_caps.dwCaps & DDCAPS_ALIGNSIZESRC) && m_caps.dwAlignSizeSrc > 1) {
        const LONG a = static_cast<LONG>(m_caps.dwAlignSizeSrc);
        m_rect.right = (m_rect.right + a - 1) / a * a;
    }
    m_pOverlay = NewSurface(m_pDD, DDSCAPS_OVERLAY, m_rect.right, m_rect.bottom);
    if (!m_pOverlay) return false;
    // Cleared before it becomes visible, so leftover video memory does not flash up.
    ClearSurface(m_pOverlay);
    RECT src{0, 0, m_rect.right, m_rect.bottom};
    RECT dst{m_rect.left, m_rect.top, m_rect.left + m_rect.right, m_rect.top + m_rect.bottom};
    // An overlay that cannot be displayed is dropped at once. Otherwise the early return at the
    // top would report success on the next call for an overlay that is not on screen.
    if (FAILED(m_pOverlay->UpdateOverlay(&src, m_pPrimary, &dst, DDOVER_SHOW, nullptr))) {
        ReleaseSurface(m_pOverlay);
        return false;
    }
    return true;
}

// Returns false and keeps the surface when the hide is refused, so that the caller can try again.
// With no overlay there is nothing to do, and that counts as success.
bool CSmartBar::ReleaseOverlay() {
    if (!m_pOverlay) return true;
    if (FAILED(m_pOverlay->UpdateOverlay(nullptr, m_pPrimary, nullptr, DDOVER_HIDE, nullptr))) return false;
    ReleaseSurface(m_pOverlay);
    return true;
}

// Returns 1 when the bar is in the wanted state afterwards. Showing a disabled bar is refused, but
// hiding works in either case. Showing a visible bar restarts its timeout without building it
// again. On a change of state the notify window gets WM_SMARTBAR_SHOWN with the bar's tag and 1 or
// 0.
BOOL CSmartBar::Show(BOOL show, int timeoutMs) {
    if (show && !m_bEnabled) return 0;
    m_bDirty = 1;
    m_dwTimeout = static_cast<DWORD>(timeoutMs);
    if (show) {
        if (m_bShown) KillTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE);
        // The timer is set before the overlay is made, so a bar that could not time out is not put
        // up. If the overlay then fails, the timer is killed again.
        if (!SetTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE, static_cast<UINT>(m_dwTimeout), nullptr)) return 0;
        m_dwShowTime = GetTickCount();
    }
    // No change of state: a repeated show has just renewed the timeout above, and a repeated hide
    // merely stops the timer. Neither posts a notice.
    if ((show ? 1 : 0) == m_bShown) {
        if (!show) KillTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE);
        return 1;
    }
    if (show) {
        // The overlay has to exist before Draw below, because BeginCompose refuses to draw without
        // one.
        if (!CreateOverlay()) {
            KillTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE);
            return 0;
        }
        m_bShown = 1;
        if (!m_bKeepWindowHidden) {
            ShowWindow(m_hWnd, SW_SHOW);
            SetWindowPos(m_hWnd, HWND_TOPMOST, m_wndRect.left, m_wndRect.top, m_wndRect.right,
                         m_wndRect.bottom, 0);
        }
        // The first picture now, not one refresh later.
        Draw();
        m_bDirty = 0;
        // From here on, setters and touches just set m_bDirty, and this timer draws at most once
        // in 50 ms however many changes arrive in between.
        SetTimer(m_hWnd, TIMER_SMARTBAR_REFRESH, 50, nullptr);
        PostMessage(m_hNotifyWnd, WM_SMARTBAR_SHOWN, static_cast<WPARAM>(m_iKey), 1);
        return 1;
    }
    KillTimer(m_hWnd, TIMER_SMARTBAR_REFRESH);
    if (!m_bKeepWindowHidden) ShowWindow(m_hWnd, SW_HIDE);
    // A hidden bar has nothing left to time out; a hide that failed keeps the timer to retry.
    const bool released = ReleaseOverlay();
    // m_bShown stays 1 after a failed release, so the next Show(FALSE) does not stop at the
    // no-change test and tries the release again.
    if (released) {
        m_bShown = 0;
        KillTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE);
    }
    PostMessage(m_hNotifyWnd, WM_SMARTBAR_SHOWN, static_cast<WPARAM>(m_iKey), 0);
    return released ? 1 : 0;
}

// Disabling also takes a visible bar down. Enabling does not show the bar; it merely lets a later
// Show(TRUE) through.
void CSmartBar::SetEnabled(BOOL enabled) {
    if (!enabled) Show(FALSE, 5000);
    m_bEnabled = enabled ? 1 : 0;
}

void CSmartBar::OnTimer(UINT_PTR id) {
    if (id == TIMER_SMARTBAR_AUTOHIDE) {
        // The elapsed time is checked because touches may have renewed m_dwShowTime since the
        // timer was set. With a timeout of 4000 and a touch at 3000 ms, the tick at 4000 finds
        // 1000 ms elapsed and leaves the bar up; the tick at 8000 finds 5000 and hides it. The
        // unsigned subtraction stays right when the tick count wraps.
        if (GetTickCount() - m_dwShowTime >= m_dwTimeout && Show(FALSE, 5000))
            KillTimer(m_hWnd, TIMER_SMARTBAR_AUTOHIDE);
    } else if (id == TIMER_SMARTBAR_REFRESH) {
        // While m_bKeepAlive is set, as during a touch on the top banner, the start time moves
        // along with the clock and the bar does not time out under the finger.
        if (m_bKeepAlive) m_dwShowTime = GetTickCount();
        if (m_bDirty) {
            Draw();
            m_bDirty = 0;
        }
    }
}

LRESULT CSmartBar::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (cs && cs->lpCreateParams) {
            auto* bar = static_cast<CSmartBar*>(cs->lpCreateParams);
            // Stored here already, because messages can arrive before CreateWindowEx returns and
            // BarOf finds the bar by this handle.
            bar->m_hWnd = hWnd;
            BarWindows().AddTail(bar, 0);
        }
        return 0;
    }
    // The picture lives in the overlay, so nothing is painted here. BeginPaint and EndPaint still
    // have to run to validate the window, or WM_PAINT would keep coming.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_TIMER:
        if (CSmartBar* bar = BarOf(hWnd)) bar->OnTimer(wParam);
        return 0;
    case WM_DESTROY:
    case WM_ERASEBKGND:
    case WM_SETCURSOR:
    case WM_COPYDATA:
    case WM_COMMAND:
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (CSmartBar* bar = BarOf(hWnd)) {
            // The coordinates are signed 16-bit halves: 0xFFFB means -5, not 65531. Without the
            // cast, a point left of or above the window would land far to the right or below.
            const POINT pt{static_cast<LONG>(static_cast<int16_t>(lParam & 0xFFFF)),
                           static_cast<LONG>(static_cast<int16_t>((lParam >> 16) & 0xFFFF))};
            if (msg == WM_MOUSEMOVE)
                bar->OnTouchMove(pt);
            else if (msg == WM_LBUTTONDOWN)
                bar->OnTouchDown(pt);
            else
                bar->OnTouchUp(pt);
            // Any touch message may have changed a pressed state, so the bar is redrawn at the
            // next refresh tick.
            bar->m_bDirty = 1;
        }
        return 0;
    default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

void CSmartBar::PressKey(DWORD keyId) {
    CKeyEventManager::GetInstance().OnPress(keyId);
}
// outside is 1 when the finger was lifted away from the button it had pressed. The bars work it
// out by testing the release point against the same area as on the press.
void CSmartBar::ReleaseKey(DWORD keyId, BOOL outside) {
    CKeyEventManager::GetInstance().OnRelease(keyId, outside);
}

// Reads the whole file and hands the records this bar wants to LoadImageSurface. slotOf maps a
// record id to the bar's surface pointer, or to null for an image the bar does not use. The result
// is 0 when the file cannot be read or is shorter than the header. A file cut off in the middle
// still gives 1 and keeps the images loaded before the break.
BOOL CSmartBar::ReadSkinFile(LPCWSTR path, const std::function<IDirectDrawSurface**(int id)>& slotOf) {
    m_iSkinImages = 0;
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugPrintf(u"ERR:[CSmartBar::LoadSkin]: cannot open %s\r\n", path);
        return 0;
    }
    const DWORD size = GetFileSize(h, nullptr);
    // A failed size query and an empty file both leave the vector empty, which the read test below
    // turns into the error path.
    std::vector<uint8_t> file(size == INVALID_FILE_SIZE ? 0 : size);
    DWORD got = 0;
    const bool read = !file.empty() && ReadFile(h, file.data(), size, &got, nullptr) && got == size;
    CloseHandle(h);
    if (!read || file.size() < skinfile::kHeaderSize) {
        DebugPrintf(u"ERR:[CSmartBar::LoadSkin]: %s is no skin file\r\n", path);
        return 0;
    }
    const int32_t count = skinfile::RecordCount(file.data());
    size_t at = skinfile::kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        skinfile::Record r{};
        const skinfile::Next next = skinfile::ReadRecord(file.data(), file.size(), at, r);
        if (next != skinfile::Next::Ok) {
            DebugPrintf(u"ERR:[CSmartBar::LoadSkin]: %s ends inside record %d of %d\r\n", path, i, count);
            break;
        }
        // Moves on to the next record before the tests below, so that a record skipped by continue
        // does not stall the walk.
        at = r.pixelOffset + static_cast<size_t>(r.pixelBytes);
        IDirectDrawSurface** slot = slotOf(r.id);
        if (!slot) continue;
        if (!skinfile::ValidShape(r) || r.bytesPerPixel != 4) {
            DebugPrintf(u"ERR:[CSmartBar::LoadSkin]: %s record %d skipped (depth %d)\r\n", path, r.id,
                        r.bytesPerPixel);
            continue;
        }
        LoadImageSurface(slot, file.data() + r.pixelOffset, r.width, r.height, r.bytesPerPixel);
        ++m_iSkinImages;
    }
    if (m_iSkinImages == 0)
        DebugPrintf(u"ERR:[CSmartBar::LoadSkin]: %s holds no image of this bar\r\n", path);
    return 1;
}

// Copies the pixels, so the file buffer may be freed afterwards. bpp counts bytes per pixel and
// has to be 4. The old image goes first, and after a failure the slot stays null, which the blit
// methods accept. The colours are copied without multiplying by alpha, so the file has to hold
// them premultiplied already.
BOOL CSmartBar::LoadImageSurface(IDirectDrawSurface** slot, const uint8_t* pixels, int width, int height,
                                 int bpp) {
    if (!slot) return 0;
    ReleaseSurface(*slot);
    if (!pixels || bpp != 4) return 0;
    IDirectDrawSurface* s = NewSurface(m_pDD, DDSCAPS_OFFSCREENPLAIN, width, height);
    if (!s) return 0;
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
        s->Release();
        return 0;
    }
    auto* dst = static_cast<uint8_t*>(d.lpSurface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + static_cast<size_t>(y) * width * 4;
        // Rows are stepped by the pitch the lock reported, as a surface row can be longer than
        // width * 4 bytes. The source rows are packed without such padding.
        uint8_t* row = dst + static_cast<size_t>(y) * d.lPitch;
        // R, G, B, A of the file become the surface's B, G, R, A.
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = src[x * 4 + 2];
            row[x * 4 + 1] = src[x * 4 + 1];
            row[x * 4 + 2] = src[x * 4 + 0];
            row[x * 4 + 3] = src[x * 4 + 3];
        }
    }
    s->Unlock(nullptr);
    *slot = s;
    return 1;
}

void CSmartBar::DrawText(IDirectDrawSurface* surface, LPCWSTR text, RECT* rect, UINT format, int pointSize,
                         COLORREF color) {
    if (!text || !text[0] || !surface || !rect) return;
    HDC dc = nullptr;
    if (FAILED(surface->GetDC(&dc)) || !dc) return;
    // Setting word 1 picks the font. Without an owner or the GUI object, and for values with no
    // case below, the text falls back to Tahoma.
    const DWORD font = m_pOwner && g_pGUI ? g_pGUI->GetSettingWord(1) : 0;
    const WCHAR* face = u"Tahoma";
    switch (font) {
    case 1:
        face = u"Courier New";
        break;
    case 2:
        face = u"Arial";
        break;
    case 3:
        face = u"Times New Roman";
        break;
    case 5:
        face = u"Myriad Pro";
        break;
    case 6:
        face = u"Segoe UI";
        break;
    case 7:
        face = u"HelveticaNeueLT Pro 45 Lt";
        break;
    default:
        break;
    }
    LOGFONT lf{};
    // Converts points to pixels at the device resolution: 36 points at 96 dpi give -(36 * 96) / 72
    // = -48. The minus sign asks for the character height instead of the cell height.
    lf.lfHeight = -(pointSize * GetDeviceCaps(dc, LOGPIXELSY)) / 72;
    lf.lfWeight = 400;
    lf.lfQuality = 5;
    // Stops after 31 characters, so the last element of the zeroed 32-character array remains as
    // the terminator.
    for (int i = 0; face[i] && i < 31; ++i)
        lf.lfFaceName[i] = face[i];
    HFONT hf = CreateFontIndirect(&lf);
    HGDIOBJ old = hf ? SelectObject(dc, hf) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    ::DrawText(dc, text, -1, rect, format);
    if (hf) {
        // The old font goes back first, because GDI must not delete a font that is still selected
        // into a device context.
        SelectObject(dc, old);
        DeleteObject(hf);
    }
    // The surface stays locked while its device context is out, so this has to happen before the
    // next blit.
    surface->ReleaseDC(dc);
}

// Opens a picture by clearing the off-screen surface. It returns false while the bar has no
// overlay or no skin, and the Draw methods then leave at once, which makes a draw on a hidden bar
// a no-op.
bool CSmartBar::BeginCompose() {
    if (!m_pOverlay || !m_pOffScreen || !HasSkin()) return false;
    return ClearSurface(m_pOffScreen);
}

// Blends the image at its own size, whereas BlitImageTo stretches it to the given rectangle. A
// missing image is skipped in both.
void CSmartBar::BlitImage(IDirectDrawSurface* image, int x, int y) {
    const SIZE sz = SizeOf(image);
    if (!image || !m_pOffScreen) return;
    RECT dst{x, y, x + sz.cx, y + sz.cy};
    m_pOffScreen->AlphaBlt(&dst, image, nullptr, DDABLT_SRCOVERDEST | DDABLT_WAIT, nullptr);
}

void CSmartBar::BlitImageTo(IDirectDrawSurface* image, const RECT& dst) {
    if (!image || !m_pOffScreen) return;
    RECT d = dst;
    m_pOffScreen->AlphaBlt(&d, image, nullptr, DDABLT_SRCOVERDEST | DDABLT_WAIT, nullptr);
}

// Brings the finished picture to the screen. The overlay is cleared first because the copy blends:
// without that, the previous picture would show through the transparent parts of the new one.
void CSmartBar::EndCompose() {
    if (!m_pOverlay || !m_pOffScreen) return;
    ClearSurface(m_pOverlay);
    const SIZE o = SizeOf(m_pOverlay), s = SizeOf(m_pOffScreen);
    // The overlay can be wider than the off-screen surface after the rounding in CreateOverlay, so
    // the common part is copied: 250 columns for a 256 wide overlay.
    RECT src{0, 0, std::min(o.cx, s.cx), std::min(o.cy, s.cy)};
    RECT dst = src;
    m_pOverlay->AlphaBlt(&dst, m_pOffScreen, &src, DDABLT_SRCOVERDEST | DDABLT_WAIT, nullptr);
}

// ---- volume ------------------------------------------------------------------------------------------

CSmartBarVolume::~CSmartBarVolume() {
    FreeSkin();
}

BOOL CSmartBarVolume::Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) {
    // Centres the 256 x 256 bar; on an 800 x 480 screen its corner is at 272, 112.
    Create(owner, tag, hNotifyWnd, hInstance, ScreenW() / 2 - 128, ScreenH() / 2 - 128, 256, 256, 1,
           u"_SMARTBAR_VOLUME_", 0, 0, 0, 0);
    LoadSkin(SkinPath(u"skin_vol.skn").GetText());
    return 1;
}

BOOL CSmartBarVolume::LoadSkin(LPCWSTR path) {
    // Frees the old set first, so that an image absent from the new file does not survive from the
    // previous skin.
    FreeSkin();
    return ReadSkinFile(path, [this](int id) -> IDirectDrawSurface** {
        switch (id) {
        case 52:
            return &m_pTrack;
        case 53:
            return &m_pFill;
        case 54:
            return &m_pMute;
        case 55:
            return &m_pBack;
        case 56:
            return &m_pIcon[1];
        case 57:
            return &m_pIcon[0];
        case 58:
            return &m_pIcon[2];
        default:
            return nullptr;
        }
    });
}

void CSmartBarVolume::FreeSkin() {
    ReleaseSurface(m_pBack);
    ReleaseSurface(m_pTrack);
    ReleaseSurface(m_pFill);
    ReleaseSurface(m_pMute);
    for (auto*& s : m_pIcon)
        ReleaseSurface(s);
}

BOOL CSmartBarVolume::Show(BOOL show, int timeoutMs) {
    // While muted, any requested timeout is replaced by -1, stored as 0xFFFFFFFF, so the
    // elapsed-time test in OnTimer is not met in practice and the bar stays up.
    if (show && m_bMute) timeoutMs = -1;
    return CSmartBar::Show(show, timeoutMs);
}

// Clamps the level to 0..m_iMax, which keeps the bar length in Draw within the track. If the bar
// still stands with the endless timeout of a mute that has since ended, it gets a normal one of 4
// seconds here.
void CSmartBarVolume::SetVolume(int level, int kind) {
    m_bDirty = 1;
    m_iLevel = level < 0 ? 0 : (level > m_iMax ? m_iMax : level);
    m_iKind = kind;
    if (!m_bMute && m_bShown && m_dwTimeout == 0xFFFFFFFFu) Show(TRUE, 4000);
}

// Changes the flag and the picture but not the running timeout. That follows at the next Show, or
// at the next SetVolume once the mute is off.
void CSmartBarVolume::SetMute(BOOL mute) {
    m_bDirty = 1;
    m_bMute = mute ? 1 : 0;
}

void CSmartBarVolume::SetStatusValue(int value) {
    m_iStatusValue = value;
}

void CSmartBarVolume::Draw() {
    if (!BeginCompose()) return;
    BlitImage(m_pBack, 0, 0);
    const SIZE track = SizeOf(m_pTrack);
    // Whatever its height, the track's lower edge lies at y = 200.
    const int tx = (256 - track.cx) / 2, ty = 256 - track.cy - 56;
    BlitImage(m_pTrack, tx, ty);
    if (m_pFill && m_iMax > 0) {
        // The filled length is proportional to the level and rounded down: a 200 px track at level
        // 10 of 40 gives 50 px. The fill image is cropped to that length, not squeezed, so its
        // pattern stays in place as the level moves.
        const int cut = static_cast<int>(track.cx) * m_iLevel / m_iMax;
        const SIZE fill = SizeOf(m_pFill);
        if (cut > 0 && fill.cx > 0) {
            RECT src{0, 0, std::min<LONG>(cut, fill.cx), fill.cy};
            RECT dst{tx, ty, tx + src.right, ty + fill.cy};
            m_pOffScreen->AlphaBlt(&dst, m_pFill, &src, DDABLT_SRCOVERDEST | DDABLT_WAIT, nullptr);
        }
    }
    // The icons are drawn at the size of m_pIcon[1], so they occupy the same centred area
    // whichever kind is shown.
    const SIZE icon = SizeOf(m_pIcon[1]);
    IDirectDrawSurface* img = m_pIcon[m_iKind == 1 ? 1 : (m_iKind == 2 ? 2 : 0)];
    if (img)
        BlitImageTo(img,
                    RECT{(256 - icon.cx) / 2, (256 - icon.cy) / 2, (256 + icon.cx) / 2, (256 + icon.cy) / 2});
    if (m_bMute) BlitImage(m_pMute, (256 - SizeOf(m_pMute).cx) / 2, 110);
    WCHAR text[16];
    wsprintf(text, u"%d", m_iLevel);
    RECT rc{0, 45, 256, 105};
    DrawText(m_pOffScreen, text, &rc, kCentred, 26, 0x00DE7B00);
    EndCompose();
}

// ---- phone -------------------------------------------------------------------------------------------

CSmartBarPhone::~CSmartBarPhone() {
    FreeSkin();
}

BOOL CSmartBarPhone::Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) {
    Create(owner, tag, hNotifyWnd, hInstance, 0, ScreenH() - 100, ScreenW(), 100, 1, u"_SMARTBAR_PHONE_", 0,
           0, 0, 0);
    LoadSkin(SkinPath(u"Skin_phone.skn").GetText());
    return 1;
}

BOOL CSmartBarPhone::LoadSkin(LPCWSTR path) {
    FreeSkin();
    return ReadSkinFile(path, [this](int id) -> IDirectDrawSurface** {
        // Index 0 is the background; ids 61 to 68 land in 1 to 8, the indexes Draw uses.
        if (id == 55) return &m_pImg[0];
        return id >= 61 && id <= 68 ? &m_pImg[id - 60] : nullptr;
    });
}

void CSmartBarPhone::FreeSkin() {
    for (auto*& s : m_pImg)
        ReleaseSurface(s);
}

void CSmartBarPhone::SetCallerText(LPCWSTR text) {
    m_strCaller.Assign(text ? text : u"");
    m_bDirty = 1;
}
void CSmartBarPhone::SetCallState(int state) {
    m_iState = state;
    m_bDirty = 1;
}
void CSmartBarPhone::SetAudioTransferMode(BOOL handsFree) {
    m_bHandsFree = handsFree ? 1 : 0;
    m_bDirty = 1;
}

// The left button is answer in state 1 and audio transfer otherwise. The transfer area is measured
// on image 5 for both audio modes, so images 5 to 8 have to share one size for the touch area to
// match the picture.
RECT CSmartBarPhone::LeftRect() const {
    const SIZE s = SizeOf(m_iState == 1 ? m_pImg[1] : m_pImg[5]);
    const LONG y = (m_rect.bottom - s.cy) / 2;
    return RECT{0, y, s.cx, y + s.cy};
}

RECT CSmartBarPhone::RightRect() const {
    const SIZE s = SizeOf(m_pImg[3]);
    const LONG y = (m_rect.bottom - s.cy) / 2;
    return RECT{m_rect.right - s.cx, y, m_rect.right, y + s.cy};
}

void CSmartBarPhone::Draw() {
    if (!BeginCompose()) return;
    BlitImageTo(m_pImg[0], RECT{0, 0, m_rect.right, m_rect.bottom});
    // States 1 to 3 have buttons and the caller text; any other state leaves just the background.
    // OnTouchDown applies the same range, so a button that is not drawn cannot be pressed.
    if (m_iState >= 1 && m_iState <= 3) {
        const RECT l = LeftRect(), r = RightRect();
        IDirectDrawSurface* left = m_iState == 1  ? m_pImg[m_bLeftPressed ? 2 : 1]
                                   : m_bHandsFree ? m_pImg[m_bTransferPressed ? 6 : 5]
                                                  : m_pImg[m_bTransferPressed ? 8 : 7];
        BlitImage(left, l.left, l.top);
        BlitImage(m_pImg[m_bRightPressed ? 4 : 3], r.left, r.top);
        RECT rc{0, 0, m_rect.right, m_rect.bottom};
        DrawText(m_pOffScreen, m_strCaller.GetText(), &rc, kCentred, 36, RGB(255, 255, 255));
    }
    EndCompose();
}

void CSmartBarPhone::OnTouchDown(POINT pt) {
    // Moves the point from screen to bar coordinates: on a 480 high screen, y = 430 becomes 50.
    // OnTouchUp has to do the same.
    pt.y += 100 - ScreenH();
    if (m_iState < 1 || m_iState > 3) return;
    if (Inside(LeftRect(), pt)) {
        if (m_iState == 1) {
            m_bLeftPressed = 1;
            PressKey(KEY_ID_BAR_ANSWER);
        } else {
            m_bTransferPressed = 1;
            PressKey(KEY_ID_BAR_TRANSFER);
        }
        m_bDirty = 1;
    }
    if (Inside(RightRect(), pt)) {
        m_bRightPressed = 1;
        PressKey(KEY_ID_BAR_HANGUP);
        m_bDirty = 1;
    }
}

void CSmartBarPhone::OnTouchUp(POINT pt) {
    pt.y += 100 - ScreenH();
    // The flags of the press decide which key is released, not the current call state, so a call
    // that changes state under the finger still gets the release of the key it pressed.
    if (m_bLeftPressed) ReleaseKey(KEY_ID_BAR_ANSWER, !Inside(LeftRect(), pt));
    if (m_bTransferPressed) ReleaseKey(KEY_ID_BAR_TRANSFER, !Inside(LeftRect(), pt));
    if (m_bRightPressed) ReleaseKey(KEY_ID_BAR_HANGUP, !Inside(RightRect(), pt));
    m_bLeftPressed = m_bRightPressed = m_bTransferPressed = 0;
    m_bDirty = 1;
}

// ---- media -------------------------------------------------------------------------------------------

CSmartBarMedia::~CSmartBarMedia() {
    FreeSkin();
}

BOOL CSmartBarMedia::Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) {
    Create(owner, tag, hNotifyWnd, hInstance, 0, 0, 250, ScreenH(), 1, u"_SMARTBAR_MEDIA_", 0, 500, 250, 100);
    LoadSkin(SkinPath(u"skin_media.skn").GetText());
    return 1;
}

BOOL CSmartBarMedia::LoadSkin(LPCWSTR path) {
    FreeSkin();
    return ReadSkinFile(path, [this](int id) -> IDirectDrawSurface** {
        if (id == 55) return &m_pImg[0];
        // Image ids 112 to 127 are stored at id - 110, the same rule Img uses to read them back.
        // Ids 116 and 122 are not loaded.
        return id >= 112 && id <= 127 && id != 116 && id != 122 ? &m_pImg[id - 110] : nullptr;
    });
}

void CSmartBarMedia::FreeSkin() {
    for (auto*& s : m_pImg)
        ReleaseSurface(s);
}

// Does no range check: callers pass 55 or an id from 112 to 127.
IDirectDrawSurface* CSmartBarMedia::Img(int id) const {
    return m_pImg[id == 55 ? 0 : id - 110];
}

// The areas lie around the buttons as Draw places them (their y in bar coordinates, so they match
// the drawn buttons at any screen height).
RECT CSmartBarMedia::AreaOf(int button) const {
    const SIZE b = SizeOf(Img(113));
    const LONG cx = (250 - b.cx) / 2;
    // Has to match by in Draw. It puts the button's centre 70 px above the bar's lower edge: at
    // height 480 and a button 80 high, the button starts at 370 and its centre is at 410.
    const LONG by = m_rect.bottom - (b.cy / 2 + 70);
    // The same 30 px margin above and below as beside the play button.
    const LONG top = by - 30, bottom = by + b.cy + 30;
    // A button 60 wide gives cx = 95 and areas from -55 to 65, 65 to 185 and 185 to 305, which
    // just meet. A wider button makes neighbours overlap, and OnTouchDown presses a key for every
    // area that contains the point.
    switch (button) {
    case 0:
        return RECT{cx - 150, top, cx + b.cx - 90, bottom};
    case 1:
        return RECT{cx - 30, top, cx + b.cx + 30, bottom};
    default:
        return RECT{cx + 90, top, cx + b.cx + 150, bottom};
    }
}

void CSmartBarMedia::Draw() {
    if (!BeginCompose()) return;
    const LONG H = m_rect.bottom;
    BlitImageTo(Img(55), RECT{0, 0, 250, H});
    // Indexed by m_iKind; entry 0 is a filler that the range test below keeps from being used.
    static const int kIcon[7] = {0, 125, 124, 121, 123, 126, 127};
    if (m_iKind >= 1 && m_iKind <= 6) {
        const SIZE is = SizeOf(Img(121));
        const LONG x = (250 - is.cx) / 2, y = (H - is.cy) / 2 + 20;
        BlitImageTo(Img(kIcon[m_iKind]), RECT{x, y, x + is.cx, y + is.cy});
    }
    const SIZE b = SizeOf(Img(113));
    const LONG cx = (250 - b.cx) / 2, by = H - (b.cy / 2 + 70);
    const int play = m_bPlaying ? (m_bPressed[1] ? 117 : 112) : (m_bPressed[1] ? 118 : 113);
    BlitImage(Img(play), cx, by);
    BlitImage(Img(m_bPressed[0] ? 120 : 115), cx - 80, by);
    BlitImage(Img(m_bPressed[2] ? 119 : 114), cx + 80, by);
    RECT r1{10, 40, 240, 100};
    DrawText(m_pOffScreen, m_strTitle.GetText(), &r1, 0x40001, 48, RGB(255, 255, 255));
    RECT r2{30, 116, 220, 216};
    DrawText(m_pOffScreen, m_strArtist.GetText(), &r2, 0x40001, m_iKind == 4 ? 54 : 36, RGB(255, 255, 255));
    EndCompose();
}

namespace {
// The middle button asks for the opposite of the present state: pause while playing, play
// otherwise.
DWORD MediaKey(int button, BOOL playing) {
    return button == 0   ? KEY_ID_BAR_PREV
           : button == 2 ? KEY_ID_BAR_NEXT
                         : (playing ? KEY_ID_PAUSE : KEY_ID_PLAY);
}
} // namespace

void CSmartBarMedia::OnTouchDown(POINT pt) {
    pt.y -= m_rect.top;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        m_bPressed[i] = Inside(AreaOf(i), pt) ? 1 : 0;
        if (m_bPressed[i]) {
            any = true;
            PressKey(MediaKey(i, m_bPlaying));
        }
    }
    if (any) {
        m_bDirty = 1;
        // A press renews the start of the timeout, and OnTouchMove goes on doing so while a button
        // is held, so the bar does not vanish in the middle of a touch.
        m_dwShowTime = GetTickCount();
    }
}

void CSmartBarMedia::OnTouchMove(POINT) {
    if (m_bPressed[0] || m_bPressed[1] || m_bPressed[2]) m_dwShowTime = GetTickCount();
}

void CSmartBarMedia::OnTouchUp(POINT pt) {
    pt.y -= m_rect.top;
    for (int i = 0; i < 3; ++i) {
        if (m_bPressed[i]) ReleaseKey(MediaKey(i, m_bPlaying), !Inside(AreaOf(i), pt));
        m_bPressed[i] = 0;
    }
    m_bDirty = 1;
}

// ---- drop tab ----------------------------------------------------------------------------------------

CSmartBarDrop::~CSmartBarDrop() {
    FreeSkin();
}

BOOL CSmartBarDrop::Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) {
    // Uses the phone bar's window class name. That works because the bars share one window
    // procedure, which finds its bar by window handle and not by class.
    Create(owner, tag, hNotifyWnd, hInstance, 0, ScreenH() / 2 + 64, 36, 80, 1, u"_SMARTBAR_PHONE_", 0, 0, 0,
           0);
    LoadSkin(SkinPath(u"Skin_drop.skn").GetText());
    return 1;
}

BOOL CSmartBarDrop::LoadSkin(LPCWSTR path) {
    FreeSkin();
    return ReadSkinFile(path, [this](int id) { return id == 1 || id == 2 ? &m_pTab[id - 1] : nullptr; });
}

void CSmartBarDrop::FreeSkin() {
    for (auto*& s : m_pTab)
        ReleaseSurface(s);
}

RECT CSmartBarDrop::TabRect() const {
    const SIZE s = SizeOf(m_pTab[0]);
    const LONG y = (80 - s.cy) / 2;
    return RECT{0, y, s.cx, y + s.cy};
}

void CSmartBarDrop::Draw() {
    if (!BeginCompose()) return;
    const RECT r = TabRect();
    BlitImage(m_pTab[m_bPressed ? 1 : 0], r.left, r.top);
    EndCompose();
}

void CSmartBarDrop::OnTouchDown(POINT pt) {
    // Takes off the bar's top edge as given in Init: on a 480 high screen that is 304, so y = 340
    // becomes 36. Keep the two expressions the same.
    pt.y -= ScreenH() / 2 + 64;
    if (!Inside(TabRect(), pt)) return;
    m_bPressed = 1;
    m_bDirty = 1;
    m_dwPressTime = GetTickCount();
}

void CSmartBarDrop::OnTouchUp(POINT) {
    m_bDirty = 1;
    // Only a press shorter than one second that began on the tab counts as a tap and asks the
    // notify window for the media bar. Where the finger is lifted does not matter.
    if (m_bPressed && GetTickCount() - m_dwPressTime < 1000)
        PostMessage(m_hNotifyWnd, WM_SMARTBAR_CMD, SMARTBAR_MEDIA, 1);
    m_bPressed = 0;
}

// ---- top banner --------------------------------------------------------------------------------------

CSmartBarTopBanner::~CSmartBarTopBanner() {
    FreeSkin();
}

BOOL CSmartBarTopBanner::Init(CSkinGL* owner, int tag, HWND hNotifyWnd, HINSTANCE hInstance) {
    Create(owner, tag, hNotifyWnd, hInstance, 0, 0, ScreenW(), 120, 1, u"_SMARTBAR_TOPBANNER_", 0, 0, 0, 0);
    LoadSkin(SkinPath(u"skin_topbanner.skn").GetText());
    return 1;
}

BOOL CSmartBarTopBanner::LoadSkin(LPCWSTR path) {
    FreeSkin();
    return ReadSkinFile(path, [this](int id) { return id == 1 || id == 2 ? &m_pBack[id - 1] : nullptr; });
}

void CSmartBarTopBanner::FreeSkin() {
    for (auto*& s : m_pBack)
        ReleaseSurface(s);
}

BOOL CSmartBarTopBanner::Show(BOOL show, int timeoutMs) {
    return CSmartBar::Show(show, timeoutMs);
}

// Does not mark the bar dirty. Set the text before calling Show, which requests the redraw even if
// the banner is already up.
void CSmartBarTopBanner::SetText(LPCWSTR text) {
    m_strText.Assign(text ? text : u"");
}
void CSmartBarTopBanner::SetTargetPanel(DWORD idPanel) {
    m_idTargetPanel = idPanel;
}

void CSmartBarTopBanner::Draw() {
    if (!BeginCompose()) return;
    BlitImageTo(m_pBack[m_bPressed ? 1 : 0], RECT{0, 0, m_rect.right, m_rect.bottom});
    RECT rc{0, 0, m_rect.right, m_rect.bottom};
    DrawText(m_pOffScreen, m_strText.GetText(), &rc, kCentred, 32, RGB(255, 255, 255));
    EndCompose();
}

void CSmartBarTopBanner::OnTouchDown(POINT pt) {
    DebugPrintf(u"**CSmartBarTopBanner::OnTouchDown :%d,%d\r\n", pt.x, pt.y);
    if (pt.y < m_rect.top + m_rect.bottom) {
        m_bPressed = 1;
        m_bDirty = 1;
        // Lets the refresh timer hold the timeout back until OnTouchUp clears the flag.
        m_bKeepAlive = 1;
    }
}

void CSmartBarTopBanner::OnTouchUp(POINT pt) {
    m_bDirty = 1;
    DebugPrintf(u"**CSmartBarTopBanner::OnTouchUp :%d,%d\r\n", pt.x, pt.y);
    // Lifting the finger below the banner cancels the page switch, and a target of 0 means there
    // is none. The banner is closed in either case.
    if (pt.y < m_rect.top + m_rect.bottom && m_idTargetPanel) RequestPanel(m_idTargetPanel);
    Show(FALSE, 5000);
    m_bPressed = 0;
    m_bKeepAlive = 0;
}

// The id packs two numbers, one in the high and one in the low 16 bits: 0x00030002 is passed on as
// 3 and 2.
void CSmartBarTopBanner::RequestPanel(DWORD idPanel) {
    SwitchPage(static_cast<int>(idPanel >> 16), static_cast<int>(idPanel & 0xFFFF), 0, 0, nullptr, 0);
}
