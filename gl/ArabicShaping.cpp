#include "gl/ArabicShaping.h"

#include <vector>

#include "platform/Log.h"

namespace {

// Letter, final, initial, medial, isolated.
constexpr CTextArbicGL::FormRecord kForms[48] = {
    {0x0621, 0xFE80, 0xFE80, 0xFE80, 0xFE80}, {0x0622, 0xFE82, 0xFE81, 0xFE82, 0xFE81},
    {0x0623, 0xFE84, 0xFE83, 0xFE84, 0xFE83}, {0x0624, 0xFE86, 0xFE85, 0xFE86, 0xFE85},
    {0x0625, 0xFE88, 0xFE87, 0xFE88, 0xFE87}, {0x0626, 0xFE8A, 0xFE8B, 0xFE8C, 0xFE89},
    {0x0627, 0xFE8E, 0xFE8D, 0xFE8E, 0xFE8D}, {0x0628, 0xFE90, 0xFE91, 0xFE92, 0xFE8F},
    {0x0629, 0xFE94, 0xFE93, 0xFE94, 0xFE93}, {0x062A, 0xFE96, 0xFE97, 0xFE98, 0xFE95},
    {0x062B, 0xFE9A, 0xFE9B, 0xFE9C, 0xFE99}, {0x062C, 0xFE9E, 0xFE9F, 0xFEA0, 0xFE9D},
    {0x062D, 0xFEA2, 0xFEA3, 0xFEA4, 0xFEA1}, {0x062E, 0xFEA6, 0xFEA7, 0xFEA8, 0xFEA5},
    {0x062F, 0xFEAA, 0xFEA9, 0xFEAA, 0xFEA9}, {0x0630, 0xFEAC, 0xFEAB, 0xFEAC, 0xFEAB},
    {0x0631, 0xFEAE, 0xFEAD, 0xFEAE, 0xFEAD}, {0x0632, 0xFEB0, 0xFEAF, 0xFEB0, 0xFEAF},
    {0x0633, 0xFEB2, 0xFEB3, 0xFEB4, 0xFEB1}, {0x0634, 0xFEB6, 0xFEB7, 0xFEB8, 0xFEB5},
    {0x0635, 0xFEBA, 0xFEBB, 0xFEBC, 0xFEB9}, {0x0636, 0xFEBE, 0xFEBF, 0xFEC0, 0xFEBD},
    {0x0637, 0xFEC2, 0xFEC3, 0xFEC4, 0xFEC1}, {0x0638, 0xFEC6, 0xFEC7, 0xFEC8, 0xFEC5},
    {0x0639, 0xFECA, 0xFECB, 0xFECC, 0xFEC9}, {0x063A, 0xFECE, 0xFECF, 0xFED0, 0xFECD},
    {0x063B, 0x063B, 0x063B, 0x063B, 0x063B}, {0x063C, 0x063C, 0x063C, 0x063C, 0x063C},
    {0x063D, 0x063D, 0x063D, 0x063D, 0x063D}, {0x063E, 0x063E, 0x063E, 0x063E, 0x063E},
    {0x063F, 0x063F, 0x063F, 0x063F, 0x063F}, {0x0640, 0x0640, 0x0640, 0x0640, 0x0640},
    {0x0641, 0xFED2, 0xFED3, 0xFED4, 0xFED1}, {0x0642, 0xFED6, 0xFED7, 0xFED8, 0xFED5},
    {0x0643, 0xFEDA, 0xFEDB, 0xFEDC, 0xFED9}, {0x0644, 0xFEDE, 0xFEDF, 0xFEE0, 0xFEDD},
    {0x0645, 0xFEE2, 0xFEE3, 0xFEE4, 0xFEE1}, {0x0646, 0xFEE6, 0xFEE7, 0xFEE8, 0xFEE5},
    {0x0647, 0xFEEA, 0xFEEB, 0xFEEC, 0xFEE9}, {0x0648, 0xFEEE, 0xFEED, 0xFEEE, 0xFEED},
    {0x0649, 0xFEF0, 0xFEF3, 0xFEF4, 0xFEEF}, {0x064A, 0xFEF2, 0xFEF3, 0xFEF4, 0xFEF1},
    {0x067E, 0xFB57, 0xFB58, 0xFB59, 0xFB56}, {0x0686, 0xFB7B, 0xFB7C, 0xFB7D, 0xFB7A},
    {0x0698, 0xFB8B, 0xFB8A, 0xFB8B, 0xFB8A}, {0x06A9, 0xFB8F, 0xFB90, 0xFB91, 0xFB8E},
    {0x06AF, 0xFB93, 0xFB94, 0xFB95, 0xFB92}, {0x06CC, 0xFBFD, 0xFBFE, 0xFBFF, 0xFBFC},
};

constexpr WCHAR kLam = 0x0644;

// Lam followed by one of the alefs is written as one ligature: {alef, isolated, final}.
struct LamAlef {
    WCHAR alef;
    WCHAR isolated;
    WCHAR final;
};
constexpr LamAlef kLamAlef[] = {
    {0x0622, 0xFEF5, 0xFEF6},
    {0x0623, 0xFEF7, 0xFEF8},
    {0x0625, 0xFEF9, 0xFEFA},
    {0x0627, 0xFEFB, 0xFEFC},
};

const LamAlef* FindLamAlef(WCHAR alef) {
    for (const LamAlef& l : kLamAlef)
        if (l.alef == alef) return &l;
    return nullptr;
}

bool IsShapable(WCHAR c) {
    return c >= 0x0621 && c <= 0x06FE;
}

} // namespace

CTextArbicGL::CTextArbicGL() : m_pShapeStart(nullptr), m_pShapeEnd(nullptr) {
    for (const FormRecord& r : kForms)
        m_forms.emplace(r.letter, r);
}

CTextArbicGL::~CTextArbicGL() {
    m_forms.clear();
}

const CTextArbicGL::FormRecord* CTextArbicGL::Find(WCHAR c) const {
    auto it = m_forms.find(c);
    return it == m_forms.end() ? nullptr : &it->second;
}

bool CTextArbicGL::LinksToNext(const WCHAR* p) const {
    const WCHAR c = *p;
    return (c >= 0x0622 && c <= 0x063A) || (c >= 0x0640 && c <= 0x064A) || c == 0x067E || c == 0x0686 ||
           c == 0x0698 || c == 0x06A9 || c == 0x06AF || c == 0x06CC;
}

bool CTextArbicGL::LinksToPrev(const WCHAR* p) const {
    const WCHAR c = *p;
    return c == 0x0626 || c == 0x0628 || (c >= 0x062A && c <= 0x062E) || (c >= 0x0633 && c <= 0x063A) ||
           (c >= 0x0640 && c <= 0x0647) || c == 0x0649 || c == 0x064A || c == 0x067E || c == 0x0686 ||
           c == 0x06A9 || c == 0x06AF || c == 0x06CC;
}

void CTextArbicGL::ReverseRun(WCHAR* p, int n) {
    if (!p || n < 2) return;
    for (WCHAR *a = p, *b = p + n - 1; a < b; ++a, --b) {
        const WCHAR t = *a;
        *a = *b;
        *b = t;
    }
}

WCHAR CTextArbicGL::TransformChar(const WCHAR* q) {
    if (!m_pShapeStart || !q) return q ? *q : 0;
    const WCHAR c = *q;
    const FormRecord* r = Find(c);
    if (!r) {
        DebugPrintf(u"ERR:%s: Can not find 0x%04X \r\n", u"CTextArbicGL::TransformChar",
                    static_cast<unsigned>(c));
        return c;
    }
    const bool before = q > m_pShapeStart && LinksToNext(q - 1);
    const bool after = (!m_pShapeEnd || q + 1 < m_pShapeEnd) && LinksToPrev(q + 1);
    if (before && after) return r->medial;
    if (before) return r->initial;
    if (after) return r->final;
    return r->isolated;
}

WCHAR* CTextArbicGL::ShapeRange(WCHAR* p, WCHAR* end) {
    const size_t n = static_cast<size_t>(end - p);
    std::vector<WCHAR> shaped(p, end);
    m_pShapeStart = p;
    m_pShapeEnd = end;
    for (size_t i = 0; i < n; ++i)
        if (IsShapable(p[i])) shaped[i] = TransformChar(p + i);

    // In visual order an alef followed by lam is lam-alef in reading order: one ligature, final
    // when the lam joins the letter read before it.
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        const LamAlef* la = i + 1 < n && p[i + 1] == kLam ? FindLamAlef(p[i]) : nullptr;
        if (la) {
            const bool joined = i + 2 < n && LinksToPrev(p + i + 2);
            p[out++] = joined ? la->final : la->isolated;
            ++i;
            continue;
        }
        p[out++] = shaped[i];
    }
    for (WCHAR* q = p + out; q < end; ++q)
        *q = 0;
    return p + out;
}

void CTextArbicGL::ShapeText(WCHAR* p) {
    if (!p) return;
    WCHAR* end = p;
    while (*end)
        ++end;
    ShapeRange(p, end);
}

void CTextArbicGL::ReorderText(WCHAR* text) {
    if (!text) return;
    WCHAR* p = text;
    while (*p) {
        if (!IsRightToLeft(*p)) {
            ++p;
            continue;
        }
        WCHAR* start = p;
        while (*p && (IsRightToLeft(*p) || *p == u' '))
            ++p;
        if (!*p) {
            // The run ends the text: reversed with its trailing spaces.
            ReverseRun(start, static_cast<int>(p - start));
            ShapeRange(start, p);
            break;
        }
        // One trailing space stays where it is, between the run and what follows.
        WCHAR* runEnd = p[-1] == u' ' ? p - 1 : p;
        ReverseRun(start, static_cast<int>(runEnd - start));
        // Each run is shaped on its own, so a later run is still reversed and shaped in its turn.
        WCHAR* newEnd = ShapeRange(start, runEnd);
        if (newEnd != runEnd) {
            // A ligature shortened the run: close the gap up to the terminator.
            WCHAR* dst = newEnd;
            for (WCHAR* src = runEnd; *src; ++src)
                *dst++ = *src;
            *dst = 0;
            p -= runEnd - newEnd;
        }
        ++p;
    }
}
