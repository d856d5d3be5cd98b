// Fuzz target: the TIFF reader.
#include "tests/fuzz/FuzzDriver.h"
#include "gl/fuzz/FuzzReader.h"
#include "gl/tests/ReaderFixtures.h"

// Each mutated run starts from a copy of one of these five files, so they decide which branches of
// the TIFF reader are easily reached.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {readerfix::Tiff(4, 2, 3), readerfix::Tiff(3, 3, 4), readerfix::Tiff(2, 2, 3, true),
            readerfix::Tiff(2, 3, 3, true, true), readerfix::Tiff(3, 1, 5, false, true)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzImageReader(ParseTiffImage, data, size);
}

MIREVO_FUZZ_MAIN(200000)
