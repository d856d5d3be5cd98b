/*
 * Runs the host's serial link against the simulated MCU and checks both ends: the frames the
 * simulator took in, and the messages and statuses the link gave out. The fixture starts the
 * simulator, binds the port name to its pseudo-terminal and opens the link, and a test then sends
 * the start frame and pumps the window's loop until the package is in. unitctl's commands come in
 * three ways: as direct calls, over a Unix socket, and through the real program run as a child
 * process. The rest covers key names, request parsing and the watchdog that reopens the port.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/McuConnectWatchdog.h"
#include "core/McuPacketSender.h"
#include "core/tests/McuTestUtil.h"
#include "platform/Serial.h"
#include "sim/ControlServer.h"
#include "sim/McuControl.h"
#include "sim/McuSimulator.h"
#include "sim/McuControl.h"
#include "sim/AudioControl.h"
#include "devices/audio/tests/FakeCodec.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr char16_t kPort[] = u"COM3:";
// The link's message for MCU data. Its wParam is 0 for a whole package and 0x10000 plus the id for
// a single status, which is how Cmds tells them apart.
constexpr UINT kMcuCmd = 0x891A;

std::string TempDir() {
    char tmpl[] = "/tmp/mcusimXXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// One request over the control socket, as unitctl sends it.
std::string Request(const std::string& path, const std::string& line) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return "connect failed";
    }
    // With MSG_NOSIGNAL a server that has already hung up gives an error here and not a SIGPIPE
    // that would end the test program.
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // The reply carries no length: it is read until the server closes the connection. Its first
    // line is the command's code and the rest is the text.
    std::string reply;
    char buf[512];
    ssize_t r;
    while ((r = recv(fd, buf, sizeof(buf), 0)) > 0) reply.append(buf, static_cast<size_t>(r));
    close(fd);
    return reply;
}

// The program's link on "COM3:" with the simulator at the other end of a real pseudo-terminal.
// The link's messages reach a window of the test thread, which pumps its loop while it waits.
class VirtualMcuTest : public ::testing::Test {
protected:
    // The order matters: the terminal's path is asked for once the simulator has started, the name
    // must be bound before the link opens it, and the write log is cleared so that it holds this
    // test's frames alone.
    void SetUp() override {
        plat::UseRealClock();
        ASSERT_TRUE(mcu.Start());
        plat::BindSerialPort(kPort, mcu.SlavePath());
        plat::ClearSerialWriteLog(kPort);
        ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, win.hwnd(), 248));
        // The receive side of the acknowledgements, as the vehicle wrapper and the update page do.
        canAck = CreateEvent(nullptr, FALSE, FALSE, u"CAN_BUS_ACK_EVENT");
        updAck = CreateEvent(nullptr, FALSE, FALSE, u"MCU_UPDATE_ACK_EVENT");
    }
    void TearDown() override {
        CloseHandle(canAck);
        CloseHandle(updAck);
        // An empty path unbinds the name, so a later open of it fails until a test binds it again.
        plat::BindSerialPort(kPort, "");
    }
    // The link counts as connected when a package has come, not when the port is open. False means
    // that IniMCU failed or that no package came before PumpUntil gave up.
    bool Connect() {
        if (!link.IniMCU()) return false;
        return win.PumpUntil([&] { return !Cmds(0).empty(); });
    }
    // Works on the messages recorded since the last win.Clear(), so tests clear the record before
    // they wait for a new message of a kind already seen.
    std::vector<mcutest::Received> Cmds(WPARAM w) {
        std::vector<mcutest::Received> out;
        for (const auto& m : win.Messages(kMcuCmd))
            if (m.wParam == w) out.push_back(m);
        return out;
    }
    // Forwards the acknowledgements the link delivers to the senders' events.
    void ForwardAcks() {
        // This message announces CAN data, and a first byte of 0xFF marks it as an
        // acknowledgement. The value is stored before the event is set, so that a woken sender
        // finds it there.
        for (const auto& m : win.Messages(0x892E))
            if (m.wParam == 1 && link.m_canData[0] == 0xFF) {
                SetEventData(canAck, 0xFF);
                SetEvent(canAck);
            }
        for (const auto& m : win.Messages(0x893A)) {
            SetEventData(updAck, static_cast<DWORD>(m.wParam));
            SetEvent(updAck);
        }
        // Keeps an acknowledgement from being forwarded twice. It also drops the other recorded
        // messages, so a test must read those before calling this.
        win.Clear();
    }

    // Members are destroyed in reverse order, so the link goes before the window it reports to and
    // the simulator it talks to.
    sim::McuSimulator mcu;
    mcutest::RecordingWindow win;
    CCommanderEx link;
    HANDLE canAck = nullptr;
    HANDLE updAck = nullptr;
};

TEST_F(VirtualMcuTest, StartFrameBringsThePackage) {
    mcu.SetStatus(MCU_REVERSE_STATE, 1, false);
    mcu.SetStatus(MCU_AUX_IN_DETECT, 1, false);
    mcu.SetStatus(MCU_SCREEN_BRIGHTNESS, MCU_SCREEN_NIGHT, false);
    ASSERT_TRUE(Connect());
    auto frames = mcu.ReceivedFrames();
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0xF8, 0x51, 0x01, 0x52}));
    EXPECT_EQ(Cmds(0).size(), 1u);
    EXPECT_EQ(link.GetMcuStatus(MCU_POWER_STATE), 1);
    EXPECT_EQ(link.GetMcuStatus(MCU_REVERSE_STATE), 1);
    EXPECT_EQ(link.GetMcuStatus(MCU_AUX_IN_DETECT), 1);
    EXPECT_EQ(link.GetMcuStatus(MCU_VOLUME), 12);
    // Ids above 179 come as their own frames, before the package.
    ASSERT_EQ(Cmds(0x10000 + MCU_SCREEN_BRIGHTNESS).size(), 1u);
    EXPECT_EQ(link.GetMcuStatus(MCU_SCREEN_BRIGHTNESS), MCU_SCREEN_NIGHT);
}

TEST_F(VirtualMcuTest, KeyFromTheControlSocketArrivesAsPressAndRelease) {
    ASSERT_TRUE(Connect());
    sim::ControlServer server;
    server.RegisterCommand("mcu", [this](const std::vector<std::string>& a, std::string* r) {
        return sim::RunMcuCommand(mcu, a, r);
    });
    const std::string dir = TempDir();
    ASSERT_TRUE(server.Start(dir + "/unitctl.sock"));
    struct stat st{};
    ASSERT_EQ(stat((dir + "/unitctl.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Request(server.SocketPath(), "mcu key home\n"), "0\nkey 44 pressed and released\n");
    ASSERT_TRUE(win.PumpUntil([&] { return Cmds(0x10000 + MCU_KEY).size() >= 2; }));
    auto keys = Cmds(0x10000 + MCU_KEY);
    ASSERT_EQ(keys.size(), 2u);
    // statusAtSend is the value that went with the message. By now the release has overwritten the
    // status in the link, so GetMcuStatus could not show the 44.
    EXPECT_EQ(keys[0].statusAtSend, 44);
    EXPECT_EQ(keys[1].statusAtSend, MCU_KEY_RELEASE);

    EXPECT_EQ(Request(server.SocketPath(), "mcu reverse on\n"), "0\nreverse gear engaged\n");
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0x10000 + MCU_REVERSE_STATE).empty(); }));
    EXPECT_EQ(link.GetMcuStatus(MCU_REVERSE_STATE), 1);
    // The parking brake shortcut sets status 6 both ways.
    EXPECT_EQ(Request(server.SocketPath(), "mcu brake off\n"), "0\nparking brake released\n");
    // The unit starts with the brake on, so "off" comes first: waiting for 1 at the start would
    // succeed before any frame had arrived.
    ASSERT_TRUE(win.PumpUntil([&] { return link.GetMcuStatus(MCU_PARKING_BRAKE) == 0; }));
    EXPECT_EQ(Request(server.SocketPath(), "mcu brake on\n"), "0\nparking brake engaged\n");
    ASSERT_TRUE(win.PumpUntil([&] { return link.GetMcuStatus(MCU_PARKING_BRAKE) == 1; }));
    EXPECT_EQ(Request(server.SocketPath(), "mcu brake maybe\n").substr(0, 2), "2\n");

    EXPECT_EQ(Request(server.SocketPath(), "mcu key nosuchkey\n").substr(0, 2), "2\n");
    EXPECT_EQ(Request(server.SocketPath(), "mcu key 50\n").substr(0, 2), "2\n"); // 50 is the release
    EXPECT_EQ(Request(server.SocketPath(), "mcu status 149 1\n").substr(0, 2), "2\n"); // long status
    EXPECT_EQ(Request(server.SocketPath(), "nothing\n").substr(0, 2), "2\n");
    EXPECT_EQ(Request(server.SocketPath(), std::string(2000, 'a') + "\n"), "2\nrequest too long\n");
    std::string logReply = Request(server.SocketPath(), "mcu log\n");
    EXPECT_EQ(logReply.substr(0, 2), "0\n");
    EXPECT_NE(logReply.find("F8 51 01 52  start"), std::string::npos);
    // Stop has to remove the socket file, since rmdir below takes away empty directories only.
    server.Stop();
    EXPECT_NE(stat((dir + "/unitctl.sock").c_str(), &st), 0); // removed
    rmdir(dir.c_str());
}

TEST_F(VirtualMcuTest, SimulatorFollowsCommands) {
    ASSERT_TRUE(Connect());
    win.Clear();
    const size_t before = mcu.ReceivedFrames().size();
    link.SendValue(_ARM_MAIN_VOLUME, 20, FALSE);
    link.SendValue(_ARM_AUDIO_SRC, AUDIO_SRC_AUX, TRUE);
    link.SendValue(_ARM_MUTE_ALL, MCU_MUTE_ALL_ON, FALSE);
    // Frames are handled in order, so once this one's answer is in, the three before it have taken
    // effect and can be checked without a wait.
    link.SendValue(_ARM_MCU_UPDATE, 1, FALSE);
    // The MCU echoes the volume and answers the update request with its state.
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0x10000 + MCU_UPDATE_STATUS).empty(); }));
    EXPECT_EQ(mcu.GetStatus(MCU_VOLUME), 20);
    EXPECT_EQ(mcu.AudioSource(), AUDIO_SRC_AUX);
    EXPECT_EQ(mcu.GetStatus(MCU_MUTE_STATUS), 1);
    EXPECT_EQ(link.GetMcuStatus(MCU_UPDATE_STATUS), MCU_UPDATE_STATUS_WAITING);
    EXPECT_EQ(link.GetMcuStatus(MCU_VOLUME), 20); // echoed as the status the host reads the volume from
    // unitctl's view of the audio values the MCU holds.
    std::string audio;
    EXPECT_EQ(sim::RunMcuCommand(mcu, {"status"}, &audio), sim::CTL_OK);
    EXPECT_NE(audio.find("volume 20, alternate volume -"), std::string::npos) << audio;
    EXPECT_NE(audio.find("amplifier mute 17"), std::string::npos) << audio;
    EXPECT_NE(audio.find("source 5"), std::string::npos) << audio;
    EXPECT_NE(audio.find("codec acknowledgements 2"), std::string::npos) << audio;
    auto frames = mcu.ReceivedFrames();
    ASSERT_EQ(frames.size(), before + 4);
    // 0x2F is command 47, 0x14 is the volume 20, and the last byte is their sum: 0x2F + 0x14 =
    // 0x43. The 0x50 is not counted in.
    EXPECT_EQ(frames[before].bytes, (Bytes{0xF8, 0x50, 0x2F, 0x14, 0x43}));
    // The port keeps at least 1 ms between frames.
    auto writes = plat::SerialWriteLog(kPort);
    ASSERT_GE(writes.size(), 5u);
    for (size_t i = 1; i < writes.size(); ++i) EXPECT_GE(writes[i].timeMs - writes[i - 1].timeMs, 1u);
    EXPECT_EQ(sim::DescribeHostFrame(frames[before].bytes.data(), 5),
              "F8 50 2F 14 43  command 47 _ARM_MAIN_VOLUME = 20");
}

// The steering-wheel keys: a record given back key by key, a key asked for, a key studied, and
// unitctl's view and commands of it.
TEST_F(VirtualMcuTest, SteeringWheelKeysAreRestoredAskedAndStudied) {
    ASSERT_TRUE(Connect());
    win.Clear();
    // A key number picks the key that the value after it belongs to: 33 gets 77, while 99 is no
    // key and its 66 is dropped.
    for (auto [id, value] : std::vector<std::pair<UINT, UINT>>{{_ARM_STW_STATUS, 1},
                                                               {_ARM_STW_RESISTANCE, 5},
                                                               {_ARM_STW_KEY_NUM, 33},
                                                               {_ARM_STW_KEY_VALUE, 77},
                                                               {_ARM_STW_KEY_LINE, 2},
                                                               {_ARM_STW_KEY_NUM, 99},
                                                               {_ARM_STW_KEY_VALUE, 66}})
        link.SendValue(id, value, FALSE);
    link.SendValue(_ARM_STW_QUERY_KEY, 33, FALSE);
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0x10000 + MCU_STW_KEY_VALUE).empty(); }));
    EXPECT_EQ(Cmds(0x10000 + MCU_STW_KEY_VALUE)[0].statusAtSend, 77);
    link.SendValue(_ARM_STW_QUERY_KEY, 45, FALSE); // no such key: none
    ASSERT_TRUE(win.PumpUntil([&] { return Cmds(0x10000 + MCU_STW_KEY_VALUE).size() >= 2; }));
    EXPECT_EQ(Cmds(0x10000 + MCU_STW_KEY_VALUE)[1].statusAtSend, 255);
    // There are 13 slots, with 255 where nothing is stored. Slot 1 belongs to key 33, so the slot
    // is the key minus 32 and keys run from 32 to 44.
    std::vector<BYTE> values(13, 255);
    values[1] = 77; // key 99 was no key: nothing kept for it
    EXPECT_EQ(mcu.SteeringKeyValues(), values);
    EXPECT_EQ(mcu.SteeringResistance(), 5);
    EXPECT_EQ(mcu.SteeringStatus(), 1);

    std::string reply;
    EXPECT_EQ(sim::RunMcuCommand(mcu, {"stw", "learn", "34", "90", "12"}, &reply), sim::CTL_OK) << reply;
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0x10000 + MCU_KEY_STUDY_RESISTANCE).empty(); }));
    EXPECT_EQ(Cmds(0x10000 + MCU_KEY_STUDY_RESISTANCE)[0].statusAtSend, 12);
    EXPECT_EQ(sim::RunMcuCommand(mcu, {"stw"}, &reply), sim::CTL_OK);
    EXPECT_NE(reply.find("status 1, resistance 12\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("key 34 = 90\n"), std::string::npos) << reply;
    // The record was last cleared after Connect, so a package found below can only be the one this
    // command sends.
    EXPECT_EQ(sim::RunMcuCommand(mcu, {"stw", "new", "on"}, &reply), sim::CTL_OK);
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0).empty(); })); // the package that carries it
    EXPECT_EQ(link.GetMcuStatus(MCU_STUDY_KEY_AND_VERSION_NEW), 1);
    // Keys 31 and 45 lie just outside the range. The other rows have a value that is no number, a
    // missing resistance and an unknown word.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"stw", "learn", "31", "1", "1"},
                                                {"stw", "learn", "45", "1", "1"},
                                                {"stw", "learn", "33", "x", "1"},
                                                {"stw", "learn", "33", "1"},
                                                {"stw", "new", "maybe"}})
        EXPECT_EQ(sim::RunMcuCommand(mcu, bad, &reply), sim::CTL_USAGE) << bad[1];
}

TEST_F(VirtualMcuTest, DamagedDroppedAndSplitFramesFromTheMcu) {
    ASSERT_TRUE(Connect());
    win.Clear();
    // A fault is used up by the next frame sent, so each InjectFault must stand directly before
    // the SetStatus it is meant for.
    mcu.InjectFault(sim::McuFault::Corrupt);
    mcu.SetStatus(MCU_PARKING_BRAKE, 0); // arrives damaged (the unit starts parked: 1)
    mcu.InjectFault(sim::McuFault::Drop);
    mcu.SetStatus(MCU_AUX_IN_DETECT, 1); // never arrives
    mcu.InjectFault(sim::McuFault::Split, 1, 30);
    mcu.SetStatus(MCU_MUTE_MODE, 3); // arrives in two batches
    mcu.SetStatus(MCU_STATUS_51, 9);
    // Frames arrive in order, so when this one is in, the damaged and the dropped ones have had
    // their turn and the checks that they left no trace mean something.
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0x10000 + MCU_MUTE_MODE).empty(); }));
    EXPECT_EQ(link.GetMcuStatus(MCU_MUTE_MODE), 3);
    EXPECT_EQ(link.GetMcuStatus(MCU_PARKING_BRAKE), 1);
    EXPECT_EQ(link.GetMcuStatus(MCU_AUX_IN_DETECT), 0);
    EXPECT_TRUE(Cmds(0x10000 + MCU_PARKING_BRAKE).empty());
    // Frames after the split one are still found.
    ASSERT_TRUE(win.PumpUntil([&] { return !Cmds(0x10000 + MCU_STATUS_51).empty(); }));
    EXPECT_EQ(link.GetMcuStatus(MCU_STATUS_51), 9);
}

TEST_F(VirtualMcuTest, CanEnvelopeAndUpdateChunksAreAcknowledged) {
    plat::LogCapture log;
    ASSERT_TRUE(Connect());
    win.Clear();
    {
        CCanBusSender can;
        can.SetPort(&link);
        const BYTE pkt[] = {0x24, 0x01, 0x05};
        ASSERT_TRUE(can.Enqueue(0x24, pkt, 3, 0));
        // The acknowledgements arrive at this thread's window, so they must be forwarded inside
        // the condition. Otherwise the sender would wait in vain while this thread waits for its
        // queue to empty.
        ASSERT_TRUE(win.PumpUntil([&] {
            ForwardAcks();
            return can.GetCount() == 0;
        }));
        EXPECT_EQ(can.WaitDone(), 1);
    }
    {
        CMcuUpdateSender upd;
        upd.SetPort(&link);
        std::vector<BYTE> chunk(128, 0x5A);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(upd.Enqueue(0, chunk.data(), 128, 0));
        ASSERT_TRUE(win.PumpUntil([&] {
            ForwardAcks();
            return upd.GetCount() == 0;
        }));
        EXPECT_EQ(mcu.UpdateChunkCount(), 3);
    }
    EXPECT_FALSE(log.Contains("++++MCU push pack"));
    EXPECT_FALSE(log.Contains("++++canbus WaitACK timeout"));
    auto frames = mcu.ReceivedFrames();
    // The envelope for the packet 24 01 05: 0x05 is the number of bytes from 0x2E to 0xD5, and
    // 0xD5 is 0xFF minus the packet's sum 0x2A. The final 0x32 is the low byte of 0x05 + 0x2E +
    // 0x24 + 0x01 + 0x05 + 0xD5 = 0x132.
    bool sawCan = false;
    for (const auto& f : frames)
        if (f.bytes == Bytes{0xF8, 0x7D, 0x05, 0x2E, 0x24, 0x01, 0x05, 0xD5, 0x32}) sawCan = true;
    EXPECT_TRUE(sawCan);
}

TEST(McuControl, KeyNames) {
    BYTE id = 0;
    EXPECT_TRUE(sim::McuKeyIdOf("home", &id));
    EXPECT_EQ(id, 44);
    EXPECT_TRUE(sim::McuKeyIdOf("0x20", &id));
    EXPECT_EQ(id, 32);
    // 50 is a number but stands for the release, so it is no key. 256 must be refused too, since
    // cut to a byte it would become 0.
    EXPECT_FALSE(sim::McuKeyIdOf("50", &id));
    EXPECT_FALSE(sim::McuKeyIdOf("256", &id));
    EXPECT_FALSE(sim::McuKeyIdOf("-1", &id));
    EXPECT_FALSE(sim::McuKeyIdOf("", &id));
}

TEST(ControlServer, RequestParsing) {
    std::vector<std::string> w;
    EXPECT_TRUE(sim::SplitRequest("  mcu   key\thome ", &w));
    EXPECT_EQ(w, (std::vector<std::string>{"mcu", "key", "home"}));
    EXPECT_FALSE(sim::SplitRequest("mcu\x01key", &w));
    std::string many;
    for (int i = 0; i < 20; ++i) many += "x ";
    EXPECT_FALSE(sim::SplitRequest(many, &w));
}

} // namespace

namespace {

// The application's retry of the connection: a port that did not open at start is opened again,
// and the start frame is repeated every 3000 ms until a package arrives.
TEST(McuConnect, RetriesUntilThePackageArrives) {
    plat::UseRealClock();
    sim::McuSimulator mcu;
    ASSERT_TRUE(mcu.Start());
    plat::BindSerialPort(kPort, "");
    mcutest::RecordingWindow win;
    CCommanderEx link;
    plat::LogCapture log;
    BOOL portOpen = link.Open(nullptr, nullptr, kPort, 115200, win.hwnd(), 248);
    EXPECT_FALSE(portOpen);
    CMcuConnectWatchdog dog;
    // Times are passed in as arguments, so the test steps through seconds without waiting for
    // them.
    dog.Start(1000);
    EXPECT_FALSE(dog.OnTick(&link, FALSE, win.hwnd(), nullptr, nullptr, 4000, &portOpen)); // not more than 3000
    plat::BindSerialPort(kPort, mcu.SlavePath());
    mcu.InjectFault(sim::McuFault::Drop, 3); // the first answer (181, 255, package) is lost
    EXPECT_TRUE(dog.OnTick(&link, FALSE, win.hwnd(), nullptr, nullptr, 4001, &portOpen));
    EXPECT_TRUE(portOpen);
    EXPECT_TRUE(log.Contains("APP:MSG:OnAutoOpenSrc: Initialize COM3 CBR_115200.\r\n"));
    EXPECT_FALSE(dog.OnTick(&link, FALSE, win.hwnd(), nullptr, nullptr, 7001, &portOpen)); // 3000 after the retry
    // The wait must be more than 3000 and is counted anew from each retry: 1000 leads to 4001, and
    // 4001 to 7002.
    EXPECT_TRUE(dog.OnTick(&link, FALSE, win.hwnd(), nullptr, nullptr, 7002, &portOpen));
    auto package = [&] {
        for (const auto& m : win.Messages(kMcuCmd))
            if (m.wParam == 0) return true;
        return false;
    };
    ASSERT_TRUE(win.PumpUntil(package));
    auto frames = mcu.ReceivedFrames();
    // One start frame from each of the two retries. The answer to the first was dropped, so the
    // package came from the second.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].bytes, (Bytes{0xF8, 0x51, 0x01, 0x52}));
    // Connected: no more retries.
    EXPECT_FALSE(dog.OnTick(&link, TRUE, win.hwnd(), nullptr, nullptr, 20000, &portOpen));
    plat::BindSerialPort(kPort, "");
}

} // namespace

namespace {

// The unitctl program against a running control server: its answer text and exit status.
struct ToolRun {
    // The exit status, or -1 when the program could not be started or was ended by a signal.
    int status;
    std::string out;
};
ToolRun Unitctl(const std::vector<std::string>& args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {-1, ""};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::vector<char*> argv;
    std::string prog = MIREVO_UNITCTL_PATH;
    argv.push_back(prog.data());
    // argv needs writable char pointers. The copy owns the bytes and has to live until posix_spawn
    // has returned.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must be closed before the read loop: while it is open, read never
    // reports the end and the loop would hang.
    close(pipefd[1]);
    std::string out;
    // All output is read before waitpid, because a child that fills the pipe would otherwise block
    // and never exit.
    char buf[512];
    ssize_t r;
    while ((r = read(pipefd[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(r));
    close(pipefd[0]);
    if (rc != 0) return {-1, out};
    int st = 0;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(Unitctl, AnswersHelpWithoutAUnit) {
    ToolRun help = Unitctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: unitctl [--unit DIR] COMMAND"), std::string::npos);
    EXPECT_NE(help.out.find("  audio "), std::string::npos);
    EXPECT_NE(help.out.find("mcu status [ID VALUE]"), std::string::npos);
    EXPECT_EQ(Unitctl({"--unit", "/nonexistent", "--help"}).status, 0);
}

TEST(Unitctl, AudioCommandShowsTheCodec) {
    std::string reply;
    EXPECT_EQ(sim::RunAudioCommand({}, &reply), sim::CTL_FAILED);
    EXPECT_EQ(reply, "no audio codec yet\n");
    audiotest::CFakeCodec codec;
    codec.RequestAudioBus(AUDIO_BUS_TUNER, 0);
    codec.RequestAudioBus(AUDIO_BUS_PHONE, 0);
    codec.SetMainVolume(17, 1);
    EXPECT_EQ(sim::RunAudioCommand({}, &reply), sim::CTL_OK);
    EXPECT_NE(reply.find("owner 11 (phone), priority 254, pending none"), std::string::npos) << reply;
    EXPECT_NE(reply.find("stack [0]"), std::string::npos) << reply;
    EXPECT_NE(reply.find("main volume 17, applied 17"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ducked no"), std::string::npos) << reply;
    EXPECT_EQ(sim::RunAudioCommand({"x"}, &reply), sim::CTL_USAGE);
}

TEST(Unitctl, SendsItsArgumentsAndExitsWithTheUnitsStatus) {
    const std::string dir = TempDir();
    sim::ControlServer server;
    std::vector<std::string> seen;
    server.RegisterCommand("mcu", [&seen](const std::vector<std::string>& a, std::string* r) {
        seen = a;
        *r = "done\n";
        // Succeeds for exactly two words, so "x y z" below checks that a failure code travels back
        // into the exit status.
        return a.size() == 2 ? sim::CTL_OK : sim::CTL_FAILED;
    });
    ASSERT_TRUE(server.Start(dir + "/unitctl.sock"));
    ToolRun ok = Unitctl({"--unit", dir, "mcu", "key", "home"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "done\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"key", "home"}));
    EXPECT_EQ(Unitctl({"--unit", dir, "mcu", "x", "y", "z"}).status, sim::CTL_FAILED);
    EXPECT_EQ(Unitctl({"--unit", dir, "nope"}).status, sim::CTL_USAGE);
    EXPECT_EQ(Unitctl({"--unit", dir, "mcu", std::string(300, 'k')}).status, sim::CTL_USAGE); // bounded words
    // Sent as it is, this word would be split in two, and the handler would accept "a b" as two
    // words. The usage status shows that it was refused first.
    EXPECT_EQ(Unitctl({"--unit", dir, "mcu", "a b"}).status, sim::CTL_USAGE);
    server.Stop();
    ToolRun none = Unitctl({"--unit", dir, "mcu", "log"});
    EXPECT_EQ(none.status, sim::CTL_FAILED);
    EXPECT_NE(none.out.find("no unit running"), std::string::npos);
    rmdir(dir.c_str());
}

} // namespace
