// Sticks and cards coming and going through the control server's "storage" command.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/Windows.h"
#include "platform/testing/WindowTest.h"
#include "sim/ControlServer.h"
#include "sim/StorageControl.h"

namespace {

// Storage commands are run in-process and checked from two sides: the volume's paths as file calls
// see them, and the device-change messages a top-level window receives. The window procedure
// copies each message's record into an Arrival through a global pointer to the fixture's list.
// Messages are expected in that list as soon as a command returns, without pumping. Refused
// commands must leave the list as it was.
struct Arrival {
    WPARAM event;
    DWORD type;
    std::u16string name;
};
// A window procedure has no access to the fixture, so the list is reached through this pointer. It
// is null outside a test, and device changes then go to DefWindowProc.
std::vector<Arrival>* g_arrivals = nullptr;

LRESULT TopProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_DEVICECHANGE && g_arrivals && l) {
        auto* port = reinterpret_cast<const DEV_BROADCAST_PORT*>(l);
        // The name is copied into a string of its own, because the record behind lParam belongs to
        // the sender and need not outlast the message.
        g_arrivals->push_back({w, port->dbcp_devicetype, port->dbcp_name});
        return 0;
    }
    return DefWindowProc(h, msg, w, l);
}

class StorageControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"StorageTop", TopProc));
        m_top = CreateWindowEx(0, u"StorageTop", u"top", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_top, nullptr);
        g_arrivals = &m_arrivals;
    }
    void TearDown() override {
        // Cleared before the window goes, so that nothing arriving during destruction is recorded.
        g_arrivals = nullptr;
        DestroyWindow(m_top);
        plat::UseRealClock();
    }
    int Run(std::vector<std::string> args, std::string* reply) { return sim::RunStorageCommand(args, reply); }

    plat::ScopedTempUnit m_unit;
    HWND m_top = nullptr;
    std::vector<Arrival> m_arrivals;
};

TEST_F(StorageControlTest, InsertAndRemoveShowTheVolumeAndTellTheWindows) {
    std::string reply;
    EXPECT_EQ(GetFileAttributes(u"\\USB Disk"), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(Run({"insert", "usb"}, &reply), sim::CTL_OK) << reply;
    EXPECT_NE(GetFileAttributes(u"\\USB Disk"), INVALID_FILE_ATTRIBUTES);
    // Fatal on failure, because the checks below index the first element.
    ASSERT_EQ(m_arrivals.size(), 1u);
    EXPECT_EQ(m_arrivals[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(m_arrivals[0].type, static_cast<DWORD>(DBT_DEVTYP_PORT));
    EXPECT_EQ(m_arrivals[0].name, u"DSK2:"); // the driver name, as the media pages compare it

    ASSERT_EQ(Run({"list"}, &reply), sim::CTL_OK);
    EXPECT_NE(reply.find("usb inserted\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("card removed\n"), std::string::npos) << reply;

    // Twice is refused and tells nobody.
    EXPECT_EQ(Run({"insert", "usb"}, &reply), sim::CTL_FAILED);
    // Still one arrival: the refused second insert sent no message.
    EXPECT_EQ(m_arrivals.size(), 1u);

    ASSERT_EQ(Run({"remove", "usb"}, &reply), sim::CTL_OK) << reply;
    EXPECT_EQ(GetFileAttributes(u"\\USB Disk"), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(m_arrivals.size(), 2u);
    EXPECT_EQ(m_arrivals[1].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(Run({"remove", "usb"}, &reply), sim::CTL_FAILED);
}

TEST_F(StorageControlTest, AStickPreparedElsewhereIsReadThroughItsVolume) {
    const std::string stick = m_unit.Host("stick");
    // The folder and file are made on the host before the insert. The temporary stream closes at
    // the end of its statement, so the file is complete by the time the volume appears.
    ASSERT_EQ(mkdir(stick.c_str(), 0755), 0);
    { std::ofstream(stick + "/MCU.bin") << "firmware"; }
    std::string reply;
    ASSERT_EQ(Run({"insert", "card", stick}, &reply), sim::CTL_OK) << reply;
    // The file was written as MCU.bin and is asked for as mcu.BIN, so this also proves that names
    // on the volume match without regard to case.
    EXPECT_NE(GetFileAttributes(u"\\MEDIA CARD\\mcu.BIN"), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(Run({"remove", "card"}, &reply), sim::CTL_OK) << reply;
}

TEST_F(StorageControlTest, BadRequestsGiveTheUsage) {
    // In order: no verb, no device, an unknown device, an unknown verb, an extra word for remove,
    // and two paths for insert.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"insert"}, {"insert", "floppy"}, {"eject", "usb"}, {"remove", "usb", "extra"},
        {"insert", "usb", "a", "b"}};
    for (const auto& args : bad) {
        std::string reply;
        EXPECT_EQ(Run(args, &reply), sim::CTL_USAGE) << args.size();
        // Searching backwards from position 0 can only match at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(reply.rfind("usage: storage", 0), 0u);
    }
    EXPECT_TRUE(m_arrivals.empty());
}

} // namespace

namespace {

TEST_F(StorageControlTest, AReadOnlyStickRefusesWritesUntilItIsTakenOut) {
    std::string reply;
    // The flag belongs to insert alone; with remove it is a usage error even before anything is
    // inserted.
    EXPECT_EQ(Run({"remove", "usb", "--read-only"}, &reply), sim::CTL_USAGE);
    ASSERT_EQ(Run({"insert", "usb", "--read-only"}, &reply), sim::CTL_OK) << reply;
    ASSERT_EQ(Run({"list"}, &reply), sim::CTL_OK);
    EXPECT_NE(reply.find("usb inserted read-only\n"), std::string::npos) << reply;
    EXPECT_FALSE(CreateDirectory(u"\\USB Disk\\temp\\", nullptr));
    // Read straight after the failed call, before another call can replace the error code.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    ASSERT_EQ(Run({"remove", "usb"}, &reply), sim::CTL_OK);
    // Inserting again without the flag shows that read-only is not remembered from the previous
    // insert. The same CreateDirectory call then succeeds, so the flag alone caused the refusal.
    ASSERT_EQ(Run({"insert", "usb"}, &reply), sim::CTL_OK);
    EXPECT_TRUE(CreateDirectory(u"\\USB Disk\\temp\\", nullptr)) << "an ordinary insert is writable";
    ASSERT_EQ(Run({"list"}, &reply), sim::CTL_OK);
    EXPECT_NE(reply.find("usb inserted\n"), std::string::npos) << reply;
}

} // namespace
