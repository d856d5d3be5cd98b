#include "gl/QREncoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Module flags while the matrix is built.
constexpr BYTE kFunction = 0x20;
constexpr BYTE kFunctionDark = 0x10;
constexpr BYTE kData = 0x02;
constexpr BYTE kDataMasked = 0x01;

// Error-correction codewords per block and number of blocks, by level (L, M, Q, H) and version.
constexpr signed char kEccPerBlock[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr signed char kBlocks[4][41] = {
    {-1, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8,  9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};
// Alignment pattern centres per version (the first is always 6).
constexpr BYTE kAlignment[41][7] = {
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};
// Character-count bits by mode (numeric, alphanumeric, byte, Kanji) and version group.
constexpr int kCountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
constexpr int kModeIndicator[4] = {1, 2, 4, 8};
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};
// Format bits of the levels L, M, Q, H.
constexpr int kLevelBits[4] = {1, 0, 3, 2};

struct Gf {
    BYTE exp[512];
    BYTE log[256];
    Gf() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<BYTE>(x);
            log[x] = static_cast<BYTE>(i);
            x <<= 1;
            if (x & 0x100) x ^= 0x11D; // x^8 + x^4 + x^3 + x^2 + 1
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        log[0] = 0;
    }
    BYTE Mul(BYTE a, BYTE b) const { return (a && b) ? exp[log[a] + log[b]] : 0; }
};

const Gf& Field() {
    static const Gf gf;
    return gf;
}

int GroupOf(int version) {
    return version > 26 ? 2 : (version > 9 ? 1 : 0);
}

} // namespace

CQREncoder::CQREncoder()
    : m_nLevel(0), m_nVersion(0), m_nSpare(0), m_nMask(-1), m_nSymbolSize(0), m_byModuleData{},
      m_ncDataBits(0), m_byDataBuffer{}, m_ncSegments(0), m_bySegmentMode{}, m_nSegmentLength{},
      m_ncAllCodewords(0), m_byAllCodewords{}, m_byRSWork{} {}

// ---- tables ---------------------------------------------------------------------------------------

int CQREncoder::TotalCodewords(int version) {
    if (version < 1 || version > 40) return 0;
    // Modules left for data and error correction once the function patterns are placed.
    int bits = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int n = version / 7 + 2;
        bits -= (25 * n - 10) * n - 55;
        if (version >= 7) bits -= 36;
    }
    return bits / 8;
}

int CQREncoder::EccCodewordsPerBlock(int version, int level) {
    return (version < 1 || version > 40 || level < 0 || level > 3) ? 0 : kEccPerBlock[level][version];
}

int CQREncoder::BlockCount(int version, int level) {
    return (version < 1 || version > 40 || level < 0 || level > 3) ? 0 : kBlocks[level][version];
}

int CQREncoder::DataCodewords(int version, int level) {
    if (version < 1 || version > 40 || level < 0 || level > 3) return 0;
    return TotalCodewords(version) - EccCodewordsPerBlock(version, level) * BlockCount(version, level);
}

int CQREncoder::AlignmentCentres(int version, int out[7]) {
    int n = 0;
    if (version < 2 || version > 40) return 0;
    for (int i = 0; i < 7 && kAlignment[version][i]; ++i)
        out[n++] = kAlignment[version][i];
    return n;
}

int CQREncoder::FormatBits(int level, int mask) {
    const int data = (kLevelBits[level & 3] << 3) | (mask & 7);
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

int CQREncoder::VersionBits(int version) {
    int rem = version;
    for (int i = 0; i < 12; ++i)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    return (version << 12) | (rem & 0xFFF);
}

// ---- characters -----------------------------------------------------------------------------------

bool CQREncoder::IsAlnumChar(BYTE c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return true;
    return c != 0 && std::strchr(" $%*+-./:", c) != nullptr;
}

bool CQREncoder::IsShiftJisPair(BYTE first, BYTE second) {
    if (!((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEB))) return false;
    if (second < 0x40) return false;
    if (first == 0x9F && second > 0xFC) return false;
    if (first == 0xEB && second >= 0xC0) return false;
    return true;
}

int CQREncoder::AlnumCode(BYTE c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    const char* p = std::strchr(" $%*+-./:", c);
    return (c && p) ? 36 + static_cast<int>(p - " $%*+-./:") : 0;
}

int CQREncoder::ShiftJisCode(BYTE first, BYTE second) {
    int code = (first << 8) | second;
    code = (code >= 0x8140 && code <= 0x9FFC) ? code - 0x8140 : code - 0xC140;
    code &= 0xFFFF;
    return ((code >> 8) * 0xC0 + (code & 0xFF)) & 0x1FFF;
}

int CQREncoder::SegmentBits(int mode, int n, int group) {
    int bits = 4 + kCountBits[mode][group];
    switch (mode) {
    case MODE_NUMERIC:
        bits += 10 * (n / 3) + (n % 3 == 0 ? 0 : (n % 3 == 1 ? 4 : 7));
        break;
    case MODE_ALNUM:
        bits += 11 * (n / 2) + 6 * (n % 2);
        break;
    case MODE_BYTE:
        bits += 8 * n;
        break;
    default:
        bits += 13 * (n / 2);
        break;
    }
    return bits;
}

// ---- bit stream -----------------------------------------------------------------------------------

bool CQREncoder::AppendBits(int value, int bits) {
    if (m_ncDataBits < 0) return false;
    if (m_ncDataBits + bits > kMaxDataBits) {
        m_ncDataBits = -1;
        return false;
    }
    for (int i = bits - 1; i >= 0; --i) {
        if ((value >> i) & 1)
            m_byDataBuffer[m_ncDataBits >> 3] |= static_cast<BYTE>(0x80 >> (m_ncDataBits & 7));
        ++m_ncDataBits;
    }
    return true;
}

void CQREncoder::RemoveSegment(int i) {
    for (int j = i; j + 1 < m_ncSegments; ++j) {
        m_bySegmentMode[j] = m_bySegmentMode[j + 1];
        m_nSegmentLength[j] = m_nSegmentLength[j + 1];
    }
    --m_ncSegments;
}

bool CQREncoder::BuildBitStream(const BYTE* data, int length, int group) {
    auto size = [&](int i) { return SegmentBits(m_bySegmentMode[i], m_nSegmentLength[i], group); };
    auto sizeAs = [&](int mode, int n) { return SegmentBits(mode, n, group); };

    // 1. Classes of consecutive characters.
    m_ncSegments = 0;
    for (int pos = 0; pos < length;) {
        int mode, step = 1;
        if (pos + 1 < length && IsShiftJisPair(data[pos], data[pos + 1])) {
            mode = MODE_KANJI;
            step = 2;
        } else if (data[pos] >= '0' && data[pos] <= '9') {
            mode = MODE_NUMERIC;
        } else if (IsAlnumChar(data[pos])) {
            mode = MODE_ALNUM;
        } else {
            mode = MODE_BYTE;
        }
        if (m_ncSegments > 0 && m_bySegmentMode[m_ncSegments - 1] == mode) {
            m_nSegmentLength[m_ncSegments - 1] += step;
        } else {
            if (m_ncSegments == kMaxDataBytes) return false; // more segments than any symbol holds
            m_bySegmentMode[m_ncSegments] = static_cast<BYTE>(mode);
            m_nSegmentLength[m_ncSegments] = step;
            ++m_ncSegments;
        }
        pos += step;
    }

    // 2. A numeric run beside alphanumeric text joins it, or a byte neighbour, when that is shorter.
    for (int i = 0; i + 1 < m_ncSegments;) {
        const int a = m_bySegmentMode[i], b = m_bySegmentMode[i + 1];
        const bool pair = (a == MODE_NUMERIC && b == MODE_ALNUM) || (a == MODE_ALNUM && b == MODE_NUMERIC);
        if (!pair) {
            ++i;
            continue;
        }
        const int E = size(i), D = size(i + 1);
        const int F = sizeAs(MODE_ALNUM, m_nSegmentLength[i] + m_nSegmentLength[i + 1]);
        if (F >= E + D) {
            ++i;
            continue;
        }
        bool back = i >= 1 && m_bySegmentMode[i - 1] == MODE_BYTE;
        int backCost = 0, fwdCost = 0;
        if (back) {
            backCost = D + sizeAs(MODE_BYTE, m_nSegmentLength[i - 1] + m_nSegmentLength[i]);
            if (F + sizeAs(MODE_BYTE, m_nSegmentLength[i - 1]) < backCost) back = false;
        }
        bool fwd = i + 2 < m_ncSegments && m_bySegmentMode[i + 2] == MODE_BYTE;
        if (fwd) {
            fwdCost = E + sizeAs(MODE_BYTE, m_nSegmentLength[i + 1] + m_nSegmentLength[i + 2]);
            if (F + sizeAs(MODE_BYTE, m_nSegmentLength[i + 2]) < fwdCost) fwd = false;
        }
        if (back && (!fwd || backCost < fwdCost)) {
            m_nSegmentLength[i - 1] += m_nSegmentLength[i];
            RemoveSegment(i);
        } else if (!back && !fwd) {
            if (i + 2 < m_ncSegments && m_bySegmentMode[i + 2] == MODE_ALNUM) {
                m_nSegmentLength[i + 1] += m_nSegmentLength[i + 2];
                RemoveSegment(i + 2);
            }
            m_bySegmentMode[i] = MODE_ALNUM;
            m_nSegmentLength[i] += m_nSegmentLength[i + 1];
            RemoveSegment(i + 1);
            if (i >= 1 && m_bySegmentMode[i - 1] == MODE_ALNUM) {
                m_nSegmentLength[i - 1] += m_nSegmentLength[i];
                RemoveSegment(i);
            }
        } else {
            m_bySegmentMode[i + 1] = MODE_BYTE;
            m_nSegmentLength[i + 1] += m_nSegmentLength[i + 2];
            RemoveSegment(i + 2);
        }
    }

    // 3. Neighbours join into one 8-bit segment when that is shorter than both.
    const int byteHeader = 4 + kCountBits[MODE_BYTE][group];
    for (int i = 0; i + 1 < m_ncSegments; ++i) {
        const int FH = size(i) + size(i + 1);
        int L = sizeAs(MODE_BYTE, m_nSegmentLength[i] + m_nSegmentLength[i + 1]);
        if (i >= 1 && m_bySegmentMode[i - 1] == MODE_BYTE) L -= byteHeader;
        if (i + 2 < m_ncSegments && m_bySegmentMode[i + 2] == MODE_BYTE) L -= byteHeader;
        if (L >= FH) continue;
        if (i >= 1 && m_bySegmentMode[i - 1] == MODE_BYTE) {
            m_nSegmentLength[i - 1] += m_nSegmentLength[i];
            RemoveSegment(i);
            --i;
        }
        if (i + 2 < m_ncSegments && m_bySegmentMode[i + 2] == MODE_BYTE) {
            m_nSegmentLength[i + 1] += m_nSegmentLength[i + 2];
            RemoveSegment(i + 2);
        }
        m_bySegmentMode[i] = MODE_BYTE;
        m_nSegmentLength[i] += m_nSegmentLength[i + 1];
        RemoveSegment(i + 1);
        if (i >= 1) --i;
    }

    // 4. The bits.
    std::memset(m_byDataBuffer, 0, sizeof(m_byDataBuffer));
    m_ncDataBits = 0;
    int pos = 0;
    for (int s = 0; s < m_ncSegments; ++s) {
        const int mode = m_bySegmentMode[s], n = m_nSegmentLength[s];
        const BYTE* p = data + pos;
        const int count = mode == MODE_KANJI ? n / 2 : n;
        if (count >= (1 << kCountBits[mode][group])) return false; // the count field cannot hold it
        AppendBits(kModeIndicator[mode], 4);
        AppendBits(count, kCountBits[mode][group]);
        switch (mode) {
        case MODE_NUMERIC:
            for (int k = 0; k < n; k += 3) {
                const int take = n - k < 3 ? n - k : 3;
                int v = 0;
                for (int j = 0; j < take; ++j)
                    v = v * 10 + (p[k + j] - '0');
                AppendBits(v, take == 3 ? 10 : (take == 2 ? 7 : 4));
            }
            break;
        case MODE_ALNUM:
            for (int k = 0; k < n; k += 2) {
                if (k + 1 < n)
                    AppendBits(45 * AlnumCode(p[k]) + AlnumCode(p[k + 1]), 11);
                else
                    AppendBits(AlnumCode(p[k]), 6);
            }
            break;
        case MODE_BYTE:
            for (int k = 0; k < n; ++k)
                AppendBits(p[k], 8);
            break;
        default:
            for (int k = 0; k + 1 < n; k += 2)
                AppendBits(ShiftJisCode(p[k], p[k + 1]), 13);
            break;
        }
        if (m_ncDataBits < 0) return false;
        pos += n;
    }
    return true;
}

int CQREncoder::ChooseVersion(const BYTE* data, int length, int requested) {
    for (int g = GroupOf(requested); g < 3; ++g) {
        if (!BuildBitStream(data, length, g)) continue;
        const int need = (m_ncDataBits + 7) / 8;
        for (int v = kGroupFirst[g]; v <= kGroupLast[g]; ++v)
            if (DataCodewords(v, m_nLevel) >= need) return v;
    }
    return 0;
}

// ---- error correction -----------------------------------------------------------------------------

void CQREncoder::ReedSolomon(const BYTE* data, int count, BYTE* ecc, int eccCount) {
    const Gf& gf = Field();
    // Generator (x - a^0)(x - a^1)...(x - a^(n-1)), leading coefficient dropped, highest first.
    BYTE gen[31] = {};
    gen[eccCount - 1] = 1;
    BYTE root = 1;
    for (int i = 0; i < eccCount; ++i) {
        for (int j = 0; j < eccCount; ++j) {
            gen[j] = gf.Mul(gen[j], root);
            if (j + 1 < eccCount) gen[j] ^= gen[j + 1];
        }
        root = gf.Mul(root, 2);
    }
    std::memset(ecc, 0, static_cast<size_t>(eccCount));
    for (int i = 0; i < count; ++i) {
        const BYTE factor = data[i] ^ ecc[0];
        std::memmove(ecc, ecc + 1, static_cast<size_t>(eccCount - 1));
        ecc[eccCount - 1] = 0;
        for (int j = 0; j < eccCount; ++j)
            ecc[j] ^= gf.Mul(gen[j], factor);
    }
}

// ---- encode ---------------------------------------------------------------------------------------

BOOL CQREncoder::Encode(int level, int version, BOOL autoExtend, int mask, const char* data, int length) {
    m_nVersion = 0;
    m_nSymbolSize = 0;
    m_ncAllCodewords = 0;
    if (!data || level < 0 || level > 3 || version < 0 || version > 40 || mask < -1 || mask > 7) return 0;
    if (length <= 0) length = static_cast<int>(std::strlen(data));
    if (length == 0) return 0;
    m_nLevel = level;
    m_nMask = mask;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data);

    const int need = ChooseVersion(bytes, length, version);
    if (need == 0) return 0;
    if (version == 0 || need > version) {
        if (version != 0 && !autoExtend) return 0;
        version = need;
    }
    m_nVersion = version;

    // Terminator, byte padding and the pad codewords.
    const int dataCount = DataCodewords(version, level);
    const int capacityBits = dataCount * 8;
    const int left = capacityBits - m_ncDataBits;
    AppendBits(0, left < 4 ? left : 4);
    if (m_ncDataBits & 7) AppendBits(0, 8 - (m_ncDataBits & 7));
    for (int i = m_ncDataBits / 8, k = 0; i < dataCount; ++i, ++k)
        m_byDataBuffer[i] = k % 2 == 0 ? 0xEC : 0x11;

    // Blocks, their error correction, interleaving.
    const int blocks = BlockCount(version, level);
    const int eccLen = EccCodewordsPerBlock(version, level);
    const int total = TotalCodewords(version);
    const int longBlocks = total % blocks;
    const int shortData = total / blocks - eccLen;
    const int shortBlocks = blocks - longBlocks;
    static_assert(sizeof(m_byRSWork) >= 30);
    m_ncAllCodewords = total;
    int start = 0;
    for (int b = 0; b < blocks; ++b) {
        const int len = shortData + (b >= shortBlocks ? 1 : 0);
        for (int k = 0; k < len; ++k) {
            const int col = k < shortData ? k * blocks + b : shortData * blocks + (b - shortBlocks);
            m_byAllCodewords[col] = m_byDataBuffer[start + k];
        }
        ReedSolomon(m_byDataBuffer + start, len, m_byRSWork, eccLen);
        for (int k = 0; k < eccLen; ++k)
            m_byAllCodewords[dataCount + k * blocks + b] = m_byRSWork[k];
        start += len;
    }

    m_nSymbolSize = version * 4 + 17;
    BuildMatrix();
    return 1;
}

// ---- matrix ---------------------------------------------------------------------------------------

void CQREncoder::SetFunction(int x, int y, bool dark) {
    m_byModuleData[x][y] = static_cast<BYTE>(kFunction | (dark ? kFunctionDark : 0));
}

void CQREncoder::PutFinder(int cx, int cy) {
    // 7 x 7 finder with its light separator, clipped at the symbol edge.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= m_nSymbolSize || y >= m_nSymbolSize) continue;
            const int d = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
            SetFunction(x, y, d != 2 && d != 4);
        }
}

void CQREncoder::PutAlignment(int cx, int cy) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int d = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
            SetFunction(cx + dx, cy + dy, d != 1);
        }
}

void CQREncoder::PutVersionInfo() {
    if (m_nVersion < 7) return;
    const int bits = VersionBits(m_nVersion);
    for (int i = 0; i < 18; ++i) {
        const bool dark = (bits >> i) & 1;
        const int a = m_nSymbolSize - 11 + i % 3, b = i / 3;
        SetFunction(a, b, dark); // top right
        SetFunction(b, a, dark); // bottom left
    }
}

void CQREncoder::PutFunctionPatterns() {
    const int n = m_nSymbolSize;
    PutFinder(3, 3);
    PutFinder(n - 4, 3);
    PutFinder(3, n - 4);
    // Format areas, reserved (written by PutFormatInfo), and the dark module.
    for (int i = 0; i < 9; ++i) {
        SetFunction(8, i, false);
        SetFunction(i, 8, false);
    }
    for (int i = 0; i < 8; ++i) {
        SetFunction(n - 1 - i, 8, false);
        SetFunction(8, n - 1 - i, false);
    }
    SetFunction(8, n - 8, true);
    PutVersionInfo();
    int centres[7];
    const int count = AlignmentCentres(m_nVersion, centres);
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (!(m_byModuleData[centres[i]][centres[j]] & kFunction)) PutAlignment(centres[i], centres[j]);
    for (int i = 8; i <= n - 9; ++i) {
        SetFunction(i, 6, i % 2 == 0);
        SetFunction(6, i, i % 2 == 0);
    }
}

void CQREncoder::PutCodewords() {
    const int n = m_nSymbolSize;
    const int bits = m_ncAllCodewords * 8;
    int i = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5; // the vertical timing pattern
        const bool upward = ((right + 1) & 2) == 0;
        for (int vert = 0; vert < n; ++vert) {
            const int y = upward ? n - 1 - vert : vert;
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                BYTE& m = m_byModuleData[x][y];
                if (m & kFunction) continue;
                if (i < bits && ((m_byAllCodewords[i >> 3] >> (7 - (i & 7))) & 1)) m |= kData;
                ++i;
            }
        }
    }
}

void CQREncoder::PutMask(int mask) {
    const int n = m_nSymbolSize;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            BYTE& m = m_byModuleData[x][y];
            if (m & kFunction) continue;
            bool flip;
            switch (mask) {
            case 0:
                flip = (x + y) % 2 == 0;
                break;
            case 1:
                flip = y % 2 == 0;
                break;
            case 2:
                flip = x % 3 == 0;
                break;
            case 3:
                flip = (x + y) % 3 == 0;
                break;
            case 4:
                flip = (y / 2 + x / 3) % 2 == 0;
                break;
            case 5:
                flip = (x * y) % 2 + (x * y) % 3 == 0;
                break;
            case 6:
                flip = ((x * y) % 2 + (x * y) % 3) % 2 == 0;
                break;
            default:
                flip = ((x + y) % 2 + (x * y) % 3) % 2 == 0;
                break;
            }
            const bool dark = ((m & kData) != 0) != flip;
            m = static_cast<BYTE>((m & ~kDataMasked) | (dark ? kDataMasked : 0));
        }
}

void CQREncoder::PutFormatInfo(int mask) {
    const int n = m_nSymbolSize;
    const int bits = FormatBits(m_nLevel, mask);
    auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i)
        SetFunction(8, i, bit(i));
    SetFunction(8, 7, bit(6));
    SetFunction(8, 8, bit(7));
    SetFunction(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        SetFunction(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i)
        SetFunction(n - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        SetFunction(8, n - 15 + i, bit(i));
    SetFunction(8, n - 8, true);
}

void CQREncoder::BuildMatrix() {
    std::memset(m_byModuleData, 0, sizeof(m_byModuleData));
    PutFunctionPatterns();
    PutCodewords();

    // Scoring needs the final 0/1 look; a copy of the construction flags is kept meanwhile.
    static thread_local BYTE s_work[kMaxModules][kMaxModules];
    const int n = m_nSymbolSize;
    auto finalise = [&]() {
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                const BYTE m = m_byModuleData[x][y];
                m_byModuleData[x][y] = (m & kFunction) ? ((m & kFunctionDark) ? 1 : 0) : (m & kDataMasked);
            }
    };
    int mask = m_nMask;
    if (mask < 0) {
        std::memcpy(s_work, m_byModuleData, sizeof(s_work));
        int best = -1;
        for (int k = 0; k < 8; ++k) {
            PutMask(k);
            PutFormatInfo(k);
            finalise();
            const int penalty = MaskPenalty();
            if (best < 0 || penalty < best) {
                best = penalty;
                mask = k;
            }
            std::memcpy(m_byModuleData, s_work, sizeof(s_work));
        }
    }
    m_nMask = mask;
    PutMask(mask);
    PutFormatInfo(mask);
    finalise();
}

int CQREncoder::MaskPenalty() const {
    const int n = m_nSymbolSize;
    int penalty = 0;
    // at(line, k, horizontal): the module k along row/column `line`; -1 outside the symbol.
    auto at = [&](int line, int k, bool horizontal) -> int {
        if (k < 0 || k >= n) return -1;
        return horizontal ? m_byModuleData[k][line] : m_byModuleData[line][k];
    };
    auto lightOrOut = [&](int line, int from, int to, bool horizontal) {
        for (int k = from; k <= to; ++k)
            if (at(line, k, horizontal) == 1) return false;
        return true;
    };
    static constexpr int kFinderLike[7] = {1, 0, 1, 1, 1, 0, 1};
    for (int dir = 0; dir < 2; ++dir) {
        const bool horizontal = dir == 0;
        for (int line = 0; line < n; ++line) {
            // Runs of five or more.
            int run = 1;
            for (int k = 1; k <= n; ++k) {
                if (k < n && at(line, k, horizontal) == at(line, k - 1, horizontal)) {
                    ++run;
                } else {
                    if (run >= 5) penalty += run - 2;
                    run = 1;
                }
            }
            // 1:1:3:1:1 with four light modules (or the edge) on one side.
            for (int k = 0; k + 7 <= n; ++k) {
                bool match = true;
                for (int j = 0; j < 7 && match; ++j)
                    match = at(line, k + j, horizontal) == kFinderLike[j];
                if (!match) continue;
                if (at(line, k - 1, horizontal) == 1 || at(line, k + 7, horizontal) == 1) continue;
                if (lightOrOut(line, k - 4, k - 2, horizontal) || lightOrOut(line, k + 8, k + 10, horizontal))
                    penalty += 40;
            }
        }
    }
    int light = 0;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            light += m_byModuleData[x][y] == 0;
            if (x + 1 < n && y + 1 < n) {
                const BYTE m = m_byModuleData[x][y];
                if (m_byModuleData[x + 1][y] == m && m_byModuleData[x][y + 1] == m &&
                    m_byModuleData[x + 1][y + 1] == m)
                    penalty += 3;
            }
        }
    const int p = light * 100 / (n * n);
    const int off = p > 50 ? p - 50 : 50 - p;
    penalty += off / 5 * 10;
    return penalty;
}
