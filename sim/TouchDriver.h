// The virtual unit's touch driver: for a touch at a screen point it writes the 36-byte packet into
// "TOUCH_SHARE_MEM_NAME", sets "TOUCH_EVENT_NAME" and, for the screen, posts the mouse message to
// the window under the point (the window under the press keeps the touch until the release). The
// touch-key areas beside the screen (2 to 4) produce packets only. Pointer input of the X display
// takes the same path while the driver runs. The worker that plays scripts is a platform thread
// whose pauses are waits on the platform clock, so a test on the virtual clock steps it.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "devices/TouchObject.h"
#include "platform/Windows.h"

namespace sim {

struct TouchStep {
    BYTE type; // TOUCH_TYPE_*
    BYTE area;
    int x, y;
    DWORD delayAfterMs;
    bool second = false; // a second finger at (x2, y2)
    int x2 = 0, y2 = 0;
};

// A named touch key of the unit (model 5 layout): its area and a point inside it.
struct TouchKeyPoint {
    const char* name;
    BYTE area;
    int x, y;
};
const TouchKeyPoint* FindTouchKey(const std::string& name);
std::string TouchKeyNames();

class TouchDriver {
  public:
    TouchDriver();
    ~TouchDriver();
    TouchDriver(const TouchDriver&) = delete;
    TouchDriver& operator=(const TouchDriver&) = delete;

    // The shared record and the event exist; false with a log line when they could not be made.
    bool IsReady() const { return m_pView != nullptr && m_hEvent != nullptr; }
    // The worker that plays scripts, and the display's pointer input through this driver.
    void Start();
    void Stop();

    // One packet now: record, event, and the mouse message of a screen touch (of the first finger).
    void Deliver(BYTE type, BYTE area, int x, int y);
    void Deliver(const TouchStep& step);

    // Scripts played by the worker with their pauses (platform clock).
    static std::vector<TouchStep> TapScript(int x, int y);
    static std::vector<TouchStep> DragScript(int x1, int y1, int x2, int y2, DWORD ms);
    // Two fingers from (a, b) to (c, d) over ms: the first finger goes down alone, the second joins,
    // both move in steps, and the release carries the first finger only.
    static std::vector<TouchStep> PinchScript(POINT a, POINT b, POINT c, POINT d, DWORD ms);
    // Two taps at one point, the second starting gapMs after the first release.
    static std::vector<TouchStep> DoubleTapScript(int x, int y, DWORD gapMs);
    // Null for an unknown name; "swipe" is the slide from volume up to volume down.
    static bool TouchKeyScript(const std::string& name, std::vector<TouchStep>* out);
    // A script waits its turn behind the ones still playing; at most kMaxQueuedScripts wait. False
    // (nothing queued) when the queue is full or the driver is stopped.
    static constexpr size_t kMaxQueuedScripts = 64;
    bool Play(std::vector<TouchStep> steps);
    // Scripts waiting to be played (the one playing not counted).
    size_t QueuedScripts() const;
    // Blocks until every queued script has been played (tests on the real clock; on the virtual one
    // the test advances the clock through the scripts' pauses instead).
    void WaitIdle();

    // Pointer input of the X display at a screen point: queued behind the scripts, outside their
    // limit, each packet at least kMinPacketGapMs after the one before (moves waiting merge).
    bool OnPointer(UINT msg, WPARAM wParam, POINT pt);
    static constexpr DWORD kMinPacketGapMs = 15;

  private:
    static DWORD WorkerProc(LPVOID self);
    void Worker();
    // The next script to play and whether it is a pointer packet, or false when the driver stops
    // (idle marked when none waits).
    bool NextScript(std::vector<TouchStep>* script, bool* pointer);
    bool QueuePointer(const TouchStep& step);

    std::mutex m_deliverLock;
    HANDLE m_hMapping = nullptr;
    BYTE* m_pView = nullptr;
    HANDLE m_hEvent = nullptr;
    HWND m_hCapture = nullptr; // the window under the press
    bool m_bDown = false;

    // Held only to change the queue and the flags, never across a wait.
    mutable std::mutex m_queueLock;
    struct Queued {
        std::vector<TouchStep> steps;
        bool pointer; // one packet of the display's pointer
    };
    std::deque<Queued> m_queue;
    bool m_bRunning = false;
    HANDLE m_hWork = nullptr; // auto-reset: a script was queued, or the driver stops
    HANDLE m_hStop = nullptr; // manual-reset: set while stopped; ends a pause at once
    HANDLE m_hIdle = nullptr; // manual-reset: nothing queued and nothing playing
    HANDLE m_hWorker = nullptr;
};

// "touch X Y", "touch drag X1 Y1 X2 Y2 MS", "touch pinch AX AY BX BY CX CY DX DY MS" (fingers from
// A and B to C and D), "touch doubletap X Y", "touch queue" and "touchkey NAME" of unitctl. A touch
// that finds the queue full is refused (CTL_FAILED): clients faster than the playback lose taps
// instead of growing the queue without end.
int RunTouchCommand(TouchDriver& driver, const std::vector<std::string>& args, std::string* reply);
int RunTouchKeyCommand(TouchDriver& driver, const std::vector<std::string>& args, std::string* reply);

// The touch driver's whole-unit recalibration: "RESET_TOUCH_EVENT_NAME" starts it; after
// kRecalibrateMs (platform clock) it answers on "RESET_TOUCH_FEEDBACK_EVENT_NAME" with event data 5
// (finished) or an error code, or it stays silent, as the test or unitctl sets it.
class TouchRecalibrator {
  public:
    enum class Answer { Finished, Error, Silent };
    static constexpr DWORD kRecalibrateMs = 2000;
    static constexpr DWORD kFinished = 5;

    TouchRecalibrator();
    ~TouchRecalibrator();
    TouchRecalibrator(const TouchRecalibrator&) = delete;
    TouchRecalibrator& operator=(const TouchRecalibrator&) = delete;
    bool Start();
    void Stop();
    void SetAnswer(Answer answer, DWORD errorCode = 0);
    // Recalibrations asked for since the start.
    int Requests() const;

  private:
    static DWORD WorkerProc(LPVOID self);
    HANDLE m_hReset = nullptr, m_hFeedback = nullptr, m_hStop = nullptr, m_hThread = nullptr;
    mutable std::mutex m_lock;
    Answer m_answer = Answer::Finished;
    DWORD m_dwError = 0;
    int m_nRequests = 0;
};

} // namespace sim
