// CQREncoder against the standard: capacity tables, format and version bits, the codewords and the
// module matrix of published examples, the segments chosen, the version at the capacity limits,
// the automatic mask, refusals, and symbols of every kind read back by a real reader (zbarimg).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/QREncoder.h"
#include "gl/tests/QRTestHelpers.h"
#include "platform/testing/TempDir.h"

namespace {

// The encoder is a large object; the tests keep theirs on the heap.
std::unique_ptr<CQREncoder> Make() {
    return std::make_unique<CQREncoder>();
}

// Reads a bit string with the most significant bit first: "101" goes 1, 2, 5. Characters other
// than '1' count as 0.
int Bits(const char* s) {
    int v = 0;
    for (; *s; ++s)
        v = v * 2 + (*s == '1');
    return v;
}

// Levels 0 to 3 are L, M, Q and H. Data codewords exclude error correction, while the totals
// include it: 1-L has 19 of 26, which leaves 7 for correction.
TEST(QREncoder, DataCodewordsPerVersionAndLevel) {
    struct {
        int version, level, data;
    } rows[] = {{1, 0, 19},   {1, 1, 16},    {1, 2, 13},    {1, 3, 9},     {5, 2, 62},    {7, 1, 124},
                {10, 0, 274}, {26, 0, 1370}, {40, 0, 2956}, {40, 1, 2334}, {40, 2, 1666}, {40, 3, 1276}};
    for (const auto& r : rows)
        EXPECT_EQ(CQREncoder::DataCodewords(r.version, r.level), r.data) << r.version << "-" << r.level;
    EXPECT_EQ(CQREncoder::TotalCodewords(1), 26);
    EXPECT_EQ(CQREncoder::TotalCodewords(40), 3706);
}

TEST(QREncoder, FormatAndVersionInformationBits) {
    const char* levelL[8] = {"111011111000100", "111001011110011", "111110110101010", "111100010011101",
                             "110011000101111", "110001100011000", "110110001000001", "110100101110110"};
    // The first five bits hold level and mask, XORed with 10101. For L with mask 0 that is 01000
    // XOR 10101 = 11101; mask 1 gives 11100.
    for (int mask = 0; mask < 8; ++mask)
        EXPECT_EQ(CQREncoder::FormatBits(CQREncoder::LEVEL_L, mask), Bits(levelL[mask])) << mask;
    // Level M with mask 0 has all data bits zero, so the result is the bare XOR pattern.
    EXPECT_EQ(CQREncoder::FormatBits(CQREncoder::LEVEL_M, 0), Bits("101010000010010"));
    EXPECT_EQ(CQREncoder::FormatBits(CQREncoder::LEVEL_Q, 0), Bits("011010101011111"));
    EXPECT_EQ(CQREncoder::FormatBits(CQREncoder::LEVEL_H, 0), Bits("001011010001001"));
    // The first six of the 18 bits are the version itself, here 000111 for 7; the other twelve are
    // its check bits.
    EXPECT_EQ(CQREncoder::VersionBits(7), Bits("000111110010010100"));
    EXPECT_EQ(CQREncoder::VersionBits(8), Bits("001000010110111100"));
    EXPECT_EQ(CQREncoder::VersionBits(40), Bits("101000110001101001"));
}

// Data and error-correction codewords of two worked examples: "01234567" 1-M (the standard's
// annex) and "HELLO WORLD" 1-M.
TEST(QREncoder, CodewordsOfWorkedExamples) {
    // Each list is 16 data codewords followed by 10 for error correction. "01234567" starts 0001
    // (numeric), 0000001000 (8 digits), 0000001100 (012), which packs into 0x10, 0x20, 0x0C; 0xEC
    // and 0x11 alternate as padding.
    struct {
        const char* text;
        std::vector<int> codewords;
    } rows[] = {
        {"01234567", {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC,
                      0x11, 0xEC, 0x11, 0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}},
        {"HELLO WORLD", {32, 91,  11, 120, 209, 114, 220, 77,  67,  64,  236, 17, 236,
                         17, 236, 17, 196, 35,  39,  119, 235, 215, 231, 226, 93, 23}},
    };
    for (const auto& r : rows) {
        auto qr = Make();
        // Version 1 is fixed without extension. The mask can stay automatic because it changes
        // only the modules, not the codewords.
        ASSERT_TRUE(qr->Encode(CQREncoder::LEVEL_M, 1, 0, -1, r.text, 0)) << r.text;
        ASSERT_EQ(qr->GetCodewordCount(), 26);
        std::vector<int> got(qr->GetCodewords(), qr->GetCodewords() + 26);
        EXPECT_EQ(got, r.codewords) << r.text;
    }
}

// The whole matrix of "01234567" 1-M with mask 0, as published.
TEST(QREncoder, ModuleMatrixOfPublishedExample) {
    const char* expected[21] = {"XXXXXXX---XXX-XXXXXXX", "X-----X-XXX---X-----X", "X-XXX-X--XX---X-XXX-X",
                                "X-XXX-X--X-XX-X-XXX-X", "X-XXX-X-XX-XX-X-XXX-X", "X-----X----X--X-----X",
                                "XXXXXXX-X-X-X-XXXXXXX", "---------------------", "X-X-X-X---X-X---X--X-",
                                "XX-X----X-XX-X-X---X-", "---XX-XXX-XX-XXX-XXX-", "XX--XX-X-X-XXX-XX--X-",
                                "--X--XXX-XXX-XXX----X", "--------X-X---X----X-", "XXXXXXX-----X---X---X",
                                "X-----X---X---X--X-XX", "X-XXX-X-XXX-X-X-XXX-X", "X-XXX-X--X-X-X-X-XXX-",
                                "X-XXX-X-XX-X-XXX--X-X", "X-----X----XXX-XXX---", "XXXXXXX-X--X-XXX--X-X"};
    auto qr = Make();
    // The mask is forced to 0 here, since the automatic choice could give another, equally valid
    // matrix.
    ASSERT_TRUE(qr->Encode(CQREncoder::LEVEL_M, 1, 0, 0, "01234567", 0));
    ASSERT_EQ(qr->GetSymbolSize(), 21);
    EXPECT_EQ(qr->GetMask(), 0);
    for (int y = 0; y < 21; ++y) {
        std::string row;
        for (int x = 0; x < 21; ++x)
            row += qr->Module(x, y) ? 'X' : '-';
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

TEST(QREncoder, SegmentsChosen) {
    using M = CQREncoder::Mode;
    struct Seg {
        int mode, length;
        bool operator==(const Seg& o) const { return mode == o.mode && length == o.length; }
    };
    // Lengths count bytes, so two Kanji make 4. The expected splits agree with the bit counts of
    // versions 1 to 9: the 25 characters with 13 digits inside take 151 bits as one alphanumeric
    // run but 46 + 58 + 46 = 150 as three segments. With only 4 digits inside, one run takes 101
    // bits against 120 for three.
    struct {
        const char* what;
        const char* text;
        std::vector<Seg> segments;
    } rows[] = {
        {"capitals and digits: one alphanumeric run", "ABC123", {{M::MODE_ALNUM, 6}}},
        {"lower case is always bytes", "abc", {{M::MODE_BYTE, 3}}},
        {"long digit run inside letters stays numeric",
         "ABCDEF1234567890123GHIJKL",
         {{M::MODE_ALNUM, 6}, {M::MODE_NUMERIC, 13}, {M::MODE_ALNUM, 6}}},
        {"short digit run joins the letters", "ABCDEF1234GHIJKL", {{M::MODE_ALNUM, 16}}},
        {"short digit run between bytes joins them", "abc123def", {{M::MODE_BYTE, 9}}},
        {"long digit run between bytes stays",
         "abc123456789def",
         {{M::MODE_BYTE, 3}, {M::MODE_NUMERIC, 9}, {M::MODE_BYTE, 3}}},
        {"Shift JIS pair", "\x93\xfa\x96\x7b", {{M::MODE_KANJI, 4}}},
        {"digits only", "0123456789", {{M::MODE_NUMERIC, 10}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto qr = Make();
        ASSERT_TRUE(qr->Encode(CQREncoder::LEVEL_L, 0, 1, -1, r.text, 0));
        std::vector<Seg> got;
        for (int i = 0; i < qr->GetSegmentCount(); ++i)
            got.push_back({qr->GetSegmentMode(i), qr->GetSegmentLength(i)});
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(got.size(), r.segments.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].mode, r.segments[i].mode) << i;
            EXPECT_EQ(got[i].length, r.segments[i].length) << i;
        }
    }
    // Mode, count, three pairs; then terminator and padding fill the 19 data codewords.
    auto qr = Make();
    ASSERT_TRUE(qr->Encode(CQREncoder::LEVEL_L, 0, 1, -1, "ABC123", 0));
    EXPECT_EQ(qr->GetVersion(), 1);
    // 0010 | 000000110 | 00111001101 (AB) ...
    EXPECT_EQ(qr->GetCodewords()[0], 0x20);
    // Mode and count take 13 bits, so the first pair starts inside this byte. AB is 10 x 45 + 11 =
    // 461, or 00111001101: its first three bits end 0x31 and the other eight are 0xCD.
    EXPECT_EQ(qr->GetCodewords()[1], 0x31);
    EXPECT_EQ(qr->GetCodewords()[2], 0xCD);
}

TEST(QREncoder, VersionAtTheCapacityLimits) {
    // The limits follow from the bit counts. 1-L has 152 data bits: 41 digits take 4 + 10 + 137 =
    // 151, while 42 take 154 and need version 2. 9-L has 1856: 230 bytes take 4 + 8 + 1840 = 1852,
    // and one more byte passes it.
    struct {
        const char* what;
        int level;
        char fill;
        int length;
        int version; // 0: refused
    } rows[] = {
        {"bytes, 9-L full", 0, 'a', 230, 9},
        {"bytes, one more: next group with 16-bit counts", 0, 'a', 231, 10},
        {"digits, 1-L full", 0, '7', 41, 1},
        {"digits, one more", 0, '7', 42, 2},
        {"alphanumeric, 1-L full", 0, 'Q', 25, 1},
        {"alphanumeric, one more", 0, 'Q', 26, 2},
        {"bytes, 40-L full", 0, 'x', 2953, 40},
        {"bytes, too long for 40-L", 0, 'x', 2954, 0},
        {"digits, 40-L full", 0, '1', 7089, 40},
        {"digits, too long", 0, '1', 7090, 0},
        {"alphanumeric, 40-L full", 0, 'Z', 4296, 40},
        {"alphanumeric, too long", 0, 'Z', 4297, 0},
        {"bytes, 40-H full", 3, 'x', 1273, 40},
        {"bytes, too long for 40-H", 3, 'x', 1274, 0},
        {"far too long", 0, 'x', 100000, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string text(static_cast<size_t>(r.length), r.fill);
        auto qr = Make();
        // A length of 0 makes the encoder take the text up to its terminating zero.
        const BOOL ok = qr->Encode(r.level, 0, 1, -1, text.c_str(), 0);
        EXPECT_EQ(ok, r.version != 0 ? 1 : 0);
        if (ok) {
            EXPECT_EQ(qr->GetVersion(), r.version);
            EXPECT_EQ(qr->GetSymbolSize(), 4 * r.version + 17);
        }
    }
}

TEST(QREncoder, RequestedVersionAndExtension) {
    const std::string hundred(100, 'b'); // needs 5-L
    // A requested version is kept even when a smaller one would do, as with "A" in version 40.
    // When the text does not fit, extend decides between refusal and growing to the first version
    // that holds it.
    struct {
        int version;
        BOOL extend;
        const char* text;
        int result; // 0 refused
    } rows[] = {{5, 0, "HELLO", 5},
                {1, 0, hundred.c_str(), 0},
                {1, 1, hundred.c_str(), 5},
                {12, 0, hundred.c_str(), 12},
                {40, 0, "A", 40}};
    for (const auto& r : rows) {
        auto qr = Make();
        const BOOL ok = qr->Encode(CQREncoder::LEVEL_L, r.version, r.extend, -1, r.text, 0);
        EXPECT_EQ(ok, r.result ? 1 : 0) << r.version;
        if (ok) {
            EXPECT_EQ(qr->GetVersion(), r.result);
        }
    }
}

TEST(QREncoder, InvalidInputIsRefused) {
    auto qr = Make();
    // The refusals are, in order: empty text, null text, a level above 3, a version above 40 and a
    // mask above 7. Each varies one argument from a valid call.
    EXPECT_FALSE(qr->Encode(0, 0, 1, -1, "", 0));
    EXPECT_FALSE(qr->Encode(0, 0, 1, -1, nullptr, 0));
    EXPECT_FALSE(qr->Encode(4, 0, 1, -1, "A", 0));
    EXPECT_FALSE(qr->Encode(0, 41, 1, -1, "A", 0));
    EXPECT_FALSE(qr->Encode(0, 0, 1, 8, "A", 0));
    // An encoder that has had only refusals reports size 0, so callers can tell that there is no
    // symbol.
    EXPECT_EQ(qr->GetSymbolSize(), 0);
    // An explicit length takes bytes past a zero.
    ASSERT_TRUE(qr->Encode(0, 0, 1, -1, "A\0B", 3));
    // Adds up the segment lengths instead of expecting one particular split; only the byte total
    // matters here.
    int bytes = 0;
    for (int i = 0; i < qr->GetSegmentCount(); ++i)
        bytes += qr->GetSegmentLength(i);
    EXPECT_EQ(bytes, 3);
}

TEST(QREncoder, AutomaticMaskHasTheLowestPenalty) {
    for (const char* text :
         {"HELLO WORLD", "https://example.com/unit?id=42", "0123456789012345678901234567"}) {
        auto chosen = Make();
        ASSERT_TRUE(chosen->Encode(CQREncoder::LEVEL_Q, 0, 1, -1, text, 0));
        int penalties[8];
        // Forces each mask in turn on the same text and level, so the penalties differ by the mask
        // alone.
        for (int m = 0; m < 8; ++m) {
            auto qr = Make();
            ASSERT_TRUE(qr->Encode(CQREncoder::LEVEL_Q, 0, 1, m, text, 0));
            penalties[m] = qr->MaskPenalty();
        }
        int best = 0;
        // The strict comparison keeps the lowest mask number on a tie, and the encoder must settle
        // ties the same way to match.
        for (int m = 1; m < 8; ++m)
            if (penalties[m] < penalties[best]) best = m;
        EXPECT_EQ(chosen->GetMask(), best) << text;
        EXPECT_EQ(chosen->MaskPenalty(), penalties[best]) << text;
    }
}

// Every level, every mode and versions up to 40, read back by zbarimg.
TEST(QRZbar, SymbolsReadBackByAReader) {
    // 2953 bytes fill 40-L exactly. Steps of 7 through the 26 letters reach every letter (a, h, o,
    // v, c ...), and lower case keeps the text in byte mode.
    std::string big;
    for (int i = 0; big.size() < 2953; ++i)
        big += static_cast<char>('a' + (i * 7) % 26);
    big.resize(2953);
    std::string digits;
    // Steps of 3 run through all ten digits: 0, 3, 6, 9, 2 and so on.
    for (int i = 0; i < 1000; ++i)
        digits += static_cast<char>('0' + (i * 3) % 10);
    struct {
        const char* what;
        int level;
        std::string text;
        // Empty means the reader must return the text unchanged. Kanji needs its own value because
        // the Shift JIS input comes back as UTF-8.
        std::string read; // what the reader gives back (UTF-8)
    } rows[] = {
        {"alphanumeric L", 0, "HELLO WORLD", "HELLO WORLD"},
        {"alphanumeric M", 1, "HELLO WORLD", "HELLO WORLD"},
        {"alphanumeric Q", 2, "HELLO WORLD", "HELLO WORLD"},
        {"alphanumeric H", 3, "HELLO WORLD", "HELLO WORLD"},
        {"mixed segments", 2, "MirevoUI v1.2 ID 0123456789012345 build 2026", ""},
        {"numeric, version 10 and more", 1, digits, ""},
        {"Kanji", 3, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"lower-case text, several blocks", 2, std::string(300, 'q') + "end", ""},
        {"version 40-L", 0, big, ""},
        {"version 27-H", 3, big.substr(0, 620), ""},
        {"version 33-M", 1, big.substr(0, 1500), ""},
    };
    // A folder of this process's own: other test processes on the machine write the same name.
    plattest::TempDir dir("qr_zbar_");
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = (dir.Path() / "qr_zbar.png").string();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto qr = Make();
        ASSERT_TRUE(qr->Encode(r.level, 0, 1, -1, r.text.c_str(), 0));
        // Three pixels per module plus the quiet zone make a version 40 symbol (177 + 8) x 3 = 555
        // pixels wide. The file is overwritten for each row, so it must be read before the next
        // one.
        ASSERT_TRUE(gltest::WritePng(path, qrtest::SymbolImage(*qr, 3)));
        EXPECT_EQ(qrtest::ZbarRead(path), r.read.empty() ? r.text : r.read) << "version " << qr->GetVersion();
    }
}

} // namespace
