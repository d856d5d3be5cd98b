// The unit's clock offset lives in its state folder: a time set survives a restart of the program,
// a damaged state file leaves the clock without offset.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Kernel.h"
#include "platform/Unit.h"

namespace {

SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    return st;
}

std::string Text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void ExpectLocal(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, y);
    EXPECT_EQ(now.wMonth, mo);
    EXPECT_EQ(now.wDay, d);
    EXPECT_EQ(now.wHour, h);
    EXPECT_EQ(now.wMinute, mi);
    EXPECT_EQ(now.wSecond, s);
}

class ClockState : public ::testing::Test {
  protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }
};

TEST_F(ClockState, SetTimeSurvivesARestart) {
    plat::ScopedTempUnit unit;
    const SYSTEMTIME set = At(2030, 5, 6, 7, 8, 9);
    ASSERT_TRUE(SetLocalTime(&set));
    const std::string saved = Text(unit.Host("state/clock"));
    EXPECT_EQ(saved.rfind("offset_ms=", 0), 0u) << saved;

    // A new run: the clock starts again from its base, the unit gives it back its offset.
    plat::UseVirtualClock(0);
    ExpectLocal(2024, 1, 1, 0, 0, 0);
    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    ExpectLocal(2030, 5, 6, 7, 8, 9);
    plat::AdvanceClock(61500);
    ExpectLocal(2030, 5, 6, 7, 9, 10);

    // A refused time changes nothing, on the clock or in the file.
    const SYSTEMTIME bad = At(2031, 2, 29, 0, 0, 0);
    EXPECT_FALSE(SetLocalTime(&bad));
    EXPECT_EQ(Text(unit.Host("state/clock")), saved);
}

TEST_F(ClockState, DamagedOrMissingStateMeansNoOffset) {
    plat::ScopedTempUnit unit;
    for (const char* content :
         {"offset_ms=12x\n", "garbage", "offset_ms=\n", "offset_ms=99999999999999999999\n"}) {
        std::ofstream(unit.Host("state/clock")) << content;
        const SYSTEMTIME set = At(2040, 1, 1, 0, 0, 0);
        ASSERT_TRUE(SetLocalTime(&set)); // some offset before the unit opens again
        std::ofstream(unit.Host("state/clock")) << content;
        ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
        ExpectLocal(2024, 1, 1, 0, 0, 0);
        EXPECT_EQ(Text(unit.Host("state/clock")), content) << "a damaged file is left for a look";
    }
    std::remove(unit.Host("state/clock").c_str());
    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    ExpectLocal(2024, 1, 1, 0, 0, 0);
}

} // namespace
