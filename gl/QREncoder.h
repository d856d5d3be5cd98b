// QR Code (Model 2, ISO/IEC 18004) encoder: versions 1-40, levels L/M/Q/H, numeric, alphanumeric,
// 8-bit byte and Kanji (Shift JIS) segments, automatic version and mask. No ECI, FNC1, structured
// append or Micro QR; the matrix has no quiet zone. A plain object without heap memory, made on
// the caller's stack for one encoding.
//
// Matrix: m_byModuleData[x][y], x the column, y the row (row 0 at the top of the symbol); after
// Encode every byte is 1 (dark) or 0 (light).
#pragma once

#include <cstdint>

#include "platform/Types.h"

class CQREncoder {
  public:
    enum Level { LEVEL_L = 0, LEVEL_M = 1, LEVEL_Q = 2, LEVEL_H = 3 };
    enum Mode { MODE_NUMERIC = 0, MODE_ALNUM = 1, MODE_BYTE = 2, MODE_KANJI = 3 };
    static constexpr int kMaxModules = 177;
    static constexpr int kMaxDataBits = 23648;
    static constexpr int kMaxDataBytes = 2956;
    static constexpr int kMaxCodewords = 3706;

    CQREncoder();

    // version 0: the smallest that holds the data; mask -1: automatic; length <= 0: data is a
    // zero-terminated string. Returns 1 on success, 0 when nothing usable was made.
    BOOL Encode(int level, int version, BOOL autoExtend, int mask, const char* data, int length);

    int GetVersion() const { return m_nVersion; }
    int GetSymbolSize() const { return m_nSymbolSize; }
    int GetMask() const { return m_nMask; }
    int GetLevel() const { return m_nLevel; }
    // 1 dark, 0 light; x column, y row.
    BYTE Module(int x, int y) const { return m_byModuleData[x][y]; }
    int GetSegmentCount() const { return m_ncSegments; }
    int GetSegmentMode(int i) const { return m_bySegmentMode[i]; }
    int GetSegmentLength(int i) const { return m_nSegmentLength[i]; }
    int GetDataBitCount() const { return m_ncDataBits; }
    // Interleaved data and error-correction codewords of the last encoding.
    int GetCodewordCount() const { return m_ncAllCodewords; }
    const BYTE* GetCodewords() const { return m_byAllCodewords; }

    // Tables and pieces, public for the view's tests and for checking against the standard.
    static int TotalCodewords(int version);
    static int DataCodewords(int version, int level);
    static int EccCodewordsPerBlock(int version, int level);
    static int BlockCount(int version, int level);
    // Alignment centres of a version into out (at most 7); returns the count.
    static int AlignmentCentres(int version, int out[7]);
    // 15 format bits (level, mask) after the XOR mask; 18 version bits (version 7 and above).
    static int FormatBits(int level, int mask);
    static int VersionBits(int version);
    static bool IsAlnumChar(BYTE c);
    static bool IsShiftJisPair(BYTE first, BYTE second);
    static int AlnumCode(BYTE c);
    static int ShiftJisCode(BYTE first, BYTE second);
    // Bits of one segment (header included) in a version group 0 (1-9), 1 (10-26), 2 (27-40).
    static int SegmentBits(int mode, int length, int group);
    // The error-correction codewords of data (count bytes) into ecc (eccCount bytes).
    static void ReedSolomon(const BYTE* data, int count, BYTE* ecc, int eccCount);
    // Penalty of the current (final, 0/1) matrix.
    int MaskPenalty() const;

  private:
    // Segments and bit stream for one version group; false when the buffer overflows.
    bool BuildBitStream(const BYTE* data, int length, int group);
    // The smallest version for the data from the group of the requested version on; 0 when none.
    int ChooseVersion(const BYTE* data, int length, int requested);
    bool AppendBits(int value, int bits);
    void BuildMatrix();
    void PutFunctionPatterns();
    void PutFinder(int x, int y);
    void PutAlignment(int x, int y);
    void PutVersionInfo();
    void PutCodewords();
    void PutMask(int mask);
    void PutFormatInfo(int mask);
    void SetFunction(int x, int y, bool dark);
    void RemoveSegment(int i);

    int m_nLevel;
    int m_nVersion;
    int m_nSpare;
    int m_nMask;
    int m_nSymbolSize;
    BYTE m_byModuleData[kMaxModules][kMaxModules];
    int m_ncDataBits;
    BYTE m_byDataBuffer[kMaxDataBytes];
    int m_ncSegments;
    BYTE m_bySegmentMode[kMaxDataBytes];
    int m_nSegmentLength[kMaxDataBytes];
    int m_ncAllCodewords;
    BYTE m_byAllCodewords[kMaxCodewords];
    BYTE m_byRSWork[153];
};
