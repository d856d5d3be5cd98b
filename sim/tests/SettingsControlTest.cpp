// unitctl's settings command against a settings record behind the settings screen's control window:
// every value listed by number and name, one value read by number or name, values of each type set
// from text, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SettingsStore.h"
#include "platform/testing/WindowTest.h"
#include "settings/SettingsControl.h"
#include "sim/ControlServer.h"
#include "sim/SettingsControl.h"

namespace {

// The settings command is run against a real store held by a real control window, with no settings
// screen around them. A test changes the store directly or through the command, then checks both
// the reply text and the stored values, so formatting and parsing are covered together. The
// command is not handed the store: it reaches it through the window, and fails once the window is
// destroyed.
class SettingsCommand : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_window.Create(nullptr, &m_store)); }
    // Draining after Destroy keeps messages left over from this window out of the next test.
    void TearDown() override {
        m_window.Destroy();
        plattest::DrainMessages(true);
    }
    int Run(const std::vector<std::string>& args) { return sim::RunSettingsCommand(args, &m_reply); }

    // Declared before the window that holds a pointer to it. Members are destroyed in reverse
    // order, so the store outlives the window.
    CSettingsStore m_store;
    CSettingsControlWindow m_window;
    std::string m_reply;
};

TEST_F(SettingsCommand, ListsEveryValueByNumberAndName) {
    m_store.SetWord(Settings::idCurPanel, 0xAFFFF);
    m_store.SetFloat(Settings::fBackLuminance, 0.75f);
    m_store.SetString(Settings::strOwnerName, u"Zo\u00eb");
    ASSERT_EQ(Run({}), sim::CTL_OK) << m_reply;
    // The expected number of lines comes from the store's own table, so a new saved value does not
    // break this test.
    int count = 0;
    CSettingsStore::Values(&count);
    size_t lines = 0;
    for (char c : m_reply)
        lines += c == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(count) + 3) << "the saved values and the three words kept in memory";
    // Numbers are padded to three places and words print in decimal and hexadecimal: 0xAFFFF is
    // 720895. The literal holding three lines also proves that values 3, 4 and 5 follow one
    // another. The ë set as U+00EB comes out as the two UTF-8 bytes C3 AB.
    for (const char* line :
         {"  0 idLanguage = 0 (0x0)\n",
          "  3 idCurSRC = 0 (0x0)\n  4 idCurPanel = 720895 (0xaffff)\n  5 idPreSRC = 0 (0x0)\n",
          " 24 fBackLuminance = 0.75\n", " 20 strOwnerName = \"Zo\xc3\xab\"\n",
          " 83 idUIList = 03 06 02 09 08 04 17 00", "161 iEQCenterFreq = 03 02 01\n",
          "161 iGEQ = 07 07 07 07 07 07 07 07 07 07\n"})
        EXPECT_NE(m_reply.find(line), std::string::npos) << line;
}

TEST_F(SettingsCommand, ReadsAndSetsOneValueAsItsTypeReadsText) {
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* reply; // found in the reply
    };
    // Order matters, since later rows read what earlier ones set: idTimeMode becomes 1, then 2
    // through its name in capitals, and is then read back as 2. -1 wraps to 4294967295, separate
    // text arguments are joined by a space, and hexadecimal bytes may be split into groups.
    // 0x100000000 is one more than 32 bits can hold.
    const Row rows[] = {
        {{"2"}, sim::CTL_OK, "  2 idTimeMode = 0 (0x0)\n"},
        {{"2", "1"}, sim::CTL_OK, "  2 idTimeMode = 1 (0x1)\n"},
        {{"IDTIMEMODE", "0x2"}, sim::CTL_OK, "  2 idTimeMode = 2 (0x2)\n"},
        {{"idTimeMode"}, sim::CTL_OK, "  2 idTimeMode = 2 (0x2)\n"},
        {{"bKeyBeep", "-1"}, sim::CTL_OK, "113 bKeyBeep = 4294967295 (0xffffffff)\n"},
        {{"fBackLuminance", "0.5"}, sim::CTL_OK, " 24 fBackLuminance = 0.5\n"},
        {{"strOwnerName", "Anna", "Maria"}, sim::CTL_OK, " 20 strOwnerName = \"Anna Maria\"\n"},
        {{"iGEQ", "0102030405 0607080900"}, sim::CTL_OK, "161 iGEQ = 01 02 03 04 05 06 07 08 09 00\n"},
        {{"iEQCenterFreq"}, sim::CTL_OK, "161 iEQCenterFreq = 03 02 01\n"},
        // Refused: what names no value, and values their type cannot read.
        {{"noSuchWord"}, sim::CTL_USAGE, "no settings value noSuchWord"},
        {{"11"}, sim::CTL_USAGE, "no settings value 11"}, // the length word of a string
        {{"2", "twelve"}, sim::CTL_FAILED, "not a 32-bit number: twelve"},
        {{"2", "0x100000000"}, sim::CTL_FAILED, "not a 32-bit number"},
        {{"fBackLuminance", "nan"}, sim::CTL_FAILED, "not a number: nan"},
        {{"iGEQ", "01"}, sim::CTL_FAILED, "give 10 bytes in hexadecimal"},
        {{"iGEQ", "zz02030405060708090a"}, sim::CTL_FAILED, "not hexadecimal"},
        {{"strOwnerName", std::string(261, 'a')}, sim::CTL_FAILED, "longer than 260 characters"},
        {{"--help"}, sim::CTL_OK, "usage: settings [WORD [VALUE]]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "" : r.args[0]);
        EXPECT_EQ(Run(r.args), r.status) << m_reply;
        EXPECT_NE(m_reply.find(r.reply), std::string::npos) << m_reply;
    }
    // What was refused left the values as they were.
    EXPECT_EQ(m_store.GetWord(Settings::idTimeMode), 2u);
    // Still the 0.5 set before "nan" was refused.
    EXPECT_EQ(m_store.GetFloat(Settings::fBackLuminance), 0.5f);
    // First byte of the accepted ten; neither refused iGEQ row wrote part of its bytes.
    EXPECT_EQ(m_store.GetByte(Settings::kGEQByte), 1);
    EXPECT_EQ(m_store.GetByte(Settings::kEQCenterFreqByte), 3) << "iGEQ lies beside iEQCenterFreq";
    EXPECT_EQ(std::u16string(m_store.GetString(Settings::strOwnerName).GetText()), u"Anna Maria");
}

TEST_F(SettingsCommand, WithoutTheSettingsScreenItSaysSo) {
    // TearDown destroys the window again, so Destroy has to accept a second call.
    m_window.Destroy();
    EXPECT_EQ(Run({"2"}), sim::CTL_FAILED);
    EXPECT_EQ(m_reply, "no settings screen yet\n");
}

} // namespace
