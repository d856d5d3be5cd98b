// A picture in ordinary memory: tightly packed rows with their size and pixel layout, decoded
// through the imaging factory, or written out as a 16-bit BMP file.
#pragma once

#include "gl/WString.h"
#include "platform/Types.h"

class CImageFile {
public:
    CImageFile() { Init(); }
    ~CImageFile() { Free(); }
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    void Init();
    // Allocates width x height x bytes per pixel bytes (not cleared); format flag 1.
    void InitSize(int width, int height, int bytesPerPixel);
    void Free();
    // Decodes the file at exactly width x height; a picture larger than maxWidth x maxHeight (both
    // above 0) is refused.
    BOOL LoadFile(const WCHAR* path, int width, int height, int maxWidth, int maxHeight);
    BOOL SaveBmp(const WCHAR* path) const;

    // Takes a copy of the pixels (the texture loaders' CPU copy).
    BOOL SetPixels(const void* pixels, int width, int height, int bytesPerPixel, int formatFlag);

    BYTE* GetPixels() const { return m_pPixels; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBytesPerPixel() const { return m_nBytesPerPixel; }
    int GetFormatFlag() const { return m_nFormatFlag; }
    const CWString& GetPath() const { return m_strPath; }

private:
    BYTE* m_pPixels;
    CWString m_strPath;
    int m_nBytesPerPixel;
    int m_nWidth;
    int m_nHeight;
    int m_nFormatFlag;
};
