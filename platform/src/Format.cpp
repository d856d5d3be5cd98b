// The printf family with the unit's rules: in a wide format %s takes a wide text and %S an 8-bit
// one, in an 8-bit format the other way round; "l" is 32 bits as on the unit.
#include "platform/Format.h"

#include <cstdio>
#include <cstring>

#include "platform/Text.h"

namespace {

constexpr size_t kWsprintfMax = 1024; // wsprintf's own limit, terminator included

// va_list wrapper so that every va_arg happens on one list the engine owns.
struct Args {
    va_list ap;
    // Works on a copy, so the caller's list is not advanced and the caller still ends its own.
    explicit Args(va_list src) { va_copy(ap, src); }
    ~Args() { va_end(ap); }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
};

enum class Size { Default, Char, Short, Long, LongLong, Pointer };

// One parsed "%" directive. Precision -1 means none was given, which differs from 0: the value 0
// prints as "0" with "%d" but as nothing with "%.0d".
struct Conversion {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
    bool wideText = false;   // %ls / %ws / %lc
    bool narrowText = false; // %hs / %hc
};

// A negative count adds nothing; Field relies on this when the body is already wider than the
// field, so text is never cut to the width.
template <class Ch> void Pad(std::basic_string<Ch>& out, int n, Ch c) {
    if (n > 0) out.append(static_cast<size_t>(n), c);
}

// Appends body padded to the field width (left or right).
template <class Ch> void Field(std::basic_string<Ch>& out, const std::basic_string<Ch>& body, const Conversion& sp) {
    int pad = sp.width - static_cast<int>(body.size());
    if (!sp.left) Pad(out, pad, Ch(' '));
    out += body;
    if (sp.left) Pad(out, pad, Ch(' '));
}

// Declared without a body, so only the two character types specialised below can be used.
// Narrowing keeps units up to 0xFF as single bytes and turns the rest into '?'.
template <class Ch> Ch FromUnit(char16_t u);
template <> char16_t FromUnit<char16_t>(char16_t u) { return u; }
template <> char FromUnit<char>(char16_t u) { return u <= 0xFF ? static_cast<char>(u) : '?'; }

// Takes the text from w or n, whichever is not null, and prints "(null)" when both are. Precision
// limits the source units in every case, so a null text with "%.3s" gives "(nu".
template <class Ch> void Text(std::basic_string<Ch>& out, const Conversion& sp, const char16_t* w, const char* n) {
    std::basic_string<Ch> body;
    size_t max = sp.precision >= 0 ? static_cast<size_t>(sp.precision) : static_cast<size_t>(-1);
    if (!w && !n) {
        static const char kNull[] = "(null)";
        for (size_t i = 0; kNull[i] && i < max; ++i) body.push_back(static_cast<Ch>(kNull[i]));
    } else if (w) {
        // The limit is tested before the unit is read, so a text without a terminator works when
        // the precision does not exceed its length.
        for (size_t i = 0; i < max && w[i]; ++i) body.push_back(FromUnit<Ch>(w[i]));
    } else {
        // Going through unsigned char keeps a byte such as 0xE9 as 0x00E9 in a wide result; sign
        // extension would make it 0xFFE9.
        for (size_t i = 0; i < max && n[i]; ++i) body.push_back(static_cast<Ch>(static_cast<unsigned char>(n[i])));
    }
    Field(out, body, sp);
}

// Builds sign or base prefix, zeros and digits in that order, then lets Field add the blanks. The
// caller passes the magnitude and the sign apart. For -42 with "%05d" the prefix is "-" and there
// are 2 digits, so 2 zeros fill the width: "-0042".
template <class Ch>
void Integer(std::basic_string<Ch>& out, const Conversion& sp, unsigned long long mag, bool negative, unsigned base,
             bool upper, bool isSigned, bool isPointer) {
    const char* digitsSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[72];
    int nd = 0;
    // Digits come out lowest first and are written backwards below. Zero yields no digits at all;
    // its "0" comes from the default precision of 1. The longest case, 64 bits in octal, needs 22
    // places.
    for (unsigned long long v = mag; v; v /= base) digits[nd++] = digitsSet[v % base];
    int precision = sp.precision;
    // A pointer has a fixed number of digits, two per byte, whatever precision the format gave.
    if (isPointer) precision = static_cast<int>(sizeof(void*) * 2);
    if (precision < 0) precision = 1;
    std::basic_string<Ch> prefix;
    if (isSigned) {
        if (negative)
            prefix.push_back(Ch('-'));
        else if (sp.plus)
            prefix.push_back(Ch('+'));
        else if (sp.space)
            prefix.push_back(Ch(' '));
    }
    if (sp.alt && mag != 0 && base == 16) {
        prefix.push_back(Ch('0'));
        prefix.push_back(Ch(upper ? 'X' : 'x'));
    }
    int zeros = precision > nd ? precision - nd : 0;
    // Octal "#" adds a leading zero only when the precision has not already supplied one: 8 prints
    // as "010" with "%#o", and 0 prints as "0" even with "%#.0o".
    if (sp.alt && base == 8 && zeros == 0 && (nd == 0 || digits[nd - 1] != '0')) zeros = 1;
    std::basic_string<Ch> body = prefix;
    // "0" pads to the width only without an explicit precision and without "-".
    if (sp.zero && !sp.left && sp.precision < 0 && !isPointer) {
        int len = static_cast<int>(prefix.size()) + zeros + nd;
        if (sp.width > len) zeros += sp.width - len;
    }
    Pad(body, zeros, Ch('0'));
    for (int i = nd - 1; i >= 0; --i) body.push_back(static_cast<Ch>(digits[i]));
    Field(out, body, sp);
}

// Rebuilds an 8-bit format from the parsed directive and hands it to snprintf, with width and
// precision passed through "*". The result is plain bytes, widened one by one for a wide output.
template <class Ch> void Floating(std::basic_string<Ch>& out, const Conversion& sp, double v, char conv) {
    char f[32];
    int k = 0;
    f[k++] = '%';
    if (sp.left) f[k++] = '-';
    if (sp.plus) f[k++] = '+';
    if (sp.space) f[k++] = ' ';
    if (sp.zero) f[k++] = '0';
    if (sp.alt) f[k++] = '#';
    f[k++] = '*';
    f[k++] = '.';
    f[k++] = '*';
    f[k++] = conv;
    f[k] = 0;
    int precision = sp.precision < 0 ? 6 : sp.precision;
    // The limits on precision and width bound the memory that one directive can ask for here.
    if (precision > 300) precision = 300;
    int width = sp.width > 4096 ? 4096 : sp.width;
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, f, width, precision, v);
    std::string s;
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
        s.assign(buf, static_cast<size_t>(n));
    } else if (n > 0) {
        // The first call returned the full length, so the second gets a buffer of that size. For
        // example, 1e308 with "%.300f" needs over 600 characters. The extra place is for
        // snprintf's terminator and is dropped again afterwards.
        s.resize(static_cast<size_t>(n) + 1);
        std::snprintf(s.data(), s.size(), f, width, precision, v);
        s.resize(static_cast<size_t>(n));
    }
    for (char c : s) out.push_back(static_cast<Ch>(static_cast<unsigned char>(c)));
}

template <class Ch> constexpr bool kWide = sizeof(Ch) == 2;

// Parses each directive in the order flags, width, precision, length prefix, conversion, and
// appends the result to out. Arguments must be fetched in exactly that order and with the right
// type, or all later ones are misread. A null format gives an empty text.
template <class Ch> std::basic_string<Ch> Engine(const Ch* fmt, va_list src) {
    std::basic_string<Ch> out;
    if (!fmt) return out;
    Args a(src);
    for (const Ch* p = fmt; *p;) {
        if (*p != Ch('%')) {
            out.push_back(*p++);
            continue;
        }
        ++p;
        Conversion sp;
        for (;; ++p) {
            if (*p == Ch('-'))
                sp.left = true;
            else if (*p == Ch('+'))
                sp.plus = true;
            else if (*p == Ch(' '))
                sp.space = true;
            else if (*p == Ch('0'))
                sp.zero = true;
            else if (*p == Ch('#'))
                sp.alt = true;
            else
                break;
        }
        if (*p == Ch('*')) {
            int w = va_arg(a.ap, int);
            if (w < 0) {
                sp.left = true;
                // INT32_MIN has no positive counterpart in an int, so negating it would overflow;
                // it becomes the largest width instead.
                w = (w == INT32_MIN) ? INT32_MAX : -w;
            }
            sp.width = w;
            ++p;
        } else {
            while (*p >= Ch('0') && *p <= Ch('9')) {
                // Once the value reaches 100000, further digits are consumed but ignored. The
                // result stays below 1000000, so the multiplication cannot overflow.
                if (sp.width < 100000) sp.width = sp.width * 10 + (*p - Ch('0'));
                ++p;
            }
        }
        if (*p == Ch('.')) {
            ++p;
            sp.precision = 0;
            if (*p == Ch('*')) {
                int pr = va_arg(a.ap, int);
                // A negative "*" precision counts as not given, so the conversion's default
                // applies.
                sp.precision = pr < 0 ? -1 : pr;
                ++p;
            } else {
                while (*p >= Ch('0') && *p <= Ch('9')) {
                    if (sp.precision < 100000) sp.precision = sp.precision * 10 + (*p - Ch('0'));
                    ++p;
                }
            }
        }
        // Length prefixes.
        if (*p == Ch('h')) {
            ++p;
            sp.narrowText = true;
            sp.size = Size::Short;
            if (*p == Ch('h')) {
                sp.size = Size::Char;
                ++p;
            }
        } else if (*p == Ch('l')) {
            ++p;
            sp.wideText = true;
            sp.size = Size::Long;
            if (*p == Ch('l')) {
                sp.size = Size::LongLong;
                ++p;
            }
        } else if (*p == Ch('w')) {
            ++p;
            sp.wideText = true;
        } else if (*p == Ch('L') || *p == Ch('q')) {
            ++p;
            sp.size = Size::LongLong;
        } else if (*p == Ch('I')) {
            // The tests stop at the first mismatch, so a format ending right after "I" is not read
            // past its terminator.
            if (p[1] == Ch('6') && p[2] == Ch('4')) {
                sp.size = Size::LongLong;
                p += 3;
            } else if (p[1] == Ch('3') && p[2] == Ch('2')) {
                sp.size = Size::Long;
                p += 3;
            } else {
                sp.size = Size::Pointer;
                ++p;
            }
        } else if (*p == Ch('z') || *p == Ch('j') || *p == Ch('t')) {
            sp.size = (*p == Ch('j')) ? Size::LongLong : Size::Pointer;
            ++p;
        }
        Ch conv = *p;
        if (!conv) break; // a lone "%" at the end prints nothing
        ++p;
        switch (conv) {
        case Ch('%'):
            out.push_back(Ch('%'));
            break;
        case Ch('d'):
        case Ch('i'): {
            long long v;
            switch (sp.size) {
            // Small integers arrive promoted to int, so they are fetched as int and then cut: 300
            // with "%hhd" prints 44.
            case Size::Char: v = static_cast<signed char>(va_arg(a.ap, int)); break;
            case Size::Short: v = static_cast<short>(va_arg(a.ap, int)); break;
            case Size::LongLong: v = va_arg(a.ap, long long); break;
            case Size::Pointer: v = va_arg(a.ap, intptr_t); break;
            // Default and Long share this case, which is what keeps "l" at 32 bits where the
            // host's long is 64.
            default: v = va_arg(a.ap, int); break;
            }
            // Negating as unsigned is defined for the lowest long long too, whose magnitude does
            // not fit the signed type.
            unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            Integer(out, sp, mag, v < 0, 10, false, true, false);
            break;
        }
        case Ch('u'):
        case Ch('x'):
        case Ch('X'):
        case Ch('o'): {
            unsigned long long v;
            switch (sp.size) {
            case Size::Char: v = static_cast<unsigned char>(va_arg(a.ap, unsigned)); break;
            case Size::Short: v = static_cast<unsigned short>(va_arg(a.ap, unsigned)); break;
            case Size::LongLong: v = va_arg(a.ap, unsigned long long); break;
            case Size::Pointer: v = va_arg(a.ap, uintptr_t); break;
            default: v = va_arg(a.ap, unsigned); break;
            }
            unsigned base = conv == Ch('u') ? 10 : conv == Ch('o') ? 8 : 16;
            Integer(out, sp, v, false, base, conv == Ch('X'), false, false);
            break;
        }
        case Ch('p'): {
            auto v = reinterpret_cast<uintptr_t>(va_arg(a.ap, void*));
            Integer(out, sp, v, false, 16, true, false, true);
            break;
        }
        case Ch('c'):
        case Ch('C'): {
            // %c is the format's own width, %C the other one; h and l force 8-bit and wide.
            bool wide = kWide<Ch> ? (conv == Ch('c')) : (conv == Ch('C'));
            if (sp.wideText) wide = true;
            if (sp.narrowText) wide = false;
            int c = va_arg(a.ap, int);
            const char16_t unit = wide ? static_cast<char16_t>(c) : static_cast<unsigned char>(c);
            // The body is one unit even when the character is 0, so the result can hold a zero
            // unit in its middle. Precision has no effect here.
            std::basic_string<Ch> body(1, FromUnit<Ch>(unit));
            Field(out, body, sp);
            break;
        }
        case Ch('s'):
        case Ch('S'): {
            bool wide = kWide<Ch> ? (conv == Ch('s')) : (conv == Ch('S'));
            if (sp.wideText) wide = true;
            if (sp.narrowText) wide = false;
            // Only one of the two pointers is fetched, and the other is passed as null; a null
            // argument therefore reaches Text as two nulls.
            if (wide)
                Text(out, sp, va_arg(a.ap, const char16_t*), static_cast<const char*>(nullptr));
            else
                Text(out, sp, static_cast<const char16_t*>(nullptr), va_arg(a.ap, const char*));
            break;
        }
        case Ch('f'):
        case Ch('F'):
        case Ch('e'):
        case Ch('E'):
        case Ch('g'):
        case Ch('G'):
        case Ch('a'):
        case Ch('A'):
            Floating(out, sp, va_arg(a.ap, double), static_cast<char>(conv));
            break;
        case Ch('n'):
            // Writing through an argument pointer is never wanted; the argument is skipped.
            (void)va_arg(a.ap, void*);
            break;
        default:
            out.push_back(conv); // unknown conversion: the character itself, as wsprintf does
            break;
        }
    }
    return out;
}

// Copies into a caller's buffer of cch units; -1 when the text had to be cut.
template <class Ch> int Bounded(Ch* dst, size_t cch, const std::basic_string<Ch>& s) {
    if (!dst || cch == 0) return -1;
    if (s.size() < cch) {
        std::memcpy(dst, s.data(), s.size() * sizeof(Ch));
        dst[s.size()] = 0;
        return static_cast<int>(s.size());
    }
    std::memcpy(dst, s.data(), (cch - 1) * sizeof(Ch));
    dst[cch - 1] = 0;
    return -1;
}

} // namespace

// The buffer's size is not passed in, so out must have room for up to 1024 units. Longer text is
// cut to 1023 units plus the terminator, and the count returned is that of the cut text.
int wvsprintf(WCHAR* out, const WCHAR* fmt, va_list args) {
    if (!out) return 0;
    std::u16string s = Engine<char16_t>(fmt, args);
    size_t n = s.size() < kWsprintfMax ? s.size() : kWsprintfMax - 1;
    std::memcpy(out, s.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return static_cast<int>(n);
}

int wsprintf(WCHAR* out, const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintf(out, fmt, ap);
    va_end(ap);
    return n;
}

// Formats the whole text first and only then fits it to the buffer, so a cut never changes which
// arguments are read.
int vswprintf_s16(WCHAR* out, size_t cchOut, const WCHAR* fmt, va_list args) {
    return Bounded(out, cchOut, Engine<char16_t>(fmt, args));
}

int swprintf_s16(WCHAR* out, size_t cchOut, const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vswprintf_s16(out, cchOut, fmt, ap);
    va_end(ap);
    return n;
}

int sprintf_ms(char* out, size_t cbOut, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = Bounded(out, cbOut, Engine<char>(fmt, ap));
    va_end(ap);
    return n;
}

namespace plat {

// The string versions have no length limit of their own; the text grows as the directives need.
std::u16string VFormatW(const WCHAR* fmt, va_list args) { return Engine<char16_t>(fmt, args); }

std::u16string FormatW(const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string s = Engine<char16_t>(fmt, ap);
    va_end(ap);
    return s;
}

std::string VFormatA(const char* fmt, va_list args) { return Engine<char>(fmt, args); }

std::string FormatA(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The list can be ended right after this because the returned string owns its characters.
    std::string s = Engine<char>(fmt, ap);
    va_end(ap);
    return s;
}

} // namespace plat
