// The simulated Bluetooth stack library (aud2_sdk.so): every entry point the program fetches, with
// the virtual phones behind them. Every answer comes as a callback from the stack's own worker
// thread, never from inside the caller's call; all waits run on the program's platform clock.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bluetooth/BtStackTypes.h"
#include "platform/Wave.h"
#include "platform/Windows.h"
#include "sim/bluetooth/VirtualPhone.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace btsim {
namespace {

constexpr WCHAR kBondFile[] = u"\\ResidentFlash\\BT\\BTTemp\\btinfo.dat";
constexpr WCHAR kConfigFile[] = u"\\ResidentFlash\\BT\\BTTemp\\BtDynamic.ini";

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

class Lock {
  public:
    explicit Lock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }

  private:
    CRITICAL_SECTION* m_cs;
};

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

Stack& S() {
    static Stack* s = [] {
        auto* st = new Stack; // never destroyed: threads may still run at exit
        InitializeCriticalSection(&st->cs);
        return st;
    }();
    return *s;
}

void Record(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Stack& s = S();
    Lock g(&s.cs);
    if (s.log.size() >= 2000) s.log.erase(s.log.begin(), s.log.begin() + 1000);
    s.log.emplace_back(buf);
}

// ---- the worker: callbacks in order, each at its time ---------------------------------------------

void Post(DWORD delayMs, std::function<void()> fn) {
    Stack& s = S();
    {
        Lock g(&s.cs);
        if (!s.running) return;
        s.jobs.push_back(Job{GetTickCount() + delayMs, ++s.seq, std::move(fn)});
    }
    SetEvent(s.wake);
}

DWORD WorkerProc(LPVOID) {
    Stack& s = S();
    for (;;) {
        std::function<void()> fn;
        DWORD wait = INFINITE;
        {
            Lock g(&s.cs);
            if (!s.running) break;
            const DWORD now = GetTickCount();
            size_t best = s.jobs.size();
            for (size_t i = 0; i < s.jobs.size(); ++i) {
                const Job& j = s.jobs[i];
                if (best == s.jobs.size() || static_cast<LONG>(j.due - s.jobs[best].due) < 0 ||
                    (j.due == s.jobs[best].due && j.seq < s.jobs[best].seq))
                    best = i;
            }
            if (best < s.jobs.size()) {
                const LONG left = static_cast<LONG>(s.jobs[best].due - now);
                if (left <= 0) {
                    fn = std::move(s.jobs[best].fn);
                    s.jobs.erase(s.jobs.begin() + static_cast<long>(best));
                } else {
                    wait = static_cast<DWORD>(left);
                }
            }
        }
        if (fn) {
            fn();
            continue;
        }
        WaitForSingleObject(s.wake, wait);
    }
    return 0;
}

// ---- audio streams (A2DP tone and the call's PCM link) ------------------------------------------

std::string LinkEndpoint() {
    const std::string n = plat::GetWaveDeviceName(3);
    return n.rfind("memory:", 0) == 0 ? n.substr(7) : std::string();
}

DWORD StreamProc(LPVOID) {
    Stack& s = S();
    double phase = 0, scoPhase = 0, frac = 0;
    std::vector<int16_t> pcm;
    for (;;) {
        if (WaitForSingleObject(s.stop, 20) != WAIT_TIMEOUT) break;
        bool a2dpOn, scoOn;
        double drift;
        const bt_a2dp_audio_hooks_t* hooks;
        {
            Lock g(&s.cs);
            if (!s.running) break;
            a2dpOn = s.a2dpStreaming && s.a2dpPhone >= 0;
            scoOn = s.sco;
            drift = a2dpOn ? s.phones[static_cast<size_t>(s.a2dpPhone)].driftPpm : 0;
            hooks = s.a2dpAudio;
            if (a2dpOn) s.phones[static_cast<size_t>(s.a2dpPhone)].positionMs += 20;
        }
        if (a2dpOn && hooks && hooks->data) {
            // 20 ms of the phone's clock: 882 stereo frames, more or fewer with its drift.
            frac += 882.0 * (1.0 + drift / 1e6);
            const int frames = static_cast<int>(frac);
            frac -= frames;
            pcm.resize(static_cast<size_t>(frames) * 2);
            for (int i = 0; i < frames; ++i) {
                const auto v = static_cast<int16_t>(8000 * std::sin(phase));
                phase += 2 * M_PI * 440.0 / 44100.0;
                pcm[2 * static_cast<size_t>(i)] = pcm[2 * static_cast<size_t>(i) + 1] = v;
            }
            if (phase > 2 * M_PI * 1000) phase = std::fmod(phase, 2 * M_PI);
            hooks->data(reinterpret_cast<const BYTE*>(pcm.data()), frames * 4);
            Lock g(&s.cs);
            s.a2dpBytes += static_cast<uint64_t>(frames) * 4;
        }
        const std::string ep = LinkEndpoint();
        if (scoOn && !ep.empty()) {
            int16_t down[160];
            for (int16_t& v : down) {
                v = static_cast<int16_t>(6000 * std::sin(scoPhase));
                scoPhase += 2 * M_PI * 425.0 / 8000.0;
            }
            scoPhase = std::fmod(scoPhase, 2 * M_PI);
            plat::WaveMemoryFeed(ep, down, sizeof down);
            const auto up = plat::WaveMemoryTakePlayed(ep);
            Lock g(&s.cs);
            s.scoDown += sizeof down;
            s.scoUp += up.size();
        }
    }
    return 0;
}

// ---- files ------------------------------------------------------------------------------------------

std::string Hex(const BYTE* p, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

bool Unhex(const std::string& h, std::vector<BYTE>* out) {
    if (h.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < h.size(); i += 2) {
        unsigned v;
        if (std::sscanf(h.c_str() + i, "%2x", &v) != 1) return false;
        out->push_back(static_cast<BYTE>(v));
    }
    return true;
}

std::string ReadUnitFile(const WCHAR* path) {
    std::string data;
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0 && data.size() < (1u << 20))
        data.append(buf, got);
    CloseHandle(h);
    return data;
}

void SaveFiles(Stack& s) { // under the lock
    CreateDirectory(u"\\ResidentFlash\\BT", nullptr);
    CreateDirectory(u"\\ResidentFlash\\BT\\BTTemp", nullptr);
    std::string bonds;
    for (const Bond& b : s.bonds)
        bonds += AddrText(b.addr) + " " + Hex(b.linkKey, 16) + " " +
                 Hex(reinterpret_cast<const BYTE*>(b.name.data()), b.name.size()) + "\n";
    if (!plat::WriteUnitFileAtomically(kBondFile, bonds.data(), bonds.size()))
        DebugPrintfA("ERR:[btsim]: bonds not saved, error %u\r\n", static_cast<unsigned>(GetLastError()));
    const std::string cfg = "addr=" + AddrText(s.localAddr) + "\nname=" +
                            Hex(reinterpret_cast<const BYTE*>(s.localName.data()), s.localName.size()) + "\n";
    plat::WriteUnitFileAtomically(kConfigFile, cfg.data(), cfg.size());
}

void LoadFiles(Stack& s) { // under the lock
    s.bonds.clear();
    const std::string bonds = ReadUnitFile(kBondFile);
    size_t pos = 0;
    while (pos < bonds.size()) {
        size_t nl = bonds.find('\n', pos);
        if (nl == std::string::npos) nl = bonds.size();
        const std::string line = bonds.substr(pos, nl - pos);
        pos = nl + 1;
        char a[18] = {}, k[33] = {}, n[129] = {};
        Bond b{};
        std::vector<BYTE> key, name;
        if (std::sscanf(line.c_str(), "%17s %32s %128s", a, k, n) < 2 || !ParseAddr(a, b.addr) ||
            !Unhex(k, &key) || key.size() != 16 || !Unhex(n, &name)) {
            if (!line.empty()) DebugPrintfA("WAR:[btsim]: damaged bond line dropped\r\n");
            continue;
        }
        std::memcpy(b.linkKey, key.data(), 16);
        b.name.assign(name.begin(), name.end());
        s.bonds.push_back(b);
    }
    const std::string cfg = ReadUnitFile(kConfigFile);
    char a[18] = {}, n[257] = {};
    const size_t at = cfg.find("addr=");
    if (at != std::string::npos && std::sscanf(cfg.c_str() + at, "addr=%17s", a) == 1)
        ParseAddr(a, s.localAddr);
    const size_t nt = cfg.find("name=");
    std::vector<BYTE> name;
    if (nt != std::string::npos && std::sscanf(cfg.c_str() + nt, "name=%256s", n) == 1 && Unhex(n, &name) &&
        !name.empty())
        s.localName.assign(name.begin(), name.end());
}

// ---- helpers (under the lock unless said) -----------------------------------------------------------

int FindPhone(Stack& s, const bt_bdaddr_t* a) {
    if (!a) return -1;
    for (size_t i = 0; i < s.phones.size(); ++i)
        if (std::memcmp(s.phones[i].addr, a->address, 6) == 0) return static_cast<int>(i);
    return -1;
}

bool IsZero(const bt_bdaddr_t* a) {
    static const bt_bdaddr_t z{};
    return !a || std::memcmp(a, &z, 6) == 0;
}

int BondIndex(Stack& s, const BYTE addr[6]) {
    for (size_t i = 0; i < s.bonds.size(); ++i)
        if (std::memcmp(s.bonds[i].addr, addr, 6) == 0) return static_cast<int>(i);
    return -1;
}

bool Reachable(Stack& s, int p) {
    return p >= 0 && s.phones[static_cast<size_t>(p)].inRange &&
           BondIndex(s, s.phones[static_cast<size_t>(p)].addr) >= 0;
}

// An address as the log of calls shows it.
std::string AddrArg(const bt_bdaddr_t* addr) {
    return addr ? AddrText(addr->address) : "-";
}

bt_bdaddr_t Addr(Stack& s, int p) {
    bt_bdaddr_t a{};
    if (p >= 0) std::memcpy(a.address, s.phones[static_cast<size_t>(p)].addr, 6);
    return a;
}

int CallCount(Stack& s) {
    int n = 0;
    for (const Call& c : s.calls)
        if (c.state) ++n;
    return n;
}

// The phone's answer for one call; runs on the worker.
void ReportCall(int id) {
    Stack& s = S();
    bt_current_call_t c{};
    const bt_hfp_callbacks_t* cb;
    int count;
    {
        Lock g(&s.cs);
        cb = s.hfp;
        const Call& k = s.calls[id - 1];
        c.id = id;
        c.state = k.state;
        c.direction = k.direction;
        std::snprintf(c.number, sizeof c.number, "%s", k.number.c_str());
        count = CallCount(s);
    }
    if (cb && cb->current_calls) cb->current_calls(count, &c);
}

void AddHistory(Stack& s, int list, const std::string& number) {
    if (s.hfPhone < 0) return;
    VirtualPhone& p = s.phones[static_cast<size_t>(s.hfPhone)];
    HistoryEntry e{};
    e.who.numbers.emplace_back(10, number);
    for (const Contact& c : p.contacts)
        for (const auto& n : c.numbers)
            if (n.second == number) e.who = Contact{c.family, c.given, c.middle, {{n.first, number}}};
    GetLocalTime(&e.when);
    auto& h = p.history[list - 1];
    h.insert(h.begin(), e);
    if (h.size() > 100) h.pop_back();
}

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

// The call's audio link opens (only over a hands-free link) or closes; once each way.
void SetSco(bool on) { // worker
    Stack& s = S();
    const bt_hfp_callbacks_t* cb;
    const bt_hfp_audio_hooks_t* au;
    bt_bdaddr_t a;
    {
        Lock g(&s.cs);
        if (s.sco == on || (on && s.hfPhone < 0)) return;
        s.sco = on;
        cb = s.hfp;
        au = s.hfpAudio;
        a = Addr(s, s.hfPhone);
    }
    SwitchAudio(kScoPath, au, cb, on, a);
}

void ClearCalls(Stack& s) { // under the lock
    for (Call& c : s.calls)
        c = Call{};
}

// The calls and their audio end with the hands-free link.
void CallsGone() { // worker
    SetSco(false);
    Lock g(&S().cs);
    ClearCalls(S());
}

// Ends a call (reports it gone; with no call left, closes the audio and reports the end).
void EndCall(int id) { // worker
    Stack& s = S();
    bool last;
    const bt_hfp_callbacks_t* cb;
    {
        Lock g(&s.cs);
        Call& c = s.calls[id - 1];
        if (!c.state) return;
        if (c.direction == 1) AddHistory(s, c.answered ? 2 : 1, c.number);
        c = Call{};
        last = CallCount(s) == 0;
        cb = s.hfp;
    }
    ReportCall(id);
    if (last) {
        SetSco(false);
        if (cb && cb->call) cb->call(BT_HF_CALL_NONE);
    }
}

void SetCallState(int id, int state) { // worker
    Stack& s = S();
    {
        Lock g(&s.cs);
        if (!s.calls[id - 1].state) return;
        s.calls[id - 1].state = state;
        if (state == 6) s.calls[id - 1].answered = true;
    }
    ReportCall(id);
}

int FreeCallId(Stack& s) {
    for (int i = 0; i < 16; ++i)
        if (!s.calls[i].state) return i + 1;
    return 0;
}

// ---- profiles: the phone each is up with, and the table it reports to ----------------------------------

template <typename Cb> struct Profile {
    int Stack::*phone;
    const Cb* Stack::*table; // every profile's table starts with connection_state
};
constexpr Profile<bt_hfp_callbacks_t> kHfp{&Stack::hfPhone, &Stack::hfp};
constexpr Profile<bt_a2dp_callbacks_t> kA2dp{&Stack::a2dpPhone, &Stack::a2dp};
constexpr Profile<bt_avrcp_callbacks_t> kAvrcp{&Stack::avrcpPhone, &Stack::avrcp};
constexpr Profile<bt_pbap_callbacks_t> kPbap{&Stack::pbapPhone, &Stack::pbap};
constexpr Profile<bt_spp_callbacks_t> kSpp{&Stack::sppPhone, &Stack::spp};

// A callback table as registered now (any thread but under the lock).
template <typename Cb> const Cb* Table(const Cb* Stack::*table) {
    Lock g(&S().cs);
    return S().*table;
}

template <typename Cb> void ReportConnection(const Cb* cb, int state, const bt_bdaddr_t& a) {
    if (cb && cb->connection_state) cb->connection_state(state, &a);
}

// A profile up with phone p goes down and says so; `first` reports what ends before it.
template <typename Cb, typename First>
void Drop(const Profile<Cb>& pr, int p, int state, First first) { // worker
    Stack& s = S();
    const Cb* cb;
    bt_bdaddr_t a;
    {
        Lock g(&s.cs);
        if (p < 0 || s.*pr.phone != p) return;
        s.*pr.phone = -1;
        if constexpr (std::is_same_v<Cb, bt_hfp_callbacks_t>) ClearCalls(s); // the calls go with the link
        cb = s.*pr.table;
        a = Addr(s, p);
    }
    first(cb, a);
    ReportConnection(cb, state, a);
}
template <typename Cb> void Drop(const Profile<Cb>& pr, int p, int state = BT_CONN_DISCONNECTED) {
    Drop(pr, p, state, [](const Cb*, const bt_bdaddr_t&) {});
}

// A2DP goes down, the end of its stream reported first when it ran.
void A2dpDown(int p, bool streamEnds) { // worker
    Drop(kA2dp, p, BT_CONN_DISCONNECTED, [streamEnds](const bt_a2dp_callbacks_t* cb, const bt_bdaddr_t& a) {
        if (streamEnds && cb && cb->audio_state) cb->audio_state(0, &a);
    });
}

// A phone's profiles go down (link loss: hands-free state 3).
void LinkDown(int p, bool loss) { // worker
    Stack& s = S();
    bool hfUp;
    {
        Lock g(&s.cs);
        hfUp = s.hfPhone == p;
        if (s.pbapPhone == p) ++s.downloadGen;
        if (s.a2dpPhone == p) s.a2dpStreaming = false;
    }
    if (hfUp) CallsGone();
    Drop(kPbap, p);
    A2dpDown(p, true);
    Drop(kAvrcp, p);
    Drop(kSpp, p);
    Drop(kHfp, p, loss ? BT_CONN_LINK_LOSS : BT_CONN_DISCONNECTED);
}

// A connection request: the current peer for the zero address, otherwise the addressed phone.
int Target(const bt_bdaddr_t* addr, int current) {
    if (IsZero(addr)) return current;
    return FindPhone(S(), addr);
}

// The phone a request names when the profile is up with it (the zero address: whichever it is up
// with); -1 otherwise.
int UpWith(int Stack::*phone, const bt_bdaddr_t* addr) { // under the lock
    const int p = Target(addr, S().*phone);
    return p >= 0 && p == S().*phone ? p : -1;
}

// A request that connects a profile (the adapter on): the job `up` runs after upMs when the phone
// named is paired and in reach; otherwise the page times out and the profile reports itself down.
// 1: the profile is up with that phone already.
template <typename Cb, typename Up>
int Connect(const Profile<Cb>& pr, const bt_bdaddr_t* addr, DWORD upMs, Up up) {
    int p;
    bool ok;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        ok = Reachable(S(), p);
        if (S().*pr.phone >= 0 && S().*pr.phone == p) return 1;
    }
    const bt_bdaddr_t a = addr ? *addr : bt_bdaddr_t{};
    if (ok)
        Post(upMs, [p, a, up] { up(p, a); });
    else
        Post(5000, [pr, a] { ReportConnection(Table(pr.table), BT_CONN_DISCONNECTED, a); });
    return 0;
}

// The profile comes up with phone p if it is still free and p still in reach.
template <typename Cb> bool Join(const Profile<Cb>& pr, int p, const bt_bdaddr_t& a) { // worker
    const Cb* cb;
    {
        Lock g(&S().cs);
        cb = S().*pr.table;
        if (S().*pr.phone >= 0 || !Reachable(S(), p)) return false;
        S().*pr.phone = p;
    }
    ReportConnection(cb, BT_CONN_CONNECTED, a);
    return true;
}

// A request that disconnects a profile: the job runs after delayMs when the profile is up with the
// phone named (the zero address: whichever it is up with); 2 when it is not.
template <typename Cb, typename Job>
int Disconnect(const Profile<Cb>& pr, const bt_bdaddr_t* addr, DWORD delayMs, Job job) {
    int p;
    {
        Lock g(&S().cs);
        p = UpWith(pr.phone, addr);
    }
    if (p < 0) return 2;
    Post(delayMs, [p, job] { job(p); });
    return 0;
}
template <typename Cb> int Disconnect(const Profile<Cb>& pr, const bt_bdaddr_t* addr, DWORD delayMs) {
    return Disconnect(pr, addr, delayMs, [pr](int p) { Drop(pr, p); });
}

void HfConnected(int p) { // worker
    Stack& s = S();
    const bt_hfp_callbacks_t* hf;
    const bt_callbacks_t* ad;
    bt_bdaddr_t a;
    int service, signal, battery;
    std::string op;
    {
        Lock g(&s.cs);
        if (s.hfPhone >= 0 || !s.enabled) return;
        s.hfPhone = p;
        hf = s.hfp;
        ad = s.adapter;
        a = Addr(s, p);
        const VirtualPhone& ph = s.phones[static_cast<size_t>(p)];
        service = ph.service;
        signal = ph.signal;
        battery = ph.battery;
        op = ph.operatorName;
    }
    if (ad && ad->acl_state_changed) ad->acl_state_changed(0, &a, 1);
    if (!hf) return;
    if (hf->connection_state) hf->connection_state(BT_CONN_CONNECTED, &a);
    if (hf->indicator) {
        hf->indicator(0, service);
        hf->indicator(2, signal);
        hf->indicator(3, battery);
    }
    if (hf->current_operator) hf->current_operator(op.c_str());
}

void SendTrack(int p) { // worker
    Stack& s = S();
    const bt_avrcp_callbacks_t* av;
    std::string t, ar, al;
    bool playing;
    {
        Lock g(&s.cs);
        av = s.avrcp;
        if (s.avrcpPhone != p || p < 0) return;
        const VirtualPhone& ph = s.phones[static_cast<size_t>(p)];
        if (ph.tracks.empty()) return;
        const Track& tr = ph.tracks[ph.track % ph.tracks.size()];
        t = tr.title;
        ar = tr.artist;
        al = tr.album;
        playing = ph.playing;
    }
    const bt_element_attr_t attrs[] = {{1, t.c_str()}, {2, ar.c_str()}, {3, al.c_str()}, {4, al.c_str()}};
    if (av && av->get_element_attr) av->get_element_attr(attrs, 4);
    if (av && av->play_status) av->play_status(playing ? 1 : 2);
}

// Starts or stops the phone's music stream as its player and the A2DP link allow.
void UpdateStream() { // worker
    Stack& s = S();
    const bt_a2dp_callbacks_t* ad;
    const bt_a2dp_audio_hooks_t* au;
    bool want, was;
    bt_bdaddr_t a;
    {
        Lock g(&s.cs);
        ad = s.a2dp;
        au = s.a2dpAudio;
        want = s.a2dpPhone >= 0 && s.phones[static_cast<size_t>(s.a2dpPhone)].playing && !s.sco;
        was = s.a2dpStreaming;
        a = Addr(s, s.a2dpPhone);
    }
    if (want == was) return;
    SwitchAudio(kMusicPath, au, ad, want, a);
    Lock g(&s.cs);
    s.a2dpStreaming = want;
}

void SendDownload(uint64_t gen, int list, size_t maxEntries) { // worker: one entry per step
    Stack& s = S();
    std::vector<Contact> entries;
    std::vector<SYSTEMTIME> dates;
    const bt_pbap_callbacks_t* pb;
    bool abort;
    {
        Lock g(&s.cs);
        if (gen != s.downloadGen || s.pbapPhone < 0) return;
        VirtualPhone& p = s.phones[static_cast<size_t>(s.pbapPhone)];
        pb = s.pbap;
        if (list == 0) {
            entries = p.contacts;
        } else if (list >= 1 && list <= 3) {
            for (const HistoryEntry& e : p.history[list - 1]) {
                entries.push_back(e.who);
                dates.push_back(e.when);
            }
        }
        if (entries.size() > maxEntries) entries.resize(maxEntries);
        abort = p.abortNextDownload;
        p.abortNextDownload = false;
    }
    const int total = static_cast<int>(entries.size());
    // The chain of steps holds itself only through the posted jobs.
    auto step = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> self = step;
    *step = [=](int i) {
        Stack& st = S();
        {
            Lock g(&st.cs);
            if (gen != st.downloadGen || st.pbapPhone < 0) return; // stopped or link gone
        }
        if (!pb || !pb->download) return;
        if (abort && i >= total / 2) {
            pb->download(BT_PBAP_ABORTED, 0, list, i, total, nullptr);
            return;
        }
        if (i >= total) {
            pb->download(BT_PBAP_COMPLETE, 0, list, total, total, nullptr);
            return;
        }
        const Contact& c = entries[static_cast<size_t>(i)];
        std::vector<bt_pbap_field_t> f;
        if (!c.family.empty()) f.push_back({0, c.family.c_str()});
        if (!c.given.empty()) f.push_back({1, c.given.c_str()});
        if (!c.middle.empty()) f.push_back({2, c.middle.c_str()});
        for (const auto& n : c.numbers)
            f.push_back({n.first, n.second.c_str()});
        bt_pbap_date_t d{};
        const bool dated = static_cast<size_t>(i) < dates.size();
        if (dated) {
            const SYSTEMTIME& t = dates[static_cast<size_t>(i)];
            d = {0, t.wSecond, t.wMinute, t.wHour, t.wDay, t.wMonth, t.wYear};
        }
        bt_pbap_field_t none{10, ""};
        const bt_pbap_record_t rec{f.empty() ? 1 : static_cast<int>(f.size()), f.empty() ? &none : f.data(),
                                   dated ? &d : nullptr};
        pb->download(i + 1 == total ? BT_PBAP_COMPLETE : BT_PBAP_MORE, 0, list, i + 1, total, &rec);
        if (i + 1 < total)
            if (auto next = self.lock()) Post(10, [next, i] { (*next)(i + 1); });
    };
    Post(10, [step] { (*step)(0); });
}

// ---- pairing ----------------------------------------------------------------------------------------

DWORD Passkey() {
    std::random_device rd;
    return rd() % 1000000;
}

void AskUnit(int p, uint64_t gen, DWORD timeoutMs) { // worker
    Stack& s = S();
    const bt_callbacks_t* ad;
    bt_bdaddr_t a;
    std::string name;
    DWORD cod;
    {
        Lock g(&s.cs);
        ad = s.adapter;
        a = Addr(s, p);
        name = s.phones[static_cast<size_t>(p)].name;
        cod = s.phones[static_cast<size_t>(p)].cod;
        s.pendingBond = p;
    }
    if (ad && ad->bond_state_changed) ad->bond_state_changed(0, &a, BT_BOND_BONDING);
    if (ad && ad->ssp_request) ad->ssp_request(&a, name.c_str(), cod, 0, Passkey());
    Post(timeoutMs, [p, gen] {
        Stack& st = S();
        const bt_callbacks_t* cb;
        bt_bdaddr_t aa;
        {
            Lock g(&st.cs);
            if (st.bondGen != gen || st.pendingBond != p) return;
            st.pendingBond = -1;
            cb = st.adapter;
            aa = Addr(st, p);
        }
        DebugPrintfA("MSG:[btsim]: pairing with %s timed out\r\n", AddrText(aa.address).c_str());
        if (cb && cb->bond_state_changed) cb->bond_state_changed(8, &aa, BT_BOND_NONE);
    });
}

void StartPairing(int p, DWORD timeoutMs) { // any thread
    uint64_t gen;
    {
        Stack& s = S();
        Lock g(&s.cs);
        gen = ++s.bondGen;
    }
    Post(300, [p, gen, timeoutMs] { AskUnit(p, gen, timeoutMs); });
}

} // namespace
} // namespace btsim

using namespace btsim;

// ---- entry points --------------------------------------------------------------------------------------

#define ENTRY_LOG(...) Record(__VA_ARGS__)
#define REQUIRE_ON()                                                                                         \
    do {                                                                                                     \
        Lock g_(&S().cs);                                                                                    \
        if (!S().enabled) return 3; /* BT_STATUS_NOT_READY */                                                \
    } while (0)

SIM_EXPORT int init(int mode, int profiles) {
    ENTRY_LOG("init %d 0x%X", mode, profiles);
    Stack& s = S();
    Lock g(&s.cs);
    if (s.running) return 1; // already
    s.jobs.clear();
    s.log.clear();
    s.log.emplace_back("init " + std::to_string(mode) + " 0x" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%X", profiles);
        return std::string(b);
    }());
    s.phones = DefaultPhones();
    s.current = 0;
    s.hfPhone = s.a2dpPhone = s.avrcpPhone = s.pbapPhone = s.sppPhone = -1;
    s.sco = s.a2dpStreaming = s.discovering = false;
    ClearCalls(s);
    LoadFiles(s);
    s.running = true;
    s.wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    s.stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    s.worker = CreateThread(nullptr, 0, WorkerProc, nullptr, 0, nullptr);
    s.streams = CreateThread(nullptr, 0, StreamProc, nullptr, 0, nullptr);
    return s.worker && s.streams ? 0 : 2;
}

SIM_EXPORT int deinit() {
    ENTRY_LOG("deinit");
    Stack& s = S();
    HANDLE w, st;
    {
        Lock g(&s.cs);
        if (!s.running) return 0;
        s.running = false;
        s.enabled = false;
        w = s.worker;
        st = s.streams;
        s.worker = s.streams = nullptr;
        s.jobs.clear();
    }
    SetEvent(s.wake);
    SetEvent(s.stop);
    for (HANDLE h : {w, st}) {
        if (h) {
            WaitForSingleObject(h, 10000);
            CloseHandle(h);
        }
    }
    Lock g(&s.cs);
    CloseHandle(s.wake);
    CloseHandle(s.stop);
    s.wake = s.stop = nullptr;
    s.adapter = nullptr;
    s.a2dp = nullptr;
    s.avrcp = nullptr;
    s.hfp = nullptr;
    s.pbap = nullptr;
    s.spp = nullptr;
    s.a2dpAudio = nullptr;
    s.hfpAudio = nullptr;
    return 0;
}

#define REGISTER(name, member, type)                                                                         \
    SIM_EXPORT int name(const void* t) {                                                                     \
        ENTRY_LOG(#name);                                                                                    \
        Lock g(&S().cs);                                                                                     \
        S().member = static_cast<const type*>(t);                                                            \
        return t ? 0 : 7;                                                                                    \
    }
REGISTER(resigter_callback, adapter, bt_callbacks_t)

SIM_EXPORT int enable() {
    ENTRY_LOG("enable");
    Post(300, [] {
        Stack& s = S();
        const bt_callbacks_t* cb;
        {
            Lock g(&s.cs);
            s.enabled = true;
            cb = s.adapter;
        }
        if (cb && cb->adapter_state_changed) cb->adapter_state_changed(BT_STATE_ON, 0);
    });
    return 0;
}

SIM_EXPORT int disable() {
    ENTRY_LOG("disable");
    Post(50, [] {
        Stack& s = S();
        std::vector<int> up;
        {
            Lock g(&s.cs);
            for (int p : {s.hfPhone, s.a2dpPhone, s.avrcpPhone, s.sppPhone, s.pbapPhone})
                if (p >= 0 && std::find(up.begin(), up.end(), p) == up.end()) up.push_back(p);
            ++s.discoveryGen;
        }
        for (int p : up)
            LinkDown(p, false);
        const bt_callbacks_t* cb;
        {
            Lock g(&s.cs);
            s.enabled = false;
            s.discovering = false;
            cb = s.adapter;
        }
        if (cb && cb->adapter_state_changed) cb->adapter_state_changed(BT_STATE_OFF, 0);
    });
    return 0;
}

SIM_EXPORT int enable_print_log(int flag) {
    ENTRY_LOG("enable_print_log %d", flag);
    return 0;
}

SIM_EXPORT int get_adapter_properties() {
    ENTRY_LOG("get_adapter_properties");
    REQUIRE_ON();
    Post(20, [] {
        Stack& s = S();
        std::string name;
        BYTE addr[6];
        const bt_callbacks_t* cb;
        {
            Lock g(&s.cs);
            name = s.localName;
            std::memcpy(addr, s.localAddr, 6);
            cb = s.adapter;
        }
        if (!cb || !cb->adapter_properties) return;
        bt_property_t pn{BT_PROPERTY_BDNAME, static_cast<int>(name.size() + 1), name.data()};
        cb->adapter_properties(0, 1, &pn);
        bt_property_t pa{BT_PROPERTY_BDADDR, 6, addr};
        cb->adapter_properties(0, 1, &pa);
    });
    return 0;
}

SIM_EXPORT int set_adapter_property(const bt_property_t* p) {
    if (!p || p->type != BT_PROPERTY_BDNAME || !p->val || p->len <= 0 || p->len > 249) {
        ENTRY_LOG("set_adapter_property refused");
        return 7;
    }
    std::string name(static_cast<const char*>(p->val),
                     strnlen(static_cast<const char*>(p->val), static_cast<size_t>(p->len)));
    ENTRY_LOG("set_adapter_property name %s", name.c_str());
    {
        Stack& s = S();
        Lock g(&s.cs);
        s.localName = name;
        SaveFiles(s);
    }
    Post(20, [name] {
        const bt_callbacks_t* cb = Table(&Stack::adapter);
        bt_property_t pn{BT_PROPERTY_BDNAME, static_cast<int>(name.size() + 1),
                         const_cast<char*>(name.c_str())};
        if (cb && cb->adapter_properties) cb->adapter_properties(0, 1, &pn);
    });
    return 0;
}

#ifndef BTSIM_PARTIAL
SIM_EXPORT int get_sdk_version(char* buffer, int size) {
    ENTRY_LOG("get_sdk_version");
    if (!buffer || size <= 0) return 7;
    std::snprintf(buffer, static_cast<size_t>(size), "MirevoSim-BT 1.0");
    return 0;
}
#endif

#ifndef BTSIM_PARTIAL
SIM_EXPORT int set_wave_device_num(int a, int b, int c, int d, int e) {
    ENTRY_LOG("set_wave_device_num %d %d %d %d %d", a, b, c, d, e);
    return 0;
}
#endif

SIM_EXPORT int start_discovery() {
    ENTRY_LOG("start_discovery");
    REQUIRE_ON();
    uint64_t gen;
    {
        Lock g(&S().cs);
        gen = ++S().discoveryGen;
        S().discovering = true;
    }
    Post(50, [gen] {
        const bt_callbacks_t* cb;
        std::vector<VirtualPhone> found;
        {
            Lock g(&S().cs);
            if (S().discoveryGen != gen) return;
            cb = S().adapter;
            for (const VirtualPhone& p : S().phones)
                if (p.discoverable && p.inRange) found.push_back(p);
        }
        if (cb && cb->discovery_state_changed) cb->discovery_state_changed(1);
        DWORD at = 800;
        for (const VirtualPhone& p : found) {
            Post(at, [gen, p] {
                const bt_callbacks_t* c2;
                {
                    Lock g(&S().cs);
                    if (S().discoveryGen != gen) return;
                    c2 = S().adapter;
                }
                bt_device_found_t d{};
                std::memcpy(d.addr.address, p.addr, 6);
                d.cod = p.cod;
                std::snprintf(d.name, sizeof d.name, "%s", p.name.c_str());
                d.rssi = -60;
                d.uuid16Count = 2;
                d.uuid16[0] = 0x111E;
                d.uuid16[1] = 0x110A;
                std::vector<BYTE> ids;
                for (const auto& u : p.uuid128)
                    ids.insert(ids.end(), u.begin(), u.end());
                d.uuid128Count = static_cast<int>(p.uuid128.size());
                d.uuid128 = reinterpret_cast<const BYTE(*)[16]>(ids.data());
                if (c2 && c2->device_found) c2->device_found(&d);
            });
            at += 800;
        }
        Post(10000, [gen] {
            const bt_callbacks_t* c2;
            {
                Lock g(&S().cs);
                if (S().discoveryGen != gen || !S().discovering) return;
                S().discovering = false;
                c2 = S().adapter;
            }
            if (c2 && c2->discovery_state_changed) c2->discovery_state_changed(0);
        });
    });
    return 0;
}

SIM_EXPORT int cancel_discovery() {
    ENTRY_LOG("cancel_discovery");
    bool was;
    {
        Lock g(&S().cs);
        ++S().discoveryGen;
        was = S().discovering;
        S().discovering = false;
    }
    if (was)
        Post(20, [] {
            const bt_callbacks_t* cb = Table(&Stack::adapter);
            if (cb && cb->discovery_state_changed) cb->discovery_state_changed(0);
        });
    return 0;
}

SIM_EXPORT int create_bond(const bt_bdaddr_t* addr, int timeoutMs) {
    ENTRY_LOG("create_bond %s %d", AddrArg(addr).c_str(), timeoutMs);
    REQUIRE_ON();
    int p;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        if (p >= 0 && !S().phones[static_cast<size_t>(p)].inRange) p = -1;
    }
    if (p < 0) {
        const bt_bdaddr_t a = addr ? *addr : bt_bdaddr_t{};
        Post(static_cast<DWORD>(std::max(timeoutMs, 1000)), [a] {
            const bt_callbacks_t* cb = Table(&Stack::adapter);
            if (cb && cb->bond_state_changed) cb->bond_state_changed(4, &a, BT_BOND_NONE);
        });
        return 0;
    }
    StartPairing(p, static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 30000));
    return 0;
}

SIM_EXPORT int ssp_reply(const bt_bdaddr_t* addr, int variant, int accept, int) {
    ENTRY_LOG("ssp_reply %s %d %s", AddrArg(addr).c_str(), variant, accept ? "accept" : "reject");
    int p;
    uint64_t gen;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        if (p < 0 || S().pendingBond != p) return 7;
        S().pendingBond = -1;
        gen = ++S().bondGen;
    }
    Post(400, [p, accept, gen] {
        Stack& s = S();
        const bt_callbacks_t* cb;
        bt_bdaddr_t a;
        {
            Lock g(&s.cs);
            if (s.bondGen != gen) return;
            cb = s.adapter;
            a = Addr(s, p);
            if (accept) {
                Bond b{};
                std::memcpy(b.addr, a.address, 6);
                b.name = s.phones[static_cast<size_t>(p)].name;
                std::random_device rd;
                for (BYTE& k : b.linkKey)
                    k = static_cast<BYTE>(rd());
                const int at = BondIndex(s, b.addr);
                if (at >= 0)
                    s.bonds[static_cast<size_t>(at)] = b;
                else
                    s.bonds.push_back(b);
                SaveFiles(s);
            }
        }
        if (cb && cb->bond_state_changed)
            cb->bond_state_changed(accept ? 0 : 9, &a, accept ? BT_BOND_BONDED : BT_BOND_NONE);
    });
    return 0;
}

SIM_EXPORT int get_pairied_device() {
    ENTRY_LOG("get_pairied_device");
    Post(20, [] {
        std::vector<Bond> bonds;
        const bt_callbacks_t* cb;
        std::vector<DWORD> cods;
        {
            Lock g(&S().cs);
            bonds = S().bonds;
            cb = S().adapter;
            for (const Bond& b : bonds) {
                bt_bdaddr_t a{};
                std::memcpy(a.address, b.addr, 6);
                const int p = FindPhone(S(), &a);
                cods.push_back(p >= 0 ? S().phones[static_cast<size_t>(p)].cod : 0);
            }
        }
        for (size_t i = 0; i < bonds.size(); ++i) {
            bt_bdaddr_t a{};
            std::memcpy(a.address, bonds[i].addr, 6);
            if (cb && cb->pairied_device)
                cb->pairied_device(static_cast<int>(i), cods[i], &a, bonds[i].name.c_str());
        }
    });
    return 0;
}

SIM_EXPORT int remove_pairied_device(int index) {
    ENTRY_LOG("remove_pairied_device %d", index);
    int p = -1;
    {
        Stack& s = S();
        Lock g(&s.cs);
        if (index < 0 || static_cast<size_t>(index) >= s.bonds.size()) return 7;
        bt_bdaddr_t a{};
        std::memcpy(a.address, s.bonds[static_cast<size_t>(index)].addr, 6);
        p = FindPhone(s, &a);
        s.bonds.erase(s.bonds.begin() + index);
        SaveFiles(s);
    }
    if (p >= 0) Post(50, [p] { LinkDown(p, false); });
    return 0;
}

// ---- profiles -------------------------------------------------------------------------------------------

#ifndef BTSIM_PARTIAL
SIM_EXPORT int connect_hfp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_hfp %s", AddrArg(addr).c_str());
    REQUIRE_ON();
    return Connect(kHfp, addr, 400, [](int p, const bt_bdaddr_t&) { HfConnected(p); });
}
#endif

SIM_EXPORT int disconnect_hfp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_hfp %s", AddrArg(addr).c_str());
    return Disconnect(kHfp, addr, 200, [](int p) {
        {
            Lock g(&S().cs);
            if (S().hfPhone != p) return;
        }
        SetSco(false);
        Drop(kHfp, p);
    });
}

SIM_EXPORT int connect_a2dp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_a2dp %s", AddrArg(addr).c_str());
    REQUIRE_ON();
    return Connect(kA2dp, addr, 300, [](int p, const bt_bdaddr_t& a) {
        if (Join(kA2dp, p, a)) UpdateStream();
    });
}

SIM_EXPORT int disconnect_a2dp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_a2dp %s", AddrArg(addr).c_str());
    return Disconnect(kA2dp, addr, 200, [](int p) {
        bool streaming;
        {
            Lock g(&S().cs);
            if (S().a2dpPhone != p) return;
            streaming = S().a2dpStreaming;
            S().a2dpStreaming = false;
        }
        A2dpDown(p, streaming);
        Drop(kAvrcp, p); // the remote control goes with it
    });
}

SIM_EXPORT int connect_avrcp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_avrcp %s", AddrArg(addr).c_str());
    REQUIRE_ON();
    return Connect(kAvrcp, addr, 200, [](int p, const bt_bdaddr_t& a) {
        if (Join(kAvrcp, p, a)) SendTrack(p);
    });
}

SIM_EXPORT int disconnect_avrcp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_avrcp %s", AddrArg(addr).c_str());
    return Disconnect(kAvrcp, addr, 100);
}

SIM_EXPORT int connect_audio(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_audio %s", AddrArg(addr).c_str());
    {
        Lock g(&S().cs);
        if (S().hfPhone < 0 || CallCount(S()) == 0) return 2;
    }
    Post(100, [] { SetSco(true); });
    return 0;
}

SIM_EXPORT int disconnect_audio(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_audio %s", AddrArg(addr).c_str());
    Post(100, [] { SetSco(false); });
    return 0;
}

int DialNumber(const std::string& n) {
    int id;
    {
        Stack& s = S();
        Lock g(&s.cs);
        if (s.hfPhone < 0 || n.empty()) return 2;
        id = FreeCallId(s);
        if (!id) return 5;
        s.calls[id - 1] = Call{1, 0, n, false};
        s.phones[static_cast<size_t>(s.hfPhone)].lastDialled = n;
        AddHistory(s, 3, n);
    }
    Post(50, [id] { ReportCall(id); });
    Post(1000, [id] {
        SetCallState(id, 2); // alerting: the call's audio comes to the car
        SetSco(true);
    });
    return 0;
}

#ifndef BTSIM_PARTIAL
SIM_EXPORT int dial(const char* number) {
    const std::string n = number ? std::string(number, strnlen(number, 64)) : "";
    ENTRY_LOG("dial %s", n.c_str());
    return DialNumber(n);
}
#endif

SIM_EXPORT int dial_memory(int location) {
    ENTRY_LOG("dial_memory %d", location);
    std::string last;
    {
        Lock g(&S().cs);
        if (S().hfPhone < 0) return 2;
        last = S().phones[static_cast<size_t>(S().hfPhone)].lastDialled;
    }
    if (last.empty()) return 2;
    return DialNumber(last);
}

// The call the phone's single action applies to: ringing first, then active, then any.
int CurrentCall(Stack& s, bool ringing) {
    for (int want : ringing ? std::vector<int>{3, 4} : std::vector<int>{6, 1, 2, 3, 4, 5, 7})
        for (int i = 0; i < 16; ++i)
            if (s.calls[i].state == want) return i + 1;
    return 0;
}

// The call picked up becomes the active one, the one active before it held.
void Answer(int id, int active) { // worker
    if (active) SetCallState(active, 5);
    SetCallState(id, 6);
    SetSco(true);
}

// Ends the call the phone's single action applies to.
int EndCurrentCall(bool ringing) {
    int id;
    {
        Lock g(&S().cs);
        id = CurrentCall(S(), ringing);
        if (!id) return 2;
    }
    Post(100, [id] { EndCall(id); });
    return 0;
}

SIM_EXPORT int answer_call() {
    ENTRY_LOG("answer_call");
    int id, active = 0;
    {
        Lock g(&S().cs);
        id = CurrentCall(S(), true);
        if (!id) return 2;
        for (int i = 0; i < 16; ++i)
            if (S().calls[i].state == 6) active = i + 1;
    }
    Post(100, [id, active] { Answer(id, active); });
    return 0;
}

SIM_EXPORT int hangup_call() {
    ENTRY_LOG("hangup_call");
    return EndCurrentCall(false);
}

SIM_EXPORT int reject_call() {
    ENTRY_LOG("reject_call");
    return EndCurrentCall(true);
}

SIM_EXPORT int handle_call_action(int action, int index) {
    ENTRY_LOG("handle_call_action %d %d", action, index);
    Stack& s = S();
    std::vector<int> end, toActive, toHeld;
    {
        Lock g(&s.cs);
        if (s.hfPhone < 0) return 2;
        for (int i = 0; i < 16; ++i) {
            const int st = s.calls[i].state;
            if (!st) continue;
            if (action == BT_CALL_ACTION_RELEASE_HELD && (st == 4 || st == 5 || st == 7))
                end.push_back(i + 1);
            if (action == BT_CALL_ACTION_SWAP) {
                if (st == 6)
                    toHeld.push_back(i + 1);
                else if (st == 3 || st == 4 || st == 5 || st == 7)
                    toActive.push_back(i + 1);
            }
        }
        if (action == BT_CALL_ACTION_RELEASE) {
            if (index < 0 || index > 15 || !s.calls[index].state) return 7;
            end.push_back(index + 1);
            // The other call carries on.
            for (int i = 0; i < 16; ++i)
                if (i != index && (s.calls[i].state == 4 || s.calls[i].state == 5)) toActive.push_back(i + 1);
        }
        if (toActive.size() > 1) toActive.erase(toActive.begin() + 1, toActive.end());
    }
    Post(100, [end, toActive, toHeld] {
        for (int id : toHeld)
            SetCallState(id, 5);
        for (int id : end)
            EndCall(id);
        for (int id : toActive)
            SetCallState(id, 6);
        if (!toActive.empty()) SetSco(true);
    });
    return 0;
}

SIM_EXPORT int send_dtmf(char key) {
    ENTRY_LOG("send_dtmf %c", key >= 0x20 && key < 0x7F ? key : '?');
    return 0;
}
SIM_EXPORT int start_voice_recognition() {
    ENTRY_LOG("start_voice_recognition");
    return 0;
}
SIM_EXPORT int stop_voice_recognition() {
    ENTRY_LOG("stop_voice_recognition");
    return 0;
}

// The phone's player takes a remote-control code (false: one it does not know); what the car is
// told and streamed follows after delayMs.
bool ControlPlayer(int p, int code, DWORD delayMs) { // under the lock
    VirtualPhone& ph = S().phones[static_cast<size_t>(p)];
    switch (code) {
    case BT_AVRCP_PLAY:
        ph.playing = true;
        break;
    case BT_AVRCP_PAUSE:
    case BT_AVRCP_STOP:
        ph.playing = false;
        break;
    case BT_AVRCP_NEXT:
        ++ph.track;
        ph.positionMs = 0;
        break;
    case BT_AVRCP_PREVIOUS:
        ph.track = ph.track ? ph.track - 1 : 0;
        ph.positionMs = 0;
        break;
    default:
        return false;
    }
    Post(delayMs, [p] {
        SendTrack(p);
        UpdateStream();
    });
    return true;
}

SIM_EXPORT int avrcp_control_request(int code) {
    ENTRY_LOG("avrcp_control_request %d", code);
    Lock g(&S().cs);
    const int p = S().avrcpPhone;
    if (p < 0) return 2;
    return ControlPlayer(p, code, 100) ? 0 : 7;
}

SIM_EXPORT int get_play_status(int, int, int) {
    ENTRY_LOG("get_play_status");
    Post(50, [] {
        const bt_avrcp_callbacks_t* av;
        int status;
        DWORD pos, total;
        {
            Lock g(&S().cs);
            av = S().avrcp;
            if (S().avrcpPhone < 0) return;
            const VirtualPhone& ph = S().phones[static_cast<size_t>(S().avrcpPhone)];
            status = ph.playing ? 1 : 2;
            pos = ph.positionMs;
            total = ph.tracks.empty() ? 0 : ph.tracks[ph.track % ph.tracks.size()].lengthMs;
        }
        if (av && av->get_play_status) av->get_play_status(status, pos, total);
    });
    return 0;
}

SIM_EXPORT int connect_pbap(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_pbap %s", AddrArg(addr).c_str());
    int p;
    {
        Lock g(&S().cs);
        p = UpWith(&Stack::hfPhone, addr); // the phonebook goes only to the hands-free peer
    }
    const bt_bdaddr_t a = addr ? *addr : bt_bdaddr_t{};
    Post(300, [p, a] {
        const bt_pbap_callbacks_t* pb;
        {
            Lock g(&S().cs);
            pb = S().pbap;
            if (p >= 0 && S().hfPhone == p) S().pbapPhone = p;
        }
        ReportConnection(pb, p >= 0 ? 1 : 0, a);
    });
    return 0;
}

SIM_EXPORT int disconnect_pbap(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_pbap %s", AddrArg(addr).c_str());
    int p;
    {
        Lock g(&S().cs);
        p = S().pbapPhone;
        if (p < 0) return 2;
        ++S().downloadGen;
    }
    Post(100, [p] { Drop(kPbap, p); });
    return 0;
}

SIM_EXPORT int start_download_pbap(int location, int list, int maxEntries, int offset) {
    ENTRY_LOG("start_download_pbap %d %d %d %d", location, list, maxEntries, offset);
    uint64_t gen;
    {
        Lock g(&S().cs);
        if (S().pbapPhone < 0 || list < 0 || list > 3) return 2;
        gen = ++S().downloadGen;
    }
    SendDownload(gen, list, static_cast<size_t>(std::max(0, maxEntries)));
    return 0;
}

SIM_EXPORT int stop_download_pbap() {
    ENTRY_LOG("stop_download_pbap");
    Lock g(&S().cs);
    ++S().downloadGen;
    return 0;
}

SIM_EXPORT int connect_spp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_spp %s", AddrArg(addr).c_str());
    int p;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        if (!Reachable(S(), p)) p = -1;
    }
    const bt_bdaddr_t a = addr ? *addr : bt_bdaddr_t{};
    Post(200, [p, a] {
        const bt_spp_callbacks_t* sp;
        {
            Lock g(&S().cs);
            sp = S().spp;
            if (p >= 0) S().sppPhone = p;
        }
        ReportConnection(sp, p >= 0 ? 1 : 0, a);
    });
    return 0;
}

SIM_EXPORT int disconnect_spp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_spp %s", AddrArg(addr).c_str());
    return Disconnect(kSpp, addr, 100);
}

SIM_EXPORT int spp_write(const bt_bdaddr_t* addr, const BYTE* data, int length) {
    ENTRY_LOG("spp_write %s %d", AddrArg(addr).c_str(), length);
    {
        Lock g(&S().cs);
        if (S().sppPhone < 0 || !data || length <= 0 || length > 4096) return 7;
    }
    std::vector<BYTE> echo(data, data + length);
    Post(10, [echo] {
        const bt_spp_callbacks_t* sp = Table(&Stack::spp);
        if (sp && sp->data) sp->data(1, echo.data(), static_cast<int>(echo.size()));
    });
    return 0;
}

REGISTER(register_hfp_callback, hfp, bt_hfp_callbacks_t)
REGISTER(register_a2dp_callback, a2dp, bt_a2dp_callbacks_t)
REGISTER(register_avrcp_callback, avrcp, bt_avrcp_callbacks_t)
REGISTER(register_pbap_callback, pbap, bt_pbap_callbacks_t)
REGISTER(register_spp_callback, spp, bt_spp_callbacks_t)

SIM_EXPORT int resigter_a2dp_play_callback(const void* a2dpHooks, const void* hfpHooks) {
    ENTRY_LOG("resigter_a2dp_play_callback");
    Lock g(&S().cs);
    S().a2dpAudio = static_cast<const bt_a2dp_audio_hooks_t*>(a2dpHooks);
    S().hfpAudio = static_cast<const bt_hfp_audio_hooks_t*>(hfpHooks);
    return 0;
}

// Entry points the program fetches and never calls: they answer "unsupported".
#define UNUSED_ENTRY(name)                                                                                   \
    SIM_EXPORT int name() {                                                                                  \
        ENTRY_LOG(#name);                                                                                    \
        return 6;                                                                                            \
    }
#define INIT_ENTRY(name)                                                                                     \
    SIM_EXPORT int name() {                                                                                  \
        ENTRY_LOG(#name);                                                                                    \
        return 0;                                                                                            \
    }
INIT_ENTRY(init_hfp)
INIT_ENTRY(init_a2dp)
INIT_ENTRY(init_avrcp)
INIT_ENTRY(init_pbap)
INIT_ENTRY(init_spp)
UNUSED_ENTRY(get_adapter_property)
UNUSED_ENTRY(get_remote_device_properties)
UNUSED_ENTRY(get_remote_device_property)
UNUSED_ENTRY(set_remote_device_property)
UNUSED_ENTRY(get_remote_service_record)
UNUSED_ENTRY(get_remote_service)
UNUSED_ENTRY(remove_bond)
UNUSED_ENTRY(cancel_bond)
UNUSED_ENTRY(pin_reply)
UNUSED_ENTRY(config_hci_snoop_log)
UNUSED_ENTRY(set_car_mic_mute)
UNUSED_ENTRY(accept_connect_a2dp)
UNUSED_ENTRY(reject_connect_a2dp)
UNUSED_ENTRY(mute)
UNUSED_ENTRY(deinit_a2dp)
UNUSED_ENTRY(accept_connect_avrcp)
UNUSED_ENTRY(reject_connect_avrcp)
UNUSED_ENTRY(get_capability)
UNUSED_ENTRY(register_notification_rsp)
UNUSED_ENTRY(unregister_notification_rsp)
UNUSED_ENTRY(get_metadata)
UNUSED_ENTRY(get_current_player_application_setting_value)
UNUSED_ENTRY(set_current_player_application_setting_value)
UNUSED_ENTRY(set_volume)
UNUSED_ENTRY(set_browser_player)
UNUSED_ENTRY(change_path)
UNUSED_ENTRY(get_folder_items)
UNUSED_ENTRY(get_total_folder_item)
UNUSED_ENTRY(get_item_attributes)
UNUSED_ENTRY(browser_serach)
UNUSED_ENTRY(get_now_playing_list)
UNUSED_ENTRY(stop_get_current_browser_list)
UNUSED_ENTRY(add_to_now_playing)
UNUSED_ENTRY(play_item)
UNUSED_ENTRY(deinit_avrcp)
UNUSED_ENTRY(accept_connect_hfp)
UNUSED_ENTRY(reject_connect_hfp)
UNUSED_ENTRY(volume_control)
UNUSED_ENTRY(query_current_calls)
UNUSED_ENTRY(query_current_operator_name)
UNUSED_ENTRY(subscriber_number_info)
UNUSED_ENTRY(request_last_voice_tag_number)
UNUSED_ENTRY(send_at_cmd)
UNUSED_ENTRY(deinit_hfp)
UNUSED_ENTRY(deinit_pbap)
UNUSED_ENTRY(add_uuid128b_eir)
UNUSED_ENTRY(init_map)
UNUSED_ENTRY(register_map_callback)
UNUSED_ENTRY(connect_map)
UNUSED_ENTRY(disconnect_map)
UNUSED_ENTRY(start_download_message)
UNUSED_ENTRY(stop_download_message)
UNUSED_ENTRY(send_message)
UNUSED_ENTRY(register_new_message_notify)
UNUSED_ENTRY(set_message_status)
UNUSED_ENTRY(get_message)
UNUSED_ENTRY(deinit_map)

// ---- the virtual phone's remote control (unitctl phone ...) ---------------------------------------

namespace {

const char kPhoneHelp[] =
    "usage: phone COMMAND\n"
    "  list | use N | status | log [clear]          the phones, which one the commands drive, state, calls "
    "received\n"
    "  discoverable on|off | range on|off           found by a search; within reach of the car\n"
    "  pair                                          the phone asks the car to pair (confirm on the unit)\n"
    "  connect | disconnect | drop                   the phone connects, disconnects cleanly, loses the "
    "link\n"
    "  ring NUMBER | dial NUMBER | answer | hangup   calls (ring during a call: a waiting second call)\n"
    "  music play|pause|next|prev | music drift PPM  the phone's player and its clock drift\n"
    "  contacts FILE | pbap abort                    load a vCard file; abort the next download midway\n"
    "  battery N | signal N | service N | operator NAME\n";

std::vector<std::string> Words(const char* line) {
    std::vector<std::string> w;
    std::string cur;
    for (const char* p = line; *p; ++p) {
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

bool ToInt(const std::string& s, long lo, long hi, long* v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || n < lo || n > hi) return false;
    *v = n;
    return true;
}

bool ValidNumber(const std::string& n) {
    if (n.empty() || n.size() > 32) return false;
    for (char c : n)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#')) return false;
    return true;
}

// Runs one command; 0 done, 1 could not be done, 2 not understood.
int Run(const std::vector<std::string>& w, std::string* out) {
    Stack& s = S();
    if (w.empty() || w[0] == "help") {
        *out = kPhoneHelp;
        return w.empty() ? 2 : 0;
    }
    const std::string& cmd = w[0];
    Lock g(&s.cs);
    if (s.phones.empty()) {
        *out = "the Bluetooth stack has not been started\n";
        return 1;
    }
    const int cur = static_cast<int>(s.current);
    VirtualPhone& ph = s.phones[s.current];
    auto needRunning = [&]() {
        if (!s.running || !s.enabled) {
            *out = "the car's Bluetooth is off\n";
            return false;
        }
        return true;
    };
    if (cmd == "list" && w.size() == 1) {
        for (size_t i = 0; i < s.phones.size(); ++i)
            *out += std::to_string(i) + (i == s.current ? " * " : "   ") + AddrText(s.phones[i].addr) + " " +
                    s.phones[i].name + (BondIndex(s, s.phones[i].addr) >= 0 ? " paired" : "") +
                    (static_cast<int>(i) == s.hfPhone ? " connected" : "") + "\n";
        return 0;
    }
    if (cmd == "use" && w.size() == 2) {
        long n;
        if (!ToInt(w[1], 0, static_cast<long>(s.phones.size()) - 1, &n)) {
            *out = "no such phone\n";
            return 1;
        }
        s.current = static_cast<size_t>(n);
        *out = "using " + s.phones[s.current].name + "\n";
        return 0;
    }
    if (cmd == "status" && w.size() == 1) {
        char buf[512];
        std::snprintf(
            buf, sizeof buf,
            "%s %s\nrange=%d discoverable=%d paired=%d hfp=%d a2dp=%d avrcp=%d pbap=%d spp=%d sco=%d\n"
            "calls=%d playing=%d track=%zu drift=%.0fppm battery=%d signal=%d\n"
            "a2dp bytes sent=%llu sco bytes down=%llu up=%llu\n",
            ph.name.c_str(), AddrText(ph.addr).c_str(), ph.inRange, ph.discoverable,
            BondIndex(s, ph.addr) >= 0, s.hfPhone == cur, s.a2dpPhone == cur, s.avrcpPhone == cur,
            s.pbapPhone == cur, s.sppPhone == cur, s.sco, CallCount(s), ph.playing, ph.track, ph.driftPpm,
            ph.battery, ph.signal, static_cast<unsigned long long>(s.a2dpBytes),
            static_cast<unsigned long long>(s.scoDown), static_cast<unsigned long long>(s.scoUp));
        *out = buf;
        return 0;
    }
    if (cmd == "log") {
        if (w.size() == 2 && w[1] == "clear") {
            s.log.clear();
            *out = "log cleared\n";
            return 0;
        }
        for (const std::string& l : s.log)
            *out += l + "\n";
        return 0;
    }
    if ((cmd == "discoverable" || cmd == "range") && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        const bool on = w[1] == "on";
        if (cmd == "discoverable") {
            ph.discoverable = on;
        } else {
            ph.inRange = on;
            if (!on) Post(10, [cur] { LinkDown(cur, true); });
        }
        *out = cmd + " " + w[1] + "\n";
        return 0;
    }
    if (cmd == "pair" && w.size() == 1) {
        if (!needRunning()) return 1;
        if (!ph.inRange) {
            *out = "the phone is out of range\n";
            return 1;
        }
        StartPairing(cur, 30000);
        *out = "pairing requested: confirm the passkey on the unit\n";
        return 0;
    }
    if (cmd == "connect" && w.size() == 1) {
        if (!needRunning()) return 1;
        ph.inRange = true;
        if (BondIndex(s, ph.addr) < 0) {
            *out = "the phone is not paired with the car\n";
            return 1;
        }
        if (s.hfPhone == cur) {
            *out = "already connected\n";
            return 1;
        }
        Post(300, [cur] { HfConnected(cur); });
        *out = "connecting\n";
        return 0;
    }
    if ((cmd == "disconnect" || cmd == "drop") && w.size() == 1) {
        if (s.hfPhone != cur && s.a2dpPhone != cur && s.avrcpPhone != cur && s.sppPhone != cur) {
            *out = "the phone is not connected\n";
            return 1;
        }
        const bool loss = cmd == "drop";
        if (loss) ph.inRange = false; // it went out of reach; "connect" or "range on" brings it back
        Post(10, [cur, loss] { LinkDown(cur, loss); });
        *out = loss ? "link lost\n" : "disconnecting\n";
        return 0;
    }
    if ((cmd == "ring" || cmd == "dial") && w.size() == 2) {
        if (!ValidNumber(w[1])) {
            *out = "a number is digits, +, * or #, at most 32\n";
            return 2;
        }
        if (s.hfPhone != cur) {
            *out = "the phone is not connected\n";
            return 1;
        }
        const int id = FreeCallId(s);
        if (!id) {
            *out = "no free call slot\n";
            return 1;
        }
        if (cmd == "dial") {
            s.calls[id - 1] = Call{2, 0, w[1], false};
            AddHistory(s, 3, w[1]);
            ph.lastDialled = w[1];
            Post(50, [id] {
                ReportCall(id);
                SetSco(true);
            });
        } else {
            const bool waiting = CallCount(s) > 0;
            s.calls[id - 1] = Call{waiting ? 4 : 3, 1, w[1], false};
            Post(50, [id, waiting] {
                const bt_hfp_callbacks_t* hf = Table(&Stack::hfp);
                if (hf && hf->call) hf->call(BT_HF_CALL_INCOMING);
                ReportCall(id);
                if (!waiting && hf && hf->ringtone) hf->ringtone(0);
            });
        }
        *out = "call " + std::to_string(id) + " " + w[1] + "\n";
        return 0;
    }
    if (cmd == "answer" && w.size() == 1) {
        int id = CurrentCall(s, true);
        if (!id)
            for (int i = 0; i < 16; ++i)
                if (s.calls[i].state == 1 || s.calls[i].state == 2) id = i + 1; // the far end picks up
        if (!id) {
            *out = "no call to answer\n";
            return 1;
        }
        int active = 0;
        for (int i = 0; i < 16; ++i)
            if (s.calls[i].state == 6 && i + 1 != id) active = i + 1;
        Post(50, [id, active] { Answer(id, active); });
        *out = "answered call " + std::to_string(id) + "\n";
        return 0;
    }
    if (cmd == "hangup" && w.size() <= 2) {
        long id = CurrentCall(s, false);
        if (w.size() == 2 && !ToInt(w[1], 1, 16, &id)) {
            *out = "a call id is 1-16\n";
            return 2;
        }
        if (!id || !s.calls[id - 1].state) {
            *out = "no such call\n";
            return 1;
        }
        Post(50, [id] { EndCall(static_cast<int>(id)); });
        *out = "hung up call " + std::to_string(id) + "\n";
        return 0;
    }
    if (cmd == "music" && w.size() >= 2) {
        if (w[1] == "drift" && w.size() == 3) {
            long ppm;
            if (!ToInt(w[2], -100000, 100000, &ppm)) {
                *out = "drift is -100000..100000 ppm\n";
                return 2;
            }
            ph.driftPpm = static_cast<double>(ppm);
            *out = "drift " + w[2] + " ppm\n";
            return 0;
        }
        static const std::pair<const char*, int> kKeys[] = {{"play", BT_AVRCP_PLAY},
                                                            {"pause", BT_AVRCP_PAUSE},
                                                            {"next", BT_AVRCP_NEXT},
                                                            {"prev", BT_AVRCP_PREVIOUS}};
        int code = -1;
        for (const auto& k : kKeys)
            if (w[1] == k.first) code = k.second;
        if (w.size() != 2 || code < 0) return 2;
        ControlPlayer(cur, code, 20);
        *out = "music " + w[1] + "\n";
        return 0;
    }
    if (cmd == "contacts" && w.size() == 2) {
        std::vector<Contact> list;
        std::string why;
        if (!LoadContacts(w[1], &list, &why)) {
            *out = why + "\n";
            return 1;
        }
        ph.contacts = std::move(list);
        *out = std::to_string(ph.contacts.size()) + " contacts\n";
        return 0;
    }
    if (cmd == "pbap" && w.size() == 2 && w[1] == "abort") {
        ph.abortNextDownload = true;
        *out = "the next download stops midway\n";
        return 0;
    }
    if ((cmd == "battery" || cmd == "signal" || cmd == "service") && w.size() == 2) {
        long v;
        if (!ToInt(w[1], 0, cmd == "service" ? 1 : 5, &v)) {
            *out = cmd + " is 0-" + (cmd == "service" ? "1" : "5") + "\n";
            return 2;
        }
        int& field = cmd == "battery" ? ph.battery : cmd == "signal" ? ph.signal : ph.service;
        field = static_cast<int>(v);
        const int ind = cmd == "battery" ? 3 : cmd == "signal" ? 2 : 0;
        if (s.hfPhone == cur)
            Post(10, [ind, v] {
                const bt_hfp_callbacks_t* hf = Table(&Stack::hfp);
                if (hf && hf->indicator) hf->indicator(ind, static_cast<int>(v));
            });
        *out = cmd + " " + w[1] + "\n";
        return 0;
    }
    if (cmd == "operator" && w.size() == 2) {
        ph.operatorName = w[1];
        if (s.hfPhone == cur)
            Post(10, [name = w[1]] {
                const bt_hfp_callbacks_t* hf = Table(&Stack::hfp);
                if (hf && hf->current_operator) hf->current_operator(name.c_str());
            });
        *out = "operator " + w[1] + "\n";
        return 0;
    }
    *out = kPhoneHelp;
    return 2;
}

} // namespace

// The virtual unit's "phone" command and the tests reach the phones through here.
SIM_EXPORT int btsim_control(const char* line, char* reply, int size) {
    if (!line) return 2;
    std::string out;
    const int status = Run(Words(line), &out);
    if (reply && size > 0) std::snprintf(reply, static_cast<size_t>(size), "%s", out.c_str());
    return status;
}
