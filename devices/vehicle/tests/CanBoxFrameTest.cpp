// The CAN-box frame codec and the payload scanner: frames built byte for byte, and a table of
// payload runs (one frame, several, split across payloads, bad checksum, truncated, zero length,
// garbage before a frame) -> what the scanner reports and what it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/vehicle/CanBoxFrame.h"
#include "platform/Kernel.h"

namespace {

using Bytes = std::vector<BYTE>;

std::string Hex(const BYTE* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Every step of the scan as a word: "S" frame start, "F <type len data> +|-" a whole frame with a
// good or bad checksum, "A" an acknowledgement byte, "D held/needed" a dropped tail.
struct Recorder : CCanBoxScanner::Sink {
    std::vector<std::string> events;
    void OnFrameStart() override { events.push_back("S"); }
    void OnFrame(const CanBoxFrame& f, bool good) override {
        BYTE b[CAN_BOX_MAX_DATA + 2];
        const size_t n = f.EncodeBody(b, sizeof(b));
        events.push_back("F " + Hex(b, n) + (good ? " +" : " -"));
    }
    void OnAckByte() override { events.push_back("A"); }
    void OnDropped(size_t held, size_t needed) override {
        events.push_back("D " + std::to_string(held) + "/" + std::to_string(needed));
    }
};

TEST(CanBoxFrame, EncodesHeadTypeLengthDataAndTheComplementedSum) {
    struct {
        const char* what;
        BYTE type;
        Bytes data;
        const char* frame;
    } rows[] = {
        {"steering key 5 pressed", 0x20, {0x05, 0x01}, "2E 20 02 05 01 D7"},
        {"front radar 1 2 3 4", 0x23, {1, 2, 3, 4}, "2E 23 04 01 02 03 04 CE"},
        {"request air conditioning", 0x90, {0x21}, "2E 90 01 21 4D"},
        {"host value 0x85", 0xC4, {0x85}, "2E C4 01 85 B5"},
        {"no data", 0x16, {}, "2E 16 00 E9"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CanBoxFrame f;
        ASSERT_TRUE(CanBoxFrame::Make(r.type, r.data.data(), r.data.size(), &f));
        BYTE out[CAN_BOX_MAX_FRAME];
        const size_t n = f.Encode(out, sizeof(out));
        EXPECT_EQ(Hex(out, n), r.frame);
        // The queued form is the frame without head and checksum.
        BYTE body[CAN_BOX_MAX_FRAME];
        const size_t m = f.EncodeBody(body, sizeof(body));
        EXPECT_EQ(Hex(body, m), Hex(out + 1, n - 2));
        EXPECT_EQ(CanBoxChecksum(body, m), out[n - 1]);
        EXPECT_EQ(f.Encode(out, n - 1), 0u) << "a buffer one byte short is refused";
    }
    CanBoxFrame f;
    Bytes big(256, 1);
    EXPECT_FALSE(CanBoxFrame::Make(0x20, big.data(), big.size(), &f));
}

TEST(CanBoxScanner, PayloadRuns) {
    struct Row {
        const char* what;
        std::vector<Bytes> payloads;
        std::vector<std::string> events;
        size_t carried;
    } rows[] = {
        {"one frame", {{0x2E, 0x20, 0x02, 0x05, 0x01, 0xD7}}, {"S", "F 20 02 05 01 +"}, 0},
        {"the same frame with checksum 00",
         {{0x2E, 0x20, 0x02, 0x05, 0x01, 0x00}},
         {"S", "F 20 02 05 01 -"},
         0},
        {"an acknowledgement byte alone", {{0xFF}}, {"A"}, 0},
        {"several frames and bytes in one payload",
         {{0xFF, 0x2E, 0x24, 0x01, 0x01, 0xD9, 0xF0, 0x2E, 0x25, 0x01, 0x03, 0xD6}},
         {"A", "S", "F 24 01 01 +", "S", "F 25 01 03 +"},
         0},
        {"garbage before a frame",
         {{0x00, 0x13, 0xF0, 0x7D, 0x2E, 0x20, 0x02, 0x05, 0x01, 0xD7}},
         {"S", "F 20 02 05 01 +"},
         0},
        {"a zero-length frame", {{0x2E, 0x16, 0x00, 0xE9, 0xFF}}, {"S", "F 16 00 +", "A"}, 0},
        {"a frame split across two payloads",
         {{0xFF, 0x2E, 0x20, 0x02}, {0x05, 0x01, 0xD7, 0xFF}},
         {"A", "S", "F 20 02 05 01 +", "A"},
         0},
        {"split before its length byte",
         {{0x2E, 0x20}, {0x02, 0x05}, {0x01, 0xD7}},
         {"S", "F 20 02 05 01 +"},
         0},
        {"a truncated frame waits for the rest", {{0x2E, 0x41, 0x0D, 0x02, 0x00}}, {"S"}, 5},
        {"a length running past the payload never reads past it",
         {{0x2E, 0x20, 0xFF, 0x05, 0x01, 0xD7}},
         {"S"},
         6},
        {"a lone head byte", {{0x2E}}, {"S"}, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CCanBoxScanner scanner;
        Recorder rec;
        for (const auto& p : r.payloads)
            scanner.Feed(p.data(), p.size(), rec);
        EXPECT_EQ(rec.events, r.events);
        EXPECT_EQ(scanner.CarriedBytes(), r.carried);
    }
}

TEST(CanBoxScanner, AKeptTailIsDroppedWhenTheRestComesTooLate) {
    plat::UseVirtualClock(1000);
    CCanBoxScanner scanner;
    Recorder rec;
    const Bytes head = {0x2E, 0x20, 0x02, 0x05};
    scanner.Feed(head.data(), head.size(), rec);
    plat::AdvanceClock(CCanBoxScanner::kCarryMaxAgeMs + 1);
    // The rest of the old frame, then a whole new one: the stale tail goes, the new frame is read.
    const Bytes next = {0x01, 0xD7, 0x2E, 0x24, 0x01, 0x01, 0xD9};
    scanner.Feed(next.data(), next.size(), rec);
    const std::vector<std::string> expected = {"S", "D 4/6", "S", "F 24 01 01 +"};
    EXPECT_EQ(rec.events, expected);
    EXPECT_EQ(scanner.CarriedBytes(), 0u);
    plat::UseRealClock();
}

TEST(CanBoxScanner, NothingHappensForAnEmptyPayload) {
    CCanBoxScanner scanner;
    Recorder rec;
    scanner.Feed(nullptr, 5, rec);
    const BYTE b = 0xFF;
    scanner.Feed(&b, 0, rec);
    EXPECT_TRUE(rec.events.empty());
}

} // namespace
