// The CarPlay library's callbacks as the adapter turns them into messages for the UI window, the
// initial resource modes it answers for a new session, the phone's time, and a callback that never
// waits without bound for a UI thread that does not come.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "core/GlobalHelpers.h"
#include "platform/Log.h"
#include "projection/tests/CarplayFixture.h"

namespace {

using namespace cptest;
using CarplayCallbacks = CarplayTest;

using Seq = std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>>;

// Gives the expected entry for one WM_CARPLAY_MSG_CODE message, with the code as wParam and the
// value as lParam. The nested pairs have the shape RecordProc stores, so an expected Seq and
// Seen() compare directly with ==.
std::pair<UINT, std::pair<WPARAM, LPARAM>> Cp(WPARAM code, LPARAM value) {
    return {WM_CARPLAY_MSG_CODE, {code, value}};
}

// One row of the initial-modes decision: the unit's state when a phone connects, and the 11 words
// and the connect prompt the adapter answers.
struct InitialRow {
    // Names the row in SCOPED_TRACE, since all rows run through the same assertions.
    const char* why;
    // These five go to the adapter's setters, while the three DWORDs below are written to the
    // settings store, from where the adapter reads them.
    int power, reverse, btPhone, nativeUI, audioSrc;
    DWORD lastUI, curSrc, lastSrc;
    CarPlayInitialModes want;
    BOOL prompt;
};

// All rows share one adapter. Each row sets all eight inputs again before it asks, so no row
// inherits an input from the one before it, and a new input to the decision needs a column and a
// setter call here too.
TEST_F(CarplayCallbacks, InitialModesFollowTheUnitsStateRowByRow) {
    Control("server up");
    ASSERT_TRUE(Start());
    // Shared by the two power rows: the unit answers the same for power state 0 and 3, although
    // the settings in those rows differ.
    constexpr CarPlayInitialModes kBorrowBoth{3, 500, 1000, 1000, 3, 500, 1000, 1000, -1, -1, -1};
    // Neighbouring rows differ in few inputs to show which one decides. With lastUI 0xEFFFF the
    // screen priority is 100, but the native-UI choice raises it to 500 for the same lastUI. With
    // lastSrc 0xEFFFF the audio priority is 100 when audioSrc is 0; audioSrc 1 makes it 500 with
    // curSrc 0x30000, yet leaves it 100 with curSrc 0x4FFFF. Where the screen type is 1, the
    // prompt is 1 exactly when the screen priority is 500.
    const InitialRow rows[] = {
        {"power off", 0, 0, 0, 0, 0, 0xEFFFF, 0x40000, 0xEFFFF, kBorrowBoth, 0},
        {"standby", 3, 0, 0, 0, 0, 0, 0, 0, kBorrowBoth, 0},
        {"reversing",
         1,
         1,
         0,
         0,
         0,
         0xEFFFF,
         0x30000,
         0xEFFFF,
         {3, 500, 1000, 1000, 1, 100, 100, 100, -1, -1, -1},
         0},
        {"Bluetooth call",
         1,
         0,
         1,
         0,
         0,
         0xEFFFF,
         0x40000,
         0,
         {3, 500, 1000, 1000, 3, 500, 1000, 1000, -1, 1, -1},
         0},
        {"user chose native UI",
         1,
         0,
         0,
         1,
         0,
         0xEFFFF,
         0x30000,
         0,
         {1, 500, 500, 100, 1, 500, 500, 100, -1, -1, -1},
         1},
        {"CarPlay last shown",
         1,
         0,
         0,
         0,
         0,
         0xEFFFF,
         0x30000,
         0,
         {1, 100, 100, 100, 1, 500, 500, 100, -1, -1, -1},
         0},
        {"another page last",
         1,
         0,
         0,
         0,
         0,
         0x30000,
         0x30000,
         0,
         {1, 500, 500, 100, 1, 500, 500, 100, -1, -1, -1},
         1},
        {"Bluetooth music",
         1,
         0,
         0,
         0,
         1,
         0x30000,
         0x4FFFF,
         0xEFFFF,
         {1, 500, 500, 100, 1, 100, 100, 100, -1, -1, -1},
         1},
        {"user chose a source",
         1,
         0,
         0,
         0,
         1,
         0xEFFFF,
         0x30000,
         0xEFFFF,
         {1, 100, 100, 100, 1, 500, 500, 100, -1, -1, -1},
         0},
        {"CarPlay last source",
         1,
         0,
         0,
         0,
         0,
         0x30000,
         0x20000,
         0xEFFFF,
         {1, 500, 500, 100, 1, 100, 100, 100, -1, -1, -1},
         1},
    };
    // A reference into the adapter. Each callback in the block has its own context pointer, which
    // the caller must hand back as the first argument.
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    for (const InitialRow& r : rows) {
        SCOPED_TRACE(r.why);
        m_adapter->SetPowerState(r.power);
        m_adapter->SetReverseMode(r.reverse);
        m_adapter->SetBluetoothPhoneStatus(r.btPhone);
        m_adapter->SetUserSelectNativeUI(r.nativeUI);
        m_adapter->SetUserSelectAudioSRC(r.audioSrc);
        m_store.SetWord(Settings::idCarPlayLastUI, r.lastUI);
        m_store.SetWord(Settings::idCurSRC, r.curSrc);
        m_store.SetWord(Settings::idCarPlayLastSRC, r.lastSrc);
        CarPlayInitialModes got{};
        b.initialModes(b.initialModesCtx, &got, nullptr);
        // Compares all the words at once. The failure text prints nine of the 11, so a mismatch
        // that doesn't show in it lies in the remaining two.
        EXPECT_EQ(std::memcmp(&got, &r.want, sizeof got), 0)
            << got.screenType << "," << got.screenPriority << "," << got.screenTakeConstraint << ","
            << got.screenBorrowConstraint << " / " << got.audioType << "," << got.audioPriority << ","
            << got.audioTakeConstraint << "," << got.audioBorrowConstraint << " / " << got.speech;
        // The adapter also keeps the answer it gave, and that record must match byte for byte what
        // the caller received.
        EXPECT_EQ(std::memcmp(&m_adapter->GetInitialModesRecord(), &r.want, sizeof got), 0);
        EXPECT_EQ(m_adapter->GetConnectPromptFlag(), r.prompt);
    }
}

// Each callback as the library calls it (here on the UI thread itself, so a send is a call) and the
// messages it leaves for the window, in order.
TEST_F(CarplayCallbacks, EachCallbackSendsOrPostsItsMessage) {
    Control("server up");
    ASSERT_TRUE(Start());
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    // The first three values are read back further down as screen, mainAudio and phoneCall. All
    // differ from what a disconnect leaves in at least the first two, which makes a wrongly
    // accepted report visible.
    const CarplayModes modes{1, 1, 0, 1, 1, 1};
    const BYTE phone[6] = {0, 0x1A, 0x7D, 0xDA, 0x71, 0x13};
    // The rows are a sequence, not independent cases: each starts from the state the earlier ones
    // left. "The same again" expects nothing because status 1 is already known, and the
    // three-value rows expect a message only for the values that changed: after 0,1,0 the call
    // 0,1,1 gives just code 5. Adding or moving a row can change what later rows expect. The duck
    // row shows the second number sent as a percentage, 0.3 becoming 30. A null context sends
    // nothing, even with a new status.
    struct Row {
        const char* why;
        std::function<void()> call;
        Seq want;
    } rows[] = {
        {"control status 1", [&] { b.controlStatus(b.controlStatusCtx, 1); }, {Cp(2, 1)}},
        {"the same again", [&] { b.controlStatus(b.controlStatusCtx, 1); }, {}},
        {"three values, the second changed", [&] { b.status3(b.status3Ctx, 0, 1, 0); }, {Cp(4, 1)}},
        {"video connected", [&] { b.status3(b.status3Ctx, 0, 1, 1); }, {Cp(5, 1)}},
        {"all three change", [&] { b.status3(b.status3Ctx, 1, 0, 0); }, {Cp(3, 1), Cp(4, 0), Cp(5, 0)}},
        {"modes", [&] { b.modesChanged(b.modesChangedCtx, &modes); }, {Cp(6, 0)}},
        {"native UI", [&] { b.nativeUI(b.nativeUICtx); }, {Cp(7, 0)}},
        {"duck to 30 %", [&] { b.duck(b.duckCtx, 0.5, 0.3); }, {Cp(8, 30)}},
        {"unduck", [&] { b.unduck(b.unduckCtx); }, {Cp(9, 0)}},
        {"iAP2 up", [&] { b.iap2ConnectState(b.iap2ConnectStateCtx, 1); }, {Cp(10, 1)}},
        {"phone audio format", [&] { b.phoneAudioFormat(b.phoneAudioFormatCtx, 16); }, {Cp(11, 16)}},
        {"Siri audio format", [&] { b.siriAudioFormat(b.siriAudioFormatCtx, 24); }, {Cp(14, 24)}},
        {"iperf line", [&] { b.iperfOutput(b.iperfOutputCtx, "1 Mbits/sec\n"); }, {Cp(12, 0)}},
        {"iperf result", [&] { b.iperfResult(b.iperfResultCtx, nullptr); }, {Cp(13, 0)}},
        {"disable Bluetooth", [&] { b.disableBluetooth(b.disableBluetoothCtx, phone); }, {Cp(15, 0)}},
        {"connected", [&] { b.connectState(b.connectStateCtx, 1); }, {{WM_CARPLAY_ARRIVED_MSG, {0, 0}}}},
        {"disconnected",
         [&] { b.connectState(b.connectStateCtx, 0); },
         {{WM_CARPLAY_REMOVED_MSG, {0, 0}}, Cp(6, 0), Cp(9, 0)}},
        {"no context", [&] { b.controlStatus(nullptr, 7); }, {}},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Handles whatever is still queued before clearing, so that a late message from the
        // previous row isn't counted for this one.
        Pump();
        Seen().clear();
        r.call();
        // A sent message is recorded during the call itself, but a posted one reaches RecordProc
        // only when the queue is pumped. Without this the posted ones would be missed.
        Pump();
        EXPECT_EQ(Seen(), r.want);
    }
    // The "disconnected" row ran after "modes" had reported screen 1 and mainAudio 1, so the 2s
    // come from the adapter resetting the modes itself.
    const CarplayModes& m = *m_adapter->GetModes();
    EXPECT_EQ((std::vector<int>{m.screen, m.mainAudio, m.phoneCall}), (std::vector<int>{2, 2, 0}))
        << "the disconnect left the unit owning everything";
    // Code 12 carries no text: the window learns only that there is output and fetches it here.
    // The later result callback has not emptied it.
    EXPECT_EQ(m_adapter->GetIperfOutput().GetText(), std::u16string(u"1 Mbits/sec\n"));
    // Starts at -1 so that a callback which writes nothing can't pass for either answer.
    int right = -1;
    m_store.SetWord(Settings::dwDriveType, 1);
    b.rightHandDrive(b.rightHandDriveCtx, &right);
    EXPECT_EQ(right, 1);

    // In test mode the phone's statuses and modes are ignored.
    ASSERT_EQ(CCarplayApi::Get().CarplayAPITestMode(1), 0);
    // Both sides are switched: the library by the call above and the adapter by this one.
    m_adapter->TestMode(1);
    Seen().clear();
    b.modesChanged(b.modesChangedCtx, &modes);
    b.status3(b.status3Ctx, 0, 0, 1);
    b.nativeUI(b.nativeUICtx);
    Pump();
    EXPECT_TRUE(Seen().empty());
    // The ignored report said screen 1, so a 2 shows that the stored modes were left alone as well
    // as no message sent.
    EXPECT_EQ(m_adapter->GetModes()->screen, 2);
}

// The phone asks the unit to stop using Bluetooth: what was lent for a Bluetooth call's speech goes
// back (the screen only when not reversing), once.
TEST_F(CarplayCallbacks, DisablingBluetoothGivesBackWhatTheBluetoothCallBorrowed) {
    Control("server up");
    ASSERT_TRUE(Start());
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    const BYTE phone[6] = {0, 0x1A, 0x7D, 0xDA, 0x71, 0x13};
    // The full give-back in its expected order. Rows pick from it by index: entries 0 and 3 drop
    // out while reversing, and entry 3 also drops out when it is the end of the Bluetooth call
    // that returns the resources.
    const std::vector<std::string> kBack = {
        "CarplayAPIChangeResourceMode 1 4 0 0 0 0", "CarplayAPIChangeResourceMode 2 4 0 0 0 0",
        "CarplayAPIChangeAppState 0 -1 0 \"DisableBluetooth\"", "CarplayAPIRequestUI \"\""};
    const struct {
        const char* why;
        // btCallAtConnect is the Bluetooth status when the initial modes are asked for.
        // byPhoneStatus selects the trigger: the Bluetooth status going to 0 instead of the
        // phone's disable request.
        bool btCallAtConnect, reverse, byPhoneStatus;
        std::vector<std::string> want;
    } rows[] = {
        {"nothing was lent", false, false, false, {}},
        {"lent for a Bluetooth call", true, false, false, kBack},
        {"lent, while reversing", true, true, false, {kBack[1], kBack[2]}},
        {"the Bluetooth call ends", true, false, true, {kBack[0], kBack[1], kBack[2]}},
    };
    // The adapter thread's own start-up calls land in the log whenever that thread gets to run.
    const auto giveBackCalls = [] {
        // Filters out the start-up calls by prefix, which keeps the comparison exact without
        // depending on how the threads interleave.
        std::vector<std::string> got;
        for (const std::string& line : Calls("CarplayAPI"))
            if (line.rfind("CarplayAPIWaitServerInit", 0) != 0 && line.rfind("CarplayAPISwitch", 0) != 0)
                got.push_back(line);
        return got;
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The loop's last lines set the control status and reverse mode back to 0, so every row
        // begins its session the same way.
        b.controlStatus(b.controlStatusCtx, 1);
        m_adapter->SetBluetoothPhoneStatus(r.btCallAtConnect);
        CarPlayInitialModes init{};
        // What is lent is settled by this answer, so the Bluetooth status has to be set before it.
        // Reverse mode is set after it, so that the session begins as a Bluetooth call and the
        // reversing matters only when things are given back.
        b.initialModes(b.initialModesCtx, &init, nullptr);
        m_adapter->SetReverseMode(r.reverse);
        // Drops the library calls made while setting up the row, leaving only those caused by the
        // trigger below.
        Control("log clear");
        Pump();
        Seen().clear();
        if (r.byPhoneStatus)
            m_adapter->SetBluetoothPhoneStatus(0);
        else
            b.disableBluetooth(b.disableBluetoothCtx, phone);
        EXPECT_EQ(giveBackCalls(), r.want);
        Pump();
        // Counts code 15 alone, since the trigger may leave other messages too. It is expected in
        // every row, even when nothing was lent.
        EXPECT_EQ(std::count(Seen().begin(), Seen().end(), Cp(15, 0)), 1) << "code 15 told the pages";
        // Given back once only.
        Control("log clear");
        // In the last row the first trigger was the phone status, so this also shows that the two
        // ways of giving back share one record of what is lent.
        b.disableBluetooth(b.disableBluetoothCtx, phone);
        EXPECT_TRUE(giveBackCalls().empty());
        b.controlStatus(b.controlStatusCtx, 0);
        m_adapter->SetReverseMode(0);
    }
}

TEST_F(CarplayCallbacks, AnEndedSessionRemembersTheSourceAndPageOnlyWhileControlled) {
    Control("server up");
    ASSERT_TRUE(Start());
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    // The current source and panel are what the session's end is expected to copy into the CarPlay
    // "last" settings. They differ from each other, so a swapped copy would show.
    m_store.SetWord(Settings::idCurSRC, 0x30000);
    m_store.SetWord(Settings::idCurPanel, 0x20000);
    b.connectState(b.connectStateCtx, 0); // control status 0: untouched
    EXPECT_EQ(m_store.GetWord(Settings::idCarPlayLastSRC), 0u);
    // From here on the session counts as controlled, which is the only difference in the callbacks
    // between this disconnect and the first one that matters to the stored source.
    b.controlStatus(b.controlStatusCtx, 1);
    m_adapter->SetUserSelectNativeUI(1);
    b.connectState(b.connectStateCtx, 0);
    EXPECT_EQ(m_store.GetWord(Settings::idCarPlayLastSRC), 0x30000u);
    EXPECT_EQ(m_store.GetWord(Settings::idCarPlayLastUI), 0x20000u);
    CarPlayInitialModes got{};
    m_adapter->SetBluetoothPhoneStatus(0);
    m_store.SetWord(Settings::idCarPlayLastUI, 0);
    b.initialModes(b.initialModesCtx, &got, nullptr);
    EXPECT_EQ(got.screenPriority, 500) << "the user's native-UI choice was forgotten with the session";
    EXPECT_TRUE(m_adapter->GetConnectPromptFlag());
}

// The phone's time: taken within the plausible window, refused (and logged) outside it.
TEST_F(CarplayCallbacks, PhoneTimeSetsTheClockOnlyWithinTheSanityWindow) {
    Control("server up");
    ASSERT_TRUE(Start());
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The window moves with the build date, so the rows are reckoned from it instead of fixed
    // years, and the test doesn't expire.
    GetBuildDate(&y, &mo, &d, &h, &mi, &s);
    // Seconds of the build day and years after it.
    auto at = [](int year, int month, int day) {
        // A FILETIME counts 100 ns units from 1601. Dividing by 10000000 gives seconds, and
        // 11644473600 is the number of seconds from 1601 to 1970, so the result is Unix time.
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(year);
        st.wMonth = static_cast<WORD>(month);
        st.wDay = static_cast<WORD>(day);
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        return ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000000ull -
               11644473600ull;
    };
    // The accepted rows reach from the build day to 25 years on; two years before and 40 years
    // after are refused. For a 2025 build the 25-year row is 2524608000, above 2^31 but below
    // 2^32, so the low half must be taken as unsigned. The last row's low half alone would be the
    // build day and acceptable: only looking at the high half refuses it.
    const struct {
        const char* why;
        uint64_t seconds;
        bool taken;
        int wantYear;
    } rows[] = {
        {"the build day", at(y, mo, d) + 3600, true, y},
        {"a year later", at(y + 1, mo, d), true, y + 1},
        {"twenty-five years later", at(y + 25, 1, 1), true, y + 25},
        {"1970", 0, false, 0},
        {"two years before the build", at(y - 2, mo, 1), false, 0},
        {"decades ahead", at(y + 40, 1, 1), false, 0},
        {"far beyond 32 bits", 0x1'0000'0000ull + at(y, mo, d), false, 0},
    };
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        SYSTEMTIME before{};
        SYSTEMTIME start{};
        // Every row starts from the same known date. A refused time then shows as the year still
        // being 2020, and an accepted one can't be left over from the previous row.
        start.wYear = 2020;
        start.wMonth = 6;
        start.wDay = 15;
        ASSERT_TRUE(SetSystemTime(&start));
        plat::LogCapture log;
        // The 64-bit seconds travel as two DWORDs, low half first.
        b.timeUpdate(b.timeUpdateCtx, static_cast<DWORD>(r.seconds), static_cast<DWORD>(r.seconds >> 32));
        // Read after the callback has run, so this is the clock as the phone's time left it.
        GetSystemTime(&before);
        if (r.taken) {
            EXPECT_EQ(before.wYear, r.wantYear);
            EXPECT_FALSE(log.Contains("refused"));
        } else {
            EXPECT_EQ(before.wYear, 2020) << "the clock stayed";
            EXPECT_TRUE(log.Contains("WAR:[CCarplayAdapter::TimeUpdate]: phone time"));
        }
    }
}

// A library thread whose send the UI thread does not take (it waits elsewhere) goes on after the
// bound: its messages arrive posted, in order, and the modes it reported are already in place.
TEST_F(CarplayCallbacks, ACallbackNeverWaitsForEverForABusyUiThread) {
    Control("server up");
    ASSERT_TRUE(Start());
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    const CarplayModes modes{1, 1, 0, 0, 0, 0};
    // Holds everything the thread needs, because a lambda used as a thread function can capture
    // nothing. The pointers refer to this test's locals, which stay valid because the thread is
    // joined before the test returns. done is atomic as one thread writes it while the other
    // polls.
    struct Job {
        const CarPlayInitBlock* b;
        const CarplayModes* modes;
        std::atomic<bool> done{false};
    } job{&b, &modes};
    Pump();
    Seen().clear();
    plat::LogCapture log;
    HANDLE library = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            j->b->controlStatus(j->b->controlStatusCtx, 1);
            j->b->modesChanged(j->b->modesChangedCtx, j->modes);
            j->done = true;
            return 0;
        },
        &job, 0, nullptr);
    ASSERT_NE(library, nullptr);
    // This thread owns the window, so while it loops here no send can be taken. Each step moves
    // the virtual clock by one full send bound, letting a waiting send run out; 20 steps limit the
    // loop if the callbacks never come back.
    for (int i = 0; i < 20 && !job.done; ++i)
        plat::AdvanceClock(CCarplayAdapter::kSendWaitMs); // the UI thread never pumps meanwhile
    EXPECT_TRUE(job.done);
    WaitForSingleObject(library, INFINITE);
    CloseHandle(library);
    // Checked before anything is pumped: the adapter stores the modes itself and doesn't rely on
    // the window handling the message.
    EXPECT_EQ(m_adapter->GetModes()->screen, 1);
    EXPECT_TRUE(log.Contains("WAR:[CCarplayAdapter::SendUi]: UI thread busy"));
    // Cleared before pumping, so the comparison covers just what was waiting in the queue. Each
    // message must be there once, the timed-out send not arriving in addition to its posted copy.
    Seen().clear();
    Pump();
    EXPECT_EQ(Seen(), (Seq{Cp(2, 1), Cp(6, 0)}));
}

} // namespace
