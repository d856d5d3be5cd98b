// Fuzz target: the BMP reader.
#include <cstdlib>

#include "tests/fuzz/FuzzDriver.h"
#include "gl/ImageReaders.h"
#include "gl/tests/ReaderFixtures.h"
#include "platform/Log.h"

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {readerfix::Bmp(4, 2, 24), readerfix::Bmp(3, 3, 24),       readerfix::Bmp(5, 2, 32),
            readerfix::Bmp(3, 2, 16), readerfix::Bmp(2, 2, 16, true), readerfix::Bmp(3, 2, 24, false, true),
            readerfix::Bmp(1, 1, 16, true, false, true)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (plat::SetLogToStderr(false), true);
    (void)quiet;
    ReaderPicture p;
    if (ParseBmpImage(data, size, &p)) {
        // Touch every byte handed back: a wrong size shows up under the sanitizer.
        unsigned sum = 0;
        for (size_t i = 0; i < size_t(p.width) * size_t(p.height) * size_t(p.bytesPerPixel); ++i) sum += p.pixels[i];
        volatile unsigned sink = sum;
        (void)sink;
        std::free(p.pixels);
    }
    return 0;
}

MIREVO_FUZZ_MAIN(200000)
