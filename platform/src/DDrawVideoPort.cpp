// The unit's video input port behind the DirectDraw video-port interface: one CCIR 656 port that
// takes UYVY and writes RGB 5-6-5 into its target surface. The input's frames arrive through
// plat::DeliverVideoFrame (the virtual unit's camera input) and the decoder's status through
// plat::SetVideoInputSignal.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/DDraw.h"

const IID IID_IDDVideoPortContainer = {
    0x6C142760, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID DDVPTYPE_CCIR656 = {0xFCA326A0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
const GUID DDVPTYPE_E_HREFH_VREFH = {
    0x54F39980, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
const GUID DDVPTYPE_E_HREFH_VREFL = {
    0x92783220, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
const GUID DDVPTYPE_E_HREFL_VREFH = {
    0xA07A02E0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
const GUID DDVPTYPE_E_HREFL_VREFL = {
    0xE09C77E0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};

namespace {

class VideoPortImpl;

// Input state shared by every port in the process. Ports enter the running list through
// StartVideo, and DeliverVideoFrame then walks that list under the same lock.
struct Input {
    std::mutex lock;
    // Plain pointers that own nothing. A port must be out of this list before its memory goes,
    // which the port's destructor ensures by calling StopVideo.
    std::vector<VideoPortImpl*> running;
    bool signal = true;
    int colorSystem = 0;
    DDVIDEOPORTDESC lastDesc{};
    bool haveDesc = false;
    // Counts successful StartVideo calls and never goes down. Starting a port that is already
    // running counts again, so this can exceed the size of the running list.
    int started = 0;
};

// Allocated on first use and never deleted, so a port released during program exit can still take
// the lock.
Input& TheInput() {
    static Input* in = new Input;
    return *in;
}

void SetFormat565(DDPIXELFORMAT* f) {
    *f = DDPIXELFORMAT{};
    f->dwSize = sizeof(DDPIXELFORMAT);
    f->dwFlags = DDPF_RGB;
    f->dwRGBBitCount = 16;
    f->dwRBitMask = 0xF800;
    f->dwGBitMask = 0x07E0;
    f->dwBBitMask = 0x001F;
}

class VideoPortImpl final : public IDirectDrawVideoPort {
  public:
    explicit VideoPortImpl(const DDVIDEOPORTDESC& d) : m_desc(d) {}
    // StopVideo comes first because it takes the input's lock. It therefore waits for a frame
    // delivery in progress, and after it no delivery can reach this port or the target released
    // below.
    ~VideoPortImpl() {
        StopVideo();
        if (m_target) m_target->Release();
    }
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The new count is kept in a local because m_refs must not be read once the object has
        // deleted itself.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // With no array, or with a count of zero, only the number of formats is reported. The caller
    // can ask for the count first and then pass an array of that size.
    HRESULT GetInputFormats(DWORD* num, DDPIXELFORMAT* formats, DWORD) override {
        if (!num) return DDERR_INVALIDPARAMS;
        if (formats && *num >= 1) {
            formats[0] = DDPIXELFORMAT{};
            formats[0].dwSize = sizeof(DDPIXELFORMAT);
            formats[0].dwFlags = DDPF_FOURCC;
            formats[0].dwFourCC = MAKEFOURCC('U', 'Y', 'V', 'Y');
            formats[0].dwRGBBitCount = 16;
        }
        *num = 1;
        return DD_OK;
    }
    HRESULT GetOutputFormats(DDPIXELFORMAT* in, DWORD* num, DDPIXELFORMAT* formats, DWORD) override {
        if (!in || !num) return DDERR_INVALIDPARAMS;
        if (formats && *num >= 1) SetFormat565(&formats[0]);
        *num = 1;
        return DD_OK;
    }
    HRESULT SetTargetSurface(IDirectDrawSurface* s, DWORD flags) override {
        if (!s || !(flags & DDVPTARGET_VIDEO)) return DDERR_INVALIDPARAMS;
        // A frame may be arriving on another thread. Holding the lock keeps Write from using the
        // old surface while it is swapped and released.
        std::lock_guard<std::mutex> g(TheInput().lock);
        // The new surface is referenced before the old one is released, so setting the same
        // surface twice cannot drop its last reference in between.
        s->AddRef();
        if (m_target) m_target->Release();
        m_target = s;
        return DD_OK;
    }
    HRESULT GetColorControls(DDCOLORCONTROL* c) override {
        if (!c) return DDERR_INVALIDPARAMS;
        *c = m_color;
        // Size and flags are filled in again after the copy, so the caller sees all five controls
        // marked valid whatever was last passed to SetColorControls.
        c->dwSize = sizeof(DDCOLORCONTROL);
        c->dwFlags =
            DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_HUE | DDCOLOR_SATURATION | DDCOLOR_COLORENABLE;
        return DD_OK;
    }
    HRESULT SetColorControls(DDCOLORCONTROL* c) override {
        if (!c) return DDERR_INVALIDPARAMS;
        m_color = *c;
        return DD_OK;
    }
    // Needs a target surface from an earlier SetTargetSurface call and fails without one. The port
    // receives frames from here until StopVideo or its destruction.
    HRESULT StartVideo(DDVIDEOPORTINFO* info) override {
        if (!info || !info->lpddpfInputFormat) return DDERR_INVALIDPARAMS;
        Input& in = TheInput();
        std::lock_guard<std::mutex> g(in.lock);
        if (!m_target) return DDERR_INVALIDPARAMS;
        // A repeated start must not add a second entry, or each frame would be written to the
        // target twice.
        if (std::find(in.running.begin(), in.running.end(), this) == in.running.end())
            in.running.push_back(this);
        // Copied into the shared state so that LastVideoPortDesc still answers after this port has
        // been stopped or destroyed.
        in.lastDesc = m_desc;
        in.haveDesc = true;
        ++in.started;
        return DD_OK;
    }
    HRESULT StopVideo() override {
        Input& in = TheInput();
        std::lock_guard<std::mutex> g(in.lock);
        // Removing a port that is not in the list does nothing, so stopping twice, or stopping and
        // then destroying, is harmless.
        in.running.erase(std::remove(in.running.begin(), in.running.end(), this), in.running.end());
        return DD_OK;
    }
    HRESULT GetVideoSignalStatus(DWORD* status) override {
        if (!status) return DDERR_INVALIDPARAMS;
        Input& in = TheInput();
        std::lock_guard<std::mutex> g(in.lock);
        // The colour system goes in the upper 16 bits and the signal state in the lower ones. With
        // a signal and system 3 the result is 0x00030002. Without a signal the system reads 255,
        // giving 0x00FF0000, and a system outside 0 to 7 with a signal gives 0x00FF0002.
        const DWORD sys = in.signal && in.colorSystem >= 0 && in.colorSystem <= 7
                              ? static_cast<DWORD>(in.colorSystem)
                              : 255u;
        *status = (sys << 16) | (in.signal ? 2u : 0u);
        return DD_OK;
    }

    // Under the input's lock.
    void Write(const uint16_t* px, int w, int h) {
        if (!m_target) return;
        DDSURFACEDESC d{};
        // DirectDraw requires the structure's size to be set before the call to Lock.
        d.dwSize = sizeof(d);
        // A surface that cannot be locked just misses this frame. The other running ports still
        // get theirs, and DeliverVideoFrame still returns true.
        if (FAILED(m_target->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return;
        const int tw = static_cast<int>(d.dwWidth), th = static_cast<int>(d.dwHeight);
        // A 32-bit target gets each pixel widened to 8 bits per channel. For other depths the
        // 5-6-5 words are stored unchanged.
        const bool wide = d.ddpfPixelFormat.dwRGBBitCount == 32;
        auto* base = static_cast<BYTE*>(d.lpSurface);
        for (int y = 0; y < th; ++y) {
            // Nearest-neighbour scaling: target row y reads source row y * h / th, rounded down.
            // With 240 source rows and 480 target rows, rows 100 and 101 both read row 50. Source
            // rows are packed, w pixels each, and the 64-bit product avoids overflow.
            const uint16_t* src = px + static_cast<size_t>(static_cast<int64_t>(y) * h / th) * w;
            // lPitch is in bytes and may exceed the visible width, so rows are stepped on a byte
            // pointer and cast only when a pixel is stored.
            BYTE* row = base + static_cast<size_t>(y) * d.lPitch;
            for (int x = 0; x < tw; ++x) {
                const uint16_t p = src[static_cast<int64_t>(x) * w / tw];
                if (wide) {
                    // Multiplying before dividing maps the full range exactly: 31 becomes 255, and
                    // 16 becomes 4080 / 31 = 131. Green has 6 bits and so divides by 63.
                    const BYTE r = static_cast<BYTE>(((p >> 11) & 31) * 255 / 31);
                    const BYTE gr = static_cast<BYTE>(((p >> 5) & 63) * 255 / 63);
                    const BYTE b = static_cast<BYTE>((p & 31) * 255 / 31);
                    const DWORD v = 0xFF000000u | (DWORD{r} << 16) | (DWORD{gr} << 8) | b;
                    reinterpret_cast<DWORD*>(row)[x] = v;
                } else {
                    reinterpret_cast<uint16_t*>(row)[x] = p;
                }
            }
        }
        m_target->Unlock(nullptr);
    }

  private:
    DDVIDEOPORTDESC m_desc;
    IDirectDrawSurface* m_target = nullptr;
    DDCOLORCONTROL m_color{sizeof(DDCOLORCONTROL), 0, 750, 10000, 0, 10000, 5, 1, 1, 0};
    // Starts at one: CreateVideoPort hands the new port out without an AddRef, so that first
    // reference belongs to the caller.
    std::atomic<ULONG> m_refs{1};
};

class ContainerImpl final : public IDDVideoPortContainer {
  public:
    // The container holds a reference on the DirectDraw object for its whole life. The pointer
    // must not be null, as it is used at once.
    explicit ContainerImpl(IDirectDraw* dd) : m_dd(dd) { m_dd->AddRef(); }
    ~ContainerImpl() { m_dd->Release(); }
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateVideoPort(DWORD flags, DDVIDEOPORTDESC* d, IDirectDrawVideoPort** out,
                            IUnknown* outer) override {
        // The output pointer is checked and cleared before the other arguments, so every later
        // failure leaves the caller with null.
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (outer || !d || d->dwVideoPortID != 0 || !(flags & DDVPCREATE_VIDEOONLY))
            return DDERR_INVALIDPARAMS;
        if (!(d->VideoPortType.guidTypeID == DDVPTYPE_CCIR656)) return DDERR_UNSUPPORTED;
        // The same limits that EnumVideoPorts reports: a field of 720 by 600 is accepted, while
        // 721 wide or a zero size is refused.
        if (d->dwFieldWidth == 0 || d->dwFieldWidth > 720 || d->dwFieldHeight == 0 || d->dwFieldHeight > 600)
            return DDERR_INVALIDPARAMS;
        *out = new VideoPortImpl(*d);
        return DD_OK;
    }
    HRESULT EnumVideoPorts(DWORD, DDVIDEOPORTCAPS*, LPVOID ctx, LPDDENUMVIDEOCALLBACK cb) override {
        if (!cb) return DDERR_INVALIDPARAMS;
        DDVIDEOPORTCAPS caps{};
        caps.dwSize = sizeof(caps);
        caps.dwMaxWidth = 720;
        caps.dwMaxHeight = 600;
        caps.dwVideoPortID = 0;
        // The callback runs once, for port 0. The caps live on this stack frame, so it must copy
        // whatever it wants to keep.
        cb(&caps, ctx);
        return DD_OK;
    }
    HRESULT GetVideoPortConnectInfo(DWORD id, DWORD* num, DDVIDEOPORTCONNECT* info) override {
        if (id != 0 || !num) return DDERR_INVALIDPARAMS;
        const DWORD have = 1;
        // A null array asks for the count alone. An array that is too small gets DDERR_MOREDATA
        // together with the count needed.
        if (!info) {
            *num = have;
            return DD_OK;
        }
        if (*num < have) {
            *num = have;
            return DDERR_MOREDATA;
        }
        info[0] = DDVIDEOPORTCONNECT{sizeof(DDVIDEOPORTCONNECT), 8, DDVPTYPE_CCIR656, 0, 0};
        *num = have;
        return DD_OK;
    }

  private:
    IDirectDraw* m_dd;
    std::atomic<ULONG> m_refs{1};
};

} // namespace

namespace plat {

IUnknown* CreateVideoPortContainer(IDirectDraw* dd) {
    return new ContainerImpl(dd);
}

void SetVideoInputSignal(bool present, int colorSystem) {
    Input& in = TheInput();
    std::lock_guard<std::mutex> g(in.lock);
    in.signal = present;
    in.colorSystem = colorSystem;
}

// Takes packed 5-6-5 rows, width times height pixels. Returns false if the arguments are unusable,
// no port is running or the signal is off.
bool DeliverVideoFrame(const uint16_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    Input& in = TheInput();
    std::lock_guard<std::mutex> g(in.lock);
    if (in.running.empty() || !in.signal) return false;
    // The lock stays held through all the writes, so no port can leave the list or change target
    // midway. It is not recursive, so a surface's Lock or Unlock must not call back into functions
    // that take it.
    for (VideoPortImpl* p : in.running)
        p->Write(pixels, width, height);
    return true;
}

int RunningVideoPorts() {
    Input& in = TheInput();
    std::lock_guard<std::mutex> g(in.lock);
    return static_cast<int>(in.running.size());
}

bool LastVideoPortDesc(DDVIDEOPORTDESC* desc) {
    Input& in = TheInput();
    std::lock_guard<std::mutex> g(in.lock);
    // Fails until some port has been started, and then leaves the caller's structure untouched.
    if (!in.haveDesc || !desc) return false;
    *desc = in.lastDesc;
    return true;
}

int VideoPortsStarted() {
    Input& in = TheInput();
    std::lock_guard<std::mutex> g(in.lock);
    return in.started;
}

} // namespace plat
