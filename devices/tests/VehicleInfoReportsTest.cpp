// The source and track reports to the car: frame bytes, and sent only while connected and on change.
#include <gtest/gtest.h>

#include <vector>

#include "devices/VehicleInfoReports.h"

namespace {

struct ReportsTest : ::testing::Test {
    void SetUp() override {
        // The callback reads the member at every call, so a test can flip connected between two
        // reports without setting it up again.
        r.SetConnected([this] { return connected; });
        r.SetSink([this](const BYTE* f, size_t n) {
            sent.emplace_back(f, f + n);
            return true;
        });
    }
    CVehicleInfoReports r;
    bool connected = true;
    std::vector<std::vector<BYTE>> sent;
};

TEST_F(ReportsTest, SourceFrameC0OnlyWhenConnectedAndChanged) {
    connected = false;
    EXPECT_FALSE(r.SendSourceInfo(8, 17));
    EXPECT_TRUE(sent.empty());
    connected = true;
    // Cut to one byte, 0x108 and 0x211 become 8 and 17, the pair refused above: a report refused
    // while disconnected must not count as already sent.
    EXPECT_TRUE(r.SendSourceInfo(0x108, 0x211)); // the low bytes
    ASSERT_EQ(1u, sent.size());
    // 2E C0 02 08 11, checksum 0xFF ^ (C0 + 02 + 08 + 11).
    EXPECT_EQ(
        (std::vector<BYTE>{0x2E, 0xC0, 0x02, 0x08, 0x11, static_cast<BYTE>(0xFF ^ (0xC0 + 2 + 8 + 0x11))}),
        sent[0]);
    EXPECT_FALSE(r.SendSourceInfo(8, 17)); // the same pair again
    EXPECT_TRUE(r.SendSourceInfo(8, 32));
    EXPECT_EQ(2u, sent.size());
}

TEST_F(ReportsTest, TrackFrameC3CarriesCountNumberMinutesSeconds) {
    // File 258 of 513, 3:07 of a music file, packed as the media controller packs it.
    const DWORD n = 258, count = 513, seconds = 7, minutes = 3;
    // From its lowest byte up, w holds 01 02 02 01: the high byte of each number comes before its
    // low byte, the order in which the frame carries them.
    const WPARAM w = (n >> 8 & 0xFF) | (n & 0xFF) << 8 | (count >> 8 & 0xFF) << 16 | (count & 0xFF) << 24;
    const LPARAM l = static_cast<LPARAM>(17 | seconds << 16 | minutes << 24);
    EXPECT_TRUE(r.SendMediaInfo(w, l));
    ASSERT_EQ(1u, sent.size());
    const std::vector<BYTE>& f = sent[0];
    ASSERT_EQ(10u, f.size());
    EXPECT_EQ((std::vector<BYTE>{0x2E, 0xC3, 0x06, 0x01, 0x02, 0x02, 0x01, 0x03, 0x07}),
              std::vector<BYTE>(f.begin(), f.end() - 1));
    // The sum runs from the command byte 0xC3 to the last data byte and leaves out the leading
    // 0x2E and the checksum itself.
    BYTE sum = 0;
    for (size_t i = 1; i + 1 < f.size(); ++i)
        sum = static_cast<BYTE>(sum + f[i]);
    EXPECT_EQ(static_cast<BYTE>(0xFF ^ sum), f.back());
    EXPECT_FALSE(r.SendMediaInfo(w, l));
    EXPECT_TRUE(r.SendMediaInfo(w, l + (1 << 16)));
    EXPECT_EQ(2u, sent.size());
    connected = false;
    // 3:09 would be a change from the 3:08 sent last, so it is the missing connection that refuses
    // it.
    EXPECT_FALSE(r.SendMediaInfo(w, l + (2 << 16)));
    EXPECT_EQ(2u, sent.size());
}

TEST(CanBoxFrame, RefusesWhatDoesNotFit) {
    BYTE out[10];
    const BYTE data[6] = {1, 2, 3, 4, 5, 6};
    // Three leading bytes, six data bytes and the checksum make 10, so a buffer of 9 is refused.
    EXPECT_EQ(0u, BuildCanBoxFrame(0xC3, data, 6, out, 9));
    EXPECT_EQ(10u, BuildCanBoxFrame(0xC3, data, 6, out, 10));
    EXPECT_EQ(0u, BuildCanBoxFrame(0xC3, nullptr, 6, out, 10));
}

} // namespace
