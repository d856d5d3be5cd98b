#include "gl/ArabicShaping.h"

#include <algorithm>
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

constexpr WCHAR kZwnj = 0x200C;
constexpr WCHAR kZwj = 0x200D;

// Bidirectional classes as far as the reordering needs them (the Unicode Bidirectional Algorithm's
// types, without explicit embeddings: their controls are ignored like the zero-width characters).
enum class Bidi { L, R, AL, EN, AN, ES, ET, CS, NSM, BN, WS, ON };

Bidi Classify(WCHAR c) {
    if (c < 0x80) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return Bidi::L;
        if (c >= u'0' && c <= u'9') return Bidi::EN;
        if (c == u' ' || c == u'\t' || c == 0x0C) return Bidi::WS;
        if (c == u'+' || c == u'-') return Bidi::ES;
        if (c == u'#' || c == u'$' || c == u'%') return Bidi::ET;
        if (c == u',' || c == u'.' || c == u'/' || c == u':') return Bidi::CS;
        if (c < 0x20) return Bidi::BN;
        return Bidi::ON;
    }
    if (c >= 0x0300 && c <= 0x036F) return Bidi::NSM;
    if (c >= 0x0591 && c <= 0x05C7)
        return c == 0x05BE || c == 0x05C0 || c == 0x05C3 || c == 0x05C6 ? Bidi::R : Bidi::NSM;
    if (c >= 0x05C8 && c <= 0x05FF) return Bidi::R;
    if (c >= 0x0600 && c <= 0x06FF) {
        if (c <= 0x0605 || (c >= 0x0660 && c <= 0x0669) || c == 0x066B || c == 0x066C || c == 0x06DD)
            return Bidi::AN;
        if (c >= 0x06F0 && c <= 0x06F9) return Bidi::EN;
        if (c == 0x0609 || c == 0x060A || c == 0x066A) return Bidi::ET;
        if (c == 0x060C) return Bidi::CS;
        if (c == 0x060E || c == 0x060F || c == 0x06DE || c == 0x06E9) return Bidi::ON;
        if ((c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
            (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 ||
            (c >= 0x06EA && c <= 0x06ED))
            return Bidi::NSM;
        return Bidi::AL; // letters, Arabic punctuation, the letter mark U+061C
    }
    if (c >= 0x0700 && c <= 0x08FF) return Bidi::AL;
    if (c >= 0x00A0 && c <= 0x00BF) {
        if (c == 0x00A0) return Bidi::CS;
        if ((c >= 0x00A2 && c <= 0x00A5) || c == 0x00B0 || c == 0x00B1) return Bidi::ET;
        if (c == 0x00AA || c == 0x00B5 || c == 0x00BA) return Bidi::L;
        if (c == 0x00AD) return Bidi::BN;
        return Bidi::ON;
    }
    if (c == 0x00D7 || c == 0x00F7) return Bidi::ON;
    // Zero-width characters and direction marks: the run goes on over them (marks set only the
    // direction of a line that starts with them).
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
        c == 0xFEFF)
        return Bidi::BN;
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x205F || c == 0x3000) return Bidi::WS;
    if (c >= 0x2010 && c <= 0x2027) return Bidi::ON;
    if (c >= 0x2030 && c <= 0x2034) return Bidi::ET;
    if (c >= 0x2035 && c <= 0x205E) return Bidi::ON;
    if (c >= 0x20A0 && c <= 0x20CF) return Bidi::ET;
    if (c >= 0x2100 && c <= 0x2BFF) return Bidi::ON; // symbols, arrows, shapes
    if (c >= 0xFB1D && c <= 0xFB4F) return Bidi::R;
    if (c >= 0xFB50 && c <= 0xFDFF) return Bidi::AL;
    if (c >= 0xFE70 && c <= 0xFEFE) return Bidi::AL;
    return Bidi::L;
}

bool IsStrongRtl(Bidi b) {
    return b == Bidi::R || b == Bidi::AL;
}

// Dropped from the drawn text: they have done their work (direction, joining) and draw nothing.
bool IsDroppedMark(WCHAR c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Direction marks are dropped before shaping (letters join across them), the joiners after it.
bool IsDirectionMark(WCHAR c) {
    return IsDroppedMark(c) && c != kZwnj && c != kZwj;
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
    // A zero-width joiner joins its neighbours; a non-joiner, like any other character, separates.
    const bool before = q > m_pShapeStart && (LinksToNext(q - 1) || q[-1] == kZwj);
    const bool after = (!m_pShapeEnd || q + 1 < m_pShapeEnd) && (LinksToPrev(q + 1) || q[1] == kZwj);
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
            const bool joined = i + 2 < n && (LinksToPrev(p + i + 2) || p[i + 2] == kZwj);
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

int CTextArbicGL::LineDirection(const WCHAR* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == 0x200E) return kLeftToRight;
        if (s[i] == 0x200F || s[i] == 0x061C) return kRightToLeft;
        const Bidi b = Classify(s[i]);
        if (b == Bidi::L) return kLeftToRight;
        if (IsStrongRtl(b)) return kRightToLeft;
    }
    return kLeftToRight;
}

bool CTextArbicGL::HoldsRightToLeft(const WCHAR* text) {
    if (!text) return false;
    for (const WCHAR* p = text; *p; ++p) {
        const Bidi b = Classify(*p);
        if (IsStrongRtl(b) || b == Bidi::AN || IsRightToLeft(*p)) return true;
    }
    return false;
}

void CTextArbicGL::ReorderLine(const WCHAR* s, size_t n, int base, std::vector<WCHAR>& out) {
    bool any = false;
    for (size_t i = 0; i < n && !any; ++i) {
        const Bidi b = Classify(s[i]);
        any = IsStrongRtl(b) || b == Bidi::AN;
    }
    if (!any) {
        // Nothing right to left: the line keeps every character where it is.
        out.insert(out.end(), s, s + n);
        return;
    }
    const int para = base == kFirstStrong ? LineDirection(s, n) : (base == kRightToLeft ? 1 : 0);
    const Bidi sos = para ? Bidi::R : Bidi::L;

    // The resolving rules run over the characters that are not zero-width (their indices in idx).
    std::vector<Bidi> t(n);
    std::vector<size_t> idx;
    idx.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        t[i] = Classify(s[i]);
        if (t[i] != Bidi::BN) idx.push_back(i);
    }
    const size_t m = idx.size();
    auto T = [&](size_t k) -> Bidi& { return t[idx[k]]; };

    // In a left-to-right line, digits that no right-to-left letter follows before the next Latin
    // letter or the line's end keep their place after the run, as Latin would.
    if (para == 0) {
        bool rtlFollows = false;
        for (size_t k = m; k-- > 0;) {
            if (IsStrongRtl(T(k)))
                rtlFollows = true;
            else if (T(k) == Bidi::L)
                rtlFollows = false;
            else if (T(k) == Bidi::EN && !rtlFollows)
                T(k) = Bidi::L;
        }
    }
    // W1: a mark takes the class of the character it sits on.
    for (size_t k = 0; k < m; ++k)
        if (T(k) == Bidi::NSM) T(k) = k ? T(k - 1) : sos;
    // W2, W3: digits after Arabic letters are Arabic numbers; Arabic letters are right to left.
    {
        Bidi strong = sos;
        for (size_t k = 0; k < m; ++k) {
            if (T(k) == Bidi::L || T(k) == Bidi::R || T(k) == Bidi::AL) strong = T(k);
            if (T(k) == Bidi::EN && strong == Bidi::AL) T(k) = Bidi::AN;
        }
        for (size_t k = 0; k < m; ++k)
            if (T(k) == Bidi::AL) T(k) = Bidi::R;
    }
    // W4: one separator between two numbers of a kind belongs to the number.
    for (size_t k = 1; k + 1 < m; ++k) {
        const Bidi a = T(k - 1), b = T(k + 1);
        if (T(k) == Bidi::ES && a == Bidi::EN && b == Bidi::EN)
            T(k) = Bidi::EN;
        else if (T(k) == Bidi::CS && a == b && (a == Bidi::EN || a == Bidi::AN))
            T(k) = a;
    }
    // W5: currency and percent signs next to a number belong to it.
    for (size_t k = 0; k < m; ++k) {
        if (T(k) != Bidi::ET) continue;
        size_t e = k;
        while (e < m && T(e) == Bidi::ET)
            ++e;
        const bool en = (k > 0 && T(k - 1) == Bidi::EN) || (e < m && T(e) == Bidi::EN);
        for (size_t j = k; j < e; ++j)
            T(j) = en ? Bidi::EN : Bidi::ON;
        k = e - 1;
    }
    // W6, W7: other separators are neutral; digits after Latin are Latin.
    {
        Bidi strong = sos;
        for (size_t k = 0; k < m; ++k) {
            Bidi& b = T(k);
            if (b == Bidi::ES || b == Bidi::CS) b = Bidi::ON;
            if (b == Bidi::L || b == Bidi::R) strong = b;
            if (b == Bidi::EN && strong == Bidi::L) b = Bidi::L;
        }
    }
    // N1, N2: neutrals between two characters of one direction (numbers count as right to left)
    // take it; others take the line's direction.
    auto dirOf = [](Bidi b) { return b == Bidi::L ? Bidi::L : Bidi::R; };
    for (size_t k = 0; k < m; ++k) {
        if (T(k) != Bidi::WS && T(k) != Bidi::ON) continue;
        size_t e = k;
        while (e < m && (T(e) == Bidi::WS || T(e) == Bidi::ON))
            ++e;
        const Bidi left = k ? dirOf(T(k - 1)) : sos, right = e < m ? dirOf(T(e)) : sos;
        const Bidi d = left == right ? left : sos;
        size_t joinRun = 0; // leading spaces that join a right-to-left run before them
        if (para == 0 && left == Bidi::R) {
            // In a left-to-right line the spaces after a run go with it, but one stays between the
            // run and what follows; at the line's end all of them go with it.
            size_t spaces = 0;
            while (k + spaces < e && s[idx[k + spaces]] == u' ')
                ++spaces;
            joinRun = k + spaces == e && e == m ? spaces : (spaces ? spaces - 1 : 0);
        }
        for (size_t j = k; j < e; ++j)
            T(j) = j - k < joinRun ? Bidi::R : d;
        k = e - 1;
    }
    // I1, I2: embedding levels.
    std::vector<unsigned char> level(n, static_cast<unsigned char>(para));
    for (size_t k = 0; k < m; ++k) {
        const Bidi b = T(k);
        unsigned char& l = level[idx[k]];
        if (para == 0)
            l = b == Bidi::L ? 0 : (b == Bidi::R ? 1 : 2);
        else
            l = b == Bidi::R ? 1 : 2;
    }
    // Zero-width characters sit at the level of the character before them.
    for (size_t i = 0; i < n; ++i)
        if (t[i] == Bidi::BN) level[i] = i ? level[i - 1] : (m ? level[idx[0]] : para);

    // L2: from the highest level down to the lowest odd one, reverse every stretch at that level or
    // above.
    std::vector<WCHAR> v(s, s + n);
    const unsigned char top = *std::max_element(level.begin(), level.end());
    for (unsigned char l = top; l >= 1; --l) {
        for (size_t i = 0; i < n;) {
            if (level[i] < l) {
                ++i;
                continue;
            }
            size_t e = i;
            while (e < n && level[e] >= l)
                ++e;
            std::reverse(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(e));
            std::reverse(level.begin() + static_cast<long>(i), level.begin() + static_cast<long>(e));
            i = e;
        }
    }

    // L4: brackets in right-to-left stretches are drawn mirrored, so they still open toward their
    // content.
    static constexpr WCHAR kMirror[][2] = {
        {u'(', u')'}, {u'[', u']'}, {u'{', u'}'}, {u'<', u'>'}, {0x00AB, 0x00BB}};
    for (size_t i = 0; i < n; ++i) {
        if (!(level[i] & 1)) continue;
        for (const auto& pair : kMirror) {
            if (v[i] == pair[0]) {
                v[i] = pair[1];
                break;
            }
            if (v[i] == pair[1]) {
                v[i] = pair[0];
                break;
            }
        }
    }
    v.erase(std::remove_if(v.begin(), v.end(), IsDirectionMark), v.end());
    v.push_back(0);
    WCHAR* end = ShapeRange(v.data(), v.data() + v.size() - 1);
    for (WCHAR* q = v.data(); q < end; ++q)
        if (!IsDroppedMark(*q)) out.push_back(*q);
}

void CTextArbicGL::ReorderText(WCHAR* text, int base) {
    if (!text) return;
    std::vector<WCHAR> out;
    const WCHAR* p = text;
    for (;;) {
        const WCHAR* e = p;
        while (*e && *e != u'\n' && *e != u'\r')
            ++e;
        ReorderLine(p, static_cast<size_t>(e - p), base, out);
        if (!*e) break;
        out.push_back(*e);
        p = e + 1;
    }
    // Reordering keeps the length; ligatures and dropped marks only shorten it.
    std::copy(out.begin(), out.end(), text);
    text[out.size()] = 0;
}
