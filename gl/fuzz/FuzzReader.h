// Shared by the image reader fuzz targets: one input through a reader, every pixel byte touched.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "gl/ImageReaders.h"
#include "platform/Log.h"

inline int FuzzImageReader(BOOL (*parse)(const BYTE*, size_t, ReaderPicture*), const uint8_t* data, size_t size)
{
    static const bool quiet = (plat::SetLogToStderr(false), true);
    (void)quiet;
    ReaderPicture p;
    if (parse(data, size, &p)) {
        // Touch every byte handed back: a wrong size shows up under the sanitizer.
        unsigned sum = 0;
        for (size_t i = 0; i < size_t(p.width) * size_t(p.height) * size_t(p.bytesPerPixel); ++i) sum += p.pixels[i];
        volatile unsigned sink = sum;
        (void)sink;
        std::free(p.pixels);
    }
    return 0;
}
