// Fuzz target: the MCU simulator's decoder of what the program sends (McuScanHostFrame and the
// command, CAN and update handling behind it). The first input byte picks how the rest is cut into
// reads; a second simulator gets the stream in one read and must log the same frames, skip the
// same bytes and end in the same state. Every logged frame is described as "mcu log" does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "platform/Log.h"
#include "sim/McuSimulator.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const char* what, unsigned long v) {
    std::fprintf(stderr, "fuzz_mcu_simulator: %s (%lu)\n", what, v);
    std::abort();
}

uint32_t State(sim::McuSimulator& m) {
    uint32_t h = 2166136261u;
    auto put = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h = (h ^ uint8_t(v >> (8 * i))) * 16777619u;
    };
    for (int id = 0; id < 256; ++id) {
        put(m.GetStatus(BYTE(id)));
        put(uint32_t(m.LastCommand(BYTE(id))));
    }
    put(uint32_t(m.AudioSource()));
    put(uint32_t(m.UpdateChunkCount()));
    put(uint32_t(m.SkippedBytes()));
    return h;
}

Bytes Command(UINT id, UINT value) {
    BYTE f[MCU_COMMAND_FRAME_SIZE];
    return Bytes(f, f + McuBuildCommandFrame(f, sizeof f, id, value));
}

Bytes Chunk(BYTE index, size_t n) {
    std::vector<BYTE> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = BYTE(index * 31 + i);
    Bytes f(n + 5);
    f.resize(McuBuildUpdateEnvelope(f.data(), f.size(), index, data.data(), n));
    return f;
}

Bytes Can(const std::vector<BYTE>& data) {
    Bytes f(data.size() + 6);
    f.resize(McuBuildCanEnvelope(f.data(), f.size(), data.data(), data.size()));
    return f;
}

void Append(Bytes& to, const Bytes& f) {
    to.insert(to.end(), f.begin(), f.end());
}

} // namespace

std::vector<Bytes> FuzzSeeds() {
    std::vector<Bytes> seeds;
    // Start-up: the start frame, power on, source, volume, mute.
    Bytes start = {0};
    BYTE sf[MCU_START_FRAME_SIZE];
    start.insert(start.end(), sf, sf + McuBuildStartFrame(sf, sizeof sf));
    for (const Bytes& f :
         {Command(_ARM_POWER_CMD, MCU_POWER_CMD_ON), Command(_ARM_AUDIO_SRC, AUDIO_SRC_TUNER),
          Command(_ARM_MAIN_VOLUME, 20), Command(_ARM_MAIN_VOLUME, 200),
          Command(_ARM_MUTE_ALL, MCU_MUTE_ALL_ON), Command(_ARM_SRC_SWITCHING, 1), Command(_ARM_SUBWOOFER, 9),
          Command(_ARM_POWER_CMD, MCU_POWER_CMD_SOFT_RESET)})
        Append(start, f);
    seeds.push_back(start);

    // CAN-box frames and acknowledgements.
    Bytes can = {1};
    Append(can, Can({0x20, 0x02, 0x01, 0x00}));
    Append(can, Can(std::vector<BYTE>(64, 0x5A)));
    BYTE ack[5];
    can.insert(can.end(), ack, ack + McuBuildCanAck(ack, sizeof ack, CAN_BOX_ACK_OK));
    can.insert(can.end(), ack, ack + McuBuildCanAck(ack, sizeof ack, CAN_BOX_ACK_BAD));
    seeds.push_back(can);

    // An update: the request, then chunks of every length class (the length byte wraps at 254).
    Bytes update = {2};
    Append(update, Command(_ARM_MCU_UPDATE, 1));
    Append(update, Chunk(0, 1));
    Append(update, Chunk(1, 64));
    Append(update, Chunk(2, 254));
    Append(update, Chunk(3, 300));
    Append(update, Chunk(4, 320));
    seeds.push_back(update);

    // Damage between good frames: stray bytes, a wrong sum, a cut chunk.
    Bytes mixed = {3, 0x00, 0xF8, 0xF8, 0x50};
    Append(mixed, Command(_ARM_MAIN_VOLUME, 5));
    Bytes bad = Command(_ARM_BALANCE, 7);
    bad.back() ^= 1;
    Append(mixed, bad);
    Bytes cut = Chunk(9, 100);
    mixed.insert(mixed.end(), cut.begin(), cut.begin() + 40);
    Append(mixed, Command(_ARM_FADER, 3));
    Append(mixed, Chunk(10, 20));
    seeds.push_back(mixed);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (plat::SetLogToStderr(false), true);
    (void)quiet;
    if (size == 0) return 0;
    sim::McuSimulator split, whole;
    size_t described = 0;
    split.SetFrameHook([&described](const sim::McuFrameRecord& rec) {
        described += sim::DescribeHostFrame(rec.bytes.data(), rec.bytes.size()).size();
    });

    fuzzdriver::FeedInBatches(
        data, size,
        [](fuzzdriver::Rng& rng) -> size_t {
            switch (rng.Below(6)) {
            case 0:
                return size_t(-1); // the rest
            case 1:
            case 2:
                return 1 + rng.Below(4);
            default:
                return 1 + rng.Below(1024); // the reader reads at most 1024 at a time
            }
        },
        [&split](Bytes& read, fuzzdriver::Rng&) { split.FeedHostBytes(read.data(), read.size()); });
    Bytes all(data + 1, data + size);
    whole.FeedHostBytes(all.data(), all.size());

    const auto a = split.ReceivedFrames(), b = whole.ReceivedFrames();
    if (a.size() != b.size()) Fail("frame count depends on the reads", a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].bytes != b[i].bytes) Fail("frame depends on the reads", i);
        // The log holds whole frames only.
        McuFrameView f;
        size_t step = 0;
        if (McuScanHostFrame(a[i].bytes.data(), a[i].bytes.size(), &f, &step) != McuScan::Frame ||
            step != a[i].bytes.size())
            Fail("a logged frame is no frame", i);
    }
    if (State(split) != State(whole)) Fail("state depends on the reads", 0);
    volatile size_t sink = described;
    (void)sink;
    return 0;
}

MIREVO_FUZZ_MAIN(20000)
