// The simulated stack library driven through its own entry points, as the program's adapter would,
// with every callback it makes recorded with its time on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bluetooth/BtStackTypes.h"
#include "platform/Kernel.h"
#include "platform/Process.h"
#include "platform/Unit.h"
#include "platform/Wave.h"
#include "sim/bluetooth/tests/StackCopy.h"

namespace {

// Guards g_lines, which callbacks append to while the tests read and clear it.
std::mutex g_lock;
std::vector<std::string> g_lines;
// The tick that recorded times count from; Mark moves it.
DWORD g_mark = 0;

// One callback as a line: the time since the mark, then its name and arguments.
template <typename... T> void Note(const T&... parts) {
    // The line is put together before the lock is taken, so the lock is held just for the append.
    // A call of Note("adapter", 1) made 300 ms after the mark records "+300 adapter 1".
    std::ostringstream line;
    line << '+' << GetTickCount() - g_mark;
    ((line << ' ' << parts), ...);
    std::lock_guard<std::mutex> g(g_lock);
    g_lines.push_back(line.str());
}

// Prints the last byte first, to match the text form in kA, and gives "-" for a null address.
std::string Text(const bt_bdaddr_t* a) {
    if (!a) return "-";
    char b[18];
    std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", a->address[5], a->address[4], a->address[3],
                  a->address[2], a->address[1], a->address[0]);
    return b;
}

// Every table the program registers, each callback noting itself.
struct Tables {
    bt_callbacks_t adapter{};
    bt_a2dp_callbacks_t a2dp{};
    bt_avrcp_callbacks_t avrcp{};
    bt_hfp_callbacks_t hfp{};
    bt_pbap_callbacks_t pbap{};
    bt_spp_callbacks_t spp{};
    bt_a2dp_audio_hooks_t music{};
    bt_hfp_audio_hooks_t sco{};

    // The lambdas capture nothing, which lets them serve as plain function pointers; that is why
    // what they record goes into globals and not into the fixture.
    Tables() {
        adapter.adapter_state_changed = [](int state, int) { Note("adapter", state); };
        adapter.ssp_request = [](const bt_bdaddr_t* a, const char*, DWORD, int, DWORD) {
            Note("ssp", Text(a));
        };
        adapter.bond_state_changed = [](int why, const bt_bdaddr_t* a, int state) {
            Note("bond", why, state, Text(a));
        };
        adapter.acl_state_changed = [](int, const bt_bdaddr_t* a, int state) { Note("acl", state, Text(a)); };
        a2dp.connection_state = [](int st, const bt_bdaddr_t* a) { Note("a2dp", st, Text(a)); };
        a2dp.audio_state = [](int st, const bt_bdaddr_t* a) { Note("a2dp.audio", st, Text(a)); };
        avrcp.connection_state = [](int st, const bt_bdaddr_t* a) { Note("avrcp", st, Text(a)); };
        avrcp.play_status = [](int st) { Note("avrcp.play", st); };
        avrcp.get_element_attr = [](const bt_element_attr_t* attrs, int n) {
            // Records just the first attribute's text and the number of attributes, so the
            // expected lines read "avrcp.track Sine in A 4". The test on n keeps attrs[0] from
            // being read in an empty list.
            Note("avrcp.track", n > 0 ? attrs[0].text : "", n);
        };
        hfp.connection_state = [](int st, const bt_bdaddr_t* a) { Note("hfp", st, Text(a)); };
        hfp.audio_state = [](int st, const bt_bdaddr_t* a) { Note("hfp.audio", st, Text(a)); };
        hfp.indicator = [](int i, int v) { Note("hfp.ind", i, v); };
        hfp.current_operator = [](const char* n) { Note("hfp.op", n); };
        hfp.call = [](int st) { Note("hfp.call", st); };
        hfp.current_calls = [](int count, const bt_current_call_t* c) {
            // The first entry is read even when count is 0. The tests rely on this: an ended call
            // is expected as "hfp.calls 0: 1 0 0 ", with a trailing space because its number is
            // empty.
            Note("hfp.calls", std::to_string(count) + ":", c->id, c->state, c->direction, c->number);
        };
        hfp.ringtone = [](int) { Note("hfp.ring"); };
        pbap.connection_state = [](int st, const bt_bdaddr_t* a) { Note("pbap", st, Text(a)); };
        spp.connection_state = [](int st, const bt_bdaddr_t* a) { Note("spp", st, Text(a)); };
        spp.data = [](int ch, const BYTE* d, int n) {
            // Built from pointer and length, since the bytes need not end in a zero.
            Note("spp.data", ch, std::string(reinterpret_cast<const char*>(d), static_cast<size_t>(n)));
        };
        music.open = [](int rate, int ch, int bits) { Note("music.open", rate, ch, bits); };
        music.play = [] { Note("music.play"); };
        music.pause = [] { Note("music.pause"); };
        music.stop = [] { Note("music.stop"); };
        sco.init = [](int rate, int ch, int bits) { Note("sco.init", rate, ch, bits); };
        sco.start = [] { Note("sco.start"); };
        sco.stop = [] { Note("sco.stop"); };
    }
};
// Lives as long as the program, so the addresses registered in SetUp stay valid until the library
// has been shut down in TearDown.
const Tables kTables;

const char kA[] = "00:1A:7D:DA:71:13"; // the first virtual phone
// The same address as kA with its bytes reversed; the two must be changed together, because calls
// use this one and expected lines use kA.
constexpr bt_bdaddr_t kAddrA{{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
constexpr bt_bdaddr_t kAddrB{{0x02, 0x00, 0x00, 0xEF, 0xBE, 0xAD}}; // the second, never paired here
constexpr bt_bdaddr_t kZero{};

using AddrFn = int (*)(const bt_bdaddr_t*);

// Gives each test a freshly loaded stack on a virtual clock, with the adapter already on. A test
// usually calls Mark, triggers something through Call, Fn or Phone, and compares what Advance
// returns with the exact lines expected. Mark alone resets the time origin: after Advance(50), the
// lines from Advance(950) are stamped up to +1000.
class SimStackTest : public ::testing::Test {
  protected:
    // The order matters: the clock is virtual before the library loads, the library is put in
    // place before it is opened by path, and the callbacks are registered before "enable", whose
    // "adapter 1" line is the first one checked.
    void SetUp() override {
        plat::UseVirtualClock(0);
        plat::SetSettleGrace(5000); // the stack's threads under a sanitizer on a loaded machine
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::WaveMemoryClear();
        btsimtest::InstallStackCopy(*m_unit, MIREVO_AUD2_SDK_SO);
        m_lib = LoadLibrary(u"\\ResidentFlash\\BT\\aud2_sdk.dll");
        ASSERT_NE(m_lib, nullptr);
        ASSERT_EQ(Fn<int (*)(int, int)>("init")(0, 0), 0);
        // Exports are looked up by string, so each name must match the library's letter for
        // letter, odd spelling included.
        ASSERT_EQ(Fn<int (*)(const void*)>("resigter_callback")(&kTables.adapter), 0);
        for (auto [name, table] : std::initializer_list<std::pair<const char*, const void*>>{
                 {"register_a2dp_callback", &kTables.a2dp},
                 {"register_avrcp_callback", &kTables.avrcp},
                 {"register_hfp_callback", &kTables.hfp},
                 {"register_pbap_callback", &kTables.pbap},
                 {"register_spp_callback", &kTables.spp}})
            ASSERT_EQ(Fn<int (*)(const void*)>(name)(table), 0) << name;
        ASSERT_EQ(Fn<int (*)(const void*, const void*)>("resigter_a2dp_play_callback")(&kTables.music,
                                                                                       &kTables.sco),
                  0);
        Mark();
        ASSERT_EQ(Fn<int (*)()>("enable")(), 0);
        EXPECT_EQ(Advance(300), Lines({"+300 adapter 1"}));
    }
    // gtest runs this even when SetUp has failed, hence the test on m_lib. The library is shut
    // down and the clock moved on while it is still virtual; the unit goes next, and the settle
    // grace and real clock are set last for whatever runs afterwards.
    void TearDown() override {
        if (m_lib) Fn<int (*)()>("deinit")();
        plat::AdvanceClock(100);
        m_unit.reset();
        plat::SetSettleGrace(500);
        plat::UseRealClock();
    }
    // F has to match the export's real signature, as nothing checks the cast. A missing name is
    // reported here, with the name, before the null is returned.
    template <typename F> F Fn(const char* name) {
        auto f = reinterpret_cast<F>(GetProcAddress(m_lib, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    int Call(const char* name, const bt_bdaddr_t& a) { return Fn<AddrFn>(name)(&a); }
    // Plays the phone's side: sends a text command to btsim_control and returns its result, 0 when
    // accepted. The reply is taken up to its first zero byte.
    int Phone(const std::string& line, std::string* reply = nullptr) {
        char out[4096] = {};
        const int r = Fn<int (*)(const char*, char*, int)>("btsim_control")(line.c_str(), out, sizeof out);
        if (reply) *reply = out;
        return r;
    }
    // Lets a braced list be used inside the gtest macros: the parentheses around it keep the
    // preprocessor from splitting it at its commas.
    static std::vector<std::string> Lines(std::initializer_list<std::string> l) { return l; }
    // From now: times in the recorded lines count from here.
    void Mark() {
        // Threads settle before the list is cleared, so a callback still under way is dropped with
        // the old lines and not counted from the new mark.
        plat::SettleThreads();
        std::lock_guard<std::mutex> g(g_lock);
        g_lines.clear();
        g_mark = GetTickCount();
    }
    // The callbacks made while the clock moves on by ms, since the last mark.
    std::vector<std::string> Advance(DWORD ms) {
        // The clock moves before the lock is taken; holding it here would block the callbacks that
        // Note records. The swap empties the list, so a line is handed out once, while the mark
        // stays where it is.
        plat::AdvanceClock(ms);
        std::lock_guard<std::mutex> g(g_lock);
        std::vector<std::string> out;
        out.swap(g_lines);
        return out;
    }
    // The first phone paired from the unit.
    void Pair() {
        // The phone's pairing request arrives within 300 ms and has to be answered with ssp_reply
        // before the bond can complete. Mark drops the request's line and restarts the time, so
        // the bond is expected 400 ms after the reply.
        ASSERT_EQ(Fn<int (*)(const bt_bdaddr_t*, int)>("create_bond")(&kAddrA, 30000), 0);
        plat::AdvanceClock(300);
        ASSERT_EQ(Fn<int (*)(const bt_bdaddr_t*, int, int, int)>("ssp_reply")(&kAddrA, 0, 1, 0), 0);
        Mark();
        ASSERT_EQ(Advance(400), Lines({std::string("+400 bond 0 2 ") + kA}));
    }
    // Profiles brought up one by one, their callbacks dropped.
    void Up(std::initializer_list<const char*> connects) {
        // The clock is not moved between the requests, so their delays run side by side. The 1000
        // ms that follow cover the slowest link, hands-free with 400 ms, and the last Mark makes
        // the test's own times start from there.
        for (const char* c : connects)
            ASSERT_EQ(Call(c, kAddrA), 0) << c;
        Mark();
        Advance(1000);
        Mark();
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    HMODULE m_lib = nullptr;
};

// Fills an address into an expected line; fmt must hold exactly one %s.
std::string L(const char* fmt, const char* addr) {
    char b[128];
    std::snprintf(b, sizeof b, fmt, addr);
    return b;
}

// Each profile of a paired phone: up after its own delay, a second request refused while up, down
// after its own delay (the zero address meaning its current peer), nothing to take down afterwards.
TEST_F(SimStackTest, ProfilesComeUpAndGoDownAtTheirOwnDelays) {
    struct Case {
        const char* connect;
        const char* disconnect;
        DWORD upMs;
        std::vector<std::string> up;
        int again; // a second connect while up
        DWORD downMs;
        std::vector<std::string> down;
    };
    // The values in the hands-free row are the phone's defaults: service 1, signal 5 and battery
    // 4, sent under the indicator numbers 0, 2 and 3. The remote-control row expects the first
    // track and play state 2, the state a paused player reports. The serial port alone accepts a
    // repeated connect with 0.
    const Case cases[] = {
        {"connect_hfp",
         "disconnect_hfp",
         400,
         {L("+400 acl 1 %s", kA), L("+400 hfp 1 %s", kA), "+400 hfp.ind 0 1", "+400 hfp.ind 2 5",
          "+400 hfp.ind 3 4", "+400 hfp.op Mirevo Mobile"},
         1,
         200,
         {L("+200 hfp 0 %s", kA)}},
        {"connect_a2dp",
         "disconnect_a2dp",
         300,
         {L("+300 a2dp 1 %s", kA)},
         1,
         200,
         {L("+200 a2dp 0 %s", kA)}},
        {"connect_avrcp",
         "disconnect_avrcp",
         200,
         {L("+200 avrcp 1 %s", kA), "+200 avrcp.track Sine in A 4", "+200 avrcp.play 2"},
         1,
         100,
         {L("+100 avrcp 0 %s", kA)}},
        {"connect_spp", "disconnect_spp", 200, {L("+200 spp 1 %s", kA)}, 0, 100, {L("+100 spp 0 %s", kA)}},
    };
    Pair();
    for (const Case& c : cases) {
        for (bool byZero : {false, true}) {
            SCOPED_TRACE(std::string(c.connect) + (byZero ? " (down by the zero address)" : ""));
            Mark();
            ASSERT_EQ(Call(c.connect, kAddrA), 0);
            // Two steps pin the delay exactly: for hands-free nothing may come up to 399 ms, and
            // the whole group must come at 400.
            EXPECT_TRUE(Advance(c.upMs - 1).empty());
            EXPECT_EQ(Advance(1), c.up);
            EXPECT_EQ(Call(c.connect, kAddrA), c.again);
            Mark();
            // Lets the repeated connect run its course and drops whatever it caused, so it can't
            // mix with the lines of the disconnect.
            Advance(1000);
            EXPECT_EQ(Call(c.disconnect, kAddrB), 2) << "another phone's profile is not up";
            Mark();
            // The expected line names the real phone even when the request carried the zero
            // address.
            ASSERT_EQ(Call(c.disconnect, byZero ? kZero : kAddrA), 0);
            EXPECT_TRUE(Advance(c.downMs - 1).empty());
            EXPECT_EQ(Advance(1), c.down);
            EXPECT_EQ(Call(c.disconnect, kAddrA), 2);
            EXPECT_EQ(Call(c.disconnect, kZero), 2);
            // The two refused requests must not produce a late callback either.
            EXPECT_TRUE(Advance(1000).empty());
        }
    }
}

// A phone that is not paired (or no phone at all) is paged until the page times out; the serial
// port answers at once.
TEST_F(SimStackTest, UnreachablePeerIsReportedDownAfterThePageTimeout) {
    struct Case {
        const char* connect;
        DWORD ms;
        const char* line;
    };
    const Case cases[] = {
        {"connect_hfp", 5000, "hfp 0 %s"},
        {"connect_a2dp", 5000, "a2dp 0 %s"},
        {"connect_avrcp", 5000, "avrcp 0 %s"},
        {"connect_spp", 200, "spp 0 %s"},
    };
    // Belongs to neither virtual phone, while kAddrB belongs to one that exists but isn't paired;
    // both must get the same answer.
    const bt_bdaddr_t nobody{{1, 2, 3, 4, 5, 6}};
    for (const Case& c : cases) {
        for (const bt_bdaddr_t& to : {kAddrB, nobody}) {
            SCOPED_TRACE(std::string(c.connect) + " " + Text(&to));
            Mark();
            // The request itself is accepted with 0; the failure arrives later as a callback, for
            // example "+5000 hfp 0 AD:BE:EF:00:00:02".
            ASSERT_EQ(Call(c.connect, to), 0);
            EXPECT_TRUE(Advance(c.ms - 1).empty());
            EXPECT_EQ(Advance(1), Lines({"+" + std::to_string(c.ms) + " " + L(c.line, Text(&to).c_str())}));
        }
    }
    // Refused outright while the adapter is off.
    ASSERT_EQ(Fn<int (*)()>("disable")(), 0);
    Advance(100);
    for (const char* c : {"connect_hfp", "connect_a2dp", "connect_avrcp"})
        EXPECT_EQ(Call(c, kAddrA), 3) << c;
}

// The phonebook link goes only to the phone whose hands-free link is up.
TEST_F(SimStackTest, PhonebookLinkFollowsTheHandsFreeLink) {
    Pair();
    Mark();
    // Paired, but with no hands-free link yet: the request is accepted and then reported down
    // after 300 ms, so there is nothing to disconnect.
    ASSERT_EQ(Call("connect_pbap", kAddrA), 0);
    EXPECT_EQ(Advance(300), Lines({L("+300 pbap 0 %s", kA)}));
    EXPECT_EQ(Call("disconnect_pbap", kAddrA), 2);
    Up({"connect_hfp"});
    // With the zero address the "up" line repeats that address as given, while the "down" line
    // further on names the phone.
    ASSERT_EQ(Call("connect_pbap", kZero), 0);
    EXPECT_TRUE(Advance(299).empty());
    EXPECT_EQ(Advance(1), Lines({"+300 pbap 1 00:00:00:00:00:00"}));
    Mark();
    ASSERT_EQ(Call("disconnect_pbap", kZero), 0);
    EXPECT_TRUE(Advance(99).empty());
    EXPECT_EQ(Advance(1), Lines({L("+100 pbap 0 %s", kA)}));
    EXPECT_EQ(Call("disconnect_pbap", kAddrA), 2);
}

// Taking A2DP down ends a running stream first and takes the remote control with it.
TEST_F(SimStackTest, A2dpDownEndsTheStreamAndTakesTheRemoteControl) {
    Pair();
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "streaming" : "paused");
        // Runs in both passes, because the disconnect at the end of the first one takes both links
        // down.
        Up({"connect_a2dp", "connect_avrcp"});
        if (playing) {
            ASSERT_EQ(Phone("music play"), 0);
            EXPECT_EQ(Advance(20),
                      Lines({"+20 avrcp.track Sine in A 4", "+20 avrcp.play 1", "+20 music.open 44100 2 16",
                             L("+20 a2dp.audio 2 %s", kA), "+20 music.play"}));
            Mark();
        }
        ASSERT_EQ(Call("disconnect_a2dp", kAddrA), 0);
        // The stream's end is expected only if one was running; the remote control goes down in
        // either case, without a request of its own.
        std::vector<std::string> want;
        if (playing) want.push_back(L("+200 a2dp.audio 0 %s", kA));
        want.push_back(L("+200 a2dp 0 %s", kA));
        want.push_back(L("+200 avrcp 0 %s", kA));
        EXPECT_EQ(Advance(200), want);
        EXPECT_EQ(Call("disconnect_avrcp", kAddrA), 2);
        if (playing) {
            // Losing the links doesn't count as a pause here, so the player is paused explicitly;
            // the second pass then brings the links up with no stream.
            ASSERT_EQ(Phone("music pause"), 0);
            Advance(100);
        }
    }
}

// A lost link or the phone's own disconnect takes every profile down in one order, the call's audio
// first and the hands-free link last; the car forgetting the phone does the same.
TEST_F(SimStackTest, PhoneGoingAwayTakesEveryProfileDownInOrder) {
    struct Case {
        const char* command; // the phone's; none: the car removes the pairing
        DWORD ms;
        bool inCall;
        int hfState;
    };
    // Removing the pairing has to be the last row: the pairing is made once, before the loop, and
    // the rows after it could no longer connect.
    const Case cases[] = {
        {"drop", 10, true, BT_CONN_LINK_LOSS},
        {"disconnect", 10, false, BT_CONN_DISCONNECTED},
        {nullptr, 50, true, BT_CONN_DISCONNECTED},
    };
    Pair();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command ? c.command : "removed");
        Up({"connect_hfp", "connect_a2dp", "connect_avrcp", "connect_spp"});
        // Brought up in a second step, since the phonebook link is refused unless the hands-free
        // link is already up.
        Up({"connect_pbap"});
        if (c.inCall) {
            // The phone dials and the call is answered, so its audio is open when the link goes;
            // that accounts for the two extra lines expected first.
            ASSERT_EQ(Phone("dial 5550100"), 0);
            Advance(100);
            ASSERT_EQ(Phone("answer"), 0);
            Advance(100);
            Mark();
        }
        if (c.command)
            ASSERT_EQ(Phone(c.command), 0);
        else
            ASSERT_EQ(Fn<int (*)(int)>("remove_pairied_device")(0), 0);
        std::vector<std::string> want;
        const std::string at = "+" + std::to_string(c.ms) + " ";
        if (c.inCall) want = {at + "sco.stop", at + L("hfp.audio 0 %s", kA)};
        // "a2dp.audio 0" is expected although nothing was played, unlike after disconnect_a2dp,
        // where a paused phone gives no such line.
        for (const char* l : {"pbap 0 %s", "a2dp.audio 0 %s", "a2dp 0 %s", "avrcp 0 %s", "spp 0 %s"})
            want.push_back(at + L(l, kA));
        // Hands-free comes last and is the one line that tells a lost link from an ordinary
        // disconnect.
        want.push_back(at + "hfp " + std::to_string(c.hfState) + " " + kA);
        EXPECT_TRUE(Advance(c.ms - 1).empty());
        EXPECT_EQ(Advance(1), want);
        for (const char* d : {"disconnect_hfp", "disconnect_a2dp", "disconnect_avrcp", "disconnect_spp"})
            EXPECT_EQ(Call(d, kZero), 2) << d;
        EXPECT_EQ(Fn<int (*)()>("hangup_call")(), 2) << "the calls went with the link";
        if (!c.command) {
            // Forgotten: the phone can no longer connect.
            Mark();
            ASSERT_EQ(Call("connect_a2dp", kAddrA), 0);
            // The phone now gets the same answer as one that was never paired: down after the 5000
            // ms page timeout.
            EXPECT_EQ(Advance(5000), Lines({L("+5000 a2dp 0 %s", kA)}));
            break;
        }
        // Puts the phone within range again, so that the next row can bring its links up.
        ASSERT_EQ(Phone("range on"), 0);
    }
}

// The call's audio link opens once and closes once; it needs a call; the call ends with it.
TEST_F(SimStackTest, CallAudioOpensOnceAndClosesWithTheLastCall) {
    Pair();
    Up({"connect_hfp"});
    EXPECT_EQ(Call("connect_audio", kAddrA), 2) << "no call";
    ASSERT_EQ(Fn<int (*)(const char*)>("dial")("123"), 0);
    // The fields are count, id, state, direction and number: one call with id 1, in state 1,
    // outgoing, to 123.
    EXPECT_EQ(Advance(50), Lines({"+50 hfp.calls 1: 1 1 0 123"}));
    // No Mark since dialling, so 50 + 950 gives +1000. The call moves to state 2 and its audio
    // opens at that same moment.
    EXPECT_EQ(Advance(950), Lines({"+1000 hfp.calls 1: 1 2 0 123", "+1000 sco.init 8000 1 16",
                                   L("+1000 hfp.audio 1 %s", kA), "+1000 sco.start"}));
    Mark();
    ASSERT_EQ(Call("connect_audio", kAddrA), 0);
    EXPECT_TRUE(Advance(1000).empty()) << "already open";
    ASSERT_EQ(Call("disconnect_audio", kAddrA), 0);
    // The mark was set 1000 ms earlier than this request, hence +1100 and not +100.
    EXPECT_EQ(Advance(100), Lines({"+1100 sco.stop", L("+1100 hfp.audio 0 %s", kA)}));
    ASSERT_EQ(Call("disconnect_audio", kAddrA), 0);
    EXPECT_TRUE(Advance(1000).empty()) << "already closed";
    // Opens the audio again, so that the hang-up below has something to close.
    ASSERT_EQ(Call("connect_audio", kAddrA), 0);
    Advance(100);
    Mark();
    ASSERT_EQ(Fn<int (*)()>("hangup_call")(), 0);
    // The call list is updated first, then the audio closes, and "hfp.call 0" comes at the end.
    EXPECT_EQ(Advance(100), Lines({"+100 hfp.calls 0: 1 0 0 ", "+100 sco.stop", L("+100 hfp.audio 0 %s", kA),
                                   "+100 hfp.call 0"}));
}

// Taking the hands-free link down ends the calls and closes their audio first.
TEST_F(SimStackTest, HandsFreeDownEndsTheCallsAndTheirAudio) {
    Pair();
    Up({"connect_hfp"});
    // Two calls at once, one dialled and one ringing, so the link has more than a single call to
    // end.
    ASSERT_EQ(Phone("dial 5550100"), 0);
    ASSERT_EQ(Phone("ring 555"), 0);
    Advance(100);
    Mark();
    ASSERT_EQ(Call("disconnect_hfp", kZero), 0);
    // No call-list lines are expected here: the audio closes, then the link goes down.
    EXPECT_EQ(Advance(200), Lines({"+200 sco.stop", L("+200 hfp.audio 0 %s", kA), L("+200 hfp 0 %s", kA)}));
    for (const char* end : {"hangup_call", "reject_call", "answer_call"})
        EXPECT_EQ(Fn<int (*)()>(end)(), 2) << end;
    Up({"connect_hfp"});
    // Checked from both sides: the car can't open call audio, and the phone's own status counts no
    // calls.
    EXPECT_EQ(Call("connect_audio", kAddrA), 2) << "no call came back with the link";
    std::string status;
    ASSERT_EQ(Phone("status", &status), 0);
    EXPECT_NE(status.find("calls=0 "), std::string::npos) << status;
}

// Reject applies to a ringing call only, hang-up to the current one; answer takes the ringing one.
TEST_F(SimStackTest, RejectHangUpAndAnswerPickTheirCall) {
    Pair();
    Up({"connect_hfp"});
    // For a call that is still ringing both requests must have the same effect. No audio lines are
    // expected, as the audio opens only once a call is answered.
    for (const char* end : {"reject_call", "hangup_call"}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(Fn<int (*)()>(end)(), 2) << "no call";
        ASSERT_EQ(Phone("ring 555"), 0);
        EXPECT_EQ(Advance(50), Lines({"+50 hfp.call 3", "+50 hfp.calls 1: 1 3 1 555", "+50 hfp.ring"}));
        Mark();
        ASSERT_EQ(Fn<int (*)()>(end)(), 0);
        EXPECT_EQ(Advance(100), Lines({"+100 hfp.calls 0: 1 0 0 ", "+100 hfp.call 0"}));
        Mark();
    }
    ASSERT_EQ(Phone("ring 555"), 0);
    Advance(50);
    Mark();
    ASSERT_EQ(Fn<int (*)()>("answer_call")(), 0);
    // Answering moves the call from state 3 to state 6 and opens its audio.
    EXPECT_EQ(Advance(100), Lines({"+100 hfp.calls 1: 1 6 1 555", "+100 sco.init 8000 1 16",
                                   L("+100 hfp.audio 1 %s", kA), "+100 sco.start"}));
    // The answered call no longer counts as ringing, so reject and a second answer find nothing,
    // while hang-up below still ends it.
    EXPECT_EQ(Fn<int (*)()>("reject_call")(), 2) << "nothing rings";
    EXPECT_EQ(Fn<int (*)()>("answer_call")(), 2);
    Mark();
    ASSERT_EQ(Fn<int (*)()>("hangup_call")(), 0);
    EXPECT_EQ(Advance(100), Lines({"+100 hfp.calls 0: 1 0 0 ", "+100 sco.stop", L("+100 hfp.audio 0 %s", kA),
                                   "+100 hfp.call 0"}));
}

// The car's remote-control codes and the phone's own player keys move the same player: the car
// is told the track and play state, and the stream follows.
TEST_F(SimStackTest, RemoteControlAndThePhonesKeysDriveOnePlayer) {
    // Looked up once and tried before pairing, to show that a code is refused while no
    // remote-control link is up.
    auto control = Fn<int (*)(int)>("avrcp_control_request");
    EXPECT_EQ(control(BT_AVRCP_PLAY), 2) << "no remote control link";
    Pair();
    Up({"connect_a2dp", "connect_avrcp"});
    struct Step {
        int code;        // the car's, or -1
        const char* key; // the phone's, when no code
        DWORD ms;
        std::vector<std::string> lines;
    };
    const std::string started = L("a2dp.audio 2 %s", kA), paused = L("a2dp.audio 1 %s", kA);
    // The rows build on each other, each starting from the track and play state the last one left,
    // so they can't be reordered. The car's codes take effect after 100 ms, the phone's keys after
    // 20. "music prev" on the first track stays there and doesn't wrap to the last. Stop expects
    // the lines of a pause, and a pause while already paused repeats the track and state but
    // leaves the stream alone.
    const Step steps[] = {
        {BT_AVRCP_PLAY,
         nullptr,
         100,
         {"+100 avrcp.track Sine in A 4", "+100 avrcp.play 1", "+100 music.open 44100 2 16",
          "+100 " + started, "+100 music.play"}},
        {-1, "music next", 20, {"+20 avrcp.track Caf\xC3\xA9 Blues 4", "+20 avrcp.play 1"}},
        {BT_AVRCP_PREVIOUS, nullptr, 100, {"+100 avrcp.track Sine in A 4", "+100 avrcp.play 1"}},
        {-1, "music prev", 20, {"+20 avrcp.track Sine in A 4", "+20 avrcp.play 1"}},
        {BT_AVRCP_NEXT, nullptr, 100, {"+100 avrcp.track Caf\xC3\xA9 Blues 4", "+100 avrcp.play 1"}},
        {-1,
         "music pause",
         20,
         {"+20 avrcp.track Caf\xC3\xA9 Blues 4", "+20 avrcp.play 2", "+20 music.pause", "+20 " + paused}},
        {-1,
         "music play",
         20,
         {"+20 avrcp.track Caf\xC3\xA9 Blues 4", "+20 avrcp.play 1", "+20 music.open 44100 2 16",
          "+20 " + started, "+20 music.play"}},
        {BT_AVRCP_STOP,
         nullptr,
         100,
         {"+100 avrcp.track Caf\xC3\xA9 Blues 4", "+100 avrcp.play 2", "+100 music.pause", "+100 " + paused}},
        {BT_AVRCP_PAUSE, nullptr, 100, {"+100 avrcp.track Caf\xC3\xA9 Blues 4", "+100 avrcp.play 2"}},
    };
    for (const Step& st : steps) {
        // The temporary string behind c_str() lasts to the end of this statement, which is enough
        // because the trace copies its text.
        SCOPED_TRACE(st.key ? st.key : ("code " + std::to_string(st.code)).c_str());
        Mark();
        if (st.key)
            ASSERT_EQ(Phone(st.key), 0);
        else
            ASSERT_EQ(control(st.code), 0);
        EXPECT_TRUE(Advance(st.ms - 1).empty());
        EXPECT_EQ(Advance(1), st.lines);
    }
    Mark();
    // The return values differ by route: an unknown code from the car gives 7, an unknown key on
    // the phone gives 2.
    EXPECT_EQ(control(9), 7);
    EXPECT_EQ(Phone("music louder"), 2);
    EXPECT_TRUE(Advance(1000).empty()) << "an unknown code or key changes nothing";
}

// The phone's indicators and operator reach the car while the hands-free link is up, and only then.
TEST_F(SimStackTest, PhoneIndicatorsReachTheCarWhileConnected) {
    struct Case {
        const char* command;
        const char* line;
    };
    const Case cases[] = {
        {"battery 2", "+10 hfp.ind 3 2"},
        {"signal 1", "+10 hfp.ind 2 1"},
        {"service 0", "+10 hfp.ind 0 0"},
        {"operator Other", "+10 hfp.op Other"},
    };
    Pair();
    Mark();
    // Without a hands-free link the phone accepts the changes but the car hears nothing.
    for (const Case& c : cases) {
        ASSERT_EQ(Phone(c.command), 0) << c.command;
        EXPECT_TRUE(Advance(100).empty()) << c.command;
    }
    Up({"connect_hfp"});
    // The same values are sent again, so a line is expected even where the value equals the one
    // already set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Phone(c.command), 0);
        EXPECT_EQ(Advance(10), Lines({c.line}));
        Mark();
    }
    std::string reply;
    // An out-of-range value is refused with 2, and the reason comes back as the reply text.
    EXPECT_EQ(Phone("battery 6", &reply), 2);
    EXPECT_EQ(reply, "battery is 0-5\n");
}

// The serial port echoes what the car writes once it is up; a write it cannot take is refused.
TEST_F(SimStackTest, SerialPortEchoesWhatTheCarWrites) {
    Pair();
    const BYTE data[] = {'p', 'i', 'n', 'g'};
    auto write = Fn<int (*)(const bt_bdaddr_t*, const BYTE*, int)>("spp_write");
    // Each of the three refusals has a single cause: no link yet, then a null buffer, then a
    // length of 0.
    EXPECT_EQ(write(&kAddrA, data, 4), 7) << "not connected";
    Up({"connect_spp"});
    EXPECT_EQ(write(&kAddrA, nullptr, 4), 7);
    EXPECT_EQ(write(&kAddrA, data, 0), 7);
    ASSERT_EQ(write(&kAddrA, data, 4), 0);
    // The four bytes come back after 10 ms as one piece of data; the 1 before them is the
    // callback's first argument.
    EXPECT_EQ(Advance(10), Lines({"+10 spp.data 1 ping"}));
}

} // namespace
