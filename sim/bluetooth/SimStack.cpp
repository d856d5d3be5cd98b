// The simulated Bluetooth stack library (aud2_sdk.so): every entry point the program fetches, with
// the virtual phones behind them. Every answer comes as a callback from the stack's own worker
// thread, never from inside the caller's call; all waits run on the program's platform clock.
// This file holds its core: the worker, the audio streams, the stack's files, the helpers every
// part shares and pairing.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Wave.h"
#include "sim/bluetooth/SimStackInternal.h"

namespace btsim {
namespace {

constexpr WCHAR kBondFile[] = u"\\ResidentFlash\\BT\\BTTemp\\btinfo.dat";
constexpr WCHAR kConfigFile[] = u"\\ResidentFlash\\BT\\BTTemp\\BtDynamic.ini";

} // namespace

// The one Stack that all parts share, made at the first call. C++ runs the initialiser once even
// when threads race for it, so the critical section is ready before anyone can lock it.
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
    // Drops the oldest 1000 in one go, so the newest 1000 calls are still there after a trim and
    // the costly erase comes only once in 1000 calls.
    if (s.log.size() >= 2000) s.log.erase(s.log.begin(), s.log.begin() + 1000);
    s.log.emplace_back(buf);
}

// ---- the worker: callbacks in order, each at its time ---------------------------------------------

void Post(DWORD delayMs, std::function<void()> fn) {
    Stack& s = S();
    {
        Lock g(&s.cs);
        // Work posted while the stack is not running is dropped without a word.
        if (!s.running) return;
        // The due time may wrap past zero like the tick counter; WorkerProc allows for that. seq
        // keeps jobs due at the same tick in the order they were posted.
        s.jobs.push_back(Job{GetTickCount() + delayMs, ++s.seq, std::move(fn)});
    }
    SetEvent(s.wake);
}

// Runs the earliest due job, one at a time, with the lock released, so a job may lock the stack or
// post more work. After each job it scans again, because the job may have added an earlier one.
// Clearing running needs a SetEvent on wake too, or an idle worker would sleep on.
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
                // The signed difference orders times correctly across the wrap of the tick
                // counter, as long as they lie less than 2^31 ms (about 24 days) apart. Due 0x10
                // against 0xFFFFFFF0 gives +32, so it counts as 32 ms later.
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
        // Sleeps until the next job is due, or without limit when there is none; Post sets the
        // event, so a new job that is due sooner cuts the sleep short.
        WaitForSingleObject(s.wake, wait);
    }
    return 0;
}

// ---- audio streams (A2DP tone and the call's PCM link) ------------------------------------------

namespace {

// The name after the 7 characters of "memory:", so "memory:link" gives "link". Any other device
// gives an empty string, and StreamProc then moves no call audio.
std::string LinkEndpoint() {
    const std::string n = plat::GetWaveDeviceName(3);
    return n.rfind("memory:", 0) == 0 ? n.substr(7) : std::string();
}

} // namespace

// Every turn stands for 20 ms of audio. State is copied under the lock and the audio hook runs
// outside it, so the program may call the stack from the hook. phase, scoPhase and frac live
// across turns to keep the tones free of jumps and the sample count exact.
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
            // The fraction is carried to the next turn. With a drift of 100 ppm a turn is worth
            // 882.0882 frames, so eleven turns send 882 and the twelfth sends 883.
            const int frames = static_cast<int>(frac);
            frac -= frames;
            pcm.resize(static_cast<size_t>(frames) * 2);
            for (int i = 0; i < frames; ++i) {
                const auto v = static_cast<int16_t>(8000 * std::sin(phase));
                phase += 2 * M_PI * 440.0 / 44100.0;
                pcm[2 * static_cast<size_t>(i)] = pcm[2 * static_cast<size_t>(i) + 1] = v;
            }
            // Taken back by whole turns now and then, so the sine keeps its precision without a
            // jump in the tone.
            if (phase > 2 * M_PI * 1000) phase = std::fmod(phase, 2 * M_PI);
            hooks->data(reinterpret_cast<const BYTE*>(pcm.data()), frames * 4);
            Lock g(&s.cs);
            s.a2dpBytes += static_cast<uint64_t>(frames) * 4;
        }
        const std::string ep = LinkEndpoint();
        if (scoOn && !ep.empty()) {
            // 160 samples are 20 ms at 8000 Hz, 320 bytes.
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

namespace {

std::string Hex(const BYTE* p, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

// Reads pairs of digits, so an odd length fails. An empty string succeeds with no bytes, which
// LoadFiles relies on for a phone without a name.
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

// A file that cannot be opened reads as empty, so a first start without files looks like one with
// nothing saved. Reading stops at 1 MiB.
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

} // namespace

// One line a bond: address, 32 digits of key, then the name in hexadecimal, so that spaces or line
// breaks in a name cannot split the line. CreateDirectory makes one level at a time, hence the
// parent first; failure because it exists does no harm.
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

// Replaces the bonds with those in the file. The local address and name change only where the file
// holds a usable value, so defaults set before this call survive.
void LoadFiles(Stack& s) { // under the lock
    s.bonds.clear();
    const std::string bonds = ReadUnitFile(kBondFile);
    size_t pos = 0;
    while (pos < bonds.size()) {
        size_t nl = bonds.find('\n', pos);
        // The last line counts even without its line break.
        if (nl == std::string::npos) nl = bonds.size();
        const std::string line = bonds.substr(pos, nl - pos);
        pos = nl + 1;
        // Each buffer is one longer than its sscanf width, for the closing zero. 128 digits bring
        // back at most 64 bytes of a phone's name.
        char a[18] = {}, k[33] = {}, n[129] = {};
        Bond b{};
        std::vector<BYTE> key, name;
        // Two fields are enough, since an empty name leaves nothing after the second space; n then
        // stays empty. The key must be exactly 16 bytes, because that many are copied below.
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

// A null pointer counts as the zero address.
bool IsZero(const bt_bdaddr_t* a) {
    static const bt_bdaddr_t z{};
    return !a || std::memcmp(a, &z, 6) == 0;
}

int BondIndex(Stack& s, const BYTE addr[6]) {
    for (size_t i = 0; i < s.bonds.size(); ++i)
        if (std::memcmp(s.bonds[i].addr, addr, 6) == 0) return static_cast<int>(i);
    return -1;
}

// In range and bonded. A p of -1, as FindPhone gives for an unknown address, is refused before it
// can be used as an index.
bool Reachable(Stack& s, int p) {
    return p >= 0 && s.phones[static_cast<size_t>(p)].inRange &&
           BondIndex(s, s.phones[static_cast<size_t>(p)].addr) >= 0;
}

// An address as the log of calls shows it.
std::string AddrArg(const bt_bdaddr_t* addr) {
    return addr ? AddrText(addr->address) : "-";
}

// A p of -1 gives the all-zero address.
bt_bdaddr_t Addr(Stack& s, int p) {
    bt_bdaddr_t a{};
    if (p >= 0) std::memcpy(a.address, s.phones[static_cast<size_t>(p)].addr, 6);
    return a;
}

// A state of 0 marks a free slot.
int CallCount(Stack& s) {
    int n = 0;
    for (const Call& c : s.calls)
        if (c.state) ++n;
    return n;
}

// The phone's answer for one call; runs on the worker.
void ReportCall(int id) {
    // Ids start at 1 and slots at 0. For a slot that EndCall has just cleared this reports state
    // 0, with the number of calls still left. The callback runs after the lock is released.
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

// Puts the entry at the front, so the newest comes first, and keeps 100. list counts from 1. A
// contact is found only when its number matches character for character; without one the entry
// holds the bare number.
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

// The call's audio link opens (only over a hands-free link) or closes; once each way.
void SetSco(bool on) { // worker
    Stack& s = S();
    const bt_hfp_callbacks_t* cb;
    const bt_hfp_audio_hooks_t* au;
    bt_bdaddr_t a;
    {
        Lock g(&s.cs);
        // Closing is allowed with no hands-free phone left, so CallsGone can still shut the audio;
        // the address is then all zeros.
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
        // Ending a call twice does nothing the second time.
        if (!c.state) return;
        // Must come before the slot is cleared, which wipes the number and the answered flag. Only
        // direction 1 is entered here: list 2 if answered, else list 1.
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
        // A state change that arrives after the call has ended must not bring the slot back to
        // life.
        if (!s.calls[id - 1].state) return;
        s.calls[id - 1].state = state;
        // Stays set through later states, so EndCall can still tell an answered call from a missed
        // one.
        if (state == 6) s.calls[id - 1].answered = true;
    }
    ReportCall(id);
}

// Gives an id from 1 to 16, or 0 when all slots are taken; check for 0 before using id - 1 as an
// index.
int FreeCallId(Stack& s) {
    for (int i = 0; i < 16; ++i)
        if (!s.calls[i].state) return i + 1;
    return 0;
}

// ---- pairing ----------------------------------------------------------------------------------------

namespace {

DWORD Passkey() {
    std::random_device rd;
    return rd() % 1000000;
}

// Reports the bonding state, asks the unit to confirm a passkey, and posts the timeout as a job of
// its own, so the worker stays free while the answer is awaited.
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
            // Ends only its own attempt. If the same phone pairs again, pendingBond still matches
            // but bondGen has moved on, say from 4 to 5, and the timer of attempt 4 does nothing.
            if (st.bondGen != gen || st.pendingBond != p) return;
            st.pendingBond = -1;
            cb = st.adapter;
            aa = Addr(st, p);
        }
        DebugPrintfA("MSG:[btsim]: pairing with %s timed out\r\n", AddrText(aa.address).c_str());
        if (cb && cb->bond_state_changed) cb->bond_state_changed(8, &aa, BT_BOND_NONE);
    });
}

} // namespace

void StartPairing(int p, DWORD timeoutMs) { // any thread
    uint64_t gen;
    {
        Stack& s = S();
        Lock g(&s.cs);
        // Raised at once, not when the job runs, so the timeout of an earlier attempt is void from
        // here on.
        gen = ++s.bondGen;
    }
    Post(300, [p, gen, timeoutMs] { AskUnit(p, gen, timeoutMs); });
}

} // namespace btsim
