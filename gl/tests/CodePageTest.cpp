/*
 * Checks the conversion of GBK, Windows-1251 and UTF-8 bytes to 16-bit text, the table that pairs
 * GBK codes with Unicode, the pinyin initial of a character, and the splitting of paths into title
 * and extension. The table is checked at its segment edges and then entry by entry against iconv.
 * The converters write into a buffer of the caller, whose capacity counts the terminator, so 3
 * units hold two characters. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "gl/CodePage.h"

namespace {

std::u16string Gbk(const std::vector<uint8_t>& bytes, int srcLen, int cch = 64)
{
    // The buffer is filled with a non-zero value so that the terminator has to come from
    // GbkToWide; zeroed memory would hide a missing one.
    std::vector<WCHAR> out(size_t(cch) + 1, 0x7777);
    GbkToWide(reinterpret_cast<const char*>(bytes.data()), srcLen, out.data(), cch);
    return std::u16string(out.data());
}

TEST(CodePage, GbkTableHasItsFiveSegments)
{
    // The segments start at indices 0, 6763, 20902, 21077 and 21147. The rows also take the last
    // entry before the second and third starts, and the last of all, to catch a shift by one at a
    // join.
    ASSERT_EQ(GbTableSize(), 21180);
    const struct {
        int k;
        WORD code;
    } starts[] = {{0, 0xB0A1}, {6762, 0xF7FE}, {6763, 0x8140}, {20901, 0xFD9B}, {20902, 0xA4A1},
                  {21077, 0xA1A2}, {21147, 0xA7A1}, {21179, 0xA7C1}};
    for (const auto& s : starts) EXPECT_EQ(GbIndexToCode(s.k), s.code) << s.k;
    EXPECT_EQ(GbIndexToUnicode(0), 0x554A);
    // An index outside the table gives 0, while a failed search gives -1, because 0 is a valid
    // index there.
    EXPECT_EQ(GbIndexToUnicode(-1), 0);
    EXPECT_EQ(GbIndexToUnicode(21180), 0);
    EXPECT_EQ(GbIndexToCode(21180), 0);
    EXPECT_EQ(GbCodeToIndex(nullptr), -1);
    const BYTE noEntry[2] = {0xA1, 0x40};
    EXPECT_EQ(GbCodeToIndex(noEntry), -1);
    EXPECT_EQ(UnicodeToGbIndex(u'A'), -1);
}

// Every pair agrees with the system's code page 936 and is found again both ways.
TEST(CodePage, EveryPairIsStandardGbkBothWays)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int k = 0; k < GbTableSize(); ++k) {
        const WORD code = GbIndexToCode(k);
        // The lead byte is the high half of the code: 0xB0A1 is the bytes B0, A1.
        const BYTE bytes[2] = {BYTE(code >> 8), BYTE(code)};
        char in[2] = {char(bytes[0]), char(bytes[1])}, out[4];
        char* ip = in;
        char* op = out;
        size_t il = 2, ol = 4;
        // Resets the converter's state, so one entry cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1)) << k;
        // UTF-16LE puts the low byte first. The casts to uint8_t keep a negative char from
        // spreading its sign into the upper bits.
        ASSERT_EQ(GbIndexToUnicode(k), WCHAR(uint8_t(out[0]) | uint8_t(out[1]) << 8)) << k;
        ASSERT_EQ(GbCodeToIndex(bytes), k);
        // Finding k itself again, by code and by character, also proves that no two entries share
        // either one.
        ASSERT_EQ(UnicodeToGbIndex(GbIndexToUnicode(k)), k);
    }
    iconv_close(cd);
}

TEST(CodePage, GbkToWide)
{
    // The length of 4 counts the terminator. The escape takes exactly four hex digits, so the last
    // A is a letter of its own.
    EXPECT_EQ(Gbk({0xB0, 0xA1, 0x41, 0}, 4), u"\u554AA");
    EXPECT_EQ(Gbk({0xA1, 0x40, 0x42, 0}, 4), u"B"); // no entry: dropped
    EXPECT_EQ(Gbk({0xB0, 0xA1, 0xB0, 0xA2, 0xB0, 0xA3, 0}, 7, 3), u"\u554A\u963F");
    EXPECT_EQ(Gbk({0x41, 0xB0, 0}, 3), u"A"); // a lead byte before the terminator ends the text
    EXPECT_EQ(Gbk({0x41, 0x42, 0x43, 0}, 2), u"A"); // at most srcLen - 1 units
    EXPECT_EQ(Gbk({0xD6, 0xD0, 0xCE, 0xC4, 0}, 5), u"\u4E2D\u6587");
    // Never reads past the source: a lead byte in the last byte of an unterminated buffer.
    auto* exact = new char[2]{'A', char(0xB0)};
    WCHAR out[8];
    // The length covers the whole allocation and there is no terminator to stop at. The lone lead
    // byte is dropped, and a memory checker would report a read of a third byte.
    GbkToWide(exact, 2, out, 8);
    EXPECT_EQ(std::u16string(out), u"A");
    delete[] exact;
    GbkToWide(nullptr, 4, out, 8); // nothing happens
}

TEST(CodePage, Windows1251)
{
    WCHAR out[8];
    const char text[] = "\xC0\xE1\x98\x88z";
    // The final 1 selects Windows-1251. Byte 0x98, which has no character there, comes through as
    // U+0098.
    AnsiToWide(text, 6, out, 8, 1);
    EXPECT_EQ(std::u16string(out), u"\u0410\u0431\u0098\u20ACz");
    AnsiToWide("\xB0\xA1", 3, out, 8, 0); // any other flag: GBK
    EXPECT_EQ(std::u16string(out), u"\u554A");
    AnsiToWide("\xC0\xE1\xE2", 4, out, 3, 1);
    EXPECT_EQ(std::u16string(out), u"\u0410\u0431");
}

TEST(CodePage, Utf8ToWide)
{
    // The consumed count is in source bytes, without the terminator. A sequence cut short or
    // without room is not counted, so a caller can resume at its lead byte; a stray or malformed
    // byte is skipped and counted. U+1F600 needs two units, so with capacity 3 it no longer fits
    // after the a.
    const struct {
        std::string in;
        int srcLen; // -1: up to the terminator
        int cch;
        std::u16string out;
        int consumed;
    } cases[] = {
        {"abc", -1, 16, u"abc", 3},
        {"\xC3\xA9", -1, 16, u"\u00E9", 2},
        {"\xE4\xB8\xAD", -1, 16, u"\u4E2D", 3},
        {"\xF0\x9F\x98\x80", -1, 16, u"\U0001F600", 4},            // surrogate pair
        {"\x80" "a", -1, 16, u"a", 2},                                // stray continuation skipped
        {"a\xE4\xB8", -1, 16, u"a", 1},                               // cut by the terminator
        {"a\xE4\xB8\xAD", 3, 16, u"a", 1},                            // cut by the source length
        {"\xE4\xB8\xAD" "b", 3, 16, u"\u4E2D", 3},                    // bounded by the source length
        {"a\xF0\x9F\x98\x80", -1, 3, u"a", 1},                        // no room for both halves
        {"abcdef", -1, 4, u"abc", 3},                                 // capacity
        {"\xE4" "AB", -1, 16, u"AB", 3},                              // lead without continuations
        {"\xF8\x88\x80\x80" "x", -1, 16, u"\uFFFD" "x", 5},          // no such code point
        {"\xF4\x90\x80\x80", -1, 16, u"\uFFFD", 4},                  // above U+10FFFF
    };
    for (const auto& c : cases) {
        std::vector<char> src(c.in.begin(), c.in.end());
        // Only a negative length relies on a terminator; with an explicit length none is added, so
        // the function has to stop by the count.
        if (c.srcLen < 0) src.push_back(0);
        WCHAR out[32];
        const int consumed = Utf8ToWide(src.data(), c.srcLen, out, c.cch);
        EXPECT_EQ(std::u16string(out), c.out) << c.in;
        EXPECT_EQ(consumed, c.consumed) << c.in;
    }
}

TEST(CodePage, PinyinInitials)
{
    // For table characters, q is (lead - 0xA0) * 100 + (trail - 0xA0): 0xC6DA gives 38 and 58, so
    // 3858. Accented Latin letters give their base letter with code 0, and '[' marks a character
    // without a reading.
    const struct {
        WCHAR ch;
        char initial;
        WORD code;
    } cases[] = {
        {u'a', 'A', 0},      {u'Z', 'Z', 0},      {u'5', '5', 0},      {u'-', '-', 0},
        {0x00E9, 'E', 0},    {0x0160, 'S', 0},    {0x00DF, 0, 0},      {0x008A, 'S', 0},
        {0x01FF, 'O', 0},    {0x0233, 'Y', 0},    {0x20AC, 0, 0},
        {0x554A, 'A', 0xB0A1}, // q = 1601
        {0x5E84, 'Z', 0xD7AF}, // q = 5515
        {0x671F, 'Q', 0xC6DA}, // q = 3858, the Q threshold itself
        {0x4E2D, 'Z', 0xD6D0}, {0x5317, 'B', 0xB1B1}, {0x4EAC, 'J', 0xBEA9},
        {0x4E2B, 'Y', 0xD1BE}, // level 1 although late in Unicode
        {0x4E8D, 'C', 0xD8A1}, // first level-2 character
        {0x4E28, '[', 0xD8AD}, // a radical without a reading
        {0x8279, '[', 0xDCB3}, {0x6C35, '[', 0xE3DF},
        {0x9F44, 'Z', 0xF7FE}, // last level-2 character
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a code of 0 must have been written by the call.
        WORD code = 0x1234;
        EXPECT_EQ(GetPinyinInitial(c.ch, &code), c.initial) << std::hex << unsigned(c.ch);
        EXPECT_EQ(code, c.code) << std::hex << unsigned(c.ch);
    }
    EXPECT_EQ(GetPinyinInitial(0x3042), char(0xA2)) << "kana (A4A2): the trail byte as a character";
}

TEST(CodePage, FileNameParts)
{
    WCHAR out[64];
    EXPECT_TRUE(GetFileExt(u"\\USB Disk\\Music\\song.MP3", out, 64));
    EXPECT_EQ(std::u16string(out), u"MP3");
    // A short buffer cuts the extension but the call still succeeds.
    EXPECT_TRUE(GetFileExt(u"\\a\\song.MP3", out, 3));
    EXPECT_EQ(std::u16string(out), u"MP");
    EXPECT_FALSE(GetFileExt(u"\\USB Disk\\README", out, 64));
    EXPECT_FALSE(GetFileExt(nullptr, out, 64));

    // The title runs from the last backslash to the last dot after it, so a.b.mp3 gives a.b.
    // Without a backslash the call fails, even for a plain file name.
    const struct {
        const char16_t* path;
        BOOL ok;
        std::u16string title;
    } titles[] = {
        {u"\\USB Disk\\song.mp3", TRUE, u"song"},
        {u"\\USB Disk\\a.b.mp3", TRUE, u"a.b"},
        {u"\\USB Disk\\dir.x\\README", TRUE, u"README"}, // a dot above the name does not count
        {u"song.mp3", FALSE, u""},
        {u"", FALSE, u""},
    };
    for (const auto& t : titles) {
        out[0] = 0;
        EXPECT_EQ(GetFileTitle(t.path, out, 64), t.ok);
        // After a failure the buffer's content is left unchecked, so callers should rely on the
        // result and not on the text.
        if (t.ok) {
            EXPECT_EQ(std::u16string(out), t.title);
        }
    }
    EXPECT_FALSE(GetFileTitle(nullptr, out, 64));
    EXPECT_TRUE(GetFileTitle(u"\\x\\abcdef.mp3", out, 4));
    EXPECT_EQ(std::u16string(out), u"abc");
}

} // namespace
