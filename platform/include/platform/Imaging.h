// Picture decoding as the program reaches it: an imaging factory (in-process COM server) that makes
// images from files or memory, reports their native pixel format, gives thumbnails and decodes them
// into bitmaps of any size and format whose bits can be locked. JPEG (libjpeg-turbo, with its scaled
// decoding), PNG (libpng), GIF (giflib) and uncompressed BMP are understood.
//
// Memory order of locked pixels (rows top first, Stride bytes apart):
//   PixelFormat32bppARGB   B, G, R, A     (the 32-bit word 0xAARRGGBB, little-endian)
//   PixelFormat24bppRGB    B, G, R        (the 24-bit value 0xRRGGBB, little-endian)
//   PixelFormat24bppBGR    R, G, B
//   PixelFormat16bppRGB565 one little-endian word, red in the top 5 bits
#pragma once

#include "platform/Com.h"

using PixelFormat = UINT;
#define PixelFormatUndefined 0x00000000u
#define PixelFormat1bppIndexed 0x00030101u
#define PixelFormat4bppIndexed 0x00030402u
#define PixelFormat8bppIndexed 0x00030803u
#define PixelFormat16bppRGB555 0x00021005u
#define PixelFormat16bppRGB565 0x00021006u
#define PixelFormat24bppRGB 0x00021808u
#define PixelFormat24bppBGR 0x0002180Fu
#define PixelFormat32bppRGB 0x00022009u
#define PixelFormat32bppARGB 0x0026200Au
#define GetPixelFormatSize(fmt) (((fmt) >> 8) & 0xFF)

enum InterpolationHint {
    InterpolationHintDefault = 0,
    InterpolationHintNearestNeighbor = 1,
    InterpolationHintBilinear = 2,
    InterpolationHintAveraging = 3,
    InterpolationHintBicubic = 4,
};

enum BufferDisposalFlag {
    BufferDisposalFlagNone = 0,
    BufferDisposalFlagGlobalFree = 1,
    BufferDisposalFlagCoTaskMemFree = 2,
    BufferDisposalFlagUnmapView = 3,
};

enum ImageLockMode {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

// Image flags (ImageInfo::Flags).
#define SinkFlagsHasAlpha 0x0002u
#define ImageFlagsHasAlpha 0x0002u
#define ImageFlagsColorSpaceRGB 0x0010u
#define ImageFlagsColorSpaceCMYK 0x0020u
#define ImageFlagsColorSpaceGRAY 0x0040u

struct ImageInfo {
    GUID RawDataFormat; // one of the ImageFormat* GUIDs below
    ::PixelFormat PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};

struct BitmapData {
    UINT Width;
    UINT Height;
    LONG Stride;
    ::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

extern const CLSID CLSID_ImagingFactory;
extern const IID IID_IImagingFactory;
extern const IID IID_IImage;
extern const IID IID_IBitmapImage;
extern const GUID ImageFormatUndefined;
extern const GUID ImageFormatMemoryBMP;
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatPNG;
extern const GUID ImageFormatGIF;

struct IImage : IUnknown {
    virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
    // A smaller image of the same picture; 0 x 0 asks for the default thumbnail size (it covers a
    // 128 x 128 box where the picture is that large, and never grows the picture).
    virtual HRESULT GetThumbnail(UINT thumbWidth, UINT thumbHeight, IImage** thumbImage) = 0;
    virtual HRESULT GetPhysicalDimension(SIZE* size) = 0;
};

struct IBitmapImage : IUnknown {
    virtual HRESULT GetSize(SIZE* size) = 0;
    virtual HRESULT GetPixelFormatID(PixelFormat* pixelFormat) = 0;
    // rect null means the whole bitmap; pixelFormat must be the bitmap's own.
    virtual HRESULT LockBits(const RECT* rect, UINT flags, PixelFormat pixelFormat, BitmapData* lockedData) = 0;
    virtual HRESULT UnlockBits(const BitmapData* lockedData) = 0;
};

struct IImagingFactory : IUnknown {
    virtual HRESULT CreateImageFromFile(const WCHAR* filename, IImage** image) = 0;
    // With BufferDisposalFlagNone the data is copied, so the caller may free it at once.
    virtual HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag disposalFlag,
                                          IImage** image) = 0;
    virtual HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormat pixelFormat, IBitmapImage** bitmap) = 0;
    // Decodes (and scales) image into a new width x height bitmap of pixelFormat.
    virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormat pixelFormat,
                                          InterpolationHint hints, IBitmapImage** bitmap) = 0;
};

namespace plat {
// Upper bound of pixels one decode may allocate (width x height of the source at its decode scale).
constexpr uint64_t kImagingMaxDecodePixels = 64ull * 1024 * 1024;
} // namespace plat
