// Fuzz target: the skin loader (CSkinGL::LoadSkin and ReloadTextureFromSkin) on real GL textures
// of a surfaceless pbuffer, the file written into a temporary unit.
#include <cstdio>
#include <memory>

#include "tests/fuzz/FuzzDriver.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/SkinFixtures.h"
#include "platform/Log.h"
#include "platform/Unit.h"

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    auto one = skinfix::Header(3);
    skinfix::Record(one, 1, 2, 3, 2, 0x11);
    skinfix::Record(one, 2, 3, 5, 1, 0x22);
    skinfix::Record(one, 3, 4, 2, 2, 0x33);
    seeds.push_back(one);
    auto dup = skinfix::Header(2);
    skinfix::Record(dup, 5, 3, 2, 2, 1);
    skinfix::Record(dup, 5, 4, 1, 1, 2);
    seeds.push_back(dup);
    seeds.push_back(skinfix::Header(0));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept for the whole process, so the runs share one GL context
    // and one file path instead of paying for setup each time.
    static plat::ScopedTempUnit* unit = nullptr;
    static gltest::GlTestContext* gl = nullptr;
    if (!unit) {
        plat::SetLogToStderr(false);
        unit = new plat::ScopedTempUnit();
        gl = new gltest::GlTestContext();
        if (!gl->Create(16, 16)) {
            // Aborting keeps a machine without GL from reporting a pass with the loader never run.
            std::fprintf(stderr, "no GL context: %s\n", gl->Error().c_str());
            std::abort();
        }
    }
    FILE* f = std::fopen(unit->Host("ResidentFlash/fuzz.skn").c_str(), "wb");
    if (!f) std::abort();
    // An empty input leaves an empty file, since opening with wb has already truncated it.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CSkinGL skin(nullptr, nullptr);
    skin.LoadSkin(u"\\ResidentFlash\\fuzz.skn");
    // Taking the id from bytes 72 to 75, low byte first, lets mutation choose it: 02 01 00 00
    // gives 258. The top byte is made unsigned before its shift, as 0x80 or more shifted by 24
    // does not fit an int.
    const int id = size >= 76 ? int(data[72] | data[73] << 8 | data[74] << 16 | uint32_t(data[75]) << 24) : 1;
    const uint8_t px[4 * 4 * 4] = {};
    skin.AddTexture(id, px, 4, 4, 4, FALSE, GL_LINEAR, 4);
    skin.ReloadTextureFromSkin(id, u"\\ResidentFlash\\fuzz.skn");
    return 0;
}

MIREVO_FUZZ_MAIN(3000)
