// RDS group decoding into the station record, with the groups the simulated tuner sends as the
// source of truth for the bit layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "radio/RdsDecoder.h"

namespace {

// Feeds hand-built groups to RdsParse and checks the record they leave, then tests the AF codes,
// the PS filter, the radio text and the PTY names separately. Within a test the record and the
// text state carry over from one group to the next, so the order of the groups is part of what is
// tested. Here the segment goes into the low bits of block B, TA into bit 0x10, and the two name
// characters into block D, first one in the high byte. The last test takes its groups from the
// simulated tuner instead.
RdsGroupBlocks G0A(int seg, WORD c, const char* two, bool ta = false, WORD errors = 0) {
    return RdsGroupBlocks{0xD313, RdsBlockB(RDS_GROUP_0A, true, 10, (ta ? 0x10 : 0) | seg), c,
                          WORD(BYTE(two[0]) << 8 | BYTE(two[1])), errors};
}

TEST(RdsParse, Group0AFillsFlagsPsAndAfByMethodA) {
    RdsDatabaseRecord r{};
    RdsTextState t;
    ASSERT_TRUE(RdsParse(94500000, G0A(0, 0xE305, "PO", true), &r, &t));
    EXPECT_EQ(94500000u, r.dwFreq);
    EXPECT_EQ(0xD313, r.wPI);
    EXPECT_EQ(1, r.bTP);
    EXPECT_EQ(1, r.bTA);
    EXPECT_EQ(10, r.bPTY);
    // Block C was 0xE305: 0xE3 is 227, so 227 - 224 announces three alternatives, and the low byte
    // 5 is already the first of them.
    EXPECT_EQ(3, r.bAFTotal);
    ASSERT_EQ(1, r.bAFCount);
    EXPECT_EQ(5, r.byAF[0]); // 88.0 MHz
    EXPECT_EQ(0, std::memcmp(r.szPS, "PO", 2));

    // The rows run on one record, so their order matters: 0x0809 is refused only because 0x0707
    // has filled the third place.
    struct {
        WORD c;
        int count;
        const char* why;
    } steps[] = {
        {0x0506, 2, "5 is held already; 6 is new"},
        {0x0707, 3, "7 once"},
        {0x0809, 3, "the total of three is reached"},
        {0xCDCD, 3, "205 is a filler"},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(RdsParse(94500000, G0A(1, s.c, "P "), &r, &t));
        EXPECT_EQ(s.count, r.bAFCount) << s.why;
    }
    // The codes stand in order of arrival, with no gap for the duplicates.
    EXPECT_EQ(0, std::memcmp(r.byAF, "\x05\x06\x07", 3));
}

TEST(RdsParse, TheByteAfterCode250IsAnLfMfFrequencyAndNoFmAlternative) {
    RdsDatabaseRecord r{};
    RdsTextState t;
    // Four alternatives: 88.0 MHz, an MF frequency (code 80 would read as 95.5 MHz), 88.1, 88.2.
    for (WORD c : {WORD(0xE405), WORD(0xFA50), WORD(0x0607)})
        ASSERT_TRUE(RdsParse(94500000, G0A(0, c, "P "), &r, &t));
    // The total is the announced 0xE4 - 224 = 4 and includes the MF entry, while the count covers
    // only the stored FM codes. A complete list can therefore hold fewer codes than its total.
    EXPECT_EQ(4, r.bAFTotal);
    ASSERT_EQ(3, r.bAFCount);
    EXPECT_EQ(0, std::memcmp(r.byAF, "\x05\x06\x07", 3));
}

TEST(RdsParse, AChangeOfTheTextFlagStartsANewText) {
    // The text flag uses the same bit 0x10 that carries TA in a 0A group. Four characters travel
    // in blocks C and D, high byte first.
    auto rt2A = [](bool b, int seg, const char* four) {
        return RdsGroupBlocks{0xD313, RdsBlockB(RDS_GROUP_2A, false, 0, (b ? 0x10 : 0) | seg),
                              WORD(BYTE(four[0]) << 8 | BYTE(four[1])),
                              WORD(BYTE(four[2]) << 8 | BYTE(four[3])), 0};
    };
    RdsDatabaseRecord r{};
    RdsTextState t;
    for (int seg = 0; seg < 4; ++seg)
        ASSERT_TRUE(RdsParse(1, rt2A(false, seg, "ABCDEFGHIJKLMNOP" + 4 * seg), &r, &t));
    // Segment 1 covers bytes 4 to 7, so only EFGH is replaced.
    ASSERT_TRUE(RdsParse(1, rt2A(false, 1, "efgh"), &r, &t));
    EXPECT_EQ(0, std::memcmp(r.szRT, "ABCDefghIJKLMNOP", 16)) << "the same flag goes on filling in";
    // The new text's second segment arrives first: nothing of the old text is left around it.
    ASSERT_TRUE(RdsParse(1, rt2A(true, 1, "wxyz"), &r, &t));
    // The unlisted elements are zero, so the comparison also fails if bytes 8 to 15 still hold the
    // old text.
    const char expect[16] = {0, 0, 0, 0, 'w', 'x', 'y', 'z'};
    EXPECT_EQ(0, std::memcmp(r.szRT, expect, 16));
    // 2B groups carry the same flag; a damaged block D still tells the flag.
    RdsGroupBlocks b{0xD313, RdsBlockB(RDS_GROUP_2B, false, 0, 0), 0xD313, 0x4869, RDS_ERR_D};
    // Flag 0 differs from the flag 1 of the group before, which clears the text although block D
    // gives no characters.
    ASSERT_TRUE(RdsParse(1, b, &r, &t));
    EXPECT_EQ(0, r.szRT[4]) << "the flag went back to A";
    // The same group with block D intact: the flag no longer changes, and 0x48 0x69 land in
    // segment 0.
    b.wErrors = 0;
    ASSERT_TRUE(RdsParse(1, b, &r, &t));
    EXPECT_EQ(0, std::memcmp(r.szRT, "Hi", 2));
}

// RdsParse returns false when block A or B is damaged. With both intact it returns true, even if C
// and D are damaged or the group type adds nothing to the record.
TEST(RdsParse, DamagedBlocksAndOtherGroups) {
    RdsDatabaseRecord r{};
    RdsTextState t;
    // A marker that differs from the PI in the groups below, so any write to the field shows.
    r.wPI = 0xFFFF;
    EXPECT_FALSE(RdsParse(1, G0A(0, 0, "AB", false, RDS_ERR_A), &r, &t));
    EXPECT_EQ(0xFFFF, r.wPI) << "a damaged block A leaves the PI";
    EXPECT_FALSE(RdsParse(1, G0A(0, 0, "AB", false, RDS_ERR_B), &r, &t));
    EXPECT_EQ(0xD313, r.wPI) << "a damaged block B still gives the PI";
    // A damaged block D keeps the PS; a damaged C keeps the AF list.
    ASSERT_TRUE(RdsParse(1, G0A(0, 0xE105, "XY", false, RDS_ERR_D | RDS_ERR_C), &r, &t));
    EXPECT_EQ(0, r.szPS[0]);
    // Block C held 0xE105, one announced alternative with code 5, which would have made the count
    // 1.
    EXPECT_EQ(0, r.bAFCount);

    // 2A: four characters a segment; 2B: two.
    RdsGroupBlocks rt{0xD313, RdsBlockB(RDS_GROUP_2A, false, 0, 2), 0x4142, 0x4344, 0};
    ASSERT_TRUE(RdsParse(1, rt, &r, &t));
    // Segment 2 of a 2A text starts at 2 * 4 = 8.
    EXPECT_EQ(0, std::memcmp(r.szRT + 8, "ABCD", 4));
    rt.wErrors = RDS_ERR_C;
    rt.wB = RdsBlockB(RDS_GROUP_2A, false, 0, 3);
    ASSERT_TRUE(RdsParse(1, rt, &r, &t));
    EXPECT_EQ(0, r.szRT[12]) << "2A needs both C and D";
    // The segment number has four bits: 31 & 15 is 15, and at two characters a segment it starts
    // at byte 30, the last pair of the 64-byte text's first half.
    RdsGroupBlocks rtb{0xD313, RdsBlockB(RDS_GROUP_2B, false, 0, 31 & 15), 0xD313, 0x5859, 0};
    ASSERT_TRUE(RdsParse(1, rtb, &r, &t));
    EXPECT_EQ(0, std::memcmp(r.szRT + 30, "XY", 2));
    RdsGroupBlocks other{0xD313, RdsBlockB(RDS_GROUP_14A, false, 0, 0), 0x1111, 0x2222, 0};
    // The 14A group repeats the PI, TP and PTY of the group before it, so an unchanged record
    // means that its blocks C and D were left out.
    RdsDatabaseRecord before = r;
    ASSERT_TRUE(RdsParse(1, other, &r, &t));
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
}

// AF codes of method A as the RDS standard's table gives them: code = (f - 87.5 MHz) / 0.1 MHz for
// 1..204 (87.6 to 107.9 MHz), 0 is not used, 205 is the filler, 224 + n announces n frequencies.
TEST(RdsAf, CodesOfTheStandardsTable) {
    struct Row {
        DWORD hz;
        int code;
    } rows[] = {
        {87600000, 1},    {87700000, 2},    {88000000, 5},    {91700000, 42},   {95200000, 77},
        {100000000, 125}, {101100000, 136}, {104100000, 166}, {107900000, 204},
    };
    // Both directions are checked for each row, so the two functions must stay inverses: 95.2 MHz
    // gives (95.2 - 87.5) / 0.1 = 77, and 77 gives 95.2 MHz again.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hz);
        EXPECT_EQ(r.code, RdsAfCode(r.hz));
        EXPECT_EQ(r.hz, RdsAfHz(r.code));
    }
    // Outside the band there is no code: 0, which the standard reserves as "not to be used".
    for (DWORD hz : {87500000u, 108000000u, 76000000u, 0u})
        EXPECT_EQ(0, RdsAfCode(hz)) << hz;
    EXPECT_EQ(205, RDS_AF_FILLER);
    EXPECT_EQ(224, RDS_AF_COUNT_BASE) << "224: no AF exists; 225 to 249: 1 to 25 AFs follow";
}

TEST(RdsPsFilter, ShownOnlyAfterTheSameBytesTwiceAndTrimmed) {
    CRdsPsFilter f;
    // Eight characters of a name and the terminator.
    WCHAR out[9];
    const BYTE news[] = "NEWS    ";
    const BYTE other[] = "  RADIO ";
    EXPECT_EQ(CRdsPsFilter::kNothing, f.Update(news, 8, false, out));
    EXPECT_EQ(CRdsPsFilter::kShow, f.Update(news, 8, false, out));
    EXPECT_EQ(std::u16string(u"NEWS"), out);
    EXPECT_EQ(CRdsPsFilter::kNothing, f.Update(news, 8, false, out)) << "already shown";
    EXPECT_EQ(CRdsPsFilter::kNothing, f.Update(other, 8, false, out));
    EXPECT_EQ(CRdsPsFilter::kShow, f.Update(other, 8, false, out));
    EXPECT_EQ(std::u16string(u"RADIO"), out);
    const BYTE empty[8] = {};
    // A single sighting of eight zero bytes does not take the shown name away.
    EXPECT_EQ(CRdsPsFilter::kNothing, f.Update(empty, 8, false, out));
    EXPECT_EQ(CRdsPsFilter::kClear, f.Update(nullptr, 0, false, out));
    // Windows-1251 for a Russian interface.
    const BYTE cyr[] = {0xD0, 0xC0, 0xC4, 0xC8, 0xCE, ' ', ' ', ' '};
    // This call is only the first sighting, so its result is not looked at. The flag true selects
    // the Cyrillic code page, where one byte still gives one character.
    f.Update(cyr, 8, true, out);
    ASSERT_EQ(CRdsPsFilter::kShow, f.Update(cyr, 8, true, out));
    EXPECT_EQ(std::u16string(u"РАДИО"), out);
}

TEST(RdsRadioText, EndsAtCarriageReturnWithLineFeedsAsSpacesAndTrailingSpacesGone) {
    struct {
        const char* bytes; // the rest of the 64 is spaces
        const char16_t* shown;
        int n;
        const char* what;
    } rows[] = {
        {"Now:\nHits", u"Now: Hits", 9, "a line feed is a space"},
        {"Short\r long old text tail", u"Short", 5, "the end marker ends it"},
        {"Now:\r\nHits", u"Now:", 4, "nothing after the end marker"},
        {"Hits  \rold", u"Hits", 4, "spaces before the end go"},
        {"\rold text", u"", 0, "an empty text"},
        {"", u" ", 1, "never trimmed past the first character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BYTE rt[64];
        // Spaces fill the buffer and the copy leaves out the string's terminator, so the end must
        // come from the text itself. For "Hits  \rold" the carriage return ends it and the two
        // spaces before it go, which leaves 4.
        std::memset(rt, ' ', 64);
        std::memcpy(rt, row.bytes, std::strlen(row.bytes));
        WCHAR out[RDS_RT_CHARS + 1];
        EXPECT_EQ(row.n, RdsRadioText(rt, out));
        EXPECT_EQ(std::u16string(row.shown), out);
    }
    BYTE zero[64] = {};
    WCHAR out[RDS_RT_CHARS + 1];
    // A zero byte at the start gives an empty text, whereas 64 spaces give one space.
    EXPECT_EQ(0, RdsRadioText(zero, out));
}

TEST(RdsPty, Names) {
    EXPECT_EQ(std::u16string(u"None"), GetPtyName(0));
    EXPECT_EQ(std::u16string(u"Pop Music"), GetPtyName(10));
    EXPECT_EQ(std::u16string(u"Alarm"), GetPtyName(31));
    // 255 lies outside the broadcast range of 0 to 31 but has a name of its own; other values
    // outside the range, such as 32 and -1, get the fallback.
    EXPECT_EQ(std::u16string(u"All Type"), GetPtyName(255));
    EXPECT_EQ(std::u16string(u"Unknown PTY"), GetPtyName(32));
    EXPECT_EQ(std::u16string(u"Unknown PTY"), GetPtyName(-1));
}

} // namespace

#include "sim/mcu/Tuner.h"

namespace {

// What the virtual unit's tuner sends decodes into the station it describes.
TEST(RdsParse, TheSimulatedTunersGroupsDecodeIntoItsStation) {
    sim::TunerStation s;
    s.pi = 0xD3C2;
    s.ps = "ANTENNE";
    s.pty = 10;
    s.tp = true;
    s.af = {104100000, 91700000};
    s.rt = {"Traffic: A9 clear"};
    RdsDatabaseRecord r{};
    RdsTextState t;
    // The group number n drives what the simulator sends, and 64 consecutive groups are enough
    // here for the name, both AFs and the text.
    for (unsigned long long n = 0; n < 64; ++n)
        ASSERT_TRUE(RdsParse(91700000, sim::TunerSimulator::GroupFor(s, n, 0), &r, &t));
    EXPECT_EQ(0xD3C2, r.wPI);
    // The seven letters arrive padded with a space to the eight bytes of a PS name.
    EXPECT_EQ(0, std::memcmp(r.szPS, "ANTENNE ", 8));
    EXPECT_EQ(2, r.bAFTotal);
    ASSERT_EQ(2, r.bAFCount);
    EXPECT_EQ(166, r.byAF[0]); // 104.1 MHz
    EXPECT_EQ(42, r.byAF[1]);  // 91.7 MHz
    WCHAR rt[RDS_RT_CHARS + 1];
    ASSERT_GT(RdsRadioText(reinterpret_cast<const BYTE*>(r.szRT), rt), 0);
    // Only the 17 characters of the sent text are compared; what may follow them is left open.
    EXPECT_EQ(std::u16string(u"Traffic: A9 clear"), std::u16string(rt).substr(0, 17));
}

} // namespace
