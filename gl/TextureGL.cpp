/*
 * Keeps one picture per object in a GL texture with power-of-two storage and counts the memory
 * that takes. Pixels arrive ready-made, decoded from a file or buffer, or through a source that
 * CreateDeferred stores and Materialize reads later. Whole pictures end in Upload, parts in
 * UploadPart, and both report their storage through SetStorageBytes. Once Materialize has uploaded
 * a picture it joins a shared, locked set. MakeRoomForPicture may then delete its GL texture and
 * hand the source back for another read. Writing other pixels into a texture takes it out of that
 * set first, because its source no longer matches what it shows.
 */
#include "gl/TextureGL.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "gl/ImageDecoder.h"
#include "gl/ImageFile.h"
#include "gl/StillCacheGL.h"
#include "platform/Imaging.h"
#include "platform/Log.h"

namespace {

// Marks an object that owns no GL texture. Name 0 would not do as clearly, since GL reserves it
// for the default texture.
constexpr GLuint kNoName = 0xFFFFFFFFu;

// SetStorageBytes is the one place that changes these two, so they follow each allocation and
// deletion that is reported to it.
std::atomic<long long> g_liveTextures{0};
std::atomic<long long> g_liveTextureBytes{0};

// Skin pictures are read on their first use; without a bound, a long run holds every picture of
// every page ever shown (most of the skin) although a page shows a few MB. Ten MB holds the home
// page and the pages around it, so going back and forth reads nothing again.
constexpr long long kDefaultPictureBudget = 10LL << 20;
std::atomic<long long> g_pictureBudget{kDefaultPictureBudget};
// The sum of the storage of the textures whose m_source is set, which is the amount the budget is
// compared with.
std::atomic<long long> g_pictureBytes{0};
// Pictures used within this time are not given back, whatever the budget.
constexpr DWORD kLatelyUsedMs = 2000;

// The uploaded pictures that can be read again, and the lock of that set.
struct Pictures {
    // Not recursive: ForgetSource takes it, so code that already holds it must not call
    // ForgetSource.
    std::mutex lock;
    std::unordered_set<CTextureGL*> uploaded;
};
Pictures& P() {
    static Pictures* p = new Pictures; // textures may outlive static destruction order
    return *p;
}

// Bytes one texel takes in storage. The packed 16-bit types are tested first because they take 2
// bytes whatever the format: GL_RGB is 3 bytes with GL_UNSIGNED_BYTE but 2 with 5-6-5.
long long TexelBytes(GLenum format, GLenum type)
{
    if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_5_5_5_1 || type == GL_UNSIGNED_SHORT_4_4_4_4)
        return 2;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB: return 3;
    default: return 4;
    }
}

// Native pixel format -> decode format, bytes per pixel and the 16-bit format flag.
struct Decode {
    PixelFormat format;
    int bpp;
    int flag;
};

// 24-bit and 32-bit ARGB pictures keep their layout. Any other native format is decoded to 5-6-5,
// so it reaches GL without alpha.
Decode DecodeFor(PixelFormat native, bool log)
{
    switch (native) {
    case PixelFormat32bppARGB:
        if (log) DebugPrintf(u" GetImageInfo,PIXFMT_32BPP_ARGB\n");
        return {PixelFormat32bppARGB, 4, 4};
    case PixelFormat24bppRGB:
        if (log) DebugPrintf(u" GetImageInfo,PIXFMT_24BPP_RGB\n");
        return {PixelFormat24bppRGB, 3, 3};
    case PixelFormat24bppBGR:
        if (log) DebugPrintf(u" GetImageInfo,PIXFMT_24BPP_BGR\n");
        return {PixelFormat24bppBGR, 3, 3};
    default:
        if (log) DebugPrintf(u" GetImageInfo,other,%d\n", int(native));
        return {PixelFormat16bppRGB565, 2, 1};
    }
}

} // namespace

// Smallest power of two that is not below n: 100 gives 128, 128 stays 128, and zero or less gives
// 1. The result stops at 1 << 30, so the shift cannot overflow an int.
int NextPow2(int n)
{
    if (n <= 1) return 1;
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// A positive value goes up only when its fraction is above one half: 2.5 gives 2, 2.6 gives 3.
// Negative values are cut toward zero.
int RoundFloat(float value)
{
    // The test is written negated so that NaN, which fails every comparison, also lands here and
    // gives INT32_MIN. Casting NaN or an out-of-range float to int would be undefined.
    if (!(value > -2147483520.0f && value < 2147483520.0f)) return value > 0 ? INT32_MAX : INT32_MIN;
    const int t = static_cast<int>(value);
    return value - static_cast<float>(t) > 0.5f ? t + 1 : t;
}

// The order values are the TIFF byte-order marks: 0x4949 reads the low byte first, 0x4D4D the high
// byte first, and 0 counts as low byte first. Another order gives 0 but still moves the cursor
// when advance is set. Two bytes must be readable at the cursor.
WORD ReadU16(const BYTE*& cursor, int order, BOOL advance)
{
    const BYTE* p = cursor;
    WORD v = 0;
    if (order == 0x4949 || order == 0) v = WORD(p[0] | (p[1] << 8));
    else if (order == 0x4D4D) v = WORD((p[0] << 8) | p[1]);
    if (advance) cursor += 2;
    return v;
}

// As ReadU16 with four bytes, except that order 0 matches neither mark here and gives 0.
DWORD ReadU32(const BYTE*& cursor, int order, BOOL advance)
{
    const BYTE* p = cursor;
    DWORD v = 0;
    // The top byte is widened before the shift, because a byte of 0x80 or more moved up by 24 bits
    // would not fit a signed int.
    if (order == 0x4949) v = p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24);
    else if (order == 0x4D4D) v = (DWORD(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (advance) cursor += 4;
    return v;
}

// Writes the mean of a window of src to one pixel of dst. The two buffers must differ, or later
// pixels would average values that are already blurred.
void BoxBlurPixel(BYTE* dst, int bpp, int width, int height, int x, int y, const BYTE* src, int rx, int ry)
{
    // The window is half open: rx = 2 at x = 5 covers columns 3 to 6. At x = 0 it is cut to
    // columns 0 and 1.
    const int x0 = std::max(0, x - rx), x1 = std::min(x + rx, width);
    const int y0 = std::max(0, y - ry), y1 = std::min(y + ry, height);
    if (x0 >= x1 || y0 >= y1 || bpp <= 0 || bpp > 4) return;
    unsigned sum[4] = {0, 0, 0, 0};
    for (int yy = y0; yy < y1; ++yy) {
        const BYTE* p = src + (size_t(yy) * size_t(width) + size_t(x0)) * size_t(bpp);
        for (int xx = x0; xx < x1; ++xx)
            for (int c = 0; c < bpp; ++c) sum[c] += *p++;
    }
    // Dividing by the clipped area, not the full window, keeps the edges from turning darker.
    const unsigned count = unsigned(x1 - x0) * unsigned(y1 - y0);
    BYTE* d = dst + (size_t(y) * size_t(width) + size_t(x)) * size_t(bpp);
    for (int c = 0; c < bpp; ++c) d[c] = BYTE(sum[c] / count);
}

// No texture name is generated here; that waits for the first Upload or CreateEmpty.
CTextureGL::CTextureGL()
    : m_uName(kNoName), m_bCreated(FALSE), m_nWidth(0), m_nHeight(0), m_nAllocWidth(0), m_nAllocHeight(0),
      m_bHasAlpha(FALSE), m_fXRatio(1.0f), m_fYRatio(1.0f), m_nFilter(GL_NEAREST), m_nFormat(0), m_nType(0),
      m_nBytesPerPixel(4)
{
}

void CTextureGL::Release()
{
    // A picture that showed this texture shows something else now.
    if (m_uName != kNoName) stillgl::NoteChange();
    // Must come before SetStorageBytes(0): it takes the current size off the picture total and
    // clears m_source, so the same bytes are not subtracted twice.
    ForgetSource();
    m_deferred = nullptr;
    if (m_uName != kNoName) {
        glDeleteTextures(1, &m_uName);
        m_uName = kNoName;
    }
    SetStorageBytes(0);
    m_bCreated = FALSE;
}

// Books the change from the old size to the new one. Going from 0 to 65536 adds a texture and
// 65536 bytes, then to 131072 adds only the difference, and back to 0 removes the texture and all
// its bytes.
void CTextureGL::SetStorageBytes(long long bytes)
{
    if (bytes == m_llStorageBytes) return;
    if (m_llStorageBytes == 0) g_liveTextures.fetch_add(1);
    if (bytes == 0) g_liveTextures.fetch_sub(1);
    g_liveTextureBytes.fetch_add(bytes - m_llStorageBytes);
    if (m_source) g_pictureBytes.fetch_add(bytes - m_llStorageBytes);
    m_llStorageBytes = bytes;
}

// The three values are loaded one after another, so they need not belong to the same instant while
// another thread changes them.
CTextureGL::LiveStats CTextureGL::GetLiveStats()
{
    return LiveStats{g_liveTextures.load(), g_liveTextureBytes.load(), g_pictureBytes.load()};
}

// Zero or less is stored as 0, which turns the limit off. A smaller budget deletes nothing by
// itself; it is applied when Materialize next reads a picture.
void CTextureGL::SetPictureBudget(long long bytes) {
    g_pictureBudget.store(bytes > 0 ? bytes : 0);
}

long long CTextureGL::GetPictureBudget() {
    return g_pictureBudget.load();
}

// From here on the texture cannot be given back, since nothing could restore its pixels.
void CTextureGL::ForgetSource() {
    if (!m_source) return;
    std::lock_guard<std::mutex> g(P().lock);
    P().uploaded.erase(this);
    g_pictureBytes.fetch_sub(m_llStorageBytes);
    m_source = nullptr;
}

// The caller holds the lock of the set. m_bCreated and the sizes stay as they are, so the object
// still counts as created and the next Materialize reads the picture again.
void CTextureGL::ReturnToSource() {
    P().uploaded.erase(this);
    g_pictureBytes.fetch_sub(m_llStorageBytes);
    m_deferred = std::move(m_source);
    // A moved-from source need not test as empty, and SetStorageBytes below would subtract the
    // bytes a second time if m_source still looked set.
    m_source = nullptr;
    if (m_uName != kNoName) {
        glDeleteTextures(1, &m_uName);
        m_uName = kNoName;
    }
    SetStorageBytes(0);
}

// Called before the upload, so the coming picture is counted in. With a budget of 10 MB, 9.5 MB
// held and 1 MB coming, pictures go, least recently used first, until at most 9 MB remain.
void CTextureGL::MakeRoomForPicture(long long bytes) {
    const long long budget = g_pictureBudget.load();
    if (budget <= 0) return;
    std::lock_guard<std::mutex> g(P().lock);
    if (g_pictureBytes.load() + bytes <= budget) return;
    // A copy is needed for sorting, and because ReturnToSource erases from the set during the loop
    // below.
    std::vector<CTextureGL*> byUse(P().uploaded.begin(), P().uploaded.end());
    std::sort(byUse.begin(), byUse.end(),
              [](const CTextureGL* a, const CTextureGL* b) { return a->m_ullLastUse < b->m_ullLastUse; });
    // A page whose pictures alone pass the budget keeps them over it for a while: giving back a
    // picture the current frames draw would read it again at every frame.
    const DWORD now = GetTickCount();
    for (CTextureGL* t : byUse) {
        if (g_pictureBytes.load() + bytes <= budget) break;
        // The unsigned difference stays right when the tick counter wraps around to 0.
        if (now - t->m_dwLastUseMs < kLatelyUsedMs) break; // the rest were used later still
        t->ReturnToSource();
    }
}

void CTextureGL::GetSize(int* width, int* height) const
{
    if (width) *width = m_nWidth;
    if (height) *height = m_nHeight;
}

// The storage size, not the picture's: a 100 x 60 picture reports 128 x 64 here.
void CTextureGL::GetAllocSize(int* width, int* height) const
{
    if (width) *width = m_nAllocWidth;
    if (height) *height = m_nAllocHeight;
}

// The caller sets the size, alpha flag and filter first, because storage, format and sampling are
// all derived from them. An existing texture name is used again.
void CTextureGL::Upload(const void* pixels, GLenum type)
{
    stillgl::NoteChange();
    // Materialize uploads through here too, which is why it registers its source only afterwards.
    ForgetSource();
    if (m_uName == kNoName) glGenTextures(1, &m_uName);
    glBindTexture(GL_TEXTURE_2D, m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_nFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_nFilter);
    m_nAllocWidth = NextPow2(m_nWidth);
    m_nAllocHeight = NextPow2(m_nHeight);
    m_nFormat = m_bHasAlpha ? GL_RGBA : GL_RGB;
    m_nType = GLint(type);
    SetStorageBytes(m_nAllocWidth * (long long)m_nAllocHeight * TexelBytes(GLenum(m_nFormat), type));
    // With GL's default alignment of 4, a 5-pixel RGB row of 15 bytes would be read as 16 and each
    // following row would shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // rows are tightly packed
    if (m_nAllocWidth == m_nWidth && m_nAllocHeight == m_nHeight) {
        glTexImage2D(GL_TEXTURE_2D, 0, m_nFormat, m_nWidth, m_nHeight, 0, GLenum(m_nFormat), type, pixels);
        m_fXRatio = m_fYRatio = 1.0f;
    } else {
        // Storage is allocated without data, then the picture goes into the corner at (0, 0). The
        // texels beyond it are left undefined.
        glTexImage2D(GL_TEXTURE_2D, 0, m_nFormat, m_nAllocWidth, m_nAllocHeight, 0, GLenum(m_nFormat), type, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_nWidth, m_nHeight, GLenum(m_nFormat), type, pixels);
        // Storage size over picture size: 100 pixels in 128 give 1.28, so the picture ends at 1 /
        // 1.28 = 0.78125 of the texture's width.
        m_fXRatio = float(m_nAllocWidth) / float(m_nWidth);
        m_fYRatio = float(m_nAllocHeight) / float(m_nHeight);
    }
    m_bCreated = TRUE;
}

// Allocates storage whose texels are undefined until something is written to them.
void CTextureGL::CreateEmpty(int width, int height, GLenum format, GLenum type)
{
    stillgl::NoteChange();
    ForgetSource();
    // A source still waiting would otherwise overwrite this texture at the next Materialize.
    m_deferred = nullptr;
    if (m_uName == kNoName) glGenTextures(1, &m_uName);
    glBindTexture(GL_TEXTURE_2D, m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_nWidth = width;
    m_nHeight = height;
    m_nAllocWidth = NextPow2(width);
    m_nAllocHeight = NextPow2(height);
    m_nFormat = GLint(format);
    m_nType = GLint(type);
    glTexImage2D(GL_TEXTURE_2D, 0, m_nFormat, m_nAllocWidth, m_nAllocHeight, 0, format, type, nullptr);
    SetStorageBytes(m_nAllocWidth * (long long)m_nAllocHeight * TexelBytes(format, type));
    m_bCreated = TRUE;
}

// Makes no GL call and reads no pixels, yet the object counts as created from here on. The source
// has to deliver tightly packed rows of exactly this size and depth, which Materialize relies on.
BOOL CTextureGL::CreateDeferred(PixelSource source, int width, int height, int bpp, GLint filter)
{
    if (!source || width <= 0 || height <= 0 || bpp < 2 || bpp > 4) return FALSE;
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerPixel = bpp;
    m_bHasAlpha = bpp > 3;
    m_nFilter = filter;
    // As Upload will set them, so that layout code sees the same before the first draw.
    m_nAllocWidth = NextPow2(width);
    m_nAllocHeight = NextPow2(height);
    m_nFormat = m_bHasAlpha ? GL_RGBA : GL_RGB;
    m_nType = bpp < 3 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    // A side that is already a power of two gives exactly 1 here, the same value Upload sets.
    m_fXRatio = float(m_nAllocWidth) / float(width);
    m_fYRatio = float(m_nAllocHeight) / float(height);
    m_deferred = std::move(source);
    m_bCreated = TRUE;
    return TRUE;
}

// Does nothing unless a source is waiting, so it can be called before each use of the pixels.
void CTextureGL::Materialize()
{
    if (!m_deferred) return;
    // The source is taken out before it is called, so a failed read drops it and is not tried
    // again at every later call.
    PixelSource source = std::move(m_deferred);
    m_deferred = nullptr;
    std::vector<BYTE> pixels;
    // A buffer that is too short counts as a failure, because GL would read past its end.
    if (!source(&pixels) || pixels.size() < size_t(m_nWidth) * size_t(m_nHeight) * size_t(m_nBytesPerPixel)) {
        DebugPrintf(u"ERR:[CTextureGL::Materialize]: the pixels of a %dx%d picture could not be read\n", m_nWidth,
                    m_nHeight);
        m_bCreated = FALSE;
        return;
    }
    const GLenum type = m_nBytesPerPixel < 3 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    // Room is made before the upload so that old and new storage need not exist side by side.
    MakeRoomForPicture(m_nAllocWidth * (long long)m_nAllocHeight * TexelBytes(GLenum(m_nFormat), type));
    Upload(pixels.data(), type);
    std::lock_guard<std::mutex> g(P().lock);
    // Only after Upload, which forgets any source and sets m_llStorageBytes, the amount added to
    // the picture total below.
    m_source = std::move(source);
    P().uploaded.insert(this);
    g_pictureBytes.fetch_add(m_llStorageBytes);
}

// For pixels that are already in memory. No source is kept, so the budget never takes this texture
// away.
BOOL CTextureGL::CreateFromPixels(const void* pixels, int width, int height, int bpp, GLint filter, int is16Bit,
                                  CImageFile* copy)
{
    if (!pixels || width <= 0 || height <= 0) return FALSE;
    m_deferred = nullptr;
    m_nWidth = width;
    m_nHeight = height;
    m_nBytesPerPixel = bpp;
    m_bHasAlpha = bpp > 3;
    m_nFilter = filter;
    if (copy) copy->SetPixels(pixels, width, height, bpp, is16Bit);
    Upload(pixels, bpp < 3 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE);
    return TRUE;
}

// Writes new pixels into existing storage, which never grows. The picture's size becomes the given
// size plus the border on both sides, cut to the storage, and the border texels themselves are not
// written.
BOOL CTextureGL::UpdatePixels(const void* pixels, int border, int width, int height, int bpp, GLint filter,
                              int is16Bit, CImageFile* copy)
{
    Materialize(); // the part replaced lands on the whole picture
    if (!pixels || !m_bCreated || border < 0 || width <= 0 || height <= 0) return FALSE;
    GLenum format, type;
    switch (bpp) {
    case 1: format = GL_ALPHA, type = GL_UNSIGNED_BYTE; break;
    case 2: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5; break;
    case 3: format = GL_RGB, type = GL_UNSIGNED_BYTE; break;
    case 4: format = GL_RGBA, type = GL_UNSIGNED_BYTE; break;
    default: return FALSE;
    }
    m_nBytesPerPixel = bpp;
    m_bHasAlpha = bpp > 3;
    const int w = std::min(width + 2 * border, m_nAllocWidth);
    const int h = std::min(height + 2 * border, m_nAllocHeight);
    m_nWidth = w;
    m_nHeight = h;
    m_nFilter = filter;
    if (w == 0 || h == 0) return FALSE;
    // With storage 128 wide, width 130 and border 2, w is 128 and uw is 124: the first 124 pixels
    // of each row are used.
    const int uw = w - 2 * border, uh = h - 2 * border;
    if (uw <= 0 || uh <= 0) return FALSE;
    // Clamped to the storage: keep the buffer's own row length (GL ES reads uw-pixel rows).
    std::vector<BYTE> packed;
    const BYTE* src = static_cast<const BYTE*>(pixels);
    // Only a cut width needs repacking. When just the height is cut, the surplus rows lie at the
    // end of the buffer and are not read.
    if (uw < width) {
        const size_t in = size_t(width) * size_t(bpp), out = size_t(uw) * size_t(bpp);
        packed.resize(out * size_t(uh));
        for (int y = 0; y < uh; ++y) std::memcpy(&packed[out * size_t(y)], src + in * size_t(y), out);
        src = packed.data();
    }
    if (copy) copy->SetPixels(src, uw, uh, bpp, is16Bit);
    UploadPart(src, border, uw, uh, format, type);
    return TRUE;
}

// The caller makes sure that border plus size fits the storage, since glTexSubImage2D rejects a
// region that reaches outside it.
void CTextureGL::UploadPart(const void* pixels, int border, int width, int height, GLenum format, GLenum type)
{
    stillgl::NoteChange();
    ForgetSource();
    glBindTexture(GL_TEXTURE_2D, m_uName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A part must match the format of the storage, so a different one allocates the storage anew
    // at the same size. The old texels, including those under the border, are lost.
    if (GLint(format) != m_nFormat || GLint(type) != m_nType) {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), m_nAllocWidth, m_nAllocHeight, 0, format, type, nullptr);
        SetStorageBytes(m_nAllocWidth * (long long)m_nAllocHeight * TexelBytes(format, type));
        m_nFormat = GLint(format);
        m_nType = GLint(type);
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, border, border, width, height, format, type, pixels);
}

// Takes over the buffer and leaves the other object with none, so each buffer is freed once.
// Without the self-check, a move onto itself would free the pixels it is meant to keep.
CTextureGL::DecodedPicture& CTextureGL::DecodedPicture::operator=(DecodedPicture&& o) noexcept
{
    if (this != &o) {
        std::free(pixels);
        pixels = std::exchange(o.pixels, nullptr);
        width = o.width;
        height = o.height;
        bytesPerPixel = o.bytesPerPixel;
        flag = o.flag;
        nativeSize = o.nativeSize;
    }
    return *this;
}

// Works without GL and without a texture object. On failure, *out keeps what it held.
BOOL CTextureGL::DecodeImageFile(const WCHAR* path, int wantWidth, int wantHeight, DecodedPicture* out)
{
    if (!path || !out) return FALSE;
    CImageDecoder decoder;
    ImageInfo info{};
    if (!decoder.OpenFile(path, &info)) return FALSE;
    DebugPrintf(u" GetImageInfo,cx:%d,cy:%d,format:%d\n", int(info.Width), int(info.Height), int(info.PixelFormat));
    if (info.Width > 2048 || info.Height > 2048) {
        DebugPrintf(u" High resolution images are not supported\n");
        return FALSE;
    }
    const Decode dec = DecodeFor(info.PixelFormat, true);
    // Shrinks to fit 1024 x 1024 but never enlarges: 2048 x 1000 gets 0.5 and becomes 1024 x 500.
    // A wanted side of 1 or more replaces the computed one, independently of the other side.
    const float s = std::min({1024.0f / float(info.Width), 1024.0f / float(info.Height), 1.0f});
    const int width = wantWidth >= 1 ? wantWidth : std::max(1, int(float(info.Width) * s));
    // A very flat picture would round down to nothing: 2048 x 1 at 0.5 gives 0, which is raised to
    // 1.
    const int height = wantHeight >= 1 ? wantHeight : std::max(1, int(float(info.Height) * s));
    DebugPrintf(u" actual load image size,cx:%d,cy:%d,depth:%d\n", width, height, dec.bpp);
    BYTE* pixels = decoder.Decode(width, height, dec.format, dec.bpp, width <= 128 && height <= 128);
    if (!pixels) return FALSE;
    // The old buffer goes only now that the new one exists.
    std::free(out->pixels);
    out->pixels = pixels;
    out->width = width;
    out->height = height;
    out->bytesPerPixel = dec.bpp;
    out->flag = dec.flag;
    out->nativeSize = SIZE{LONG(info.Width), LONG(info.Height)};
    return TRUE;
}

// Builds the result in a second buffer, since every pixel needs its unblurred neighbours. If that
// buffer cannot be allocated, the picture stays sharp. The work per pixel grows with the square of
// the radius.
void CTextureGL::BlurPicture(DecodedPicture* picture, int radius)
{
    if (!picture || !picture->pixels) return;
    const int w = picture->width, h = picture->height, bpp = picture->bytesPerPixel;
    BYTE* blurred = static_cast<BYTE*>(std::calloc(size_t(w) * size_t(h), size_t(bpp)));
    if (!blurred) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) BoxBlurPixel(blurred, bpp, w, h, x, y, picture->pixels, radius, radius);
    std::free(picture->pixels);
    picture->pixels = blurred;
}

BOOL CTextureGL::LoadImageFile(const WCHAR* path, int wantWidth, int wantHeight, SIZE* nativeSize, GLint filter,
                               CImageFile* copy, BOOL blur, int blurRadius)
{
    DebugPrintf(u"begin to load image, %s, bBlur:%d,radius:%d\n", path, blur, blurRadius);
    // A created texture is left alone and reported as success; the path is not opened and
    // nativeSize is not filled in.
    if (m_bCreated) return TRUE;
    DecodedPicture picture;
    if (!DecodeImageFile(path, wantWidth, wantHeight, &picture)) return FALSE;
    if (nativeSize) *nativeSize = picture.nativeSize;
    m_bHasAlpha = picture.bytesPerPixel > 3;
    m_nBytesPerPixel = picture.bytesPerPixel;
    m_nWidth = picture.width;
    m_nHeight = picture.height;
    m_nFilter = filter;
    // Taken before the blur, so the copy receives the sharp pixels.
    if (copy) copy->SetPixels(picture.pixels, picture.width, picture.height, picture.bytesPerPixel, picture.flag);
    if (blur) BlurPicture(&picture, blurRadius);
    Upload(picture.pixels, picture.bytesPerPixel > 2 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5);
    DebugPrintf(u" actual texture size,cx:%d,cy:%d\n", m_nAllocWidth, m_nAllocHeight);
    return TRUE;
}

// Fits the decoded image to the texture's present size, less the border on each side, and keeps
// that size: 100 x 100 with border 2 gets a 96 x 96 image at (2, 2). The texture must have been
// created before.
BOOL CTextureGL::LoadImageBuffer(const void* data, DWORD size, int border, GLint filter)
{
    // A deferred picture has no GL storage yet, and UploadPart needs some to write into.
    Materialize();
    if (!data || !m_bCreated) return FALSE;
    CImageDecoder decoder;
    ImageInfo info{};
    if (!decoder.OpenBuffer(data, size, &info)) return FALSE;
    const Decode dec = DecodeFor(info.PixelFormat, false);
    m_nFilter = filter;
    m_bHasAlpha = dec.bpp > 3;
    m_nBytesPerPixel = dec.bpp;
    const int tw = m_nWidth - 2 * border, th = m_nHeight - 2 * border;
    if (border < 0 || tw <= 0 || th <= 0) return FALSE;
    BYTE* pixels = decoder.Decode(tw, th, dec.format, dec.bpp, m_nWidth <= 128 && m_nHeight <= 128);
    if (!pixels) return FALSE;
    UploadPart(pixels, border, tw, th, dec.bpp == 4 ? GL_RGBA : GL_RGB,
               dec.bpp == 2 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE);
    // GL has copied the pixels by the time the upload call returns, so the buffer can go.
    std::free(pixels);
    return TRUE;
}
