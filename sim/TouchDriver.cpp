/*
 * Plays the touch panel for the program: each step becomes a packet in a shared record with a
 * named event and, for the screen area, a mouse message as well. Control commands build scripts of
 * steps and hand them to Play, and the display's pointer goes through OnPointer to QueuePointer;
 * both feed one queue, which a single worker thread empties through Deliver with gaps between
 * packets. m_queueLock guards the queue and the running flag, m_deliverLock the record and the
 * press state. Start must run before anything can be queued. TouchRecalibrator is a separate
 * worker that answers calibration requests.
 */
#include "sim/TouchDriver.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/WinMain.h"
#include "sim/ControlServer.h"

namespace sim {
namespace {

constexpr DWORD kRecordSize = 36;
// The record is shared memory, so a change in the size of the struct must stop the build rather
// than shift what the reader sees.
static_assert(sizeof(TouchShareData) == kRecordSize);
constexpr DWORD kTapHoldMs = 60;
constexpr DWORD kMoveStepMs = 20;
constexpr DWORD kKeyHoldMs = 80;
constexpr DWORD kDoubleTapGapMs = 100; // the second press 160 ms after the first

// Model 5: keys along the left edge (area 2) and the right edge (area 3), as the layout has them.
const TouchKeyPoint kKeys[] = {
    {"home", 2, 45, 100},  {"volup", 2, 45, 250}, {"voldown", 2, 45, 420},
    {"voice", 3, 45, 100}, {"prev", 3, 45, 250},  {"next", 3, 45, 420},
};

// The hook is a plain function without a context argument, so the driver it serves is kept here;
// the driver started last takes the pointer.
std::atomic<TouchDriver*> g_pointerDriver{nullptr};

bool PointerHook(UINT msg, WPARAM wParam, POINT pt) {
    TouchDriver* d = g_pointerDriver.load();
    return d ? d->OnPointer(msg, wParam, pt) : false;
}

// Takes decimal digits only: "0x10" stops at the x and is refused. Six characters at most keep the
// value well inside a long, so overflow needs no check.
bool ParseInt(const std::string& s, int lo, int hi, int* out) {
    if (s.empty() || s.size() > 6) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

bool IsRelease(BYTE t) {
    return t == TOUCH_TYPE_RELEASE || t == TOUCH_TYPE_RELEASE_2 || t == TOUCH_TYPE_RELEASE_3;
}

} // namespace

const TouchKeyPoint* FindTouchKey(const std::string& name) {
    for (const auto& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

std::string TouchKeyNames() {
    std::string s;
    for (const auto& k : kKeys)
        s += std::string(k.name) + " ";
    return s + "swipe";
}

TouchDriver::TouchDriver() {
    m_hMapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordSize,
                                   u"TOUCH_SHARE_MEM_NAME");
    if (m_hMapping)
        m_pView = static_cast<BYTE*>(MapViewOfFile(m_hMapping, FILE_MAP_WRITE, 0, 0, kRecordSize));
    m_hEvent = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_NAME");
    m_hWork = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset and set from the beginning, which stands for "stopped"; once Stop sets it, it
    // stays set and ends each later pause too.
    m_hStop = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    // Starts set, so WaitIdle returns at once while nothing has been queued.
    m_hIdle = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    if (!IsReady()) DebugPrintfA("ERR:[sim]: touch driver: no shared record or event (%u)\n", GetLastError());
}

TouchDriver::~TouchDriver() {
    // The worker writes through m_pView and waits on these handles, so it must have ended before
    // they go.
    Stop();
    if (m_pView) UnmapViewOfFile(m_pView);
    if (m_hMapping) CloseHandle(m_hMapping);
    if (m_hEvent) CloseHandle(m_hEvent);
    for (HANDLE h : {m_hWork, m_hStop, m_hIdle})
        if (h) CloseHandle(h);
}

void TouchDriver::Start() {
    if (!m_hWork || !m_hStop || !m_hIdle) return;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (m_bRunning) return;
        m_bRunning = true;
        // Cleared before the thread exists; otherwise the worker's first pause would end as if
        // Stop had been called.
        ResetEvent(m_hStop);
    }
    m_hWorker = CreateThread(nullptr, 0, &TouchDriver::WorkerProc, this, 0, nullptr);
    if (!m_hWorker) {
        DebugPrintfA("ERR:[sim]: touch driver: no worker thread (%u)\n", GetLastError());
        // Undoes the two changes made above, so that Play refuses work and a later Start can try
        // again.
        std::lock_guard<std::mutex> g(m_queueLock);
        m_bRunning = false;
        SetEvent(m_hStop);
        return;
    }
    // The driver is stored before the hook goes in, so the first pointer event already finds it.
    g_pointerDriver.store(this);
    plat::SetPointerInputHook(&PointerHook);
}

// Cuts the pointer off first, then refuses new work and drops the waiting scripts under the lock,
// and only then waits for the worker. The wait is outside m_queueLock because the worker takes
// that lock in NextScript and could never end otherwise.
void TouchDriver::Stop() {
    if (g_pointerDriver.load() == this) {
        plat::SetPointerInputHook(nullptr);
        g_pointerDriver.store(nullptr);
    }
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (!m_bRunning) return;
        m_bRunning = false;
        m_queue.clear();
        // Ends a pause of the script playing now, and any wait for the idle state.
        SetEvent(m_hStop);
        SetEvent(m_hIdle);
    }
    // Wakes a worker that waits for work; its next call of NextScript sees m_bRunning false and
    // ends the loop.
    SetEvent(m_hWork);
    if (m_hWorker) {
        WaitForSingleObject(m_hWorker, INFINITE);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
}

void TouchDriver::Deliver(BYTE type, BYTE area, int x, int y) {
    Deliver(TouchStep{type, area, x, y, 0});
}

// Writes the record first and signals after it, so the reader woken by the event finds the new
// packet. The lock keeps record, event and press state together when the worker and a direct
// caller deliver at the same time.
void TouchDriver::Deliver(const TouchStep& step) {
    std::lock_guard<std::mutex> g(m_deliverLock);
    if (!IsReady()) return;
    const BYTE type = step.type, area = step.area;
    const int x = step.x, y = step.y;
    const TouchShareData p = step.second ? MakeTouchPacket2(type, area, x, y, step.x2, step.y2)
                                         : MakeTouchPacket(type, area, x, y);
    std::memcpy(m_pView, &p, sizeof(p));
    SetEvent(m_hEvent);
    // Key areas lie beside the screen and have no window under them, so they get the packet only.
    if (area != TOUCH_AREA_SCREEN) return;

    POINT pt{x, y};
    UINT msg;
    WPARAM wParam = MK_LBUTTON;
    // A contact without a press before it counts as the press, so the window still gets a
    // button-down first.
    if (type == TOUCH_TYPE_PRESS || (type == TOUCH_TYPE_CONTACT && !m_bDown)) {
        msg = WM_LBUTTONDOWN;
        // The window under the press receives the whole gesture up to the release, even when the
        // finger leaves it, as with a mouse capture.
        m_hCapture = WindowFromPoint(pt);
        m_bDown = true;
    } else if (IsRelease(type)) {
        msg = WM_LBUTTONUP;
        wParam = 0;
        m_bDown = false;
    } else {
        msg = WM_MOUSEMOVE;
    }
    // Copied before the capture is cleared, so the button-up still reaches the window that had the
    // press. Clearing comes before the window test, so a release also ends the gesture of a window
    // that is gone.
    HWND target = m_hCapture;
    if (msg == WM_LBUTTONUP) m_hCapture = nullptr;
    if (!target || !IsWindow(target)) return;
    ScreenToClient(target, &pt);
    // x in the low word and y in the high word: client point (45, 100) gives 0x0064002D. The cast
    // to WORD keeps a negative coordinate, from a drag beyond the left or top edge, out of the
    // other half: -5 becomes 0xFFFB. Only the first finger gets here; the second is in the packet
    // alone.
    LPARAM l = static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(pt.x)) |
                                   (static_cast<DWORD>(static_cast<WORD>(pt.y)) << 16));
    plat::PostPointerInput(target, msg, wParam, l);
}

std::vector<TouchStep> TouchDriver::TapScript(int x, int y) {
    return {{TOUCH_TYPE_PRESS, TOUCH_AREA_SCREEN, x, y, kTapHoldMs},
            {TOUCH_TYPE_RELEASE, TOUCH_AREA_SCREEN, x, y, 0}};
}

// Cuts the way into steps of about 20 ms, at least 1 and at most 500. With ms = 300 there are 15
// contacts 20 ms apart, and x from 100 to 400 moves by 20 each time. The press has a pause of its
// own, so the release comes after 320 ms.
std::vector<TouchStep> TouchDriver::DragScript(int x1, int y1, int x2, int y2, DWORD ms) {
    std::vector<TouchStep> s;
    DWORD n = ms / kMoveStepMs;
    if (n < 1) n = 1;
    if (n > 500) n = 500;
    DWORD pause = ms / n;
    s.push_back({TOUCH_TYPE_PRESS, TOUCH_AREA_SCREEN, x1, y1, pause});
    for (DWORD i = 1; i <= n; ++i) {
        // The 64-bit cast also keeps the sign: without it, the product with the unsigned i would
        // turn a leftward distance into a huge number. From 100 to 40 in 3 steps, i = 1 gives 80.
        // At i = n the point is exactly the target.
        int x = x1 + static_cast<int>((static_cast<long long>(x2 - x1) * i) / n);
        int y = y1 + static_cast<int>((static_cast<long long>(y2 - y1) * i) / n);
        s.push_back({TOUCH_TYPE_CONTACT, TOUCH_AREA_SCREEN, x, y, pause});
    }
    s.push_back({TOUCH_TYPE_RELEASE, TOUCH_AREA_SCREEN, x2, y2, 0});
    return s;
}

// Moves one finger from a to c and the other from b to d in the same number of steps. The press
// and the release carry the first finger only; the contacts in between carry both.
std::vector<TouchStep> TouchDriver::PinchScript(POINT a, POINT b, POINT c, POINT d, DWORD ms) {
    std::vector<TouchStep> s;
    DWORD n = ms / kMoveStepMs;
    if (n < 1) n = 1;
    if (n > 500) n = 500;
    const DWORD pause = ms / n;
    auto lerp = [n](LONG from, LONG to, DWORD i) {
        return static_cast<int>(from + (static_cast<long long>(to - from) * i) / n);
    };
    s.push_back({TOUCH_TYPE_PRESS, TOUCH_AREA_SCREEN, int(a.x), int(a.y), pause});
    // Starts at 0, unlike a drag, because the second finger first appears here and must be seen at
    // b before it moves. For ms = 200 that makes 11 contacts, 20 ms apart.
    for (DWORD i = 0; i <= n; ++i) {
        TouchStep t{TOUCH_TYPE_CONTACT, TOUCH_AREA_SCREEN, lerp(a.x, c.x, i), lerp(a.y, c.y, i), pause};
        t.second = true;
        t.x2 = lerp(b.x, d.x, i);
        t.y2 = lerp(b.y, d.y, i);
        s.push_back(t);
    }
    s.push_back({TOUCH_TYPE_RELEASE, TOUCH_AREA_SCREEN, int(c.x), int(c.y), 0});
    return s;
}

// The gap hangs on the first release as its delay, so it is counted from there and not from the
// first press.
std::vector<TouchStep> TouchDriver::DoubleTapScript(int x, int y, DWORD gapMs) {
    return {{TOUCH_TYPE_PRESS, TOUCH_AREA_SCREEN, x, y, kTapHoldMs},
            {TOUCH_TYPE_RELEASE, TOUCH_AREA_SCREEN, x, y, gapMs},
            {TOUCH_TYPE_PRESS, TOUCH_AREA_SCREEN, x, y, kTapHoldMs},
            {TOUCH_TYPE_RELEASE, TOUCH_AREA_SCREEN, x, y, 0}};
}

bool TouchDriver::TouchKeyScript(const std::string& name, std::vector<TouchStep>* out) {
    // The swipe runs down the left edge from the place of "volup" at 250 to that of "voldown" at
    // 420, and lets go where the last contact was.
    if (name == "swipe") {
        *out = {{TOUCH_TYPE_PRESS, 2, 45, 250, 100},
                {TOUCH_TYPE_CONTACT, 2, 45, 330, 100},
                {TOUCH_TYPE_CONTACT, 2, 45, 420, 100},
                {TOUCH_TYPE_RELEASE, 2, 45, 420, 0}};
        return true;
    }
    const TouchKeyPoint* k = FindTouchKey(name);
    // An unknown name leaves *out as it was.
    if (!k) return false;
    *out = {{TOUCH_TYPE_PRESS, k->area, k->x, k->y, kKeyHoldMs},
            {TOUCH_TYPE_RELEASE, k->area, k->x, k->y, 0}};
    return true;
}

// Queues a script and returns without waiting for it. The script must hold at least one step,
// because the worker takes an empty one for an empty queue. The script being played has left the
// queue already and does not count against the limit.
bool TouchDriver::Play(std::vector<TouchStep> steps) {
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (!m_bRunning || m_queue.size() >= kMaxQueuedScripts) return false;
        m_queue.push_back({std::move(steps), false});
        // Done under the same lock as the insertion, so the worker cannot report idle between the
        // two.
        ResetEvent(m_hIdle);
    }
    SetEvent(m_hWork);
    return true;
}

// Does not apply the script limit, as losing a release would leave the touch down. Merging touches
// only the last entry, so the order of press, moves and release holds: three moves behind a
// waiting press leave one move with the newest position.
bool TouchDriver::QueuePointer(const TouchStep& step) {
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        if (!m_bRunning) return false;
        // A move waiting behind another only updates it: the pointer may move faster than packets go.
        // A press or a release is never dropped or merged.
        if (step.type == TOUCH_TYPE_CONTACT && !m_queue.empty() && m_queue.back().pointer &&
            m_queue.back().steps.front().type == TOUCH_TYPE_CONTACT)
            m_queue.back().steps.front() = step;
        else
            m_queue.push_back({{step}, true});
        ResetEvent(m_hIdle);
    }
    SetEvent(m_hWork);
    return true;
}

size_t TouchDriver::QueuedScripts() const {
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queue.size();
}

// Returns once the worker has found the queue empty after its last packet and pause, or when Stop
// is called.
void TouchDriver::WaitIdle() {
    if (m_hIdle) WaitForSingleObject(m_hIdle, INFINITE);
}

DWORD TouchDriver::WorkerProc(LPVOID self) {
    static_cast<TouchDriver*>(self)->Worker();
    return 0;
}

// Returns false when the worker has to end. True with an empty script means that there is nothing
// to do; idle is set under the lock that saw the empty queue, so no script can slip in between.
bool TouchDriver::NextScript(std::vector<TouchStep>* script, bool* pointer) {
    std::lock_guard<std::mutex> g(m_queueLock);
    if (!m_bRunning) return false;
    if (m_queue.empty()) {
        script->clear();
        SetEvent(m_hIdle);
        return true;
    }
    *script = std::move(m_queue.front().steps);
    *pointer = m_queue.front().pointer;
    m_queue.pop_front();
    return true;
}

void TouchDriver::Worker() {
    std::vector<TouchStep> script;
    bool pointer = false;
    bool delivered = false;
    DWORD lastPacket = 0;
    for (;;) {
        if (!NextScript(&script, &pointer)) return;
        if (script.empty()) {
            // Work queued after NextScript looked leaves this auto-reset event set, so the wait
            // ends at once and nothing is missed. Several signals may fold into one, since the
            // loop empties the queue before it waits again.
            WaitForSingleObject(m_hWork, INFINITE);
            continue;
        }
        // The display's pointer packets come one by one, also while the worker waits for work: one
        // sooner than kMinPacketGapMs after the packet before waits for the rest of the gap.
        if (pointer && delivered) {
            // The unsigned difference survives the wrap of the tick counter: 0x10 minus 0xFFFFFFF0
            // is 32 ms.
            const DWORD since = GetTickCount() - lastPacket;
            if (since < kMinPacketGapMs &&
                WaitForSingleObject(m_hStop, kMinPacketGapMs - since) == WAIT_OBJECT_0)
                return;
        }
        for (size_t i = 0; i < script.size(); ++i) {
            const TouchStep& s = script[i];
            Deliver(s);
            delivered = true;
            lastPacket = GetTickCount();
            // The program copies the record when it handles the event: give it time before the next,
            // also before the first packet of a script that is waiting already.
            DWORD pause = s.delayAfterMs;
            if (pause < kMinPacketGapMs && (i + 1 < script.size() || QueuedScripts() > 0))
                pause = kMinPacketGapMs;
            // Pausing on the stop event instead of sleeping lets Stop cut even a long pause short.
            if (pause && WaitForSingleObject(m_hStop, pause) == WAIT_OBJECT_0) return;
        }
    }
}

// Returns true when the step was queued; the window then gets its mouse message from Deliver.
// False means that the event was not taken as a touch.
bool TouchDriver::OnPointer(UINT msg, WPARAM wParam, POINT pt) {
    // Through the worker, which spaces the packets: X gives a click's press and release within
    // microseconds, and the release written at once would overwrite the press before it was read.
    switch (msg) {
    case WM_LBUTTONDOWN:
        return QueuePointer({TOUCH_TYPE_PRESS, TOUCH_AREA_SCREEN, int(pt.x), int(pt.y), 0});
    case WM_LBUTTONUP:
        return QueuePointer({TOUCH_TYPE_RELEASE, TOUCH_AREA_SCREEN, int(pt.x), int(pt.y), 0});
    case WM_MOUSEMOVE:
        if (!(wParam & MK_LBUTTON)) return false; // hover: no touch
        return QueuePointer({TOUCH_TYPE_CONTACT, TOUCH_AREA_SCREEN, int(pt.x), int(pt.y), 0});
    default:
        return false;
    }
}

namespace {

int Queue(TouchDriver& driver, std::vector<TouchStep> steps, const std::string& done, std::string* reply) {
    if (!driver.Play(std::move(steps))) {
        *reply = "touch queue full (" + std::to_string(TouchDriver::kMaxQueuedScripts) +
                 " waiting), try again later\n";
        return CTL_FAILED;
    }
    *reply = done;
    return CTL_OK;
}

} // namespace

// Tries the forms one after the other by word count and first word. Coordinates must lie on the
// screen, so on a width of 800 an X of 800 is refused and ends in the usage text.
int RunTouchCommand(TouchDriver& driver, const std::vector<std::string>& args, std::string* reply) {
    if (args.size() == 1 && args[0] == "queue") {
        *reply = "queued " + std::to_string(driver.QueuedScripts()) + "\n";
        return CTL_OK;
    }
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    int v[5];
    if (args.size() == 2 && ParseInt(args[0], 0, w - 1, &v[0]) && ParseInt(args[1], 0, h - 1, &v[1])) {
        return Queue(driver, TouchDriver::TapScript(v[0], v[1]), "touched " + args[0] + "," + args[1] + "\n",
                     reply);
    }
    if (args.size() == 6 && args[0] == "drag" && ParseInt(args[1], 0, w - 1, &v[0]) &&
        ParseInt(args[2], 0, h - 1, &v[1]) && ParseInt(args[3], 0, w - 1, &v[2]) &&
        ParseInt(args[4], 0, h - 1, &v[3]) && ParseInt(args[5], 1, 10000, &v[4])) {
        return Queue(driver, TouchDriver::DragScript(v[0], v[1], v[2], v[3], static_cast<DWORD>(v[4])),
                     "dragged\n", reply);
    }
    if (args.size() == 10 && args[0] == "pinch") {
        int p[9];
        bool ok = true;
        // The eight numbers alternate between x and y, so even places are limited by the width and
        // odd ones by the height: place 2 is BX, place 3 is BY.
        for (int i = 0; i < 8 && ok; ++i)
            ok = ParseInt(args[1 + i], 0, (i % 2 ? h : w) - 1, &p[i]);
        if (ok && ParseInt(args[9], 1, 10000, &p[8]))
            return Queue(driver,
                         TouchDriver::PinchScript(POINT{p[0], p[1]}, POINT{p[2], p[3]}, POINT{p[4], p[5]},
                                                  POINT{p[6], p[7]}, static_cast<DWORD>(p[8])),
                         "pinched\n", reply);
    }
    if (args.size() == 3 && args[0] == "doubletap" && ParseInt(args[1], 0, w - 1, &v[0]) &&
        ParseInt(args[2], 0, h - 1, &v[1])) {
        return Queue(driver, TouchDriver::DoubleTapScript(v[0], v[1], kDoubleTapGapMs), "double tapped\n",
                     reply);
    }
    *reply =
        "usage: touch X Y | touch drag X1 Y1 X2 Y2 MS | touch pinch AX AY BX BY CX CY DX DY MS"
        " (fingers from A, B to C, D) | touch doubletap X Y | touch queue (screen pixels, MS 1..10000)\n";
    return CTL_USAGE;
}

int RunTouchKeyCommand(TouchDriver& driver, const std::vector<std::string>& args, std::string* reply) {
    std::vector<TouchStep> steps;
    if (args.size() != 1 || !TouchDriver::TouchKeyScript(args[0], &steps)) {
        *reply = "usage: touchkey NAME (" + TouchKeyNames() + ")\n";
        return CTL_USAGE;
    }
    return Queue(driver, std::move(steps), "touched key " + args[0] + "\n", reply);
}

TouchRecalibrator::TouchRecalibrator() = default;

TouchRecalibrator::~TouchRecalibrator() {
    Stop();
}

bool TouchRecalibrator::Start() {
    if (m_hThread) return true;
    m_hReset = CreateEvent(nullptr, FALSE, FALSE, u"RESET_TOUCH_EVENT_NAME");
    m_hFeedback = CreateEvent(nullptr, FALSE, FALSE, u"RESET_TOUCH_FEEDBACK_EVENT_NAME");
    // Manual-reset, because the worker looks at it in two places and a stop must be seen in
    // either.
    m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (m_hReset && m_hFeedback && m_hStop)
        m_hThread = CreateThread(nullptr, 0, &WorkerProc, this, 0, nullptr);
    if (!m_hThread) {
        // Also closes the events that were created before the failure, so a later Start begins
        // afresh.
        Stop();
        return false;
    }
    return true;
}

// Copes with a half-finished Start and with a second call: each handle is tested, and cleared once
// closed. The events are closed after the thread that waits on them has ended.
void TouchRecalibrator::Stop() {
    if (m_hStop) SetEvent(m_hStop);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    for (HANDLE* h : {&m_hReset, &m_hFeedback, &m_hStop})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
}

// Counts from the next request on; one already in its pause keeps the answer it took at its
// beginning.
void TouchRecalibrator::SetAnswer(Answer answer, DWORD errorCode) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answer = answer;
    m_dwError = errorCode;
}

int TouchRecalibrator::Requests() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nRequests;
}

DWORD TouchRecalibrator::WorkerProc(LPVOID p) {
    auto* self = static_cast<TouchRecalibrator*>(p);
    // The stop event is first, as the lowest index wins when both are set. Any result other than
    // the reset event, a failed wait included, ends the thread.
    HANDLE waits[2] = {self->m_hStop, self->m_hReset};
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        Answer answer;
        DWORD error;
        {
            std::lock_guard<std::mutex> g(self->m_lock);
            // Counted before the answer is chosen, so a request that stays silent is in the number
            // too.
            ++self->m_nRequests;
            answer = self->m_answer;
            error = self->m_dwError;
        }
        // Plays the time a calibration takes and is also a place where Stop can end the thread.
        // Reset signals that arrive meanwhile fold into a single further request.
        if (WaitForSingleObject(self->m_hStop, kRecalibrateMs) == WAIT_OBJECT_0) return 0;
        if (answer == Answer::Silent) continue;
        // The result is set before the signal: kFinished on success, otherwise the error code
        // given to SetAnswer.
        SetEventData(self->m_hFeedback, answer == Answer::Finished ? kFinished : error);
        SetEvent(self->m_hFeedback);
    }
}

} // namespace sim
