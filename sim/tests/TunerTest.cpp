// The simulated tuner: its station files, the RDS groups it produces, and its answers to the
// radio's commands over the real pseudo-terminal, read back through the program's MCU link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/tests/McuTestUtil.h"
#include "platform/Serial.h"
#include "radio/RdsGroup.h"
#include "sim/McuSimulator.h"
#include "sim/mcu/Tuner.h"
#include "sim/mcu/TunerStations.h"

namespace {

constexpr char16_t kPort[] = u"COM3:";
constexpr UINT kMcuCmd = 0x891A;

TEST(TunerStations, ParsesTheBuiltInTableAndRefusesBadLines) {
    std::vector<sim::TunerStation> st;
    std::string err;
    ASSERT_TRUE(sim::ParseTunerStations(sim::DefaultTunerStationsText(), &st, &err)) << err;
    EXPECT_GE(st.size(), 12u);
    ASSERT_TRUE(sim::ParseTunerStations("# comment\nFM 91.70 level=40 pi=D3C2 ps=\"ANT ENNE\" "
                                        "ta=20000,100000 af=104.10,88.00 rt=\"a b|c\"\nAM 1602\n",
                                        &st, &err))
        << err;
    ASSERT_EQ(2u, st.size());
    EXPECT_EQ(91700000u, st[0].hz);
    EXPECT_EQ(0xD3C2, st[0].pi);
    EXPECT_EQ("ANT ENNE", st[0].ps);
    EXPECT_EQ((std::vector<DWORD>{104100000, 88000000}), st[0].af);
    EXPECT_EQ((std::vector<std::string>{"a b", "c"}), st[0].rt);
    EXPECT_EQ(20000u, st[0].taOnMs);
    EXPECT_EQ(1, st[1].band);
    EXPECT_EQ(1602000u, st[1].hz);

    const char* bad[] = {"XM 98.5",           "FM 200",       "FM 98.5 foo=1", "FM 98.5 ps=\"NINE CHARS\"",
                         "FM 98.5 ps=\"open", "FM 98.5 pi=0", "FM 98.5 level", "AM 50"};
    for (const char* line : bad) {
        st.clear();
        EXPECT_FALSE(sim::ParseTunerStations(line, &st, &err)) << line;
        EXPECT_NE(std::string::npos, err.find("line 1")) << line;
    }
}

TEST(TunerGroups, PsAfAndRadioTextDecodeAsRdsReceiversRead) {
    sim::TunerStation s;
    s.pi = 0xD313;
    s.ps = "POP 3";
    s.pty = 10;
    s.tp = true;
    s.taOnMs = 1000;
    s.taOffMs = 1000;
    s.af = {94500000, 99400000, 97300000};
    s.rt = {"Hello"};
    char ps[9] = "????????";
    std::vector<int> afs;
    std::string rt(64, '?');
    bool sawEnd = false;
    for (unsigned long long n = 0; n < 16; ++n) {
        RdsGroupBlocks g = sim::TunerSimulator::GroupFor(s, n, 500);
        EXPECT_EQ(0xD313, g.wA);
        EXPECT_EQ(0, g.wErrors);
        EXPECT_TRUE(RdsTP(g.wB));
        EXPECT_EQ(10, RdsPTY(g.wB));
        if (RdsGroupType(g.wB) == RDS_GROUP_0A) {
            EXPECT_TRUE(RdsBit4(g.wB)) << "TA on within the first second";
            const int seg = g.wB & 3;
            ps[2 * seg] = char(g.wD >> 8);
            ps[2 * seg + 1] = char(g.wD & 0xFF);
            afs.push_back(g.wC >> 8);
            afs.push_back(g.wC & 0xFF);
        } else {
            ASSERT_EQ(RDS_GROUP_2A, RdsGroupType(g.wB));
            const int seg = g.wB & 15;
            rt[size_t(4 * seg)] = char(g.wC >> 8);
            rt[size_t(4 * seg + 1)] = char(g.wC);
            rt[size_t(4 * seg + 2)] = char(g.wD >> 8);
            rt[size_t(4 * seg + 3)] = char(g.wD);
            sawEnd = rt.find('\r') != std::string::npos;
        }
    }
    EXPECT_STREQ("POP 3   ", ps);
    // Method A: the count of three first, then the codes, a filler to make the pairs even.
    ASSERT_GE(afs.size(), 4u);
    EXPECT_EQ((std::vector<int>{224 + 3, 70, 119, 98}), std::vector<int>(afs.begin(), afs.begin() + 4));
    EXPECT_EQ("Hello\r", rt.substr(0, 6));
    EXPECT_TRUE(sawEnd);
    EXPECT_FALSE(RdsBit4(sim::TunerSimulator::GroupFor(s, 0, 1500).wB)) << "TA off in the second second";
}

// The program's MCU link at the other end of the pty, as the radio reads the tuner.
class TunerOverLink : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseRealClock();
        std::vector<sim::TunerStation> st;
        std::string err;
        ASSERT_TRUE(sim::ParseTunerStations("FM 88.00 level=40 pi=1234 ps=\"ONE\"\n"
                                            "FM 90.00 level=10\n"
                                            "FM 99.00 level=30 pi=2345 ps=\"TWO\" rt=\"text\"\n"
                                            "AM 1602 level=60\n",
                                            &st, &err));
        tuner.SetStations(st);
        tuner.SetStepTimes(1, 1);
        mcu.AttachModule(&tuner);
        ASSERT_TRUE(mcu.Start());
        plat::BindSerialPort(kPort, mcu.SlavePath());
        ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, win.hwnd(), 248));
        ASSERT_TRUE(link.IniMCU());
        ASSERT_TRUE(win.PumpUntil([&] { return Count(0) > 0; }));
    }
    void TearDown() override {
        mcu.AttachModule(nullptr);
        plat::BindSerialPort(kPort, "");
    }
    size_t Count(WPARAM w) {
        size_t n = 0;
        for (const auto& m : win.Messages(kMcuCmd))
            n += m.wParam == w;
        return n;
    }
    // Sends commands and waits for a status id to arrive once more.
    bool SendAndAwait(std::initializer_list<std::pair<UINT, UINT>> cmds, BYTE status) {
        const size_t before = Count(0x10000 + status);
        for (auto [id, v] : cmds)
            link.SendValue(id, v, FALSE);
        return win.PumpUntil([&] { return Count(0x10000 + status) > before; });
    }
    DWORD FmHz() {
        return link.GetMcuStatus(MCU_CUR_FREQ_HIGH) * 1000000u + link.GetMcuStatus(MCU_CUR_FREQU) * 10000u;
    }

    sim::McuSimulator mcu;
    sim::TunerSimulator tuner{mcu};
    mcutest::RecordingWindow win;
    CCommanderEx link;
};

TEST_F(TunerOverLink, TuneStepRegionAndBand) {
    // A tune reports band, frequency, level and stereo in frames of their own, then the PI. Each
    // wait is for the last status frame of its report: one that ended at the frequency would leave
    // the level and stereo frames of that report to be taken for those of the next.
    ASSERT_TRUE(SendAndAwait({{_ARM_TUNE_ACTION, 1}, {_ARM_TUNE_FREQ_HIGH, 99}, {_ARM_TUNE_FREQ_LOW, 0}},
                             MCU_RADIO_STEREO));
    EXPECT_EQ(99000000u, FmHz());
    EXPECT_EQ(30, link.GetMcuStatus(MCU_RADIO_SIGNAL_LEVEL));
    EXPECT_TRUE(win.PumpUntil([&] { return link.m_wValues95[0] == 0x2345; }))
        << "the PI frame follows the tune";
    ASSERT_TRUE(SendAndAwait({{_ARM_RADIO_STEP, MCU_RADIO_UP}}, MCU_RADIO_STEREO));
    EXPECT_EQ(99050000u, FmHz()) << "Europe steps by 50 kHz";
    // America 2 steps by 200 kHz on odd tenths: a step down lands back on its grid.
    ASSERT_TRUE(SendAndAwait({{_ARM_RADIO_REGION, 7}}, MCU_RADIO_STEREO));
    EXPECT_EQ(7, link.GetMcuStatus(MCU_RADIO_REGION));
    ASSERT_TRUE(SendAndAwait({{_ARM_RADIO_STEP, MCU_RADIO_DOWN}}, MCU_RADIO_STEREO));
    EXPECT_EQ(98900000u, FmHz());
    ASSERT_TRUE(SendAndAwait({{_ARM_RADIO_BAND, 1}}, MCU_RADIO_STEREO));
    EXPECT_EQ(1, link.GetMcuStatus(MCU_RADIO_BAND));
    EXPECT_EQ(530000u,
              link.GetMcuStatus(MCU_CUR_FREQ_HIGH) * 100000u + link.GetMcuStatus(MCU_CUR_FREQU) * 1000u);
    // An AM tune speaks the AM form: 1602 kHz = 16 x 100 kHz + 2 x 1 kHz.
    ASSERT_TRUE(SendAndAwait({{_ARM_TUNE_ACTION, 1}, {_ARM_TUNE_FREQ_HIGH, 16}, {_ARM_TUNE_FREQ_LOW, 2}},
                             MCU_RADIO_STEREO));
    EXPECT_EQ(60, link.GetMcuStatus(MCU_RADIO_SIGNAL_LEVEL));
}

TEST_F(TunerOverLink, SeekStopsAboveTheStopLevelAndScanReportsEveryStation) {
    ASSERT_TRUE(SendAndAwait({{_ARM_TUNE_ACTION, 1}, {_ARM_TUNE_FREQ_HIGH, 88}, {_ARM_TUNE_FREQ_LOW, 0}},
                             MCU_CUR_FREQU));
    // 90.0 MHz is below the default stop level of 23: the seek runs on to 99.0 MHz.
    link.SendValue(_ARM_RADIO_SEEK, MCU_RADIO_UP, FALSE);
    ASSERT_TRUE(win.PumpUntil([&] { return tuner.State().state == 0 && tuner.State().hz != 88000000; }));
    ASSERT_TRUE(win.PumpUntil([&] { return FmHz() == 99000000u; }));
    ASSERT_TRUE(win.PumpUntil([&] { return link.GetMcuStatus(MCU_RADIO_STATE) == 0; }));
    // A lower stop level finds the weak station too, and seeking down wraps to the top of the band.
    link.SendValue(_ARM_FM_SEEK_QUALITY, 10, FALSE);
    link.SendValue(_ARM_RADIO_SCAN, 1, FALSE);
    ASSERT_TRUE(win.PumpUntil([&] { return link.GetMcuStatus(MCU_RADIO_STATE) == MCU_RADIO_STATE_SCAN; }));
    ASSERT_TRUE(win.PumpUntil([&] { return tuner.State().state == 0; }, 10000));
    EXPECT_EQ((std::vector<DWORD>{88000000, 90000000, 99000000}), tuner.State().scanFound);
    ASSERT_TRUE(
        win.PumpUntil([&] { return Count(0x10000 + MCU_SCAN_FREQ_LOW) >= 3 && FmHz() == 88000000u; }));
    EXPECT_EQ(10, link.GetMcuStatus(MCU_FM_STOP_LEVEL));
}

TEST_F(TunerOverLink, SignalQueryAndRdsGroupsOfTheTunedStation) {
    ASSERT_TRUE(SendAndAwait({{_ARM_TUNE_ACTION, 3},
                              {_ARM_TUNE_FREQ_HIGH, 88},
                              {_ARM_TUNE_FREQ_LOW, 0},
                              {_ARM_QUERY_SIGNAL_STATUS, 0}},
                             MCU_RADIO_SIGNAL_LEVEL));
    EXPECT_EQ(40, link.GetMcuStatus(MCU_RADIO_SIGNAL_LEVEL));
    ASSERT_TRUE(SendAndAwait({{_ARM_QUERY_SIGNAL_DATA, 0}}, MCU_SIGNAL_DATA));
    EXPECT_TRUE(link.m_wValues95[0] & 0x8000);
    EXPECT_EQ(40, int16_t(link.m_wValues95[1]));
    EXPECT_NE(0, link.m_wValues95[7]);

    ASSERT_TRUE(SendAndAwait({{_ARM_TUNE_ACTION, 1}, {_ARM_TUNE_FREQ_HIGH, 88}, {_ARM_TUNE_FREQ_LOW, 0}},
                             MCU_CUR_FREQU));
    ASSERT_TRUE(SendAndAwait({{_ARM_QUERY_RDS_QUALITY, 0}}, MCU_RDS_QUALITY));
    EXPECT_GT(link.GetMcuStatus(MCU_RDS_QUALITY), 0);
    // Groups come at the RDS rate: poll the status until one is ready, then read it.
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
        ASSERT_TRUE(SendAndAwait({{_ARM_GET_RDS_STATUS, 0}}, MCU_RDS_STATUS));
        ready = (link.m_wValue98 & MCU_RDS_STATUS_NEW_GROUP) == MCU_RDS_STATUS_NEW_GROUP;
        if (!ready) Sleep(20);
    }
    ASSERT_TRUE(ready);
    ASSERT_TRUE(SendAndAwait({{_ARM_GET_RDS_BLOCK, 0}}, MCU_RDS_BLOCKS));
    RdsGroupBlocks g = RdsGetGroup(link.m_data96);
    EXPECT_EQ(0x1234, g.wA);
    EXPECT_EQ(0, g.wErrors);
    EXPECT_EQ(RDS_GROUP_0A, RdsGroupType(g.wB));

    // Every block damaged: the error word says so.
    tuner.SetBlockErrorRate(100);
    Sleep(100);
    ASSERT_TRUE(SendAndAwait({{_ARM_GET_RDS_STATUS, 0}}, MCU_RDS_STATUS));
    ASSERT_TRUE(SendAndAwait({{_ARM_GET_RDS_BLOCK, 0}}, MCU_RDS_BLOCKS));
    EXPECT_EQ(RDS_ERR_A | RDS_ERR_B | RDS_ERR_C | RDS_ERR_D, RdsGetGroup(link.m_data96).wErrors);
    ASSERT_TRUE(SendAndAwait({{_ARM_QUERY_RDS_QUALITY, 0}}, MCU_RDS_QUALITY));
    EXPECT_EQ(0, link.GetMcuStatus(MCU_RDS_QUALITY));
}

} // namespace
