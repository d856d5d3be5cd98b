// Shared by every fuzz target (cmake/Fuzz.cmake). A target defines LLVMFuzzerTestOneInput and
// FuzzSeeds and ends with MIREVO_FUZZ_MAIN(runs).
//
// Standalone (no libFuzzer): runs the target on every seed and then on a fixed number of
// deterministic mutations of them (bit flips, interesting values in 8/16/32-bit fields, cuts,
// growth, repeated chunks, pieces of other seeds). Under AddressSanitizer any bad read or write
// stops the run; the test passes when all inputs ran. "fuzz_x N" runs N mutations, "fuzz_x FILE..."
// runs the given inputs (a crash file of libFuzzer, say).
//
// libFuzzer: with MIREVO_FUZZ_SEEDS=DIR in the environment the seeds are written to DIR as files
// first, so "MIREVO_FUZZ_SEEDS=c fuzz_x c" starts from them.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
// The target's seed inputs.
std::vector<std::vector<uint8_t>> FuzzSeeds();

namespace fuzzdriver {

class Rng {
public:
    explicit Rng(uint64_t seed) : m_s(seed ? seed : 1) {}
    uint64_t Next()
    {
        m_s ^= m_s << 13, m_s ^= m_s >> 7, m_s ^= m_s << 17;
        return m_s;
    }
    size_t Below(size_t n) { return n ? size_t(Next() % n) : 0; }

private:
    uint64_t m_s;
};

inline void Mutate(std::vector<uint8_t>& d, Rng& r)
{
    static const uint32_t interesting[] = {0, 1, 2, 3, 4, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                                           0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 2048, 2049, 8192, 8193};
    const int steps = 1 + int(r.Below(4));
    for (int s = 0; s < steps; ++s) {
        switch (r.Below(7)) {
        case 0: // flip a bit
            if (!d.empty()) d[r.Below(d.size())] ^= uint8_t(1u << r.Below(8));
            break;
        case 1: // a random byte
            if (!d.empty()) d[r.Below(d.size())] = uint8_t(r.Next());
            break;
        case 2: { // an interesting 32-bit value, either byte order, at a 2-byte boundary
            if (d.size() < 4) break;
            const size_t at = r.Below(d.size() - 3) & ~size_t(1);
            const uint32_t v = interesting[r.Below(sizeof interesting / sizeof interesting[0])];
            const bool big = r.Below(2);
            for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
            break;
        }
        case 3: { // an interesting 16-bit value
            if (d.size() < 2) break;
            const size_t at = r.Below(d.size() - 1);
            const uint32_t v = interesting[r.Below(sizeof interesting / sizeof interesting[0])];
            d[at] = uint8_t(v), d[at + 1] = uint8_t(v >> 8);
            break;
        }
        case 4: // cut
            d.resize(r.Below(d.size() + 1));
            break;
        case 5: // grow
            d.resize(d.size() + 1 + r.Below(64), uint8_t(r.Next()));
            break;
        case 6: { // repeat a chunk
            if (d.empty() || d.size() > (1u << 20)) break;
            const size_t from = r.Below(d.size()), len = 1 + r.Below(std::min<size_t>(64, d.size() - from));
            std::vector<uint8_t> chunk(d.begin() + long(from), d.begin() + long(from + len));
            d.insert(d.begin() + long(r.Below(d.size() + 1)), chunk.begin(), chunk.end());
            break;
        }
        }
    }
}

// A piece of another input put in at a random place: fields of one seed meet another's.
inline void CrossOver(std::vector<uint8_t>& d, const std::vector<uint8_t>& other, Rng& r)
{
    if (other.empty() || d.size() > (1u << 20)) return;
    const size_t from = r.Below(other.size()), len = 1 + r.Below(std::min<size_t>(256, other.size() - from));
    d.insert(d.begin() + long(r.Below(d.size() + 1)), other.begin() + long(from), other.begin() + long(from + len));
}

inline bool IsNumber(const char* s)
{
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Stream targets: data[0] seeds the batch sizes, the rest is the stream. Each batch's size comes from
// take(rng), cut to what is left; feed(batch, rng) gets a copy of exactly those bytes, so the
// sanitizer sees any read past them.
template <class Take, class Feed>
void FeedInBatches(const uint8_t* data, size_t size, Take take, Feed feed)
{
    if (size == 0) return;
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;
    Rng rng(uint64_t(data[0]) * 0x9E3779B97F4A7C15ull + 1);
    size_t at = 0;
    while (at < n) {
        const size_t t = std::min(take(rng), n - at);
        std::vector<uint8_t> batch(stream + at, stream + at + t);
        feed(batch, rng);
        at += t;
    }
}

// The input being run, written to ./fuzz-crash when the run dies (abort or a sanitizer report), so
// "fuzz_x fuzz-crash" repeats it.
inline std::vector<uint8_t>& Current()
{
    static std::vector<uint8_t>* c = new std::vector<uint8_t>;
    return *c;
}

inline void SaveCurrent()
{
    static bool saved = false;
    if (saved) return;
    saved = true;
    const std::vector<uint8_t>& c = Current();
    int fd = ::open("fuzz-crash", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t put = 0;
    while (put < c.size()) {
        const ssize_t n = ::write(fd, c.data() + put, c.size() - put);
        if (n <= 0) break;
        put += size_t(n);
    }
    ::close(fd);
    static const char note[] = "the failing input is in ./fuzz-crash\n";
    ssize_t w = ::write(2, note, sizeof note - 1);
    (void)w;
}

inline void OnAbort(int)
{
    SaveCurrent();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

inline void RunOne(const std::vector<uint8_t>& d)
{
    Current().assign(d.begin(), d.end());
    LLVMFuzzerTestOneInput(d.data(), d.size());
}

inline int Run(int argc, char** argv, int defaultRuns)
{
    std::signal(SIGABRT, OnAbort);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);
    if (argc > 1 && !IsNumber(argv[1])) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            RunOne(d);
        }
        std::printf("%d inputs ran\n", argc - 1);
        return 0;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : defaultRuns;
    const std::vector<std::vector<uint8_t>> seeds = FuzzSeeds();
    for (const auto& s : seeds) RunOne(s);
    Rng rng(0x5EED1234ABCDull);
    for (int i = 0; i < runs; ++i) {
        std::vector<uint8_t> d = seeds[rng.Below(seeds.size())];
        if (seeds.size() > 1 && rng.Below(8) == 0) CrossOver(d, seeds[rng.Below(seeds.size())], rng);
        Mutate(d, rng);
        RunOne(d);
    }
    std::printf("%zu seeds and %d mutated inputs ran\n", seeds.size(), runs);
    return 0;
}

// libFuzzer: the seeds as files of the directory MIREVO_FUZZ_SEEDS names.
inline void WriteSeeds()
{
    const char* dir = std::getenv("MIREVO_FUZZ_SEEDS");
    if (!dir || !*dir) return;
    const std::vector<std::vector<uint8_t>> seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(i);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
    }
}

} // namespace fuzzdriver

#ifndef MIREVO_LIBFUZZER
#define MIREVO_FUZZ_MAIN(runs)                                                                                   \
    int main(int argc, char** argv) { return fuzzdriver::Run(argc, argv, runs); }
#else
#define MIREVO_FUZZ_MAIN(runs)                                                                                   \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                           \
    {                                                                                                            \
        fuzzdriver::WriteSeeds();                                                                                \
        return 0;                                                                                                \
    }
#endif
