// The virtual unit with "COM3:" on a real port: the control commands it registers, and the
// sides behind the MCU's port answering that they are not there. Real control socket: serial.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/testing/TempDir.h"
#include "sim/ControlServer.h"
#include "sim/SessionEvents.h"
#include "sim/VirtualUnit.h"

namespace {

// Each test gets a unit of its own in a fresh temporary directory, started in SetUp and stopped in
// TearDown. The tests hand request lines straight to the control object's Execute and compare the
// returned status and the reply text. Setting com3Path is what leaves out the simulators that the
// second test expects to be missing.
class VirtualUnit : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_FALSE(dir.Path().empty());
        sim::VirtualUnitOptions options;
        // This device opens without any hardware, swallows writes and gives end of file on reads.
        options.com3Path = "/dev/null";
        sim::StartVirtualUnit(dir.Path().string(), options);
        control = sim::VirtualUnitControl();
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override { sim::StopVirtualUnit(); }

    // Built before SetUp and destroyed after TearDown, so the directory outlives the unit that
    // works in it.
    plattest::TempDir dir{"mirevo_unit_"};
    // Borrowed from the running unit and not deleted here; it is fetched only after the start.
    sim::ControlServer* control = nullptr;
};

TEST_F(VirtualUnit, RegistersEveryCommand) {
    std::string reply;
    ASSERT_EQ(control->Execute("help", &reply), sim::CTL_OK);
    ASSERT_EQ(reply.rfind("commands:", 0), 0u) << reply;
    std::set<std::string> got;
    // The prefix "commands:" checked above is 9 characters long, so the words start at index 9.
    std::istringstream words(reply.substr(9));
    for (std::string w; words >> w;)
        got.insert(w);
    std::set<std::string> want = {"audio", "camera",   "can",     "display", "factory",  "i2c",  "ipod",
                                  "leds",  "mcu",      "media",   "memory",  "mhl",      "page", "phone",
                                  "radio", "settings", "storage", "touch",   "touchkey", "upd",  "easyconnect"};
    for (int i = 0; i < sim::kSessionCommandCount; ++i)
        want.insert(sim::kSessionCommands[i]);
    // Comparing sets ignores order and repeats, yet fails on an extra command as well as on a
    // missing one.
    EXPECT_EQ(got, want);
}

TEST_F(VirtualUnit, SidesBehindARealPortAnswerThatTheyAreMissing) {
    struct Row {
        const char* line;
        const char* reply;
    };
    for (const Row& r : {Row{"mcu status", "no MCU simulator: COM3: is a real port\n"},
                         Row{"can status", "no CAN box: COM3: is a real port\n"},
                         Row{"radio status", "no tuner: COM3: is a real port\n"},
                         Row{"camera status", "no camera side: COM3: is a real port\n"}}) {
        SCOPED_TRACE(r.line);
        std::string reply;
        EXPECT_EQ(control->Execute(r.line, &reply), sim::CTL_FAILED);
        EXPECT_EQ(reply, r.reply);
    }
}

TEST_F(VirtualUnit, DeviceAndProgramCommandsReachTheirHandlers) {
    // Each handler's own answer to a word it does not know, through the server.
    for (const char* line :
         {"leds bogus", "mhl bogus", "upd bogus", "touch bogus", "touchkey bogus", "display x"}) {
        SCOPED_TRACE(line);
        std::string reply;
        // An unknown word gives the usage status, unlike the CTL_FAILED of a known command that
        // cannot be carried out.
        EXPECT_EQ(control->Execute(line, &reply), sim::CTL_USAGE);
        EXPECT_NE(reply.find("usage"), std::string::npos) << reply;
    }
}

} // namespace
