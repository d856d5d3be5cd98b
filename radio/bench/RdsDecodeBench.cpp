// Groups per second the RDS decoder takes on one core, against the 11.4 groups per second of
// the RDS channel: a cycle of a station's groups (PS, AF, radio text) decoded into one
// station record.
#include <benchmark/benchmark.h>

#include <vector>

#include "radio/RdsDecoder.h"
#include "radio/RdsGroup.h"

static void BM_RdsParse(benchmark::State& state) {
    RdsStationContent s;
    s.pi = 0xD3C2;
    s.ps = "ANTENNE";
    s.pty = 10;
    s.tp = true;
    s.af = {104100000, 91700000, 99400000, 88000000};
    s.hasText = true;
    s.text = "Antenne - Hits am Morgen, Verkehr und Wetter alle halbe Stunde";
    std::vector<RdsGroupBlocks> groups;
    for (unsigned long long n = 0; n < 128; ++n)
        groups.push_back(RdsStationGroup(s, n));
    RdsDatabaseRecord r{};
    RdsTextState text;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RdsParse(91700000, groups[i++ & 127], &r, &text));
        benchmark::ClobberMemory();
    }
    state.counters["groups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x RDS rate"] =
        benchmark::Counter(double(state.iterations()) / 11.4, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RdsParse);

BENCHMARK_MAIN();
