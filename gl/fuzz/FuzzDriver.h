// Standalone driver for the fuzz targets where libFuzzer is not used: runs the target on every
// seed and then on a fixed number of deterministic mutations of them (bit flips, interesting
// values in 8/16/32-bit fields, cuts, growth, repeated chunks). Under AddressSanitizer any bad
// read or write stops the run; the test passes when all inputs ran.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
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

inline int Run(int argc, char** argv, int defaultRuns)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : defaultRuns;
    const std::vector<std::vector<uint8_t>> seeds = FuzzSeeds();
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    Rng rng(0x5EED1234ABCDull);
    for (int i = 0; i < runs; ++i) {
        std::vector<uint8_t> d = seeds[rng.Below(seeds.size())];
        Mutate(d, rng);
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("%zu seeds and %d mutated inputs ran\n", seeds.size(), runs);
    return 0;
}

} // namespace fuzzdriver

#ifndef MIREVO_LIBFUZZER
#define MIREVO_FUZZ_MAIN(runs)                                                                                   \
    int main(int argc, char** argv) { return fuzzdriver::Run(argc, argv, runs); }
#else
#define MIREVO_FUZZ_MAIN(runs)
#endif
