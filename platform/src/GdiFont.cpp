// Fonts over FreeType. fontconfig maps the unit's face names to installed families and finds a
// font per character when the chosen one lacks it (CJK, Arabic presentation forms, ...). Each
// logical font keeps its glyphs once rasterised.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "GdiInternal.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace plat::gdi {

namespace {

// The unit's faces and the installed families that stand in for them.
struct FaceAlias {
    const char* unitFace; // lower case
    const char* family;
};
// The whole lowered face name has to equal an entry, so "Tahoma" becomes DejaVu Sans while "Tahoma
// Bold" goes to fontconfig unchanged. New entries must be written in lower case or they will not
// be found.
constexpr FaceAlias kAliases[] = {
    {"tahoma", "DejaVu Sans"},          {"segoe ui", "DejaVu Sans"},
    {"myriad pro", "DejaVu Sans"},      {"helveticaneuelt pro 45 lt", "DejaVu Sans"},
    {"arial", "Liberation Sans"},       {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
};
// Tried in order for a character the chosen font lacks, before asking fontconfig at large.
constexpr const char* kFallbackFamilies[] = {"DejaVu Sans", "Noto Sans CJK SC"};

// Identifies one face by file and by index within that file, since a font collection holds several
// faces under one path. An empty path stands for "no match".
struct FaceRef {
    std::string path;
    int index = 0;
    bool Valid() const { return !path.empty(); }
    // Orders by path first and index second, which lets Engine::faces use the pair as its map key.
    bool operator<(const FaceRef& o) const { return path != o.path ? path < o.path : index < o.index; }
};

// Process-wide caches in two steps: a family or a character leads to a FaceRef, and a FaceRef to
// an open FT_Face. The faces belong to this struct; each RealFont only borrows them.
struct Engine {
    FT_Library library = nullptr;
    bool fcReady = false;
    // A null value records a file that could not be used, so it is not opened again.
    std::map<FaceRef, FT_Face> faces;
    std::map<std::string, FaceRef> familyMatches; // "family|weight|italic"
    std::map<uint64_t, FaceRef> charMatches;      // code point, weight, italic
};

Engine& E() {
    static Engine* e = new Engine; // faces are shared by fonts that live to the end
    return *e;
}

// The start of fontconfig begun by WarmUpGdiFonts; never destroyed, so that an exit before any font
// was made does not end a joinable thread.
std::thread* g_pWarmUp = nullptr;

bool Init() {
    // The warm-up thread may still be inside FcInit, so it has to finish before fontconfig is used
    // here. After the join the thread is no longer joinable and later calls skip this.
    if (g_pWarmUp && g_pWarmUp->joinable()) g_pWarmUp->join();
    Engine& e = E();
    // FreeType returns non-zero on failure. The pointer then goes back to null, so the next call
    // tries again.
    if (!e.library && FT_Init_FreeType(&e.library)) {
        e.library = nullptr;
        OutputDebugStringA("GDI: FreeType did not start\r\n");
        return false;
    }
    if (!e.fcReady) {
        // After a completed warm-up this finds the configuration already loaded and returns at
        // once. The exit handler is registered only once because fcReady stays true.
        e.fcReady = FcInit() == FcTrue;
        // fontconfig keeps its configuration until FcFini.
        if (e.fcReady) std::atexit([] { FcFini(); });
    }
    return e.fcReady;
}

std::string FamilyFor(const WCHAR* face) {
    std::string name = ToUtf8(face);
    std::string lower = name;
    // The lambda takes unsigned char because tolower is undefined for negative values, and UTF-8
    // bytes above 0x7F would be negative as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const FaceAlias& a : kAliases)
        if (lower == a.unitFace) return a.family;
    // A name without an alias is passed on as written, and fontconfig picks the nearest family. An
    // empty name gets DejaVu Sans.
    return name.empty() ? std::string("DejaVu Sans") : name;
}

// fontconfig's choice for a family (and optionally a character it must have).
FaceRef Match(const std::string& family, int weight, bool italic, char32_t cp) {
    // Stays empty on every failure path, which callers detect with Valid().
    FaceRef ref;
    if (!Init()) return ref;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return ref;
    // MatchChar passes no family, so that the required character steers the choice instead of a
    // name.
    if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200. Zero or a negative
    // weight counts as normal.
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : FW_NORMAL));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcCharSet* cs = nullptr;
    if (cp) {
        // The pattern takes its own reference to the set, so this one is still released below.
        cs = FcCharSetCreate();
        FcCharSetAddChar(cs, cp);
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
    }
    // fontconfig expects the configuration's rules and then the defaults to be applied before
    // FcFontMatch; without them the pattern is incomplete.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &result);
    if (m) {
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* have = nullptr;
        // FcFontMatch returns the closest font even when it lacks the character, so the result's
        // own character set is checked before it is accepted.
        const bool hasChar = !cp || (FcPatternGetCharSet(m, FC_CHARSET, 0, &have) == FcResultMatch &&
                                     FcCharSetHasChar(have, cp));
        if (hasChar && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
            FcPatternGetInteger(m, FC_INDEX, 0, &index);
            // The string belongs to the matched pattern, so it is copied before that pattern is
            // destroyed.
            ref.path = reinterpret_cast<const char*>(file);
            ref.index = index;
        }
        FcPatternDestroy(m);
    }
    if (cs) FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    return ref;
}

// The key joins all three inputs, for example "DejaVu Sans|700|r". An empty result is stored as
// well, so a failed match is not repeated.
FaceRef MatchFamily(const std::string& family, int weight, bool italic) {
    const std::string key = family + "|" + std::to_string(weight) + "|" + (italic ? "i" : "r");
    auto it = E().familyMatches.find(key);
    if (it != E().familyMatches.end()) return it->second;
    FaceRef ref = Match(family, weight, italic, 0);
    E().familyMatches.emplace(key, ref);
    return ref;
}

FaceRef MatchChar(char32_t cp, int weight, bool italic) {
    // Packs the code point above bit 16, the weight in bits 1 to 15 and italic in bit 0. U+4E2D at
    // weight 400 upright gives 0x4E2D0320.
    const uint64_t key =
        (static_cast<uint64_t>(cp) << 16) | (static_cast<uint64_t>(weight & 0x7FFF) << 1) | italic;
    auto it = E().charMatches.find(key);
    if (it != E().charMatches.end()) return it->second;
    FaceRef ref = Match(std::string(), weight, italic, cp);
    E().charMatches.emplace(key, ref);
    return ref;
}

// Returns a face owned by the engine, or null. Callers must not free it, because other fonts may
// hold the same pointer.
FT_Face OpenFace(const FaceRef& ref) {
    if (!ref.Valid() || !Init()) return nullptr;
    auto it = E().faces.find(ref);
    if (it != E().faces.end()) return it->second;
    FT_Face face = nullptr;
    // The null face is cached below, so this message appears once per file and index.
    if (FT_New_Face(E().library, ref.path.c_str(), ref.index, &face)) {
        DebugPrintfA("GDI: cannot open font %s\r\n", ref.path.c_str());
        face = nullptr;
    } else if (!FT_IS_SCALABLE(face)) {
        // Bitmap-only faces are refused, since glyphs are loaded as outlines and scaled to any
        // size.
        FT_Done_Face(face);
        face = nullptr;
    } else {
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }
    E().faces.emplace(ref, face);
    return face;
}

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2.
int RoundDiv(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

// One logical font at one pixel size. Locate picks a face for each character, SlotOf gives that
// face this font's size, and Rasterise turns the outline into coverage; the results stay cached
// until the font is destroyed.
class RealFont {
  public:
    struct Slot {
        FT_Face face = nullptr;
        // A face is shared between fonts of different sizes, so each font keeps its own FT_Size
        // for it and activates that before loading a glyph.
        FT_Size size = nullptr;
        bool synthBold = false;
        bool synthItalic = false;
    };

    LOGFONT lf{};
    // Both are zero when no usable face was found, and GlyphOf then skips rasterising.
    int emX = 16;
    int emY = 16;
    bool mono = false;
    int weight = FW_NORMAL;
    bool italic = false;
    std::vector<Slot> slots; // [0] the chosen face
    FontMetrics metrics;
    std::unordered_map<char32_t, Glyph> glyphs;
    std::unordered_map<char32_t, std::pair<int, FT_UInt>> where; // slot and glyph index

    // Only the sizes are freed here. The faces stay open in the engine for other fonts.
    ~RealFont() {
        for (Slot& s : slots)
            if (s.size) FT_Done_Size(s.size);
    }

    // The slot of a face, its size set like the chosen face's; -1 when the face cannot be used.
    int SlotOf(FT_Face face) {
        if (!face) return -1;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].face == face) return static_cast<int>(i);
        Slot s;
        s.face = face;
        if (FT_New_Size(face, &s.size)) return -1;
        // FT_Set_Pixel_Sizes changes the face's active size, so the new one must be active first
        // or another font's size would be overwritten.
        FT_Activate_Size(s.size);
        if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(emX), static_cast<FT_UInt>(emY))) {
            FT_Done_Size(s.size);
            return -1;
        }
        // Bold and slant are imitated only when the face lacks the style itself; a bold face asked
        // for at 700 is not thickened twice.
        s.synthBold = weight >= FW_SEMIBOLD && !(face->style_flags & FT_STYLE_FLAG_BOLD);
        s.synthItalic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
        slots.push_back(s);
        return static_cast<int>(slots.size() - 1);
    }

    // Slot and glyph index for a code point: the chosen face, the fallback families, then any
    // installed font that has it; the chosen face's missing-glyph box when none does.
    std::pair<int, FT_UInt> Locate(char32_t cp) {
        auto it = where.find(cp);
        if (it != where.end()) return it->second;
        // The fallback answer is glyph 0 of the chosen face, its missing-glyph box, or slot -1
        // when there is no face at all.
        std::pair<int, FT_UInt> found{slots.empty() ? -1 : 0, 0};
        auto tryFace = [&](FT_Face face) {
            if (!face) return false;
            // Index 0 means that the face has no glyph for the character.
            const FT_UInt gi = FT_Get_Char_Index(face, cp);
            if (!gi) return false;
            const int slot = SlotOf(face);
            if (slot < 0) return false;
            found = {slot, gi};
            return true;
        };
        bool ok = !slots.empty() && tryFace(slots[0].face);
        for (const char* family : kFallbackFamilies) {
            if (ok) break;
            ok = tryFace(OpenFace(MatchFamily(family, weight, italic)));
        }
        // The result is ignored on purpose: when this fails too, found still holds the fallback
        // answer, which is then cached.
        if (!ok) tryFace(OpenFace(MatchChar(cp, weight, italic)));
        where.emplace(cp, found);
        return found;
    }

    void Rasterise(char32_t cp, Glyph& g) {
        // Control characters take no room (line breaks are the layout's business).
        if (cp < 0x20 || cp == 0x7F) return;
        const auto [slot, gi] = Locate(cp);
        if (slot < 0) return;
        Slot& s = slots[slot];
        // Another font may have used the same face since, leaving its own size active.
        FT_Activate_Size(s.size);
        const FT_Int32 flags =
            FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        // On failure the glyph keeps its zero advance and empty bitmap, and GlyphOf caches it like
        // that.
        if (FT_Load_Glyph(s.face, gi, flags)) return;
        FT_GlyphSlot gs = s.face->glyph;
        if (s.synthItalic) FT_GlyphSlot_Oblique(gs);
        if (s.synthBold) FT_GlyphSlot_Embolden(gs);
        // Read after the emboldening, which can widen the advance. The value is in 1/64 pixel, so
        // 600 (9.375) rounds to 9 and 620 (9.69) to 10.
        g.advance = static_cast<int>((gs->advance.x + 32) >> 6);
        if (FT_Render_Glyph(gs, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL)) return;
        const FT_Bitmap& bmp = gs->bitmap;
        g.left = gs->bitmap_left;
        g.top = gs->bitmap_top;
        g.width = static_cast<int>(bmp.width);
        g.height = static_cast<int>(bmp.rows);
        g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
        for (int y = 0; y < g.height; ++y) {
            // With a negative pitch the bottom row comes first in memory, so in a 10-row bitmap
            // row 0 starts at 9 times the pitch's magnitude.
            const unsigned char* row =
                bmp.pitch >= 0 ? bmp.buffer + static_cast<ptrdiff_t>(y) * bmp.pitch
                               : bmp.buffer + static_cast<ptrdiff_t>(g.height - 1 - y) * -bmp.pitch;
            uint8_t* out = &g.coverage[static_cast<size_t>(y) * g.width];
            if (bmp.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, leftmost in the high bit: x = 10 tests mask 0x20 of byte 1.
                for (int x = 0; x < g.width; ++x)
                    out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else if (bmp.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Stretches shorter grey ranges to 0..255; with 5 greys, value 2 becomes 2 * 255 /
                // 4 = 127.
                const int levels = bmp.num_grays > 1 ? bmp.num_grays - 1 : 255;
                for (int x = 0; x < g.width; ++x)
                    out[x] = static_cast<uint8_t>(levels == 255 ? row[x] : row[x] * 255 / levels);
            }
        }
    }
};

RealFont* CreateRealFont(const LOGFONT& lf) {
    auto* f = new RealFont;
    f->lf = lf;
    f->weight = lf.lfWeight > 0 ? std::clamp<int>(lf.lfWeight, 1, 1000) : FW_NORMAL;
    f->italic = lf.lfItalic != 0;
    f->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    FT_Face face = OpenFace(MatchFamily(FamilyFor(lf.lfFaceName), f->weight, f->italic));
    if (!face) face = OpenFace(MatchFamily("DejaVu Sans", f->weight, f->italic));
    FontMetrics& m = f->metrics;
    m.weight = f->weight;
    if (!face) {
        // No font at all: text takes no room and draws nothing.
        f->emX = f->emY = 0;
        return f;
    }
    const double upem = face->units_per_EM ? face->units_per_EM : 2048;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double asc = face->ascender, desc = -face->descender, avg = 0;
    // FreeType marks an absent OS/2 table with version 0xFFFF. The Windows ascent and descent are
    // preferred, as GDI cell heights are built on them.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    if (os2 && os2->version != 0xFFFF) avg = os2->xAvgCharWidth;
    if (avg <= 0) avg = upem / 2;
    if (asc + desc <= 0) asc = upem, desc = 0;

    int emY = 0;
    // A negative height is the em size itself. A positive one covers ascent plus descent: height
    // 20 with 2048 units per em and a cell of 2384 units gives an em of 17.
    if (lf.lfHeight < 0)
        emY = -lf.lfHeight;
    else if (lf.lfHeight > 0)
        emY = RoundDiv(lf.lfHeight * upem / (asc + desc)); // a cell height
    else
        emY = 16;
    emY = std::clamp(emY, 1, 1024);
    int emX = emY;
    if (lf.lfWidth > 0) {
        // Stretches horizontally until the average character has the asked width: at em 16 with a
        // natural average of 8, width 10 gives emX 20.
        const double naturalAvg = avg * emY / upem;
        emX = std::clamp(RoundDiv(emY * lf.lfWidth / naturalAvg), 1, 4096);
    }
    // Must be set before SlotOf, which reads both to size the face.
    f->emX = emX;
    f->emY = emY;
    if (f->SlotOf(face) != 0) {
        f->emX = f->emY = 0;
        return f;
    }
    const double sy = emY / upem, sx = emX / upem;
    m.emHeight = emY;
    m.ascent = RoundDiv(asc * sy);
    m.descent = RoundDiv(desc * sy);
    m.aveCharWidth = std::max(1, RoundDiv(avg * sx));
    m.maxCharWidth = std::max(m.aveCharWidth, RoundDiv((face->bbox.xMax - face->bbox.xMin) * sx));
    m.fixedPitch = FT_IS_FIXED_WIDTH(face);
    return f;
}

void DestroyRealFont(RealFont* font) {
    delete font;
}

const FontMetrics& MetricsOf(RealFont* font) {
    return font->metrics;
}

const Glyph& GlyphOf(RealFont* font, char32_t cp) {
    auto it = font->glyphs.find(cp);
    if (it != font->glyphs.end()) return it->second;
    // The entry is made before rasterising, so an empty result is cached too. Map elements keep
    // their address when the map grows, so the returned reference lasts as long as the font.
    Glyph& g = font->glyphs[cp];
    if (font->emY > 0) font->Rasterise(cp, g);
    return g;
}

bool Underlined(RealFont* font) {
    return font->lf.lfUnderline != 0;
}
bool StruckOut(RealFont* font) {
    return font->lf.lfStrikeOut != 0;
}

} // namespace plat::gdi

namespace plat {
void WarmUpGdiFonts() {
    std::lock_guard<std::mutex> g(gdi::GdiLock());
    // Does nothing when a warm-up was already started or Init has finished, so at most one thread
    // is created. Init later joins it.
    if (gdi::g_pWarmUp || gdi::E().fcReady) return;
    // fontconfig's own start is safe from any thread; the engine's state is left to Init.
    gdi::g_pWarmUp = new std::thread([] { FcInit(); });
}

std::string GdiFontFileFor(LPCWSTR faceName, int weight) {
    std::lock_guard<std::mutex> g(gdi::GdiLock());
    return gdi::MatchFamily(gdi::FamilyFor(faceName), weight, false).path;
}
} // namespace plat
