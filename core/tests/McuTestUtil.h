// Test helpers for the MCU link: a window that records what the link sends, and a pseudo-terminal
// peer that plays the MCU side byte by byte.
#pragma once

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "core/CommanderEx.h"
#include "core/Messages.h"
#include "platform/Windows.h"

namespace mcutest {

struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    BYTE statusAtSend; // for WM_MCU_CMD of a status frame: the table value while the message ran
};

// A window on the calling thread that records every private message sent to it.
class RecordingWindow {
public:
    RecordingWindow() {
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"McuTestRecorder";
            RegisterClass(&wc);
            registered = true;
        }
        m_hwnd = CreateWindow(u"McuTestRecorder", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RecordingWindow() { DestroyWindow(m_hwnd); }
    HWND hwnd() const { return m_hwnd; }
    std::vector<Received> Messages(UINT msg = 0) const {
        std::vector<Received> out;
        for (const auto& r : m_msgs)
            if (msg == 0 || r.msg == msg) out.push_back(r);
        return out;
    }
    void Clear() { m_msgs.clear(); }

    // Runs the message loop (so messages sent from other threads are handled) until pred holds or
    // a real-time guard of guardMs ends. Needs the real clock.
    bool PumpUntil(const std::function<bool()>& pred, UINT guardMs = 5000) {
        m_guard = false;
        SetTimer(m_hwnd, 1, guardMs, nullptr);
        SetTimer(m_hwnd, 2, 10, nullptr); // re-checks conditions that no message announces
        MSG msg;
        while (!pred() && !m_guard && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        KillTimer(m_hwnd, 1);
        KillTimer(m_hwnd, 2);
        return pred();
    }

private:
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtr(h, GWLP_USERDATA));
        if (self && m == WM_TIMER) {
            if (w == 1) self->m_guard = true;
            return 0;
        }
        if (self && m >= 0x8000 && m < 0xC000) {
            BYTE st = 0;
            if (m == WM_MCU_CMD && (w >> 16) == 1 && l) st = reinterpret_cast<CCommanderEx*>(l)->GetMcuStatus(w & 0xFFFF);
            self->m_msgs.push_back(Received{m, w, l, st});
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }
    HWND m_hwnd = nullptr;
    bool m_guard = false;
    std::vector<Received> m_msgs;
};

// The MCU end of a pseudo-terminal; "COM3:" is bound to its other end.
class PtyPeer {
public:
    PtyPeer() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(m_master);
        unlockpt(m_master);
        char name[128] = {};
        ptsname_r(m_master, name, sizeof(name));
        m_slave = name;
        // Raw from the start, so nothing is echoed before the host opens it.
        int s = open(name, O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        m_keep = s;
    }
    ~PtyPeer() {
        close(m_master);
        close(m_keep);
    }
    const std::string& SlavePath() const { return m_slave; }
    void Write(const std::vector<BYTE>& b) {
        size_t put = 0;
        while (put < b.size()) {
            ssize_t r = write(m_master, b.data() + put, b.size() - put);
            if (r <= 0) break;
            put += static_cast<size_t>(r);
        }
    }
    // Reads until n bytes arrived or a real-time guard ends.
    std::vector<BYTE> Read(size_t n, int guardMs = 3000) {
        std::vector<BYTE> out;
        while (out.size() < n) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, guardMs) <= 0) break;
            BYTE buf[512];
            ssize_t r = read(m_master, buf, std::min(sizeof(buf), n - out.size()));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

private:
    int m_master = -1;
    int m_keep = -1;
    std::string m_slave;
};

} // namespace mcutest
