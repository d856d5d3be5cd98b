// Turns raw key transitions (a key id pressed, a key id released) into the events the user
// interface acts on: press, release, auto-repeat, short press, long press and double press, each
// with the timings of its key's definition, delivered as one posted message per event.
#pragma once

#include <map>

#include "platform/Windows.h"

// Event bits: a definition enables a set of them, every delivery carries exactly one.
enum KeyEventBit : DWORD {
    KEY_EVENT_RELEASE = 1,
    KEY_EVENT_PRESS = 2,
    KEY_EVENT_REPEAT = 4,
    KEY_EVENT_SHORT_PRESS = 8,
    KEY_EVENT_LONG_PRESS = 16,
    KEY_EVENT_DOUBLE_PRESS = 32,
};

// (delivered code, event bit, callback parameter). Runs on the UI thread or the timer thread with
// the service locked, so it must not wait for the UI thread.
typedef void (*KeyEventCallback)(DWORD code, DWORD event, DWORD_PTR param);

// One key id's definition, in the form of the registration table.
struct KeyEventDefinition {
    DWORD dwKeyId;
    DWORD dwCode; // sent as wParam
    DWORD dwReserved;
    DWORD dwEvents; // KeyEventBit set
    DWORD dwRepeatInterval;
    DWORD dwLongPressDelay;
    DWORD dwDoublePressInterval;
    KeyEventCallback pfnCallback;
    DWORD_PTR dwCallbackParam;
};

struct KeyEventEntry {
    KeyEventDefinition def;
    HWND hWnd;
    UINT uMsg;
    UINT idRepeatTimer;
    UINT idLongPressTimer;
    UINT idDoublePressTimer;
    BOOL bPressed;
    BOOL bSecondPress;
};

// The 52 definitions the application registers at start.
extern const KeyEventDefinition g_keyEventDefinitions[];
extern const int g_nKeyEventDefinitions;

class CKeyEventManager {
  public:
    // The process-wide service, created before main runs and never destroyed.
    static CKeyEventManager& GetInstance();

    // Tests make their own; a manager is destroyed only once no timer callback can still run.
    CKeyEventManager();
    ~CKeyEventManager();
    CKeyEventManager(const CKeyEventManager&) = delete;
    CKeyEventManager& operator=(const CKeyEventManager&) = delete;

    // Target copied into entries registered afterwards.
    void Init(HWND hWnd, UINT uMsg);
    void Register(const KeyEventDefinition& def);
    void RegisterArray(const KeyEventDefinition* defs, int count);
    void OnPress(DWORD keyId);
    // cancel non-zero: no release and no short press, the timers are stopped all the same.
    void OnRelease(DWORD keyId, BOOL cancel);

    // A copy of the entry of keyId; false without one.
    bool GetEntry(DWORD keyId, KeyEventEntry* out);

  private:
    enum TimerKind { kRepeat, kLongPress, kDoublePress };

    void Fire(const KeyEventEntry& entry, DWORD event);
    UINT StartTimer(DWORD delay, UINT flags, LPTIMECALLBACK proc);
    static void KillTimer(UINT& id);
    KeyEventEntry* EntryOfTimerLocked(TimerKind kind, UINT id);
    void OnTimer(TimerKind kind, UINT id);
    static void RepeatProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void LongPressProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void DoublePressProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    // Guards the entries against the timer thread: one press yields a short or a long press,
    // decided by whoever holds this first at the long-press deadline.
    CRITICAL_SECTION m_cs;
    std::map<DWORD, KeyEventEntry> m_entries;
    HWND m_hWnd = nullptr;
    UINT m_uMsg = 0;
};
