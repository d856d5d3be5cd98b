// Fuzz target: the CAN-box payload scanner (CCanBoxScanner). The first input byte picks how the
// rest is cut into payloads, as the MCU relays them in F8 7D frames; a second scanner gets the same
// bytes as one payload and must report the same frames and acknowledgement bytes in the same order
// and keep the same incomplete tail. Every frame reported must be a run of the input with its
// checksum byte right or wrong as reported.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/vehicle/CanBoxFrame.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const char* what, unsigned long v) {
    std::fprintf(stderr, "fuzz_can_box_scanner: %s (%lu)\n", what, v);
    std::abort();
}

struct Recorder : CCanBoxScanner::Sink {
    const Bytes* input = nullptr;
    std::vector<Bytes> events;
    size_t starts = 0;
    void OnFrameStart() override { ++starts; }
    void OnFrame(const CanBoxFrame& f, bool good) override {
        BYTE enc[CAN_BOX_MAX_FRAME];
        const size_t n = f.Encode(enc, sizeof(enc));
        if (n != size_t(f.length) + 4) Fail("frame does not encode", f.length);
        // The frame is a run of the input, its last byte the checksum (good) or another byte (bad).
        bool found = false;
        for (size_t i = 0; !found && i + n <= input->size(); ++i)
            found = std::memcmp(input->data() + i, enc, n - 1) == 0 &&
                    (input->data()[i + n - 1] == enc[n - 1]) == good;
        if (!found) Fail("frame is not in the input", f.type);
        Bytes e(enc, enc + n - 1);
        e.push_back(good ? 1 : 0);
        events.push_back(std::move(e));
    }
    void OnAckByte() override { events.push_back(Bytes{0xFF}); }
    void OnDropped(size_t, size_t) override { Fail("dropped without time passing", 0); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t cut = data[0];
    const Bytes stream(data + 1, data + size);

    Recorder cutRec, wholeRec;
    cutRec.input = wholeRec.input = &stream;
    CCanBoxScanner cutScan, wholeScan;
    size_t pos = 0, k = 0;
    while (pos < stream.size()) {
        // Payload sizes 1..255 as the MCU frames allow, from the cut byte.
        size_t n = 1 + ((cut * 37u + k * 11u) % (cut ? cut : 255u));
        if (n > 255) n = 255;
        if (n > stream.size() - pos) n = stream.size() - pos;
        cutScan.Feed(stream.data() + pos, n, cutRec);
        pos += n;
        ++k;
    }
    if (!stream.empty()) wholeScan.Feed(stream.data(), stream.size(), wholeRec);
    if (cutRec.events != wholeRec.events) Fail("payload cuts change what is found", cutRec.events.size());
    if (cutScan.CarriedBytes() != wholeScan.CarriedBytes()) Fail("kept tails differ", cutScan.CarriedBytes());
    if (cutScan.CarriedBytes() > CAN_BOX_MAX_FRAME) Fail("tail longer than a frame", cutScan.CarriedBytes());
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    return {
        {0x03, 0x2E, 0x20, 0x02, 0x05, 0x01, 0xD7},
        {0x01, 0xFF, 0x2E, 0x20, 0x02, 0x05, 0x01, 0x00, 0xF0},
        {0x05, 0x00, 0x13, 0x2E, 0x23, 0x04, 0x01, 0x02, 0x03, 0x04, 0xC9, 0xFF},
        {0x07, 0x2E, 0x41, 0x0D, 0x02, 0x0B, 0xB8, 0x27, 0x10, 0x04, 0xD2, 0xFF, 0xC9, 0x00, 0x30, 0x39, 0x2A,
         0x00},
        {0x02, 0x2E, 0x21, 0x05, 0x80, 0x05, 0x09, 0x0D, 0x21, 0x2E, 0x2E, 0x00},
        {0x00, 0x2E, 0x16, 0x00, 0xE9, 0x2E, 0x41},
    };
}

MIREVO_FUZZ_MAIN(6000)
