// The real program as a child process on a unit directory of its own, and the two tools that reach
// it from outside (unitctl, windowbus). Everything waits by polling an observable result against a
// real-time deadline: the program is the ASan build and its start takes about a second.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

// The line each start of the program writes first.
constexpr char kProgramLaunchLine[] = "#########begin  to launch Quorel UI";

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{20000};

// Polls until done() holds or the deadline passes; true when it held.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);

std::string ReadFileText(const std::string& path); // empty when missing
bool WriteFileText(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

struct ToolResult {
    int status = -1; // exit status, -1 when it did not exit normally
    pid_t pid = 0;
    std::string output; // stdout and stderr together
};
// One control request over the unit's socket as unitctl sends it; the reply, or "" when the socket
// could not be reached. Far cheaper than a unitctl process per request.
std::string Control(const std::string& unit, const std::string& line);

// Runs a tool to its end (killed at the deadline).
ToolResult RunTool(const std::string& path, const std::vector<std::string>& args);

struct ExitResult {
    bool exited = false; // exited by itself (not killed by us or by a signal)
    int code = -1;
    int signal = 0;
};

class ProgramRun {
  public:
    // The program on unitDir; its stdout and stderr go to files named by outPrefix.
    ProgramRun(std::string unitDir, std::string outPrefix, std::vector<std::string> extraArgs = {});
    ~ProgramRun(); // a program still running is killed (a test that failed half-way)
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The program under the unit's boot loop (scripts/unit-boot.sh), which starts it again after
    // the MCU cut or reset it; Pid() is then the loop's. Before Start.
    void UseBootLoop() { m_bootLoop = true; }
    bool Start();
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // SIGTERM, then waits for the exit.
    ExitResult Stop();
    // Waits for the exit without signalling (a stop sent by the test itself).
    ExitResult Wait();

    // The lines this run added to "<unit>/log/mirevoui.log" (the log file is appended to).
    std::string Log() const;
    // The log from the n-th start of the program on (1: the first; a boot loop starts it again),
    // empty when it has not started that often.
    std::string BootLog(int n) const;
    bool WaitForLog(const std::string& text, std::chrono::milliseconds deadline = kDeadline) const;
    // Up and connected: the MCU link answered and the hidden window exists.
    bool WaitUntilUp() const;
    std::string Stderr() const;
    std::string Stdout() const;

    ToolResult Unitctl(const std::vector<std::string>& args) const;
    ToolResult WindowBus(const std::vector<std::string>& args) const;

    const std::string& Unit() const { return m_unit; }

  private:
    std::string m_unit;
    std::string m_outPrefix;
    std::vector<std::string> m_args;
    pid_t m_pid = 0;
    size_t m_logStart = 0;
    bool m_bootLoop = false;
};

// Stops the run and checks that it ended by itself with status 0 and no sanitizer report.
::testing::AssertionResult StoppedCleanly(ProgramRun& run);
// The same check of an exit the test caused itself.
::testing::AssertionResult EndedCleanly(ProgramRun& run, const ExitResult& r);

// True when every text occurs in the log, each after the one before.
::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& texts);

int CountOf(const std::string& haystack, const std::string& needle);

// A fresh folder per test (kept when the test failed, for its logs) and the display: a test without
// one fails with the reason.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string Root() const { return m_root; }
    std::string UnitDir() const { return m_root + "/unit"; }

  private:
    std::string m_root;
};

} // namespace e2e
