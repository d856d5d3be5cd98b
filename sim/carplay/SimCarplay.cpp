// The virtual unit's CarPlay library: the shared object the program loads as "CarplayAPI.dll"
// (CarplayAPI.so beside it). It keeps the session a phone would hold (plugged, resource owners,
// borrows), answers the start-up and the server wait after a scriptable delay, records every
// call, runs iperf on the loopback address only, and plays a phone through cpsim_control
// (unitctl carplay ...). Callbacks run on the library's own thread, as the real library's do.
// While the phone holds the screen and its window is not hidden, the library's video thread draws
// a moving test picture into an overlay of the screen, as the real one draws the phone's screen,
// and reports the video stream through the three-status callback.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ipod/iap/IapAuthChip.h"
#include "platform/DDraw.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "projection/CarplayApi.h"

// The entry points log their arguments and work on one shared Lib under its lock. CarplayAPIInit
// has to come first, because the block it stores holds the callbacks through which the program
// hears of the phone. Plug, Unplug and ReportModes queue those callbacks with Later, and a single
// worker runs them in order without the lock; ReportModes also wakes the video thread, which shows
// or hides the picture to match the state. Each iperf child has its own reader thread that passes
// on its output and reaps it. The text commands in Control change the same Lib, so a test can
// script failures before the program starts the library.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kVersion[] = "CarPlayAPI 0.2.16";
constexpr int kDefaultServerDelayMs = 1500;
// When this many records are held, CarplayAPISendPASCD drops the oldest before it adds the new
// one.
constexpr size_t kKeptRecords = 64;

struct Owner {
    int* word;
    int saved = 0;
    bool borrowed = false;
};

// One iperf child. The pid is positive while the child runs and -1 once IperfReader has reaped it.
// The done event is also the handle the program gets from CarplayAPIIperfStart. Entries stay in
// the list after the run ends, because readers find theirs by index; only Reset empties it.
struct Iperf {
    pid_t pid = -1;
    HANDLE done = nullptr;
    bool server = false;
    bool tcp = true;
};

struct Lib {
    CRITICAL_SECTION lock;
    // Auto-reset, as are the other two wake events: one signal releases one wait, and signals sent
    // before the wait merge into one. The waiting code therefore looks at the state again after
    // each wake and never counts signals.
    HANDLE wake = nullptr; // server-wait changes
    HANDLE jobsReady = nullptr;
    HANDLE worker = nullptr;
    std::deque<std::function<void()>> jobs;

    std::string version = kVersion;
    bool initFails = false;
    CarPlayInitBlock* block = nullptr;
    uint64_t initAt = 0;
    int serverDelayMs = kDefaultServerDelayMs;
    // While this is not 0, the server wait returns it at once, whatever the delay. It stays until
    // "server up" or a reset.
    int serverError = 0;
    bool serverUp = false;
    // How many of the coming role switches still have to fail, counted down by one at each
    // failure.
    int failDevice = 0, failHost = 0;
    std::string role = "host";
    int limitedUI = 0, night = 0, testMode = 0;
    CarplayModes modes{2, 2, 0, 0, 0, 0};
    bool screenBorrowed = false, audioBorrowed = false;
    // The owner from before the borrow, meaningful only while the matching borrowed flag is set.
    int screenSaved = 0, audioSaved = 0;
    bool plugged = false;
    std::string sessionAddress = "127.0.0.1";
    std::string auth;
    int iperfPort = 5001;
    std::vector<Iperf> iperfs;
    std::vector<std::string> calls;
    std::vector<PascdRecord> records;
    // The phone's picture: hidden by CarplayAPIShowWindow(0) until the phone is asked for its UI.
    bool windowHidden = false;
    HANDLE videoWake = nullptr;
    HANDLE videoThread = nullptr;
    // Goes on counting across a reset, so compare two readings and don't expect it to start from
    // 0.
    int framesDrawn = 0;
    bool videoShown = false; // as the video thread last applied it
    bool videoStop = false;
};

// The object is made on first use and never deleted. The worker and the readers may still be
// running while the process exits, and they need the lock and the events to outlive static
// destruction.
Lib& L() {
    static Lib* lib = [] {
        auto* l = new Lib;
        InitializeCriticalSection(&l->lock);
        l->wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        l->jobsReady = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        l->videoWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        return l;
    }();
    return *lib;
}

// Hold it only around reads and writes of Lib. Callbacks are made outside it, because the program
// may call an entry point from inside one, and waits for other threads are made outside it,
// because those threads need the lock to finish.
struct Guard {
    Guard() { EnterCriticalSection(&L().lock); }
    ~Guard() { LeaveCriticalSection(&L().lock); }
};

// The line is put together before the lock is taken. Record("CarplayAPIShowWindow", 0) stores
// "CarplayAPIShowWindow 0", which is the form the log command prints.
template <typename... T> void Record(const char* name, const T&... args) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    Guard g;
    L().calls.push_back(line.str());
}

// The inner loop empties the queue at each wake. Three quick calls of Later may leave only one
// signal, and taking a single job per wake would strand the other two. The job is moved out under
// the lock and run after its release, so it can queue more jobs or call entry points itself. With
// one worker, jobs run in the order they were queued.
DWORD Worker(LPVOID) {
    Lib& l = L();
    for (;;) {
        WaitForSingleObject(l.jobsReady, INFINITE);
        for (;;) {
            std::function<void()> job;
            {
                Guard g;
                if (l.jobs.empty()) break;
                job = std::move(l.jobs.front());
                l.jobs.pop_front();
            }
            job();
        }
    }
    return 0;
}

// A callback of the block, made later on the library's thread.
void Later(std::function<void()> job) {
    Lib& l = L();
    {
        Guard g;
        // The worker starts with the first job. Testing and creating under the lock keeps two
        // callers from starting one each, which would lose the order of the callbacks.
        if (!l.worker) l.worker = CreateThread(nullptr, 0, &Worker, nullptr, 0, nullptr);
        l.jobs.push_back(std::move(job));
    }
    SetEvent(l.jobsReady);
}

// Null before CarplayAPIInit and after a reset, so callers test the result before they use a
// callback.
CarPlayInitBlock* Block() {
    Guard g;
    return L().block;
}

void VideoChanged();

// Takes a snapshot of the owners now, so two quick changes give two reports, each with its own
// values, even if the worker gets to them late. Call it without the lock held, after the change
// has been written.
void ReportModes() {
    CarplayModes m;
    {
        Guard g;
        m = L().modes;
    }
    VideoChanged();
    Later([m] {
        // The pointer leads into the job's own copy and is good only until the callback returns.
        if (CarPlayInitBlock* b = Block(); b && b->modesChanged) b->modesChanged(b->modesChangedCtx, &m);
    });
}

// Writes the six values in the order in which the modes command takes them, so a status line can
// be typed back as a command.
std::string ModesText(const CarplayModes& m) {
    std::ostringstream s;
    s << m.screen << ' ' << m.mainAudio << ' ' << m.phoneCall << ' ' << m.speech << ' ' << m.speechMode << ' '
      << m.navigation;
    return s.str();
}

std::string Str(const char* s) {
    return s ? std::string("\"") + s + "\"" : "null";
}

bool IsLoopback(const std::string& a) {
    return a.rfind("127.", 0) == 0 || a == "::1" || a == "localhost";
}

// ---- the phone's picture -------------------------------------------------------------------------

constexpr DWORD kFrameMs = 100; // 10 pictures a second while the phone shows its screen

// Whether the phone's picture should be on the screen (under the lock).
bool VideoWanted(const Lib& l) {
    // Owner 1 is the phone. A borrow by the unit sets the owner to 2 and so removes the picture
    // even though the window was not hidden, and giving the screen back brings it up again.
    return l.block && l.plugged && l.modes.screen == 1 && !l.windowHidden;
}

DWORD VideoThread(LPVOID);

// Something that decides the picture changed: the video thread looks again.
void VideoChanged() {
    Lib& l = L();
    {
        Guard g;
        // The thread is made at the first change, under the lock so that there is only one. It
        // then sleeps until the picture is wanted.
        if (!l.videoThread) l.videoThread = CreateThread(nullptr, 0, &VideoThread, nullptr, 0, nullptr);
    }
    SetEvent(l.videoWake);
}

struct Overlay {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* surface = nullptr;
    int cx = 0, cy = 0;
    int frame = 0;
};

// Can be called again at any time: it returns at once when the surface exists, and a primary
// surface made by an earlier attempt is used again. VideoThread calls it when the picture goes
// from unwanted to wanted, so a failed attempt is repeated at the next such change and not at
// every frame.
bool MakeOverlay(Overlay& o) {
    if (o.surface) return true;
    o.cx = GetSystemMetrics(SM_CXSCREEN);
    o.cy = GetSystemMetrics(SM_CYSCREEN);
    if (o.cx <= 0 || o.cy <= 0) return false;
    if (!o.dd && (FAILED(DirectDrawCreate(nullptr, &o.dd, nullptr)) ||
                  FAILED(o.dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL)))) {
        DebugPrintf(u"CPSIM: no screen to show the phone on\r\n");
        return false;
    }
    DDSURFACEDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DDSD_CAPS;
    pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    DDSURFACEDESC od{};
    od.dwSize = sizeof od;
    od.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    od.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    od.dwWidth = static_cast<DWORD>(o.cx);
    od.dwHeight = static_cast<DWORD>(o.cy);
    od.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    od.ddpfPixelFormat.dwFlags = DDPF_RGB;
    // These masks match the way DrawFrame stores its colours, as one 32-bit word per pixel:
    // 0x34C759 is red 0x34, green 0xC7 and blue 0x59. Change the depth or the masks only together
    // with that code.
    od.ddpfPixelFormat.dwRGBBitCount = 32;
    od.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    od.ddpfPixelFormat.dwGBitMask = 0x00FF00;
    od.ddpfPixelFormat.dwBBitMask = 0x0000FF;
    if ((!o.primary && FAILED(o.dd->CreateSurface(&pd, &o.primary, nullptr))) ||
        FAILED(o.dd->CreateSurface(&od, &o.surface, nullptr))) {
        DebugPrintf(u"CPSIM: cannot make the phone's video window\r\n");
        return false;
    }
    return true;
}

// The phone's home screen as a test picture: two rows of four coloured app squares on a dark
// screen, and a white block that moves along the dock below them.
constexpr uint32_t kApps[8] = {0x34C759, 0x007AFF, 0xFF9500, 0xFF2D55,
                               0xAF52DE, 0x5AC8FA, 0xFFCC00, 0xFF3B30};
constexpr uint32_t kScreenBack = 0x1C1C1E, kDock = 0x3A3A3C;

void DrawFrame(Overlay& o) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(o.surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)) || !d.lpSurface) return;
    const int cellW = o.cx / 4, cellH = o.cy * 2 / 7, icon = std::min(cellW, cellH) * 3 / 5;
    const int dockTop = o.cy * 4 / 5, block = (o.cy - dockTop) / 2;
    // The span is the distance the block can travel, and at least 1, since it divides the position
    // below. At 800 pixels it is 752; the block moves 16 pixels a picture and is back at the left
    // edge after 47 pictures.
    const int span = o.cx - block > 0 ? o.cx - block : 1;
    const int bx = (o.frame * 16) % span;
    for (int y = 0; y < o.cy; ++y) {
        // Lines are stepped by the pitch in bytes and not by the width, because a surface may pad
        // its lines; with the width the picture could come out slanted.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) +
                                                static_cast<size_t>(y) * d.lPitch);
        for (int x = 0; x < o.cx; ++x) {
            uint32_t c = kScreenBack;
            if (y >= dockTop) {
                const int by = dockTop + (o.cy - dockTop - block) / 2;
                c = (x >= bx && x < bx + block && y >= by && y < by + block) ? 0xFFFFFF : kDock;
            } else {
                // A width that 4 does not divide gives a fifth column: at 802 pixels, x of 800 and
                // 801 have col 4. Its square would start only at 859, so the test below fails
                // there and kApps is not read past the row.
                const int r = y / cellH, col = x / cellW;
                const int ox = col * cellW + (cellW - icon) / 2,
                          oy = r * cellH + (cellH - icon) / 2 + cellH / 6;
                if (r < 2 && x >= ox && x < ox + icon && y >= oy && y < oy + icon) c = kApps[r * 4 + col];
            }
            row[x] = c;
        }
    }
    o.surface->Unlock(nullptr);
    ++o.frame;
}

// The surfaces are made, drawn and released on this thread alone. Other threads change the state
// in Lib and signal videoWake; they don't touch the overlay.
DWORD VideoThread(LPVOID) {
    Lib& l = L();
    Overlay o;
    bool shown = false;
    for (;;) {
        // While the picture is hidden the thread sleeps until something changes. While it is shown
        // the wait also runs out after kFrameMs, and that timeout is what paces the animation.
        WaitForSingleObject(l.videoWake, shown ? kFrameMs : INFINITE);
        bool want, stop;
        {
            Guard g;
            want = VideoWanted(l);
            stop = l.videoStop;
        }
        if (stop) break;
        // Work is done only when the wanted state differs from the applied one, so repeated
        // signals don't send status3 again.
        if (want != shown) {
            if (want && MakeOverlay(o)) {
                // The first picture is drawn before the overlay is shown, otherwise whatever the
                // new surface or the last session left in it would flash up.
                DrawFrame(o);
                RECT r{0, 0, o.cx, o.cy};
                o.surface->UpdateOverlay(&r, o.primary, &r, DDOVER_SHOW, nullptr);
            } else if (!want && o.surface) {
                o.surface->UpdateOverlay(nullptr, o.primary, nullptr, DDOVER_HIDE, nullptr);
            }
            // The state is taken as applied even when no overlay could be made. The program still
            // hears of the stream on a unit without a screen, and the failed setup is not tried
            // again on each wake.
            shown = want;
            {
                Guard g;
                l.videoShown = shown;
            }
            // The phone's video stream starts or stops with its picture.
            Later([want] {
                if (CarPlayInitBlock* b = Block(); b && b->status3)
                    b->status3(b->status3Ctx, 0, 0, want ? 1 : 0);
            });
        } else if (shown && o.surface) {
            DrawFrame(o);
        }
        if (shown && o.surface) {
            Guard g;
            ++l.framesDrawn;
        }
    }
    // The program ends: the picture goes before the screen does.
    if (o.surface) {
        if (shown) o.surface->UpdateOverlay(nullptr, o.primary, nullptr, DDOVER_HIDE, nullptr);
        // The surfaces are released before the DirectDraw object that made them.
        o.surface->Release();
    }
    if (o.primary) o.primary->Release();
    if (o.dd) o.dd->Release();
    return 0;
}

// ---- iperf ------------------------------------------------------------------------------------------

struct IperfRun {
    int fd;
    // A position and not a pointer, because starting another run may move the elements of the
    // vector.
    size_t index;
};

// Takes over the IperfRun and the read end of the pipe. It passes on the output line by line, then
// reaps the child, reports the result and signals done, in that order.
DWORD IperfReader(LPVOID p) {
    std::unique_ptr<IperfRun> run(static_cast<IperfRun*>(p));
    std::string pending, last;
    {
        plat::ExternalWaitScope outside; // a blocking read on the pipe
        char buf[512];
        ssize_t n;
        // A return of 0 means that the last write end was closed, which is normally the child's
        // exit. An interrupted read is tried again, while another error ends the loop as if the
        // output were over.
        while ((n = ::read(run->fd, buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            // A read can end in the middle of a line, so the remainder waits in pending: "a\nb"
            // followed by "c\n" is passed on as "a\n" and "bc\n".
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl + 1);
                pending.erase(0, nl + 1);
                // Each line with a rate replaces the one before, so the final one, without its
                // newline, becomes the result.
                if (line.find("/sec") != std::string::npos) last = line.substr(0, line.size() - 1);
                if (CarPlayInitBlock* b = Block(); b && b->iperfOutput)
                    b->iperfOutput(b->iperfOutputCtx, line.c_str());
            }
        }
    }
    ::close(run->fd);
    pid_t pid;
    HANDLE done;
    {
        Guard g;
        pid = L().iperfs[run->index].pid;
        done = L().iperfs[run->index].done;
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    {
        // From here StopIperfs skips the run, and CarplayAPIIperfStop answers 0 without sending a
        // signal to a pid that the system may give to another process.
        Guard g;
        L().iperfs[run->index].pid = -1;
    }
    if (last.empty()) last = "iperf ended without a result (status " + std::to_string(status) + ")";
    if (CarPlayInitBlock* b = Block(); b && b->iperfResult) b->iperfResult(b->iperfResultCtx, last.c_str());
    // Signalled only after the result callback, so whoever waits on the handle finds the result
    // already reported.
    SetEvent(done);
    return 0;
}

// True once something listens for TCP on the loopback address at the port.
bool LoopbackTcpListening(int port) {
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f) return true; // nothing to look at: let the client try
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        char local[64], remote[64], state[8];
        unsigned slot;
        // The heading line of the table has no slot number, so it does not yield four fields and
        // is passed over.
        if (std::sscanf(line, " %u: %63s %63s %7s", &slot, local, remote, state) == 4)
            found = std::strcmp(local, want) == 0 && std::strcmp(state, "0A") == 0;
    }
    std::fclose(f);
    return found;
}

// A real iperf server takes a moment after its start to listen; a client started before that
// is refused. Waits (in real time: iperf is a real process, not driven by the unit's clock) while
// one of our TCP servers is alive and not yet listening, at most about 3 s.
void AwaitTcpServerListening() {
    int port;
    std::vector<HANDLE> servers;
    {
        Guard g;
        port = L().iperfPort;
        for (const Iperf& r : L().iperfs)
            if (r.server && r.tcp && r.pid > 0) servers.push_back(r.done);
    }
    // 1500 turns of 2 ms make up the 3 s. The zero timeout only asks whether a server's done event
    // is still unset. With no TCP server of ours running, alive stays false and the first turn
    // returns without a pause.
    for (int i = 0; i < 1500 && !LoopbackTcpListening(port); ++i) {
        bool alive = false;
        for (HANDLE done : servers)
            alive = alive || WaitForSingleObject(done, 0) == WAIT_TIMEOUT;
        if (!alive) return;
        ::poll(nullptr, 0, 2);
    }
}

// Returns -6705 for a -c or -B without a loopback address after it, -6704 when iperf can't be
// executed, -6700 when the pipe or the fork fails, and 0 once the child exists. A failed exec in
// the child is not seen here: it shows up as a run that ended without a result.
int StartIperf(const std::vector<std::string>& given, HANDLE* handle) {
    // The program's path comes first; iperf gets the rest, kept to the loopback address.
    std::vector<std::string> args{"iperf"};
    bool server = false;
    // A pass of its own, because -V is dropped only for a server and may stand before the -s.
    for (size_t i = 1; i < given.size(); ++i)
        server = server || given[i] == "-s";
    for (size_t i = 1; i < given.size(); ++i) {
        const std::string& a = given[i];
        if (a == "-c" && (i + 1 >= given.size() || !IsLoopback(given[i + 1]))) return -6705;
        // A server binds where it is told, which must be the loopback address here.
        if (a == "-B" && (i + 1 >= given.size() || !IsLoopback(given[i + 1]))) return -6705;
        // The caller's port gives way to the scripted one: "-p 6000" becomes "-p 5001" by default.
        // Client and server thus meet on the same port whatever the program asked for.
        if (a == "-p" && i + 1 < given.size()) {
            args.push_back(a);
            args.push_back(std::to_string(L().iperfPort));
            ++i;
            continue;
        }
        if (server && a == "-V") continue; // bound to the IPv4 loopback below
        args.push_back(a);
    }
    if (server) {
        bool bound = false;
        for (const std::string& a : given)
            bound = bound || a == "-B";
        if (!bound) args.insert(args.end(), {"-B", "127.0.0.1"});
        args.insert(args.end(), {"-p", std::to_string(L().iperfPort)});
    }
    const char* exe = "/usr/bin/iperf";
    if (::access(exe, X_OK) != 0) return -6704;
    const bool udp = std::find(given.begin(), given.end(), "-u") != given.end();
    // Only a TCP client needs this wait, since UDP makes no connection that could be refused. It
    // can take seconds, so it runs without the lock.
    if (!server && !udp) AwaitTcpServerListening();
    // Built before the fork, because the child must not allocate memory. The pointers lead into
    // args, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipefd[2];
    // Close-on-exec keeps the pipe out of iperf children started at the same moment. One that
    // inherited the write end would hold it open, and this run's reader would not see the end of
    // the output. The dup2 copies on 1 and 2 don't carry the flag and survive the exec. The parent
    // drops its own write end after the fork for the same reason.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return -6700;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return -6700;
    }
    if (pid == 0) { // only async-signal-safe calls until exec
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl. If the parent was gone
        // before it, the parent pid has already changed, and the child leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    size_t index;
    // Manual-reset, so that it stays set once the run is over. The program, StopIperfs and
    // AwaitTcpServerListening may all look at it, and none of them uses up the signal.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    {
        Guard g;
        // The entry must be in the list before the reader thread starts, as the reader looks up
        // its pid and event there.
        L().iperfs.push_back(Iperf{pid, done, server, !udp});
        index = L().iperfs.size() - 1;
    }
    HANDLE t = CreateThread(nullptr, 0, &IperfReader, new IperfRun{pipefd[0], index}, 0, nullptr);
    if (t) CloseHandle(t);
    if (handle) *handle = done;
    return 0;
}

// Works on a copy, since the readers need the lock to finish and would hang if it were held during
// the wait. All children are killed before the first wait, so they end side by side.
void StopIperfs() {
    std::vector<Iperf> runs;
    {
        Guard g;
        runs = L().iperfs;
    }
    for (const Iperf& r : runs)
        if (r.pid > 0) ::kill(r.pid, SIGKILL); // an iperf UDP server waits on through SIGTERM
    for (const Iperf& r : runs)
        if (r.pid > 0) WaitForSingleObject(r.done, INFINITE);
}

// ---- the phone --------------------------------------------------------------------------------------

// The session's first resource owners from the head unit's initial modes: a take that the phone
// may answer at any time (constraint 100) gives the phone the resource at once.
CarplayModes ModesFromInitial(const CarPlayInitialModes& m) {
    CarplayModes r{};
    // Type 1 with constraint 100 gives 1, the phone; the same type with another constraint leaves
    // the screen at 2, the unit. Audio follows the same rule.
    r.screen = m.screenType == 1 && m.screenTakeConstraint == 100 ? 1 : 2;
    r.mainAudio = m.audioType == 1 && m.audioTakeConstraint == 100 ? 1 : 2;
    r.phoneCall = m.phoneCall == 1 ? 1 : 0;
    r.speech = m.speech == 1 ? 1 : 0;
    r.navigation = m.navigation == 1 ? 1 : 0;
    return r;
}

// The outcome is text in either case, kept for the status command. A failure does not stop the
// plugging: Plug stores "open 5" or "read 5" just as it would the chip's data.
std::string Authenticate(CarPlayInitBlock* b) {
    if (!b->busOpen || !b->busClose || !b->busRead) return "no bus";
    if (int r = b->busOpen(); r != 0) return "open " + std::to_string(r);
    BYTE id[4] = {}, len[2] = {}, major = 0;
    const int r1 = b->busRead(AUTH_REG_MAJOR, &major, 1);
    const int r2 = b->busRead(AUTH_REG_DEVICE_ID, id, 4);
    const int r3 = b->busRead(AUTH_REG_CERTIFICATE_LENGTH, len, 2);
    // The bus is closed before the results are looked at, so a failed read does not leave it open.
    b->busClose();
    if (r1 || r2 || r3) return "read " + std::to_string(r1 ? r1 : r2 ? r2 : r3);
    char text[96];
    // The length comes high byte first: 0x03 and 0xB0 make 0x03B0, 944 bytes.
    std::snprintf(text, sizeof text, "version %u, device id %02X%02X%02X%02X, certificate %u bytes", major,
                  id[0], id[1], id[2], id[3], (len[0] << 8) | len[1]);
    return text;
}

// Each call reads the block afresh: a reset between two calls of one job ends the job's effect.
template <class F> void WithBlock(F f) {
    if (CarPlayInitBlock* b = Block()) f(b);
}

// The whole sequence is one job, so an Unplug queued right after it can't mix its callbacks with
// these. The connection callbacks come first, then the unit is asked for its initial modes, and
// the owners worked out from them are reported last.
void Plug() {
    Later([] {
        WithBlock([](CarPlayInitBlock* b) {
            const std::string auth = Authenticate(b);
            // Taken only after Authenticate, which calls the program's bus functions.
            Guard g;
            L().auth = auth;
            L().plugged = true;
            L().windowHidden = false;
        });
        WithBlock([](CarPlayInitBlock* b) {
            if (b->connectState) b->connectState(b->connectStateCtx, 1);
        });
        WithBlock([](CarPlayInitBlock* b) {
            if (b->iap2ConnectState) b->iap2ConnectState(b->iap2ConnectStateCtx, 1);
        });
        WithBlock([](CarPlayInitBlock* b) {
            if (b->controlStatus) b->controlStatus(b->controlStatusCtx, 1);
        });
        WithBlock([](CarPlayInitBlock* b) {
            // Zeroed, so that a block without the initialModes callback gives both the screen and
            // the audio to the unit.
            CarPlayInitialModes init{};
            if (b->initialModes) b->initialModes(b->initialModesCtx, &init, nullptr);
            Guard g;
            L().modes = ModesFromInitial(init);
            L().screenBorrowed = L().audioBorrowed = false;
        });
        // Already on the worker here, so modesChanged goes to the back of the queue and runs after
        // this job has returned.
        ReportModes();
    });
}

// The state is cleared before the first callback. A program that asks for the session address from
// inside connectState then gets -6700 and not the address of the phone that left.
void Unplug() {
    Later([] {
        {
            Guard g;
            L().plugged = false;
            L().modes = CarplayModes{2, 2, 0, 0, 0, 0};
            L().screenBorrowed = L().audioBorrowed = false;
        }
        VideoChanged();
        WithBlock([](CarPlayInitBlock* b) {
            if (b->connectState) b->connectState(b->connectStateCtx, 0);
        });
        WithBlock([](CarPlayInitBlock* b) {
            if (b->iap2ConnectState) b->iap2ConnectState(b->iap2ConnectStateCtx, 0);
        });
        WithBlock([](CarPlayInitBlock* b) {
            if (b->controlStatus) b->controlStatus(b->controlStatusCtx, 0);
        });
    });
}

void Reset() {
    // Must come before the Guard: it waits for the readers, and they need the lock to end.
    StopIperfs();
    Guard g;
    Lib& l = L();
    l.version = kVersion;
    l.initFails = false;
    // With no block, the phone's callbacks stop until the next CarplayAPIInit, and the picture is
    // no longer wanted.
    l.block = nullptr;
    l.serverDelayMs = kDefaultServerDelayMs;
    l.serverError = 0;
    l.serverUp = false;
    l.failDevice = l.failHost = 0;
    l.role = "host";
    l.limitedUI = l.night = l.testMode = 0;
    l.modes = CarplayModes{2, 2, 0, 0, 0, 0};
    l.screenBorrowed = l.audioBorrowed = false;
    l.plugged = false;
    l.sessionAddress = "127.0.0.1";
    l.auth.clear();
    l.iperfPort = 5001;
    l.iperfs.clear();
    l.calls.clear();
    l.records.clear();
    // Jobs still queued belong to the old session and are dropped. One that is already running
    // reads the block again at each step and finds it gone.
    l.jobs.clear();
    l.windowHidden = false;
    // A thread inside CarplayAPIWaitServerInit wakes, finds no block and returns -6700.
    SetEvent(l.wake);
    SetEvent(l.videoWake);
}

// Ends the iperf children, then asks the video thread to take its picture down. The wait is
// limited to 2 s so that a stuck thread can't hold up the exit, and is skipped if no video thread
// was ever started.
void AtExit() {
    StopIperfs();
    HANDLE video;
    {
        Guard g;
        L().videoStop = true;
        video = L().videoThread;
    }
    if (!video) return;
    SetEvent(L().videoWake);
    WaitForSingleObject(video, 2000);
}

} // namespace

// ---- entry points -------------------------------------------------------------------------------------

SIM_EXPORT int CarplayAPIGetVersion(char* buffer, int size) {
    Record("CarplayAPIGetVersion", size);
    if (!buffer || size <= 0) return -6705;
    Guard g;
    // A short buffer gets a cut but terminated text, and the call still returns 0: with 8 bytes
    // the default version reads "CarPlay".
    std::snprintf(buffer, static_cast<size_t>(size), "%s", L().version.c_str());
    return 0;
}

SIM_EXPORT int CarplayAPIInit(CarPlayInitBlock* block) {
    Record("CarplayAPIInit", block ? "block" : "null");
    // A static local runs its initializer once, so AtExit is registered a single time however
    // often the library is started.
    static bool atExit = (std::atexit(AtExit), true);
    (void)atExit;
    Guard g;
    Lib& l = L();
    // This call answers 1 for success and 0 for failure, unlike its neighbours, where 0 is
    // success.
    if (!block || l.initFails) return 0;
    l.block = block;
    l.initAt = plat::NowMs();
    l.serverUp = false;
    // The server delay now counts from this start, so a thread already waiting has to work out its
    // due time again.
    SetEvent(l.wake);
    return 1;
}

// Waits until the scripted delay after CarplayAPIInit has passed; timeout is only logged. Started
// at 1000 with a delay of 1500, the server is due at 2500, and a call at 1400 waits 1100 ms. If
// "server delay 200" arrives meanwhile, wake is signalled, the due time becomes 1200 and the call
// returns at once.
SIM_EXPORT int CarplayAPIWaitServerInit(int timeout, DWORD* ready, int, int) {
    Record("CarplayAPIWaitServerInit", timeout);
    Lib& l = L();
    for (;;) {
        DWORD wait;
        {
            Guard g;
            if (!l.block) return -6700;
            if (l.serverError) return l.serverError;
            const uint64_t due = l.initAt + static_cast<uint64_t>(l.serverDelayMs);
            const uint64_t now = plat::NowMs();
            if (now >= due) {
                l.serverUp = true;
                if (ready) *ready = 1;
                return 0;
            }
            wait = static_cast<DWORD>(due - now);
        }
        if (WaitForSingleObject(l.wake, wait) == WAIT_FAILED) return -6700;
    }
}

SIM_EXPORT int CarplayAPILimitedUI(int flag, int) {
    Record("CarplayAPILimitedUI", flag);
    Guard g;
    L().limitedUI = flag;
    return 0;
}

SIM_EXPORT int CarplayAPISetNightMode(int flag, int) {
    Record("CarplayAPISetNightMode", flag);
    Guard g;
    L().night = flag;
    return 0;
}

SIM_EXPORT int CarplayAPIChangeResourceMode(int resource, int type, int priority, int take, int borrow,
                                            int r) {
    Record("CarplayAPIChangeResourceMode", resource, type, priority, take, borrow, r);
    {
        Guard g;
        Lib& l = L();
        if (!l.block || (resource != 1 && resource != 2)) return -6705;
        // Resource 1 is the screen and 2 the main audio. The three references let the same steps
        // serve both.
        int& owner = resource == 1 ? l.modes.screen : l.modes.mainAudio;
        bool& borrowed = resource == 1 ? l.screenBorrowed : l.audioBorrowed;
        int& saved = resource == 1 ? l.screenSaved : l.audioSaved;
        if (type == 1) {
            owner = 2;
            borrowed = false;
        } else if (type == 3) {
            // Only the first borrow saves the owner. With the phone as owner, two borrows in a row
            // keep 1 saved, and type 4 gives it back; without the test the second would save 2,
            // and the phone would not get the resource again.
            if (!borrowed) saved = owner;
            borrowed = true;
            owner = 2;
        } else if (type == 4) {
            // Giving back without a borrow changes no owner, yet the modes are still reported
            // below.
            if (borrowed) owner = saved;
            borrowed = false;
        } else {
            return -6705;
        }
    }
    ReportModes();
    return 0;
}

SIM_EXPORT int CarplayAPIChangeAppState(int a, int b, int c, const char* reason) {
    Record("CarplayAPIChangeAppState", a, b, c, Str(reason));
    return 0;
}

// The phone shows its UI: it takes the screen unless the head unit has borrowed it.
SIM_EXPORT int CarplayAPIRequestUI(const char* url) {
    Record("CarplayAPIRequestUI", Str(url));
    {
        Guard g;
        Lib& l = L();
        if (!l.block || !l.plugged) return -6700;
        l.windowHidden = false;
        if (!l.screenBorrowed) l.modes.screen = 1;
    }
    ReportModes();
    return 0;
}

SIM_EXPORT int CarplayAPIShowWindow(int show) {
    Record("CarplayAPIShowWindow", show);
    {
        Guard g;
        // Only the visibility changes. The owner of the screen stays as it was, so no modesChanged
        // follows.
        L().windowHidden = show == 0;
    }
    VideoChanged();
    return 0;
}

SIM_EXPORT int CarplayAPIRequestSiri(int action, int button) {
    Record("CarplayAPIRequestSiri", action, button);
    return 0;
}

SIM_EXPORT int CarplayAPIButtonKey(BYTE mask) {
    Record("CarplayAPIButtonKey", static_cast<int>(mask));
    return 0;
}

SIM_EXPORT int CarplayAPIPhoneKey(DWORD mask) {
    Record("CarplayAPIPhoneKey", mask);
    return 0;
}

SIM_EXPORT int CarplayAPISendPASCD(const PascdRecord* record) {
    // Checked before Record, which reads the gear and the count out of the record.
    if (!record) return -6705;
    Record("CarplayAPISendPASCD", std::string(1, record->gear), static_cast<unsigned>(record->count));
    Guard g;
    if (L().records.size() == kKeptRecords) L().records.erase(L().records.begin());
    L().records.push_back(*record);
    return 0;
}

SIM_EXPORT int CarplayAPISwitchHost(int port) {
    Record("CarplayAPISwitchHost", port);
    Guard g;
    // The comma counts down first and then yields -6700. After "usb fail host 2" two calls fail
    // and leave the role alone, and the third one switches.
    if (L().failHost > 0) return --L().failHost, -6700;
    L().role = "host";
    return 0;
}

SIM_EXPORT int CarplayAPISwitchDevice(int port) {
    Record("CarplayAPISwitchDevice", port);
    Guard g;
    if (L().failDevice > 0) return --L().failDevice, -6700;
    L().role = "device";
    return 0;
}

SIM_EXPORT int CarplayAPITestMode(int mode) {
    Record("CarplayAPITestMode", mode);
    if (mode < 0 || mode > 1) return -6705;
    Guard g;
    L().testMode = mode;
    return 0;
}

SIM_EXPORT int CarplayAPISetTestMode(int port, int a, int b) {
    Record("CarplayAPISetTestMode", port, a, b);
    return 0;
}

SIM_EXPORT int CarplayAPIRestart() {
    Record("CarplayAPIRestart");
    return 0;
}

SIM_EXPORT int CarplayAPIConnectTester(char* buffer, int size) {
    Record("CarplayAPIConnectTester", size);
    if (!buffer || size <= 0) return -6705;
    Guard g;
    std::snprintf(buffer, static_cast<size_t>(size), "USB role %s, phone %s", L().role.c_str(),
                  L().plugged ? "connected" : "not connected");
    return 0;
}

SIM_EXPORT int CarplayAPIStartH264Test(const char* avcc, const char* h264) {
    Record("CarplayAPIStartH264Test", Str(avcc), Str(h264));
    return avcc && h264 ? 0 : -6705;
}

SIM_EXPORT int CarplayAPIGetSessionAddress(char* buffer, int size) {
    Record("CarplayAPIGetSessionAddress", size);
    Guard g;
    // There is an address only while a phone is plugged in. A bad buffer gives -6700 here too, not
    // the -6705 of CarplayAPIGetVersion.
    if (!buffer || size <= 0 || !L().plugged) return -6700;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", L().sessionAddress.c_str());
    return 0;
}

SIM_EXPORT int CarplayAPIGetServerAddress(char* buffer, int size) {
    Record("CarplayAPIGetServerAddress", size);
    Guard g;
    if (!buffer || size <= 0 || !L().plugged) return -6700;
    std::snprintf(buffer, static_cast<size_t>(size), "127.0.0.1");
    return 0;
}

SIM_EXPORT int CarplayAPIStringToSockAddr(const char* text, void* sockAddr, int size, int* length) {
    Record("CarplayAPIStringToSockAddr", Str(text), size);
    // 28 bytes are what the longer of the two forms reports as its length, so that room is asked
    // for before the kind of address is known.
    if (!text || !sockAddr || size < 28) return -6705;
    std::memset(sockAddr, 0, static_cast<size_t>(size));
    auto* b = static_cast<BYTE*>(sockAddr);
    int a[4];
    char tail = 0;
    if (std::sscanf(text, "%d.%d.%d.%d%c", &a[0], &a[1], &a[2], &a[3], &tail) == 4) {
        for (int v : a)
            if (v < 0 || v > 255) return -6742;
        b[0] = 2; // the unit's AF_INET
        for (int i = 0; i < 4; ++i)
            b[4 + i] = static_cast<BYTE>(a[i]);
        if (length) *length = 16;
        return 0;
    }
    if (std::strchr(text, ':')) {
        for (const char* p = text; *p; ++p)
            if (!std::strchr("0123456789abcdefABCDEF:.%", *p)) return -6742;
        b[0] = 23; // the unit's AF_INET6
        if (length) *length = 28;
        return 0;
    }
    return -6742;
}

SIM_EXPORT int CarplayAPIIperfStart(int count, const WCHAR* const* args, HANDLE* handle) {
    std::vector<std::string> given;
    std::string line;
    for (int i = 0; args && i < count; ++i) {
        given.push_back(plat::ToUtf8(args[i]));
        line += (i ? " " : "") + given.back();
    }
    // Logged before the arguments are checked, so refused starts appear in the log as well.
    Record("CarplayAPIIperfStart", count, line);
    if (count < 1 || !args) return -6705;
    return StartIperf(given, handle);
}

// Ends the run the handle of CarplayAPIIperfStart names; its end is reported as any other's.
SIM_EXPORT int CarplayAPIIperfStop(HANDLE handle) {
    Record("CarplayAPIIperfStop", handle ? "handle" : "null");
    pid_t pid = -1;
    {
        Guard g;
        for (const Iperf& r : L().iperfs)
            if (handle && r.done == handle) pid = r.pid == -1 ? 0 : r.pid;
    }
    // Three cases: -1 means that no run has this handle, 0 that the run has already ended, which
    // counts as success, and a positive pid that it must be killed. The reader thread does the
    // reaping and the reporting.
    if (pid < 0) return -6705;
    if (pid > 0) ::kill(pid, SIGKILL); // an iperf UDP server waits on through SIGTERM
    return 0;
}

// ---- the phone's remote control (unitctl carplay ...) and the tests' view -----------------------------

namespace {

const char kHelp[] =
    "usage: carplay COMMAND   (the simulated CarPlay library and its phone)\n"
    "  status | log [clear] | reset                  the library's state, the calls it got\n"
    "  plug | unplug                                 a CarPlay phone is connected / removed\n"
    "  modes SCREEN AUDIO CALL SPEECH SPEECHMODE NAV   the phone changes the owners (1 phone, 2 unit)\n"
    "  duck LEVEL | unduck                           the phone ducks the unit's audio (LEVEL 0..100)\n"
    "  siri on|off | call on|off | video on|off       Siri, a phone call, the video stream\n"
    "  time SECONDS                                  the phone's time (seconds since 1970, UTC)\n"
    "  mac XX:XX:XX:XX:XX:XX | bt | disable-bt       the library gives the MAC, asks the Bluetooth ids, "
    "asks\n"
    "                                                the unit to stop Bluetooth\n"
    "  position on|off [FLAGS] | pascd                the phone asks for vehicle data; the last record\n"
    "  server delay MS | server fail ERR | server up  the CarPlay server's start-up\n"
    "  version TEXT | init fail|ok | usb fail device|host N | address TEXT | iperf port N\n";

// Base 0 accepts hexadecimal and octal too: "0x1F90" is 8080 and "010" is 8. Empty text, trailing
// characters and values outside lo..hi are refused.
bool Int(const std::string& s, long lo, long hi, long* v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || n < lo || n > hi) return false;
    *v = n;
    return true;
}

// A null line gives no words, which Control does not understand, so the caller gets the help text.
std::vector<std::string> Words(const char* line) {
    std::vector<std::string> w;
    std::istringstream in(line ? line : "");
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

// 0 done, 1 could not be done, 2 not understood.
int Control(const std::vector<std::string>& w, std::string* out) {
    Lib& l = L();
    const size_t n = w.size();
    long v = 0;
    // Commands that call back into the program need a started library. The ones that only set
    // state do without it, so a test can script a failing start beforehand.
    auto needBlock = [&]() {
        if (Block()) return true;
        *out = "the CarPlay library was not started\n";
        return false;
    };
    if (n == 0) return 2;
    const std::string& c = w[0];
    if (c == "status" && n == 1) {
        Guard g;
        std::ostringstream s;
        s << "version " << l.version << "\nstarted " << (l.block ? "yes" : "no") << ", server "
          << (l.serverUp ? "up" : "waiting") << ", USB role " << l.role << "\nphone "
          << (l.plugged ? "plugged" : "unplugged") << ", modes " << ModesText(l.modes) << "\nlimited UI "
          << l.limitedUI << ", night " << l.night << ", test mode " << l.testMode << ", position records "
          << l.records.size() << "\nvideo " << (l.videoShown ? "shown" : "hidden") << ", pictures "
          << l.framesDrawn << "\nauthentication " << (l.auth.empty() ? "-" : l.auth) << "\n";
        *out = s.str();
        return 0;
    }
    if (c == "log" && (n == 1 || (n == 2 && w[1] == "clear"))) {
        Guard g;
        if (n == 2) {
            l.calls.clear();
            *out = "log cleared\n";
        } else {
            for (const std::string& line : l.calls)
                *out += line + "\n";
        }
        return 0;
    }
    if (c == "reset" && n == 1) {
        // Called without the lock, because it waits for the iperf readers.
        Reset();
        *out = "library reset\n";
        return 0;
    }
    if (c == "version" && n >= 2) {
        Guard g;
        l.version.clear();
        for (size_t i = 1; i < n; ++i)
            l.version += (i > 1 ? " " : "") + w[i];
        *out = "version " + l.version + "\n";
        return 0;
    }
    if (c == "init" && n == 2 && (w[1] == "fail" || w[1] == "ok")) {
        Guard g;
        l.initFails = w[1] == "fail";
        *out = "init " + w[1] + "\n";
        return 0;
    }
    if (c == "server" && n >= 2) {
        Guard g;
        // The delay counts from CarplayAPIInit, not from this command, so a value shorter than the
        // time already gone lets the server come up at once.
        if (w[1] == "delay" && n == 3 && Int(w[2], 0, 3600000, &v))
            l.serverDelayMs = static_cast<int>(v);
        else if (w[1] == "fail" && n == 3 && Int(w[2], -100000, -1, &v))
            l.serverError = static_cast<int>(v);
        else if (w[1] == "up" && n == 2)
            l.serverDelayMs = 0, l.serverError = 0;
        else
            return 2;
        SetEvent(l.wake);
        *out = "server " + w[1] + "\n";
        return 0;
    }
    if (c == "usb" && n == 4 && w[1] == "fail" && (w[2] == "device" || w[2] == "host") &&
        Int(w[3], 0, 100, &v)) {
        Guard g;
        (w[2] == "device" ? l.failDevice : l.failHost) = static_cast<int>(v);
        *out = "the next " + w[3] + " switches to " + w[2] + " fail\n";
        return 0;
    }
    if (c == "address" && n == 2) {
        Guard g;
        l.sessionAddress = w[1];
        *out = "session address " + w[1] + "\n";
        return 0;
    }
    if (c == "iperf" && n == 3 && w[1] == "port" && Int(w[2], 1024, 65535, &v)) {
        Guard g;
        l.iperfPort = static_cast<int>(v);
        *out = "iperf port " + w[2] + "\n";
        return 0;
    }
    if ((c == "plug" || c == "unplug") && n == 1) {
        if (!needBlock()) return 1;
        c == "plug" ? Plug() : Unplug();
        *out = c == "plug" ? "phone plugged\n" : "phone unplugged\n";
        return 0;
    }
    if (c == "modes" && n == 7) {
        if (!needBlock()) return 1;
        // All six words are read before the state is touched, so a bad one leaves the modes as
        // they were.
        long m[6];
        for (int i = 0; i < 6; ++i)
            if (!Int(w[static_cast<size_t>(i) + 1], 0, 2, &m[i])) return 2;
        {
            Guard g;
            l.modes = CarplayModes{int(m[0]), int(m[1]), int(m[2]), int(m[3]), int(m[4]), int(m[5])};
            // The phone's new owners replace a borrow, and a later give-back no longer restores
            // the old one.
            l.screenBorrowed = l.audioBorrowed = false;
        }
        ReportModes();
        *out = "modes " + ModesText(l.modes) + "\n";
        return 0;
    }
    if (c == "duck" && n == 2 && Int(w[1], 0, 100, &v)) {
        if (!needBlock()) return 1;
        const double level = v / 100.0;
        Later([level] {
            if (CarPlayInitBlock* b = Block(); b && b->duck) b->duck(b->duckCtx, 0.5, level);
        });
        *out = "duck " + w[1] + "\n";
        return 0;
    }
    if (c == "unduck" && n == 1) {
        if (!needBlock()) return 1;
        Later([] {
            if (CarPlayInitBlock* b = Block(); b && b->unduck) b->unduck(b->unduckCtx);
        });
        *out = "unduck\n";
        return 0;
    }
    if ((c == "siri" || c == "call" || c == "video") && n == 2 && (w[1] == "on" || w[1] == "off")) {
        if (!needBlock()) return 1;
        const int on = w[1] == "on";
        if (c == "video") {
            // Sends the status alone; the overlay goes on following VideoWanted.
            Later([on] {
                if (CarPlayInitBlock* b = Block(); b && b->status3) b->status3(b->status3Ctx, 0, 0, on);
            });
        } else {
            {
                Guard g;
                if (c == "siri")
                    l.modes.speech = on, l.modes.speechMode = on;
                else
                    l.modes.phoneCall = on;
            }
            if (c == "siri")
                Later([on] {
                    if (CarPlayInitBlock* b = Block(); b && b->siriAudioFormat && on)
                        b->siriAudioFormat(b->siriAudioFormatCtx, 16000);
                });
            else
                Later([on] {
                    if (CarPlayInitBlock* b = Block(); b && b->phoneCallStatus)
                        b->phoneCallStatus(b->phoneCallStatusCtx, on);
                });
            // Queued after the callback above, so the program learns the Siri audio format or the
            // call's state before the changed modes.
            ReportModes();
        }
        *out = c + " " + w[1] + "\n";
        return 0;
    }
    if (c == "time" && n == 2 && Int(w[1], 0, 0x7FFFFFFFL, &v)) {
        if (!needBlock()) return 1;
        const uint64_t s = static_cast<uint64_t>(v);
        Later([s] {
            // The time goes out as a low and a high half; the range accepted above keeps the high
            // half at 0.
            if (CarPlayInitBlock* b = Block(); b && b->timeUpdate)
                b->timeUpdate(b->timeUpdateCtx, static_cast<DWORD>(s), static_cast<DWORD>(s >> 32));
        });
        *out = "time " + w[1] + "\n";
        return 0;
    }
    if (c == "mac" && n == 2) {
        if (!needBlock()) return 1;
        unsigned m[6];
        char tail;
        if (std::sscanf(w[1].c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5],
                        &tail) != 6)
            return 2;
        // Copied into the job, because the local array is gone by the time the worker runs. The
        // sscanf above must convert exactly six items, so text after the last pair is refused.
        std::vector<BYTE> bytes(m, m + 6);
        Later([bytes] {
            if (CarPlayInitBlock* b = Block(); b && b->macAddress)
                b->macAddress(b->macAddressCtx, bytes.data(), 6);
        });
        *out = "MAC " + w[1] + " given\n";
        return 0;
    }
    if (c == "bt" && n == 1) {
        CarPlayInitBlock* b = Block();
        if (!needBlock() || !b->bluetoothIds) return 1;
        BYTE store[8][6] = {};
        BYTE* ids[8];
        for (int i = 0; i < 8; ++i)
            ids[i] = store[i];
        int count = 0;
        // Called directly and not through Later, since the reply needs the ids. Each pointer leads
        // to one six-byte row of store, and the loop below prints at most the eight rows there
        // are, whatever count says.
        b->bluetoothIds(b->bluetoothIdsCtx, ids, 8, &count);
        *out = "Bluetooth ids " + std::to_string(count) + "\n";
        for (int i = 0; i < count && i < 8; ++i) {
            char t[24];
            std::snprintf(t, sizeof t, "%02X:%02X:%02X:%02X:%02X:%02X\n", store[i][0], store[i][1],
                          store[i][2], store[i][3], store[i][4], store[i][5]);
            *out += t;
        }
        return 0;
    }
    if (c == "disable-bt" && n == 1) {
        if (!needBlock()) return 1;
        Later([] {
            static const BYTE phone[6] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13};
            if (CarPlayInitBlock* b = Block(); b && b->disableBluetooth)
                b->disableBluetooth(b->disableBluetoothCtx, phone);
        });
        *out = "the phone asks to disable Bluetooth\n";
        return 0;
    }
    if (c == "position" && (n == 2 || n == 3) && (w[1] == "on" || w[1] == "off")) {
        if (!needBlock()) return 1;
        long flags = 8;
        if (n == 3 && !Int(w[2], 0, 255, &flags)) return 2;
        if (w[1] == "on") {
            // Without a FLAGS word the byte is 8. It is captured by value, so the pointer given to
            // the callback leads into the job and lasts until the callback returns.
            const BYTE f = static_cast<BYTE>(flags);
            Later([f] {
                if (CarPlayInitBlock* b = Block(); b && b->positionStart)
                    b->positionStart(b->positionStartCtx, &f);
            });
        } else {
            Later([] {
                if (CarPlayInitBlock* b = Block(); b && b->positionStop) b->positionStop(b->positionStopCtx);
            });
        }
        *out = "position " + w[1] + "\n";
        return 0;
    }
    if (c == "pascd" && n == 1) {
        Guard g;
        if (l.records.empty()) {
            *out = "no position record yet\n";
            return 0;
        }
        const PascdRecord& r = l.records.back();
        std::ostringstream s;
        s << "records " << l.records.size() << ", last: gear " << r.gear << ", start " << r.startTime
          << " s, " << r.count << " samples";
        // At most 50 samples are printed, even if the record's count is higher.
        for (DWORD i = 0; i < r.count && i < 50; ++i)
            s << (i ? ", " : ": ") << r.samples[i].offset << " s " << r.samples[i].speed << " m/s";
        *out = s.str() + "\n";
        return 0;
    }
    return 2;
}

} // namespace

// Returns the status of Control, and for 2 the help replaces the reply. A null or empty reply
// buffer is allowed: the command still runs, and a longer text is cut to fit.
SIM_EXPORT int cpsim_control(const char* line, char* reply, int size) {
    std::string out;
    const int status = Control(Words(line), &out);
    if (status == 2) out = kHelp;
    if (reply && size > 0) std::snprintf(reply, static_cast<size_t>(size), "%s", out.c_str());
    return status;
}

// The tests' view of the records the library got: copies record index (0 the oldest kept) and
// returns how many are kept.
SIM_EXPORT int cpsim_pascd(int index, PascdRecord* out) {
    Guard g;
    const int n = static_cast<int>(L().records.size());
    // Outside the range out is left as it was, so a null out is enough to get the count. After 70
    // records 64 are kept, and index 0 is the seventh one sent.
    if (out && index >= 0 && index < n) *out = L().records[static_cast<size_t>(index)];
    return n;
}
