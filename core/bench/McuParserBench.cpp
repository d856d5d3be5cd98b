// Parser throughput of the MCU link on a recorded mixed stream (status frames, packages, long
// status blocks, CAN payloads, update acknowledgements and line noise), in 4096-byte batches as
// the reader hands them over. The link carries at most about 2300 five-byte frames per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/CommanderEx.h"

namespace {

struct Stream {
    std::vector<BYTE> bytes;
    size_t frames = 0;
};

Stream Record() {
    Stream s;
    BYTE f[MCU_MAX_FRAME_SIZE];
    BYTE status[MCU_PACKAGE_STATUS_COUNT] = {};
    BYTE data[255];
    for (int i = 0; i < 255; ++i) data[i] = static_cast<BYTE>(i * 13);
    auto add = [&](size_t n) {
        s.bytes.insert(s.bytes.end(), f, f + n);
        ++s.frames;
    };
    unsigned seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 100;
        if (r < 80) add(McuBuildStatusFrame(f, sizeof(f), static_cast<BYTE>(seed % 0x8F), static_cast<BYTE>(i)));
        else if (r < 83) add(McuBuildPackage(f, sizeof(f), status));
        else if (r < 88) add(McuBuildLongStatus(f, sizeof(f), 0x90, data, 64));
        else if (r < 93) add(McuBuildDataFrame(f, sizeof(f), MCU_FRAME_CAN, data, 12));
        else if (r < 96) add(McuBuildUpdateAck(f, sizeof(f), static_cast<BYTE>(i)));
        else s.bytes.insert(s.bytes.end(), {0x00, 0xF8, 0x70, 0x2D}); // noise and a broken head
    }
    return s;
}

void BM_McuParserMixedStream(benchmark::State& state) {
    static const Stream stream = Record();
    CCommanderEx link; // not opened, no notify window: the parser alone
    for (auto _ : state) {
        for (size_t pos = 0; pos < stream.bytes.size(); pos += CMcuSerialPort::RECV_BUFFER_SIZE) {
            size_t n = std::min<size_t>(CMcuSerialPort::RECV_BUFFER_SIZE, stream.bytes.size() - pos);
            link.OnMcuData(stream.bytes.data() + pos, static_cast<DWORD>(n));
        }
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(stream.frames) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(stream.bytes.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_McuParserMixedStream)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
