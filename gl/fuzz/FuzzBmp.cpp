// Fuzz target: the BMP reader.
#include "tests/fuzz/FuzzDriver.h"
#include "gl/fuzz/FuzzReader.h"
#include "gl/tests/ReaderFixtures.h"

// The driver runs these as they stand and then mutates randomly chosen copies, so a BMP form
// missing here is reached only if mutation happens upon it.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {readerfix::Bmp(4, 2, 24), readerfix::Bmp(3, 3, 24),       readerfix::Bmp(5, 2, 32),
            readerfix::Bmp(3, 2, 16), readerfix::Bmp(2, 2, 16, true), readerfix::Bmp(3, 2, 24, false, true),
            readerfix::Bmp(1, 1, 16, true, false, true)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzImageReader(ParseBmpImage, data, size);
}

MIREVO_FUZZ_MAIN(200000)
