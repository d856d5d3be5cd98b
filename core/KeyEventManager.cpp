/*
 * Runs a small state machine per registered key: OnPress and OnRelease move it from the key
 * source's side, timer callbacks from the multimedia timer thread, and both meet under one
 * critical section. A non-zero timer id in an entry means that deadline is still open, and
 * clearing it is how one side tells the other that the matter is settled. Each event passes
 * through Fire, which drops those the key's definition does not enable. Init has to run before the
 * registrations, because an entry takes its window and message when it is registered.
 */
#include "core/KeyEventManager.h"

#include <array>

#include "core/KeyCodes.h"

namespace {

// Short aliases that keep a table row on one line; R | P | RP | S | L, for instance, is 1 + 2 + 4
// + 8 + 16 = 31.
constexpr DWORD R = KEY_EVENT_RELEASE;
constexpr DWORD P = KEY_EVENT_PRESS;
constexpr DWORD RP = KEY_EVENT_REPEAT;
constexpr DWORD S = KEY_EVENT_SHORT_PRESS;
constexpr DWORD L = KEY_EVENT_LONG_PRESS;
constexpr DWORD D = KEY_EVENT_DOUBLE_PRESS;

// An entry's timers, in the order of the timer kinds.
std::array<UINT*, 3> TimersOf(KeyEventEntry& e) {
    // EntryOfTimerLocked indexes this array with a TimerKind, so the order must stay repeat, long
    // press, double press; swapped slots would make expiries miss their entry and be dropped.
    return {&e.idRepeatTimer, &e.idLongPressTimer, &e.idDoublePressTimer};
}

// Created before main: key sources may report keys as soon as they run.
CKeyEventManager& g_keyEventManagerAtStart = CKeyEventManager::GetInstance();

} // namespace

// key id, code, reserved, events, repeat ms, long-press ms, double-press ms, callback, parameter
const KeyEventDefinition g_keyEventDefinitions[] = {
    {KEY_ID_VOLDOWN, KEY_CODE_VOLUME_DOWN, 0, R | P | RP, 150, 600, 0, nullptr, 0},
    {KEY_ID_VOLUP, KEY_CODE_VOLUME_UP, 0, R | P | RP, 150, 600, 0, nullptr, 0},
    {KEY_ID_MUTE, KEY_CODE_MUTE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_PREV, KEY_CODE_PREVIOUS, 0, R | P | RP | S | L, 200, 800, 0, nullptr, 0},
    {KEY_ID_NEXT, KEY_CODE_NEXT, 0, R | P | RP | S | L, 200, 800, 0, nullptr, 0},
    {KEY_ID_BAND, KEY_CODE_BAND, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_CALL, KEY_CODE_ANSWER, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_HANGUP, KEY_CODE_HANGUP, 0, R | P | S | L, 150, 600, 0, nullptr, 0},
    {KEY_ID_VOICE, KEY_CODE_VOICE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_NAV, KEY_CODE_NAVI, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_MODE, KEY_CODE_MODE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_POWER, KEY_CODE_POWER, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_HOME, KEY_CODE_HOME, 0, R | P | S | D, 0, 1000, 500, nullptr, 0},
    {KEY_ID_PLAY, KEY_CODE_PLAY, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_RESUME, KEY_CODE_RESUME, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_STOP, KEY_CODE_STOP, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_PAUSE, KEY_CODE_PAUSE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_BAR_PREV, KEY_CODE_PREVIOUS, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {KEY_ID_BAR_NEXT, KEY_CODE_NEXT, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {KEY_ID_MUTE_C, KEY_CODE_MUTE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_BAR_ANSWER, KEY_CODE_ANSWER, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_BAR_HANGUP, KEY_CODE_HANGUP, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_BAR_TRANSFER, KEY_CODE_AUDIO_TRANSFER, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_PHONE_B, KEY_CODE_PHONE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_NEXT_B, KEY_CODE_NEXT, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {KEY_ID_PREV_B, KEY_CODE_PREVIOUS, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {KEY_ID_VOLDOWN_B, KEY_CODE_VOLUME_DOWN, 0, P | RP, 150, 600, 0, nullptr, 0},
    {KEY_ID_VOLUP_B, KEY_CODE_VOLUME_UP, 0, P | RP, 150, 600, 0, nullptr, 0},
    {KEY_ID_SPEECH, KEY_CODE_SPEECH, 0, R | P | S | L, 0, 600, 0, nullptr, 0},
    {KEY_ID_KNOBDOWN, KEY_CODE_VOLUME_DOWN, 0, P, 150, 600, 0, nullptr, 0},
    {KEY_ID_KNOBUP, KEY_CODE_VOLUME_UP, 0, P, 150, 600, 0, nullptr, 0},
    {KEY_ID_HOMEPAGE, KEY_CODE_HOMEPAGE, 0, R | P | S | L, 0, 1000, 500, nullptr, 0},
    {KEY_ID_RADIO, KEY_CODE_RADIO, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_NAV_B, KEY_CODE_NAVI, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_MUTE_B, KEY_CODE_MUTE, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_DISPLAY, KEY_CODE_BACKLIGHT, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
    {KEY_ID_PREV_C, KEY_CODE_PREVIOUS, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {KEY_ID_NEXT_C, KEY_CODE_NEXT, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {KEY_ID_VOLDOWN_C, KEY_CODE_VOLUME_DOWN, 0, P | RP, 150, 600, 0, nullptr, 0},
    {KEY_ID_VOLUP_C, KEY_CODE_VOLUME_UP, 0, P | RP, 150, 600, 0, nullptr, 0},
    {KEY_ID_HOMEPAGE_B, KEY_CODE_HOMEPAGE, 0, R | P | S, 0, 600, 0, nullptr, 0},
    {KEY_ID_POWER_B, KEY_CODE_POWER, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_HOMEPOWER, KEY_CODE_HOME_POWER, 0, R | P | S | L | D, 0, 1000, 500, nullptr, 0},
    {KEY_ID_SCREEN, KEY_CODE_POWER_SCREEN, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
    {KEY_ID_BACK, KEY_CODE_BACK, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_MUTELONG, KEY_CODE_MUTE_SCREEN, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
    {KEY_ID_VOL15, KEY_CODE_VOLUME_15, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_EJECT, KEY_CODE_JUMP_BACK, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_JUMP_FORWARD, KEY_CODE_JUMP_FORWARD, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_SETUP, KEY_CODE_SETUP, 0, R | P, 0, 0, 0, nullptr, 0},
    {KEY_ID_PHONE, KEY_CODE_PHONE, 0, R | P | S | L, 150, 600, 0, nullptr, 0},
    {KEY_ID_SNAPSHOT, KEY_CODE_POWER_OFF, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
};
// Counted here because the header declares the array without a bound, so sizeof cannot work
// elsewhere.
const int g_nKeyEventDefinitions = sizeof(g_keyEventDefinitions) / sizeof(g_keyEventDefinitions[0]);
// Adding or removing a row stops the build until this number is changed too.
static_assert(sizeof(g_keyEventDefinitions) / sizeof(g_keyEventDefinitions[0]) == 52);

CKeyEventManager& CKeyEventManager::GetInstance() {
    // Never destroyed: timer callbacks may still be on their way at exit.
    static CKeyEventManager* s_instance = new CKeyEventManager;
    return *s_instance;
}

CKeyEventManager::CKeyEventManager() {
    InitializeCriticalSection(&m_cs);
}

// Timers are stopped before the map is cleared, since their ids are kept nowhere but in the
// entries.
CKeyEventManager::~CKeyEventManager() {
    EnterCriticalSection(&m_cs);
    for (auto& [key, e] : m_entries)
        for (UINT* id : TimersOf(e))
            KillTimer(*id);
    m_entries.clear();
    LeaveCriticalSection(&m_cs);
    DeleteCriticalSection(&m_cs);
}

// Both fields change under the lock, so a registration on another thread cannot pair a new window
// with an old message. Entries already registered keep their former target until they are
// registered again.
void CKeyEventManager::Init(HWND hWnd, UINT uMsg) {
    EnterCriticalSection(&m_cs);
    m_hWnd = hWnd;
    m_uMsg = uMsg;
    LeaveCriticalSection(&m_cs);
}

// Registering a key id twice keeps the later definition. The new entry starts idle, with no timers
// and not pressed, even if the key is being held at that moment.
void CKeyEventManager::Register(const KeyEventDefinition& def) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(def.dwKeyId);
    if (it != m_entries.end()) {
        // A replaced entry's timers must not act on the new one.
        for (UINT* id : TimersOf(it->second))
            KillTimer(*id);
        m_entries.erase(it);
    }
    KeyEventEntry e{};
    e.def = def;
    e.hWnd = m_hWnd;
    e.uMsg = m_uMsg;
    m_entries.emplace(def.dwKeyId, e);
    LeaveCriticalSection(&m_cs);
}

// The lock is taken per row, not for the whole table, so key events can be handled between two
// rows.
void CKeyEventManager::RegisterArray(const KeyEventDefinition* defs, int count) {
    if (!defs) return;
    for (int i = 0; i < count; ++i)
        Register(defs[i]);
}

// A null out just asks whether the key is registered; when it is not, *out stays untouched.
bool CKeyEventManager::GetEntry(DWORD keyId, KeyEventEntry* out) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(keyId);
    bool found = it != m_entries.end();
    if (found && out) *out = it->second;
    LeaveCriticalSection(&m_cs);
    return found;
}

// Callers need not test the mask themselves. The message is posted, not sent, so holding the lock
// here cannot wait on the window's thread. Without a window or a message number, the callback
// alone is served.
void CKeyEventManager::Fire(const KeyEventEntry& entry, DWORD event) {
    if (!(entry.def.dwEvents & event)) return;
    if (entry.hWnd && entry.uMsg)
        PostMessage(entry.hWnd, entry.uMsg, entry.def.dwCode, static_cast<LPARAM>(event));
    if (entry.def.pfnCallback) entry.def.pfnCallback(entry.def.dwCode, event, entry.def.dwCallbackParam);
}

// Call with the lock held: even a timer that expires at once then waits in OnTimer until the
// caller has stored the returned id, and so can be matched to its entry.
UINT CKeyEventManager::StartTimer(DWORD delay, UINT flags, LPTIMECALLBACK proc) {
    // 0 on failure (a zero delay included): that event is then not raised for this press.
    return timeSetEvent(delay, 1, proc, reinterpret_cast<DWORD_PTR>(this), flags | TIME_CALLBACK_FUNCTION);
}

// Zeroing the id matters as much as stopping the timer: a callback already under way no longer
// finds its entry, and a second call does nothing.
void CKeyEventManager::KillTimer(UINT& id) {
    if (id) timeKillEvent(id);
    id = 0;
}

void CKeyEventManager::OnPress(DWORD keyId) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(keyId);
    // A source that reports a held key again and again yields one press; the key must be released
    // before the next counts.
    if (it == m_entries.end() || it->second.bPressed) {
        LeaveCriticalSection(&m_cs);
        return;
    }
    KeyEventEntry& e = it->second;
    const KeyEventDefinition& d = e.def;
    e.bPressed = 1;
    Fire(e, KEY_EVENT_PRESS);

    // Repeats begin at the long-press deadline if the key has one, otherwise after the first
    // repeat interval.
    if (d.dwEvents & KEY_EVENT_REPEAT) {
        if (d.dwLongPressDelay) {
            if (!e.idLongPressTimer)
                e.idLongPressTimer = StartTimer(d.dwLongPressDelay, TIME_ONESHOT, &LongPressProc);
        } else if (!e.idRepeatTimer) {
            e.idRepeatTimer = StartTimer(d.dwRepeatInterval, TIME_PERIODIC, &RepeatProc);
        }
    }
    // The long-press timer also measures short presses, so keys with either event need it. The id
    // test keeps a key that repeats as well from starting a second timer over the first.
    if ((d.dwEvents & (KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS)) && !e.idLongPressTimer)
        e.idLongPressTimer = StartTimer(d.dwLongPressDelay, TIME_ONESHOT, &LongPressProc);

    // The first press opens a window and a second inside it is the double press. With a 500 ms
    // interval, presses at 0 and 300 ms give a double; presses at 0 and 700 ms are two separate
    // ones. The first press's short press is not held back, so it can precede the double.
    if (d.dwEvents & KEY_EVENT_DOUBLE_PRESS) {
        if (e.idDoublePressTimer) {
            KillTimer(e.idDoublePressTimer);
            // Keeps the release of this second press from adding a short press; the next press
            // that opens a window clears it.
            e.bSecondPress = 1;
            Fire(e, KEY_EVENT_DOUBLE_PRESS);
        } else {
            e.bSecondPress = 0;
            e.idDoublePressTimer = StartTimer(d.dwDoublePressInterval, TIME_ONESHOT, &DoublePressProc);
        }
    }
    LeaveCriticalSection(&m_cs);
}

// The double-press timer is deliberately absent from the timers stopped here: its window must
// outlast the release for a second press to fall into it, and a cancelled release leaves it open
// too.
void CKeyEventManager::OnRelease(DWORD keyId, BOOL cancel) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(keyId);
    if (it == m_entries.end()) {
        LeaveCriticalSection(&m_cs);
        return;
    }
    KeyEventEntry& e = it->second;
    // Goes out ahead of the short press, so receivers see release first, then short press.
    if (!cancel) Fire(e, KEY_EVENT_RELEASE);
    KillTimer(e.idRepeatTimer);
    if (e.idLongPressTimer) {
        // Still pending under the lock: the expiry has not decided, so this press is a short one.
        KillTimer(e.idLongPressTimer);
        if ((e.def.dwEvents & KEY_EVENT_SHORT_PRESS) && !cancel && !e.bSecondPress)
            Fire(e, KEY_EVENT_SHORT_PRESS);
    }
    e.bPressed = 0;
    LeaveCriticalSection(&m_cs);
}

// Call with the lock held, and use the pointer only while holding it. Zero is refused because idle
// slots contain 0 and would match the wrong key.
KeyEventEntry* CKeyEventManager::EntryOfTimerLocked(TimerKind kind, UINT id) {
    if (!id) return nullptr;
    for (auto& [key, e] : m_entries)
        if (*TimersOf(e)[static_cast<size_t>(kind)] == id) return &e;
    return nullptr;
}

// Timer callbacks of all three kinds end here; the id, not the key, is all they know, so the entry
// is looked up again.
void CKeyEventManager::OnTimer(TimerKind kind, UINT id) {
    EnterCriticalSection(&m_cs);
    // A timer no entry holds any more was stopped (or its entry replaced) while this callback
    // was on its way: the release or the new registration has decided already.
    KeyEventEntry* e = EntryOfTimerLocked(kind, id);
    if (!e) {
        LeaveCriticalSection(&m_cs);
        return;
    }
    const KeyEventDefinition& d = e->def;
    switch (kind) {
    case kRepeat:
        Fire(*e, KEY_EVENT_REPEAT);
        break;
    // Clearing the id marks the deadline as passed, so the later release raises no short press. A
    // key with short but no long press enabled, held past its delay, therefore yields neither.
    case kLongPress:
        Fire(*e, KEY_EVENT_LONG_PRESS);
        KillTimer(e->idLongPressTimer);
        // The first repeat comes with the deadline itself, not one interval later: with 800 ms
        // delay and 200 ms interval, repeats fall at about 800, 1000 and 1200 ms until release.
        if (d.dwEvents & KEY_EVENT_REPEAT) {
            Fire(*e, KEY_EVENT_REPEAT);
            if (!e->idRepeatTimer)
                e->idRepeatTimer = StartTimer(d.dwRepeatInterval, TIME_PERIODIC, &RepeatProc);
        } else if (e->idDoublePressTimer) {
            KillTimer(e->idDoublePressTimer); // a held key ends a double-press window
        }
        break;
    case kDoublePress:
        KillTimer(e->idDoublePressTimer);
        e->bSecondPress = 0;
        break;
    }
    LeaveCriticalSection(&m_cs);
}

// Static because the timer API takes a plain function; user carries the manager that StartTimer
// passed, and the procedure itself supplies the timer kind.
void CKeyEventManager::RepeatProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CKeyEventManager*>(user)->OnTimer(kRepeat, id);
}

void CKeyEventManager::LongPressProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CKeyEventManager*>(user)->OnTimer(kLongPress, id);
}

void CKeyEventManager::DoublePressProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CKeyEventManager*>(user)->OnTimer(kDoublePress, id);
}
