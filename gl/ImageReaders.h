// Readers of uncompressed BMP and TIFF pictures held in memory (a whole file or a resource). Every
// offset, size and dimension is checked against the data's length; a picture that does not fit is
// refused with a log line naming what is wrong.
#pragma once

#include <cstddef>

#include "platform/Types.h"

// Largest width or height the readers accept (beyond any texture the GL gives).
constexpr int kMaxReaderSide = 8192;

struct ReaderPicture {
    BYTE* pixels = nullptr; // malloc'ed, tightly packed rows; the caller frees it
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    int format = 0; // BMP: 1 16-bit 5-6-5, 2 16-bit 5-5-5-1, 3 24-bit, 4 32-bit
};

// A complete BMP file (file header included). Rows are given in the file's order (the bottom row
// of a bottom-up file first); 24 and 32 bits become R, G, B and R, G, B, 255.
BOOL ParseBmpImage(const BYTE* data, size_t size, ReaderPicture* out);
// A TIFF file with one uncompressed strip of 8-bit samples, 3 or more per pixel; rows reversed.
BOOL ParseTiffImage(const BYTE* data, size_t size, ReaderPicture* out);
