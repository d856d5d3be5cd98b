// Fuzz target: the TIFF reader.
#include <cstdlib>

#include "tests/fuzz/FuzzDriver.h"
#include "gl/ImageReaders.h"
#include "gl/tests/ReaderFixtures.h"
#include "platform/Log.h"

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {readerfix::Tiff(4, 2, 3), readerfix::Tiff(3, 3, 4), readerfix::Tiff(2, 2, 3, true),
            readerfix::Tiff(2, 3, 3, true, true), readerfix::Tiff(3, 1, 5, false, true)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (plat::SetLogToStderr(false), true);
    (void)quiet;
    ReaderPicture p;
    if (ParseTiffImage(data, size, &p)) {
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
