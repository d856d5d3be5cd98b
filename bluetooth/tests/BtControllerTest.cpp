/*
 * Drives the Bluetooth controller through start-up, events, pairing, commands, keys, calls and
 * projection, and checks the messages, settings, page states and log lines that come out. Some
 * tests let the virtual clock bring the simulated stack up; others switch the power setting off
 * before Make, so that no stack starts, and usually set m_bInited by hand to feed events and
 * commands straight in. Posted messages count only after a drain. Records pile up during a test,
 * so they are cleared before a step that checks for an absence or an exact count.
 */
#include <array>

#include "BtControllerRig.h"
#include "core/RegistryKey.h"
#include "home/SmartBar.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"

using namespace bttest;

namespace {
// Upper case with colons. Other spellings of the same address, in lower case or with dashes,
// appear in the tests on purpose: the controller has to treat them as one phone.
const char16_t kPhoneAddr[] = u"00:1A:7D:DA:71:13";
}

// ---- power and start-up -----------------------------------------------------------------------

TEST_F(BtControllerTest, BootingWithBluetoothOnStartsTheStackEightSecondsAfterBootThenRunsTheStartUpSteps) {
    plat::AdvanceClock(1500); // the controller is made 1.5 s after boot
    ASSERT_NO_FATAL_FAILURE(Make());
    // The delay is counted from boot, not from the creation of the controller: 8000 - 1500 = 6500
    // ms.
    EXPECT_TRUE(Logged("delay load bt after 6500 ms"));
    // 1500 + 6400 = 7900 ms since boot, just short of the start. The next 200 ms reach 8100 and
    // cross it.
    Advance(6400);
    EXPECT_EQ(BtApi(), nullptr) << "the stack library is loaded before 8000 ms";
    EXPECT_FALSE(ctl->m_bInitializing);
    Advance(200);
    EXPECT_TRUE(Logged("MSG:[CPanelBluetoothWrapper::IniBTModule]: 8000"));
    EXPECT_TRUE(ctl->m_bInitializing);
    // The start only begins the work; the up flag follows when the adapter answers, so this waits
    // for the flag instead of a fixed time.
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->IsInitialized() != 0; }, 3000));
    EXPECT_FALSE(ctl->m_bInitializing);
    EXPECT_TRUE(main->IsModuleReady());
    // One step per 300 ms tick, then the timer ends.
    Advance(2000);
    const std::vector<std::string> steps = {"++++BT_SetModuleName", "++++BT_GetLocalAdress ++++",
                                            "++++BT_GetModuleInfo ++++", "++++BT_GetIniSettingValue ++++"};
    for (const std::string& s : steps)
        EXPECT_EQ(LogCount(s), 1) << s;
    // What the steps bring back: the unit's address in the registry and for CarPlay, the module
    // information and the local name for the settings page, the setup flags.
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Bluetooth\\hci\\", KEY_READ));
    WCHAR mac[32] = {};
    EXPECT_TRUE(key.QueryString(u"mac", mac, 32));
    // Six two-digit groups and five separators: 12 + 5 = 17 characters.
    EXPECT_EQ(wcslen16(mac), 17u);
    EXPECT_GE(CCarplayAdapter::GetInstance()->GetBluetoothIDCount(), 1);
    bool info = false, name = false, flags = false;
    // The order of the three reports is not fixed here; each flag is raised by any one matching
    // message.
    for (const Msg& m : Of(WM_BT_STATUS)) {
        info |= m.w == 3 && !m.text.empty();
        name |= m.w == 4;
        flags |= m.w == 2;
    }
    EXPECT_TRUE(info);
    EXPECT_TRUE(name);
    EXPECT_TRUE(flags);
    // The power report 5000 ms after the start.
    Advance(3000);
    EXPECT_TRUE(Got(WM_BT_STATUS, 1, 1));
    EXPECT_EQ(settings->GetWord(Settings::bBluetoothPowerOn), 1u);
}

TEST_F(BtControllerTest, BluetoothOffAtStartReportsOffAndNeverLoadsTheStack) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    EXPECT_TRUE(Got(WM_BT_STATUS, 1, 0));
    // Well past the 8000 ms start time, so a missing library means that no start was armed, not
    // that it is still to come.
    Advance(12000);
    EXPECT_EQ(BtApi(), nullptr);
    EXPECT_FALSE(ctl->IsInitialized());
}

// The core's timers 162, 164 and 165 on the same window do not replace the controller's.
TEST_F(BtControllerTest, CoreTimersOfTheSameNumbersLeaveTheBluetoothTimersRunning) {
    int coreTicks = 0;
    // A timer callback has to be a plain function, so the lambda cannot capture coreTicks and
    // reaches it through this static pointer, set anew on each run.
    static int* counter = nullptr;
    counter = &coreTicks;
    ASSERT_NO_FATAL_FAILURE(Make());
    // Set after Make, when the controller's own timers may already run. SetTimer with the same
    // window and number replaces a timer, so a shared number would stop the start-up.
    for (UINT id : {162u, 164u, 165u})
        SetTimer(ui, id, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++*counter; });
    Advance(BT_START_DELAY_MS + 2000);
    ASSERT_TRUE(ctl->IsInitialized());
    Advance(2000);
    EXPECT_EQ(LogCount("++++BT_GetIniSettingValue ++++"), 1); // the start-up steps ran through
    Advance(4000);
    EXPECT_TRUE(Got(WM_BT_STATUS, 1, 1)); // the power-on report of timer 164
    // Three timers at 100 ms over at least 8000 ms give about 240 ticks, so 100 leaves a wide
    // margin.
    EXPECT_GT(coreTicks, 100);            // and the core's own timers kept running
    // The callbacks write to a local variable of this test, and TearDown still drains messages
    // after it is gone, so the timers must end here.
    for (UINT id : {162u, 164u, 165u})
        KillTimer(ui, id);
}

TEST_F(BtControllerTest, PowerOffDeinitialisesReportsLaterAndLeavesABluetoothPage) {
    ASSERT_NO_FATAL_FAILURE(MakeUp());
    // Switching off leaves the page only when a Bluetooth page is showing, so one is made current
    // first.
    settings->SetWord(Settings::idCurPanel, 0x40000);
    ClearRecords();
    SendBluetoothCommand(0, 0);
    Drain();
    EXPECT_EQ(Switches(), std::vector<DWORD>{PANEL_ID_HOME});
    // The setting changes with the command itself, while the up flag falls only when the adapter's
    // event arrives; hence the wait that follows.
    EXPECT_EQ(settings->GetWord(Settings::bBluetoothPowerOn), 0u);
    ASSERT_TRUE(AdvanceUntil([&] { return !ctl->IsInitialized(); }, 2000)); // event 2
    // The off report is delayed like the on report. It must still be missing when the adapter goes
    // down and be there 5000 ms later.
    EXPECT_FALSE(Got(WM_BT_STATUS, 1, 0));
    Advance(5000);
    EXPECT_TRUE(Got(WM_BT_STATUS, 1, 0));
    EXPECT_FALSE(ctl->m_bPowerOn);
    // And on again: well after boot it starts at once.
    ClearRecords();
    SendBluetoothCommand(0, 1);
    // Checked without moving the clock: the boot delay is long over, so nothing may be left to
    // wait for.
    EXPECT_TRUE(ctl->m_bInitializing);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->IsInitialized() != 0; }, 3000));
}

// ---- event dispatch ------------------------------------------------------------------------------

struct DispatchRow {
    const char* what;
    // Runs after the records are cleared and the current page is set to home, so a row can choose
    // another page here.
    std::function<void(BtControllerTest*)> setup;
    DWORD id;
    LONG param;
    // The raw payload; when it is empty the event gets a null pointer and length 0.
    std::vector<BYTE> data;
    std::vector<std::array<LPARAM, 3>> posts; // (message, wParam, lParam) that must be among the records
    // The complete list of page switches. Unlike posts, where extra messages are tolerated, an
    // empty list here means that no switch may happen.
    std::vector<DWORD> switches;
    std::function<void(BtControllerTest*)> check;
};

// Copies the object's memory as it stands, which suits only plain records without pointers to
// owned data.
template <class T> std::vector<BYTE> Bytes(const T& t) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&t);
    return std::vector<BYTE>(p, p + sizeof t);
}

// Two bytes per character and no terminator, so "P0" becomes 4 bytes. The handler has to go by the
// length.
std::vector<BYTE> Text(const char16_t* s) {
    const BYTE* p = reinterpret_cast<const BYTE*>(s);
    return std::vector<BYTE>(p, p + wcslen16(s) * 2);
}

TEST_F(BtControllerTest, EventDispatchTable) {
    // The controller up without a stack: events come straight from the rows.
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    // Off was needed only to keep Make from arming the stack. It is put back so that the events
    // meet a controller that counts as switched on.
    settings->SetWord(Settings::bBluetoothPowerOn, 1);
    ctl->m_bInited = 1;
    BtSetup setup{};
    // These three fields must come out as 1 | 4 | 16 = 21 in the status message that the setup
    // flags row expects.
    setup.bAutoConnect = 1;
    setup.bAutoSyncPB = 1;
    setup.reserved2 = 1;
    BtTrackAttributes track{};
    BtCopyText(track.title, u"Sine in A");
    const BtCallRecord incoming = Call(0, BT_CALL_INCOMING, u"0301234");
    const BtCallRecord active = Call(0, BT_CALL_ACTIVE, u"0301234");
    // The rows share one controller and run in this order, so state carries over: the call that
    // rings in one row is the one that becomes active in the next. Take care when moving or
    // inserting rows.
    const std::vector<DispatchRow> rows = {
        {"adapter on failed: only the start ends",
         nullptr,
         1,
         0,
         {},
         {},
         {},
         [](BtControllerTest* t) { EXPECT_FALSE(t->ctl->m_bInitializing); }},
        {"adapter off clears the up flag",
         nullptr,
         2,
         1,
         {},
         {},
         {},
         [](BtControllerTest* t) { EXPECT_FALSE(t->ctl->IsInitialized()); }},
        {"signal to the status bar",
         nullptr,
         3,
         4,
         {},
         {},
         {},
         [](BtControllerTest* t) {
             ASSERT_FALSE(t->bar.calls.empty());
             // The signal value lands in the second place and the battery value of the next row in
             // the third, with -1 in the places the event says nothing about.
             EXPECT_EQ(t->bar.calls.back(), (std::array<int, 4>{0, 4, -1, -1}));
         }},
        {"battery to the status bar",
         nullptr,
         4,
         3,
         {},
         {},
         {},
         [](BtControllerTest* t) {
             EXPECT_EQ(t->bar.calls.back(), (std::array<int, 4>{0, -1, 3, -1}));
         }},
        {"hands-free connected: phone page, status bar, device id",
         nullptr,
         5,
         1,
         Text(u"P0"),
         {},
         {},
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->ctl->m_bHfpConnected);
             EXPECT_EQ(t->main->GetHandsFreeLink(), 2);
             EXPECT_EQ(std::u16string(t->ctl->m_strCurDeviceID), u"P0");
             // Only the first place is compared, as the connection state is all this row is about.
             EXPECT_EQ(t->bar.calls.back()[0], 2);
         }},
        {"A2DP connected: the core learns Bluetooth music is available",
         nullptr,
         6,
         1,
         {},
         {{WM_SOURCE_AVAILABLE, 11, 1}},
         {},
         [](BtControllerTest* t) { EXPECT_TRUE(t->music->IsA2dpConnected()); }},
        {"ring tone event rings the unit", nullptr, 15, 0, {}, {{WM_PLAY_RING, 1, 0}}, {}, nullptr},
        {"incoming call record: call state sent, name shown",
         nullptr,
         33,
         0,
         Bytes(incoming),
         {{WM_PHONE_CALL_STATE, 1, 1}},
         {},
         [](BtControllerTest* t) {
             // The controller's own call status is 1 for an incoming call and 3 for an active one,
             // the same numbers it sends in WM_PHONE_CALL_STATE.
             EXPECT_EQ(t->ctl->m_dwCallStatus, 1u);
             EXPECT_EQ(t->talking->m_slots[0].state, static_cast<DWORD>(BT_CALL_INCOMING));
         }},
        {"active call: ring stops, state 3 posted",
         nullptr,
         33,
         0,
         Bytes(active),
         {{WM_PLAY_RING, 0, 0}, {WM_PHONE_CALL_STATE, 1, 3}},
         {},
         [](BtControllerTest* t) { EXPECT_EQ(t->ctl->m_dwCallStatus, 3u); }},
        {"a call record with a bad index is dropped",
         nullptr,
         33,
         0,
         Bytes(Call(9, BT_CALL_INCOMING, u"1")),
         {},
         {},
         [](BtControllerTest* t) { EXPECT_TRUE(t->Of(WM_PHONE_CALL_STATE).empty()); }},
        {"a short call record is dropped",
         nullptr,
         33,
         0,
         std::vector<BYTE>(10, 0),
         {},
         {},
         [](BtControllerTest* t) { EXPECT_TRUE(t->Of(WM_PHONE_CALL_STATE).empty()); }},
        {"call count 1 opens the in-call page",
         nullptr,
         32,
         1,
         {},
         {},
         {PANEL_ID_BLUETOOTH_TALKING},
         [](BtControllerTest* t) { EXPECT_EQ(t->talking->m_iCallCount, 1); }},
        {"call count 1 on the navigation page shows the phone bar instead",
         [](BtControllerTest* t) { t->settings->SetWord(Settings::idCurPanel, 0x70000); },
         32,
         1,
         {},
         {},
         {},
         nullptr},
        {"call count 0 ends the call",
         nullptr,
         32,
         0,
         {},
         {{WM_PHONE_CALL_STATE, 0, 0}, {WM_PLAY_RING, 0, 0}},
         {},
         [](BtControllerTest* t) { EXPECT_EQ(t->ctl->m_dwCallStatus, 0u); }},
        {"audio on the phone",
         nullptr,
         34,
         0,
         {},
         {},
         {},
         [](BtControllerTest* t) {
             EXPECT_EQ(t->talking->m_iHandsFreeIcon, 1107);
             EXPECT_FALSE(t->talking->m_btnMute.IsEnabled());
         }},
        {"microphone off mutes the page's button",
         nullptr,
         35,
         0,
         {},
         {},
         {},
         [](BtControllerTest* t) { EXPECT_EQ(t->talking->m_iMuteIcon, 1112); }},
        {"phonebook sync starts",
         nullptr,
         48,
         1,
         {},
         {{WM_BT_STATUS, 5, 0}},
         {},
         [](BtControllerTest* t) { EXPECT_TRUE(t->ctl->m_bDownloading); }},
        {"track attributes reach the music page",
         nullptr,
         66,
         0,
         Bytes(track),
         {},
         {},
         [](BtControllerTest* t) {
             EXPECT_EQ(std::u16string(t->music->Line(1).GetCaption()), u"Sine in A");
         }},
        {"playing on the music page takes the source",
         [](BtControllerTest* t) { t->settings->SetWord(Settings::idCurPanel, 0x40002); },
         65,
         2,
         {},
         {{WM_SWITCH_MEDIA_CLASS_SRC, 0x40002, 0}},
         {},
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->ctl->m_bA2dpVolumeOn);
             EXPECT_TRUE(t->music->m_bPlayingFlag);
         }},
        {"module info",
         nullptr,
         80,
         0,
         Text(u"v1.2"),
         {},
         {},
         [](BtControllerTest* t) {
             // The ASSERT comes first because back() on an empty list is undefined; it leaves the
             // lambda before that call.
             ASSERT_FALSE(t->Of(WM_BT_STATUS).empty());
             EXPECT_EQ(t->Of(WM_BT_STATUS).back().text, u"v1.2");
         }},
        {"local name",
         nullptr,
         81,
         0,
         Text(u"Mirevo"),
         {},
         {},
         [](BtControllerTest* t) { EXPECT_EQ(t->Of(WM_BT_STATUS).back().text, u"Mirevo"); }},
        {"setup flags",
         nullptr,
         82,
         0,
         Bytes(setup),
         {{WM_BT_STATUS, 2, 1 | 4 | 16}},
         {},
         [](BtControllerTest* t) { EXPECT_TRUE(t->ctl->m_bAutoDownloadFlag); }},
        {"discovery started changes nothing",
         nullptr,
         23,
         0,
         {},
         {},
         {},
         [](BtControllerTest* t) { EXPECT_TRUE(t->msgs.empty()); }},
    };
    for (const DispatchRow& r : rows) {
        SCOPED_TRACE(r.what);
        ClearRecords();
        // ClearRecords does not cover the status bar, and without this a row could pass on the
        // call made by an earlier one.
        bar.calls.clear();
        // Every row starts from the home page, so a page set by an earlier row's setup does not
        // leak into the next.
        settings->SetWord(Settings::idCurPanel, PANEL_ID_HOME);
        if (r.setup) r.setup(this);
        // Text events take their length in characters, others in bytes: "v1.2" is 8 bytes and is
        // passed as 4, while a record is passed with its full size.
        Event(r.id, r.param, r.data.empty() ? nullptr : r.data.data(),
              BtEventCarriesText(r.id) ? static_cast<LONG>(r.data.size() / 2)
                                       : static_cast<LONG>(r.data.size()));
        // Posted messages reach the records only now, so the checks have to come after it.
        Drain();
        for (const auto& p : r.posts)
            EXPECT_TRUE(Got(static_cast<UINT>(p[0]), static_cast<WPARAM>(p[1]), p[2]))
                << std::hex << p[0] << " " << p[1] << " " << p[2];
        EXPECT_EQ(Switches(), r.switches);
        if (r.check) r.check(this);
    }
}

TEST_F(BtControllerTest, DeviceListsShowPairedOnceAndNameTheConnectedPhone) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    // The last argument tells whether the phone's profiles are connected: P0 is, P1 is only
    // paired.
    const BtDeviceRecord paired[2] = {Device(u"P0", u"Mirevo Phone", kPhoneAddr, 1),
                                      Device(u"P1", u"Old Phone", u"AD:BE:EF:00:00:02", 0)};
    // I0 is P0 seen again by the search, with its address in lower case and another id. It must
    // not get a second row, so 2 + 2 records give 3 items.
    const BtDeviceRecord found[2] = {Device(u"I0", u"Mirevo Phone", u"00:1a:7d:da:71:13", 0),
                                     Device(u"I1", u"Stranger", u"11:22:33:44:55:66", 0)};
    // For the two lists the length is the number of records, not bytes.
    Event(FLC_BT_EVENT_PAIRED_LIST, 0, paired, 2);
    Event(FLC_BT_EVENT_DEVICE_FOUND, 0, found, 2);
    CListBoxGL& devices = main->DeviceList();
    ASSERT_EQ(devices.GetItemCount(), 3);
    // Keys tell the kinds of row apart: 2 for the connected phone, 1 for a paired one, 0 for a
    // device merely found. The rows are ordered by falling key.
    EXPECT_EQ(devices.IndexOfKey(2), 0) << "the connected phone first";
    EXPECT_EQ(devices.IndexOfKey(1), 1);
    EXPECT_EQ(devices.IndexOfKey(0), 2);
    const auto* stranger = reinterpret_cast<const BtDeviceRecord*>(devices.GetItemAt(2)->GetUserData());
    EXPECT_EQ(std::u16string(stranger->name), u"Stranger");
    // The address is kept with dashes although it came with colons, so comparisons with it must
    // not depend on the separator.
    EXPECT_EQ(std::u16string(ctl->m_strConnectedDevAddr), u"00-1A-7D-DA-71-13");
    EXPECT_EQ(std::u16string(ctl->m_strConnectedDevId), u"P0");
    // The list holds this address in upper case; the query in lower case must still match.
    EXPECT_TRUE(ctl->IsDevicePaired(u"ad:be:ef:00:00:02"));
    EXPECT_FALSE(ctl->IsDevicePaired(u"11:22:33:44:55:66"));
}

// ---- pairing ---------------------------------------------------------------------------------------

TEST_F(BtControllerTest, PairRequestAsksTheUserUnlessItIsThePhoneAndroidAutoAnnounced) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    ctl->m_bInited = 1;
    BtPairRequest req{};
    BtCopyText(req.id, u"I0");
    BtCopyText(req.name, u"Mirevo Phone");
    BtCopyText(req.addr, kPhoneAddr);
    BtCopyText(req.passkey, u"123456");
    std::vector<std::u16string> callbacks;
    // The callback is a plain function and cannot capture, so it finds the test's list through
    // this static pointer.
    static std::vector<std::u16string>* seen = nullptr;
    seen = &callbacks;
    // Address and passkey are joined with a slash so that one string checks both; a null address
    // would be recorded as "-".
    ctl->SetPairRequestCallback([](const WCHAR* a, const WCHAR* k,
                                   void*) { seen->push_back(a ? std::u16string(a) + u"/" + k : u"-"); },
                                nullptr);

    // Without Android Auto: the box asks the question with the phone's name and the passkey,
    // answered YES.
    Event(FLC_BT_EVENT_PAIR_REQUEST, 0, &req, sizeof req);
    // Checked without a drain: the request has to reach the window while the event is still being
    // handled.
    ASSERT_EQ(Of(WM_SHOW_MESSAGE_BOX).size(), 1u);
    EXPECT_EQ(Of(WM_SHOW_MESSAGE_BOX)[0].text, u"Pair with Mirevo Phone?");
    EXPECT_EQ(Of(WM_SHOW_MESSAGE_BOX)[0].text2, u"Passkey: 123456");
    EXPECT_EQ(callbacks, std::vector<std::u16string>{u"00:1A:7D:DA:71:13/123456"});
    ctl->HandleControlMSG(BT_PAIR_BOX_ID, 1, 0, nullptr);

    // Android Auto connected and announcing this phone: accepted without a box.
    ClearRecords();
    ctl->m_bAndroidAutoConnected = 1;
    // Announced in lower case while the request carries upper case, so acceptance depends on a
    // comparison that ignores case.
    ctl->OnPairRequestFromAndroidAuto(u"00:1a:7d:da:71:13");
    Event(FLC_BT_EVENT_PAIR_REQUEST, 0, &req, sizeof req);
    EXPECT_TRUE(Of(WM_SHOW_MESSAGE_BOX).empty());

    // Another phone while Android Auto is connected still asks.
    BtCopyText(req.addr, u"11:22:33:44:55:66");
    Event(FLC_BT_EVENT_PAIR_REQUEST, 0, &req, sizeof req);
    // The records were not cleared since the accepted request, so exactly one box means that only
    // this second phone asked.
    EXPECT_EQ(Of(WM_SHOW_MESSAGE_BOX).size(), 1u);
}

// ---- commands and keys ---------------------------------------------------------------------------

TEST_F(BtControllerTest, CommandTable) {
    ASSERT_NO_FATAL_FAILURE(MakeUp());
    // Starts at -1 so that the 0 written by command 9 can be told from an answer that was not
    // given.
    int streaming = -1;
    struct Row {
        const char* what;
        int command;
        // A plain number for most commands, but a pointer for 5 (the name) and 9 (where the answer
        // goes).
        LPARAM param;
        std::function<void(BtControllerTest*)> check;
        std::function<void(BtControllerTest*)> before = nullptr;
    };
    // The music page slides only while it is the current page, one slide at a time (it ends with
    // its animation, drawn frame by frame; the page's own tests run it).
    auto onMusicPage = [](BtControllerTest* t) { t->settings->SetWord(Settings::idCurPanel, 0x40002); };
    const std::vector<Row> rows = {
        {"3/1 play: A2DP allowed, play requested, after 10 ms the unmute", 3, 1,
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->ctl->m_bPlayRequested);
             // The unmute is due after 10 ms; 40 ms make two steps of the clock, enough for the
             // timer to fire and its message to be handled.
             t->Advance(40);
             // Both words are packed: 43 | (1 << 24) is 16777259 and 1600 | (1 << 16) is 67136.
             // All parts must match, as Got compares whole values.
             EXPECT_TRUE(t->Got(WM_MUTE_MSG, 43 | (1 << 24), 1600 | (1 << 16)));
         }},
        {"3/2 pause", 3, 2, [](BtControllerTest* t) { EXPECT_FALSE(t->ctl->m_bPlayRequested); }},
        {"3/3 next: the phone skips forward and the music page slides forward", 3, 3,
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->Logged("<BT_MusicControl> ePlayCtlType=3"));
             EXPECT_TRUE(t->music->IsSlideRunning());
             EXPECT_TRUE(t->music->IsSlideForward());
             // Leaves the music page again. The loop does not reset the current page, and the next
             // row would otherwise run with a slide still under way.
             t->settings->SetWord(Settings::idCurPanel, PANEL_ID_HOME);
         },
         onMusicPage},
        {"3/4 previous: the phone skips back", 3, 4,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_MusicControl> ePlayCtlType=4")); }},
        {"3/16 stops A2DP sound", 3, 16,
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->Logged("#### EnableA2DP:0 ,reason:CPanelBluetoothWrapper::OnBluetoothCommand"));
         }},
        {"3/15 allows it again", 3, 15,
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->Logged("#### EnableA2DP:1 ,reason:CPanelBluetoothWrapper::OnBluetoothCommand"));
         }},
        {"5 names the module and the registry", 5, reinterpret_cast<LPARAM>(u"My Car"),
         [](BtControllerTest* t) {
             CRegistryKey key;
             ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"Ident\\", KEY_READ));
             WCHAR name[64] = {};
             ASSERT_TRUE(key.QueryString(u"Name", name, 64));
             EXPECT_EQ(std::u16string(name), u"My Car");
             (void)t;
         }},
        {"9 answers whether music streams", 9, reinterpret_cast<LPARAM>(&streaming),
         [&streaming](BtControllerTest*) { EXPECT_EQ(streaming, 0); }},
        {"14 downloads the phonebook and guards it for 5 s", 14, 0,
         [](BtControllerTest* t) {
             EXPECT_TRUE(t->Logged("==BT_CMD_DOWNLOAD_PHONEBOOK=="));
             // The guard timer fires after 5000 ms, so 5100 is enough to see its line.
             t->Advance(5100);
             EXPECT_TRUE(t->Logged("==TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB"));
         }},
        {"15 downloads the call history", 15, 0,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("==BT_CMD_DOWNLOAD_CALLLOG==")); }},
        {"10 auto answer", 10, 1,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_SetIniSettingValue>, index=1, nvalue=1")); }},
        {"11 auto download", 11, 0,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_SetIniSettingValue>, index=2, nvalue=0")); }},
        {"12 auto connect", 12, 1,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_SetIniSettingValue>, index=0, nvalue=1")); }},
        {"13 first name first: the inverse is stored", 13, 1,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_SetIniSettingValue>, index=8, nvalue=0")); }},
        {"3/3 reaches the adapter as next", 3, 3,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_MusicControl> ePlayCtlType=3")); }},
        {"17 factory reset of Bluetooth", 17, 0,
         [](BtControllerTest* t) { EXPECT_TRUE(t->Logged("<BT_LoadFactory>")); }},
        {"18 debug log on (and off again)", 18, 1,
         [](BtControllerTest* t) {
             EXPECT_TRUE(BtDebugLog());
             // Switched off again within the row, so that the extra logging does not stay on for
             // the rows that follow.
             t->ctl->OnBluetoothCommand(18, 0);
             EXPECT_FALSE(BtDebugLog());
         }},
        {"2 without a connected phone does nothing", 2, 0,
         [](BtControllerTest* t) { EXPECT_FALSE(t->Logged("BT_CMD_DISCONNECT_DEVICE")); }},
        {"an unknown command does nothing", 99, 0, [](BtControllerTest* t) { EXPECT_TRUE(t->msgs.empty()); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ClearRecords();
        if (r.before) r.before(this);
        // Called directly rather than through the window, which would record the command message
        // itself and break the unknown command row, where msgs must be empty.
        ctl->OnBluetoothCommand(r.command, r.param);
        Drain();
        r.check(this);
    }
    // Commands 3 and 4 wait for Bluetooth to be up; 5 still writes the registry.
    ctl->m_bInited = 0;
    ClearRecords();
    ctl->OnBluetoothCommand(3, 1);
    EXPECT_FALSE(ctl->m_bPlayPending);
}

TEST_F(BtControllerTest, CommandFourteenRightAfterTheConnectionWithAutomaticDownloadDoesNothing) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    plat::AdvanceClock(20000);
    // With automatic download on, the connection fetches the phonebook by itself, so a request by
    // hand shortly afterwards would be a second one.
    ctl->m_bAutoDownloadFlag = 1;
    ctl->OnNotifyHfpConnected(1);
    // AdvanceClock moves the time without handling messages or timers. The command is ignored 3000
    // ms after the connection and obeyed at 3000 + 3100 = 6100 ms.
    plat::AdvanceClock(3000);
    ctl->OnBluetoothCommand(14, 0);
    EXPECT_FALSE(Logged("==BT_CMD_DOWNLOAD_PHONEBOOK=="));
    plat::AdvanceClock(3100);
    ctl->OnBluetoothCommand(14, 0);
    EXPECT_TRUE(Logged("==BT_CMD_DOWNLOAD_PHONEBOOK=="));
}

TEST_F(BtControllerTest, KeysAreTakenOnlyOnceUpAndKey255AsksForTheSourceTwiceWhenPlayWasRequested) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    // A key that is not taken returns false; the same key is taken as soon as the up flag is set.
    EXPECT_FALSE(ctl->OnKey(207, 1));
    ctl->m_bInited = 1;
    EXPECT_TRUE(ctl->OnKey(207, 1));
    EXPECT_EQ(Of(WM_SWITCH_AUDIO_SRC).size(), 1u);
    ClearRecords();
    // The pending play request is what makes key 255 ask twice; the two requests differ in the low
    // byte of lParam.
    ctl->m_bPlayRequested = 1;
    ctl->OnKey(255, 1);
    const auto src = Of(WM_SWITCH_AUDIO_SRC);
    ASSERT_EQ(src.size(), 2u);
    EXPECT_EQ(src[0].l & 0xFF, 0); // flag 0, then 1
    EXPECT_EQ(src[1].l & 0xFF, 1);
    EXPECT_EQ(LogCount("MSG:[CPanelBluetoothWrapper::PreparePlay]"), 2);
    // 113 toggles the key mute of A2DP sound.
    ClearRecords();
    // The first press silences the sound and the second lifts the silence, so the flag must be
    // back at 0 before the keys below.
    ctl->OnKey(113, 1);
    EXPECT_TRUE(ctl->m_bA2dpMutedByKey);
    EXPECT_TRUE(Logged("#### EnableA2DP:0"));
    ctl->OnKey(113, 1);
    EXPECT_FALSE(ctl->m_bA2dpMutedByKey);
    // 407 short press is next (the music page slides), long press is not.
    settings->SetWord(Settings::idCurPanel, 0x40002);
    // The second argument tells the kind of press: 8 is short, 16 is long. The records are not
    // cleared in between, so a count that stays at 1 shows that the long press sent no further
    // "next".
    ctl->OnKey(407, 8);
    EXPECT_TRUE(music->IsSlideRunning());
    EXPECT_TRUE(music->IsSlideForward());
    EXPECT_EQ(LogCount("<BT_MusicControl> ePlayCtlType=3"), 1);
    ctl->OnKey(407, 16);
    EXPECT_EQ(LogCount("<BT_MusicControl> ePlayCtlType=3"), 1);
    EXPECT_EQ(LogCount("<BT_MusicControl> ePlayCtlType=5"), 1) << "a long press winds instead";
}

// ---- projection -------------------------------------------------------------------------------------

TEST_F(BtControllerTest, CarPlayPhoneSoonAfterStartPowersOffOnceTheLastReportIsOlderThanFiveSeconds) {
    ASSERT_NO_FATAL_FAILURE(MakeUp());
    // The limits below are measured from this tick, the time of the last start report, and not
    // from the CarPlay message.
    const DWORD up = ctl->m_dwInitReportTick;
    // Brings the clock to 3000 ms after the report. The 1000 ms delay then ends near 4000, which
    // is still too early, so the power-off has to wait for a later check.
    while (GetTickCount() < up + 3000)
        Advance(20);
    ctl->OnCarPlayMsg(15, 0);
    EXPECT_TRUE(Logged("will disable bluetooth after 1000ms"));
    ASSERT_TRUE(AdvanceUntil([&] { return settings->GetWord(Settings::bBluetoothPowerOn) == 0; }, 4000));
    // Later than 5000 ms by the rule, and at most about one further 1000 ms delay after that,
    // hence 6100.
    EXPECT_GT(GetTickCount() - up, 5000u);
    EXPECT_LE(GetTickCount() - up, 6100u);
}

TEST_F(BtControllerTest, ACarPlaySessionEndingBeforeTheTickCancelsThePowerOff) {
    ASSERT_NO_FATAL_FAILURE(MakeUp());
    ctl->OnCarPlayMsg(15, 0);
    ctl->OnCarPlayMsg(1, 1);
    ctl->OnCarPlayMsg(1, 0); // the session ends at once: Bluetooth wanted, power on
    EXPECT_TRUE(ctl->m_bCarPlayPowerOffCancel);
    // Longer than the 6100 ms a power-off could take at the most, so power that is still on means
    // it was cancelled and not merely late.
    Advance(8000);
    EXPECT_EQ(settings->GetWord(Settings::bBluetoothPowerOn), 1u);
    EXPECT_TRUE(ctl->IsInitialized());
}

// ---- power notices, sources, Android Auto ---------------------------------------------------------

TEST_F(BtControllerTest, PowerDownPausesMusicRestoresThePowerSettingAndDisconnectsThePhone) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make()); // remembered power setting: off
    ctl->m_bInited = 1;
    ctl->m_bA2dpVolumeOn = 1;
    // A disconnect needs a phone to act on; with an empty id the rows that expect one could not
    // pass.
    BtCopyText(ctl->m_strConnectedDevId, u"P0");
    settings->SetWord(Settings::bBluetoothPowerOn, 1); // switched on since
    struct Row {
        int state;
        // The power setting expected afterwards: 0 where the remembered "off" is put back, 1 where
        // the later change is kept.
        DWORD word72;
        bool disconnect;
    };
    // State 3 restores the setting without a disconnect, 2 disconnects and keeps the setting, 0
    // does both, and 1 leaves everything as it is, the music included.
    for (const Row r : {Row{3, 0, false}, Row{2, 1, true}, Row{0, 0, true}, Row{1, 1, false}}) {
        SCOPED_TRACE(r.state);
        ClearRecords();
        // The previous row may have changed both values, so they are set afresh each time.
        settings->SetWord(Settings::bBluetoothPowerOn, 1);
        ctl->m_bA2dpVolumeOn = 1;
        ctl->OnSystemPowerStatePrepare(r.state);
        EXPECT_EQ(settings->GetWord(Settings::bBluetoothPowerOn), r.word72);
        EXPECT_EQ(Logged("disconnect device"), r.disconnect);
        EXPECT_EQ(ctl->m_bA2dpVolumeOn, r.state == 1 ? 1 : 0);
    }
}

// Play positions (event 67) move the music page's bar; a position with no length, or past it,
// empties the bar and both times instead of leaving the last track's.
TEST_F(BtControllerTest, PlayPositionsSetTheMusicBarAndEmptyItWhenTheLengthDoesNotFit) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    ctl->m_bInited = 1;
    struct Row {
        const char* what;
        DWORD position, total; // ms
        // The full bar is 512, so a quarter is 45000 * 512 / 180000 = 128. The position counts in
        // whole seconds: 135999 ms is taken as 135 s, giving 135 * 512 / 180 = 384 and not 386.
        int bar;
        const char16_t *elapsed, *remaining;
    } rows[] = {
        {"a quarter in", 45000, 180000, 128, u"00:45", u"02:15"},
        {"the end", 180000, 180000, 512, u"03:00", u"00:00"},
        {"no length after the end", 50000, 0, 0, u"00:00", u"00:00"},
        {"three quarters in", 135999, 180000, 384, u"02:15", u"00:45"},
        {"the end again", 180000, 180000, 512, u"03:00", u"00:00"},
        {"past the length after the end", 200000, 180000, 0, u"00:00", u"00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The record holds the total first and the position second, the reverse of the row's
        // order.
        const BtPlayPosition p{r.total, r.position, BT_PLAY_PLAYING};
        Event(FLC_BT_EVENT_PLAY_POSITION, 0, &p, sizeof p);
        Drain();
        EXPECT_EQ(music->GetProgressBar()->GetValue(), r.bar);
        EXPECT_EQ(std::u16string(music->ElapsedLabel().GetCaption()), r.elapsed);
        EXPECT_EQ(std::u16string(music->RemainingLabel().GetCaption()), r.remaining);
    }
}

TEST_F(BtControllerTest, SourceChangesAllowPhoneMusicOnlyForBluetoothLikeSources) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    ctl->m_bInited = 1;
    // Alternating, as the adapter is told only of changes.
    const std::pair<DWORD, bool> rows[] = {{0x40002, true},  {0x20000, false}, {0xBFFFF, true},
                                           {0x30000, false}, {0x12FFFF, true}, {0x20000, false},
                                           {0x16FFFF, true}};
    for (const auto& [src, allowed] : rows) {
        SCOPED_TRACE(src);
        // Without this, a line left by an earlier source would satisfy the check.
        ClearRecords();
        ctl->OnSRCChanged(src);
        EXPECT_EQ(ctl->m_bSourceBtLike, allowed ? 1 : 0);
        EXPECT_TRUE(Logged(allowed ? "#### EnableA2DP:1" : "#### EnableA2DP:0"));
    }
    // Speech keeps it silent even for Bluetooth music.
    ClearRecords();
    ctl->OnSpeechStart();
    // The last source already allowed the sound, so this is a Bluetooth source chosen during
    // speech; no enabling line may appear.
    ctl->OnSRCChanged(0x40002);
    EXPECT_EQ(LogCount("#### EnableA2DP:1"), 0);
}

TEST_F(BtControllerTest, WithAndroidAutoTheCallAudioMovedToThePhoneEarlyComesBackToTheUnit) {
    ASSERT_NO_FATAL_FAILURE(MakeUp());
    ctl->m_bAndroidAutoConnected = 1;
    BtCallRecord active = Call(0, BT_CALL_ACTIVE, u"0301234");
    // Within 1000 ms of the call becoming active: moved back 500 ms later.
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &active, sizeof active);
    // 300 ms is inside the 1000 ms window, so the move to the phone counts as the phone's own
    // doing and is reversed.
    Advance(300);
    ctl->OnNotifyAudioTransferMode(0);
    EXPECT_TRUE(Logged("auto switch to handfree because AAP connected"));
    ASSERT_TRUE(AdvanceUntil([&] { return Logged("AUDIO_TRANSFER_MODE_HANDFREE OK"); }, 1500));
    // After 1000 ms the user's choice stands.
    ClearRecords();
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &active, sizeof active);
    Advance(1200);
    ctl->OnNotifyAudioTransferMode(0);
    // Waits beyond the 500 ms of the switch-back, so that a late one would show up in the log.
    Advance(1000);
    EXPECT_FALSE(Logged("auto switch to handfree"));
    // The phone taking it back before the 500 ms pass: the thread skips.
    ClearRecords();
    // This part relies on a new active record starting the 1000 ms window again; otherwise the
    // transfer would count as the user's choice and there would be no thread to skip.
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &active, sizeof active);
    ctl->OnNotifyAudioTransferMode(0);
    ctl->OnNotifyAudioTransferMode(1);
    ASSERT_TRUE(AdvanceUntil([&] { return Logged("AutoChangeAudioDirThreadPro: skip"); }, 1500));
}

TEST_F(BtControllerTest, AfterTheCallsEndTheNextActiveCallUnmutesTheMicrophoneOnce) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    ctl->m_bInited = 1;
    BtCallRecord active = Call(0, BT_CALL_ACTIVE, u"0301234");
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &active, sizeof active);
    // A repeated active record belongs to the same call, so the count stays at 1. Only call count
    // 0 arms the unmute again, which brings the total to 2.
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &active, sizeof active);
    EXPECT_EQ(LogCount("auto unmute mic"), 1);
    Event(FLC_BT_EVENT_CALL_COUNT, 0);
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &active, sizeof active);
    EXPECT_EQ(LogCount("auto unmute mic"), 2);
}

TEST_F(BtControllerTest, TheA2dpMonitorReconnectsMusicAfterTheHandsFreeLinkAFewTimes) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    ctl->m_bInited = 1;
    ctl->m_bPowerOn = 1;
    Event(FLC_BT_EVENT_HFP_CONNECT_STATE, 1, u"P0", 2);
    // Six periods of 5000 ms and a margin of 100. The sixth tick logs its line but makes no
    // further try, hence 6 lines and 5 attempts.
    Advance(5000 * 6 + 100);
    EXPECT_EQ(LogCount("TIMER_BT_MONITOR_A2DP_CONNECTION = "), 6); // five tries, then the timer ends
    EXPECT_EQ(LogCount("CPanelBluetoothWrapper:: g_pBtWrapper->m_strCurDeviceID = P0"), 5);
    // Two more periods; an unchanged count shows that the timer is gone.
    Advance(10000);
    EXPECT_EQ(LogCount("TIMER_BT_MONITOR_A2DP_CONNECTION = "), 6);
}

TEST_F(BtControllerTest, ACallOnTheNavigationPageShowsThePhoneBarUntilTheCallsEnd) {
    settings->SetWord(Settings::bBluetoothPowerOn, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    ctl->m_bInited = 1;
    // The bar lives on this test's stack while the controller lives until TearDown, so the pointer
    // has to be taken back at the end.
    CSmartBarPhone phoneBar;
    phoneBar.Init(nullptr, 1, ui, nullptr);
    ctl->SetSmartBarPhone(&phoneBar);
    settings->SetWord(Settings::idCurPanel, 0x70000);
    BtCallRecord r = Call(0, BT_CALL_INCOMING, u"0301234");
    // The count comes before the record, so the bar may open before the caller is known; the
    // number must then be filled in by the record.
    Event(FLC_BT_EVENT_CALL_COUNT, 1);
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &r, sizeof r);
    Drain();
    EXPECT_TRUE(Switches().empty());
    EXPECT_TRUE(phoneBar.m_bShown);
    EXPECT_EQ(std::u16string(phoneBar.m_strCaller.GetText()), u"0301234");
    EXPECT_EQ(phoneBar.m_iState, 1); // incoming
    Advance(10000);
    EXPECT_TRUE(phoneBar.m_bShown); // no time-out
    Event(FLC_BT_EVENT_CALL_COUNT, 0);
    // No drain in between: the bar has to close while the event is being handled.
    EXPECT_FALSE(phoneBar.m_bShown);
    ctl->SetSmartBarPhone(nullptr);
    Drain();
}
