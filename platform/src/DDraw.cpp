// DirectDraw over memory surfaces, and the overlay stack composed by the platform over the GL
// picture (see platform/DDraw.h).
#include "platform/DDraw.h"

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "GdiInternal.h"
#include "WindowInternal.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace plat {
// Implements DirectDraw in plain memory and draws its overlays over a GL frame. DirectDrawCreate
// hands out an object whose CreateSurface makes surfaces that callers fill by locking, blitting or
// drawing through a GDI DC. Each write to an overlay marks its texture stale and, if it is shown,
// calls the registered handler, which can then ask OverlaysNeedFrame. ComposeOverlays then draws
// window pictures and shown overlays with the GL context current, while ComposeOverlaysOnto does
// the same on a pixel buffer. Both walk one process-wide stack under its mutex, and that mutex
// must not be held when NotifyChanged is called.
IUnknown* CreateVideoPortContainer(IDirectDraw* dd); // DDrawVideoPort.cpp
namespace {

std::atomic<bool> g_ddrawAvailable{true};
std::atomic<bool> g_overlaySupported{true};
// Zero means no alignment rule: GetCaps then leaves out both the capability bit and the size.
std::atomic<DWORD> g_alignSizeSrc{0};
std::atomic<int> g_liveSurfaces{0};

} // namespace
} // namespace plat

namespace {

using plat::g_liveSurfaces;

// The kind decides what a surface may do: Primary has no pixels and serves as the target named in
// UpdateOverlay, OffScreen is only blitted, and Overlay also joins the stack and gets a texture.
enum class SurfaceKind { Primary, OffScreen, Overlay };

class DirectDrawImpl;

// 32-bit surfaces hold B, G, R, A bytes a pixel (ARGB little-endian words); 16-bit ones RGB 5-6-5.
class SurfaceImpl final : public IDirectDrawSurface {
  public:
    SurfaceImpl(DirectDrawImpl* dd, SurfaceKind kind, int w, int h, int bpp, bool alpha, bool premult);
    ~SurfaceImpl();

    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT Lock(RECT* lpDestRect, DDSURFACEDESC* lpDesc, DWORD dwFlags, HANDLE hEvent) override;
    HRESULT Unlock(RECT* lpRect) override;
    HRESULT Blt(RECT* lpDestRect, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD dwFlags,
                DDBLTFX* fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD dwTrans) override;
    HRESULT AlphaBlt(RECT* lpDestRect, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD dwFlags,
                     DDALPHABLTFX* fx) override;
    HRESULT GetDC(HDC* lphDC) override;
    HRESULT ReleaseDC(HDC hDC) override;
    HRESULT GetSurfaceDesc(DDSURFACEDESC* lpDesc) override;
    HRESULT UpdateOverlay(RECT* lpSrcRect, IDirectDrawSurface* lpDest, RECT* lpDestRect, DWORD dwFlags,
                          DDOVERLAYFX* fx) override;
    HRESULT SetOverlayPosition(LONG x, LONG y) override;
    HRESULT GetOverlayPosition(LONG* x, LONG* y) override;

    // Pixel as premultiplied R, G, B, A.
    void ReadRgba(int x, int y, uint8_t out[4]) const;
    // Takes premultiplied R, G, B, A, the form ReadRgba gives, so the two together convert between
    // any two surface formats.
    void WriteRgba(int x, int y, const uint8_t in[4]);
    uint8_t* Row(int y) { return m_pixels.data() + static_cast<size_t>(y) * m_pitch; }
    const uint8_t* Row(int y) const { return m_pixels.data() + static_cast<size_t>(y) * m_pitch; }
    // The pixel as stored, without conversion, for comparison with a colour key given in the
    // surface's own format.
    DWORD RawAt(int x, int y) const;

    SurfaceKind m_kind;
    // Holds a counted reference, taken in the constructor and dropped in the destructor, so the
    // DirectDraw object outlives its surfaces even when the caller releases it first.
    DirectDrawImpl* m_dd;
    int m_width;
    int m_height;
    int m_bpp;
    bool m_alpha;
    bool m_premult;
    // Bytes from one row to the next, with no padding: a 16-bit surface 3 pixels wide has a pitch
    // of 6.
    int m_pitch;
    // Empty for the primary surface, so each pixel operation has to turn that kind away before it
    // reaches Row.
    std::vector<uint8_t> m_pixels;
    // An inclusive range of raw pixel values, meaningful only while m_hasSrcKey is set. It belongs
    // to the surface being read, not to the one written.
    DDCOLORKEY m_srcKey{};
    bool m_hasSrcKey = false;
    bool m_locked = false;
    // Whether the present lock may write. Unlock then reports a content change, while a read-only
    // lock costs no upload.
    bool m_lockWrite = false;
    // Non-null from GetDC to ReleaseDC. It doubles as the busy mark that keeps locks, fills and
    // blits away while GDI works on a copy of the pixels.
    HDC m_dc = nullptr;
    HBITMAP m_dib = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    void* m_dibBits = nullptr;
    std::atomic<ULONG> m_refs{1};

    // Overlay state, under the stack's lock.
    bool m_shown = false;
    RECT m_src{};
    RECT m_dst{};
    DWORD m_constAlpha = 255;
    // Creation number, taken once from the stack. Showing, hiding or moving the overlay does not
    // change its place among its peers.
    uint64_t m_seq = 0;
    // Zero until the first Upload. The name is freed through the stack's deadTextures, not by the
    // destructor itself, which may run with no GL context current.
    GLuint m_texture = 0;
    // Size of the texture as allocated, rounded up to powers of two. Texture coordinates divide by
    // this and not by the surface's width and height.
    int m_texW = 0;
    int m_texH = 0;
    bool m_texDirty = true;

  private:
    bool ContentChanged(); // overlay content changed: marks the texture and tells the handler
};

// Factory for surfaces, reference counted. Each surface adds a reference, so deletion waits for
// the last of them.
class DirectDrawImpl final : public IDirectDraw {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The one interface handed out here; other identifiers get E_NOINTERFACE and a null
        // pointer.
        if (riid == IID_IDDVideoPortContainer) {
            *ppv = plat::CreateVideoPortContainer(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) override {
        // At least one of the two levels must be asked for. The window and flags are only
        // recorded.
        if (!(dwFlags & (DDSCL_NORMAL | DDSCL_FULLSCREEN))) return DDERR_INVALIDPARAMS;
        m_hWnd = hWnd;
        m_level = dwFlags;
        return DD_OK;
    }
    HRESULT CreateSurface(DDSURFACEDESC* lpDesc, IDirectDrawSurface** lplp, IUnknown* outer) override;
    HRESULT GetCaps(DDCAPS* driver, DDCAPS* hel) override;

    HWND m_hWnd = nullptr;
    DWORD m_level = 0;
    SurfaceImpl* m_primary = nullptr; // not owned: cleared when it goes
    std::atomic<ULONG> m_refs{1};
};

// ---- the overlay stack ---------------------------------------------------------------------------

struct Stack {
    std::mutex lock;
    std::vector<SurfaceImpl*> overlays;
    std::vector<GLuint> deadTextures; // deleted at the next composition, with the context current
    uint64_t nextSeq = 1;
    // Set by each visible change and cleared by ComposeOverlays. It lets the frame after the last
    // overlay was hidden still be drawn, so its picture goes away.
    bool changed = false;
    plat::OverlayChangeHandler handler = nullptr;
    void* context = nullptr;
};

Stack& TheStack() {
    static Stack* s = new Stack; // outlives every static surface holder
    return *s;
}

// Records the change and calls the handler after the mutex is released. The mutex is not
// recursive, so a handler calling OverlaysNeedFrame would deadlock if it were still held; for the
// same reason callers must have let go of it first.
void NotifyChanged() {
    Stack& s = TheStack();
    plat::OverlayChangeHandler h;
    void* ctx;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.changed = true;
        h = s.handler;
        ctx = s.context;
    }
    if (h) h(ctx);
}

// Opaque overlays (video, camera) below the ones with alpha; within each, older ones lower.
std::vector<SurfaceImpl*> ShownInOrder(Stack& s) {
    std::vector<SurfaceImpl*> v;
    for (SurfaceImpl* o : s.overlays)
        if (o->m_shown) v.push_back(o);
    std::stable_sort(v.begin(), v.end(), [](const SurfaceImpl* a, const SurfaceImpl* b) {
        if (a->m_alpha != b->m_alpha) return !a->m_alpha;
        return a->m_seq < b->m_seq;
    });
    return v;
}

// True for a non-empty rectangle wholly inside w by h. Right and bottom are exclusive, so 0, 0, w,
// h passes and a zero-width one does not.
bool ValidRect(const RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left < r.right && r.top < r.bottom;
}

RECT Whole(int w, int h) {
    return RECT{0, 0, w, h};
}

// Product of two 0..255 fractions, rounded to nearest: 128 by 128 gives (16384 + 127) / 255 = 64.
// Multiplying by 255 returns the other value unchanged and multiplying by 0 gives 0, so full and
// zero alpha are exact.
unsigned Mul255(unsigned a, unsigned b) {
    return (a * b + 127) / 255;
}

// An unchecked downcast: the pointer must come from CreateSurface. Null stays null, and callers
// test for it afterwards.
SurfaceImpl* AsImpl(IDirectDrawSurface* s) {
    return static_cast<SurfaceImpl*>(s);
}

// ---- SurfaceImpl ---------------------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(DirectDrawImpl* dd, SurfaceKind kind, int w, int h, int bpp, bool alpha,
                         bool premult)
    : m_kind(kind), m_dd(dd), m_width(w), m_height(h), m_bpp(bpp), m_alpha(alpha), m_premult(premult),
      m_pitch(w * (bpp / 8)) {
    // The screen-sized primary gets no buffer. Other surfaces start zeroed, which is black, and
    // fully transparent where there is an alpha channel.
    if (kind != SurfaceKind::Primary) m_pixels.assign(static_cast<size_t>(m_pitch) * h, 0);
    dd->AddRef();
    ++g_liveSurfaces;
    // An overlay joins the stack at birth but stays hidden until UpdateOverlay shows it, so
    // composition passes over it meanwhile.
    if (kind == SurfaceKind::Overlay) {
        Stack& s = TheStack();
        std::lock_guard<std::mutex> g(s.lock);
        m_seq = s.nextSeq++;
        s.overlays.push_back(this);
    }
}

SurfaceImpl::~SurfaceImpl() {
    bool wasShown = false;
    // Leaving the stack under its lock makes the destructor wait for a composition in progress,
    // which holds raw pointers to overlays. The texture name is handed on here, to be deleted when
    // the context is current.
    if (m_kind == SurfaceKind::Overlay) {
        Stack& s = TheStack();
        std::lock_guard<std::mutex> g(s.lock);
        wasShown = m_shown;
        s.overlays.erase(std::remove(s.overlays.begin(), s.overlays.end(), this), s.overlays.end());
        if (m_texture) s.deadTextures.push_back(m_texture);
        if (wasShown) s.changed = true;
    }
    // A DC still out is thrown away and its drawing is not copied back. The old bitmap is selected
    // first because GDI does not delete a bitmap that is selected into a DC.
    if (m_dc) {
        SelectObject(m_dc, m_oldBitmap);
        DeleteDC(m_dc);
        DeleteObject(m_dib);
    }
    // This must come before m_dd->Release(), which may delete the object that holds m_primary.
    // Clearing the pointer lets a new primary surface be created.
    if (m_kind == SurfaceKind::Primary && m_dd->m_primary == this) m_dd->m_primary = nullptr;
    --g_liveSurfaces;
    m_dd->Release();
    // Comes last and outside the lock, since NotifyChanged takes the lock itself.
    if (wasShown) NotifyChanged();
}

ULONG SurfaceImpl::Release() {
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
}

// Called after each write to the pixels. The texture is marked stale even while the overlay is
// hidden, so that showing it later uploads the new content; the handler is told only when the
// change can be seen.
bool SurfaceImpl::ContentChanged() {
    if (m_kind != SurfaceKind::Overlay) return false;
    bool shown;
    {
        std::lock_guard<std::mutex> g(TheStack().lock);
        m_texDirty = true;
        shown = m_shown;
    }
    if (shown) NotifyChanged();
    return shown;
}

DWORD SurfaceImpl::RawAt(int x, int y) const {
    const uint8_t* p = Row(y) + x * (m_bpp / 8);
    if (m_bpp == 16) return static_cast<DWORD>(p[0] | (p[1] << 8));
    // The top byte is widened to DWORD before the shift, because a value of 128 or more shifted by
    // 24 does not fit a signed int.
    return static_cast<DWORD>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24));
}

void SurfaceImpl::ReadRgba(int x, int y, uint8_t out[4]) const {
    const uint8_t* p = Row(y) + x * (m_bpp / 8);
    // Widens 5 and 6 bits to the full range, so 31 becomes 255 and not 248. WriteRgba's truncating
    // shifts undo this exactly: 3 reads as 3 * 255 / 31 = 24, and 24 >> 3 is 3 again. Copies
    // between 16-bit surfaces therefore lose nothing.
    if (m_bpp == 16) {
        const unsigned v = p[0] | (p[1] << 8);
        out[0] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
        out[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
        out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
        out[3] = 255;
        return;
    }
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    // Without an alpha channel the fourth byte is ignored and the pixel counts as opaque, whatever
    // the writer left there.
    out[3] = m_alpha ? p[3] : 255;
    // Straight alpha is turned into premultiplied here, so blending and the GL upload handle a
    // single form. White at alpha 128 reads as 128, 128, 128, 128.
    if (m_alpha && !m_premult) {
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<uint8_t>(Mul255(out[i], out[3]));
    }
}

void SurfaceImpl::WriteRgba(int x, int y, const uint8_t in[4]) {
    uint8_t* p = Row(y) + x * (m_bpp / 8);
    if (m_bpp == 16) {
        const unsigned v = ((in[0] >> 3) << 11) | ((in[1] >> 2) << 5) | (in[2] >> 3);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    uint8_t r = in[0], gr = in[1], b = in[2];
    // Back to straight alpha for surfaces that store it: 64 at alpha 128 becomes 64 * 255 / 128 =
    // 127. Alpha 0 would divide by zero and alpha 255 changes nothing, so both skip this. The cap
    // handles colours brighter than their alpha.
    if (m_alpha && !m_premult && in[3] != 0 && in[3] != 255) {
        r = static_cast<uint8_t>(std::min(255u, r * 255u / in[3]));
        gr = static_cast<uint8_t>(std::min(255u, gr * 255u / in[3]));
        b = static_cast<uint8_t>(std::min(255u, b * 255u / in[3]));
    }
    p[0] = b;
    p[1] = gr;
    p[2] = r;
    p[3] = m_alpha ? in[3] : 255;
}

// Gives direct access to the pixels. A locked surface refuses a second lock, a DC and blits in
// either direction until Unlock. The rectangle only moves the returned pointer; pitch, width and
// height still describe the whole surface.
HRESULT SurfaceImpl::Lock(RECT* rc, DDSURFACEDESC* desc, DWORD flags, HANDLE) {
    if (!desc) return DDERR_INVALIDPARAMS;
    if (m_kind == SurfaceKind::Primary) return DDERR_UNSUPPORTED; // the screen is composed, not a buffer
    if (m_locked || m_dc) return DDERR_SURFACEBUSY;
    RECT r = rc ? *rc : Whole(m_width, m_height);
    if (!ValidRect(r, m_width, m_height)) return DDERR_INVALIDRECT;
    // This clears the whole descriptor, so the pointer and its flag have to be set after it.
    GetSurfaceDesc(desc);
    // For a rectangle starting at 10, 2 on a 32-bit surface 100 wide, the pointer lies 2 * 400 +
    // 40 = 840 bytes in.
    desc->lpSurface = Row(r.top) + r.left * (m_bpp / 8);
    desc->dwFlags |= DDSD_LPSURFACE;
    m_locked = true;
    m_lockWrite = !(flags & DDLOCK_READONLY);
    return DD_OK;
}

HRESULT SurfaceImpl::Unlock(RECT*) {
    if (!m_locked) return DDERR_NOTLOCKED;
    m_locked = false;
    // A change is reported once at unlock, when the writer has finished, and not for read-only
    // locks.
    if (m_lockWrite) ContentChanged();
    return DD_OK;
}

HRESULT SurfaceImpl::GetSurfaceDesc(DDSURFACEDESC* d) {
    if (!d) return DDERR_INVALIDPARAMS;
    std::memset(d, 0, sizeof(*d));
    d->dwSize = sizeof(*d);
    d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d->dwWidth = static_cast<DWORD>(m_width);
    d->dwHeight = static_cast<DWORD>(m_height);
    d->lPitch = m_pitch;
    d->ddsCaps.dwCaps = m_kind == SurfaceKind::Primary   ? DDSCAPS_PRIMARYSURFACE
                        : m_kind == SurfaceKind::Overlay ? DDSCAPS_OVERLAY
                                                         : DDSCAPS_OFFSCREENPLAIN;
    DDPIXELFORMAT& pf = d->ddpfPixelFormat;
    pf.dwSize = sizeof(pf);
    // The masks and flags use the same layouts CreateSurface accepts, so a description taken from
    // one surface can be used to create another in the same format.
    pf.dwFlags = DDPF_RGB | (m_alpha ? DDPF_ALPHAPIXELS : 0) | (m_premult ? DDPF_ALPHAPREMULT : 0);
    pf.dwRGBBitCount = static_cast<DWORD>(m_bpp);
    if (m_bpp == 16) {
        pf.dwRBitMask = 0xF800;
        pf.dwGBitMask = 0x07E0;
        pf.dwBBitMask = 0x001F;
    } else {
        pf.dwRBitMask = 0x00FF0000;
        pf.dwGBitMask = 0x0000FF00;
        pf.dwBBitMask = 0x000000FF;
        pf.dwRGBAlphaBitMask = m_alpha ? 0xFF000000 : 0;
    }
    return DD_OK;
}

// Copies or blends src (the rectangle sr, stretched to dr) onto this surface; dr may reach past the
// surface and is clipped, sr must lie inside the source.
enum class Mode { Copy, Key, Blend };

// The common path of the blits. Each destination pixel looks up its nearest source pixel, converts
// it through ReadRgba and writes it through WriteRgba, so formats may differ. The caller must have
// refused a primary destination, and reports the content change itself. Only Blend uses
// constAlpha.
HRESULT Transfer(SurfaceImpl* dst, RECT dr, SurfaceImpl* src, RECT sr, Mode mode, DWORD constAlpha) {
    if (!src || src->m_kind == SurfaceKind::Primary) return DDERR_INVALIDPARAMS;
    if (dst->m_locked || src->m_locked || dst->m_dc || src->m_dc) return DDERR_SURFACEBUSY;
    if (!ValidRect(sr, src->m_width, src->m_height) || dr.left >= dr.right || dr.top >= dr.bottom)
        return DDERR_INVALIDRECT;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // The loops run over the clipped range but measure from the unclipped dr, so clipping does not
    // shift the picture. With dr.left at -10 and no stretching, column 0 shows source column 10.
    const int x0 = std::max<int>(0, dr.left), x1 = std::min<int>(dst->m_width, dr.right);
    const int y0 = std::max<int>(0, dr.top), y1 = std::min<int>(dst->m_height, dr.bottom);
    const bool same = src == dst;
    // A blit within one surface reads a copy of it.
    std::vector<uint8_t> copy;
    if (same) copy = src->m_pixels;
    for (int y = y0; y < y1; ++y) {
        // Nearest sampling, rounded down: stretching 2 rows to 4 reads rows 0, 0, 1, 1. The
        // product is taken in 64 bits because a destination rectangle may be far larger than the
        // surface.
        const int sy = sr.top + static_cast<int>(static_cast<int64_t>(y - dr.top) * sh / dh);
        for (int x = x0; x < x1; ++x) {
            const int sx = sr.left + static_cast<int>(static_cast<int64_t>(x - dr.left) * sw / dw);
            if (mode == Mode::Key) {
                const DWORD raw = src->RawAt(sx, sy);
                // Compares the whole stored word as one number, both ends included, and not
                // channel by channel. A match leaves the destination pixel as it was.
                if (raw >= src->m_srcKey.dwColorSpaceLowValue && raw <= src->m_srcKey.dwColorSpaceHighValue)
                    continue;
            }
            uint8_t s[4];
            if (same) {
                // Puts the untouched copy in place for the read and the live pixels back for the
                // write. Swapping vectors exchanges their buffers, so no pixels are copied here.
                std::swap(copy, src->m_pixels);
                src->ReadRgba(sx, sy, s);
                std::swap(copy, src->m_pixels);
            } else {
                src->ReadRgba(sx, sy, s);
            }
            if (mode == Mode::Blend) {
                // All four channels are scaled, since the colour is premultiplied and must shrink
                // along with its alpha.
                if (constAlpha < 255)
                    for (uint8_t& c : s)
                        c = static_cast<uint8_t>(Mul255(c, constAlpha));
                if (s[3] == 0) continue;
                // Source over destination with premultiplied colour. Half red (128, 0, 0, 128)
                // over opaque blue gives inv = 127 and the result 128, 0, 127, 255. A fully opaque
                // source needs no read of the destination.
                if (s[3] != 255) {
                    uint8_t d[4];
                    dst->ReadRgba(x, y, d);
                    const unsigned inv = 255u - s[3];
                    for (int i = 0; i < 4; ++i)
                        s[i] = static_cast<uint8_t>(std::min(255u, s[i] + Mul255(d[i], inv)));
                }
            }
            dst->WriteRgba(x, y, s);
        }
    }
    return DD_OK;
}

HRESULT SurfaceImpl::Blt(RECT* lpDestRect, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD flags,
                         DDBLTFX* fx) {
    if (m_kind == SurfaceKind::Primary) return DDERR_UNSUPPORTED;
    const RECT dr = lpDestRect ? *lpDestRect : Whole(m_width, m_height);
    // A fill needs no source but does need fx. Its rectangle must lie wholly inside the surface,
    // whereas a copy's destination is clipped.
    if (flags & DDBLT_COLORFILL) {
        if (!fx) return DDERR_INVALIDPARAMS;
        if (m_locked || m_dc) return DDERR_SURFACEBUSY;
        if (!ValidRect(dr, m_width, m_height)) return DDERR_INVALIDRECT;
        const int bytes = m_bpp / 8;
        for (int y = dr.top; y < dr.bottom; ++y)
            for (int x = dr.left; x < dr.right; ++x) {
                uint8_t* p = Row(y) + x * bytes;
                // The colour is in the surface's own format, low byte first: 0xF800 on a 16-bit
                // surface is stored as 00 F8. No conversion or premultiplying takes place.
                for (int i = 0; i < bytes; ++i)
                    p[i] = static_cast<uint8_t>(fx->dwFillColor >> (8 * i));
            }
        ContentChanged();
        return DD_OK;
    }
    SurfaceImpl* src = AsImpl(lpSrc);
    if (!src) return DDERR_INVALIDPARAMS;
    const RECT sr = lpSrcRect ? *lpSrcRect : Whole(src->m_width, src->m_height);
    const HRESULT hr =
        Transfer(this, dr, src, sr, (flags & DDBLT_KEYSRC) && src->m_hasSrcKey ? Mode::Key : Mode::Copy, 255);
    if (SUCCEEDED(hr)) ContentChanged();
    return hr;
}

HRESULT SurfaceImpl::BltFast(DWORD x, DWORD y, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD trans) {
    if (m_kind == SurfaceKind::Primary) return DDERR_UNSUPPORTED;
    SurfaceImpl* src = AsImpl(lpSrc);
    if (!src) return DDERR_INVALIDPARAMS;
    const RECT sr = lpSrcRect ? *lpSrcRect : Whole(src->m_width, src->m_height);
    // Copies at source size, without stretching. A negative position passed as DWORD becomes
    // negative again in the cast and fails the check below, as does an empty source rectangle.
    const RECT dr{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + (sr.right - sr.left),
                  static_cast<LONG>(y) + (sr.bottom - sr.top)};
    // BltFast takes no clipping: the whole rectangle must fit.
    if (!ValidRect(dr, m_width, m_height)) return DDERR_INVALIDRECT;
    const Mode mode = (trans & DDBLTFAST_SRCCOLORKEY) && src->m_hasSrcKey ? Mode::Key : Mode::Copy;
    const HRESULT hr = Transfer(this, dr, src, sr, mode, 255);
    if (SUCCEEDED(hr)) ContentChanged();
    return hr;
}

HRESULT SurfaceImpl::AlphaBlt(RECT* lpDestRect, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD flags,
                              DDALPHABLTFX* fx) {
    if (m_kind == SurfaceKind::Primary) return DDERR_UNSUPPORTED;
    SurfaceImpl* src = AsImpl(lpSrc);
    if (!src) return DDERR_INVALIDPARAMS;
    const RECT dr = lpDestRect ? *lpDestRect : Whole(m_width, m_height);
    const RECT sr = lpSrcRect ? *lpSrcRect : Whole(src->m_width, src->m_height);
    // The constant is capped at 255, and without fx the source's own alpha acts alone. With
    // DDABLT_NOBLEND the pixels are copied and this value has no effect.
    const DWORD k = fx ? std::min<DWORD>(fx->dwConstAlpha, 255) : 255;
    const HRESULT hr = Transfer(this, dr, src, sr, (flags & DDABLT_NOBLEND) ? Mode::Copy : Mode::Blend, k);
    if (SUCCEEDED(hr)) ContentChanged();
    return hr;
}

// Hands GDI a 32-bit copy of the surface, whatever its own depth. Drawing reaches the surface only
// in ReleaseDC, which must be given the same DC.
HRESULT SurfaceImpl::GetDC(HDC* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (m_kind == SurfaceKind::Primary) return DDERR_UNSUPPORTED;
    if (m_locked || m_dc) return DDERR_SURFACEBUSY;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = m_width;
    bi.bmiHeader.biHeight = -m_height; // top row first, as the surface
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return DDERR_GENERIC;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) {
        DeleteDC(dc);
        return DDERR_OUTOFMEMORY;
    }
    // The DIB holds the surface as B, G, R, A (premultiplied) so that untouched pixels go back as
    // they were.
    auto* d = static_cast<uint8_t*>(bits);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            uint8_t c[4];
            ReadRgba(x, y, c);
            uint8_t* p = d + (static_cast<size_t>(y) * m_width + x) * 4;
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = c[3];
        }
    // The members are set only once nothing more can fail, so a failed call leaves the surface
    // free for other use.
    m_oldBitmap = SelectObject(dc, dib);
    m_dc = dc;
    m_dib = dib;
    m_dibBits = bits;
    *out = dc;
    return DD_OK;
}

// Brings back only the pixels that differ from the surface. The comparison holds because nothing
// else could write to the surface while the DC was out.
HRESULT SurfaceImpl::ReleaseDC(HDC hDC) {
    if (!m_dc || hDC != m_dc) return DDERR_INVALIDPARAMS;
    const auto* d = static_cast<const uint8_t*>(m_dibBits);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const uint8_t* p = d + (static_cast<size_t>(y) * m_width + x) * 4;
            uint8_t old[4];
            ReadRgba(x, y, old);
            if (p[0] == old[2] && p[1] == old[1] && p[2] == old[0] && p[3] == old[3]) continue;
            // GDI wrote this pixel (and zeroed its alpha byte): coverage shows as brightness.
            uint8_t c[4] = {p[2], p[1], p[0], 0};
            // White text on a transparent pixel comes back as 255, 255, 255, 0 and gets alpha 255;
            // a grey edge of 100 gets alpha 100, already valid as premultiplied colour. The old
            // alpha is the lower limit, so an opaque surface stays opaque.
            c[3] = std::max({old[3], c[0], c[1], c[2]});
            WriteRgba(x, y, c);
        }
    // Deselect, delete the DC, then delete the bitmap, which GDI would keep while it is selected.
    // Clearing m_dc afterwards ends the busy state.
    SelectObject(m_dc, m_oldBitmap);
    DeleteDC(m_dc);
    DeleteObject(m_dib);
    m_dc = nullptr;
    m_dib = nullptr;
    m_dibBits = nullptr;
    m_oldBitmap = nullptr;
    ContentChanged();
    return DD_OK;
}

// Shows or hides this overlay, and replaces its rectangles and constant alpha on each show. The
// primary surface must be named as the destination even for hiding, and hide wins if both flags
// are given.
HRESULT SurfaceImpl::UpdateOverlay(RECT* lpSrcRect, IDirectDrawSurface* lpDest, RECT* lpDestRect, DWORD flags,
                                   DDOVERLAYFX* fx) {
    if (m_kind != SurfaceKind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
    SurfaceImpl* dest = AsImpl(lpDest);
    if (!dest || dest->m_kind != SurfaceKind::Primary) return DDERR_INVALIDPARAMS;
    Stack& s = TheStack();
    if (flags & DDOVER_HIDE) {
        {
            std::lock_guard<std::mutex> g(s.lock);
            // Hiding what is already hidden succeeds without asking for another frame.
            if (!m_shown) return DD_OK;
            m_shown = false;
        }
        NotifyChanged();
        return DD_OK;
    }
    if (!(flags & DDOVER_SHOW)) return DDERR_INVALIDPARAMS;
    const RECT sr = lpSrcRect ? *lpSrcRect : Whole(m_width, m_height);
    if (!ValidRect(sr, m_width, m_height)) return DDERR_INVALIDRECT;
    const RECT dr = lpDestRect ? *lpDestRect : Whole(dest->m_width, dest->m_height);
    // The destination may reach past the screen, where composition cuts it off; only an empty or
    // reversed one is refused. This also keeps the later scaling from dividing by zero.
    if (dr.left >= dr.right || dr.top >= dr.bottom) return DDERR_INVALIDRECT;
    {
        std::lock_guard<std::mutex> g(s.lock);
        m_src = sr;
        m_dst = dr;
        // The constant applies only with its flag and an fx block. Otherwise it returns to 255, so
        // an earlier fade does not carry over to the next show.
        m_constAlpha = (flags & DDOVER_ALPHASRC) && fx ? std::min<DWORD>(fx->dwAlphaConst, 255) : 255;
        m_shown = true;
    }
    NotifyChanged();
    return DD_OK;
}

HRESULT SurfaceImpl::SetOverlayPosition(LONG x, LONG y) {
    if (m_kind != SurfaceKind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
    {
        std::lock_guard<std::mutex> g(TheStack().lock);
        if (!m_shown) return DDERR_OVERLAYNOTVISIBLE;
        const LONG w = m_dst.right - m_dst.left, h = m_dst.bottom - m_dst.top;
        // Moves the overlay and keeps its size: 10, 20, 110, 70 moved to 0, 0 becomes 0, 0, 100,
        // 50. The new place may lie partly or wholly off the screen.
        m_dst = RECT{x, y, x + w, y + h};
    }
    NotifyChanged();
    return DD_OK;
}

HRESULT SurfaceImpl::GetOverlayPosition(LONG* x, LONG* y) {
    if (m_kind != SurfaceKind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
    if (!x || !y) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(TheStack().lock);
    if (!m_shown) return DDERR_OVERLAYNOTVISIBLE;
    *x = m_dst.left;
    *y = m_dst.top;
    return DD_OK;
}

// ---- DirectDrawImpl ------------------------------------------------------------------------------

HRESULT DirectDrawImpl::CreateSurface(DDSURFACEDESC* d, IDirectDrawSurface** out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!d || outer || !(d->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    const DWORD caps = d->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // One primary at a time per DirectDraw object. Its size comes from the screen metrics, and
        // any size or format in the descriptor is ignored.
        if (m_primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        auto* s = new SurfaceImpl(this, SurfaceKind::Primary, w, h, 32, false, false);
        m_primary = s;
        *out = s;
        return DD_OK;
    }
    const bool overlay = (caps & DDSCAPS_OVERLAY) != 0;
    // Tested at creation only; overlays that already exist keep working after support is switched
    // off.
    if (overlay && !plat::g_overlaySupported.load()) return DDERR_NOOVERLAYHW;
    // Both dimensions are required. The limit keeps the largest 32-bit surface at 8192 * 8192 * 4
    // bytes, 256 MiB, and its pitch well inside an int.
    if (!(d->dwFlags & DDSD_WIDTH) || !(d->dwFlags & DDSD_HEIGHT) || d->dwWidth == 0 || d->dwHeight == 0 ||
        d->dwWidth > 8192 || d->dwHeight > 8192)
        return DDERR_INVALIDPARAMS;
    // Without a pixel format the surface is 32-bit and opaque.
    int bpp = 32;
    bool alpha = false, premult = false;
    if (d->dwFlags & DDSD_PIXELFORMAT) {
        const DDPIXELFORMAT& pf = d->ddpfPixelFormat;
        if (!(pf.dwFlags & DDPF_RGB)) return DDERR_INVALIDPIXELFORMAT;
        if (pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0x00FF0000 && pf.dwGBitMask == 0x0000FF00 &&
            pf.dwBBitMask == 0x000000FF) {
            // Alpha needs both the flag and the top-byte mask; with only one of them the surface
            // is opaque. Premultiplied is accepted only together with alpha.
            alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) && pf.dwRGBAlphaBitMask == 0xFF000000;
            premult = alpha && (pf.dwFlags & DDPF_ALPHAPREMULT);
        } else if (pf.dwRGBBitCount == 16 && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 &&
                   pf.dwBBitMask == 0x001F) {
            bpp = 16;
        } else {
            return DDERR_INVALIDPIXELFORMAT;
        }
    }
    auto* s =
        new SurfaceImpl(this, overlay ? SurfaceKind::Overlay : SurfaceKind::OffScreen,
                        static_cast<int>(d->dwWidth), static_cast<int>(d->dwHeight), bpp, alpha, premult);
    if (d->dwFlags & 0x00010000 /* DDSD_CKSRCBLT */) {
        s->m_srcKey = d->ddckCKSrcBlt;
        s->m_hasSrcKey = true;
    }
    *out = s;
    return DD_OK;
}

HRESULT DirectDrawImpl::GetCaps(DDCAPS* driver, DDCAPS* hel) {
    if (!driver && !hel) return DDERR_INVALIDPARAMS;
    DDCAPS c{};
    c.dwSize = sizeof(c);
    c.dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTSTRETCH | DDCAPS_ALPHA;
    if (plat::g_overlaySupported.load()) {
        c.dwCaps |= DDCAPS_OVERLAY;
        c.dwOverlayCaps = DDOVERLAYCAPS_ALPHASRC | DDOVERLAYCAPS_ZORDER;
        c.dwMaxVisibleOverlays = 16;
        // Overlays can be shown or hidden on other threads, so the count is taken under the
        // stack's lock.
        std::lock_guard<std::mutex> g(TheStack().lock);
        for (SurfaceImpl* o : TheStack().overlays)
            c.dwCurrVisibleOverlays += o->m_shown ? 1 : 0;
    }
    const DWORD align = plat::g_alignSizeSrc.load();
    if (align) {
        c.dwCaps |= DDCAPS_ALIGNSIZESRC;
        c.dwAlignSizeSrc = align;
    }
    if (driver) *driver = c;
    if (hel) {
        *hel = c;
        // The second description is the same except for the overlay bit; the overlay details and
        // the count stay filled in.
        hel->dwCaps &= ~static_cast<DWORD>(DDCAPS_OVERLAY);
    }
    return DD_OK;
}

// ---- composition in GL ---------------------------------------------------------------------------

int Pow2(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Leaves the overlay's texture bound and up to date; the caller's filter settings rely on that
// binding. Needs the GL context current and the stack's lock held.
void Upload(SurfaceImpl* o) {
    if (!o->m_texture) {
        glGenTextures(1, &o->m_texture);
        o->m_texDirty = true;
    }
    glBindTexture(GL_TEXTURE_2D, o->m_texture);
    if (!o->m_texDirty) return;
    const int tw = Pow2(o->m_width), th = Pow2(o->m_height);
    std::vector<uint8_t> rgba(static_cast<size_t>(o->m_width) * o->m_height * 4);
    for (int y = 0; y < o->m_height; ++y)
        for (int x = 0; x < o->m_width; ++x)
            o->ReadRgba(x, y, &rgba[(static_cast<size_t>(y) * o->m_width + x) * 4]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is allocated when the size differs from the last one, which in practice is the first
    // upload. A 640 by 480 surface gets 1024 by 512, and later uploads only replace the used
    // corner.
    if (tw != o->m_texW || th != o->m_texH) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        o->m_texW = tw;
        o->m_texH = th;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, o->m_width, o->m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    o->m_texDirty = false;
}

// A composed window's pixels as R, G, B, 255 and where they go on the screen.
struct ComposedPicture {
    RECT rect;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

std::vector<ComposedPicture> ComposedPictures() {
    std::vector<ComposedPicture> out;
    for (const plat::win::ComposedWindow& cw : plat::win::ComposedWindows()) {
        ComposedPicture p;
        std::vector<uint8_t> bgrx;
        // A window whose pixels cannot be copied is left out of this frame, and the rest are still
        // shown.
        if (!plat::gdi::CopyWindowPixels(cw.hwnd, &bgrx, &p.width, &p.height, false)) continue;
        p.rect = cw.rect;
        p.rgba.resize(bgrx.size());
        for (size_t i = 0; i + 3 < bgrx.size(); i += 4) {
            p.rgba[i] = bgrx[i + 2];
            p.rgba[i + 1] = bgrx[i + 1];
            p.rgba[i + 2] = bgrx[i];
            p.rgba[i + 3] = 255;
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace

namespace plat::win {
// Lets a change in a composed window ask for a frame in the same way as an overlay change.
void NotifyComposedChanged() {
    NotifyChanged();
}
} // namespace plat::win

// Each call makes a new object, and the caller owns its one reference. The output is nulled before
// the checks, so a failure leaves no stale pointer. Availability is tested only here; objects
// already made are unaffected.
HRESULT DirectDrawCreate(GUID*, IDirectDraw** lplpDD, IUnknown* outer) {
    if (!lplpDD) return DDERR_INVALIDPARAMS;
    *lplpDD = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!plat::g_ddrawAvailable.load()) return DDERR_UNSUPPORTED;
    *lplpDD = new DirectDrawImpl;
    return DD_OK;
}

namespace plat {

void ComposeOverlays(int width, int height) {
    // Native child windows first (taken before the stack's lock: they need the window lock).
    const std::vector<ComposedPicture> windows = ComposedPictures();
    Stack& s = TheStack();
    // Held until drawing ends, because the list below holds raw pointers and a surface being
    // destroyed has to wait here.
    std::lock_guard<std::mutex> g(s.lock);
    // Done before the early return, so textures are freed even when nothing is shown, and before
    // the binding is queried, so a deleted name is not bound again at the end.
    if (!s.deadTextures.empty()) {
        glDeleteTextures(static_cast<GLsizei>(s.deadTextures.size()), s.deadTextures.data());
        s.deadTextures.clear();
    }
    // Cleared before the list is taken, under the same lock. A change made during drawing waits
    // for the lock and then marks the next frame.
    s.changed = false;
    const std::vector<SurfaceImpl*> shown = ShownInOrder(s);
    if ((shown.empty() && windows.empty()) || width <= 0 || height <= 0) return;

    // The state the toolkit's frame relies on, put back afterwards.
    GLint viewport[4], blendSrc = GL_SRC_ALPHA, blendDst = GL_ONE_MINUS_SRC_ALPHA, boundTexture = 0;
    GLfloat color[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_BLEND_SRC, &blendSrc);
    glGetIntegerv(GL_BLEND_DST, &blendDst);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetFloatv(GL_CURRENT_COLOR, color);
    const GLboolean blend = glIsEnabled(GL_BLEND), tex2d = glIsEnabled(GL_TEXTURE_2D),
                    lighting = glIsEnabled(GL_LIGHTING), alphaTest = glIsEnabled(GL_ALPHA_TEST),
                    depth = glIsEnabled(GL_DEPTH_TEST), vertexArray = glIsEnabled(GL_VERTEX_ARRAY),
                    texArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY), colorArray = glIsEnabled(GL_COLOR_ARRAY);

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel, with the origin at the top left and y downwards, so screen rectangles
    // serve directly as vertices.
    glOrthof(0.0f, static_cast<GLfloat>(width), static_cast<GLfloat>(height), 0.0f, -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // Texture times current colour, which is how the overlay's constant alpha reaches the pixels.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    if (!windows.empty()) {
        // One temporary texture serves all the windows in turn, refilled for each and deleted
        // afterwards. They are drawn opaque and under the overlays.
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glDisable(GL_BLEND);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (const ComposedPicture& p : windows) {
            const int tw = Pow2(p.width), th = Pow2(p.height);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
            // Only the used corner of the texture is shown: a picture 640 wide in a texture of
            // 1024 ends at 0.625. The quad takes the picture's own size, so it is not scaled.
            const GLfloat u1 = static_cast<GLfloat>(p.width) / tw, v1 = static_cast<GLfloat>(p.height) / th;
            const GLfloat x0 = static_cast<GLfloat>(p.rect.left), x1 = static_cast<GLfloat>(p.rect.left + p.width);
            const GLfloat y0 = static_cast<GLfloat>(p.rect.top), y1 = static_cast<GLfloat>(p.rect.top + p.height);
            const GLfloat verts[] = {x0, y0, x1, y0, x0, y1, x1, y1};
            const GLfloat uvs[] = {0.0f, 0.0f, u1, 0.0f, 0.0f, v1, u1, v1};
            glVertexPointer(2, GL_FLOAT, 0, verts);
            glTexCoordPointer(2, GL_FLOAT, 0, uvs);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glDeleteTextures(1, &tex);
    }

    for (SurfaceImpl* o : shown) {
        Upload(o);
        const bool scaled = (o->m_src.right - o->m_src.left) != (o->m_dst.right - o->m_dst.left) ||
                            (o->m_src.bottom - o->m_src.top) != (o->m_dst.bottom - o->m_dst.top);
        // Smoothing only where the size changes; at one to one, nearest keeps the pixels exact. It
        // is set on each pass because an overlay may be shown again at another size.
        const GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const GLfloat k = static_cast<GLfloat>(o->m_constAlpha) / 255.0f;
        // An opaque surface with a constant below 255 needs blending as well, since its texture
        // alpha of 255 is scaled by that constant.
        if (o->m_alpha || o->m_constAlpha < 255) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // the pixels are premultiplied
        } else {
            glDisable(GL_BLEND);
        }
        // The same factor in all four channels, because the colours are premultiplied: a constant
        // of 128 scales both colour and alpha by about 0.5.
        glColor4f(k, k, k, k);
        const GLfloat u0 = static_cast<GLfloat>(o->m_src.left) / o->m_texW;
        const GLfloat u1 = static_cast<GLfloat>(o->m_src.right) / o->m_texW;
        const GLfloat v0 = static_cast<GLfloat>(o->m_src.top) / o->m_texH;
        const GLfloat v1 = static_cast<GLfloat>(o->m_src.bottom) / o->m_texH;
        const GLfloat x0 = static_cast<GLfloat>(o->m_dst.left), x1 = static_cast<GLfloat>(o->m_dst.right);
        const GLfloat y0 = static_cast<GLfloat>(o->m_dst.top), y1 = static_cast<GLfloat>(o->m_dst.bottom);
        const GLfloat verts[] = {x0, y0, x1, y0, x0, y1, x1, y1};
        const GLfloat uvs[] = {u0, v0, u1, v0, u0, v1, u1, v1};
        glVertexPointer(2, GL_FLOAT, 0, verts);
        glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBlendFunc(static_cast<GLenum>(blendSrc), static_cast<GLenum>(blendDst));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glColor4f(color[0], color[1], color[2], color[3]);
    // Puts each switch back as it was found, whichever way this function set it.
    auto restore = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    restore(GL_BLEND, blend);
    restore(GL_TEXTURE_2D, tex2d);
    restore(GL_LIGHTING, lighting);
    restore(GL_ALPHA_TEST, alphaTest);
    restore(GL_DEPTH_TEST, depth);
    auto restoreClient = [](GLenum cap, GLboolean on) {
        on ? glEnableClientState(cap) : glDisableClientState(cap);
    };
    restoreClient(GL_VERTEX_ARRAY, vertexArray);
    restoreClient(GL_TEXTURE_COORD_ARRAY, texArray);
    restoreClient(GL_COLOR_ARRAY, colorArray);
}

// True while any overlay is shown, even without a change, and once more after the last one goes,
// until ComposeOverlays clears the mark.
bool OverlaysNeedFrame() {
    Stack& s = TheStack();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.changed) return true;
    for (SurfaceImpl* o : s.overlays)
        if (o->m_shown) return true;
    return false;
}

// Handler and context are replaced together under the lock, so NotifyChanged cannot pair one with
// the other's predecessor. A null handler turns the calls off.
void SetOverlayChangeHandler(OverlayChangeHandler handler, void* context) {
    Stack& s = TheStack();
    std::lock_guard<std::mutex> g(s.lock);
    s.handler = handler;
    s.context = context;
}

// Composes without GL onto R, G, B, A pixels with the top row first. A buffer too small for the
// given size is left untouched. The change mark and the textures stay as they are, so this does
// not stand in for a drawn frame.
void ComposeOverlaysOnto(std::vector<uint8_t>& rgba, int width, int height) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return;
    // Windows first, copied over the picture without blending, and gathered before the stack's
    // lock is taken, as in ComposeOverlays.
    for (const ComposedPicture& p : ComposedPictures())
        for (int y = std::max<int>(0, p.rect.top); y < std::min<int>(height, p.rect.top + p.height); ++y)
            for (int x = std::max<int>(0, p.rect.left); x < std::min<int>(width, p.rect.left + p.width); ++x)
                std::memcpy(&rgba[(static_cast<size_t>(y) * width + x) * 4],
                            &p.rgba[(static_cast<size_t>(y - p.rect.top) * p.width + (x - p.rect.left)) * 4], 4);
    Stack& s = TheStack();
    std::lock_guard<std::mutex> g(s.lock);
    for (SurfaceImpl* o : ShownInOrder(s)) {
        const RECT& sr = o->m_src;
        const RECT& dr = o->m_dst;
        const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
        const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        for (int y = std::max<int>(0, dr.top); y < std::min<int>(height, dr.bottom); ++y) {
            const int sy = sr.top + static_cast<int>(static_cast<int64_t>(y - dr.top) * sh / dh);
            for (int x = std::max<int>(0, dr.left); x < std::min<int>(width, dr.right); ++x) {
                // Nearest sampling even when scaled, so a stretched overlay can differ slightly
                // from the smoothed one GL draws.
                const int sx = sr.left + static_cast<int>(static_cast<int64_t>(x - dr.left) * sw / dw);
                uint8_t c[4];
                o->ReadRgba(sx, sy, c);
                if (o->m_constAlpha < 255)
                    for (uint8_t& v : c)
                        v = static_cast<uint8_t>(Mul255(v, o->m_constAlpha));
                uint8_t* d = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                // The same premultiplied formula as the GL blend. An opaque pixel gives inv = 0
                // and replaces what was there, so opaque overlays need no separate path.
                const unsigned inv = 255u - c[3];
                for (int i = 0; i < 4; ++i)
                    d[i] = static_cast<uint8_t>(std::min(255u, c[i] + Mul255(d[i], inv)));
            }
        }
    }
}

bool DirectDrawPresent() {
    return g_ddrawAvailable.load();
}

void SetDirectDrawAvailable(bool available) {
    g_ddrawAvailable = available;
}
// Affects later CreateSurface and GetCaps calls; overlays already made stay in the stack and are
// still composed.
void SetOverlaySupported(bool supported) {
    g_overlaySupported = supported;
}
void SetOverlayAlignSizeSrc(DWORD align) {
    g_alignSizeSrc = align;
}

int ShownOverlayCount() {
    Stack& s = TheStack();
    std::lock_guard<std::mutex> g(s.lock);
    int n = 0;
    for (SurfaceImpl* o : s.overlays)
        n += o->m_shown ? 1 : 0;
    return n;
}

// Counts surfaces of all kinds, the primary and hidden overlays included, from constructor to
// destructor, so a total that does not fall back shows references still held.
int LiveSurfaceCount() {
    return g_liveSurfaces.load();
}

} // namespace plat
