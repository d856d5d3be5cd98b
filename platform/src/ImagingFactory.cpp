// The imaging factory and its image and bitmap objects.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ImagingCodecs.h"
#include "platform/Imaging.h"

namespace plat::imaging {
// Turns picture files or buffers into reference-counted image objects, and those into thumbnails
// or bitmaps with directly accessible pixels. Loading probes the header and keeps the encoded
// bytes; pixels are decoded when a thumbnail or bitmap is asked for, and again on each such
// request. For a bitmap, control runs from CreateBitmapFromImage through Image::Pixels and
// Resample to Bitmap::Fill. Objects are born with one reference, which passes to the caller, who
// ends it with Release.
bool ReadWholeFile(const WCHAR* path, std::vector<uint8_t>& out); // ImagingFile.cpp
}

namespace {

using plat::imaging::Header;
using plat::imaging::Rgba;

template <class Iface>
class RefCounted : public Iface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because the object's members are gone after delete.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Virtual so that delete this runs the derived destructor; protected so that outside code
    // cannot delete through this base.
    virtual ~RefCounted() = default;

private:
    // Starts at 1 for the creator, so a new object is handed out without a further AddRef.
    std::atomic<ULONG> m_refs{1};
};

// Holds either encoded bytes in m_data or finished pixels in m_pixels; a null m_data marks the
// second kind. Neither changes after construction.
class Image final : public RefCounted<IImage> {
public:
    // An encoded picture (decoded on demand).
    Image(std::shared_ptr<const std::vector<uint8_t>> data, const Header& header)
        : m_data(std::move(data)), m_header(header) {}
    // A picture already decoded (a thumbnail), reporting the native format of its source.
    Image(Rgba pixels, const Header& source) : m_header(source), m_pixels(std::move(pixels))
    {
        // The size must be the thumbnail's own, while format and flags stay those of the source.
        m_header.width = m_pixels.width;
        m_header.height = m_pixels.height;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IImage) {
            // The returned pointer carries its own reference, which the caller must release.
            AddRef();
            *ppv = static_cast<IImage*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetImageInfo(ImageInfo* info) override
    {
        if (!info) return E_POINTER;
        *info = ImageInfo{};
        // Answers from the header without decoding. An image holding finished pixels reports the
        // memory format because it has no encoded data.
        info->RawDataFormat = m_data ? m_header.raw : ImageFormatMemoryBMP;
        info->PixelFormat = m_header.native;
        info->Width = m_header.width;
        info->Height = m_header.height;
        info->TileWidth = m_header.width;
        info->TileHeight = 1;
        // A fixed resolution, whatever the file states; GetPhysicalDimension relies on the same
        // 96.
        info->Xdpi = info->Ydpi = 96.0;
        info->Flags = m_header.flags;
        return S_OK;
    }

    HRESULT GetPhysicalDimension(SIZE* size) override
    {
        if (!size) return E_POINTER;
        // Hundredths of a millimetre at 96 dpi.
        size->cx = static_cast<LONG>(m_header.width * 2540ull / 96);
        // 2540 hundredths of a millimetre make an inch, so 960 pixels give 960 * 2540 / 96 =
        // 25400, or 254 mm. The ull suffix keeps the product in 64 bits.
        size->cy = static_cast<LONG>(m_header.height * 2540ull / 96);
        return S_OK;
    }

    // With both sides given, the result has exactly that size, even if the proportions change. If
    // either is zero, both are ignored and a size is derived from the picture.
    HRESULT GetThumbnail(UINT tw, UINT th, IImage** thumb) override
    {
        if (!thumb) return E_POINTER;
        *thumb = nullptr;
        uint32_t cw = tw, ch = th;
        if (tw == 0 || th == 0) {
            // Cover a 128 x 128 box, never enlarge.
            const double s = std::min(1.0, std::max(128.0 / m_header.width, 128.0 / m_header.height));
            // Adding 0.999 rounds up. For 1000 x 500 the factor is the larger of 0.128 and 0.256,
            // giving 256 x 128; a 10000 x 10 picture stays at full size because the factor is
            // capped at 1.
            cw = std::max<uint32_t>(1, static_cast<uint32_t>(m_header.width * s + 0.999));
            ch = std::max<uint32_t>(1, static_cast<uint32_t>(m_header.height * s + 0.999));
        }
        Rgba src;
        if (!Pixels(cw, ch, src)) return E_FAIL;
        Rgba out;
        if (tw != 0 && th != 0) {
            plat::imaging::Resample(src, tw, th, InterpolationHintBilinear, out);
        } else if (src.width > 2 * cw || src.height > 2 * ch) {
            // A derived size is a guide, and scaling is skipped while the decoded picture is at
            // most twice as large on both sides. A 1000 x 500 JPEG decodes at 3/8 to 375 x 188 and
            // is returned like that; a PNG of that size is reduced to 256 x 128.
            plat::imaging::Resample(src, cw, ch, InterpolationHintBilinear, out);
        } else {
            out = std::move(src);
        }
        Image* img = new (std::nothrow) Image(std::move(out), m_header);
        if (!img) return E_OUTOFMEMORY;
        *thumb = img;
        return S_OK;
    }

    // Pixels at a size of at least minW x minH where the codec can decode smaller.
    bool Pixels(uint32_t minW, uint32_t minH, Rgba& out) const
    {
        // Finished pixels are copied at their own size, and the minimum is not considered. Callers
        // must resample if they need exact dimensions.
        if (!m_data) {
            out = m_pixels;
            return true;
        }
        return plat::imaging::Decode(m_data->data(), m_data->size(), m_header, minW, minH, out);
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_data;
    Header m_header;
    Rgba m_pixels;
};

uint32_t BytesOf(PixelFormat f)
{
    switch (f) {
    case PixelFormat32bppARGB:
    case PixelFormat32bppRGB: return 4;
    case PixelFormat24bppRGB:
    case PixelFormat24bppBGR: return 3;
    case PixelFormat16bppRGB565:
    case PixelFormat16bppRGB555: return 2;
    // Zero marks a format without support here; CreateNewBitmap refuses it.
    default: return 0;
    }
}

// An uncompressed picture in one buffer, rows top first, which LockBits exposes in place.
class Bitmap final : public RefCounted<IBitmapImage> {
public:
    // Rows have no padding, so 5 pixels of 24 bits take 15 bytes. Size and format must have been
    // checked by the caller.
    Bitmap(uint32_t w, uint32_t h, PixelFormat f)
        : m_width(w), m_height(h), m_format(f), m_stride(w * BytesOf(f)),
          m_bits(static_cast<size_t>(m_stride) * h, 0) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IBitmapImage) {
            AddRef();
            *ppv = static_cast<IBitmapImage*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetSize(SIZE* size) override
    {
        if (!size) return E_POINTER;
        size->cx = static_cast<LONG>(m_width);
        size->cy = static_cast<LONG>(m_height);
        return S_OK;
    }
    HRESULT GetPixelFormatID(PixelFormat* f) override
    {
        if (!f) return E_POINTER;
        *f = m_format;
        return S_OK;
    }
    HRESULT LockBits(const RECT* rect, UINT flags, PixelFormat f, BitmapData* data) override
    {
        if (!data) return E_POINTER;
        // One lock at a time: a second one fails until UnlockBits, even for a different rectangle.
        if (m_locked) return E_FAIL;
        // No conversion is offered, so the caller must ask for the bitmap's own format and use its
        // buffer.
        if (f != m_format || (flags & ImageLockModeUserInputBuf)) return E_INVALIDARG;
        RECT r{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
        if (rect) r = *rect;
        // Negative corners are ruled out before the casts to unsigned; empty and reversed
        // rectangles are refused too.
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
            static_cast<uint32_t>(r.right) > m_width || static_cast<uint32_t>(r.bottom) > m_height)
            return E_INVALIDARG;
        data->Width = static_cast<UINT>(r.right - r.left);
        data->Height = static_cast<UINT>(r.bottom - r.top);
        // The distance between rows of the whole bitmap, also when a narrower rectangle is locked.
        data->Stride = static_cast<LONG>(m_stride);
        data->PixelFormat = m_format;
        // For left 2, top 3 in a 24-bit bitmap 10 pixels wide, the offset is 3 * 30 + 2 * 3 = 96.
        data->Scan0 = m_bits.data() + static_cast<size_t>(r.top) * m_stride + static_cast<size_t>(r.left) * BytesOf(m_format);
        data->Reserved = 0;
        m_locked = true;
        return S_OK;
    }
    HRESULT UnlockBits(const BitmapData* data) override
    {
        if (!data) return E_POINTER;
        if (!m_locked) return E_FAIL;
        // Nothing is copied back, since the caller wrote straight into m_bits.
        m_locked = false;
        return S_OK;
    }

    // Converts RGBA into the bitmap's format. src must have exactly the bitmap's dimensions,
    // because the loop reads m_width * m_height pixels from it without checking.
    void Fill(const Rgba& src)
    {
        const size_t n = static_cast<size_t>(m_width) * m_height;
        const uint8_t* s = src.px.data();
        uint8_t* d = m_bits.data();
        for (size_t i = 0; i < n; ++i, s += 4) {
            switch (m_format) {
            // The RGB formats store blue first in memory, so red and blue swap places; the BGR
            // format keeps the source order.
            case PixelFormat32bppARGB: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3], d += 4; break;
            case PixelFormat32bppRGB: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 0xFF, d += 4; break;
            case PixelFormat24bppRGB: d[0] = s[2], d[1] = s[1], d[2] = s[0], d += 3; break;
            case PixelFormat24bppBGR: d[0] = s[0], d[1] = s[1], d[2] = s[2], d += 3; break;
            case PixelFormat16bppRGB565: {
                // Keeps the top 5, 6 and 5 bits. Red 255, green 128, blue 0 gives 63488 + 1024 =
                // 0xFC00, stored as 0x00 then 0xFC.
                const uint16_t v = static_cast<uint16_t>(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
                d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8), d += 2;
                break;
            }
            case PixelFormat16bppRGB555: {
                // Five bits for each colour; the highest bit stays zero.
                const uint16_t v = static_cast<uint16_t>(((s[0] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[2] >> 3));
                d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8), d += 2;
                break;
            }
            default: return;
            }
        }
    }

private:
    ~Bitmap() override = default;
    uint32_t m_width, m_height;
    PixelFormat m_format;
    // Must be declared before m_bits, whose initial size is computed from it.
    uint32_t m_stride;
    std::vector<uint8_t> m_bits;
    bool m_locked = false;
};

class Factory final : public RefCounted<IImagingFactory> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IImagingFactory) {
            AddRef();
            *ppv = static_cast<IImagingFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CreateImageFromFile(const WCHAR* filename, IImage** image) override
    {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!filename) return E_INVALIDARG;
        auto data = std::make_shared<std::vector<uint8_t>>();
        if (!plat::imaging::ReadWholeFile(filename, *data)) return E_FAIL;
        return Make(std::move(data), image);
    }

    HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag, IImage** image) override
    {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!buffer || size == 0) return E_INVALIDARG;
        const auto* p = static_cast<const uint8_t*>(buffer);
        // The bytes are copied, so the image does not depend on the caller's buffer after the
        // return.
        return Make(std::make_shared<std::vector<uint8_t>>(p, p + size), image);
    }

    HRESULT CreateNewBitmap(UINT w, UINT h, PixelFormat f, IBitmapImage** bitmap) override
    {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        // The product is formed in 64 bits so that large sides cannot wrap below the limit.
        if (w == 0 || h == 0 || BytesOf(f) == 0 || static_cast<uint64_t>(w) * h > plat::kImagingMaxDecodePixels)
            return E_INVALIDARG;
        Bitmap* b = new (std::nothrow) Bitmap(w, h, f);
        if (!b) return E_OUTOFMEMORY;
        *bitmap = b;
        return S_OK;
    }

    HRESULT CreateBitmapFromImage(IImage* image, UINT w, UINT h, PixelFormat f, InterpolationHint hint,
                                  IBitmapImage** bitmap) override
    {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        if (!image) return E_INVALIDARG;
        // Only our own images come here: the program never implements IImage itself.
        IImage* probe = nullptr;
        // Takes a reference for the time of the work; each path below has to release probe.
        if (FAILED(image->QueryInterface(IID_IImage, reinterpret_cast<void**>(&probe))) || !probe) return E_INVALIDARG;
        Image* img = static_cast<Image*>(probe);
        ImageInfo info{};
        img->GetImageInfo(&info);
        // Each zero side is filled in separately from the source, so giving one side does not keep
        // the proportions.
        if (w == 0) w = info.Width;
        if (h == 0) h = info.Height;
        IBitmapImage* made = nullptr;
        // Made before decoding, so that a bad size or format fails without the cost of it.
        HRESULT hr = CreateNewBitmap(w, h, f, &made);
        if (FAILED(hr)) {
            probe->Release();
            return hr;
        }
        Rgba src;
        // Passing the target size lets a large JPEG decode at a reduced scale, leaving less for
        // Resample to do.
        const bool ok = img->Pixels(w, h, src);
        probe->Release();
        if (!ok) {
            made->Release();
            return E_FAIL;
        }
        Rgba scaled;
        plat::imaging::Resample(src, w, h, hint, scaled);
        // The cast holds because made came from CreateNewBitmap above, and scaled has its exact
        // size, as Fill requires.
        static_cast<Bitmap*>(made)->Fill(scaled);
        *bitmap = made;
        return S_OK;
    }

private:
    // Reads just the header, so an unknown kind fails here, while damage in the pixel data shows
    // up at the first decode.
    static HRESULT Make(std::shared_ptr<std::vector<uint8_t>> data, IImage** image)
    {
        Header header;
        if (!plat::imaging::ProbeHeader(data->data(), data->size(), header)) return E_FAIL;
        Image* img = new (std::nothrow) Image(std::move(data), header);
        if (!img) return E_OUTOFMEMORY;
        *image = img;
        return S_OK;
    }
};

} // namespace

namespace plat::imaging {
HRESULT CreateFactory(REFIID riid, void** ppv)
{
    Factory* f = new (std::nothrow) Factory();
    if (!f) return E_OUTOFMEMORY;
    // On success this raises the count to 2 and the Release below brings it back to 1 for the
    // caller. On failure that same Release destroys the factory.
    const HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
}
} // namespace plat::imaging
