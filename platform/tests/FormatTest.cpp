/*
 * Checks the printf-style formatter in its 16-bit and 8-bit forms, both the calls that return a
 * string and the ones that write into a caller's buffer. Wide results pass through one UTF-8
 * helper so that they compare with, and print as, plain string literals. A table covers
 * conversions, flags, widths and precisions; the tests after it cover the 8-bit form, truncation
 * and length limits. The tests share no state.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/Format.h"
#include "platform/Text.h"

namespace {

std::string U8(const std::u16string& s) { return plat::ToUtf8(s); }

struct WideCase {
    std::u16string got;
    std::string want;
};

TEST(Format, WideTableOfFormats) {
    // Typed nulls, so that each argument has the pointer type its conversion reads.
    const WCHAR* nullW = nullptr;
    const char* nullA = nullptr;
    const WideCase cases[] = {
        {plat::FormatW(u"%s|%S", u"wide", "narrow"), "wide|narrow"},
        {plat::FormatW(u"%hs|%ls|%ws", "h", u"l", u"w"), "h|l|w"},
        {plat::FormatW(u"[%s][%S]", nullW, nullA), "[(null)][(null)]"},
        {plat::FormatW(u"%02d:%02d", 7, 45), "07:45"},
        {plat::FormatW(u"%08X", 0xBEEFu), "0000BEEF"},
        {plat::FormatW(u"%08x", 0xDEADBEEFu), "deadbeef"},
        {plat::FormatW(u"[%-5s]", u"ab"), "[ab   ]"},
        {plat::FormatW(u"[%5s]", u"ab"), "[   ab]"},
        {plat::FormatW(u"[%.2s]", u"abcdef"), "[ab]"},
        {plat::FormatW(u"%.2f", 3.14159), "3.14"},
        {plat::FormatW(u"%.2f", -0.5), "-0.50"},
        {plat::FormatW(u"%8.3f|%-8.1f|", 2.5, 2.5), "   2.500|2.5     |"},
        {plat::FormatW(u"%d %i", -42, INT_MIN), "-42 -2147483648"},
        {plat::FormatW(u"%u", -1), "4294967295"},
        {plat::FormatW(u"%x %X", -1, 255), "ffffffff FF"},
        {plat::FormatW(u"%05d|%-5d|%+d|% d", -42, -42, 42, 42), "-0042|-42  |+42| 42"},
        {plat::FormatW(u"%.3d|%5.3d|%05.3d", 7, 7, 7), "007|  007|  007"},
        {plat::FormatW(u"%#x|%#X|%#o|%#x", 255u, 255u, 8u, 0u), "0xff|0XFF|010|0"},
        {plat::FormatW(u"%ld %lu %lx", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u), 0xABCDu),
         "-5 4000000000 abcd"},
        {plat::FormatW(u"%I64d %lld %I64X", -9000000000LL, 9000000000LL, 0x123456789ABULL),
         "-9000000000 9000000000 123456789AB"},
        {plat::FormatW(u"%hd %hu", 70000, 70000), "4464 4464"},
        {plat::FormatW(u"%c%C%c", u'\u00e9', 'x', u'\u4e2d'), "\u00e9x\u4e2d"},
        {plat::FormatW(u"%3c|%-3c|", u'a', u'b'), "  a|b  |"},
        {plat::FormatW(u"100%%"), "100%"},
        {plat::FormatW(u"%*d|%-*d|%.*s", 4, 1, 4, 2, 3, u"abcdef"), "   1|2   |abc"},
        {plat::FormatW(u"%*d", -4, 1), "1   "},
        {plat::FormatW(u"%p", reinterpret_cast<void*>(0x1234)), "0000000000001234"},
        {plat::FormatW(u"%e", 12345.678), "1.234568e+04"},
        {plat::FormatW(u"%g", 0.0001), "0.0001"},
        {plat::FormatW(u"%s", u"\u4e2d\u6587"), "\u4e2d\u6587"},
        {plat::FormatW(u"%S", "\xe9"), "\u00e9"}, // 8-bit text widens byte by byte
        {plat::FormatW(u"MSG:quorellib:idCurSRC:0x%X\n", 0x10FFFFu), "MSG:quorellib:idCurSRC:0x10FFFF\n"},
        {plat::FormatW(u"%y|%"), "y|"},
    };
    // The index counts from zero: "case 3" is the "%02d:%02d" row.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(U8(cases[i].got), cases[i].want) << "case " << i;
}

TEST(Format, EightBitFormatSwapsTheTextWidths) {
    // Plain %s takes 8-bit text here and %S 16-bit text, the reverse of FormatW; the h and l
    // prefixes name the width outright and mean the same in both.
    EXPECT_EQ(plat::FormatA("%s|%S|%hs|%ls", "narrow", u"wide", "h", u"l"), "narrow|wide|h|l");
    EXPECT_EQ(plat::FormatA("%c%C", 'a', u'b'), "ab");
    EXPECT_EQ(plat::FormatA("%S", u"\u4e2d"), "?"); // no 8-bit form
    EXPECT_EQ(plat::FormatA("%S|%s", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)),
              "(null)|(null)");
    EXPECT_EQ(plat::FormatA("%-4d|%04X", -3, 0xAu), "-3  |000A");
}

TEST(Format, BoundedFormsTruncateAndTerminate) {
    WCHAR buf[6];
    // The filler makes sure that a terminator found later was written by the call.
    for (auto& c : buf) c = u'#';
    // Six units hold five characters and the terminator; a cut text returns -1, not the length it
    // needed.
    EXPECT_EQ(swprintf_s16(buf, 6, u"%s", u"abcdefgh"), -1);
    EXPECT_EQ(U8(buf), "abcde");
    EXPECT_EQ(swprintf_s16(buf, 6, u"%d", 12345), 5);
    EXPECT_EQ(U8(buf), "12345");
    // One digit too many. The buffer reads "12345" as it did before, so the return value is what
    // tells the two calls apart.
    EXPECT_EQ(swprintf_s16(buf, 6, u"%d", 123456), -1);
    EXPECT_EQ(U8(buf), "12345");
    // A size of one leaves room for the terminator alone.
    EXPECT_EQ(swprintf_s16(buf, 1, u"x"), -1);
    EXPECT_EQ(buf[0], 0);

    char a[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(sprintf_ms(a, sizeof a, "%s", "abcdef"), -1);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(sprintf_ms(a, sizeof a, "%S", u"ab"), 2);
    EXPECT_STREQ(a, "ab");
}

TEST(Format, WsprintfCapsAt1024Units) {
    std::u16string big(3000, u'x');
    // Larger than the cap, so that the unit just past it can be checked: 1023 characters, the
    // terminator at index 1023, and index 1024 untouched.
    std::u16string out(2048, u'#');
    int n = wsprintf(out.data(), u"%s", big.c_str());
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(out[1023], 0);
    EXPECT_EQ(out[1024], u'#');

    WCHAR small[32];
    EXPECT_EQ(wsprintf(small, u"%s%s", u"C:\\", u"file.txt"), 11);
    EXPECT_EQ(U8(small), "C:\\file.txt");
}

TEST(Format, FormatWHasNoLimit) {
    std::u16string big(5000, u'y');
    // 5000 characters and the two brackets.
    EXPECT_EQ(plat::FormatW(u"<%s>", big.c_str()).size(), 5002u);
}

} // namespace
