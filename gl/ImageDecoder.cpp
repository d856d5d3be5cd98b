/*
 * Turns an encoded picture, from a file or a memory buffer, into one malloc'ed block of packed
 * pixels by way of the COM imaging factory. An open call creates the factory and the image and
 * reports the picture's own size and format; Decode then scales and converts it into a bitmap,
 * locks that and copies the rows out. The interfaces stay in members, so a step that fails just
 * returns and the destructor cleans up.
 */
#include "gl/ImageDecoder.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Com.h"
#include "platform/Log.h"

namespace {

using plat::SafeRelease;

// Locked bits as tightly packed rows, with the channel order of the toolkit (R first).
BYTE* CopyLocked(const BitmapData& data, int width, int height, PixelFormat format, int bpp)
{
    const size_t row = size_t(width) * size_t(bpp);
    BYTE* out = static_cast<BYTE*>(std::malloc(row * size_t(height)));
    if (!out) return nullptr;
    // Rows are found by the signed Stride, since locked rows may be padded or, with a negative
    // Stride, run upwards in memory.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + row * size_t(y), static_cast<const BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride, row);
    // These two formats lie in memory as B, G, R, so bytes 0 and 2 change places: 10 20 30 FF
    // becomes 30 20 10 FF. 16-bit pixels pass unchanged.
    if (format == PixelFormat32bppARGB || format == PixelFormat24bppRGB)
        for (size_t i = 0; i < row * size_t(height); i += size_t(bpp)) std::swap(out[i], out[i + 2]);
    return out;
}

BOOL CreateFactory(IImagingFactory** factory)
{
    return SUCCEEDED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                      reinterpret_cast<void**>(factory)))
               ? TRUE
               : FALSE;
}

} // namespace

CImageDecoder::~CImageDecoder()
{
    SafeRelease(m_pBitmap);
    SafeRelease(m_pThumb);
    SafeRelease(m_pImage);
    SafeRelease(m_pFactory);
}

void CImageDecoder::LogFailure(const WCHAR* step) const
{
    if (m_pPath) DebugPrintf(u"ERROR: %s,%s\n", step, m_pPath);
    else DebugPrintf(u" %s,FAILED\n", step);
}

BOOL CImageDecoder::OpenFile(const WCHAR* path, ImageInfo* info)
{
    // The pointer is kept, not the text, so the caller's string must outlive any later logging. It
    // is set first so that a factory failure can name the file too.
    m_pPath = path;
    if (!CreateFactory(&m_pFactory)) {
        LogFailure(u"CoCreateInstance");
        return FALSE;
    }
    if (FAILED(m_pFactory->CreateImageFromFile(path, &m_pImage))) {
        LogFailure(u"CreateImageFromFile");
        return FALSE;
    }
    if (FAILED(m_pImage->GetImageInfo(info))) {
        LogFailure(u"GetImageInfo");
        return FALSE;
    }
    return TRUE;
}

// Pictures from memory are many (skin parts): only a buffer the factory refuses is logged.
BOOL CImageDecoder::OpenBuffer(const void* data, DWORD size, ImageInfo* info)
{
    m_pPath = nullptr;
    if (!CreateFactory(&m_pFactory)) return FALSE;
    if (FAILED(m_pFactory->CreateImageFromBuffer(data, size, BufferDisposalFlagNone, &m_pImage))) {
        DebugPrintf(u"ERROR: CreateImageFromBuffer,%x\n", unsigned(reinterpret_cast<uintptr_t>(data)));
        return FALSE;
    }
    return SUCCEEDED(m_pImage->GetImageInfo(info)) ? TRUE : FALSE;
}

BYTE* CImageDecoder::Decode(int width, int height, PixelFormat format, int bytesPerPixel, bool fromThumbnail)
{
    // A decoder makes one bitmap at most: once it exists, further calls return null.
    if (!m_pImage || m_pBitmap) return nullptr;
    IImage* source = m_pImage;
    if (fromThumbnail) {
        if (FAILED(m_pImage->GetThumbnail(0, 0, &m_pThumb))) {
            LogFailure(u"GetThumbnail");
            return nullptr;
        }
        source = m_pThumb;
    }
    if (FAILED(m_pFactory->CreateBitmapFromImage(source, UINT(width), UINT(height), format, InterpolationHintBilinear,
                                                 &m_pBitmap))) {
        LogFailure(u"CreateBitmapFromImage");
        return nullptr;
    }
    RECT rect{0, 0, width, height};
    BitmapData data{};
    if (FAILED(m_pBitmap->LockBits(&rect, ImageLockModeRead, format, &data))) {
        LogFailure(u"LockBits");
        return nullptr;
    }
    BYTE* pixels = CopyLocked(data, width, height, format, bytesPerPixel);
    // The copy has to come first, as Scan0 is valid only while locked; the unlock also runs when
    // the copy found no memory.
    m_pBitmap->UnlockBits(&data);
    return pixels;
}
