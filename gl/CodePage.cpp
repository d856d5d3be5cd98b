/*
 * Converts GBK, Windows-1251 and UTF-8 bytes to UTF-16, finds the capital initial of a character,
 * and cuts extension and title out of a path. The GBK functions share one table that is built from
 * two resources on first use and is not changed afterwards; a position in it links a character
 * with its code, and a failed lookup gives -1, which the reverse functions turn into 0, so lookups
 * can be chained. GetPinyinInitial goes from character to GBK code this way and derives the letter
 * from the code's place in GB2312.
 */
#include "gl/CodePage.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/Log.h"
#include "platform/Resources.h"

namespace {

constexpr int kGbResourceChars = 200; // TXT: UTF-16LE characters after a byte-order mark
constexpr int kGbResourceCodes = 201; // TXT: two-byte codes, lead byte first

// Pair k is chars[k] with codes[k], so both vectors have the same length. The two views are sorted
// for binary search and lead back to k.
struct GbTable {
    std::vector<WCHAR> chars;
    std::vector<WORD> codes;
    // Sorted (value, index) views; values are unique, so the found pair is the table's only match.
    std::vector<std::pair<WCHAR, int>> byChar;
    std::vector<std::pair<WORD, int>> byCode;
};

// Success is judged by the data pointer alone; the size is 0 when the resource is not found. The
// bytes belong to the module and are not freed here.
bool LoadTxt(int id, const BYTE** data, DWORD* size)
{
    HRSRC res = FindResource(nullptr, MAKEINTRESOURCE(id), u"TXT");
    HGLOBAL mem = res ? LoadResource(nullptr, res) : nullptr;
    *data = mem ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
    *size = res ? SizeofResource(nullptr, res) : 0;
    return *data != nullptr;
}

// call_once lets threads that arrive during the first load wait for the finished table. A failed
// load is not repeated: the table stays empty, so each lookup then reports "absent".
const GbTable& Table()
{
    static GbTable table;
    static std::once_flag once;
    std::call_once(once, [] {
        const BYTE* chars = nullptr;
        const BYTE* codes = nullptr;
        DWORD charSize = 0, codeSize = 0;
        if (!LoadTxt(kGbResourceChars, &chars, &charSize) || !LoadTxt(kGbResourceCodes, &codes, &codeSize) ||
            charSize < 2 || chars[0] != 0xFF || chars[1] != 0xFE) {
            DebugPrintf(u"GBK table resources missing or damaged\n");
            return;
        }
        // The byte-order mark takes 2 bytes off the character data, and the shorter resource
        // decides the number of pairs. With 10 and 6 bytes that is min(4, 3) = 3 pairs.
        const size_t n = std::min<size_t>((charSize - 2) / 2, codeSize / 2);
        table.chars.resize(n);
        table.codes.resize(n);
        for (size_t k = 0; k < n; ++k) {
            // The two resources differ in byte order: characters come low byte first (4A 55 gives
            // 0x554A), codes high byte first (B0 A1 gives 0xB0A1).
            table.chars[k] = static_cast<WCHAR>(chars[2 + 2 * k] | (chars[3 + 2 * k] << 8));
            table.codes[k] = static_cast<WORD>(codes[2 * k] << 8 | codes[2 * k + 1]);
            table.byChar.emplace_back(table.chars[k], static_cast<int>(k));
            table.byCode.emplace_back(table.codes[k], static_cast<int>(k));
        }
        // stable: with a repeated value the earliest pair stays first, as a linear search finds it.
        std::stable_sort(table.byChar.begin(), table.byChar.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::stable_sort(table.byCode.begin(), table.byCode.end(), [](auto& a, auto& b) { return a.first < b.first; });
    });
    return table;
}

// Binary search for the first entry not below the value; it is a hit only when it equals the
// value. An empty view gives -1, as lower_bound then returns end().
template <class V>
int Find(const std::vector<std::pair<V, int>>& sorted, V value)
{
    auto it = std::lower_bound(sorted.begin(), sorted.end(), value, [](const auto& e, V v) { return e.first < v; });
    return it != sorted.end() && it->first == value ? it->second : -1;
}

// Windows-1251, bytes 0x80-0xFF (0x98 has no character and stands for itself).
constexpr WCHAR kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Base capital of the Latin letters U+0080-U+023E.
struct LatinRange {
    // Both ends belong to the range. The table is searched from the top and the first hit wins, so
    // the rows need no order by code.
    WCHAR lo, hi;
    char letter;
};
constexpr LatinRange kLatin[] = {
    {0x00AA, 0x00AA, 'A'}, {0x00C0, 0x00C5, 'A'}, {0x00E0, 0x00E5, 'A'}, {0x0100, 0x0105, 'A'}, {0x01CD, 0x01CE, 'A'},
    {0x01DE, 0x01E1, 'A'}, {0x01FA, 0x01FB, 'A'}, {0x0200, 0x0203, 'A'}, {0x0226, 0x0227, 'A'},
    {0x00C7, 0x00C7, 'C'}, {0x00E7, 0x00E7, 'C'}, {0x0106, 0x010D, 'C'},
    {0x00D0, 0x00D0, 'D'}, {0x00F0, 0x00F0, 'D'}, {0x010E, 0x0111, 'D'},
    {0x00C8, 0x00CB, 'E'}, {0x00E8, 0x00EB, 'E'}, {0x0112, 0x011B, 'E'}, {0x0204, 0x0207, 'E'}, {0x0228, 0x0229, 'E'},
    {0x011C, 0x0123, 'G'}, {0x01E6, 0x01E7, 'G'}, {0x01F4, 0x01F5, 'G'},
    {0x0124, 0x0127, 'H'}, {0x021E, 0x021F, 'H'},
    {0x00CC, 0x00CF, 'I'}, {0x00EC, 0x00EF, 'I'}, {0x0128, 0x0130, 'I'}, {0x01CF, 0x01D0, 'I'}, {0x0208, 0x020B, 'I'},
    {0x0134, 0x0135, 'J'}, {0x01F0, 0x01F0, 'J'},
    {0x0136, 0x0138, 'K'}, {0x01E8, 0x01E9, 'K'},
    {0x0139, 0x0142, 'L'},
    {0x00D1, 0x00D1, 'N'}, {0x00F1, 0x00F1, 'N'}, {0x0143, 0x014B, 'N'}, {0x01F8, 0x01F9, 'N'},
    {0x00BA, 0x00BA, 'O'}, {0x00D2, 0x00D6, 'O'}, {0x00D8, 0x00D8, 'O'}, {0x00F2, 0x00F6, 'O'}, {0x00F8, 0x00F8, 'O'},
    {0x014C, 0x0151, 'O'}, {0x01A0, 0x01A1, 'O'}, {0x01D1, 0x01D2, 'O'}, {0x01EA, 0x01ED, 'O'}, {0x01FE, 0x01FF, 'O'},
    {0x020C, 0x020F, 'O'}, {0x022A, 0x0231, 'O'},
    {0x0154, 0x0159, 'R'}, {0x0210, 0x0213, 'R'},
    {0x008A, 0x008A, 'S'}, {0x009A, 0x009A, 'S'}, {0x015A, 0x0161, 'S'}, {0x017F, 0x017F, 'S'}, {0x0218, 0x0219, 'S'},
    {0x0162, 0x0165, 'T'}, {0x021A, 0x021B, 'T'},
    {0x00D9, 0x00DC, 'U'}, {0x00F9, 0x00FC, 'U'}, {0x0168, 0x0173, 'U'}, {0x01AF, 0x01B0, 'U'}, {0x01D3, 0x01DC, 'U'},
    {0x0214, 0x0217, 'U'},
    {0x0174, 0x0175, 'W'},
    {0x009F, 0x009F, 'Y'}, {0x00DD, 0x00DD, 'Y'}, {0x00FD, 0x00FD, 'Y'}, {0x00FF, 0x00FF, 'Y'}, {0x0176, 0x0178, 'Y'},
    {0x0232, 0x0233, 'Y'},
    {0x008E, 0x008E, 'Z'}, {0x009E, 0x009E, 'Z'}, {0x0179, 0x017E, 'Z'},
};

// GB2312 level-1 hanzi are in pinyin order: the area-position number where each letter starts.
struct Threshold {
    // Area times 100 plus position, each counted from 0xA0: code B0 A1 is area 16, position 1, so
    // 1601.
    int q;
    char letter;
};
// The rows must stay in ascending order, because the search keeps the last row whose start is not
// above the number. I, U and V have no row since no pinyin syllable begins with them.
constexpr Threshold kLevel1[] = {
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'}, {2433, 'G'}, {2594, 'H'},
    {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'}, {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'},
    {4027, 'R'}, {4086, 'S'}, {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
};

// Level-2 hanzi (D8A1-F7FE) in code order: first letter of the reading, '[' for radical forms.
constexpr char kLevel2[] =
#include "gl/PinyinTable.inc"
    ;
// Lead bytes D8 to F7 are 32 rows of 94 positions, 3008 letters in all, plus the literal's
// terminator. GetPinyinInitial indexes the string by position, so one letter too many or too few
// would shift what follows it.
static_assert(sizeof(kLevel2) == 3008 + 1);

// Number of units that may be written before the terminator. One is taken off srcLen as well as
// cch, so the three letters "abc" convert completely only with srcLen 4, the terminating 0
// included. A srcLen of 0 or less gives a negative limit, and the loops then write nothing but the
// terminator.
int WideLimit(int srcLen, int cch) { return std::min(srcLen, cch) - 1; }

} // namespace

// Even asking for the size loads the table when that has not happened yet.
int GbTableSize() { return static_cast<int>(Table().chars.size()); }

int UnicodeToGbIndex(WCHAR ch) { return Find(Table().byChar, ch); }

// Reads two bytes, so a non-null pointer must have both; GbkToWide checks for the trail byte
// before it calls this.
int GbCodeToIndex(const BYTE* code)
{
    if (!code) return -1;
    return Find(Table().byCode, static_cast<WORD>(code[0] << 8 | code[1]));
}

// Accepts the -1 of a failed lookup and answers 0, so callers need not test the index in between.
WCHAR GbIndexToUnicode(int k)
{
    const GbTable& t = Table();
    return k >= 0 && static_cast<size_t>(k) < t.chars.size() ? t.chars[k] : 0;
}

WORD GbIndexToCode(int k)
{
    const GbTable& t = Table();
    return k >= 0 && static_cast<size_t>(k) < t.codes.size() ? t.codes[k] : 0;
}

// Bytes below 0x80 are copied as they are; any other byte is taken as a lead and consumed together
// with the next one. 41 B0 A1 thus gives "A" and the character paired with 0xB0A1.
void GbkToWide(const char* src, int srcLen, WCHAR* out, int cch)
{
    if (!src || !out || cch <= 0) return;
    const auto* s = reinterpret_cast<const BYTE*>(src);
    const int limit = WideLimit(srcLen, cch);
    int pos = 0, n = 0;
    while (pos < srcLen && s[pos] != 0 && n < limit) {
        if (s[pos] < 0x80) {
            out[n++] = s[pos++];
            continue;
        }
        // A lead byte whose trail is the terminator or beyond the source ends the text.
        if (pos + 1 >= srcLen || s[pos + 1] == 0) break;
        // A code that is not in the table is dropped without a substitute, but both its bytes are
        // still skipped so that the reading stays in step.
        const WCHAR ch = GbIndexToUnicode(GbCodeToIndex(s + pos));
        if (ch != 0) out[n++] = ch;
        pos += 2;
    }
    out[std::max(n, 0)] = 0;
}

// Only code page 1 is handled here; the null and size checks come after the hand-over because
// GbkToWide makes its own.
void AnsiToWide(const char* src, int srcLen, WCHAR* out, int cch, int codePage)
{
    if (codePage != 1) {
        GbkToWide(src, srcLen, out, cch);
        return;
    }
    if (!src || !out || cch <= 0) return;
    const auto* s = reinterpret_cast<const BYTE*>(src);
    const int limit = WideLimit(srcLen, cch);
    int n = 0;
    // One byte gives exactly one unit, so n and pos advance together. Byte 0xC0 reads entry 64,
    // which is U+0410.
    for (int pos = 0; pos < srcLen && s[pos] != 0 && n < limit; ++pos)
        out[n++] = s[pos] < 0x80 ? s[pos] : kCp1251[s[pos] - 0x80];
    out[n] = 0;
}

// Stray bytes and broken leads vanish from the output but count as consumed. The result is a
// position in the source, not a length of the output, and it stops before a sequence that was cut
// short or did not fit.
int Utf8ToWide(const char* src, int srcLen, WCHAR* out, int cch)
{
    if (!src || !out || cch <= 0) return 0;
    const auto* s = reinterpret_cast<const BYTE*>(src);
    // Without a length the end is out of reach, and only the terminating 0 or a full output stops
    // the loop.
    const size_t end = srcLen < 0 ? SIZE_MAX : static_cast<size_t>(srcLen);
    size_t pos = 0;
    int n = 0;
    while (pos < end && s[pos] != 0 && n < cch - 1) {
        const BYTE b = s[pos];
        if (b < 0x80) {
            out[n++] = b;
            ++pos;
            continue;
        }
        if (b < 0xC0) { // continuation byte without a lead
            ++pos;
            continue;
        }
        // The length comes from the lead byte alone; leads above F4 also count as 4 and are sorted
        // out once the value is known.
        const size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // Cut short by the terminator or by the end of the source: the text ends here.
        bool cut = false, bad = false;
        // Checks byte by byte and stops at a 0, so nothing behind the terminator is read even when
        // the lead promises more.
        for (size_t k = 1; k < len; ++k) {
            if (pos + k >= end || s[pos + k] == 0) {
                cut = true;
                break;
            }
            if ((s[pos + k] & 0xC0) != 0x80) bad = true;
        }
        if (cut) break;
        if (bad) { // a lead byte not followed by continuation bytes is skipped like a stray one
            ++pos;
            continue;
        }
        uint32_t cp;
        // The lead's payload bits come first, then six bits from each continuation byte: E4 B8 AD
        // gives 0x4000 + 0xE00 + 0x2D = 0x4E2D.
        if (len == 2) cp = (b & 0x1Fu) << 6 | (s[pos + 1] & 0x3Fu);
        else if (len == 3) cp = (b & 0x0Fu) << 12 | (s[pos + 1] & 0x3Fu) << 6 | (s[pos + 2] & 0x3Fu);
        else cp = (b & 0x07u) << 18 | (s[pos + 1] & 0x3Fu) << 12 | (s[pos + 2] & 0x3Fu) << 6 | (s[pos + 3] & 0x3Fu);
        if (len == 4) {
            // Four-byte forms that are overlong or above U+10FFFF become one replacement
            // character.
            if (b > 0xF4 || cp < 0x10000 || cp > 0x10FFFF) {
                out[n++] = 0xFFFD;
            } else {
                // Leaves before pos moves, so the character is not reported as consumed and no
                // lone half is written.
                if (n + 2 > cch - 1) break; // no room for both halves
                // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten
                // DE00.
                cp -= 0x10000;
                out[n++] = static_cast<WCHAR>(0xD800 + (cp >> 10));
                out[n++] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
            }
        } else {
            out[n++] = static_cast<WCHAR>(cp);
        }
        pos += len;
    }
    out[n] = 0;
    return static_cast<int>(pos);
}

// A null source gives an empty text here, where Utf8ToWide would leave the output untouched.
int Utf8ToWideReplacing(const char* src, int srcLen, WCHAR* out, int cch)
{
    if (!out || cch <= 0) return 0;
    int n = 0;
    if (src) {
        const auto* s = reinterpret_cast<const BYTE*>(src);
        const size_t end = srcLen < 0 ? SIZE_MAX : static_cast<size_t>(srcLen);
        size_t pos = 0;
        while (pos < end && s[pos] != 0 && n < cch - 1) {
            const BYTE b = s[pos];
            if (b < 0x80) {
                out[n++] = b;
                ++pos;
                continue;
            }
            // len stays 0 for bytes that cannot start a sequence: 80 to C1 and F5 to FF. min is
            // the smallest value that needs this length; anything below it is an overlong form.
            size_t len = 0;
            uint32_t cp = 0, min = 0;
            if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1Fu, min = 0x80;
            else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0Fu, min = 0x800;
            else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07u, min = 0x10000;
            // k counts the bytes accepted so far, lead included, and stops at the first one that
            // does not continue the sequence.
            size_t k = 1;
            if (len) {
                for (; k < len && pos + k < end && (s[pos + k] & 0xC0) == 0x80; ++k)
                    cp = cp << 6 | (s[pos + k] & 0x3Fu);
            }
            // The maximal part that could have started a sequence is one replacement character.
            const bool ok = len && k == len && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
            if (!ok) {
                out[n++] = 0xFFFD;
                // Only the accepted bytes are skipped, so the byte that broke the sequence is read
                // again: E4 B8 41 gives U+FFFD and then "A".
                pos += len ? k : 1;
                continue;
            }
            if (cp >= 0x10000) {
                if (n + 2 > cch - 1) break; // no room for both halves
                cp -= 0x10000;
                out[n++] = static_cast<WCHAR>(0xD800 + (cp >> 10));
                out[n++] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
            } else {
                out[n++] = static_cast<WCHAR>(cp);
            }
            pos += len;
        }
    }
    out[n] = 0;
    return n;
}

// Tries ASCII, then the Latin ranges, then the GBK table, and stores the code before the letter is
// worked out, so pGbCode is filled even when the result is 0.
char GetPinyinInitial(WCHAR ch, WORD* pGbCode)
{
    // Small letters become capitals; digits and signs stand for themselves.
    if (ch < 0x80) {
        if (pGbCode) *pGbCode = 0;
        return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    }
    if (ch <= 0x023E) {
        if (pGbCode) *pGbCode = 0;
        for (const LatinRange& r : kLatin)
            if (ch >= r.lo && ch <= r.hi) return r.letter;
        // Signs between the letters, such as U+00D7, are in no range.
        return 0;
    }
    // A character outside the table passes through as index -1 and code 0, and ends with 0 below.
    const WORD g = GbIndexToCode(UnicodeToGbIndex(ch));
    if (pGbCode) *pGbCode = g;
    if (g == 0) return 0;
    const int h = g >> 8, l = g & 0xFF;
    // The area-position number exists only when both bytes are at least A1; 0 keeps other codes
    // out of the level-1 range. B0 C5 gives 16 * 100 + 37 = 1637, the first number under B.
    const int q = h >= 0xA1 && l >= 0xA1 ? (h - 0xA0) * 100 + (l - 0xA0) : 0;
    if (q >= 1601 && q <= 5589) {
        char letter = 0;
        // Later rows overwrite earlier ones: 1700 passes A (1601) and B (1637) but not C (1833),
        // so B remains.
        for (const Threshold& t : kLevel1)
            if (q >= t.q) letter = t.letter;
        return letter;
    }
    // Counts level-2 positions from D8 A1 as 0: D9 A1 is 94 and F7 FE is 31 * 94 + 93 = 3007, the
    // last letter.
    const int j = (h - 0xD8) * 94 + (l - 0xA1);
    if (j >= 0 && j <= 3007) return kLevel2[j];
    return static_cast<char>(static_cast<signed char>(l));
}

// The output is left untouched on FALSE. A dot at the very end gives TRUE with an empty text, and
// a longer extension is cut to cch - 1 units.
BOOL GetFileExt(const WCHAR* path, WCHAR* out, int cch)
{
    if (!path || !out || cch <= 0) return FALSE;
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == u'.') dot = p;
    if (!dot) return FALSE;
    int n = 0;
    for (const WCHAR* p = dot + 1; *p && n < cch - 1; ++p) out[n++] = *p;
    out[n] = 0;
    return TRUE;
}

// Only the last dot ends the title, so "C:\music\a.b.mp3" gives "a.b". A path that ends in a
// backslash gives TRUE with an empty title, and on FALSE the output is not written.
BOOL GetFileTitle(const WCHAR* path, WCHAR* out, int cch)
{
    if (!path || !*path || !out || cch <= 0) return FALSE;
    const WCHAR* slash = nullptr;
    const WCHAR* end = nullptr;
    for (const WCHAR* p = path; *p; ++p) {
        if (*p == u'\\') {
            slash = p;
            end = nullptr; // only a dot after the last backslash counts
        } else if (*p == u'.') {
            end = p;
        }
    }
    if (!slash) return FALSE;
    // Without a dot in the name the title runs to the end of the path.
    if (!end) end = slash + 1 + std::char_traits<char16_t>::length(slash + 1);
    int n = 0;
    for (const WCHAR* p = slash + 1; p < end && n < cch - 1; ++p) out[n++] = *p;
    out[n] = 0;
    return TRUE;
}
