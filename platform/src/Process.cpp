/*
 * Runs child programs with posix_spawn behind Win32-style process calls, and can hand free heap
 * pages back to the system on a timer. CreateProcess splits the command line, finds the program
 * file, builds the argument and environment lists, spawns, and wraps the pid in an object shared
 * by the returned handles and a detached watcher thread. That thread reaps the child and records
 * the exit code under WaitLock(), which the exit code and terminate calls take as well.
 * ShellExecuteEx goes through CreateProcess. The heap timer is a single worker thread that is
 * stopped and joined before its settings change.
 */
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "FilesInternal.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "platform/detail/Handle.h"

extern char** environ;

namespace plat {
namespace {

// One child process as a waitable object. It turns signaled once, when the watcher has stored the
// exit code, and does not go back. All fields but the pid change, so they are read and written
// under WaitLock().
class ProcessObject : public Waitable {
public:
    explicit ProcessObject(pid_t pid) : m_pid(pid) {}
    bool IsSignaledLocked() const override { return m_exited; }

    pid_t Pid() const { return m_pid; }
    // Under WaitLock().
    bool ExitedLocked() const { return m_exited; }
    // Still STILL_ACTIVE after a kill was sent, until the watcher has reaped the child.
    DWORD ExitCodeLocked() const { return m_exited ? m_exitCode : STILL_ACTIVE; }

    // Waits for the end on its own thread. The child is reaped only under WaitLock(), so a
    // TerminateProcess that holds the lock never signals a recycled process id.
    static void Watch(std::shared_ptr<ProcessObject> self) {
        // The thread holds its own reference, so the object lives on and the child is reaped even
        // when the caller closes every handle at once.
        std::thread([self] {
            siginfo_t info;
            memset(&info, 0, sizeof info);
            // WNOWAIT leaves the ended child as a zombie, which keeps its pid reserved until the
            // lock is held. The long wait itself runs without the lock, so other waits and calls
            // go on.
            while (waitid(P_PID, static_cast<id_t>(self->m_pid), &info, WEXITED | WNOWAIT) < 0 &&
                   errno == EINTR) {
            }
            std::lock_guard<std::mutex> g(WaitLock());
            int status = 0;
            pid_t r;
            // The child has already ended here, so this returns promptly and the lock is held only
            // briefly.
            while ((r = waitpid(self->m_pid, &status, 0)) < 0 && errno == EINTR) {
            }
            // A normal exit gives its status, 0 to 255. Death by a signal gives 128 plus the
            // signal number, so SIGKILL (9) gives 137. If the reaping fails the code stays 0.
            DWORD code = 0;
            if (r == self->m_pid && WIFEXITED(status))
                code = static_cast<DWORD>(WEXITSTATUS(status));
            else if (r == self->m_pid && WIFSIGNALED(status))
                code = 128u + static_cast<DWORD>(WTERMSIG(status));
            // The code asked for by TerminateLocked replaces the 137 of its SIGKILL. It also wins
            // if the child ended by itself just before the signal.
            if (self->m_terminated) code = self->m_terminateCode;
            self->m_exitCode = code;
            self->m_exited = true;
            // Waiters are woken after the code and the flag are set, under the same lock, so they
            // read the final exit code.
            NotifyWaitersLocked();
        }).detach();
    }

    // Under WaitLock().
    bool TerminateLocked(DWORD code) {
        // After the reaping the pid may belong to another process, so no signal may be sent any
        // more.
        if (m_exited) return false;
        // The first requested code is kept; a repeated call signals again but does not change it.
        if (!m_terminated) {
            m_terminated = true;
            m_terminateCode = code;
        }
        kill(m_pid, SIGKILL);
        return true;
    }

private:
    pid_t m_pid;
    bool m_exited = false;
    DWORD m_exitCode = STILL_ACTIVE;
    bool m_terminated = false;
    DWORD m_terminateCode = 0;
};

BOOL Fail(DWORD e) {
    SetLastError(e);
    return FALSE;
}

DWORD SpawnError(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return files::ErrnoToError(e);
    }
}

// The program file of a unit path: as named, else without ".exe".
DWORD FindProgram(const std::u16string& unitPath, std::string* host) {
    // The exact name goes first: "tool.exe" tries "tool.exe", then "tool". The length test keeps a
    // bare ".exe" from turning into an empty name.
    std::vector<std::u16string> candidates{unitPath};
    if (unitPath.size() > 4 &&
        files::NamesEqualNoCase(std::u16string_view(unitPath).substr(unitPath.size() - 4), u".exe"))
        candidates.push_back(unitPath.substr(0, unitPath.size() - 4));
    // A more telling error than "not found" is remembered while the next candidate is tried. If
    // "tool.exe" lacks execute permission and "tool" does not exist, the result is
    // ERROR_ACCESS_DENIED.
    DWORD err = ERROR_FILE_NOT_FOUND;
    for (const std::u16string& c : candidates) {
        files::ResolvedPath rp;
        DWORD e = files::Resolve(c.c_str(), &rp);
        if (e != 0) {
            if (e != ERROR_FILE_NOT_FOUND) err = e;
            continue;
        }
        if (rp.kind != files::ResolvedPath::Kind::Inside || !rp.exists) continue;
        if (!S_ISREG(rp.st.st_mode) || access(rp.host.c_str(), X_OK) != 0) {
            err = ERROR_ACCESS_DENIED;
            continue;
        }
        *host = rp.host;
        return 0;
    }
    return err;
}

} // namespace

// Splits at blanks outside quotes. A null or blank line gives an empty list, and the first word
// follows the same rules as the rest.
std::vector<std::u16string> SplitCommandLine(const WCHAR* commandLine) {
    std::vector<std::u16string> args;
    if (!commandLine) return args;
    std::u16string_view s(commandLine);
    size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
            ++i;
        if (i >= s.size()) break;
        std::u16string arg;
        // Quotes may open and close inside a word: ab"c d"e is the one argument abc de. A lone ""
        // gives an empty argument, and an unclosed quote runs to the end of the line.
        bool quoted = false;
        while (i < s.size()) {
            WCHAR c = s[i];
            if (!quoted && (c == u' ' || c == u'\t')) break;
            if (c == u'\\') {
                size_t n = 0;
                // Backslashes are special only before a quote. There each pair becomes one
                // backslash and an odd one left over makes the quote literal: three and a quote
                // give one backslash and a quote. After an even run the quote is left for the next
                // turn, where it opens or closes quoting.
                while (i < s.size() && s[i] == u'\\') {
                    ++n;
                    ++i;
                }
                if (i < s.size() && s[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2) {
                        arg.push_back(u'"');
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
            } else if (c == u'"') {
                // A doubled quote inside quotes is one literal quote and quoting goes on: "a""b"
                // gives a"b.
                if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
                    arg.push_back(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(c);
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// False means there was nothing to give back, not an error.
bool ReturnFreeHeapMemory() {
    return malloc_trim(0) != 0;
}

namespace {

// stop and periodMs are written only while no worker runs, before it is created, so the worker
// reads them without the lock.
struct HeapReturn {
    std::mutex lock; // of starting and stopping
    HANDLE thread = nullptr;
    HANDLE stop = nullptr;
    DWORD periodMs = 0;
    std::atomic<unsigned> rounds{0};
};

HeapReturn& HR() {
    static HeapReturn* h = new HeapReturn; // the thread may still run during static destruction
    return *h;
}

DWORD HeapReturnProc(LPVOID) {
    HeapReturn& h = HR();
    // The wait is both the timer and the stop check: a timeout means another round, while a set
    // event ends the thread without waiting out the period. The first round comes after one full
    // period.
    while (WaitForSingleObject(h.stop, h.periodMs) == WAIT_TIMEOUT) {
        ReturnFreeHeapMemory();
        h.rounds.fetch_add(1);
    }
    return 0;
}

} // namespace

// Starts, restarts or, with a period of 0, stops the worker.
void ReturnFreeHeapMemoryEvery(DWORD periodMs) {
    HeapReturn& h = HR();
    std::lock_guard<std::mutex> g(h.lock);
    if (h.thread) {
        SetEvent(h.stop);
        // The worker waits on h.stop, so it must be gone before that handle is closed. It does not
        // take the lock, so waiting for it with the lock held cannot deadlock.
        WaitForSingleObject(h.thread, INFINITE);
        CloseHandle(h.thread);
        CloseHandle(h.stop);
        h.thread = h.stop = nullptr;
    }
    if (periodMs == 0) return;
    h.periodMs = periodMs;
    h.stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    h.thread = h.stop ? CreateThread(nullptr, 0, HeapReturnProc, nullptr, 0, nullptr) : nullptr;
    if (!h.thread) {
        DebugPrintf(
            u"ERR:[plat::ReturnFreeHeapMemoryEvery]: no thread, the heap's free pages stay resident\r\n");
        // Both handles are null after a failed start, so a later call begins afresh.
        if (h.stop) CloseHandle(h.stop);
        h.stop = nullptr;
    }
}

// Counts rounds over all workers so far; a restart does not reset it.
unsigned HeapReturnRounds() {
    return HR().rounds.load();
}

} // namespace plat

// The unnamed parameters have no effect: security attributes, handle inheritance, creation flags,
// environment, current directory and startup info.
BOOL CreateProcess(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFO,
                   LPPROCESS_INFORMATION lpProcessInformation) {
    using namespace plat;
    std::vector<std::u16string> args = SplitCommandLine(lpCommandLine);
    std::u16string program;
    if (lpApplicationName && *lpApplicationName) {
        program = lpApplicationName;
    } else {
        // Without an application name the first word names the program and is taken off: "tool.exe
        // -a" leaves "-a". With one, the command line is taken as arguments only and keeps all its
        // words.
        if (args.empty()) return Fail(ERROR_INVALID_PARAMETER);
        program = args.front();
        args.erase(args.begin());
    }
    std::string host;
    if (DWORD e = FindProgram(program, &host)) return Fail(e);

    std::vector<std::string> argStore{host};
    for (const std::u16string& a : args)
        argStore.push_back(ToUtf8(a));
    // argv points into the strings of argStore, so argStore must be complete by now and stay
    // unchanged until the spawn. The same holds for envp and envStore.
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child finds the unit it belongs to through MIREVO_UNIT.
    std::vector<std::string> envStore;
    // An inherited entry is dropped first, so the child sees one entry for the open unit, or none
    // when no unit is open.
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, "MIREVO_UNIT=", 12) != 0) envStore.emplace_back(*e);
    if (IsUnitOpen()) envStore.push_back("MIREVO_UNIT=" + UnitDir());
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child starts in the folder of its program file.
    std::string dir = host.substr(0, host.find_last_of('/'));
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals would carry over into the new program, so the child starts with
    // an empty mask and default actions for these signals.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the default set would be stored but not applied.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, host.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return Fail(SpawnError(rc));

    auto proc = std::make_shared<ProcessObject>(pid);
    ProcessObject::Watch(proc);
    HANDLE hProcess = NewHandle(proc);
    // Both handles stand for the same object, so waiting on hThread also waits for the end of the
    // process. The caller closes each of them.
    HANDLE hThread = NewHandle(proc);
    if (lpProcessInformation) {
        lpProcessInformation->hProcess = hProcess;
        lpProcessInformation->hThread = hThread;
        lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
        lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    } else {
        // Closing the handles does not end the child; the watcher still reaps it.
        CloseHandle(hProcess);
        CloseHandle(hThread);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto proc = plat::LookupHandleAs<plat::ProcessObject>(hProcess);
    if (!proc) return plat::Fail(ERROR_INVALID_HANDLE);
    if (!lpExitCode) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(plat::WaitLock());
    *lpExitCode = proc->ExitCodeLocked();
    return TRUE;
}

// Returns once the signal is sent, not when the process is gone, so a caller that needs the end
// waits on the handle. A process that has already been reaped gives ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    auto proc = plat::LookupHandleAs<plat::ProcessObject>(hProcess);
    if (!proc) return plat::Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(plat::WaitLock());
    if (!proc->TerminateLocked(uExitCode)) return plat::Fail(ERROR_ACCESS_DENIED);
    return TRUE;
}

// The pid is still given after the process has ended, when the system may have reused it.
DWORD GetProcessId(HANDLE hProcess) {
    auto proc = plat::LookupHandleAs<plat::ProcessObject>(hProcess);
    return proc ? static_cast<DWORD>(proc->Pid()) : 0;
}

BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
    if (!info || !info->lpFile) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::u16string params = info->lpParameters ? std::u16string(info->lpParameters) : std::u16string();
    PROCESS_INFORMATION pi{};
    // Cleared first, so the field stays null on failure and when the caller did not ask for the
    // handle.
    info->hProcess = nullptr;
    if (!CreateProcess(info->lpFile, params.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                       &pi)) {
        // The error is read before anything else can change it. In hInstApp values up to 32 mean
        // failure: 2 when the file was not found, 31 for the rest.
        DWORD e = GetLastError();
        info->hInstApp =
            reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(e == ERROR_FILE_NOT_FOUND ? 2 : 31));
        SetLastError(e);
        return FALSE;
    }
    CloseHandle(pi.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33)); // > 32: started
    return TRUE;
}
