/*
 * Keeps textures and optional pixel copies in two lists keyed by the same id, and owns both.
 * Loading a skin walks the record headers and registers deferred textures, whose loaders share the
 * open file and read their pixels later. The add methods go through one helper, which refuses an
 * id already in use. The reload methods work the other way round: they need an existing texture
 * and replace its content in place.
 */
#include "gl/SkinGL.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gl/ImageFile.h"
#include "gl/SkinFile.h"
#include "gl/TextureGL.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {

// Size of an open file, restoring the position; -1 when unknown.
long FileSize(FILE* f)
{
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    // The position at the end is the size; it is then put back because the callers go on reading
    // from where they were.
    const long size = std::ftell(f);
    return std::fseek(f, pos, SEEK_SET) == 0 ? size : -1;
}

void LogSkipped(int index, const skinfile::Record& r)
{
    DebugPrintf(u"Skin record %d (id %d) skipped: %dx%d, %d bytes per pixel\n", index, r.id, r.width, r.height,
                r.bytesPerPixel);
}

// A texture (and with keepCopy its pixel copy) made by load and kept under id; an id already in use,
// or a failed load, adds nothing.
template <class Load>
BOOL AddNewTexture(CKeyedList& textures, CKeyedList& images, int id, BOOL keepCopy, Load load)
{
    // Tested before load runs, so a duplicate costs no decoding and the first texture under an id
    // stays.
    if (textures.Lookup(id)) return FALSE;
    auto* texture = new CTextureGL();
    CImageFile* image = keepCopy ? new CImageFile() : nullptr;
    if (!load(texture, image)) {
        // Neither object is in a list yet, so nothing else would free them.
        delete image;
        delete texture;
        return FALSE;
    }
    // From here the lists own the objects, and the destructor deletes them.
    textures.AddTail(texture, id);
    if (image) images.AddTail(image, id);
    return TRUE;
}

} // namespace

CSkinGL::CSkinGL(CGUI_Quorel* owner, void* uiContext) : m_pOwner(owner), m_pUIContext(uiContext) {}

CSkinGL::~CSkinGL()
{
    // The lists hold untyped pointers, so each object is cast back to its type and deleted here
    // before the lists are emptied.
    for (KeyedListNode* n = m_images.GetHead(); n; n = n->pNext) delete static_cast<CImageFile*>(n->pData);
    for (KeyedListNode* n = m_textures.GetHead(); n; n = n->pNext) {
        auto* t = static_cast<CTextureGL*>(n->pData);
        t->Release();
        delete t;
    }
    m_images.RemoveAll();
    m_textures.RemoveAll();
    m_strSkinName.Free();
    m_strSkinPath.Free();
}

// Returns FALSE for a null path, a file that can't be opened or a short header. Damaged or skipped
// records still give TRUE, with the textures registered up to that point.
BOOL CSkinGL::LoadSkin(const WCHAR* path)
{
    if (!path) return FALSE;
    FILE* f = plat_wfopen(path, u"rb");
    if (!f) {
        DebugPrintf(u"Skin file not found %s.\n", path);
        return FALSE;
    }
    // Only the headers are read here: each picture is read and uploaded when it is first drawn, from
    // this open file (a skin replaced meanwhile does not change the pictures of this one).
    const std::shared_ptr<FILE> file(f, [](FILE* p) { std::fclose(p); });
    const DWORD start = GetTickCount();
    DebugPrintf(u"--Bengin to read Skin file....%s\n", path);
    m_strSkinPath.Assign(path);
    const long size = FileSize(f);
    BYTE header[skinfile::kHeaderSize];
    // Compared as long so that -1 from FileSize counts as too short; converted to size_t it would
    // be a huge size and pass.
    if (size < long(skinfile::kHeaderSize) || std::fread(header, 1, sizeof header, f) != sizeof header) {
        DebugPrintf(u"Skin file too short or unreadable %s.\n", path);
        return FALSE;
    }
    char16_t name[skinfile::kNameUnits + 1];
    skinfile::ReadName(header, name);
    m_strSkinName.Assign(name);
    const int32_t count = skinfile::RecordCount(header);
    size_t offset = skinfile::kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        BYTE rec[skinfile::kRecordHeaderSize];
        // This test also guarantees that size minus pixelOffset below can't wrap round.
        if (size_t(size) < offset + skinfile::kRecordHeaderSize ||
            std::fseek(f, long(offset), SEEK_SET) != 0 || std::fread(rec, 1, sizeof rec, f) != sizeof rec) {
            DebugPrintf(u"Skin record %d at offset %d reaches past the end of the file, loading stops\n",
                        int(i), int(offset));
            break;
        }
        skinfile::Record r;
        // The buffer ends with the header, so the result is Truncated for a record with pixels; it
        // can be ignored because the fields are set before that check.
        skinfile::ReadRecord(rec, sizeof rec, 0, r); // the fields; the size is checked against the file here
        // ReadRecord counted from the start of the small buffer and gave 16; for the first record
        // the pixels start at 72 + 16 = 88 in the file.
        r.pixelOffset = offset + skinfile::kRecordHeaderSize;
        if (r.pixelBytes > uint64_t(size_t(size) - r.pixelOffset)) {
            DebugPrintf(u"Skin record %d at offset %d reaches past the end of the file, loading stops\n",
                        int(i), int(offset));
            break;
        }
        // A record with an unusable shape is passed over, but the walk goes on because its byte
        // count fitted the file.
        if (skinfile::ValidShape(r)) {
            // The inner lambda runs after this loop has moved on, so it captures copies; the outer
            // one runs within the call and may use references. The copied shared pointer keeps the
            // file open until the last loader is gone.
            const long at = long(r.pixelOffset);
            const size_t bytes = size_t(r.pixelBytes);
            AddNewTexture(m_textures, m_images, r.id, FALSE, [&](CTextureGL* texture, CImageFile*) {
                return texture->CreateDeferred(
                    [file, at, bytes](std::vector<BYTE>* pixels) {
                        pixels->resize(bytes);
                        // The loaders share one FILE and so one position; the lock keeps another
                        // thread from moving it between the seek and the read.
                        flockfile(file.get());
                        const bool ok = std::fseek(file.get(), at, SEEK_SET) == 0 &&
                                        std::fread(pixels->data(), 1, bytes, file.get()) == bytes;
                        funlockfile(file.get());
                        return ok;
                    },
                    r.width, r.height, r.bytesPerPixel, GL_LINEAR);
            });
        } else {
            LogSkipped(int(i), r);
        }
        // A 10 x 10 picture with 4 bytes per pixel at offset 72 has its pixels at 88 and the next
        // record at 88 + 400 = 488.
        offset = r.pixelOffset + size_t(r.pixelBytes);
    }
    DebugPrintf(u"---End to read skin file....%d ms\n", int(GetTickCount() - start));
    return TRUE;
}

BOOL CSkinGL::AddTexture(int id, const void* pixels, int width, int height, int bpp, BOOL keepCopy, GLint filter,
                         int is16Bit)
{
    return AddNewTexture(m_textures, m_images, id, keepCopy, [&](CTextureGL* texture, CImageFile* image) {
        return texture->CreateFromPixels(pixels, width, height, bpp, filter, is16Bit, image);
    });
}

BOOL CSkinGL::AddTextureFromFile(int id, const WCHAR* path, int wantWidth, int wantHeight, BOOL keepCopy,
                                 GLint filter, BOOL blur, int blurRadius)
{
    return AddNewTexture(m_textures, m_images, id, keepCopy, [&](CTextureGL* texture, CImageFile* image) {
        return texture->LoadImageFile(path, wantWidth, wantHeight, nullptr, filter, image, blur, blurRadius);
    });
}

CTextureGL* CSkinGL::GetTexture(int id)
{
    auto* t = static_cast<CTextureGL*>(m_textures.Lookup(id));
    // A miss is logged and gives null, so callers must check the result.
    if (!t) DebugPrintf(u"GetTexture FAILED!:%d.\n", id);
    return t;
}

CImageFile* CSkinGL::GetImage(int id)
{
    auto* i = static_cast<CImageFile*>(m_images.Lookup(id));
    if (!i) DebugPrintf(u"GetImage FAILED!:%d.\n", id);
    return i;
}

BOOL CSkinGL::ReloadTextureFromImageData(int id, const void* data, DWORD size, int border, GLint filter)
{
    // Looks the id up directly rather than through GetTexture, so an unknown id fails without a
    // log line.
    auto* t = static_cast<CTextureGL*>(m_textures.Lookup(id));
    if (!t) return FALSE;
    return t->LoadImageBuffer(data, size, border, filter);
}

BOOL CSkinGL::ReloadTextureFromBuff(int id, const void* pixels, int border, int width, int height, int bpp,
                                    BOOL keepCopy, GLint filter, int is16Bit)
{
    auto* t = static_cast<CTextureGL*>(m_textures.Lookup(id));
    if (!t) return FALSE;
    // An id stored without a copy gives null here, so asking for keepCopy does not create one
    // afterwards.
    CImageFile* image = keepCopy ? GetImage(id) : nullptr;
    return t->UpdatePixels(pixels, border, width, height, bpp, filter, is16Bit, image);
}

// Reads the file from the start to find one record and hands its pixels to ReloadTextureFromBuff.
// TRUE tells that the file could be opened, not that the id was found or its texture changed.
BOOL CSkinGL::ReloadTextureFromSkin(int id, const WCHAR* path)
{
    if (!path) return FALSE;
    FILE* f = plat_wfopen(path, u"rb");
    if (!f) {
        DebugPrintf(u"Skin file not found %s.\n", path);
        return FALSE;
    }
    const long size = FileSize(f);
    BYTE header[skinfile::kHeaderSize];
    // On an unknown size or a short header the count becomes 0, so the loop is skipped and the
    // file is still closed below.
    const bool haveHeader = size >= 0 && std::fread(header, 1, sizeof header, f) == sizeof header;
    DebugPrintf(u"Begin to ReloadTextureFromSkin....%s,id:%d\n", path, id);
    const DWORD start = GetTickCount();
    const int32_t count = haveHeader ? skinfile::RecordCount(header) : 0;
    size_t offset = skinfile::kHeaderSize;
    int tries = 0;
    for (int32_t i = 0; i < count; ++i) {
        BYTE rec[skinfile::kRecordHeaderSize];
        // Relies on the file standing at offset: the header read leaves it at 72, and the seek at
        // the end of each pass moves it to the next record.
        if (std::fread(rec, 1, sizeof rec, f) != sizeof rec) break;
        ++tries;
        // Checked against the file size only from the header: the pixels are not read unless wanted.
        skinfile::Record r;
        // Must come before the subtractions below, which are unsigned and would wrap round for a
        // file ending inside the record header.
        if (size_t(size) < offset + skinfile::kRecordHeaderSize) break;
        const size_t remain = size_t(size) - offset;
        skinfile::ReadRecord(rec, sizeof rec, 0, r);
        r.pixelOffset = offset + skinfile::kRecordHeaderSize;
        if (r.pixelBytes > remain - skinfile::kRecordHeaderSize) {
            DebugPrintf(u"Skin record %d at offset %d reaches past the end of the file, loading stops\n", int(i),
                        int(offset));
            break;
        }
        // The first usable record with this id ends the search; one with an unusable shape is
        // logged and the search continues.
        if (r.id == id && skinfile::ValidShape(r)) {
            DebugPrintf(u"++Get right id:%d, iTryCnt :%d, cx:%d,cy:%d,depth:%d\n", id, tries, r.width, r.height,
                        r.bytesPerPixel);
            std::vector<BYTE> pixels(size_t(r.pixelBytes));
            if (std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size()) {
                // Fails when the id has no texture yet, since a reload does not add one. A kept
                // pixel copy is left as it was, because keepCopy is FALSE.
                if (!ReloadTextureFromBuff(id, pixels.data(), 0, r.width, r.height, r.bytesPerPixel, FALSE, GL_LINEAR, 1))
                    DebugPrintf(u"ReloadTextureFromBuff failed!, id:%d\n", id);
            }
            break;
        }
        if (r.id == id) LogSkipped(int(i), r);
        offset = r.pixelOffset + size_t(r.pixelBytes);
        if (std::fseek(f, long(offset), SEEK_SET) != 0) break;
    }
    DebugPrintf(u"End to ReloadTextureFromSkin....take:%d ms\n", int(GetTickCount() - start));
    // The breaks above leave the loop, not the method, so the file is closed on those paths too.
    std::fclose(f);
    return TRUE;
}
