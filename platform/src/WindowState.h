// Inside the window manager: its state and what its parts (window objects in Window.cpp, messages
// and queues in WindowMessages.cpp, painting in WindowPaint.cpp, the X11 glue in WindowX11.cpp)
// call of each other. Functions named ...Locked run with L() held; the others take it themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Window.h"
#include "platform/detail/Handle.h"
#include "platform/detail/Wait.h"
#include "WindowInternal.h"

#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_TLW_WITH_WSCHILD 1406L

namespace plat::wm {

struct ThreadQueue;
struct Window;
using QueuePtr = std::shared_ptr<ThreadQueue>;
using WindowPtr = std::shared_ptr<Window>;

struct SentRecord {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool started = false;
    bool done = false;
    bool destroyRequest = false; // destroy hwnd on its owner thread
    bool eraseRequest = false;   // erase hwnd, shown or resized by another thread, on its owner thread
    bool fromOtherThread = true;
    DWORD peerPid = 0;             // sent over the window bus by this process
    std::shared_ptr<void> payload; // what lParam points into, alive as long as the record
};
using SentPtr = std::shared_ptr<SentRecord>;

struct PostedRecord {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LParamDeleter deleter;
    DWORD time;
    DWORD peerPid = 0;
};

struct TimerRecord {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;
};

struct ThreadQueue {
    DWORD threadId = 0;
    bool alive = true;
    bool wakeup = false; // timers changed: a waiting GetMessage recomputes its timeout
    std::deque<SentPtr> sent;
    std::deque<PostedRecord> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<TimerRecord> timers;
    std::vector<HWND> paintList;
    int handlingSent = 0;
    std::shared_ptr<Waitable> input; // signalled while something can be retrieved
    UINT_PTR nextThreadTimer = 0x7F00;
};

struct WindowClassRecord {
    std::u16string name;
    WNDCLASS wc;
    ATOM atom;
};

struct Window {
    HWND hwnd = nullptr;
    std::u16string className;
    std::u16string title;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, w = 0, h = 0; // relative to the parent
    HWND parent = nullptr;
    std::vector<HWND> children; // front first
    QueuePtr queue;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    bool destroyed = false;
    bool needsPaint = false;
    RECT update{};
    // An erase asked for with the update area: WM_ERASEBKGND still to be sent, and the background
    // not erased yet (what BeginPaint reports in PAINTSTRUCT.fErase).
    bool eraseToSend = false;
    bool eraseUndone = false;
    HBRUSH background = nullptr; // the class's, what DefWindowProc erases with
    bool topmost = false;
    unsigned long xwin = 0;
    // A window of another program, known through its window bus connection: what is posted or
    // sent to it goes there, and it has no procedure, queue work or X window of its own here.
    std::shared_ptr<win::RemoteSink> remote;
    DWORD remotePid = 0;
};

struct State {
    std::unordered_map<uintptr_t, WindowPtr> windows;
    std::vector<HWND> topLevel; // z-order, front first
    uintptr_t nextHwnd = 0x00500000;
    std::vector<WindowClassRecord> classes;
    ATOM nextAtom = 0xC000;
    std::unordered_map<DWORD, QueuePtr> queues;
    std::unordered_map<std::u16string, UINT> registered;
    UINT nextRegistered = 0xC000;
    std::unordered_map<UINT, LParamDeleter> deleters;
    HWND foreground = nullptr;
    HWND focus = nullptr;
    std::unordered_map<uintptr_t, HWND> dcs;
    uintptr_t nextDc = 0x00D00000;
    DWORD lastMessageTime = 0;
};

struct Dropped {
    LParamDeleter deleter;
    LPARAM lParam;
};

State& S();
std::mutex& L();

// Window objects (Window.cpp).
std::u16string Lower(const WCHAR* s);
bool SameName(const std::u16string& a, const WCHAR* b);
WindowPtr FindLocked(HWND h);
WindowPtr Find(HWND h);
WindowPtr FindOrFail(HWND h);
bool VisibleLocked(const Window* w);
std::vector<unsigned long> SiblingXLocked(HWND parent);
void RaiseLocked(Window* w, bool bottom);
bool DestroyTree(const WindowPtr& w);

// Messages and queues (WindowMessages.cpp).
bool PaintableLocked(const ThreadQueue* q);
bool HasInputLocked(const ThreadQueue* q);
void NotifyLocked();
LParamDeleter DeleterForLocked(const PostedRecord& p);
void RunDropped(const std::vector<Dropped>& dropped);

void ThreadGone(const QueuePtr& q);

struct QueueHolder {
    QueuePtr q;
    ~QueueHolder() {
        if (q) ThreadGone(q);
    }
};
extern thread_local QueueHolder t_queue;
ThreadQueue* CurrentQueue();
QueuePtr CurrentQueuePtr();

// The process that sent the message being handled on this thread (0: this process).
extern thread_local DWORD t_peerPid;
// Posted messages of the window bus retrieved on this thread, until DispatchMessage takes them
// (a few, should a loop retrieve more than it dispatches).
struct RetrievedPeer {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    DWORD pid = 0;
};
constexpr size_t kMaxRetrievedPeer = 16;
extern thread_local std::deque<RetrievedPeer> t_retrievedPeer;

// Hands a message for another program's window to its connection; false when it was dropped
// (a message that may carry a pointer, an unknown registered number, a closed connection).
bool ForwardRemote(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp, DWORD peerPid = 0);
void HandleSent(ThreadQueue* q, const SentPtr& s);
bool HandleAllSent(ThreadQueue* q);
bool IsSelfOrDescendantLocked(HWND h, HWND ancestor);
bool MatchesLocked(HWND msgHwnd, UINT msg, HWND filter, UINT minMsg, UINT maxMsg);
void Fill(MSG* out, HWND h, UINT msg, WPARAM wp, LPARAM lp);
bool PeekCore(ThreadQueue* q, MSG* out, HWND filter, UINT minMsg, UINT maxMsg, bool remove);
DWORD TimerTimeoutLocked(const ThreadQueue* q);
bool WaitInput(ThreadQueue* q, DWORD timeout);
LRESULT SendCore(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout, bool* timedOut, DWORD peerPid = 0,
                 std::shared_ptr<void> payload = nullptr);
std::vector<HWND> TopLevelSnapshot();
BOOL PostCore(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LParamDeleter deleter, bool coalesceMoves);

// Painting (WindowPaint.cpp).
void InvalidateLocked(Window* w, const RECT* rc, bool erase);
void ValidateLocked(Window* w);
void InvalidateTreeLocked(Window* w, bool erase);
bool CallErase(const WindowPtr& w, HDC dc);
void EraseTaken(const WindowPtr& w);
void EraseNow(HWND root);

// The X11 glue (WindowX11.cpp).
// Screen origin of a window (sum of its and its ancestors' positions).
bool OriginLocked(const Window* w, LONG* ox, LONG* oy);
// The front-most visible window under the point (in h's parent's coordinates), h or a descendant.
HWND HitLocked(HWND h, LONG px, LONG py);

} // namespace plat::wm
