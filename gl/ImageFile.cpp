#include "gl/ImageFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Files.h"
#include "platform/Imaging.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

void Put16(BYTE* p, unsigned v) { p[0] = BYTE(v), p[1] = BYTE(v >> 8); }
void Put32(BYTE* p, uint32_t v) { Put16(p, v & 0xFFFF), Put16(p + 2, v >> 16); }

template <class T>
void SafeRelease(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

} // namespace

void CImageFile::Init()
{
    m_pPixels = nullptr;
    m_strPath.Init();
    m_nBytesPerPixel = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    m_nFormatFlag = 1;
}

void CImageFile::InitSize(int width, int height, int bytesPerPixel)
{
    std::free(m_pPixels);
    m_pPixels = nullptr;
    if (width > 0 && height > 0 && bytesPerPixel > 0)
        m_pPixels = static_cast<BYTE*>(std::malloc(size_t(width) * size_t(height) * size_t(bytesPerPixel)));
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerPixel = bytesPerPixel;
    m_nFormatFlag = 1;
}

void CImageFile::Free()
{
    std::free(m_pPixels);
    m_pPixels = nullptr;
    m_strPath.Free();
}

BOOL CImageFile::SetPixels(const void* pixels, int width, int height, int bytesPerPixel, int formatFlag)
{
    if (!pixels || width <= 0 || height <= 0 || bytesPerPixel <= 0) return FALSE;
    const size_t size = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    BYTE* copy = static_cast<BYTE*>(std::malloc(size));
    if (!copy) return FALSE;
    std::memcpy(copy, pixels, size);
    std::free(m_pPixels);
    m_pPixels = copy;
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerPixel = bytesPerPixel;
    m_nFormatFlag = formatFlag;
    return TRUE;
}

BOOL CImageFile::LoadFile(const WCHAR* path, int width, int height, int maxWidth, int maxHeight)
{
    if (!path || width <= 0 || height <= 0) return FALSE;
    IImagingFactory* factory = nullptr;
    IImage* image = nullptr;
    IImage* thumb = nullptr;
    IBitmapImage* bitmap = nullptr;
    auto releaseAll = [&] {
        SafeRelease(bitmap);
        SafeRelease(thumb);
        SafeRelease(image);
        SafeRelease(factory);
    };
    if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                reinterpret_cast<void**>(&factory)))) {
        DebugPrintf(u"ERROR: CoCreateInstance,%s\n", path);
        return FALSE;
    }
    if (FAILED(factory->CreateImageFromFile(path, &image))) {
        DebugPrintf(u"ERROR: CreateImageFromFile,%s\n", path);
        releaseAll();
        return FALSE;
    }
    ImageInfo info{};
    if (FAILED(image->GetImageInfo(&info))) {
        DebugPrintf(u"ERROR: GetImageInfo,%s\n", path);
        releaseAll();
        return FALSE;
    }
    if (maxWidth > 0 && maxHeight > 0 && (info.Width > UINT(maxWidth) || info.Height > UINT(maxHeight))) {
        DebugPrintf(u" GetImageInfo,%s,cx:%d,cy:%d, image is too large,skip...\n", path, int(info.Width), int(info.Height));
        releaseAll();
        return FALSE;
    }
    const bool argb = info.PixelFormat == PixelFormat32bppARGB;
    const PixelFormat format = argb ? PixelFormat32bppARGB : PixelFormat16bppRGB565;
    const int bpp = argb ? 4 : 2;
    const int flag = argb ? 4 : 1;
    IImage* source = image;
    if (width <= 128 && height <= 128) {
        if (FAILED(image->GetThumbnail(0, 0, &thumb))) {
            DebugPrintf(u"ERROR: GetThumbnail,%s\n", path);
            releaseAll();
            return FALSE;
        }
        source = thumb;
    }
    if (FAILED(factory->CreateBitmapFromImage(source, UINT(width), UINT(height), format, InterpolationHintBilinear, &bitmap))) {
        DebugPrintf(u"ERROR: CreateBitmapFromImage,%s\n", path);
        releaseAll();
        return FALSE;
    }
    RECT rect{0, 0, width, height};
    BitmapData data{};
    if (FAILED(bitmap->LockBits(&rect, ImageLockModeRead, format, &data))) {
        DebugPrintf(u"ERROR: LockBits,%s\n", path);
        releaseAll();
        return FALSE;
    }
    const size_t row = size_t(width) * bpp;
    BYTE* pixels = static_cast<BYTE*>(std::malloc(row * size_t(height)));
    if (!pixels) {
        bitmap->UnlockBits(&data);
        releaseAll();
        return FALSE;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + row * y, static_cast<const BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride, row);
    if (bpp == 4)
        for (size_t i = 0; i < row * size_t(height); i += 4) std::swap(pixels[i], pixels[i + 2]);
    std::free(m_pPixels);
    m_pPixels = pixels;
    m_nWidth = width;
    m_nHeight = height;
    m_nFormatFlag = flag;
    m_nBytesPerPixel = bpp;
    bitmap->UnlockBits(&data);
    releaseAll();
    return TRUE;
}

BOOL CImageFile::SaveBmp(const WCHAR* path) const
{
    if (!m_pPixels || !path) return FALSE;
    FILE* f = plat_wfopen(path, u"wb");
    if (!f) {
        std::printf("ERROR: BMP File not found : %s\n", plat::ToUtf8(path).c_str());
        return FALSE;
    }
    const uint32_t d = uint32_t(m_nWidth) * uint32_t(m_nHeight) * uint32_t(m_nBytesPerPixel);
    BYTE h[70] = {};
    h[0] = 'B', h[1] = 'M';
    Put32(h + 2, d + 72);
    Put32(h + 10, 70);
    Put32(h + 14, 56);
    Put32(h + 18, uint32_t(m_nWidth));
    Put32(h + 22, uint32_t(m_nHeight));
    Put16(h + 26, 1);
    Put16(h + 28, unsigned(m_nBytesPerPixel * 8));
    Put32(h + 30, 3);
    Put32(h + 34, d);
    Put32(h + 54, 0xF800);
    Put32(h + 58, 0x07E0);
    Put32(h + 62, 0x001F);
    const BYTE tail[2] = {0, 0};
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(m_pPixels, 1, d, f) == d &&
              std::fwrite(tail, 1, 2, f) == 2;
    ok = std::fclose(f) == 0 && ok;
    return ok ? TRUE : FALSE;
}
