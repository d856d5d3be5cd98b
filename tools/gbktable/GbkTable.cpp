// Writes the program's GBK table as two resources: TXT 200, the UTF-16LE characters after a
// byte-order mark, and TXT 201, the two-byte codes (lead byte first). Entry k of one belongs to
// entry k of the other. The characters come from the system's code page 936 (iconv).
//
// Segments, each in ascending code order:
//   1. the 6763 GB2312 hanzi B0A1-F7FE
//   2. the 14139 further GBK hanzi 8140-FD9B
//   3. 175 kana codes: hiragana row A4, katakana row A5 and the six kana marks A961-A964, A966, A967
//   4. 70 symbols: Chinese punctuation A1A2-A1BF, the fullwidth ! ( ) , : ; ? of row A3, and the
//      lower-case Cyrillic letters A7D1-A7F1
//   5. the 33 upper-case Cyrillic letters A7A1-A7C1
// Every other code of the symbol rows has no entry.
//
// usage: gbktable <TXT200 output> <TXT201 output>
#include <iconv.h>

#include <cstdio>
#include <cstdint>
#include <set>
#include <vector>

namespace {

struct Pair {
    uint16_t code;
    uint16_t unit;
};

iconv_t g_cd;

// The single UTF-16 unit of a code, or 0 when the code page has none (or needs two units).
uint16_t Convert(uint16_t code)
{
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof out;
    iconv(g_cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(g_cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || op - out != 2) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
}

bool AddRange(std::vector<Pair>& table, unsigned leadLo, unsigned leadHi, unsigned trailLo, unsigned trailHi,
              unsigned firstCode, unsigned lastCode, bool requireAll)
{
    for (unsigned h = leadLo; h <= leadHi; ++h)
        for (unsigned l = trailLo; l <= trailHi; ++l) {
            if (l == 0x7F) continue;
            const unsigned code = h << 8 | l;
            if (code < firstCode || code > lastCode) continue;
            const uint16_t u = Convert(static_cast<uint16_t>(code));
            if (u == 0) {
                if (requireAll) {
                    std::fprintf(stderr, "gbktable: code %04X has no character\n", code);
                    return false;
                }
                continue;
            }
            table.push_back({static_cast<uint16_t>(code), u});
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gbktable <TXT200 output> <TXT201 output>\n");
        return 2;
    }
    g_cd = iconv_open("UTF-16LE", "CP936");
    if (g_cd == reinterpret_cast<iconv_t>(-1)) g_cd = iconv_open("UTF-16LE", "GBK");
    if (g_cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "gbktable: no CP936 converter\n");
        return 1;
    }
    std::vector<Pair> t;
    size_t sizes[5];
    size_t before = 0;
    bool ok = true;
    // 1. GB2312 hanzi: rows B0-F7 (row D7 ends at D7F9).
    ok = ok && AddRange(t, 0xB0, 0xF7, 0xA1, 0xFE, 0xB0A1, 0xD7F9, true);
    ok = ok && AddRange(t, 0xD8, 0xF7, 0xA1, 0xFE, 0xD8A1, 0xF7FE, true);
    sizes[0] = t.size() - before, before = t.size();
    // 2. GBK/3 (81-A0) and GBK/4 (AA-FD, trail bytes up to A0) up to FD9B.
    ok = ok && AddRange(t, 0x81, 0xA0, 0x40, 0xFE, 0x8140, 0xA0FE, true);
    ok = ok && AddRange(t, 0xAA, 0xFD, 0x40, 0xA0, 0xAA40, 0xFD9B, true);
    sizes[1] = t.size() - before, before = t.size();
    // 3. Kana.
    ok = ok && AddRange(t, 0xA4, 0xA4, 0xA1, 0xF3, 0, 0xFFFF, true);
    ok = ok && AddRange(t, 0xA5, 0xA5, 0xA1, 0xF6, 0, 0xFFFF, true);
    for (unsigned c : {0xA961u, 0xA962u, 0xA963u, 0xA964u, 0xA966u, 0xA967u}) ok = ok && AddRange(t, c >> 8, c >> 8, c & 0xFF, c & 0xFF, 0, 0xFFFF, true);
    sizes[2] = t.size() - before, before = t.size();
    // 4. Symbols.
    ok = ok && AddRange(t, 0xA1, 0xA1, 0xA2, 0xBF, 0, 0xFFFF, true);
    for (unsigned c : {0xA3A1u, 0xA3A8u, 0xA3A9u, 0xA3ACu, 0xA3BAu, 0xA3BBu, 0xA3BFu}) ok = ok && AddRange(t, c >> 8, c >> 8, c & 0xFF, c & 0xFF, 0, 0xFFFF, true);
    ok = ok && AddRange(t, 0xA7, 0xA7, 0xD1, 0xF1, 0, 0xFFFF, true);
    sizes[3] = t.size() - before, before = t.size();
    // 5. Cyrillic capitals.
    ok = ok && AddRange(t, 0xA7, 0xA7, 0xA1, 0xC1, 0, 0xFFFF, true);
    sizes[4] = t.size() - before;
    iconv_close(g_cd);
    const size_t want[5] = {6763, 14139, 175, 70, 33};
    for (int i = 0; i < 5 && ok; ++i)
        if (sizes[i] != want[i]) {
            std::fprintf(stderr, "gbktable: segment %d has %zu entries, expected %zu\n", i + 1, sizes[i], want[i]);
            ok = false;
        }
    std::set<uint16_t> codes, units;
    for (const Pair& p : t) {
        codes.insert(p.code);
        units.insert(p.unit);
    }
    if (ok && (codes.size() != t.size() || units.size() != t.size())) {
        std::fprintf(stderr, "gbktable: a code or a character occurs twice\n");
        ok = false;
    }
    if (!ok) return 1;
    FILE* chars = std::fopen(argv[1], "wb");
    FILE* gb = std::fopen(argv[2], "wb");
    if (!chars || !gb) {
        std::fprintf(stderr, "gbktable: cannot write the output\n");
        return 1;
    }
    std::fputc(0xFF, chars);
    std::fputc(0xFE, chars);
    for (const Pair& p : t) {
        std::fputc(p.unit & 0xFF, chars);
        std::fputc(p.unit >> 8, chars);
        std::fputc(p.code >> 8, gb);
        std::fputc(p.code & 0xFF, gb);
    }
    const bool wrote = std::fclose(chars) == 0 && std::fclose(gb) == 0;
    return wrote ? 0 : 1;
}
