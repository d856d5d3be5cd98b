// Fuzz target: a bitmap file through CDib and every conversion; a conversion never writes or reads
// outside its buffers (AddressSanitizer watches) and reports the size it made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/update/Dib.h"
#include "devices/update/fuzz/FuzzUnit.h"
#include "tests/fuzz/FuzzDriver.h"

// The colour depth and the sign of the height, both read from the fuzzed file, pick one conversion
// per input; a file that fails to load ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzunit::Put("logo.bmp", data, size);
    CDib dib;
    if (!dib.Load(u"\\ResidentFlash\\logo.bmp")) return 0;
    const int bpp = dib.GetBitCount();
    const BOOL ok = bpp == 32             ? dib.Convert32BottomUp()
                    : dib.GetHeight() < 0 ? dib.Convert24TopDown()
                                          : dib.Convert24BottomUp();
    // Widening the height to 64 bits before abs keeps the most negative 32-bit height defined.
    if (ok && dib.GetNewDataSize() != DWORD(dib.GetWidth()) * DWORD(std::abs(int64_t(dib.GetHeight()))) * 4) {
        std::fprintf(stderr, "fuzz_dib: converted size differs from the picture's\n");
        std::abort();
    }
    if (ok) {
        volatile BYTE sink = 0;
        // Sampling one byte per 4096 makes AddressSanitizer notice a buffer far shorter than its
        // reported size; the volatile sink keeps the reads from being optimised away.
        for (DWORD i = 0; i < dib.GetNewDataSize(); i += 4096)
            sink = BYTE(sink ^ dib.GetNewBits()[i]);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    auto bmp = [](int w, int h, int bpp) {
        std::vector<uint8_t> b(54, 0);
        b[0] = 'B', b[1] = 'M';
        uint32_t v = 40;
        std::memcpy(&b[14], &v, 4);
        std::memcpy(&b[18], &w, 4);
        std::memcpy(&b[22], &h, 4);
        b[26] = 1;
        b[28] = uint8_t(bpp);
        // For 3-byte pixels w & 3 is the padding to a multiple of 4: width 3 gives 9 + 3 = 12.
        const int stride = bpp == 32 ? w * 4 : w * 3 + (w & 3);
        b.resize(b.size() + size_t(stride) * size_t(h < 0 ? -h : h), 0x5A);
        return b;
    };
    return {bmp(3, 2, 24), bmp(4, -3, 24), bmp(2, 2, 32), bmp(5, 1, 16)};
}

MIREVO_FUZZ_MAIN(3000)
