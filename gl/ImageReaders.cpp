/*
 * Reads BMP and TIFF pictures from files or program resources and turns them into textures. A
 * parser checks the headers against the data size before copying, and returns a malloc'ed block of
 * packed rows, bottom row first, with R first where channels have their own bytes. The Load
 * methods then convert 16-bit words where needed, optionally fill a CImageFile, upload and free
 * the block.
 */
#include "gl/ImageReaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/CodePage.h"
#include "gl/ImageFile.h"
#include "gl/TextureGL.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace {

// Program-made pictures are small; a file above this is not a picture for these readers.
constexpr long kMaxReaderFileBytes = 64L * 1024 * 1024;

// The size is found by seeking to the end and checked against the limit before memory is reserved.
// An empty file passes here and is turned down by the parsers.
bool ReadWholeFile(const WCHAR* path, std::vector<BYTE>& out)
{
    FILE* f = plat_wfopen(path, u"rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= kMaxReaderFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

// The pointer leads into the loaded module itself, here the running program: it is read-only,
// stays valid while the module is loaded and must not be freed.
bool FindResourceData(int id, const WCHAR* type, const BYTE** data, DWORD* size)
{
    HRSRC res = FindResource(nullptr, MAKEINTRESOURCE(id), type);
    HGLOBAL mem = res ? LoadResource(nullptr, res) : nullptr;
    *data = mem ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
    *size = res ? SizeofResource(nullptr, res) : 0;
    return *data != nullptr;
}

DWORD Le32(const BYTE* p)
{
    const BYTE* c = p;
    return ReadU32(c, 0x4949, FALSE);
}

// 16-bit BMP pixels are X1-R5-G5-B5 words unless bit fields say otherwise.
enum class From555 { To565, To5551 };
void Convert555(BYTE* px, size_t count, From555 to)
{
    for (size_t i = 0; i < count; ++i) {
        BYTE* p = px + 2 * i;
        unsigned v = p[0] | (p[1] << 8);
        // Red and green move up one bit, and green's top bit is repeated as its new lowest bit, so
        // white 0x7FFF becomes 0xFFFF and red 0x7C00 becomes 0xF800.
        if (to == From555::To565) v = ((v & 0x7FE0) << 1) | ((v & 0x0200) >> 4) | (v & 0x1F);
        else v = ((v & 0x7FFF) << 1) | 1; // the unused top bit: opaque
        p[0] = BYTE(v), p[1] = BYTE(v >> 8);
    }
}

bool Refuse(const char* what)
{
    DebugPrintfA("image reader: %s, picture refused\n", what);
    return false;
}

} // namespace

// On TRUE the caller owns out->pixels and frees it with std::free. The last refusal is the failed
// allocation itself, so a refused picture leaves nothing to free.
BOOL ParseBmpImage(const BYTE* data, size_t size, ReaderPicture* out)
{
    if (!data || !out) return FALSE;
    *out = ReaderPicture{};
    // 14 bytes of file header and 40 of information header: with these present, the fixed offsets
    // read next, up to byte 33, lie inside the data.
    if (size < 54) return Refuse("BMP shorter than its headers");
    const DWORD offBits = Le32(data + 10);
    const DWORD infoSize = Le32(data + 14);
    const int32_t width = int32_t(Le32(data + 18));
    const int32_t rawHeight = int32_t(Le32(data + 22));
    const WORD bits = WORD(data[28] | (data[29] << 8));
    const DWORD compression = Le32(data + 30);
    if (infoSize < 40 || infoSize > size - 14) return Refuse("BMP information header does not fit the file");
    // A negative height marks a top-down file, but INT32_MIN has no positive counterpart, so
    // negating it would overflow.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return Refuse("BMP width or height is 0 or negative");
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (width > kMaxReaderSide || height > kMaxReaderSide) return Refuse("BMP dimensions too large");
    if (bits != 16 && bits != 24 && bits != 32) return Refuse("BMP depth is not 16, 24 or 32 bits");
    const int bpp = bits / 8;
    const size_t row = size_t(width) * size_t(bpp);
    const size_t stride = (row + 3) & ~size_t(3); // BMP rows are padded to 4 bytes
    // The order of the tests keeps the unsigned subtractions from wrapping. The last row may lack
    // its padding: 5 x 2 at 24 bits has rows of 15 bytes and a stride of 16, so 16 + 15 = 31 bytes
    // are enough.
    if (offBits > size || (size - offBits) / stride < size_t(height) - 1 ||
        (size - offBits) - stride * (size_t(height) - 1) < row)
        return Refuse("BMP pixel data does not fit the file");
    bool to565 = false;
    if (bits == 16 && compression == 3) {
        // Masks follow a 40-byte header, or sit inside a larger one.
        if (14 + 40 + 12 > size) return Refuse("BMP bit-field masks do not fit the file");
        const DWORD red = Le32(data + 54), green = Le32(data + 58);
        to565 = red == 0x7C00 && green == 0x03E0;
    }
    BYTE* px = static_cast<BYTE*>(std::malloc(row * size_t(height)));
    if (!px) return Refuse("BMP too large for memory");
    for (int32_t y = 0; y < height; ++y) {
        // A top-down file keeps the bottom-up order of the others: its last row comes first.
        const int32_t src = rawHeight < 0 ? height - 1 - y : y;
        std::memcpy(px + row * size_t(y), data + offBits + stride * size_t(src), row);
    }
    const size_t count = size_t(width) * size_t(height);
    if (bits == 32) {
        // The fourth byte of the file's pixels is not used as alpha: each pixel is made opaque.
        for (size_t i = 0; i < count; ++i) {
            BYTE* p = px + 4 * i;
            std::swap(p[0], p[2]);
            p[3] = 255;
        }
    } else if (bits == 24) {
        for (size_t i = 0; i < count; ++i) std::swap(px[3 * i], px[3 * i + 2]);
    } else if (to565) {
        Convert555(px, count, From555::To565);
    }
    out->pixels = px;
    out->width = width;
    out->height = height;
    out->bytesPerPixel = bpp;
    // 1 is 5-6-5, 2 is X-5-5-5, 3 is 24-bit and 4 is 32-bit; for 16-bit pixels LoadBmpTiffFile
    // picks the GL type from this.
    out->format = bits == 16 ? (compression == 3 ? 1 : 2) : bits == 24 ? 3 : 4;
    return TRUE;
}

BOOL ParseTiffImage(const BYTE* data, size_t size, ReaderPicture* out)
{
    if (!data || !out) return FALSE;
    *out = ReaderPicture{};
    if (size < 8) return Refuse("TIFF shorter than its header");
    const BYTE* c = data;
    // The mark is one byte twice, II or MM, so it can be read before the byte order is known.
    const int order = ReadU16(c, 0, FALSE);
    if (order != 0x4949 && order != 0x4D4D) return Refuse("TIFF byte order is neither II nor MM");
    c = data + 4;
    const DWORD ifd = ReadU32(c, order, FALSE);
    if (ifd > size - 2) return Refuse("TIFF directory offset outside the file");
    c = data + ifd;
    const WORD entries = ReadU16(c, order, TRUE);
    if (size_t(entries) * 12 > size - ifd - 2) return Refuse("TIFF directory does not fit the file");
    static const int kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    DWORD width = 0, height = 0, strip = 0, samples = 0;
    bool haveStrip = false;
    for (WORD i = 0; i < entries; ++i, c += 12) {
        const BYTE* e = c;
        const WORD tag = ReadU16(e, order, TRUE);
        const WORD type = ReadU16(e, order, TRUE);
        const DWORD count = ReadU32(e, order, TRUE);
        // The type is tested first because it indexes the table. Three SHORTs take 6 bytes, so
        // such a field holds an offset and the entry is skipped; 64-bit arithmetic keeps a huge
        // count from wrapping to a small one.
        if (type > 12 || uint64_t(count) * uint64_t(kTypeSize[type]) > 4) continue; // only inline values
        // A SHORT sits in the first two bytes of the field (the same bytes in either order).
        const DWORD value = type == 3 ? ReadU16(e, order, FALSE) : ReadU32(e, order, FALSE);
        switch (tag) {
        case 256: width = value; break;
        case 257: height = value; break;
        case 273: strip = value, haveStrip = true; break;
        case 277: samples = value; break;
        default: break;
        }
    }
    if (width == 0 || height == 0) return Refuse("TIFF width or height missing or 0");
    if (width > DWORD(kMaxReaderSide) || height > DWORD(kMaxReaderSide)) return Refuse("TIFF dimensions too large");
    if (!haveStrip) return Refuse("TIFF strip offset missing");
    if (samples < 3 || samples > 16) return Refuse("TIFF samples per pixel not 3 to 16");
    const size_t inRow = size_t(width) * samples;
    // The rows are expected as one unbroken run from the strip offset. Dividing the remaining
    // bytes by the row size, 300 for 100 pixels of 3 samples, avoids a product that could
    // overflow.
    if (strip > size || (size - strip) / inRow < height) return Refuse("TIFF strip does not fit the file");
    const int bpp = samples > 3 ? 4 : 3;
    const size_t outRow = size_t(width) * size_t(bpp);
    BYTE* px = static_cast<BYTE*>(std::malloc(outRow * height));
    if (!px) return Refuse("TIFF too large for memory");
    for (DWORD y = 0; y < height; ++y) {
        const BYTE* s = data + strip + inRow * y;
        // The top row comes first in the data, so the picture is turned over to match the BMP
        // rows: with height 3, row 0 goes to row 2.
        BYTE* d = px + outRow * (height - 1 - y);
        // The source steps over all its samples but at most four are copied: with 5 samples a
        // pixel the fifth is dropped.
        for (DWORD x = 0; x < width; ++x, s += samples, d += bpp) std::memcpy(d, s, size_t(bpp));
    }
    out->pixels = px;
    out->width = int(width);
    out->height = int(height);
    out->bytesPerPixel = bpp;
    out->format = 4;
    return TRUE;
}

namespace {
BOOL Hand(const ReaderPicture& pic, BYTE** pixels, int* width, int* height, int* bpp)
{
    *pixels = pic.pixels;
    *width = pic.width;
    *height = pic.height;
    *bpp = pic.bytesPerPixel;
    return TRUE;
}
} // namespace

// The outputs are written after a successful parse, so a failed call leaves the caller's variables
// as they were. The file bytes go away on return, while the pixels are a block of their own that
// the caller frees.
BOOL CTextureGL::ReadBmpFile(const WCHAR* path, BYTE** pixels, int* width, int* height, int* bpp, int* format)
{
    std::vector<BYTE> file;
    if (!path || !pixels || !width || !height || !bpp || !format || !ReadWholeFile(path, file)) return FALSE;
    ReaderPicture pic;
    if (!ParseBmpImage(file.data(), file.size(), &pic)) {
        DebugPrintf(u"image reader: %s\n", path);
        return FALSE;
    }
    *format = pic.format;
    return Hand(pic, pixels, width, height, bpp);
}

BOOL CTextureGL::ReadBmpResource(int id, BYTE** pixels, int* width, int* height, int* bpp)
{
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!pixels || !width || !height || !bpp || !FindResourceData(id, RT_BITMAP, &data, &size)) return FALSE;
    ReaderPicture pic;
    if (!ParseBmpImage(data, size, &pic)) {
        DebugPrintf(u"image reader: BMP resource %d\n", id);
        return FALSE;
    }
    return Hand(pic, pixels, width, height, bpp);
}

BOOL CTextureGL::ReadTiffFile(const WCHAR* path, BYTE** pixels, int* width, int* height, int* bpp)
{
    std::vector<BYTE> file;
    if (!path || !pixels || !width || !height || !bpp || !ReadWholeFile(path, file)) return FALSE;
    ReaderPicture pic;
    if (!ParseTiffImage(file.data(), file.size(), &pic)) {
        DebugPrintf(u"image reader: %s\n", path);
        return FALSE;
    }
    return Hand(pic, pixels, width, height, bpp);
}

BOOL CTextureGL::ReadTiffResource(int id, BYTE** pixels, int* width, int* height, int* bpp)
{
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!pixels || !width || !height || !bpp || !FindResourceData(id, u"TIFF", &data, &size)) return FALSE;
    ReaderPicture pic;
    if (!ParseTiffImage(data, size, &pic)) {
        DebugPrintf(u"image reader: TIFF resource %d\n", id);
        return FALSE;
    }
    return Hand(pic, pixels, width, height, bpp);
}

BOOL CTextureGL::LoadBmpTiffFile(const WCHAR* path, GLint filter, CImageFile* copy)
{
    // A texture already created is left alone and counts as success; copy is then not filled.
    if (m_bCreated) return TRUE;
    if (!path || wcslen16(path) <= 3) return FALSE;
    WCHAR ext[64];
    if (!GetFileExt(path, ext, 64)) return FALSE;
    BYTE* pixels = nullptr;
    int width = 0, height = 0, bpp = 0, format = 0;
    BOOL ok = FALSE;
    if (wcsicmp16(ext, u"TIF") == 0) {
        ok = ReadTiffFile(path, &pixels, &width, &height, &bpp);
        format = 4;
    } else if (wcsicmp16(ext, u"BMP") == 0) {
        ok = ReadBmpFile(path, &pixels, &width, &height, &bpp, &format);
    }
    if (!ok || bpp <= 1) {
        std::free(pixels);
        return FALSE;
    }
    // X-5-5-5 words become 5-5-5-1 for the GL type (opaque), so the colours come out right.
    if (bpp == 2 && format == 2) Convert555(pixels, size_t(width) * size_t(height), From555::To5551);
    // Taken after the conversion, so the copy holds the same words as the texture. A failed copy
    // does not stop the upload.
    if (copy) copy->SetPixels(pixels, width, height, bpp, format);
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerPixel = bpp;
    m_nFilter = filter;
    m_bHasAlpha = bpp > 3 || format == 2;
    Upload(pixels, bpp > 2 ? GL_UNSIGNED_BYTE : format == 1 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_SHORT_5_5_5_1);
    std::free(pixels);
    return TRUE;
}

BOOL CTextureGL::LoadResource(int id, const WCHAR* typeName, GLint filter, CImageFile* copy)
{
    if (m_bCreated) return TRUE;
    if (!typeName) return FALSE;
    BYTE* pixels = nullptr;
    int width = 0, height = 0, bpp = 0;
    BOOL ok = FALSE;
    if (wcsicmp16(typeName, u"TIFF") == 0) {
        ok = ReadTiffResource(id, &pixels, &width, &height, &bpp);
    } else if (wcsicmp16(typeName, u"BMP") == 0) {
        const BYTE* data = nullptr;
        DWORD size = 0;
        // ReadBmpResource does not report the pixel format, so the header is looked up again for
        // its compression field: 4 bytes at offset 30, hence the minimum size of 34.
        ok = ReadBmpResource(id, &pixels, &width, &height, &bpp);
        // Resources upload 16-bit pixels as 5-6-5: bring X-5-5-5 words into that layout.
        if (ok && bpp == 2 && FindResourceData(id, RT_BITMAP, &data, &size) && size >= 34 && Le32(data + 30) != 3)
            Convert555(pixels, size_t(width) * size_t(height), From555::To565);
    }
    if (!ok || bpp <= 1) {
        std::free(pixels);
        return FALSE;
    }
    if (copy) copy->SetPixels(pixels, width, height, bpp, copy->GetFormatFlag());
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerPixel = bpp;
    m_nFilter = filter;
    // 16-bit resource pixels are uploaded as 5-6-5, which has no alpha bit, unlike the 5-5-5-1
    // words a file may give.
    m_bHasAlpha = bpp > 3;
    Upload(pixels, bpp < 3 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE);
    std::free(pixels);
    return TRUE;
}
