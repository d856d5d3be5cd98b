// Skin loading against one plain read of the same file, and JPEG thumbnails through the imaging
// factory against libjpeg's own 1/8 decode and the djpeg program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "gl/SkinGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/SkinFixtures.h"
#include "platform/Imaging.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/tests/ImageFixtures.h"

namespace {

// The files and GL context the benchmarks share. Each JPEG is kept twice under the same index, in
// memory for the in-process decoders and on disk for djpeg.
struct World {
    plat::ScopedTempUnit unit;
    gltest::GlTestContext gl;
    std::string skinHost;
    size_t skinBytes = 0;
    std::vector<std::string> jpegHosts;
    std::vector<std::vector<uint8_t>> jpegs;

    World()
    {
        plat::SetLogToStderr(false);
        if (!gl.Create(16, 16)) std::abort();
        // About 30 MB: 600 records of 128 x 100 pixels at 4 bytes, the usual mix of depths.
        auto skn = skinfix::Header(600);
        // Each group of three records holds 160 x 120 x 2 = 38,400, 160 x 120 x 3 = 57,600 and 128
        // x 100 x 4 = 51,200 bytes of pixels; 200 groups make 29,440,000.
        for (int i = 0; i < 600; ++i) {
            const int bpp = i % 3 == 0 ? 2 : i % 3 == 1 ? 3 : 4;
            skinfix::Record(skn, 1000 + i, bpp, bpp == 4 ? 128 : 160, bpp == 4 ? 100 : 120, uint8_t(i));
        }
        skinBytes = skn.size();
        skinHost = unit.Host("ResidentFlash/bench.skn");
        fixtures::WriteFileBytes(skinHost, skn);
        for (int i = 0; i < 8; ++i) {
            // The casts wrap at 256, so the colours repeat across the picture, and i shifts them
            // so that the eight pictures differ.
            const auto rgba = fixtures::MakeRgba(1920, 1080, [i](uint32_t x, uint32_t y) {
                return fixtures::Px{uint8_t(x * 3 + i), uint8_t(y + x / 7), uint8_t((x ^ y) + i * 20), 255};
            });
            jpegs.push_back(fixtures::EncodeJpeg(rgba, 1920, 1080, 85));
            jpegHosts.push_back(unit.Host("ResidentFlash/p" + std::to_string(i) + ".jpg"));
            fixtures::WriteFileBytes(jpegHosts.back(), jpegs.back());
        }
    }
};

// Built on the first call, which each benchmark makes ahead of its timing loop, so the set-up is
// not in any result.
World& W()
{
    static World* w = new World();
    return *w;
}

// The skin is made and destroyed within the iteration, so the time covers loading and teardown,
// and no iteration starts with textures already loaded.
void BM_LoadSkin(benchmark::State& state)
{
    World& w = W();
    for (auto _ : state) {
        CSkinGL skin(nullptr, nullptr);
        skin.LoadSkin(u"\\ResidentFlash\\bench.skn");
        // Waits for the GL work still queued, which would otherwise fall outside the iteration
        // that caused it.
        glFinish();
        benchmark::DoNotOptimize(skin.GetTextureCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.skinBytes));
}
BENCHMARK(BM_LoadSkin)->Unit(benchmark::kMillisecond);

// The lower bound for BM_LoadSkin: open, read and close only, into a buffer allocated once
// beforehand. Both report the same byte count per iteration, so their rates compare directly.
void BM_ReadSkinFileWhole(benchmark::State& state)
{
    World& w = W();
    std::vector<uint8_t> buf(w.skinBytes);
    for (auto _ : state) {
        FILE* f = std::fopen(w.skinHost.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.skinBytes));
}
BENCHMARK(BM_ReadSkinFileWhole)->Unit(benchmark::kMillisecond);

// The wallpaper-preview path: thumbnail of a 1920 x 1080 JPEG decoded into 128 x 64 at 5-6-5.
void BM_ImagingThumbnail(benchmark::State& state)
{
    World& w = W();
    IImagingFactory* f = nullptr;
    CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, reinterpret_cast<void**>(&f));
    size_t i = 0;
    for (auto _ : state) {
        // Goes round the eight pictures: i = 8 takes picture 0 again.
        const auto& j = w.jpegs[i++ % w.jpegs.size()];
        IImage* img = nullptr;
        IImage* thumb = nullptr;
        IBitmapImage* bmp = nullptr;
        // With BufferDisposalFlagNone the factory does not free the buffer; it stays owned by
        // w.jpegs and must outlive img.
        f->CreateImageFromBuffer(j.data(), UINT(j.size()), BufferDisposalFlagNone, &img);
        img->GetThumbnail(0, 0, &thumb);
        f->CreateBitmapFromImage(thumb, 128, 64, PixelFormat16bppRGB565, InterpolationHintBilinear, &bmp);
        bmp->Release();
        thumb->Release();
        img->Release();
    }
    f->Release();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ImagingThumbnail)->Unit(benchmark::kMillisecond);

// What djpeg -scale 1/8 does, in process.
void BM_LibjpegScale8(benchmark::State& state)
{
    World& w = W();
    size_t i = 0;
    // Room for a full-width RGB row; at 1/8 a row is 240 pixels, 720 bytes.
    std::vector<uint8_t> row(1920 * 3);
    for (auto _ : state) {
        const auto& j = w.jpegs[i++ % w.jpegs.size()];
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        // The error manager has to be in place before jpeg_create_decompress, which may already
        // report through it. The standard one ends the process on a fatal error.
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, j.data(), (unsigned long)j.size());
        jpeg_read_header(&c, TRUE);
        // Must come after jpeg_read_header, which resets the scale to its default, and before
        // jpeg_start_decompress, which fixes the output size: 1080 lines become 135.
        c.scale_num = 1;
        c.scale_denom = 8;
        jpeg_start_decompress(&c);
        // jpeg_read_scanlines advances output_scanline. All lines have to be read, since
        // jpeg_finish_decompress treats an early stop as an error.
        while (c.output_scanline < c.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&c, &r, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LibjpegScale8)->Unit(benchmark::kMillisecond);

// The djpeg program itself, one process per picture (process start included).
void BM_DjpegProcess(benchmark::State& state)
{
    World& w = W();
    size_t i = 0;
    for (auto _ : state) {
        const std::string cmd = "djpeg -scale 1/8 -outfile /dev/null '" + w.jpegHosts[i++ % w.jpegHosts.size()] + "'";
        // Also nonzero when the shell cannot find djpeg.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("djpeg failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// Real time, because the work is done in a child process and this process's CPU time would leave
// it out.
BENCHMARK(BM_DjpegProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
