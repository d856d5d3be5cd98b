// The ID3 version 1 block at the end of a music file: the last 128 bytes,
//   "TAG" title[30] artist[30] album[30] year[4] comment[30] genre[1]
// texts 8-bit, padded with zero bytes or blanks.
#pragma once

#include "platform/Types.h"

constexpr int kID3v1Size = 125; // the bytes after "TAG"

enum ID3v1Field { ID3V1_TITLE = 0, ID3V1_ARTIST = 30, ID3V1_ALBUM = 60 };

// 1 and the 125 bytes after "TAG" in buffer (at least 125 bytes, cleared first) when the file ends
// with the block; 0 otherwise (no file, shorter than 128 bytes, no "TAG").
int GetID3v1Tag(const WCHAR* path, BYTE* buffer);

// One 30-byte text field of a tag as wide text (at most 30 characters; out holds 31): code page
// Windows-1251 when russian, otherwise GBK. Trailing blanks are padding and dropped.
void ID3v1FieldToWide(const BYTE* tag, ID3v1Field field, BOOL russian, WCHAR* out);
