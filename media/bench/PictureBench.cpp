// Decoding 200 camera photos of 4000 x 3000 (generated JPEG files) as the picture viewer does,
// a thumbnail (the imaging's thumbnail, JPEG scaled by 1/8 while decoding) and the picture page's
// full picture (into the 1024 x 1024 texture box), against djpeg -scale 1/8 and plain djpeg on the
// same files in the same run. One iteration is one file; djpeg's times include its process start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/ImageDecoder.h"
#include "media/PanelImageMain.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "platform/tests/ImageFixtures.h"

extern char** environ;

namespace {

constexpr int kPhotos = 200, kWidth = 4000, kHeight = 3000, kDistinct = 4;

// Makes a repeatable picture: the seed shifts the wave and starts the noise, so equal seeds give
// equal files. The raw pixels take 4000 * 3000 * 4 = 48,000,000 bytes before encoding.
std::string Photo(int seed) {
    fixtures::Bytes rgba(size_t(kWidth) * kHeight * 4);
    uint32_t noise = 12345u + uint32_t(seed);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // A linear congruential generator that wraps at 32 bits. Its low bits repeat after
            // short periods, so the pixels below take the top ones.
            noise = noise * 1664525u + 1013904223u;
            const double v = std::sin((x + seed * 97) / 180.0) * std::cos(y / 140.0);
            uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
            // Stays within a byte: the wave gives 28 to 228 and the noise adds 0 to 3.
            p[0] = uint8_t(128 + 100 * v + (noise >> 30));
            p[1] = uint8_t((x * 255) / kWidth);
            // The division comes before the XOR, so noise changes only the low three bits: row
            // 1500 gives 127, which becomes 120 to 127.
            p[2] = uint8_t((y * 255) / kHeight ^ (noise >> 29));
            p[3] = 255;
        }
    const fixtures::Bytes jpeg = fixtures::EncodeJpeg(rgba, kWidth, kHeight, 85);
    return std::string(jpeg.begin(), jpeg.end());
}

// Holds every file under two names, host for djpeg and paths for the decoder. Equal indexes mean
// the same file, so both sides read the same photos in the same order.
struct Stick {
    plat::ScopedTempUnit unit;
    std::vector<std::string> host;
    std::vector<std::u16string> paths;
    Stick() {
        plat::SetHeadless(true);
        std::filesystem::create_directories(unit.Host("USB Disk/DCIM"));
        std::vector<std::string> photos;
        for (int i = 0; i < kDistinct; ++i)
            photos.push_back(Photo(i));
        for (int i = 0; i < kPhotos; ++i) {
            const std::string name = "DCIM/IMG_" + std::to_string(1000 + i) + ".JPG";
            host.push_back(unit.Host("USB Disk/" + name));
            // Only four photos are generated and encoded, then written in turn: file 5 gets photo
            // 1.
            std::ofstream(host.back(), std::ios::binary) << photos[size_t(i % kDistinct)];
            std::string u = "\\USB Disk\\" + name;
            for (char& ch : u)
                if (ch == '/') ch = '\\';
            paths.push_back(plat::FromUtf8(u));
        }
        plat::SetVolumePresent(u"USB Disk", true);
    }
};

Stick& TheStick() {
    static Stick s;
    return s;
}

// What the picture page decodes: the picture fitted into the texture box, or the thumbnail box.
void Decode(benchmark::State& state, int box, bool thumbnail) {
    Stick& s = TheStick();
    size_t i = 0;
    for (auto _ : state) {
        CImageDecoder d;
        ImageInfo info{};
        if (!d.OpenFile(s.paths[i % s.paths.size()].c_str(), &info)) {
            state.SkipWithError("not opened");
            break;
        }
        // The smaller ratio makes the picture fit both ways, and 1.0 keeps small ones from being
        // enlarged. 4000 x 3000 in a box of 1024 gives k = 0.256 and 1024 x 768; in a box of 128
        // it gives 128 x 96.
        const float k = std::min({1.0f, float(box) / float(info.Width), float(box) / float(info.Height)});
        // At least one pixel each way: a 4000 x 10 strip in a box of 128 would otherwise get
        // height 0.
        const int w = std::max(1, int(float(info.Width) * k)), h = std::max(1, int(float(info.Height) * k));
        BYTE* px = d.Decode(w, h, PixelFormat32bppARGB, 4, thumbnail);
        if (!px) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(px[0]);
        // The pixel buffer is the caller's to free; its release is part of the measured time.
        std::free(px);
        // Picks the next file, starting over after the last, and counts only pictures that were
        // decoded.
        ++i;
    }
    state.SetItemsProcessed(int64_t(i));
}

void BM_ThumbnailOfAPhoto(benchmark::State& state) {
    Decode(state, 128, true);
}
void BM_PicturePageDecodeOfAPhoto(benchmark::State& state) {
    Decode(state, CPanelImageMain::kTextureLimit, false);
}

void Djpeg(benchmark::State& state, bool scaled) {
    Stick& s = TheStick();
    size_t i = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // A copy of the path, because argv wants writable char pointers; it must live until the
        // spawn call has returned.
        std::string file = s.host[i % s.host.size()];
        std::vector<char*> argv{const_cast<char*>("djpeg")};
        if (scaled) {
            argv.push_back(const_cast<char*>("-scale"));
            // djpeg stops at 500 x 375 here, while the thumbnail run goes on down to 128 x 96.
            argv.push_back(const_cast<char*>("1/8"));
        }
        argv.push_back(file.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "djpeg", &fa, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&fa);
            state.SkipWithError("djpeg did not start (libjpeg-turbo-progs)");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        // WEXITSTATUS means something only after a normal exit, so that is tested first. A djpeg
        // that fails early would otherwise count as a fast decode.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("djpeg failed");
            break;
        }
        ++i;
    }
    state.SetItemsProcessed(int64_t(i));
}

void BM_DjpegScaleEighth(benchmark::State& state) {
    Djpeg(state, true);
}
void BM_DjpegFull(benchmark::State& state) {
    Djpeg(state, false);
}

// Benchmarks run in the order they are registered, which puts each decode next to the djpeg run it
// is compared with.
BENCHMARK(BM_ThumbnailOfAPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegScaleEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturePageDecodeOfAPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegFull)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
