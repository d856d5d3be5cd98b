/*
 * Works on zero-terminated strings of 16-bit units and converts between UTF-16 and UTF-8. The
 * bounded copy and append take the destination's size in units, terminator included, while the
 * compare, search and number routines read up to the terminator or a given count. Case-insensitive
 * compares go through towlower16, which changes ASCII letters alone. The two UTF converters have
 * no error result: malformed input comes out as U+FFFD and the rest is still converted.
 */
#include "platform/Text.h"

#include <climits>
#include <cstdlib>

size_t wcslen16(const WCHAR* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Reads nothing at or past max, so it also works on a buffer without a terminator; a result equal
// to max means none was found.
size_t wcsnlen16(const WCHAR* s, size_t max) {
    if (!s) return 0;
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// Truncates instead of failing: at most cchDest - 1 units are copied and the terminator follows,
// so "abcdef" into 4 units becomes "abc". A null src gives an empty string.
WCHAR* wcscpy_s16(WCHAR* dest, size_t cchDest, const WCHAR* src) {
    if (!dest || cchDest == 0) return dest;
    size_t n = 0;
    if (src) {
        while (n + 1 < cchDest && src[n]) {
            dest[n] = src[n];
            ++n;
        }
    }
    dest[n] = 0;
    return dest;
}

// Fills up with zeros when src is shorter than count, but writes no terminator when src has count
// units or more.
WCHAR* wcsncpy16(WCHAR* dest, const WCHAR* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i]; ++i) dest[i] = src[i];
    for (; i < count; ++i) dest[i] = 0;
    return dest;
}

WCHAR* wcscat_s16(WCHAR* dest, size_t cchDest, const WCHAR* src) {
    if (!dest || cchDest == 0) return dest;
    size_t n = wcsnlen16(dest, cchDest);
    if (n >= cchDest) { // not terminated within the buffer: terminate at its end
        dest[cchDest - 1] = 0;
        return dest;
    }
    // The old terminator's slot counts as free because the copy overwrites it: with 3 units in a
    // buffer of 8, 5 are left, room for 4 more and the zero.
    wcscpy_s16(dest + n, cchDest - n, src);
    return dest;
}

int wcscmp16(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int wcsncmp16(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
        // Both units are equal here, so a zero ends both strings before n is reached.
        if (!a[i]) return 0;
    }
    return 0;
}

WCHAR towupper16(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c; }
WCHAR towlower16(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

int wcsicmp16(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = towlower16(*a), y = towlower16(*b);
        if (x != y || !x) return static_cast<int>(x) - static_cast<int>(y);
    }
}

int wcsnicmp16(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = towlower16(a[i]), y = towlower16(b[i]);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        if (!x) return 0;
    }
    return 0;
}

// The match is tested before the end, so looking for zero finds the terminator.
const WCHAR* wcschr16(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}

const WCHAR* wcsrchr16(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return found;
    }
}

const WCHAR* wcsstr16(const WCHAR* hay, const WCHAR* needle) {
    // An empty needle matches at the start, even of an empty hay.
    if (!*needle) return hay;
    size_t n = wcslen16(needle);
    for (; *hay; ++hay)
        if (*hay == *needle && wcsncmp16(hay, needle, n) == 0) return hay;
    return nullptr;
}

namespace {
bool IsSpace16(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Letters run from 10 to 35; 99 lies above the largest base wcstol16 accepts, so a unit that is no
// digit ends its loop.
int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}
} // namespace

// Skips white space, then reads a sign, an optional prefix and the digits. *end gets the first
// unit not read, or s itself when there was no digit or the base is out of range.
long wcstol16(const WCHAR* s, WCHAR** end, int base) {
    const WCHAR* p = s;
    while (IsSpace16(*p)) ++p;
    bool neg = false;
    if (*p == u'+' || *p == u'-') neg = (*p++ == u'-');
    // The prefix counts only with a hex digit behind it: "0x1F" gives 31, while "0xg" reads just
    // the 0 and leaves *end at the x.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, so a lone "0" still counts as a digit read.
        base = (p[0] == u'0') ? 8 : 10;
    }
    if (base < 2 || base > 36) {
        if (end) *end = const_cast<WCHAR*>(s);
        return 0;
    }
    const WCHAR* digits = p;
    unsigned long long v = 0;
    bool overflow = false;
    const unsigned long long limit = neg ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        if (!overflow) {
            v = v * base + d;
            if (v > limit) overflow = true;
        }
    }
    if (end) *end = const_cast<WCHAR*>(p == digits ? s : p);
    if (overflow) return neg ? LONG_MIN : LONG_MAX;
    // The negation is unsigned, so the magnitude of LONG_MIN, one more than LONG_MAX, passes
    // without signed overflow.
    return neg ? static_cast<long>(0 - v) : static_cast<long>(v);
}

int wtoi16(const WCHAR* s) {
    if (!s) return 0;
    return static_cast<int>(wcstol16(s, nullptr, 10));
}

double wtof16(const WCHAR* s) {
    if (!s) return 0.0;
    std::string narrow;
    // The copy stops at the first unit outside ASCII; strtod then ignores what trails the number
    // and gives 0 when there is none.
    for (; *s && *s < 0x80; ++s) narrow.push_back(static_cast<char>(*s));
    return std::strtod(narrow.c_str(), nullptr);
}

namespace plat {

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written below as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string ToUtf8(const WCHAR* s) {
    if (!s) return {};
    return ToUtf8(std::u16string_view(s, wcslen16(s)));
}

std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    // Enough for the whole result, as no UTF-8 sequence yields more units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra;
        // min is the smallest code point that needs this length; it rejects overlong forms such as
        // C0 80, which would otherwise decode to 0.
        uint32_t cp, min;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        // Stops at the first byte that continues nothing, so that byte is read again as a start:
        // E2 82 41 gives U+FFFD and then A.
        while (got < extra && j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
            ++j;
            ++got;
        }
        if (got < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i = j; // skip the broken sequence as far as it went
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // What remains is 20 bits, split ten and ten: 0x1F600 leaves 0xF600, giving D83D and
            // DE00.
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

std::u16string FromAscii(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    // Without the cast a negative char would widen to 0xFFxx; with it, bytes from 0x80 up become
    // U+0080 to U+00FF.
    for (char c : s) out.push_back(static_cast<unsigned char>(c));
    return out;
}

} // namespace plat
