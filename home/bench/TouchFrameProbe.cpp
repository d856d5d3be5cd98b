// An observer outside the program: the time from a touch to the first changed pixels on the screen.
// It waits until the screen has been still for a while, gives the touch (an X button press through
// XTest at a point, or a command such as "unitctl touch X Y"), then reads the screen until its
// pixels differ from the still picture. The same observer serves the program and the minimal EGL
// program (home_minimal_window --click), so the two figures can be set side by side
// (scripts/touch-frame-bench.sh).
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

const char kHelp[] =
    "usage: home_touch_probe [--runs N] [--still MS] [--limit MS] [--release-at X Y] [--region X Y W H]\n"
    "                        (--click X Y | --exec COMMAND [ARGS...])\n"
    "  waits until the screen is unchanged for --still ms (300), then presses an X button at X Y\n"
    "  (--click, through XTest; released after the change, at --release-at when given) or runs\n"
    "  COMMAND (--exec), and prints the ms until the screen's pixels first change; N runs (5),\n"
    "  then their median. A run whose screen does not change within --limit ms (2000) fails.\n"
    "  --region watches only that part of the screen (what else moves on it does not count).\n";

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

using FakeButton = int (*)(Display*, unsigned, Bool, unsigned long);
using FakeMotion = int (*)(Display*, int, int, int, unsigned long);

// The whole screen through shared memory: one grab costs a copy, no round trip of the pixels.
class ScreenGrab {
  public:
    ScreenGrab() = default;
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;
    ~ScreenGrab() { Close(); }
    void Close() {
        if (!m_image) return;
        if (m_attached) XShmDetach(m_dpy, &m_info);
        if (m_info.shmaddr) shmdt(m_info.shmaddr);
        m_image->data = nullptr; // the segment is not the image's to free
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    // The part of the screen watched: x, y, w, h; w or h 0 for the whole screen.
    bool Open(Display* dpy, int x, int y, unsigned w, unsigned h) {
        m_dpy = dpy;
        const int screen = DefaultScreen(dpy);
        m_x = x;
        m_y = y;
        m_w = w && h ? w : unsigned(DisplayWidth(dpy, screen));
        m_h = w && h ? h : unsigned(DisplayHeight(dpy, screen));
        if (!XShmQueryExtension(dpy)) return false;
        m_image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)),
                                  ZPixmap, nullptr, &m_info, m_w, m_h);
        if (!m_image) return false;
        m_info.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * m_h, IPC_CREAT | 0600);
        if (m_info.shmid < 0) return false;
        m_info.shmaddr = m_image->data = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        m_info.readOnly = False;
        m_attached = XShmAttach(dpy, &m_info) != 0;
        return m_attached;
    }
    // The screen now; false when the server refused the grab.
    bool Take(std::vector<char>* out) {
        if (!XShmGetImage(m_dpy, DefaultRootWindow(m_dpy), m_image, m_x, m_y, AllPlanes)) return false;
        out->assign(m_image->data, m_image->data + size_t(m_image->bytes_per_line) * m_h);
        return true;
    }
    // Whether the screen now differs from still.
    bool Differs(const std::vector<char>& still) {
        if (!XShmGetImage(m_dpy, DefaultRootWindow(m_dpy), m_image, m_x, m_y, AllPlanes)) return false;
        return std::memcmp(m_image->data, still.data(), still.size()) != 0;
    }

  private:
    Display* m_dpy = nullptr;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_info{};
    bool m_attached = false;
    int m_x = 0, m_y = 0;
    unsigned m_w = 0, m_h = 0;
};

// Waits until the screen stays the same for stillMs; the picture then, or false past limitMs.
bool WaitStill(ScreenGrab& grab, double stillMs, double limitMs, std::vector<char>* still) {
    const double end = NowMs() + limitMs;
    if (!grab.Take(still)) return false;
    double since = NowMs();
    while (NowMs() < end) {
        usleep(2000);
        if (grab.Differs(*still)) {
            grab.Take(still);
            since = NowMs();
        } else if (NowMs() - since >= stillMs) {
            return true;
        }
    }
    return false;
}

pid_t Spawn(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    double stillMs = 300, limitMs = 2000;
    int x = -1, y = -1, rx = -1, ry = -1;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0;
    char** command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--still" && i + 1 < argc)
            stillMs = std::atof(argv[++i]);
        else if (a == "--limit" && i + 1 < argc)
            limitMs = std::atof(argv[++i]);
        else if (a == "--click" && i + 2 < argc) {
            x = std::atoi(argv[++i]);
            y = std::atoi(argv[++i]);
        } else if (a == "--release-at" && i + 2 < argc) {
            rx = std::atoi(argv[++i]);
            ry = std::atoi(argv[++i]);
        } else if (a == "--region" && i + 4 < argc) {
            gx = std::atoi(argv[++i]);
            gy = std::atoi(argv[++i]);
            gw = unsigned(std::atoi(argv[++i]));
            gh = unsigned(std::atoi(argv[++i]));
        } else if (a == "--exec" && i + 1 < argc) {
            command = argv + i + 1;
            break;
        } else {
            std::fprintf(stderr, "home_touch_probe: unknown argument %s\n%s", argv[i], kHelp);
            return 2;
        }
    }
    if (!command && x < 0) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "home_touch_probe: no X display\n");
        return 1;
    }
    FakeButton fakeButton = nullptr;
    FakeMotion fakeMotion = nullptr;
    if (!command) {
        // The XTest library is installed without its headers: its two calls are taken by name.
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (xtst) {
            fakeButton = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
            fakeMotion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
        }
        if (!fakeButton || !fakeMotion) {
            std::fprintf(stderr, "home_touch_probe: libXtst.so.6 not usable\n");
            return 1;
        }
    }
    ScreenGrab grab;
    if (!grab.Open(dpy, gx, gy, gw, gh)) {
        std::fprintf(stderr, "home_touch_probe: the MIT-SHM grab of the screen failed\n");
        return 1;
    }
    std::vector<double> figures;
    std::vector<char> still;
    for (int run = 0; run < runs; ++run) {
        if (fakeMotion) {
            fakeMotion(dpy, -1, x, y, 0);
            XSync(dpy, False);
        }
        if (!WaitStill(grab, stillMs, 10000, &still)) {
            std::fprintf(stderr, "home_touch_probe: the screen never stood still\n");
            return 1;
        }
        pid_t child = -1;
        const double t0 = NowMs();
        if (command) {
            child = Spawn(command);
        } else {
            fakeButton(dpy, 1, True, 0);
            XFlush(dpy);
        }
        double t1 = -1;
        while (NowMs() - t0 < limitMs) {
            if (grab.Differs(still)) {
                t1 = NowMs();
                break;
            }
            usleep(250);
        }
        if (child > 0) waitpid(child, nullptr, 0);
        if (fakeButton) {
            if (rx >= 0) fakeMotion(dpy, -1, rx, ry, 0);
            fakeButton(dpy, 1, False, 0);
            XSync(dpy, False);
        }
        if (t1 < 0) {
            std::fprintf(stderr, "home_touch_probe: run %d: no change within %.0f ms\n", run + 1, limitMs);
            return 1;
        }
        figures.push_back(t1 - t0);
        std::printf("run %d: %.2f ms\n", run + 1, t1 - t0);
        std::fflush(stdout);
    }
    std::sort(figures.begin(), figures.end());
    const size_t n = figures.size();
    const double median = n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
    std::printf("median %.2f ms over %zu runs\n", median, n);
    grab.Close();
    XCloseDisplay(dpy);
    return 0;
}
