/*
 * Holds one picture as a malloc'ed block. Loading goes through a temporary CImageDecoder, whose
 * block this object takes over and later frees; saving puts a bit-field BMP header in front of the
 * rows as they lie in memory. LoadFile and SetPixels give up the old picture only once the new one
 * is complete.
 */
#include "gl/ImageFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/ImageDecoder.h"
#include "platform/Files.h"
#include "platform/Imaging.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

void Put16(BYTE* p, unsigned v) { p[0] = BYTE(v), p[1] = BYTE(v >> 8); }
void Put32(BYTE* p, uint32_t v) { Put16(p, v & 0xFFFF), Put16(p + 2, v >> 16); }

} // namespace

void CImageFile::Init()
{
    // The old pointer is overwritten without a free, so this suits a new object or one just
    // emptied by Free.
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
    // The old block goes after the copy is made: a failure keeps the old picture, and pixels may
    // even point into that block.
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
    CImageDecoder decoder;
    ImageInfo info{};
    if (!decoder.OpenFile(path, &info)) return FALSE;
    if (maxWidth > 0 && maxHeight > 0 && (info.Width > UINT(maxWidth) || info.Height > UINT(maxHeight))) {
        DebugPrintf(u" GetImageInfo,%s,cx:%d,cy:%d, image is too large,skip...\n", path, int(info.Width), int(info.Height));
        return FALSE;
    }
    const bool argb = info.PixelFormat == PixelFormat32bppARGB;
    const PixelFormat format = argb ? PixelFormat32bppARGB : PixelFormat16bppRGB565;
    const int bpp = argb ? 4 : 2;
    const int flag = argb ? 4 : 1;
    // The thumbnail serves when both sides are at most 128: 128 x 96 uses it, 129 x 96 decodes the
    // full picture.
    BYTE* pixels = decoder.Decode(width, height, format, bpp, width <= 128 && height <= 128);
    if (!pixels) return FALSE;
    std::free(m_pPixels);
    m_pPixels = pixels;
    m_nWidth = width;
    m_nHeight = height;
    m_nFormatFlag = flag;
    m_nBytesPerPixel = bpp;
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
    // 70 header bytes (14 for the file, 56 for the picture), d pixel bytes and the 2 tail bytes:
    // 10 x 10 at 2 bytes gives 200 + 72 = 272.
    Put32(h + 2, d + 72);
    Put32(h + 10, 70);
    Put32(h + 14, 56);
    Put32(h + 18, uint32_t(m_nWidth));
    Put32(h + 22, uint32_t(m_nHeight));
    Put16(h + 26, 1);
    Put16(h + 28, unsigned(m_nBytesPerPixel * 8));
    // Compression 3 means bit fields: the three masks from offset 54 tell a reader how the words
    // are split.
    Put32(h + 30, 3);
    Put32(h + 34, d);
    Put32(h + 54, 0xF800);
    Put32(h + 58, 0x07E0);
    Put32(h + 62, 0x001F);
    const BYTE tail[2] = {0, 0};
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(m_pPixels, 1, d, f) == d &&
              std::fwrite(tail, 1, 2, f) == 2;
    // fclose stands first in the condition so the file is closed even after a failed write, and
    // its own failure counts, since buffered data may be written only then.
    ok = std::fclose(f) == 0 && ok;
    return ok ? TRUE : FALSE;
}
