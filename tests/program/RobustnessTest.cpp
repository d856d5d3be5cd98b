// The whole program under load and early stops: a flood of taps through the control socket, and a
// stop signal at every moment of the start-up.
#include <csignal>
#include <fstream>
#include <thread>

#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

// The number in "0\nqueued N\n", -1 when the reply is something else.
long QueuedScripts(const std::string& unit) {
    const std::string r = Control(unit, "touch queue");
    const std::string head = "0\nqueued ";
    if (r.rfind(head, 0) != 0) return -1;
    return std::strtol(r.c_str() + head.size(), nullptr, 10);
}

// SIGTERM and SIGINT held back by the process: it has run the first line of main.
bool StopsBlocked(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask & (1ull << (SIGTERM - 1))) && (mask & (1ull << (SIGINT - 1)));
    }
    return false;
}

} // namespace

// Taps sent much faster than the touch driver plays them (each is held 60 ms): what waits to be
// played stays bounded, the surplus is refused, and the program still ends cleanly.
TEST_F(ProgramTest, TwentyThousandTapsKeepTheTouchQueueBounded) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_EQ(QueuedScripts(UnitDir()), 0) << Control(UnitDir(), "touch queue");

    int accepted = 0, refused = 0;
    long mostQueued = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string r = Control(UnitDir(), "touch " + std::to_string(100 + i % 500) + " 200");
        if (r.rfind("0\ntouched ", 0) == 0)
            ++accepted;
        else if (r.rfind("1\ntouch queue full", 0) == 0)
            ++refused;
        else
            ADD_FAILURE() << "tap " << i << ": " << r;
        if (i % 1000 == 999) mostQueued = std::max(mostQueued, QueuedScripts(UnitDir()));
    }
    const long after = QueuedScripts(UnitDir());
    EXPECT_GE(after, 0);
    EXPECT_LE(after, 64) << "scripts waiting after 20,000 taps";
    EXPECT_LE(mostQueued, 64);
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0) << "the taps came faster than they play";
    EXPECT_TRUE(StoppedCleanly(run));
}

// A stop at any moment of the start-up, counted from the first line of main, ends the program
// through its clean stop: exit status 0, never death by the signal.
TEST_F(ProgramTest, AStopSignalDuringStartUpEndsCleanly) {
    for (int ms = 0; ms <= 300; ms += 25) {
        SCOPED_TRACE("SIGTERM " + std::to_string(ms) + " ms after main began");
        ProgramRun run(UnitDir(), Root() + "/run" + std::to_string(ms));
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(PollUntil([&] { return StopsBlocked(run.Pid()); }, std::chrono::milliseconds(10000)));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms)); // the moment of the stop itself
        ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
        const ExitResult r = run.Wait();
        EXPECT_TRUE(EndedCleanly(run, r));
    }
}

} // namespace e2e
