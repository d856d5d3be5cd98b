#include "core/KeyEventManager.h"

#include <array>

namespace {

constexpr DWORD R = KEY_EVENT_RELEASE;
constexpr DWORD P = KEY_EVENT_PRESS;
constexpr DWORD RP = KEY_EVENT_REPEAT;
constexpr DWORD S = KEY_EVENT_SHORT_PRESS;
constexpr DWORD L = KEY_EVENT_LONG_PRESS;
constexpr DWORD D = KEY_EVENT_DOUBLE_PRESS;

// An entry's timers, in the order of the timer kinds.
std::array<UINT*, 3> TimersOf(KeyEventEntry& e) {
    return {&e.idRepeatTimer, &e.idLongPressTimer, &e.idDoublePressTimer};
}

// Created before main: key sources may report keys as soon as they run.
CKeyEventManager& g_keyEventManagerAtStart = CKeyEventManager::GetInstance();

} // namespace

// key id, code, reserved, events, repeat ms, long-press ms, double-press ms, callback, parameter
const KeyEventDefinition g_keyEventDefinitions[] = {
    {32, 114, 0, R | P | RP, 150, 600, 0, nullptr, 0},
    {33, 115, 0, R | P | RP, 150, 600, 0, nullptr, 0},
    {34, 113, 0, R | P, 0, 0, 0, nullptr, 0},
    {35, 412, 0, R | P | RP | S | L, 200, 800, 0, nullptr, 0},
    {36, 407, 0, R | P | RP | S | L, 200, 800, 0, nullptr, 0},
    {37, 249, 0, R | P, 0, 0, 0, nullptr, 0},
    {38, 624, 0, R | P, 0, 0, 0, nullptr, 0},
    {39, 626, 0, R | P | S | L, 150, 600, 0, nullptr, 0},
    {40, 250, 0, R | P, 0, 0, 0, nullptr, 0},
    {41, 251, 0, R | P, 0, 0, 0, nullptr, 0},
    {42, 373, 0, R | P, 0, 0, 0, nullptr, 0},
    {43, 116, 0, R | P, 0, 0, 0, nullptr, 0},
    {44, 102, 0, R | P | S | D, 0, 1000, 500, nullptr, 0},
    {80, 207, 0, R | P, 0, 0, 0, nullptr, 0},
    {93, 255, 0, R | P, 0, 0, 0, nullptr, 0},
    {82, 128, 0, R | P, 0, 0, 0, nullptr, 0},
    {81, 119, 0, R | P, 0, 0, 0, nullptr, 0},
    {83, 412, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {84, 407, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {91, 113, 0, R | P, 0, 0, 0, nullptr, 0},
    {75, 624, 0, R | P, 0, 0, 0, nullptr, 0},
    {76, 626, 0, R | P, 0, 0, 0, nullptr, 0},
    {77, 627, 0, R | P, 0, 0, 0, nullptr, 0},
    {5, 625, 0, R | P, 0, 0, 0, nullptr, 0},
    {3, 407, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {4, 412, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {2, 114, 0, P | RP, 150, 600, 0, nullptr, 0},
    {1, 115, 0, P | RP, 150, 600, 0, nullptr, 0},
    {6, 628, 0, R | P | S | L, 0, 600, 0, nullptr, 0},
    {61, 114, 0, P, 150, 600, 0, nullptr, 0},
    {60, 115, 0, P, 150, 600, 0, nullptr, 0},
    {62, 172, 0, R | P | S | L, 0, 1000, 500, nullptr, 0},
    {63, 385, 0, R | P, 0, 0, 0, nullptr, 0},
    {64, 251, 0, R | P, 0, 0, 0, nullptr, 0},
    {65, 113, 0, R | P, 0, 0, 0, nullptr, 0},
    {66, 431, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
    {67, 412, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {68, 407, 0, R | P | RP | S | L, 200, 600, 0, nullptr, 0},
    {71, 114, 0, P | RP, 150, 600, 0, nullptr, 0},
    {72, 115, 0, P | RP, 150, 600, 0, nullptr, 0},
    {70, 172, 0, R | P | S, 0, 600, 0, nullptr, 0},
    {74, 116, 0, R | P, 0, 0, 0, nullptr, 0},
    {113, 629, 0, R | P | S | L | D, 0, 1000, 500, nullptr, 0},
    {114, 630, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
    {115, 631, 0, R | P, 0, 0, 0, nullptr, 0},
    {116, 632, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
    {117, 633, 0, R | P, 0, 0, 0, nullptr, 0},
    {45, 635, 0, R | P, 0, 0, 0, nullptr, 0},
    {46, 634, 0, R | P, 0, 0, 0, nullptr, 0},
    {51, 252, 0, R | P, 0, 0, 0, nullptr, 0},
    {52, 625, 0, R | P | S | L, 150, 600, 0, nullptr, 0},
    {119, 638, 0, R | P | S | L, 0, 1000, 0, nullptr, 0},
};
const int g_nKeyEventDefinitions = sizeof(g_keyEventDefinitions) / sizeof(g_keyEventDefinitions[0]);
static_assert(sizeof(g_keyEventDefinitions) / sizeof(g_keyEventDefinitions[0]) == 52);

CKeyEventManager& CKeyEventManager::GetInstance() {
    // Never destroyed: timer callbacks may still be on their way at exit.
    static CKeyEventManager* s_instance = new CKeyEventManager;
    return *s_instance;
}

CKeyEventManager::CKeyEventManager() {
    InitializeCriticalSection(&m_cs);
}

CKeyEventManager::~CKeyEventManager() {
    EnterCriticalSection(&m_cs);
    for (auto& [key, e] : m_entries)
        for (UINT* id : TimersOf(e))
            KillTimer(*id);
    m_entries.clear();
    LeaveCriticalSection(&m_cs);
    DeleteCriticalSection(&m_cs);
}

void CKeyEventManager::Init(HWND hWnd, UINT uMsg) {
    EnterCriticalSection(&m_cs);
    m_hWnd = hWnd;
    m_uMsg = uMsg;
    LeaveCriticalSection(&m_cs);
}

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

void CKeyEventManager::RegisterArray(const KeyEventDefinition* defs, int count) {
    if (!defs) return;
    for (int i = 0; i < count; ++i)
        Register(defs[i]);
}

bool CKeyEventManager::GetEntry(DWORD keyId, KeyEventEntry* out) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(keyId);
    bool found = it != m_entries.end();
    if (found && out) *out = it->second;
    LeaveCriticalSection(&m_cs);
    return found;
}

void CKeyEventManager::Fire(const KeyEventEntry& entry, DWORD event) {
    if (!(entry.def.dwEvents & event)) return;
    if (entry.hWnd && entry.uMsg)
        PostMessage(entry.hWnd, entry.uMsg, entry.def.dwCode, static_cast<LPARAM>(event));
    if (entry.def.pfnCallback) entry.def.pfnCallback(entry.def.dwCode, event, entry.def.dwCallbackParam);
}

UINT CKeyEventManager::StartTimer(DWORD delay, UINT flags, LPTIMECALLBACK proc) {
    // 0 on failure (a zero delay included): that event is then not raised for this press.
    return timeSetEvent(delay, 1, proc, reinterpret_cast<DWORD_PTR>(this), flags | TIME_CALLBACK_FUNCTION);
}

void CKeyEventManager::KillTimer(UINT& id) {
    if (id) timeKillEvent(id);
    id = 0;
}

void CKeyEventManager::OnPress(DWORD keyId) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(keyId);
    if (it == m_entries.end() || it->second.bPressed) {
        LeaveCriticalSection(&m_cs);
        return;
    }
    KeyEventEntry& e = it->second;
    const KeyEventDefinition& d = e.def;
    e.bPressed = 1;
    Fire(e, KEY_EVENT_PRESS);

    if (d.dwEvents & KEY_EVENT_REPEAT) {
        if (d.dwLongPressDelay) {
            if (!e.idLongPressTimer)
                e.idLongPressTimer = StartTimer(d.dwLongPressDelay, TIME_ONESHOT, &LongPressProc);
        } else if (!e.idRepeatTimer) {
            e.idRepeatTimer = StartTimer(d.dwRepeatInterval, TIME_PERIODIC, &RepeatProc);
        }
    }
    if ((d.dwEvents & (KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS)) && !e.idLongPressTimer)
        e.idLongPressTimer = StartTimer(d.dwLongPressDelay, TIME_ONESHOT, &LongPressProc);

    if (d.dwEvents & KEY_EVENT_DOUBLE_PRESS) {
        if (e.idDoublePressTimer) {
            KillTimer(e.idDoublePressTimer);
            e.bSecondPress = 1;
            Fire(e, KEY_EVENT_DOUBLE_PRESS);
        } else {
            e.bSecondPress = 0;
            e.idDoublePressTimer = StartTimer(d.dwDoublePressInterval, TIME_ONESHOT, &DoublePressProc);
        }
    }
    LeaveCriticalSection(&m_cs);
}

void CKeyEventManager::OnRelease(DWORD keyId, BOOL cancel) {
    EnterCriticalSection(&m_cs);
    auto it = m_entries.find(keyId);
    if (it == m_entries.end()) {
        LeaveCriticalSection(&m_cs);
        return;
    }
    KeyEventEntry& e = it->second;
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

KeyEventEntry* CKeyEventManager::EntryOfTimerLocked(TimerKind kind, UINT id) {
    if (!id) return nullptr;
    for (auto& [key, e] : m_entries)
        if (*TimersOf(e)[static_cast<size_t>(kind)] == id) return &e;
    return nullptr;
}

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
    case kLongPress:
        Fire(*e, KEY_EVENT_LONG_PRESS);
        KillTimer(e->idLongPressTimer);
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

void CKeyEventManager::RepeatProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CKeyEventManager*>(user)->OnTimer(kRepeat, id);
}

void CKeyEventManager::LongPressProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CKeyEventManager*>(user)->OnTimer(kLongPress, id);
}

void CKeyEventManager::DoublePressProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CKeyEventManager*>(user)->OnTimer(kDoublePress, id);
}
