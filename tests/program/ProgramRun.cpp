/*
 * Runs the program under test as a child process and observes it from outside. Start spawns it, or
 * a bash boot loop around it; after that, tests read its log in the unit directory and its
 * redirected output files, and send commands through tool processes. Waits go through PollUntil,
 * which retries a condition up to a deadline. The boot loop has to be chosen before Start, and
 * WaitUntilUp should succeed before a test sends commands. The fixture gives a test its own
 * temporary root and keeps it when the test fails.
 */
#include "tests/program/ProgramRun.h"

#include "platform/testing/DisplayTesting.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e {
namespace {

constexpr std::chrono::milliseconds kPollStep{10};

// posix_spawn of path with args; stdout and stderr to outFd (or to files), stdin from /dev/null.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, int outFd,
            const std::string& outFile, const std::string& errFile, bool ownGroup = false) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 do not carry the close-on-exec flag, so the child keeps them while
    // the pipe ends from RunTool close at exec.
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        posix_spawn_file_actions_adddup2(&fa, outFd, 2);
    } else {
        // Truncated at each spawn, so these files hold one start only. Under a boot loop the
        // script and the programs it launches inherit the same two files.
        posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // posix_spawn wants mutable char pointers, so the strings are copied. The copy must be
    // complete before pointers are taken: growing it later could move the strings and leave argv
    // dangling.
    std::vector<std::string> copy;
    copy.push_back(path);
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A boot loop gets a process group of its own, so a kill reaches the program it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
        // lets Kill negate the pid.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits for pid to end until the deadline; false (pid still running) on timeout.
bool WaitExit(pid_t pid, int* status, std::chrono::milliseconds deadline) {
    bool done = false;
    PollUntil(
        [&] {
            const pid_t r = waitpid(pid, status, WNOHANG);
            // ECHILD means no such child is left to wait for, so it ends the wait too; *status
            // then keeps the caller's value.
            done = r == pid || (r < 0 && errno == ECHILD);
            return done;
        },
        deadline);
    return done;
}

// A negative pid signals the whole process group, so group may be true only for a child spawned
// with ownGroup. The blocking waitpid reaps the child itself, so no zombie stays behind.
void Kill(pid_t pid, bool group = false) {
    kill(group ? -pid : pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
}

size_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

std::string Tail(const std::string& s, size_t n) {
    return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

} // namespace

// One control request over the unit's socket as unitctl sends it; the reply, or "" when the socket
// could not be reached. Far cheaper than a unitctl process per request.
std::string Control(const std::string& unit, const std::string& line) {
    const std::string path = unit + "/unitctl.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string bytes = line + "\n";
        size_t put = 0;
        // send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error
        // here instead of a SIGPIPE that would end the test process.
        while (put < bytes.size()) {
            const ssize_t r = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            put += static_cast<size_t>(r);
        }
        char buf[512];
        // The reply has no length or end mark that is checked here: it is complete when the peer
        // closes the connection.
        for (;;) {
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            reply.append(buf, static_cast<size_t>(r));
        }
    }
    ::close(fd);
    return reply;
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    // The condition is tested before the clock, so it runs at least once even with a zero
    // deadline. A slow condition can overrun the deadline, since time is checked only between
    // calls.
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollStep); // a poll step, not a wait for behaviour
    }
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A path that cannot be opened needs no check of its own: writing to a failed stream does nothing
// and the stream still converts to false.
bool WriteFileText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

ToolResult RunTool(const std::string& path, const std::vector<std::string>& args) {
    ToolResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    result.pid = Spawn(path, args, fds[1], {}, {});
    // The parent's write end must go before reading starts; while it is open, read would never
    // report the end of the output.
    close(fds[1]);
    if (result.pid <= 0) {
        close(fds[0]);
        return result;
    }
    const auto end = Clock::now() + kDeadline;
    char buf[4096];
    for (;;) {
        // The time left is recomputed from a fixed end on each pass, so a tool that keeps printing
        // cannot extend its deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int st = 0;
    // The tool gets up to 2 s more to exit after its output ended or the deadline passed, so a
    // call can last kDeadline plus 2 s.
    if (!WaitExit(result.pid, &st, std::chrono::milliseconds(2000))) {
        Kill(result.pid);
        result.output += "\n[killed at the deadline]\n";
        return result;
    }
    // A tool that died of a signal gets -1, which no exit status can equal.
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return result;
}

ProgramRun::ProgramRun(std::string unitDir, std::string outPrefix, std::vector<std::string> extraArgs)
    : m_unit(std::move(unitDir)), m_outPrefix(std::move(outPrefix)), m_args(std::move(extraArgs)) {}

// A failed ASSERT returns from the test before it stops the program; the child is killed here,
// before TearDown removes the directory it works in.
ProgramRun::~ProgramRun() {
    if (m_pid > 0) Kill(m_pid, m_bootLoop);
}

namespace {
// MIREVO_PROGRAM: another build of the program under the same tests, to compare two in one run.
const char* ProgramPath() {
    const char* other = std::getenv("MIREVO_PROGRAM");
    return other && *other ? other : MIREVO_PROGRAM_PATH;
}
} // namespace

bool ProgramRun::Start() {
    if (m_pid > 0) return false;
    // Taken before the spawn, so Log() leaves out earlier runs in the same unit: with 1200 bytes
    // already there, it begins at byte 1200.
    m_logStart = FileSize(m_unit + "/log/mirevoui.log");
    std::vector<std::string> args = {"--unit", m_unit};
    args.insert(args.end(), m_args.begin(), m_args.end());
    if (m_bootLoop) {
        // The command becomes bash, the loop script, the program, --unit, the directory, then the
        // extra arguments.
        args.insert(args.begin(), {MIREVO_BOOT_LOOP_PATH, ProgramPath()});
        m_pid = Spawn("/bin/bash", args, -1, m_outPrefix + ".stdout", m_outPrefix + ".stderr", true);
    } else {
        m_pid = Spawn(ProgramPath(), args, -1, m_outPrefix + ".stdout", m_outPrefix + ".stderr");
    }
    if (m_pid <= 0) {
        m_pid = 0;
        return false;
    }
    return true;
}

ExitResult ProgramRun::Stop() {
    // Only the child itself gets SIGTERM, which under a boot loop is the bash process; the kill
    // after the deadline in Wait reaches the whole group.
    if (m_pid > 0) kill(m_pid, SIGTERM);
    return Wait();
}

ExitResult ProgramRun::Wait() {
    ExitResult r;
    if (m_pid <= 0) return r;
    int st = 0;
    if (!WaitExit(m_pid, &st, kDeadline)) {
        Kill(m_pid, m_bootLoop);
        m_pid = 0;
        // Neither an exit nor a signal is recorded, which EndedCleanly reports as a missed
        // deadline.
        return r;
    }
    m_pid = 0;
    if (WIFEXITED(st)) {
        r.exited = true;
        r.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    }
    return r;
}

// Counts launch lines from 1 and returns everything from the n-th to the end, so BootLog(2) also
// holds a third boot's lines. n must be at least 1: with 0, substr gets npos and throws.
std::string ProgramRun::BootLog(int n) const {
    const std::string log = Log();
    size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) {
        at = log.find(kProgramLaunchLine, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return {};
    }
    return log.substr(at);
}

std::string ProgramRun::Log() const {
    const std::string all = ReadFileText(m_unit + "/log/mirevoui.log");
    return all.size() > m_logStart ? all.substr(m_logStart) : std::string();
}

bool ProgramRun::WaitForLog(const std::string& text, std::chrono::milliseconds deadline) const {
    // Searches the whole log of this run each time, so a text logged before the call counts at
    // once. Waiting for a repeated line needs CountOf instead.
    return PollUntil([&] { return Log().find(text) != std::string::npos; }, deadline);
}

bool ProgramRun::WaitUntilUp() const {
    if (!WaitForLog("==>connect MCU succeed!")) return false;
    return PollUntil([&] {
        const ToolResult r = WindowBus({"--class", "MIREVOUI", "find"});
        // The newline makes the second search match only a handle of exactly zero, not a longer
        // one that starts with 0.
        return r.status == 0 && r.output.find("window 0x") != std::string::npos &&
               r.output.find("window 0x0\n") == std::string::npos;
    });
}

std::string ProgramRun::Stderr() const {
    return ReadFileText(m_outPrefix + ".stderr");
}

std::string ProgramRun::Stdout() const {
    return ReadFileText(m_outPrefix + ".stdout");
}

ToolResult ProgramRun::Unitctl(const std::vector<std::string>& args) const {
    std::vector<std::string> a = {"--unit", m_unit};
    a.insert(a.end(), args.begin(), args.end());
    return RunTool(MIREVO_UNITCTL_PATH, a);
}

ToolResult ProgramRun::WindowBus(const std::vector<std::string>& args) const {
    std::vector<std::string> a = {"--unit", m_unit};
    a.insert(a.end(), args.begin(), args.end());
    return RunTool(MIREVO_WINDOWBUS_PATH, a);
}

::testing::AssertionResult StoppedCleanly(ProgramRun& run) {
    const ExitResult r = run.Stop();
    return EndedCleanly(run, r);
}

::testing::AssertionResult EndedCleanly(ProgramRun& run, const ExitResult& r) {
    const std::string err = run.Stderr();
    // A report first: it says more than the exit status it causes.
    static const char* const kReports[] = {"ERROR: AddressSanitizer", "LeakSanitizer",
                                           "runtime error:", "UndefinedBehaviorSanitizer"};
    for (const char* report : kReports) {
        const size_t at = err.find(report);
        // Shows up to 2000 bytes before the report and 8000 in all: a match at 5000 gives bytes
        // 3000 to 11000, one at 500 starts at 0.
        if (at != std::string::npos)
            return ::testing::AssertionFailure() << "sanitizer report in stderr:\n"
                                                 << err.substr(at > 2000 ? at - 2000 : 0, 8000);
    }
    // Has to come before the exited check, because a signalled program has not exited either and
    // would be reported as a timeout.
    if (r.signal)
        return ::testing::AssertionFailure() << "the program died of signal " << r.signal << "\n"
                                             << Tail(err, 4000);
    if (!r.exited)
        return ::testing::AssertionFailure() << "the program did not end within the deadline after SIGTERM\n"
                                             << Tail(err, 4000);
    if (r.code != 0)
        return ::testing::AssertionFailure() << "exit status " << r.code << "\n" << Tail(err, 4000);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
        const size_t found = log.find(t, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure()
                   << "\"" << t << "\" is not in the log"
                   << (log.find(t) != std::string::npos ? " after the line before it" : "") << "\n"
                   << Tail(log, 3000);
        // The next search starts behind this match, so a text listed twice must occur twice, while
        // other lines may lie between. For the log "A B", the list B, A fails: A is not found
        // after B.
        at = found + t.size();
    }
    return ::testing::AssertionSuccess();
}

// Matches do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty, or the search
// would never advance.
int CountOf(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

void ProgramTest::SetUp() {
    // The program needs an X server: the one DISPLAY names, else one of this process's own, which
    // the programs it starts inherit.
    const std::string noDisplay = plat::testing::OpenTestDisplay();
    ASSERT_TRUE(noDisplay.empty()) << noDisplay;
    // Short: the unit's sockets live under it and a socket path has at most 107 bytes.
    char name[] = "/tmp/mirevo-e2e-XXXXXX";
    // mkdtemp writes the unique name into the array, so it must be writable.
    ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
    m_root = name;
}

void ProgramTest::TearDown() {
    // GoogleTest calls TearDown even after a fatal failure in SetUp; the root is then still empty
    // and there is nothing to remove.
    if (m_root.empty()) return;
    if (HasFailure()) {
        std::printf("the unit and the program's output are kept in %s\n", m_root.c_str());
        return;
    }
    // With an error code, a failed removal does not throw out of the fixture.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

} // namespace e2e
