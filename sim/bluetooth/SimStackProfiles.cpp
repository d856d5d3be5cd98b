// The simulated Bluetooth stack's profiles: hands-free and its calls, A2DP and its stream, the
// remote control, the phonebook and the serial port, each with its entry points.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/bluetooth/SimStackInternal.h"

namespace btsim {

// ---- profiles: the phone each is up with, and the table it reports to ----------------------------------

template <typename Cb> struct Profile {
    // Index into Stack::phones, or -1 while the profile is down. Holding it as a member pointer
    // lets Drop, Join, Connect and Disconnect serve every profile with the same code.
    int Stack::*phone;
    const Cb* Stack::*table; // every profile's table starts with connection_state
};
constexpr Profile<bt_hfp_callbacks_t> kHfp{&Stack::hfPhone, &Stack::hfp};
constexpr Profile<bt_a2dp_callbacks_t> kA2dp{&Stack::a2dpPhone, &Stack::a2dp};
constexpr Profile<bt_avrcp_callbacks_t> kAvrcp{&Stack::avrcpPhone, &Stack::avrcp};
constexpr Profile<bt_pbap_callbacks_t> kPbap{&Stack::pbapPhone, &Stack::pbap};
constexpr Profile<bt_spp_callbacks_t> kSpp{&Stack::sppPhone, &Stack::spp};

// Callers release the lock before they come here, so the program's callback runs without holding
// up threads that need the stack's state. A missing table or entry means the change goes
// unreported.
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
        // Jobs run some time after the request, so the profile may have gone down or moved to
        // another phone by now; then nothing changes and nothing is reported. The test for p < 0
        // matters because -1 would equal the field of a profile that is down and report a second
        // disconnect.
        if (p < 0 || s.*pr.phone != p) return;
        // Cleared before any callback runs, so the program already finds the profile down when it
        // hears of it, and a repeated Drop returns at the check above.
        s.*pr.phone = -1;
        if constexpr (std::is_same_v<Cb, bt_hfp_callbacks_t>) ClearCalls(s); // the calls go with the link
        // The table and the address are copied while the lock is held, because both are used after
        // it is released.
        cb = s.*pr.table;
        a = Addr(s, p);
    }
    first(cb, a);
    ReportConnection(cb, state, a);
}
// For profiles with nothing to end before the link itself.
template <typename Cb> void Drop(const Profile<Cb>& pr, int p, int state = BT_CONN_DISCONNECTED) {
    Drop(pr, p, state, [](const Cb*, const bt_bdaddr_t&) {});
}

// A2DP goes down, the end of its stream reported first when it ran.
void A2dpDown(int p, bool streamEnds) { // worker
    // The stream's end is reported as 0 here, while a mere pause through kMusicPath reports 1.
    // This does not touch a2dpStreaming, so callers clear the flag themselves beforehand.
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
        // A new generation makes the download steps already posted return at their own check
        // instead of sending entries from a phone that is gone.
        if (s.pbapPhone == p) ++s.downloadGen;
        if (s.a2dpPhone == p) s.a2dpStreaming = false;
    }
    // Must come before the hands-free Drop below, which wipes the calls and the phone index. Each
    // Drop checks the phone for itself, so profiles that are down or up with another phone stay
    // silent.
    if (hfUp) CallsGone();
    Drop(kPbap, p);
    A2dpDown(p, true);
    Drop(kAvrcp, p);
    Drop(kSpp, p);
    Drop(kHfp, p, loss ? BT_CONN_LINK_LOSS : BT_CONN_DISCONNECTED);
}

// A connection request: the current peer for the zero address, otherwise the addressed phone.
int Target(const bt_bdaddr_t* addr, int current) {
    // The zero address means "whichever is current", so the result is -1 when the profile is down.
    if (IsZero(addr)) return current;
    return FindPhone(S(), addr);
}

// The phone a request names when the profile is up with it (the zero address: whichever it is up
// with); -1 otherwise.
int UpWith(int Stack::*phone, const bt_bdaddr_t* addr) { // under the lock
    // With the profile up with phone 1, the zero address and phone 1's own address both give 1,
    // while phone 0's address gives -1.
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
        // The first test is needed because an address that matches no phone could give p = -1,
        // which equals the field of a profile that is down and would pass for "already up".
        if (S().*pr.phone >= 0 && S().*pr.phone == p) return 1;
    }
    // The job runs after the caller has returned, so it needs its own copy of the address; a null
    // pointer becomes the zero address.
    const bt_bdaddr_t a = addr ? *addr : bt_bdaddr_t{};
    if (ok)
        Post(upMs, [p, a, up] { up(p, a); });
    else
        Post(5000, [pr, a] { ReportConnection(Table(pr.table), BT_CONN_DISCONNECTED, a); });
    // Means only that the request was accepted. The outcome arrives later through
    // connection_state.
    return 0;
}

// The profile comes up with phone p if it is still free and p still in reach.
template <typename Cb> bool Join(const Profile<Cb>& pr, int p, const bt_bdaddr_t& a) { // worker
    const Cb* cb;
    {
        Lock g(&S().cs);
        cb = S().*pr.table;
        // Checked again because things can change while the job waits. Two connect_a2dp calls in
        // quick succession both find the profile down and both return 0; the second job then finds
        // it taken and gives up, so one connection is reported.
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
        // The phone is fixed at the time of the request. The job receives that index and has to
        // check that the profile is still up with it, as Drop does.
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
        // Does the work of Join itself, because the link has to be reported to the adapter's table
        // before the profile. The adapter is checked again since it can be switched off during the
        // delay.
        if (s.hfPhone >= 0 || !s.enabled) return;
        s.hfPhone = p;
        hf = s.hfp;
        ad = s.adapter;
        a = Addr(s, p);
        // The reference is good only under the lock, so the values to report are copied out before
        // it is released.
        const VirtualPhone& ph = s.phones[static_cast<size_t>(p)];
        service = ph.service;
        signal = ph.signal;
        battery = ph.battery;
        op = ph.operatorName;
    }
    // Goes out even when no hands-free table is registered. The order is link, then profile, then
    // the indicators and the operator, so the program knows of the connection before its details
    // arrive.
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
        // Skipping forward only counts up, so the index wraps here: with 3 tracks, a count of 4
        // selects index 1. The check for an empty list above also keeps this from dividing by
        // zero.
        const Track& tr = ph.tracks[ph.track % ph.tracks.size()];
        t = tr.title;
        ar = tr.artist;
        al = tr.album;
        playing = ph.playing;
    }
    // The attributes point into the local strings, so they are valid only until the callback
    // returns.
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
        // Music needs the A2DP link, a playing phone and no call audio. A call therefore pauses
        // the stream without touching the phone's playing flag, and a later run with sco off
        // resumes it.
        want = s.a2dpPhone >= 0 && s.phones[static_cast<size_t>(s.a2dpPhone)].playing && !s.sco;
        was = s.a2dpStreaming;
        a = Addr(s, s.a2dpPhone);
    }
    // Only a change reaches the hooks, so this can be run after any event without opening or
    // pausing the path twice.
    if (want == was) return;
    SwitchAudio(kMusicPath, au, ad, want, a);
    Lock g(&s.cs);
    // Set after the hooks have run, so the state does not read as streaming while the path is
    // still being opened.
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
        // A stale generation means that a newer request, a stop or a lost link has overtaken this
        // download.
        if (gen != s.downloadGen || s.pbapPhone < 0) return;
        VirtualPhone& p = s.phones[static_cast<size_t>(s.pbapPhone)];
        pb = s.pbap;
        if (list == 0) {
            entries = p.contacts;
        } else if (list >= 1 && list <= 3) {
            // Lists 1 to 3 are the call histories, stored from index 0. Dates are collected in
            // step with the entries, so the same index finds both; contacts have none.
            for (const HistoryEntry& e : p.history[list - 1]) {
                entries.push_back(e.who);
                dates.push_back(e.when);
            }
        }
        // The dates are not trimmed, which does no harm since they are read only at indexes below
        // the number of entries. A maximum of 0 leaves nothing to send but the closing report.
        if (entries.size() > maxEntries) entries.resize(maxEntries);
        abort = p.abortNextDownload;
        // The flag is used up by this one download; the next runs to its end unless it is set
        // again.
        p.abortNextDownload = false;
    }
    const int total = static_cast<int>(entries.size());
    // The chain of steps holds itself only through the posted jobs.
    auto step = std::make_shared<std::function<void(int)>>();
    // The function captures this weak reference to itself. A strong one would make it own itself,
    // and the copied entries would never be freed.
    std::weak_ptr<std::function<void(int)>> self = step;
    *step = [=](int i) {
        Stack& st = S();
        {
            Lock g(&st.cs);
            // Checked at each step, so a download that was stopped ends without a further
            // callback.
            if (gen != st.downloadGen || st.pbapPhone < 0) return; // stopped or link gone
        }
        if (!pb || !pb->download) return;
        // With 5 entries the limit is 2: entries 0 and 1 are sent, then the abort is reported with
        // a count of 2. With 1 entry the limit is 0 and nothing is sent first.
        if (abort && i >= total / 2) {
            pb->download(BT_PBAP_ABORTED, 0, list, i, total, nullptr);
            return;
        }
        // Reached only when the list is empty, because the last entry of any other list carries
        // the completion itself.
        if (i >= total) {
            pb->download(BT_PBAP_COMPLETE, 0, list, total, total, nullptr);
            return;
        }
        const Contact& c = entries[static_cast<size_t>(i)];
        // The fields point into the copied entries, which live as long as the step function, so
        // the strings hold for the whole callback.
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
        // A contact with no name and no numbers still goes out as a record with one empty field,
        // so the count of records matches the total.
        bt_pbap_field_t none{10, ""};
        const bt_pbap_record_t rec{f.empty() ? 1 : static_cast<int>(f.size()), f.empty() ? &none : f.data(),
                                   dated ? &d : nullptr};
        // The count is one-based. With 3 entries the program sees MORE 1, MORE 2 and COMPLETE 3,
        // with no separate closing call.
        pb->download(i + 1 == total ? BT_PBAP_COMPLETE : BT_PBAP_MORE, 0, list, i + 1, total, &rec);
        // The running job still holds the function, so the weak reference can be locked; the next
        // job then takes over ownership. After the last entry nothing is posted and the function
        // is freed.
        if (i + 1 < total)
            if (auto next = self.lock()) Post(10, [next, i] { (*next)(i + 1); });
    };
    Post(10, [step] { (*step)(0); });
}

int DialNumber(const std::string& n) {
    int id;
    {
        Stack& s = S();
        Lock g(&s.cs);
        if (s.hfPhone < 0 || n.empty()) return 2;
        id = FreeCallId(s);
        // Call ids are slot numbers plus one, which leaves 0 free to mean that every slot is
        // taken.
        if (!id) return 5;
        // The slot is filled under the same lock that found it, so two calls to dial cannot be
        // given the same id.
        s.calls[id - 1] = Call{1, 0, n, false};
        s.phones[static_cast<size_t>(s.hfPhone)].lastDialled = n;
        AddHistory(s, 3, n);
    }
    // The program hears of the new call after 50 ms, and the move to alerting follows a second
    // after dialling.
    Post(50, [id] { ReportCall(id); });
    Post(1000, [id] {
        SetCallState(id, 2); // alerting: the call's audio comes to the car
        SetSco(true);
    });
    return 0;
}

// The call the phone's single action applies to: ringing first, then active, then any.
int CurrentCall(Stack& s, bool ringing) {
    // The state comes before the slot in the search: with a held call (5) in slot 0 and an active
    // one (6) in slot 1, the result is id 2. When ringing, only states 3 and 4 count.
    for (int want : ringing ? std::vector<int>{3, 4} : std::vector<int>{6, 1, 2, 3, 4, 5, 7})
        for (int i = 0; i < 16; ++i)
            if (s.calls[i].state == want) return i + 1;
    return 0;
}

// The call picked up becomes the active one, the one active before it held.
void Answer(int id, int active) { // worker
    // Held first, so that the two calls are not both active in between.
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
    // The call is chosen at the time of the request, so one that arrives during the delay is not
    // ended in its place.
    Post(100, [id] { EndCall(id); });
    return 0;
}

// The phone's player takes a remote-control code (false: one it does not know); what the car is
// told and streamed follows after delayMs.
bool ControlPlayer(int p, int code, DWORD delayMs) { // under the lock
    // The caller must pass a valid phone index as well as hold the lock; neither is checked here.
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
        // Grows without a limit, since the places that read it wrap it to the number of tracks.
        // Going back stops at 0 instead of wrapping.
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
    // Posted rather than called, because both functions call back into the program and must run on
    // the worker without the caller's lock. An unknown code has returned by now and causes no
    // report.
    Post(delayMs, [p] {
        SendTrack(p);
        UpdateStream();
    });
    return true;
}

} // namespace btsim

using namespace btsim;

// ---- profiles -------------------------------------------------------------------------------------------

#ifndef BTSIM_PARTIAL
SIM_EXPORT int connect_hfp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_hfp %s", AddrArg(addr).c_str());
    REQUIRE_ON();
    // HfConnected claims the profile itself, so Join is not used here.
    return Connect(kHfp, addr, 400, [](int p, const bt_bdaddr_t&) { HfConnected(p); });
}
#endif

SIM_EXPORT int disconnect_hfp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("disconnect_hfp %s", AddrArg(addr).c_str());
    return Disconnect(kHfp, addr, 200, [](int p) {
        {
            Lock g(&S().cs);
            // SetSco takes no phone, so without this check a late job could cut the call audio of
            // a phone that has connected since.
            if (S().hfPhone != p) return;
        }
        // The audio ends before the link is reported down.
        SetSco(false);
        Drop(kHfp, p);
    });
}

SIM_EXPORT int connect_a2dp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_a2dp %s", AddrArg(addr).c_str());
    REQUIRE_ON();
    return Connect(kA2dp, addr, 300, [](int p, const bt_bdaddr_t& a) {
        // The phone may already be playing when the link comes up, in which case the stream starts
        // at once.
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
            // Read and cleared under one lock, so the end of the stream is reported only if it was
            // running and UpdateStream does not see it as running afterwards.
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
        // Call audio needs both the hands-free link and at least one call. The address is only
        // logged.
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

#ifndef BTSIM_PARTIAL
SIM_EXPORT int dial(const char* number) {
    // At most 64 characters are read, so a number without a terminator does not run on. A null
    // number becomes empty, which DialNumber refuses with 2.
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
        // Redials the last number whatever the location, which is only logged. It is copied so
        // that the lock can be released before DialNumber takes it.
        last = S().phones[static_cast<size_t>(S().hfPhone)].lastDialled;
    }
    if (last.empty()) return 2;
    return DialNumber(last);
}

SIM_EXPORT int answer_call() {
    ENTRY_LOG("answer_call");
    int id, active = 0;
    {
        Lock g(&S().cs);
        id = CurrentCall(S(), true);
        if (!id) return 2;
        // Remembers the call that is active now, so that Answer can put it on hold; 0 means there
        // is none.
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
    // The calls are sorted into these lists under the lock, and the job then works from the ids
    // alone. An action that matches nothing leaves them empty and still returns 0.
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
            // The index is a slot from 0 to 15, one less than the id used elsewhere. An empty slot
            // is refused as well.
            if (index < 0 || index > 15 || !s.calls[index].state) return 7;
            end.push_back(index + 1);
            // The other call carries on.
            for (int i = 0; i < 16; ++i)
                if (i != index && (s.calls[i].state == 4 || s.calls[i].state == 5)) toActive.push_back(i + 1);
        }
        // Only one call may become active; the one in the lowest slot wins and the others keep
        // their state.
        if (toActive.size() > 1) toActive.erase(toActive.begin() + 1, toActive.end());
    }
    Post(100, [end, toActive, toHeld] {
        // Holding and ending come before activating, so the old active call has given way first.
        // In a swap with call 1 held and call 2 active, call 2 goes to 5 and then call 1 to 6.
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
    // A character outside printable ASCII is logged as a question mark, which keeps the log
    // readable.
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

SIM_EXPORT int avrcp_control_request(int code) {
    ENTRY_LOG("avrcp_control_request %d", code);
    // Held across the call because ControlPlayer changes the phone's player and expects the lock.
    Lock g(&S().cs);
    const int p = S().avrcpPhone;
    if (p < 0) return 2;
    return ControlPlayer(p, code, 100) ? 0 : 7;
}

SIM_EXPORT int get_play_status(int, int, int) {
    ENTRY_LOG("get_play_status");
    // The answer comes through the callback and describes the player as it is when the job runs.
    // With no remote control up by then, no answer comes, although the request returned 0.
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
            // The hands-free link may have gone or changed phones during the delay, so it is
            // checked again before the phonebook is tied to it.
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
        // Stops a running download at once, ahead of the link itself, which goes down 100 ms
        // later.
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
        // Starting a download replaces the one in progress: its remaining steps hold the older
        // number and give up.
        gen = ++S().downloadGen;
    }
    // A negative maximum becomes 0, since converting it to size_t directly would turn -1 into a
    // huge limit. The location and the offset are only logged.
    SendDownload(gen, list, static_cast<size_t>(std::max(0, maxEntries)));
    return 0;
}

SIM_EXPORT int stop_download_pbap() {
    ENTRY_LOG("stop_download_pbap");
    Lock g(&S().cs);
    // The download ends silently: no aborted or complete report follows. With none running this
    // has no effect.
    ++S().downloadGen;
    return 0;
}

SIM_EXPORT int connect_spp(const bt_bdaddr_t* addr) {
    ENTRY_LOG("connect_spp %s", AddrArg(addr).c_str());
    int p;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        // An unreachable phone is treated like an unknown one, so the job has a single case to
        // report as a failed connection.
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
        // Between 1 and 4096 bytes are accepted, and the check comes before the buffer is read.
        if (S().sppPhone < 0 || !data || length <= 0 || length > 4096) return 7;
    }
    // Copied because the job runs after the caller has its buffer back. The other end is simulated
    // as an echo: what is written comes back as received data.
    std::vector<BYTE> echo(data, data + length);
    Post(10, [echo] {
        const bt_spp_callbacks_t* sp = Table(&Stack::spp);
        if (sp && sp->data) sp->data(1, echo.data(), static_cast<int>(echo.size()));
    });
    return 0;
}
