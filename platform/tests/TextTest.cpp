/*
 * Checks the UTF-16 text helpers against short literals, with no state shared between the tests:
 * conversion to and from UTF-8, bounded copying, comparing, searching and number parsing.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

namespace {

TEST(Text, Utf8RoundTripAndReplacement) {
    // Four characters but five UTF-16 units, as U+1F600 needs a surrogate pair; in UTF-8 they take
    // 1 + 2 + 3 + 4 = 10 bytes.
    const std::u16string s = u"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(plat::ToUtf8(s), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
    EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(s)), s);
    // Unpaired surrogates and broken sequences become U+FFFD.
    EXPECT_EQ(plat::ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
    EXPECT_EQ(plat::FromUtf8("\xe4\xb8"), u"\uFFFD");         // truncated at the end
    EXPECT_EQ(plat::FromUtf8("\xc0\x80z"), u"\uFFFDz");        // overlong
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(plat::FromUtf8("\xff" "a"), u"\uFFFDa");
    EXPECT_EQ(plat::FromUtf8("\xed\xa0\x80"), u"\uFFFD");      // encoded surrogate
    EXPECT_EQ(plat::ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
    EXPECT_EQ(plat::FromAscii("\xe9z"), u"\u00e9z");
}

TEST(Text, CopyAndConcatAreBounded) {
    WCHAR buf[4];
    // The size counts the terminator, so 4 units keep three letters and the rest is cut off.
    wcscpy_s16(buf, 4, u"abcdef");
    EXPECT_EQ(std::u16string(buf), u"abc");
    wcscpy_s16(buf, 4, u"a");
    wcscat_s16(buf, 4, u"bcd");
    EXPECT_EQ(std::u16string(buf), u"abc");
    // The filler shows both effects of a count of 4: units 2 and 3 are padded with zeros, and unit
    // 4 is not touched.
    WCHAR pad[5] = {u'#', u'#', u'#', u'#', u'#'};
    wcsncpy16(pad, u"ab", 4);
    EXPECT_EQ(pad[1], u'b');
    EXPECT_EQ(pad[2], 0);
    EXPECT_EQ(pad[3], 0);
    EXPECT_EQ(pad[4], u'#');
    EXPECT_EQ(wcsnlen16(u"abcdef", 3), 3u);
    EXPECT_EQ(wcslen16(nullptr), 0u);
}

TEST(Text, CompareAndSearch) {
    EXPECT_EQ(wcscmp16(u"abc", u"abc"), 0);
    EXPECT_LT(wcscmp16(u"abc", u"abd"), 0);
    EXPECT_GT(wcscmp16(u"abcd", u"abc"), 0);
    EXPECT_EQ(wcsicmp16(u"Software\\QUORELUI", u"software\\quorelui"), 0);
    EXPECT_NE(wcsicmp16(u"\u00e9", u"\u00c9"), 0); // ASCII folding only
    EXPECT_EQ(wcsnicmp16(u"ABCx", u"abcy", 3), 0);
    EXPECT_EQ(wcsncmp16(u"abx", u"aby", 2), 0);
    const WCHAR* p = u"a\\b\\c";
    EXPECT_EQ(wcschr16(p, u'\\'), p + 1);
    EXPECT_EQ(wcsrchr16(p, u'\\'), p + 3);
    EXPECT_EQ(wcschr16(p, u'z'), nullptr);
    EXPECT_EQ(wcsstr16(p, u"b\\"), p + 2);
    EXPECT_EQ(wcsstr16(p, u"bb"), nullptr);
}

TEST(Text, NumberParsing) {
    WCHAR* end = nullptr;
    const WCHAR* s = u"  -123xyz";
    EXPECT_EQ(wcstol16(s, &end, 10), -123);
    // Two spaces, the sign and three digits make 6 units, so end rests on the "x".
    EXPECT_EQ(end, s + 6);
    EXPECT_EQ(wcstol16(u"0x1F", nullptr, 0), 31);
    EXPECT_EQ(wcstol16(u"ff", nullptr, 16), 255);
    // Base 0 takes the leading 0 as octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(wcstol16(u"017", nullptr, 0), 15);
    const WCHAR* none = u"abc";
    EXPECT_EQ(wcstol16(none, &end, 10), 0);
    // Without a digit, end goes back to the start of the text, which tells this 0 from a parsed
    // one.
    EXPECT_EQ(end, none);
    EXPECT_EQ(wtoi16(u"42"), 42);
    EXPECT_EQ(wtoi16(nullptr), 0);
    EXPECT_DOUBLE_EQ(wtof16(u"0.75"), 0.75);
}

} // namespace
