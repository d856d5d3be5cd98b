// The position sender's records, the test tools, the session address and iperf on the loopback
// address, through the simulated library.
#include <cstring>
#include <string>

#include "projection/tests/CarplayFixture.h"

using namespace cptest;

namespace {

using CarplayPascd = CarplayTest;

// A field of the packed record, copied out (gtest takes its arguments by reference).
template <class T> T V(T value) {
    return value;
}

// The number of records received serves as the clock here: while the sender runs, a further
// virtual second adds one record, so the count goes 1, 2, 3, stays at 3 while stopped and reaches
// 4 after the restart. Positions in recs depend on that order, so a step added in between shifts
// the indices below.
TEST_F(CarplayPascd, SendsTheSamplesOfEachSecondAsOnePackedRecord) {
    Control("server up");
    ASSERT_TRUE(Start());
    m_adapter->AddPASCDSpeed(5.0); // before the phone asked: dropped
    Control("position on 7");      // no bit 3: nothing starts
    // Advancing by 0 adds no virtual time; it only gives work that is already due its turn before
    // the state is read. 7 is binary 0111, so bit 3 is clear, while the 8 sent next is 1000 and
    // sets it.
    plat::AdvanceClock(0);
    EXPECT_FALSE(m_adapter->Pascd().IsRunning());
    Control("position on 8");
    plat::AdvanceClock(0);
    ASSERT_TRUE(m_adapter->Pascd().IsRunning());
    m_adapter->SetPASCDGear('R');
    // A gear letter that is not accepted leaves the earlier one in place: the record below still
    // carries R.
    m_adapter->SetPASCDGear('X');

    // A second without samples: the one zero sample.
    const uint64_t first = plat::NowMs();
    plat::AdvanceClock(1000);
    std::vector<PascdRecord> recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(V(recs[0].count), 1u);
    EXPECT_EQ(V(recs[0].samples[0].offset), 0.0);
    EXPECT_EQ(V(recs[0].samples[0].speed), 0.0);
    EXPECT_EQ(V(recs[0].gear), 'R');
    EXPECT_EQ(V(recs[0].zero), 0u);

    // Three samples 0.10, 0.35 and 0.90 s after that send.
    const double sentAt = (first + 1000) * 0.001;
    // The steps 100 + 250 + 550 + 100 add up to 1000 ms, so the next send falls exactly at the
    // end. The record's start time is that of its first sample, 0.10 s after the previous send,
    // and the offsets count from there: 0.35 - 0.10 = 0.25 and 0.90 - 0.10 = 0.80.
    plat::AdvanceClock(100);
    m_adapter->AddPASCDSpeed(1.5);
    plat::AdvanceClock(250);
    m_adapter->AddPASCDSpeed(2.5);
    plat::AdvanceClock(550);
    m_adapter->AddPASCDSpeed(3.5);
    plat::AdvanceClock(100);
    recs = Records();
    ASSERT_EQ(recs.size(), 2u);
    const PascdRecord& r = recs[1];
    EXPECT_EQ(V(r.count), 3u);
    EXPECT_DOUBLE_EQ(V(r.startTime), sentAt + 0.1);
    EXPECT_DOUBLE_EQ(V(r.samples[0].offset), 0.0);
    // The offsets are differences of times in seconds held as doubles, so they carry rounding and
    // are compared within a nanosecond.
    EXPECT_NEAR(V(r.samples[1].offset), 0.25, 1e-9);
    EXPECT_NEAR(V(r.samples[2].offset), 0.80, 1e-9);
    EXPECT_EQ(V(r.samples[2].speed), 3.5);
    // The bytes the library got, at their packed offsets.
    const auto* bytes = reinterpret_cast<const BYTE*>(&r);
    DWORD count = 0;
    // Byte 13 is not aligned for a DWORD, so the value is copied out instead of being read through
    // a cast pointer.
    std::memcpy(&count, bytes + 13, 4);
    EXPECT_EQ(count, 3u);
    double speed1 = 0;
    // Speeds lie 16 bytes apart starting at byte 25, which puts the speed of sample 1 at byte 41.
    std::memcpy(&speed1, bytes + 25 + 16, 8);
    EXPECT_EQ(speed1, 2.5);
    EXPECT_EQ(bytes[8], 'R');

    // Fifty at most in one second.
    for (int i = 0; i < 51; ++i)
        m_adapter->AddPASCDSpeed(i);
    // The loop gave speeds 0 to 50. With 49.0 in the last slot, the first fifty were kept and the
    // 51st was dropped; it did not push out an older one.
    plat::AdvanceClock(1000);
    recs = Records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(V(recs[2].count), 50u);
    EXPECT_EQ(V(recs[2].samples[49].speed), 49.0);

    Control("position off");
    plat::AdvanceClock(0);
    EXPECT_FALSE(m_adapter->Pascd().IsRunning());
    // Three seconds would have brought three more records from a running sender.
    plat::AdvanceClock(3000);
    EXPECT_EQ(Records().size(), 3u) << "nothing is sent once stopped";
    m_adapter->AddPASCDSpeed(9.0);
    Control("position on 8");
    // This one step covers both the start and the first send a second later. The speed 9.0 must
    // not turn up in that record, which holds the single zero sample of an empty second.
    plat::AdvanceClock(1000);
    recs = Records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(V(recs[3].count), 1u) << "a sample given while stopped was dropped";
    EXPECT_EQ(V(recs[3].samples[0].speed), 0.0);
}

using CarplayTools = CarplayTest;

// The library's log is compared as one whole list, so it proves the order of the calls and also
// the absence of those the adapter should hold back.
TEST_F(CarplayTools, PassesTestModesAndUsbRolesToTheLibrary) {
    Control("server up");
    ASSERT_TRUE(Start());
    plat::AdvanceClock(0); // the adapter thread's server wait is over
    // Drops the calls made while starting up, so that the list below begins with the first
    // TestMode.
    Control("log clear");
    m_adapter->TestMode(1);
    EXPECT_EQ(m_adapter->GetTestMode(), 1);
    m_adapter->TestMode(1); // unchanged: not asked again
    // The request does reach the library, as its log line shows, but the adapter takes over a mode
    // only once the library accepts it, so GetTestMode stays at 1.
    m_adapter->TestMode(5); // refused by the library: kept
    EXPECT_EQ(m_adapter->GetTestMode(), 1);
    m_adapter->SetTestMode(3, 0);
    // FALSE ends up as the library's switch to device and TRUE as its switch to host.
    m_adapter->SwitchUsbRole(FALSE);
    m_adapter->SwitchUsbRole(TRUE);
    m_adapter->Restart();
    m_adapter->SetLimitedUI(1);
    m_adapter->StartH264Test(u"\\USB Disk\\t.avcc", u"\\USB Disk\\t.h264");
    // 300 characters do not fit, and the call is dropped whole: no shortened path appears in the
    // log.
    m_adapter->StartH264Test(std::u16string(300, u'a').c_str(), u"\\x"); // too long: nothing
    char result[128] = {};
    EXPECT_EQ(m_adapter->RunConnectTester(result, sizeof result), 0);
    EXPECT_STREQ(result, "USB role host, phone not connected");
    const std::vector<std::string> expected = {
        "CarplayAPITestMode 1",
        "CarplayAPITestMode 5",
        "CarplayAPISetTestMode 1 3 0",
        "CarplayAPISwitchDevice 1",
        "CarplayAPISwitchHost 1",
        "CarplayAPIRestart",
        "CarplayAPILimitedUI 1",
        "CarplayAPIStartH264Test \"\\USB Disk\\t.avcc\" \"\\USB Disk\\t.h264\"",
        "CarplayAPIConnectTester 128",
    };
    // The second TestMode(1) and the overlong path have no entry here. The 128 in the last entry
    // is the size of the caller's buffer, passed on to the library.
    EXPECT_EQ(Calls("CarplayAPI"), expected);
    // In test mode the session's mode reports are ignored.
    Control("modes 1 1 0 0 0 0");
    plat::AdvanceClock(0);
    Pump();
    // The report named 1 as the screen's owner. It stays 0 because test mode 1, set above, is
    // still on.
    EXPECT_EQ(m_adapter->GetModes()->screen, 0);
}

TEST_F(CarplayTools, KeepsThePhonesAddressAsTypedAndParsesItOnDemand) {
    Control("server up");
    ASSERT_TRUE(Start());
    m_adapter->QuerySessionAddress(); // no phone: empty
    // The getter may return null when there is no text, and a u16string must not be built from
    // null.
    EXPECT_EQ(std::u16string(m_adapter->GetSessionAddressText() ? m_adapter->GetSessionAddressText() : u""),
              u"");
    EXPECT_FALSE(m_adapter->ParseSessionAddress());
    Control("plug");
    plat::AdvanceClock(0);
    Pump();
    plat::AdvanceClock(0);
    Control("address 127.0.0.1");
    m_adapter->QuerySessionAddress();
    EXPECT_TRUE(m_adapter->ParseSessionAddress());
    // 2 is the platform's number for IPv4 and 23, further down, its number for IPv6.
    EXPECT_EQ(m_adapter->GetSessionAddressFamily(), 2);
    // An argument of 0 clears the whole text, while 1 takes off the last character, as the ::1x
    // case below shows.
    m_adapter->EraseSessionAddress(0);
    EXPECT_FALSE(m_adapter->ParseSessionAddress());
    // A failed parse also resets the family, so the 2 of the earlier success does not linger.
    EXPECT_EQ(m_adapter->GetSessionAddressFamily(), 0);
    m_adapter->EraseSessionAddress(0); // on an empty text: still changed
    EXPECT_FALSE(m_adapter->ParseSessionAddress());
    for (WCHAR c : std::u16string(u"::1x"))
        m_adapter->AppendSessionAddressChar(c);
    m_adapter->EraseSessionAddress(1);
    EXPECT_EQ(std::u16string(m_adapter->GetSessionAddressText()), u"::1");
    EXPECT_TRUE(m_adapter->ParseSessionAddress());
    EXPECT_EQ(m_adapter->GetSessionAddressFamily(), 23);
    for (WCHAR c : std::u16string(u"zz"))
        m_adapter->AppendSessionAddressChar(c);
    EXPECT_FALSE(m_adapter->ParseSessionAddress());
}

// iperf is a real program on the loopback address: these wait for its output as the pages do,
// through the messages the adapter posts.
class CarplayIperf : public CarplayTest {
  protected:
    // Handles posted messages until code 13 (a result) arrived count times in all.
    bool WaitForResults(int count) {
        int results = 0;
        // count is a total since the test began, so results that were handled before this call are
        // counted first; otherwise the loop would wait for messages that had already gone by.
        for (auto& s : Seen())
            results += s.first == WM_CARPLAY_MSG_CODE && s.second.first == 13;
        MSG msg;
        // GetMessage returns 0 on quit and -1 on an error; both end the loop, and the return value
        // then tells whether enough results came.
        while (results < count && GetMessage(&msg, nullptr, 0, 0) > 0) {
            DispatchMessage(&msg);
            if (msg.message == WM_CARPLAY_MSG_CODE && msg.wParam == 13) ++results;
        }
        return results >= count;
    }
};

TEST_F(CarplayIperf, RunsServersOnceAndAClientOnLoopback) {
    if (access("/usr/bin/iperf", X_OK) != 0) GTEST_SKIP() << "iperf is not installed (scripts/packages.txt)";
    Control("server up");
    // The port lies between 20000 and 39999 and follows the process id, for example 32345 for
    // process 12345, which keeps test programs running side by side apart. Only the library is
    // told of it: the adapter's command line below still says 5001.
    Control("iperf port " + std::to_string(20000 + getpid() % 20000));
    ASSERT_TRUE(Start());
    m_adapter->StartIperfServers();
    m_adapter->StartIperfServers();
    std::vector<std::string> starts = Calls("CarplayAPIIperfStart");
    ASSERT_EQ(starts.size(), 2u) << "each server once";
    EXPECT_EQ(starts[0],
              "CarplayAPIIperfStart 9 \\ResidentFlash\\MirevoUI\\MirevoUI.exe -V -s -l 128k -w 128k -i 1");
    EXPECT_EQ(
        starts[1],
        "CarplayAPIIperfStart 10 \\ResidentFlash\\MirevoUI\\MirevoUI.exe -V -s -u -l 1448 -w 256k -i 1");
    // No parsed address: no client.
    m_adapter->StartIperfTcpClient();
    // Still the two servers: without a parsed address the adapter does not even ask the library.
    EXPECT_EQ(Calls("CarplayAPIIperfStart").size(), 2u);
    Control("plug");
    plat::AdvanceClock(0);
    Pump();
    plat::AdvanceClock(0);
    m_adapter->QuerySessionAddress();
    ASSERT_TRUE(m_adapter->ParseSessionAddress());
    // Empties the output so that what is searched below was written after this point and not by
    // the servers' start.
    m_adapter->ClearIperfOutput();
    m_adapter->StartIperfTcpClient();
    starts = Calls("CarplayAPIIperfStart");
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[2],
              "CarplayAPIIperfStart 13 \\ResidentFlash\\MirevoUI\\MirevoUI.exe -p 5001 -l 128k -w 128k "
              "-i 1.0 -c 127.0.0.1 -t 10.0");
    // One result is enough, as only the client ends by itself, after its ten seconds; the servers
    // are not stopped here.
    ASSERT_TRUE(WaitForResults(1));
    const std::string output = plat::ToUtf8(m_adapter->GetIperfOutput().GetText());
    const std::string result = plat::ToUtf8(m_adapter->GetIperfResult().GetText());
    EXPECT_NE(output.find("connected with 127.0.0.1"), std::string::npos) << output;
    EXPECT_NE(result.find("bits/sec"), std::string::npos) << result;
    // The one-second reports of -i 1.0 begin with intervals such as 0.0000-1.0, so the end at 10
    // picks out the summary. The digits after the point are left open because a run ends slightly
    // past ten seconds.
    EXPECT_NE(result.find("0.0000-10."), std::string::npos) << "the whole run's line: " << result;
}

TEST_F(CarplayIperf, StoppedServersEndAndStartAgainOnTheNextRequest) {
    if (access("/usr/bin/iperf", X_OK) != 0) GTEST_SKIP() << "iperf is not installed (scripts/packages.txt)";
    Control("server up");
    // The 7 added to the process id gives a port different from the one the test above uses in the
    // same process.
    Control("iperf port " + std::to_string(20000 + (getpid() + 7) % 20000));
    ASSERT_TRUE(Start());
    m_adapter->StopIperfServers(); // none yet: nothing asked of the library
    EXPECT_TRUE(Calls("CarplayAPIIperfStop").empty());
    m_adapter->StartIperfServers();
    ASSERT_EQ(Calls("CarplayAPIIperfStart").size(), 2u);
    m_adapter->StopIperfServers();
    EXPECT_EQ(Calls("CarplayAPIIperfStop"),
              (std::vector<std::string>{"CarplayAPIIperfStop handle", "CarplayAPIIperfStop handle"}));
    // The stop calls only ask. The servers are separate processes, and their ends are reported
    // later by posted messages.
    ASSERT_TRUE(WaitForResults(2)) << "both servers ended and said so";
    m_adapter->StopIperfServers(); // forgotten: not stopped twice
    EXPECT_EQ(Calls("CarplayAPIIperfStop").size(), 2u);
    m_adapter->StartIperfServers();
    EXPECT_EQ(Calls("CarplayAPIIperfStart").size(), 4u) << "started again";
    EXPECT_EQ(CCarplayApi::Get().CarplayAPIIperfStop(nullptr), -6705) << "not a run of the library";
}

TEST_F(CarplayIperf, RefusesAPeerOffTheLoopback) {
    Control("server up");
    ASSERT_TRUE(Start());
    Control("plug");
    plat::AdvanceClock(0);
    Pump();
    plat::AdvanceClock(0);
    Control("address 192.0.2.7");
    m_adapter->QuerySessionAddress();
    ASSERT_TRUE(m_adapter->ParseSessionAddress());
    // The text goes into the command line unchanged, as -b 100m. The call itself is made and
    // logged; the refusal comes from the library behind it, so this test needs no installed iperf.
    m_adapter->StartIperfUdpClient(u"100m");
    const std::vector<std::string> starts = Calls("CarplayAPIIperfStart");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0],
              "CarplayAPIIperfStart 16 \\ResidentFlash\\MirevoUI\\MirevoUI.exe -p 5001 -l 1448 -w 128k "
              "-i 1.0 -u -c 192.0.2.7 -t 10.0 -b 100m");
    // Time and a pump give a wrong report the chance to arrive before its absence is checked.
    plat::AdvanceClock(100);
    Pump();
    for (auto& seen : Seen())
        EXPECT_FALSE(seen.first == WM_CARPLAY_MSG_CODE &&
                     (seen.second.first == 12 || seen.second.first == 13))
            << "nothing ran, nothing reported";
}

} // namespace

namespace {

using CarplaySession = CarplayTest;

// The library's resource owners as the adapter sees them through the modes callback.
TEST_F(CarplaySession, TakesBorrowsAndGivesBackTheScreenAndFollowsThePhone) {
    m_store.SetWord(Settings::idCarPlayLastUI, 0xEFFFF); // the last page shown was CarPlay's
    Control("server up");
    ASSERT_TRUE(Start());
    // Each callback that sends to the window waits for a pump.
    auto settle = [this] {
        // Handling one callback can set off the next, so the clock and the message queue take
        // turns for several rounds.
        for (int i = 0; i < 10; ++i) {
            plat::AdvanceClock(0);
            Pump();
        }
    };
    Control("plug");
    settle();
    const CarPlayInitialModes& init = m_adapter->GetInitialModesRecord();
    EXPECT_EQ((std::vector<int>{init.screenType, init.screenPriority, init.screenTakeConstraint,
                                init.screenBorrowConstraint}),
              (std::vector<int>{1, 100, 100, 100}));
    EXPECT_FALSE(m_adapter->GetConnectPromptFlag());
    EXPECT_EQ(m_adapter->GetModes()->screen, 1) << "the phone took the screen at once";
    // Owner 1 is the phone and 2 is this unit: after the unplug at the end, both the screen and
    // the audio are back at 2.
    EXPECT_EQ(m_adapter->GetModes()->mainAudio, 2);
    CCarplayApi& api = CCarplayApi::Get();
    ASSERT_EQ(api.CarplayAPIChangeResourceMode(1, 3, 500, 1000, 1000, 0), 0); // borrow for the rear view
    settle();
    EXPECT_EQ(m_adapter->GetModes()->screen, 2);
    ASSERT_EQ(api.CarplayAPIChangeResourceMode(1, 4, 0, 0, 0, 0), 0);
    settle();
    EXPECT_EQ(m_adapter->GetModes()->screen, 1) << "unborrowed: back to the phone";
    // The first argument picks the resource, 1 the screen and 2 the main audio. The unit already
    // owns the audio, so the owner does not change, yet a report still comes and counts below.
    ASSERT_EQ(api.CarplayAPIChangeResourceMode(2, 1, 500, 500, 100, 0), 0);
    settle();
    EXPECT_EQ(m_adapter->GetModes()->mainAudio, 2);
    Control("modes 1 1 1 0 0 1"); // the phone takes audio for a call
    settle();
    const CarplayModes m = *m_adapter->GetModes();
    EXPECT_EQ((std::vector<int>{m.screen, m.mainAudio, m.phoneCall, m.speech, m.speechMode, m.navigation}),
              (std::vector<int>{1, 1, 1, 0, 0, 1}));
    int sixes = 0;
    for (auto& s : Seen())
        sixes += s.first == WM_CARPLAY_MSG_CODE && s.second.first == 6;
    // Plug, borrow, unborrow, audio take and call make five. The count has to be taken before the
    // unplug.
    EXPECT_EQ(sixes, 5) << "one modes message per report";
    Control("unplug");
    settle();
    EXPECT_EQ(m_adapter->GetModes()->screen, 2);
    EXPECT_EQ(m_adapter->GetModes()->mainAudio, 2);
}

} // namespace
