// One picture through the imaging factory, with the factory objects it takes released together.
// A decoder opened on a file names the file in every failure it logs.
#pragma once

#include "platform/Imaging.h"
#include "platform/Types.h"

class CImageDecoder {
public:
    CImageDecoder() = default;
    ~CImageDecoder();
    CImageDecoder(const CImageDecoder&) = delete;
    CImageDecoder& operator=(const CImageDecoder&) = delete;

    BOOL OpenFile(const WCHAR* path, ImageInfo* info);
    BOOL OpenBuffer(const void* data, DWORD size, ImageInfo* info);
    // width x height pixels as tightly packed rows in the toolkit's channel order (R first), decoded from
    // the picture's thumbnail where asked. The caller frees the block with std::free; nullptr on failure.
    BYTE* Decode(int width, int height, PixelFormat format, int bytesPerPixel, bool fromThumbnail);

private:
    void LogFailure(const WCHAR* step) const;

    const WCHAR* m_pPath = nullptr;
    IImagingFactory* m_pFactory = nullptr;
    IImage* m_pImage = nullptr;
    IImage* m_pThumb = nullptr;
    IBitmapImage* m_pBitmap = nullptr;
};
