// Code pages of the 8-bit texts that reach the program (GBK, Windows-1251, UTF-8), the first
// letter a list box searches by (also for Chinese and accented names), and two path helpers.
#pragma once

#include "platform/Types.h"

// GBK table (resources TXT 200 and 201, loaded on first use): index of a pair, -1 when absent.
int UnicodeToGbIndex(WCHAR ch);
int GbCodeToIndex(const BYTE* code);
// The pair's character, or 0 when k is no pair's index.
WCHAR GbIndexToUnicode(int k);
// The pair's code, lead byte high (B0 A1 gives 0xB0A1), or 0 when k is no pair's index.
WORD GbIndexToCode(int k);
// Number of pairs loaded (0 when the resources are missing).
int GbTableSize();

// The conversions write at most min(srcLen, cch) - 1 units and always terminate the output; they
// never read past srcLen bytes of the source (nor past its terminating 0).
void GbkToWide(const char* src, int srcLen, WCHAR* out, int cch);
// codePage 1: Windows-1251; anything else: GBK.
void AnsiToWide(const char* src, int srcLen, WCHAR* out, int cch, int codePage);
// UTF-8, bounded by srcLen bytes (srcLen < 0: up to the terminating 0) and by cch units; code points
// above U+FFFF become surrogate pairs. Returns the number of source bytes consumed.
int Utf8ToWide(const char* src, int srcLen, WCHAR* out, int cch);
// The same converter for texts from a peer (the Bluetooth stack): every broken sequence (a stray
// continuation byte, a lead byte without its continuations, an overlong form, a surrogate or a
// value above U+10FFFF, a sequence cut by the end) becomes one U+FFFD and the rest is still read.
// Returns the number of units written.
int Utf8ToWideReplacing(const char* src, int srcLen, WCHAR* out, int cch);

// Capital initial for list searches (pinyin initial for GB2312 hanzi); 0 when none. pGbCode, when
// given, receives the character's GBK code (0 for ASCII and Latin letters).
char GetPinyinInitial(WCHAR ch, WORD* pGbCode = nullptr);

// The text after the last "." (1), or 0 when the path is null or has no ".".
BOOL GetFileExt(const WCHAR* path, WCHAR* out, int cch);
// The file name between the last "\" and the last "." after it (the whole name when it has no
// "."), or 0 when the path is null, empty or has no "\".
BOOL GetFileTitle(const WCHAR* path, WCHAR* out, int cch);
