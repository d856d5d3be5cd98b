/*
 * Loads a bitmap file into one memory block and converts its 24-bit or 32-bit pixels into a second
 * block of 32-bit pixels. Load opens the file and passes it to Read, which frees what was held,
 * reads the whole file and locates the header and the pixels inside the block. The three public
 * converters go through Convert, which needs a loaded bitmap and leaves the loaded block
 * unchanged. The info and pixel pointers point into these two blocks, so they must not be kept
 * across Free, another Read or, on the converted side, another conversion.
 */
#include "devices/update/Dib.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {

constexpr uint16_t kBM = 0x4D42;
// Larger than any screen the logo is made for; keeps every size below 2^31.
constexpr int64_t kMaxSide = 8192;

// |height| without overflow: INT_MIN has no positive int.
int64_t Rows(int32_t h) {
    return h < 0 ? -int64_t(h) : int64_t(h);
}

} // namespace

CDib::CDib() {
    Free();
}

CDib::~CDib() {
    Free();
}

// The bits and info pointers lie inside the two buffers, so they are cleared with them and not
// deleted on their own. The file headers keep their old contents.
void CDib::Free() {
    delete[] m_pBuffer;
    delete[] m_pNewBuffer;
    if (m_hHandle) CloseHandle(m_hHandle);
    m_pBuffer = m_pNewBuffer = m_pBits = m_pNewBits = nullptr;
    m_pInfo = m_pNewInfo = nullptr;
    m_hHandle = nullptr;
    m_dwBufferSize = m_dwNewSize = m_dwDataSize = m_dwNewDataSize = 0;
    m_dwImageSize = 0;
}

// A path that cannot be opened leaves the bitmap loaded before in place; once Read runs, the old
// one is gone even if reading fails.
BOOL CDib::Load(LPCWSTR path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return FALSE;
    BOOL ok = Read(file);
    file.Close();
    return ok;
}

BOOL CDib::Read(CFile& file) {
    Free();
    const ULONGLONG length = file.GetLength();
    // The file header and a whole info header, at least; the loaded block holds every byte after
    // the file header, so its size bounds every read below.
    if (length < sizeof(DibFileHeader) + sizeof(DibInfoHeader) || length > 0x7FFFFFFFull) {
        DebugPrintfA("CDib: file of %llu bytes is no bitmap\n", (unsigned long long)length);
        return FALSE;
    }
    const DWORD blockSize = DWORD(length - sizeof(DibFileHeader));
    BYTE* block = new (std::nothrow) BYTE[blockSize];
    if (!block) return FALSE;
    if (file.Read(&m_fileHeader, sizeof m_fileHeader) != sizeof m_fileHeader || m_fileHeader.bfType != kBM) {
        delete[] block;
        return FALSE;
    }
    if (file.Read(block, blockSize) != blockSize) {
        delete[] block;
        return FALSE;
    }
    m_pBuffer = block;
    m_dwBufferSize = blockSize;
    m_pInfo = reinterpret_cast<DibInfoHeader*>(block);
    const DibInfoHeader& h = *m_pInfo;
    if (h.biSize == sizeof(DibInfoHeader)) {
        m_dwImageSize = h.biSizeImage;
        if (m_dwImageSize == 0 && h.biWidth > 0 && h.biWidth <= kMaxSide && h.biHeight != 0 &&
            Rows(h.biHeight) <= kMaxSide) {
            // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
            // / 32 = 4 words, so 16 bytes.
            const DWORD stride = ((DWORD(h.biBitCount) * DWORD(h.biWidth) + 31) / 32) * 4;
            m_dwImageSize = DWORD(Rows(h.biHeight)) * stride;
        }
    } else {
        DebugPrintfA("Not a valid Windows bitmap -- probably an OS/2 bitmap\n");
    }
    DWORD offset = sizeof(DibInfoHeader);
    DWORD data = blockSize - sizeof(DibInfoHeader);
    if (h.biBitCount == 16) {
        offset += 16; // the colour masks
        // The sizes are unsigned, so a block too small for the subtraction gives 0 instead of
        // wrapping to a huge value.
        data = data >= 18 ? data - 18 : 0;
        m_dwImageSize = m_dwImageSize >= 18 ? m_dwImageSize - 18 : 0;
    } else if (h.biBitCount == 32) {
        data = data >= 2 ? data - 2 : 0;
        m_dwImageSize = m_dwImageSize >= 2 ? m_dwImageSize - 2 : 0;
    }
    if (offset > blockSize) {
        DebugPrintfA("CDib: bitmap of %u bytes ends inside its colour masks\n", unsigned(blockSize));
        Free();
        return FALSE;
    }
    // The start of the pixels follows from the bit depth, 56 bytes into the block for 16 bits and
    // 40 otherwise; bfOffBits is not consulted.
    m_pBits = block + offset;
    m_dwDataSize = data > blockSize - offset ? blockSize - offset : data;
    return TRUE;
}

int CDib::GetWidth() const {
    return m_pInfo ? m_pInfo->biWidth : 0;
}

// The sign is passed on: a negative height means that the top row is stored first, so a caller
// that wants a row count has to drop the sign.
int CDib::GetHeight() const {
    return m_pInfo ? m_pInfo->biHeight : 0;
}

int CDib::GetBitCount() const {
    return m_pInfo ? m_pInfo->biBitCount : 0;
}

// bpp is the bytes per source pixel, 3 or 4, and the caller must choose the variant that fits
// GetBitCount(). With flip, source row r lands in row h - 1 - r; without keepHeight, the sign of
// biHeight is turned to match.
BOOL CDib::Convert(int bpp, bool flip, bool keepHeight) {
    if (!m_pBuffer || !m_pInfo) return FALSE;
    const int w = m_pInfo->biWidth, hSigned = m_pInfo->biHeight;
    if (w <= 0 || w > kMaxSide || hSigned == 0 || Rows(hSigned) > kMaxSide) {
        DebugPrintfA("CDib: cannot convert a %d x %d bitmap\n", w, hSigned);
        return FALSE;
    }
    const int h = int(Rows(hSigned));
    delete[] m_pNewBuffer;
    m_pNewBuffer = m_pNewBits = nullptr;
    m_pNewInfo = nullptr;
    // The sizes the conversion computes from the loaded block, but never less than the pixels it
    // writes: a short file leaves the rest black instead of writing past the buffer.
    DWORD size =
        bpp == 3 ? (flip ? m_dwBufferSize / 3 * 4 : DWORD(uint64_t(m_dwBufferSize) * 4 / 3)) : m_dwBufferSize;
    // At the limit of 8192 x 8192 this is 268435456 bytes, so the product fits a DWORD.
    const DWORD pixels = DWORD(w) * DWORD(h) * 4;
    if (size < sizeof(DibInfoHeader) + pixels) size = sizeof(DibInfoHeader) + pixels;
    // The memcpy below copies the whole loaded block, so the new one may not be smaller.
    if (size < m_dwBufferSize) size = m_dwBufferSize;
    BYTE* out = new (std::nothrow) BYTE[size];
    if (!out) return FALSE;
    std::memset(out, 0, size);
    std::memcpy(out, m_pBuffer, m_dwBufferSize);
    auto* info = reinterpret_cast<DibInfoHeader*>(out);
    info->biBitCount = 32;
    info->biCompression = 0;
    if (!keepHeight) info->biHeight = -hSigned;
    if (bpp == 3 && keepHeight) info->biPlanes = 1;
    BYTE* dst = out + sizeof(DibInfoHeader);
    // A 24-bit row is padded to a multiple of 4 bytes, and w & 3 is exactly that padding: width 5
    // gives 15 + 1 = 16, width 6 gives 18 + 2 = 20.
    const DWORD srcStride = bpp == 3 ? DWORD(w) * 3 + (DWORD(w) & 3) : DWORD(w) * 4;
    // The pixels end with the file: a 32-bit data size 2 short would lose the last pixel.
    const BYTE* srcEnd = m_pBits + GetBitsLength();
    for (int r = 0; r < h; ++r) {
        const BYTE* src = m_pBits + uint64_t(r) * srcStride;
        BYTE* row = dst + uint64_t(flip ? h - 1 - r : r) * DWORD(w) * 4;
        for (int x = 0; x < w; ++x) {
            const BYTE* p = src + uint64_t(x) * bpp;
            if (p + bpp > srcEnd) break; // the loaded data ends here
            row[4 * x] = p[0];
            row[4 * x + 1] = p[1];
            row[4 * x + 2] = p[2];
            row[4 * x + 3] = bpp == 4 ? p[3] : 0;
        }
    }
    m_pNewBuffer = out;
    m_pNewInfo = info;
    m_pNewBits = dst;
    m_dwNewDataSize = pixels;
    info->biSizeImage = pixels;
    m_newFileHeader = m_fileHeader;
    m_newFileHeader.bfOffBits = 54;
    // A 2 x 2 picture has 16 pixel bytes, so this is 70 from a 24-bit source and 72 from a 32-bit
    // one; m_dwNewSize is the same less the 14-byte file header.
    m_newFileHeader.bfSize = pixels + 54 + (bpp == 4 ? 2 : 0);
    m_dwNewSize = m_newFileHeader.bfSize - 14;
    return TRUE;
}

BOOL CDib::Convert24BottomUp() {
    return Convert(3, true, false);
}

// Keeps the row order and the sign of the height, and just widens each pixel to 4 bytes.
BOOL CDib::Convert24TopDown() {
    return Convert(3, false, true);
}

BOOL CDib::Convert32BottomUp() {
    return Convert(4, true, false);
}

// Writes the caller's bytes as they are, without adding a header. A bitmap must be loaded, and a
// file whose write failed is closed but not deleted.
BOOL CDib::SaveRaw(LPCWSTR path, const void* bytes, DWORD count) {
    if (!m_pBuffer) {
        DebugPrintfA("m_p_newDib == NULL");
        return FALSE;
    }
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        DebugPrintfA("Open == NULL");
        return FALSE;
    }
    if (!file.Write(bytes, count)) {
        DebugPrintfA("CFileException");
        file.Close();
        return FALSE;
    }
    file.Close();
    return TRUE;
}
