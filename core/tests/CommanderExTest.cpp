/*
 * Feeds raw byte batches to CCommanderEx::OnMcuData and checks the results: the status table, the
 * data fields and the messages that reach a window. A short status frame is 0xF8, 0x70, id, value
 * and the sum of id and value. The parser keeps an unfinished frame between calls, so where a
 * batch is cut is part of what is tested. Each ParserTest case gets its own link and recording
 * window, while the noise test drives a bare link and then McuScanHostFrame with the same
 * pseudo-random bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/tests/McuTestUtil.h"

namespace {

using Bytes = std::vector<BYTE>;
// The wParam is 0x10000 plus the id for a single status, so id 0x2D arrives as 0x1002D, and plain
// 0 for a whole package.
constexpr UINT kMcuCmd = 0x891A;

// A link that is never opened: the parser is fed directly, messages go to a window of this thread.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { link.Open(nullptr, nullptr, u"NOPE9:", 115200, win.hwnd(), 248); }
    void Feed(const Bytes& b) { link.OnMcuData(b.data(), static_cast<DWORD>(b.size())); }
    // Reading does not remove anything from the window's record: a second call in the same case
    // still sees the earlier commands unless win.Clear() ran in between.
    std::vector<WPARAM> McuCmds() {
        std::vector<WPARAM> w;
        for (const auto& m : win.Messages(kMcuCmd)) w.push_back(m.wParam);
        return w;
    }
    static Bytes Package(const BYTE* status) {
        BYTE pkg[MCU_PACKAGE_SIZE];
        McuBuildPackage(pkg, sizeof(pkg), status);
        return Bytes(pkg, pkg + sizeof(pkg));
    }
    // Declared before the link so that it is destroyed after it; the link holds this window's
    // handle for its whole life.
    mcutest::RecordingWindow win;
    CCommanderEx link;
};

// 0x2D + 0x14 = 0x41 makes the sum right, so table entry 45 (0x2D) becomes 20 (0x14).
TEST_F(ParserTest, StatusFrameUpdatesTableAndSendsOneMessage) {
    Feed({0xF8, 0x70, 0x2D, 0x14, 0x41});
    EXPECT_EQ(link.GetMcuStatus(45), 20);
    ASSERT_EQ(McuCmds(), (std::vector<WPARAM>{0x1002D}));
    EXPECT_EQ(win.Messages(kMcuCmd)[0].lParam, reinterpret_cast<LPARAM>(&link));
    EXPECT_EQ(win.Messages(kMcuCmd)[0].statusAtSend, 20); // the table is set before the message
}

TEST_F(ParserTest, WrongSumIsDropped) {
    Feed({0xF8, 0x70, 0x2D, 0x14, 0x42});
    EXPECT_EQ(link.GetMcuStatus(45), 0);
    EXPECT_TRUE(McuCmds().empty());
}

TEST_F(ParserTest, FrameSplitAcrossTwoBatches) {
    Feed({0xF8, 0x70, 0x07, 0x01});
    EXPECT_TRUE(McuCmds().empty());
    Feed({0x08});
    EXPECT_EQ(link.GetMcuStatus(7), 1);
    EXPECT_EQ(McuCmds(), (std::vector<WPARAM>{0x10007}));
}

TEST_F(ParserTest, PackageSplitAnywhereGivesOnePackageMessage) {
    BYTE status[MCU_PACKAGE_STATUS_COUNT];
    // The values wrap at 256, and entry 168 becomes 504 - 256 = 0xF8, the head byte. A head inside
    // the payload must therefore not restart the parser, wherever the package is cut.
    for (int i = 0; i < 180; ++i) status[i] = static_cast<BYTE>(i * 3);
    Bytes pkg = Package(status);
    for (size_t cut : {1u, 2u, 5u, 100u, 182u}) {
        // Drops the previous round's package message, so each cut is judged on its own.
        win.Clear();
        Feed(Bytes(pkg.begin(), pkg.begin() + cut));
        EXPECT_TRUE(McuCmds().empty()) << cut;
        Feed(Bytes(pkg.begin() + cut, pkg.end()));
        EXPECT_EQ(McuCmds(), (std::vector<WPARAM>{0})) << cut;
    }
    for (int i = 0; i < 180; ++i) ASSERT_EQ(link.GetMcuStatus(i), static_cast<BYTE>(i * 3)) << i;
    EXPECT_EQ(link.GetMcuStatus(181), 0); // the package carries only 0..179
}

TEST_F(ParserTest, DamagedPackageStillYieldsTheStatusFrameInsideIt) {
    BYTE status[MCU_PACKAGE_STATUS_COUNT] = {};
    // A genuine status frame sits inside the package's bytes; the package's sum is then broken.
    const BYTE inner[] = {0xF8, 0x70, 0x06, 0x01, 0x07};
    std::memcpy(status + 40, inner, sizeof(inner));
    Bytes pkg = Package(status);
    // Breaks just the last byte. The parser then has to search the rejected bytes again instead of
    // skipping the package's full length, or it would lose the inner frame (0x06 + 0x01 = 0x07).
    pkg.back() ^= 0x5A;
    Feed(pkg);
    EXPECT_EQ(McuCmds(), (std::vector<WPARAM>{0x10006}));
    EXPECT_EQ(link.GetMcuStatus(6), 1);
    EXPECT_EQ(link.GetMcuStatus(40), 0); // the package itself was not applied
}

TEST_F(ParserTest, ResynchronisesInsideDamagedFrames) {
    // In the last row the first head reads as id 0xF8, value 0x70, whose sum would be 0x68, but
    // 0x1A follows. The parser must go on from the second 0xF8, where 0x1A + 0x01 = 0x1B fits.
    Bytes s = {0x11, 0xF8, 0x70, 0x2D, 0x14, 0x00,   // bad sum
               0xF8, 0xF8, 0x70, 0x05, 0x01, 0x06,   // duplicate head, then good
               0xF8, 0x55, 0x01,                     // unknown type
               0xF8, 0x70, 0xF8, 0x70, 0x1A, 0x01, 0x1B}; // a head inside a head
    Feed(s);
    EXPECT_EQ(McuCmds(), (std::vector<WPARAM>{0x10005, 0x1001A}));
    EXPECT_EQ(link.GetMcuStatus(5), 1);
    EXPECT_EQ(link.GetMcuStatus(26), 1);
    EXPECT_EQ(link.GetMcuStatus(45), 0);
}

TEST_F(ParserTest, CodecAckSetsEventDataBeforeTheMessage) {
    HANDLE ev = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"AUDIO_CODEC_ACK_EVENT");
    ASSERT_NE(ev, nullptr);
    Feed({0xF8, 0x70, 0x9F, 0x05, 0xA4});
    // A zero timeout never waits, so the event has to be signalled by the time OnMcuData returns.
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(GetEventData(ev), 5u);
    EXPECT_EQ(link.GetMcuStatus(0x9F), 5);
    EXPECT_EQ(McuCmds(), (std::vector<WPARAM>{0x1009F}));
    CloseHandle(ev);
}

TEST_F(ParserTest, TrailingUpdateAckWaitsForOneMoreByte) {
    Feed({0xF8, 0x7F, 0x03, 0x00});
    EXPECT_TRUE(win.Messages().empty());
    Feed({0x00});
    auto acks = win.Messages(0x893A);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].wParam, 3u);
}

TEST_F(ParserTest, DataFramesWaitForTheirWholePayload) {
    // Head, type, length 0x40, 64 payload bytes and one closing byte make 68 bytes; the first
    // batch stops at 30, in the middle of the payload.
    Bytes f = {0xF8, 0x7D, 0x40};
    for (int i = 0; i < 0x40; ++i) f.push_back(static_cast<BYTE>(i));
    f.push_back(0x00);
    Feed(Bytes(f.begin(), f.begin() + 30));
    EXPECT_TRUE(win.Messages().empty());
    Feed(Bytes(f.begin() + 30, f.end()));
    auto can = win.Messages(0x892E);
    ASSERT_EQ(can.size(), 1u);
    EXPECT_EQ(can[0].wParam, 0x40u);
    EXPECT_EQ(link.m_canData[0x3F], 0x3F);

    Feed({0xF8, 0x7E, 0x03, 'a', 'b', 'c', 0x00});
    ASSERT_EQ(win.Messages(0x896F).size(), 1u);
    // The frame carries three characters and no terminator, so the comparison also proves that the
    // parser ends the text itself.
    EXPECT_STREQ(reinterpret_cast<const char*>(link.m_textData), "abc");
    Feed({0xF8, 0x7C, 0x02, 0x10, 0x20, 0x00});
    ASSERT_EQ(win.Messages(0x891E).size(), 1u);
    EXPECT_EQ(link.m_blockData[1], 0x20);
}

TEST_F(ParserTest, LongStatusFillsItsFieldsNotTheTable) {
    BYTE f[80];
    BYTE text[64];
    std::memset(text, 'x', sizeof(text)); // no terminator in the frame
    // The builder's return value is the frame length. The call has filled f before the vector
    // copies from it.
    Feed(Bytes(f, f + McuBuildLongStatus(f, sizeof(f), 0x91, text, 64)));
    EXPECT_EQ(std::strlen(link.m_text90[1]), 63u);
    const BYTE v95[16] = {0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD};
    Feed(Bytes(f, f + McuBuildLongStatus(f, sizeof(f), 0x95, v95, 16)));
    // Words are high byte first: 0x01, 0x02 reads as 0x0102.
    EXPECT_EQ(link.m_wValues95[0], 0x0102);
    EXPECT_EQ(link.m_wValues95[7], 0xABCD);
    const BYTE v99[12] = {0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Feed(Bytes(f, f + McuBuildLongStatus(f, sizeof(f), 0x99, v99, 12)));
    // The first two bytes form the word and the other ten fill m_data96, so its index 9 holds the
    // last byte, 10.
    EXPECT_EQ(link.m_wValue98, 0x1234);
    EXPECT_EQ(link.m_data96[9], 10);
    EXPECT_EQ(link.GetMcuStatus(0x91), 0);
    EXPECT_EQ(link.GetMcuStatus(0x95), 0);
    EXPECT_EQ(link.GetMcuStatus(0x99), 0);
    EXPECT_EQ(McuCmds(), (std::vector<WPARAM>{0x10091, 0x10095, 0x10099}));
}

TEST_F(ParserTest, OversizedBatchesAreTakenInParts) {
    // 3000 status frames in one call (15000 bytes, more than the accumulation buffer).
    Bytes s;
    for (int i = 0; i < 3000; ++i) {
        BYTE v = static_cast<BYTE>(i % 200);
        Bytes f = {0xF8, 0x70, 0x2D, v, static_cast<BYTE>(0x2D + v)};
        s.insert(s.end(), f.begin(), f.end());
    }
    s.push_back(0xF8); // an incomplete tail stays pending
    Feed(s);
    EXPECT_EQ(McuCmds().size(), 3000u);
    EXPECT_EQ(link.GetMcuStatus(45), 2999 % 200);
    // Completes the 0xF8 left over from the big batch; a parser that dropped its tail would see no
    // head here.
    Feed({0x70, 0x05, 0x01, 0x06});
    EXPECT_EQ(link.GetMcuStatus(5), 1);
}

TEST(CommanderEx, FreshLinkReadsZero) {
    CCommanderEx link;
    for (UINT id = 0; id < 256; ++id) ASSERT_EQ(link.GetMcuStatus(id), 0) << id;
    // Ids past the 256 table entries read as 0 instead of indexing beyond the table.
    EXPECT_EQ(link.GetMcuStatus(256), 0);
    EXPECT_EQ(link.GetMcuStatus(0xFFFFFFFFu), 0);
    EXPECT_FALSE(link.IniMCU()); // no port
    EXPECT_FALSE(link.Write(reinterpret_cast<const BYTE*>("x"), 1));
}

} // namespace

namespace {

// Random bytes in random batch sizes (heads, types and length bytes included) never read out of
// bounds (the build runs under the address sanitizer), and a good frame after them is still taken.
TEST(CommanderExRobustness, NoiseThenAGoodFrame) {
    CCommanderEx link;
    // A fixed seed makes the noise and the batch sizes the same in each run, so a failure can be
    // repeated.
    unsigned seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<BYTE> noise(200000);
    for (auto& b : noise) {
        // About one byte in eight is a head and one in eight a type from 0x70 to 0x7F; evenly
        // spread bytes would seldom get the parser past the first two.
        const unsigned r = next() % 8;
        b = r == 0 ? 0xF8 : r == 1 ? static_cast<BYTE>(0x70 + next() % 16) : static_cast<BYTE>(next());
    }
    size_t pos = 0;
    while (pos < noise.size()) {
        size_t n = std::min<size_t>(1 + next() % 6000, noise.size() - pos);
        link.OnMcuData(noise.data() + pos, static_cast<DWORD>(n));
        pos += n;
    }
    // Enough to flush any frame the noise left open (the longest is 259 bytes).
    std::vector<BYTE> flush(300, 0x00);
    link.OnMcuData(flush.data(), static_cast<DWORD>(flush.size()));
    const BYTE good[] = {0xF8, 0x70, 0x2D, 0x14, 0x41};
    link.OnMcuData(good, sizeof(good));
    EXPECT_EQ(link.GetMcuStatus(45), 20);
    // The last character of each text line must still be zero, whatever text frames the noise
    // happened to form.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(link.m_text90[i][CCommanderEx::TEXT_LINE_SIZE - 1], 0);

    // The MCU side's scanner on the same noise.
    pos = 0;
    size_t frames = 0;
    while (pos < noise.size()) {
        McuFrameView v;
        size_t step = 0;
        McuScan r = McuScanHostFrame(noise.data() + pos, noise.size() - pos, &v, &step);
        if (r == McuScan::NeedMore) break;
        // A step of 0 would keep this loop running forever, and one beyond the remaining bytes
        // would move pos past the end.
        ASSERT_GT(step, 0u);
        ASSERT_LE(step, noise.size() - pos);
        if (r == McuScan::Frame) ++frames;
        pos += step;
    }
    // The scanner may ask for more bytes only near the end, when no more than one longest frame is
    // left.
    EXPECT_GE(pos + MCU_MAX_FRAME_SIZE, noise.size());
}

} // namespace
