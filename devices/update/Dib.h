// A Windows bitmap file in memory, converted from 24 or 32 bits into 32-bit pixels stored top row
// first: the boot logo of the ARM update comes from it. Every size and offset is checked against
// the file, so a damaged or hostile bitmap is refused rather than read past.
#pragma once

#include <cstdint>

#include "platform/MfcFile.h"
#include "platform/Types.h"

#pragma pack(push, 1)
struct DibFileHeader {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
struct DibInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibFileHeader) == 14);
static_assert(sizeof(DibInfoHeader) == 40);

class CDib {
  public:
    CDib();
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    void Free();
    BOOL Load(LPCWSTR path);
    BOOL Read(CFile& file);

    int GetWidth() const;
    int GetHeight() const;
    DWORD GetDataSize() const { return m_pBuffer ? m_dwDataSize : 0; }
    DWORD GetNewDataSize() const { return m_pNewBuffer ? m_dwNewDataSize : 0; }
    int GetBitCount() const;
    const BYTE* GetBits() const { return m_pBits; }
    // Bytes from the loaded bits to the end of the file: the whole pixel area (the data size of a
    // 32-bit bitmap leaves out its last 2 bytes).
    DWORD GetBitsLength() const { return m_pBuffer ? DWORD(m_dwBufferSize - (m_pBits - m_pBuffer)) : 0; }
    const BYTE* GetNewBits() const { return m_pNewBits; }
    DWORD GetImageSize() const { return m_dwImageSize; }
    const DibFileHeader& GetNewFileHeader() const { return m_newFileHeader; }

    BOOL Convert24BottomUp();
    BOOL Convert24TopDown();
    BOOL Convert32BottomUp();
    BOOL SaveRaw(LPCWSTR path, const void* bytes, DWORD count);

  private:
    BOOL Convert(int bytesPerPixel, bool flip, bool keepHeight);

    BYTE* m_pBuffer = nullptr;    // the file after its 14-byte header
    BYTE* m_pNewBuffer = nullptr; // info header copy, then the converted pixels
    BYTE* m_pBits = nullptr;
    BYTE* m_pNewBits = nullptr;
    DWORD m_dwBufferSize = 0;
    DWORD m_dwNewSize = 0;
    DWORD m_dwDataSize = 0;
    DWORD m_dwNewDataSize = 0;
    DWORD m_dwImageSize = 0;
    HANDLE m_hHandle = nullptr;
    DibInfoHeader* m_pInfo = nullptr;
    DibInfoHeader* m_pNewInfo = nullptr;
    DibFileHeader m_fileHeader{};
    DibFileHeader m_newFileHeader{};
};
