// One OpenGL ES texture and the size of the picture it holds. Storage is allocated in power-of-two
// sizes with the picture in the corner at (0, 0); the first row of a pixel buffer is texture row 0.
// Pixel buffers: tightly packed rows; 4 bytes R, G, B, A; 3 bytes R, G, B; 2 bytes one
// little-endian RGB 5-6-5 word (or 5-5-5-1 where stated); 1 byte alpha.
#pragma once

#include <GLES/gl.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Types.h"

class CImageFile;

class CTextureGL {
public:
    CTextureGL();
    ~CTextureGL() { Release(); }
    CTextureGL(const CTextureGL&) = delete;
    CTextureGL& operator=(const CTextureGL&) = delete;

    void Release();

    // The GL name; a deferred picture is uploaded here, on its first use. Each call counts as a use
    // for the picture budget.
    GLuint GetID() const
    {
        if (m_deferred) const_cast<CTextureGL*>(this)->Materialize();
        m_ullLastUse = s_uses.fetch_add(1, std::memory_order_relaxed) + 1;
        m_dwLastUseMs = GetTickCount();
        return m_uName;
    }
    void GetSize(int* width, int* height) const;
    void GetAllocSize(int* width, int* height) const;
    BOOL IsCreated() const { return m_bCreated; }
    BOOL HasAlpha() const { return m_bHasAlpha; }
    float GetXRatio() const { return m_fXRatio; }
    float GetYRatio() const { return m_fYRatio; }
    GLint GetFilter() const { return m_nFilter; }
    GLenum GetFormat() const { return GLenum(m_nFormat); }
    GLenum GetType() const { return GLenum(m_nType); }
    int GetBytesPerPixel() const { return m_nBytesPerPixel; }

    void CreateEmpty(int width, int height, GLenum format, GLenum type);
    // A texture of this shape whose pixels source reads when it is first used (GetID, an update):
    // a picture never drawn costs neither its upload nor its bytes. Sizes, ratios and format are
    // those of CreateFromPixels at once.
    using PixelSource = std::function<bool(std::vector<BYTE>* pixels)>;
    BOOL CreateDeferred(PixelSource source, int width, int height, int bytesPerPixel, GLint filter);
    BOOL IsDeferred() const { return m_deferred != nullptr; }
    BOOL CreateFromPixels(const void* pixels, int width, int height, int bytesPerPixel, GLint filter, int is16Bit,
                          CImageFile* copy = nullptr);
    BOOL UpdatePixels(const void* pixels, int border, int width, int height, int bytesPerPixel, GLint filter,
                      int is16Bit, CImageFile* copy = nullptr);
    BOOL LoadImageFile(const WCHAR* path, int wantWidth, int wantHeight, SIZE* nativeSize, GLint filter,
                       CImageFile* copy = nullptr, BOOL blur = FALSE, int blurRadius = 0);

    // A picture file decoded the way LoadImageFile decodes it, without GL, so any thread may decode;
    // CreateFromPixels(pixels, width, height, bytesPerPixel, filter, flag) then makes the texture
    // LoadImageFile would have made.
    struct DecodedPicture {
        DecodedPicture() = default;
        DecodedPicture(DecodedPicture&& o) noexcept { *this = std::move(o); }
        DecodedPicture& operator=(DecodedPicture&& o) noexcept;
        ~DecodedPicture() { std::free(pixels); }
        BYTE* pixels = nullptr; // malloc'd, tightly packed rows
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        int flag = 0; // the 16-bit format flag of CreateFromPixels / CImageFile
        SIZE nativeSize{};
    };
    static BOOL DecodeImageFile(const WCHAR* path, int wantWidth, int wantHeight, DecodedPicture* out);
    // The box blur LoadImageFile gives a blurred picture; the picture stays as it was when memory is short.
    static void BlurPicture(DecodedPicture* picture, int radius);
    BOOL LoadImageBuffer(const void* data, DWORD size, int border, GLint filter);
    BOOL CaptureScreen();

    // Textures of the process with storage, and the bytes of that storage as handed to GL (a picture
    // deferred until its first use counts once it is uploaded).
    struct LiveStats {
        long long count;
        long long bytes;
        long long pictureBytes; // of them, deferred pictures that can be read again from their source
    };
    static LiveStats GetLiveStats();

    // Deferred pictures keep at most this many bytes of storage: before one is uploaded, those used
    // least lately give theirs back and are read again from their source when next used, so the
    // pictures held follow what is drawn, not every page ever shown. 0: no bound.
    static void SetPictureBudget(long long bytes);
    static long long GetPictureBudget();

    // Uncompressed pictures without the imaging factory (ImageReaders.cpp).
    BOOL LoadBmpTiffFile(const WCHAR* path, GLint filter, CImageFile* copy = nullptr);
    BOOL LoadResource(int id, const WCHAR* typeName, GLint filter, CImageFile* copy = nullptr);
    // The readers allocate *pixels with malloc; the caller frees it.
    static BOOL ReadBmpFile(const WCHAR* path, BYTE** pixels, int* width, int* height, int* bytesPerPixel, int* format);
    static BOOL ReadBmpResource(int id, BYTE** pixels, int* width, int* height, int* bytesPerPixel);
    static BOOL ReadTiffFile(const WCHAR* path, BYTE** pixels, int* width, int* height, int* bytesPerPixel);
    static BOOL ReadTiffResource(int id, BYTE** pixels, int* width, int* height, int* bytesPerPixel);

private:
    // glGenTextures, parameters, storage and the picture (width, height, has alpha already stored).
    void Upload(const void* pixels, GLenum type);
    // A picture into the existing storage at (border, border), the storage remade for another format.
    void UploadPart(const void* pixels, int border, int width, int height, GLenum format, GLenum type);
    // Reads and uploads a deferred picture (nothing when none waits).
    void Materialize();
    // Pixels about to be replaced by others: the picture is no longer the one its source reads.
    void ForgetSource();
    // Storage of pictures used least lately given back until `bytes` more fit in the budget.
    static void MakeRoomForPicture(long long bytes);
    // Storage given back; the source waits for the next use (registry lock held).
    void ReturnToSource();
    // The storage now allocated for this texture (0 when it has none), for the live totals.
    void SetStorageBytes(long long bytes);

    GLuint m_uName;
    BOOL m_bCreated;
    int m_nWidth;
    int m_nHeight;
    int m_nAllocWidth;
    int m_nAllocHeight;
    BOOL m_bHasAlpha;
    float m_fXRatio;
    float m_fYRatio;
    GLint m_nFilter;
    GLint m_nFormat;
    GLint m_nType;
    int m_nBytesPerPixel;
    PixelSource m_deferred;
    PixelSource m_source; // of an uploaded deferred picture, to read it again after giving it back
    long long m_llStorageBytes = 0;
    mutable unsigned long long m_ullLastUse = 0;
    mutable DWORD m_dwLastUseMs = 0; // on the one clock: what was drawn lately is never given back
    static inline std::atomic<unsigned long long> s_uses{0};
};

// Smallest power of two >= n; 1 for n <= 1.
int NextPow2(int n);
// Truncates toward zero and adds 1 when the rest is above 0.5.
int RoundFloat(float value);
// Byte-order reads: order 0x4949 (or 0 for 16 bits) little-endian, 0x4D4D big-endian, else 0.
WORD ReadU16(const BYTE*& cursor, int order, BOOL advance);
DWORD ReadU32(const BYTE*& cursor, int order, BOOL advance);
// One pixel of a box blur over columns [x - rx, x + rx) and rows [y - ry, y + ry), clipped.
void BoxBlurPixel(BYTE* dst, int bytesPerPixel, int width, int height, int x, int y, const BYTE* src, int rx, int ry);
