// Inside the simulated Bluetooth stack: its state, the lock that guards it, and what the stack's
// core, its profiles, its entry points and its control commands call of each other. Functions
// marked "worker" run on the stack's worker thread, "under the lock" with S().cs held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bluetooth/BtStackTypes.h"
#include "platform/Windows.h"
#include "sim/bluetooth/VirtualPhone.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace btsim {

struct Bond {
    BYTE addr[6];
    std::string name;
    BYTE linkKey[16]; // the stack's own secret: kept in its file, never logged
};

struct Call {
    int state = 0; // stack state, 0 none
    int direction = 0;
    std::string number;
    bool answered = false;
};

struct Job {
    DWORD due;
    uint64_t seq;
    std::function<void()> fn;
};

using Lock = plat::CriticalSectionLock;

struct Stack {
    CRITICAL_SECTION cs;
    HANDLE wake = nullptr;
    HANDLE stop = nullptr; // ends the stream thread's pacing wait
    HANDLE worker = nullptr;
    HANDLE streams = nullptr;
    bool running = false;
    std::vector<Job> jobs;
    uint64_t seq = 0;

    const bt_callbacks_t* adapter = nullptr;
    const bt_a2dp_callbacks_t* a2dp = nullptr;
    const bt_avrcp_callbacks_t* avrcp = nullptr;
    const bt_hfp_callbacks_t* hfp = nullptr;
    const bt_pbap_callbacks_t* pbap = nullptr;
    const bt_spp_callbacks_t* spp = nullptr;
    const bt_a2dp_audio_hooks_t* a2dpAudio = nullptr;
    const bt_hfp_audio_hooks_t* hfpAudio = nullptr;

    bool enabled = false;
    std::string localName = "Mirevo Car";
    BYTE localAddr[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    std::vector<Bond> bonds;
    std::vector<VirtualPhone> phones;
    size_t current = 0; // the phone unitctl talks to

    int hfPhone = -1, a2dpPhone = -1, avrcpPhone = -1, pbapPhone = -1, sppPhone = -1;
    bool sco = false;
    bool a2dpStreaming = false;
    Call calls[16];
    uint64_t discoveryGen = 0, downloadGen = 0, bondGen = 0;
    bool discovering = false;
    int pendingBond = -1; // phone waiting for the unit's answer

    std::vector<std::string> log; // the calls the stack received
    uint64_t scoDown = 0, scoUp = 0, a2dpBytes = 0;
};

Stack& S();
// Adds a line to the log of calls the stack received.
void Record(const char* fmt, ...);

// The core (SimStack.cpp).
// Runs fn on the worker after delayMs, in order with every other job due then.
void Post(DWORD delayMs, std::function<void()> fn);
DWORD WorkerProc(LPVOID);
DWORD StreamProc(LPVOID);
void SaveFiles(Stack& s); // under the lock
void LoadFiles(Stack& s); // under the lock
int FindPhone(Stack& s, const bt_bdaddr_t* a);
bool IsZero(const bt_bdaddr_t* a);
int BondIndex(Stack& s, const BYTE addr[6]);
bool Reachable(Stack& s, int p);
std::string AddrArg(const bt_bdaddr_t* addr);
bt_bdaddr_t Addr(Stack& s, int p);
int CallCount(Stack& s);
void ReportCall(int id);
void AddHistory(Stack& s, int list, const std::string& number);
void SetSco(bool on);                 // worker
void ClearCalls(Stack& s);            // under the lock
void CallsGone();                     // worker
void EndCall(int id);                 // worker
void SetCallState(int id, int state); // worker
int FreeCallId(Stack& s);
void StartPairing(int p, DWORD timeoutMs); // any thread

// An audio path as the worker switches it: which of the program's hooks open, start and end it,
// and the values that differ between the call's link and the music stream.
template <typename Hooks> struct AudioPath {
    void (*Hooks::*open)(int sampleRate, int channels, int bits);
    void (*Hooks::*start)();
    void (*Hooks::*end)();
    int sampleRate, channels, opened, ended;
};
using ScoHooks = bt_hfp_audio_hooks_t;
using MusicHooks = bt_a2dp_audio_hooks_t;
constexpr AudioPath<ScoHooks> kScoPath{
    &ScoHooks::init, &ScoHooks::start, &ScoHooks::stop, 8000, 1, BT_HF_AUDIO_CONNECTED, 0};
// The stream pauses rather than stops.
constexpr AudioPath<MusicHooks> kMusicPath{
    &MusicHooks::open, &MusicHooks::play, &MusicHooks::pause, 44100, 2, BT_A2DP_AUDIO_STARTED, 1};

// Opens and starts the path, its state reported in between, or ends it and reports that.
template <typename Hooks, typename Cb>
void SwitchAudio(const AudioPath<Hooks>& p, const Hooks* au, const Cb* cb, bool on, const bt_bdaddr_t& a) {
    if (on) {
        if (au && au->*p.open) (au->*p.open)(p.sampleRate, p.channels, 16);
        if (cb && cb->audio_state) cb->audio_state(p.opened, &a);
        if (au && au->*p.start) (au->*p.start)();
    } else {
        if (au && au->*p.end) (au->*p.end)();
        if (cb && cb->audio_state) cb->audio_state(p.ended, &a);
    }
}
// The profiles (SimStackProfiles.cpp).
void LinkDown(int p, bool loss);                              // worker
void HfConnected(int p);                                      // worker
void SendTrack(int p);                                        // worker
void UpdateStream();                                          // worker
void SendDownload(uint64_t gen, int list, size_t maxEntries); // worker
int CurrentCall(Stack& s, bool ringing);
void Answer(int id, int active);                    // worker
bool ControlPlayer(int p, int code, DWORD delayMs); // under the lock

// A callback table as registered now (any thread but under the lock).
template <typename Cb> const Cb* Table(const Cb* Stack::*table) {
    Lock g(&S().cs);
    return S().*table;
}

} // namespace btsim

#define ENTRY_LOG(...) Record(__VA_ARGS__)
#define REQUIRE_ON()                                                                                         \
    do {                                                                                                     \
        Lock g_(&S().cs);                                                                                    \
        if (!S().enabled) return 3; /* BT_STATUS_NOT_READY */                                                \
    } while (0)
