// The simulated Android Auto library: the shared object the program loads as "AndroidAutoAPI.dll"
// (\Windows\AndroidAutoAPI.so). It stands in for the phone and its library: it records every call
// the program makes with its arguments, fires the callbacks on a thread of its own when
// aasim_control (unitctl aa ..., and the tests) asks, and while the phone is connected and has the
// video focus it draws a moving test picture into an overlay of the screen, as the phone's
// projection would.
//
// Threads: the library object is called by the program's threads (its start thread and the UI
// thread) and by aasim_control on the control server's thread; all of them only take m_lock,
// queue work and wake the worker. The worker thread alone calls the program back and alone owns
// the overlay. One library object lives at a time; aasim_control drives that one.
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DDraw.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "projection/AndroidAutoAPI.h"

// C linkage and default visibility keep the entry points findable by plain name in the shared
// object, even in a build that hides symbols by default.
#define AASIM_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef AASIM_VERSION_LS
#define AASIM_VERSION_LS 0
#endif

using AndroidAutoAPI::IAndroidAutoAPICallback;

namespace {

constexpr DWORD kFrameMs = 100; // 10 pictures a second while projecting
constexpr size_t kCallsKept = 1000;

// Cuts the text at 511 characters, since vsnprintf stays within buf and ends it with a zero. Four
// arguments of 128 characters already make 512, so a recorded call with such long texts loses its
// end.
std::string Fmt(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Makes a null pointer printable, since null for %s is undefined, and keeps at most 128 characters
// of a long argument. The result must live until Fmt has used its c_str(); a temporary in the same
// expression does.
std::string Text(const char* s) {
    return s ? std::string(s).substr(0, 128) : std::string("(null)");
}

class SimAndroidAuto;
// Guards g_instance. aasim_control holds it for the whole Control call, so the destructor cannot
// get past its first step while a command still uses the object. The order is this lock first,
// then m_lock; the other way round could deadlock.
std::mutex g_instanceLock;
SimAndroidAuto* g_instance = nullptr;

class SimAndroidAuto : public AndroidAutoAPI::CAndroidAutoAPI {
  public:
    // The event resets itself after each wait but stays set while nobody waits, so work queued
    // before the worker's first wait is not lost. The object goes into g_instance last, when event
    // and thread exist, so a command cannot reach a half-made one.
    SimAndroidAuto() {
        m_hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        m_hThread = CreateThread(nullptr, 0, &SimAndroidAuto::Entry, this, 0, nullptr);
        std::lock_guard<std::mutex> g(g_instanceLock);
        g_instance = this;
    }
    // Unpublishes the object so that no new command arrives, then sets m_stop, wakes the worker
    // and waits until it has left Run before closing the event it waits on. The wait has no limit,
    // so the object must not be destroyed from inside a callback: the worker would wait for
    // itself.
    ~SimAndroidAuto() override {
        {
            std::lock_guard<std::mutex> g(g_instanceLock);
            // An object made later may have taken the place; its pointer must stay.
            if (g_instance == this) g_instance = nullptr;
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        SetEvent(m_hWake);
        if (m_hThread) {
            WaitForSingleObject(m_hThread, INFINITE);
            CloseHandle(m_hThread);
        }
        CloseHandle(m_hWake);
    }

    // ---- the program's calls -------------------------------------------------------------------
    int setIdentityInfo(const char* make, const char* model, const char* year, const char* id) override {
        return Record(Fmt("setIdentityInfo(%s,%s,%s,%s)", Text(make).c_str(), Text(model).c_str(),
                          Text(year).c_str(), Text(id).c_str()));
    }
    int setHeadUnitInfo(const char* make, const char* model, const char* build,
                        const char* version) override {
        return Record(Fmt("setHeadUnitInfo(%s,%s,%s,%s)", Text(make).c_str(), Text(model).c_str(),
                          Text(build).c_str(), Text(version).c_str()));
    }
    int setDriverPosition(bool rightHand) override { return Record(Fmt("setDriverPosition(%d)", rightHand)); }
    int setVideoParameters(int w, int h, int density, int margin, int aspect, int fps) override {
        return Record(Fmt("setVideoParameters(%d,%d,%d,%d,%d,%d)", w, h, density, margin, aspect, fps));
    }
    int setGPSPort(int port) override { return Record(Fmt("setGPSPort(%d)", port)); }
    int setAutoStart(bool enable) override { return Record(Fmt("setAutoStart(%d)", enable)); }
    // Lists at most 64 codes, whatever count says, and none for a null pointer. Codes 19 and 20
    // are recorded as "addKeycode(19,20)".
    int addKeycode(const int* codes, int count) override {
        std::string s = "addKeycode(";
        for (int i = 0; codes && i < count && i < 64; ++i)
            s += (i ? "," : "") + std::to_string(codes[i]);
        return Record(s + ")");
    }
    int addAudioIDs(int stream, int id) override { return Record(Fmt("addAudioIDs(%d,%d)", stream, id)); }
    int setAudioSourceID(int id) override { return Record(Fmt("setAudioSourceID(%d)", id)); }
    int setBluetoothAddress(const char* a) override {
        return Record(Fmt("setBluetoothAddress(%s)", Text(a).c_str()));
    }
    // Until a callback is stored here, Control refuses the phone's commands and the worker starts
    // no picture. A null callback is recorded but returns -1 and leaves an earlier one in place.
    // The callback object is not owned and must stay valid until the worker has stopped.
    int init(IAndroidAutoAPICallback* callback, const char* folder) override {
        std::lock_guard<std::mutex> g(m_lock);
        Keep(Fmt("init(%s)", Text(folder).c_str()));
        if (!callback) return -1;
        m_callback = callback;
        return 0;
    }
    int setAudioFocus(int state, bool unsolicited) override {
        return Record(Fmt("setAudioFocus(%d,%d)", state, unsolicited));
    }
    // Mode 1 gives the phone the screen and any other mode takes it back. This only notes the
    // wish: Run starts the picture once a phone is connected as well, and the event makes it look
    // at once.
    int setVideoFocus(int mode, bool unsolicited) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            Keep(Fmt("setVideoFocus(%d,%d)", mode, unsolicited));
            m_projectedWanted = mode == 1;
        }
        SetEvent(m_hWake);
        return 0;
    }
    int setNaviFocus(int type) override { return Record(Fmt("setNaviFocus(%d)", type)); }
    int onKeyEvent(int code, bool down) override { return Record(Fmt("onKeyEvent(%d,%d)", code, down)); }
    int setVolume(int stream, int value) override { return Record(Fmt("setVolume(%d,%d)", stream, value)); }
    int setMicGain(float gain) override { return Record(Fmt("setMicGain(%.1f)", gain)); }
    int reportParkingBrakeData(bool engaged) override {
        return Record(Fmt("reportParkingBrakeData(%d)", engaged));
    }
    int reportDrivingStatusData(int status) override {
        return Record(Fmt("reportDrivingStatusData(%d)", status));
    }
    int reportNightModeData(bool night) override { return Record(Fmt("reportNightModeData(%d)", night)); }
    int onReadyForPairing(bool paired) override { return Record(Fmt("onReadyForPairing(%d)", paired)); }
    int requestDelayedPairing() override { return Record("requestDelayedPairing()"); }
    int sendAuthData(const char* data) override {
        return Record(Fmt("sendAuthData(%s)", Text(data).c_str()));
    }

    // ---- the phone's side (aasim_control) --------------------------------------------------------
    // 0 done, 1 failed, 2 usage; the reply says what happened.
    int Control(const std::vector<std::string>& w, std::string* reply);

  private:
    // The answer to calls that change nothing in the simulator: they are logged and report success
    // whatever their arguments.
    int Record(const std::string& call) {
        std::lock_guard<std::mutex> g(m_lock);
        Keep(call);
        return 0;
    }
    // The newest calls only: a unit that runs for days must not grow with them.
    void Keep(const std::string& call) {
        // Needs m_lock held by the caller. At 1000 entries the oldest leaves before the new one
        // enters, so the log does not pass 1000.
        if (m_calls.size() >= kCallsKept) m_calls.pop_front();
        m_calls.push_back(call);
    }
    // Takes m_lock itself, so the caller must have released it: a std::mutex cannot be locked
    // twice by one thread. Callbacks run in the order they were queued.
    void Queue(std::function<void(IAndroidAutoAPICallback*)> fn) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_queue.push_back(std::move(fn));
        }
        SetEvent(m_hWake);
    }

    static DWORD Entry(LPVOID self) {
        static_cast<SimAndroidAuto*>(self)->Run();
        return 0;
    }
    void Run();
    void ShowPicture(bool show);
    void DrawFrame();

    std::mutex m_lock;
    std::deque<std::string> m_calls;
    std::deque<std::function<void(IAndroidAutoAPICallback*)>> m_queue;
    IAndroidAutoAPICallback* m_callback = nullptr;
    bool m_stop = false;
    bool m_connected = false;
    bool m_projectedWanted = false;
    HANDLE m_hWake = nullptr;
    HANDLE m_hThread = nullptr;

    // Worker thread only.
    bool m_videoOn = false;
    int m_frame = 0;
    // Atomic because DrawFrame counts without m_lock while Control reads the number for the status
    // line.
    std::atomic<int> m_framesDrawn{0};
    IDirectDraw* m_pDD = nullptr;
    IDirectDrawSurface* m_pPrimary = nullptr;
    IDirectDrawSurface* m_pOverlay = nullptr;
    int m_cx = 0, m_cy = 0;
};

// Each turn waits, takes the queued work and the session state in one locked step, then calls back
// and draws without the lock. The program may therefore call setVideoFocus or another method from
// inside a callback; with m_lock still held that would deadlock. With no picture running the wait
// has no timeout, so whoever changes the state must set the event.
void SimAndroidAuto::Run() {
    for (;;) {
        bool video;
        {
            std::lock_guard<std::mutex> g(m_lock);
            video = m_videoOn;
        }
        // While projecting, the timeout serves as the frame clock. A command or focus change ends
        // the wait early and also leads to a picture, so the rate is only about 10 a second.
        WaitForSingleObject(m_hWake, video ? kFrameMs : INFINITE);
        std::deque<std::function<void(IAndroidAutoAPICallback*)>> work;
        IAndroidAutoAPICallback* cb;
        bool wantVideo;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Checked before the queue is taken, so stopping drops callbacks that are still
            // waiting.
            if (m_stop) break;
            work.swap(m_queue);
            cb = m_callback;
            wantVideo = m_connected && m_projectedWanted && cb;
        }
        for (auto& fn : work)
            if (cb) fn(cb);
        // The phone starts or stops its picture as the head unit gives or takes the video focus.
        if (wantVideo != m_videoOn) {
            {
                // This thread alone writes m_videoOn and may read it unlocked; the write is locked
                // because Control reads it on another thread.
                std::lock_guard<std::mutex> g(m_lock);
                m_videoOn = wantVideo;
            }
            ShowPicture(wantVideo);
            if (wantVideo)
                cb->vedioPlaybackStartCallback();
            else if (cb)
                cb->vedioPlaybackStopCallback();
        }
        if (m_videoOn) DrawFrame();
    }
    // Hidden and released on the thread that made them, the surfaces before the DirectDraw object
    // they came from.
    ShowPicture(false);
    if (m_pOverlay) m_pOverlay->Release();
    if (m_pPrimary) m_pPrimary->Release();
    if (m_pDD) m_pDD->Release();
    m_pOverlay = m_pPrimary = nullptr;
    m_pDD = nullptr;
}

// Makes the DirectDraw objects at the first show and keeps them for later ones, so hiding only
// hides. A hide before any show finds no overlay and does nothing.
void SimAndroidAuto::ShowPicture(bool show) {
    if (show && !m_pOverlay) {
        m_cx = GetSystemMetrics(SM_CXSCREEN);
        m_cy = GetSystemMetrics(SM_CYSCREEN);
        if (m_cx <= 0 || m_cy <= 0 || FAILED(DirectDrawCreate(nullptr, &m_pDD, nullptr)) ||
            FAILED(m_pDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
            DebugPrintf(u"AASIM: no screen to project on\r\n");
            return;
        }
        DDSURFACEDESC pd{};
        pd.dwSize = sizeof pd;
        pd.dwFlags = DDSD_CAPS;
        pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        DDSURFACEDESC od{};
        od.dwSize = sizeof od;
        // The flags name the fields that are filled in. The format must match what DrawFrame
        // writes, one 32-bit word a pixel with red in the third byte, so that 0xFF0000 comes out
        // red.
        od.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        od.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        od.dwWidth = static_cast<DWORD>(m_cx);
        od.dwHeight = static_cast<DWORD>(m_cy);
        od.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        od.ddpfPixelFormat.dwFlags = DDPF_RGB;
        od.ddpfPixelFormat.dwRGBBitCount = 32;
        od.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        od.ddpfPixelFormat.dwGBitMask = 0x00FF00;
        od.ddpfPixelFormat.dwBBitMask = 0x0000FF;
        if (FAILED(m_pDD->CreateSurface(&pd, &m_pPrimary, nullptr)) ||
            FAILED(m_pDD->CreateSurface(&od, &m_pOverlay, nullptr))) {
            DebugPrintf(u"AASIM: cannot make the projection overlay\r\n");
            return;
        }
    }
    if (!m_pOverlay || !m_pPrimary) return;
    if (show) {
        // Drawn before the overlay appears, so the screen does not first show an old picture or
        // unset memory.
        DrawFrame();
        RECT r{0, 0, m_cx, m_cy};
        m_pOverlay->UpdateOverlay(&r, m_pPrimary, &r, DDOVER_SHOW, nullptr);
    } else {
        m_pOverlay->UpdateOverlay(nullptr, m_pPrimary, nullptr, DDOVER_HIDE, nullptr);
    }
}

// Eight colour bars over the upper two thirds, and a white block that moves along a dark band
// below them: a picture that is plainly the phone's and plainly alive.
constexpr uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                               0xFF00FF, 0xFF0000, 0x0000FF, 0x101010};

void SimAndroidAuto::DrawFrame() {
    if (!m_pOverlay) return;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(m_pOverlay->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)) || !d.lpSurface)
        return;
    // On an 800 by 480 screen the bars fill rows 0 to 319 and the block is 80 pixels square, in
    // rows 360 to 439. It moves 16 pixels a picture over a span of 720, so it is back at the left
    // after 45 pictures, about 4.5 seconds.
    const int band = m_cy * 2 / 3, block = m_cy / 6;
    // At least 1, since a screen no wider than the block would otherwise give a remainder by zero
    // or by a negative number.
    const int span = m_cx - block > 0 ? m_cx - block : 1;
    const int bx = (m_frame * 16) % span;
    for (int y = 0; y < m_cy; ++y) {
        // Rows lie lPitch bytes apart, which may be more than four times the width, so the offset
        // is counted in bytes before the cast to pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) +
                                                static_cast<size_t>(y) * d.lPitch);
        // x stays below m_cx, so the bar index x * 8 / m_cx stays within 0 to 7. At a width of
        // 800, x = 99 gives bar 0 and x = 100 gives bar 1.
        for (int x = 0; x < m_cx; ++x) {
            uint32_t c;
            if (y < band)
                c = kBars[x * 8 / m_cx];
            else if (y >= band + block / 2 && y < band + block / 2 + block && x >= bx && x < bx + block)
                c = 0xFFFFFF;
            else
                c = 0x202040;
            row[x] = c;
        }
    }
    m_pOverlay->Unlock(nullptr);
    ++m_frame;
    ++m_framesDrawn;
}

// Accepts a decimal number from lo to hi and writes *v only on success. "12x" fails because *end
// is the x, and a number too large for long comes back from strtol as the largest long, above the
// limits used here.
bool Int(const std::string& s, long lo, long hi, long* v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || n < lo || n > hi) return false;
    *v = n;
    return true;
}

// "00:11:22:33:44:55": six hexadecimal pairs joined by colons.
bool Address(const std::string& s) {
    if (s.size() != 17) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Positions 2, 5, 8, 11 and 14 must be colons. The cast is needed because isxdigit is
        // undefined for negative values, which a signed char gives above 127.
        if (i % 3 == 2 ? c != ':' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

const char kUsage[] =
    "usage: aa COMMAND   (the simulated Android Auto phone)\n"
    "  connect | disconnect                 the phone's session starts or ends\n"
    "  focus N                              audio focus request (1 gain, 2 and 3 transient, 4 release)\n"
    "  video N [REASON]                     video focus request (1 projected, 2 native)\n"
    "  navi N | voice N                     navigation focus request; voice session status (1 on)\n"
    "  playback start|stop TYPE             audio stream (1, 2 guidance, 3 media) starts or stops\n"
    "  pair ADDRESS                         the phone asks to pair over Bluetooth (00:11:22:33:44:55)\n"
    "  mic open|close | error N             microphone request; unrecoverable error\n"
    "  log [clear] | status                 the calls the program made; session state\n"
    "  aa TYPE VALUE                        (numbers) a WM_ANDROID_AUTO_MSG to the program, as before\n";

// Runs on the caller's thread and only changes state or queues callbacks, so a result of 0 means
// the command was accepted, not that the program has handled it. log and status work before init;
// the other commands need the stored callback. A known command with a bad argument matches no
// branch and ends in the usage text with 2.
int SimAndroidAuto::Control(const std::vector<std::string>& w, std::string* reply) {
    long n = 0, m = 0;
    const size_t c = w.size();
    if (c >= 1 && w[0] == "log") {
        std::lock_guard<std::mutex> g(m_lock);
        if (c == 2 && w[1] == "clear") {
            m_calls.clear();
            *reply = "log cleared\n";
            return 0;
        }
        for (const std::string& s : m_calls)
            *reply += s + "\n";
        if (m_calls.empty()) *reply = "no calls\n";
        return 0;
    }
    if (c == 1 && w[0] == "status") {
        std::lock_guard<std::mutex> g(m_lock);
        *reply = Fmt("started %d, connected %d, video focus %s, projecting %d, pictures %d\n",
                     m_callback != nullptr, m_connected, m_projectedWanted ? "projected" : "native",
                     m_videoOn, m_framesDrawn.load());
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_callback) {
            *reply = "the program has not started the Android Auto library (no init yet)\n";
            return 1;
        }
    }
    if (c == 1 && (w[0] == "connect" || w[0] == "disconnect")) {
        const bool on = w[0] == "connect";
        {
            // The state changes at once while the callback waits for the worker. After a reconnect
            // no picture starts until the program calls setVideoFocus with mode 1 again.
            std::lock_guard<std::mutex> g(m_lock);
            m_connected = on;
            if (!on) m_projectedWanted = false; // a new session starts on the unit's own screen
        }
        Queue([on](IAndroidAutoAPICallback* cb) { cb->connectCallback(on); });
        *reply = on ? "phone connected\n" : "phone disconnected\n";
        return 0;
    }
    if (c == 2 && w[0] == "focus" && Int(w[1], 0, 255, &n)) {
        Queue([n](IAndroidAutoAPICallback* cb) { cb->audioFocusRequestCallback(static_cast<int>(n)); });
    } else if ((c == 2 || c == 3) && w[0] == "video" && Int(w[1], 0, 255, &n) &&
               (c == 2 || Int(w[2], 0, 255, &m))) {
        // Without REASON, m is still 0: "video 1" leads to videoFocusCallback(1, 0).
        Queue([n, m](IAndroidAutoAPICallback* cb) {
            cb->videoFocusCallback(static_cast<int>(n), static_cast<int>(m));
        });
    } else if (c == 2 && w[0] == "navi" && Int(w[1], 0, 255, &n)) {
        Queue([n](IAndroidAutoAPICallback* cb) { cb->naviFocusCallback(static_cast<int>(n)); });
    } else if (c == 2 && w[0] == "voice" && Int(w[1], 0, 255, &n)) {
        Queue(
            [n](IAndroidAutoAPICallback* cb) { cb->voiceSessionNotificationCallback(static_cast<int>(n)); });
    } else if (c == 3 && w[0] == "playback" && (w[1] == "start" || w[1] == "stop") && Int(w[2], 0, 255, &n)) {
        if (w[1] == "start")
            Queue([n](IAndroidAutoAPICallback* cb) { cb->audioPlaybackStartCallback(static_cast<int>(n)); });
        else
            Queue([n](IAndroidAutoAPICallback* cb) { cb->audioPlaybackStopCallback(static_cast<int>(n)); });
    } else if (c == 2 && w[0] == "pair" && Address(w[1])) {
        // The queued function keeps its own copy, since w may be gone when the worker runs it. The
        // pointer it hands out is good only during the callback.
        const std::string addr = w[1];
        Queue([addr](IAndroidAutoAPICallback* cb) { cb->onPairingRequest(addr.c_str()); });
    } else if (c == 2 && w[0] == "mic" && (w[1] == "open" || w[1] == "close")) {
        const bool open = w[1] == "open";
        Queue([open](IAndroidAutoAPICallback* cb) { cb->microphoneRequestCallback(open, false, true, 1); });
    } else if (c == 2 && w[0] == "error" && Int(w[1], -100000, 100000, &n)) {
        Queue([n](IAndroidAutoAPICallback* cb) { cb->unrecoverableErrorCallback(static_cast<int>(n)); });
    } else {
        *reply = kUsage;
        return 2;
    }
    std::string line;
    for (const std::string& s : w)
        line += (line.empty() ? "" : " ") + s;
    *reply = "phone: " + line + "\n";
    return 0;
}

// Splits at spaces only and makes no empty words, so "video  1" with two spaces still gives
// "video" and "1". A null line gives no words.
std::vector<std::string> Words(const char* line) {
    std::vector<std::string> w;
    std::string cur;
    for (const char* p = line; p && *p; ++p) {
        if (*p == ' ') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// The number is 0x1000E: 1 in the upper 16 bits and 14 in the lower, matching the start of the
// string.
const AndroidAutoAPI::VersionInfo kVersion = {AndroidAutoAPI::kVersionSignature, (1u << 16) | 14u,
                                              AASIM_VERSION_LS,
#if AASIM_VERSION_LS
                                              "1.14.0.1"
#else
                                              "1.14.0.0"
#endif
};

} // namespace

// The caller owns the object and returns it through AndroidAutoAPI_Destroy, so the library that
// allocated it also frees it.
AASIM_EXPORT AndroidAutoAPI::CAndroidAutoAPI* AndroidAutoAPI_Create() {
    return new SimAndroidAuto;
}

AASIM_EXPORT void AndroidAutoAPI_Destroy(AndroidAutoAPI::CAndroidAutoAPI* api) {
    delete api;
}

AASIM_EXPORT const AndroidAutoAPI::VersionInfo* AndroidAutoAPI_Version() {
    return &kVersion;
}

// The phone's remote control: 0 done, 1 failed, 2 usage; the reply (terminated, at most size
// bytes) says what happened.
AASIM_EXPORT int aasim_control(const char* line, char* reply, int size) {
    std::string out;
    int status;
    {
        std::lock_guard<std::mutex> g(g_instanceLock);
        if (!g_instance) {
            out = "the Android Auto library has no session object (the page was not made)\n";
            status = 1;
        } else {
            status = g_instance->Control(Words(line), &out);
        }
    }
    if (reply && size > 0) {
        // strncpy adds no zero when the text fills the space, so the last byte is set by hand. A
        // size of 8 keeps 7 characters; the status is returned in full even when the reply is cut
        // or null.
        std::strncpy(reply, out.c_str(), static_cast<size_t>(size) - 1);
        reply[size - 1] = 0;
    }
    return status;
}
