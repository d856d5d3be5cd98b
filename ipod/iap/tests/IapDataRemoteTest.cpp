// The data-transfer and remote-control handlers against the simulated iPod: data sessions are
// acknowledged and reported (with the data's length), data goes back to an open session; HID
// descriptors and reports become the frames the lingo defines, the iPod's HID reports are
// acknowledged, and VoiceOver state follows what the iPod reports.
#include <functional>
#include <mutex>

#include "ipod/iap/tests/IapEventLog.h"
#include "IapSimFixture.h"
#include "ipod/iap/IapDataTransfer.h"
#include "ipod/iap/IapRemoteControl.h"

namespace {

// Drives the data-transfer and remote-control handlers through a simulated iPod and checks both
// sides of each exchange: the packets the accessory sends and the callbacks a listener hears.
// Callbacks become short text lines in one shared log, so a test compares a whole sequence of
// events at once. A test provokes traffic, waits until the expected packet or event has arrived,
// and then lets the clock run on to catch extra ones. That wait must come before the comparison,
// because the lines are written on the receive thread. The table rows run in order against the
// same simulator and handlers, so later rows build on earlier ones.
class Recorder : public IapDataTransferCallback, public IapRemoteControlCallback, public IapEventLog {
  public:
    void onOpenDataSession(uint16_t s) override { Add("open " + std::to_string(s)); }
    void onCloseDataSession(uint16_t s) override { Add("close " + std::to_string(s)); }
    // Every byte is written in decimal after a space, so the bytes 1 2 7 on session 258 read "data
    // 258: 1 2 7" and an empty buffer would end at the colon.
    void onDataTransfer(const uint8_t* p, size_t n, uint16_t s) override {
        std::string e = "data " + std::to_string(s) + ":";
        for (size_t i = 0; i < n; ++i)
            e += " " + std::to_string(p[i]);
        Add(e);
    }
    void onNotifyAccessoryRegisterHID(int ok, int index) override {
        Add("register " + std::to_string(ok) + " " + std::to_string(index));
    }
    void onNotifyAccessoryUnregisterHID(int ok) override { Add("unregister " + std::to_string(ok)); }
    void onNotifyVoiceOverparameter(int v, int r) override {
        Add("voiceover " + std::to_string(v) + " " + std::to_string(r));
    }
    // Shares its prefix with the parameter event, but the word on or off keeps the two apart from
    // a volume and rate pair.
    void onNotifyVoiceOverStatus(int on) override { Add("voiceover " + std::string(on ? "on" : "off")); }
};

class IapDataRemoteTest : public IapSimFixture {
  protected:
    // Both handlers report to the same log, so an empty log shows that neither of them notified.
    void SetUp() override {
        IapSimFixture::SetUp();
        data = IapRefPtr<IapDataTransferHandler>(new IapDataTransferHandler);
        data->SetListener(&rec);
        remote = IapRefPtr<IapRemoteControlHandler>(new IapRemoteControlHandler);
        remote->SetListener(&rec);
    }
    void Destroy() override {
        data.Reset();
        remote.Reset();
    }
    // Advances the clock by 100 in 20 steps of 5. A test that expects silence relies on this,
    // since there is no event it could wait for.
    void Settle() {
        for (int i = 0; i < 20; ++i)
            plat::AdvanceClock(5);
    }
    // The accessory packets sent while fn ran: at least the number expected (the receive thread
    // may still be answering), then a settle for any more.
    std::vector<Bytes> SentBy(const std::function<void()>& fn, size_t expected = 0) {
        // Packets already sent by earlier rows are skipped by count, so each caller sees just its
        // own.
        const size_t before = FromAccessory().size();
        fn();
        // With expected at 0 this holds at once and the settle does all the waiting. The result is
        // not checked here: missing packets show up when the caller compares the list.
        Until([&] { return FromAccessory().size() >= before + expected; });
        Settle();
        // One snapshot supplies both iterators below; two separate calls might give iterators into
        // different vectors.
        const auto all = FromAccessory();
        return std::vector<Bytes>(all.begin() + long(before), all.end());
    }
    // Declared before the handlers and therefore destroyed after them, because they are given its
    // address as their listener.
    Recorder rec;
    IapRefPtr<IapDataTransferHandler> data;
    IapRefPtr<IapRemoteControlHandler> remote;
};

// The rows form the life of one session: open, data, empty data, close. Session 0x0102 is 258 in
// the log.
TEST_F(IapDataRemoteTest, DataSessionsAreAcknowledgedAndReported) {
    struct Row {
        const char* name;
        std::function<void(sim::CIpodSimulator&)> ipodDoes;
        Bytes ack; // the accessory's answer
        std::string heard;
    };
    const Row rows[] = {
        {"open",
         [](sim::CIpodSimulator& i) { i.OpenDataSession(0x0102, 3); },
         {0, 0x41, 0x00, 0x3F},
         "open 258"},
        {"data",
         [](sim::CIpodSimulator& i) {
             // The listener gets the payload with the two session id bytes still in front, so 7 8
             // 9 is heard as 1 2 7 8 9 and an empty transfer as 1 2.
             i.SendSessionData(0x0102, {7, 8, 9});
         },
         {0, 0x41, 0x00, 0x43},
         "data 258: 1 2 7 8 9"},
        {"empty data",
         [](sim::CIpodSimulator& i) { i.SendSessionData(0x0102, {}); },
         {0, 0x41, 0x00, 0x43},
         "data 258: 1 2"},
        {"close",
         [](sim::CIpodSimulator& i) { i.CloseDataSession(0x0102); },
         {0, 0x41, 0x00, 0x40},
         "close 258"},
        // Without a session id there is nothing to report, but the iPod still hears its answer.
        {"open without id",
         [](sim::CIpodSimulator& i) { i.SendFrame(0, 0x3F, {0x01}, 5); },
         {0, 0x41, 0x00, 0x3F},
         ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec.Clear();
        const auto sent = SentBy([&] { r.ipodDoes(*ipod); }, 1);
        // An answer is lingo 0, command 0x41, status 0 and the command being answered, for example
        // 0x3F for an open.
        EXPECT_EQ(sent, (std::vector<Bytes>{r.ack}));
        EXPECT_EQ(rec.Events(),
                  r.heard.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.heard});
    }
    // The iPod's own record has five entries, one per row, including the open that carried no full
    // session id.
    EXPECT_EQ(ipod->Data().acked, (std::vector<uint8_t>{0x3F, 0x43, 0x43, 0x40, 0x3F}));
}

TEST_F(IapDataRemoteTest, AcknowledgementsCarryTheIpodsTransactionId) {
    // The last argument is the transaction id. An unusual value such as 0x1234 makes the answer
    // easy to find among other packets.
    ipod->SendFrame(0, 0x3F, {0x00, 0x05, 0x00}, 0x1234);
    Until([&] { return !WithTid(0x1234).empty(); });
    EXPECT_EQ(WithTid(0x1234), (Bytes{0, 0x41, 0x00, 0x3F}));
}

TEST_F(IapDataRemoteTest, NotificationIsNeitherAcknowledgedNorReported) {
    // No packet is expected, so SentBy returns after its settle and anything sent by then would
    // appear in the list.
    const auto sent = SentBy([&] { ipod->SendFrame(0, 0x4A, {0x02, 0x00, 0x01}, 6); });
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(IapDataRemoteTest, DataToAnOpenSession) {
    ipod->OpenDataSession(0x0007, 0);
    Settle();
    // The caller puts the session id in the first two bytes, high byte first. SendData adds just
    // the lingo and command 0x42 in front.
    const uint8_t bytes[] = {0x00, 0x07, 'h', 'i'};
    EXPECT_EQ(data->SendData(bytes, sizeof bytes), 1);
    Settle();
    EXPECT_EQ(LastFromAccessory(0, 0x42), (Bytes{0, 0x42, 0x00, 0x07, 'h', 'i'}));
    ASSERT_EQ(ipod->Data().received.size(), 1u);
    EXPECT_EQ(ipod->Data().received[0], (Bytes{0x00, 0x07, 'h', 'i'}));
    // A null listener keeps the one set.
    data->SetListener(nullptr);
    // Removes the "open 7" line, so the count of 1 awaited below can come from the close alone.
    rec.Clear();
    ipod->CloseDataSession(0x0007);
    ASSERT_TRUE(Until([&] { return rec.Count() == 1; }));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"close 7"}));
}

TEST_F(IapDataRemoteTest, RemoteOperationsBecomeFrames) {
    struct Row {
        const char* name;
        std::function<void(IapRemoteControl&)> op;
        std::vector<Bytes> sent;
    };
    // Multi-byte fields go out high byte first, so vendor 0x1234 becomes 0x12, 0x34. The first
    // argument of SetVoiceOverParameters is a mask: 0x01 selects the volume (type 0) and 0x10 the
    // rate (type 1). With 0x11 the volume frame goes first, and 0xEE has neither bit set, so
    // nothing is sent.
    const Row rows[] = {
        {"preference on", [](IapRemoteControl& r) { r.EnablePreference22(); }, {{0, 0x2B, 22, 1, 0}}},
        {"preference off", [](IapRemoteControl& r) { r.DisablePreference22(); }, {{0, 0x2B, 22, 0, 0}}},
        {"descriptor",
         [](IapRemoteControl& r) {
             r.RegisterHidDescriptor({0x1234, 0x0001, {0x05, 0x0C, 0x09}});
         },
         {{2, 0x0F, 0x01, 0x12, 0x34, 0x00, 0x01, 0x00, 0x05, 0x0C, 0x09}}},
        {"report",
         [](IapRemoteControl& r) {
             r.SendHidReport({0x01, 0x40});
         },
         {{2, 0x10, 0x01, 0x00, 0x01, 0x40}}},
        {"unregister", [](IapRemoteControl& r) { r.UnregisterHidDescriptor(1); }, {{2, 0x12, 0x01}}},
        {"volume and rate",
         [](IapRemoteControl& r) { r.SetVoiceOverParameters(0x11, 30, 60); },
         {{2, 0x16, 0x00, 30}, {2, 0x16, 0x01, 60}}},
        {"rate only",
         [](IapRemoteControl& r) { r.SetVoiceOverParameters(0x10, 30, 61); },
         {{2, 0x16, 0x01, 61}}},
        {"volume only",
         [](IapRemoteControl& r) { r.SetVoiceOverParameters(0x01, 31, 60); },
         {{2, 0x16, 0x00, 31}}},
        {"neither", [](IapRemoteControl& r) { r.SetVoiceOverParameters(0xEE, 1, 2); }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SentBy([&] { r.op(*remote); }), r.sent);
    }
    // What the iPod made of them.
    const sim::IpodRemoteState s = ipod->Remote();
    // The unregister row ran after the descriptor row, yet the vendor id and the report stay
    // readable.
    EXPECT_FALSE(s.registered);
    EXPECT_EQ(s.vendorId, 0x1234);
    EXPECT_EQ(s.reports, (std::vector<Bytes>{{0x01, 0x40}}));
    // The last selected values win: 31 from the volume-only row and 61 from the rate-only row. The
    // unselected 30 and 60 in those rows must not reach the iPod.
    EXPECT_EQ(s.voiceOverVolume, 31);
    EXPECT_EQ(s.voiceOverRate, 61);
    const auto prefs = ipod->Browse().preferences;
    ASSERT_EQ(prefs.size(), 2u);
    EXPECT_EQ(prefs[0].cls, 22);
    EXPECT_EQ(prefs[0].setting, 1);
    EXPECT_EQ(prefs[1].setting, 0);
    // The log was not cleared between rows, so this also shows that preferences, reports and
    // VoiceOver settings cause no callback.
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"register 1 1", "unregister 1"}));
}

TEST_F(IapDataRemoteTest, RefusedDescriptorAndOtherAcknowledgements) {
    ipod->SetRefusesHidDescriptor(true);
    remote->RegisterHidDescriptor({1, 2, {0x01}});
    // Waiting for the first answer before sending the next request fixes the order of the two log
    // lines.
    ASSERT_TRUE(Until([&] { return rec.Count() == 1; }));
    remote->UnregisterHidDescriptor(1); // nothing registered: refused
    ASSERT_TRUE(Until([&] { return rec.Count() == 2; }));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"register 0 1", "unregister 0"}));
    rec.Clear();
    ipod->SendFrame(2, 0x01, {0x00, 0x16}, 3); // an acknowledgement of something else
    ipod->SendFrame(2, 0x01, {0x00}, 3);       // too short to name its command
    Settle();
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(IapDataRemoteTest, IpodHidReportIsAcknowledged) {
    ipod->SendHidReport({0x00, 0x01});
    ASSERT_TRUE(Until([&] { return ipod->Remote().hidReportAcks == 1; }));
    // HID reports are answered on lingo 2 with command 0x81, then status 0 and the answered
    // command 0x11.
    EXPECT_EQ(LastFromAccessory(2, 0x81), (Bytes{2, 0x81, 0x00, 0x11}));
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(IapDataRemoteTest, VoiceOverFollowsTheIpod) {
    struct Row {
        uint8_t type, value;
        const char* heard;
        int enabled;
        uint8_t volume, rate;
    };
    // Type 0 sets the volume, 1 the rate and 2 the on/off state, where any nonzero value such as 7
    // counts as on and reads back as 1. The unknown type 5 changes nothing but still repeats the
    // current parameters to the listener. Switching off keeps volume and rate.
    const Row rows[] = {
        {2, 1, "voiceover on", 1, 0, 0},       {0, 40, "voiceover 40 0", 1, 40, 0},
        {1, 70, "voiceover 40 70", 1, 40, 70}, {5, 99, "voiceover 40 70", 1, 40, 70},
        {2, 0, "voiceover off", 0, 40, 70},    {2, 7, "voiceover on", 1, 40, 70},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + "=" + std::to_string(r.value));
        rec.Clear();
        ipod->SendFrame(2, 0x1A, {r.type, r.value}, 8);
        ASSERT_TRUE(Until([&] { return rec.Count() == 1; }));
        EXPECT_EQ(rec.Events(), (std::vector<std::string>{r.heard}));
        EXPECT_EQ(remote->IsVoiceOverEnabled(), r.enabled);
        // No row expects 0xFF, so a value left unwritten by the getter would fail the checks.
        uint8_t v = 0xFF, rate = 0xFF;
        remote->GetVoiceOverParameters(&v, &rate);
        EXPECT_EQ(v, r.volume);
        EXPECT_EQ(rate, r.rate);
    }
    // The iPod's answers to a question are stored without a notification.
    rec.Clear();
    ipod->SendFrame(2, 0x15, {0x00, 12}, 9);
    ipod->SendFrame(2, 0x15, {0x01, 13}, 9);
    ipod->SendFrame(2, 0x18, {0x01, 0x02}, 9);
    uint8_t v = 0, rate = 0;
    // Each poll refreshes v and rate, and the last values read are the ones checked afterwards.
    Until([&] {
        remote->GetVoiceOverParameters(&v, &rate);
        return v == 12 && rate == 13;
    });
    // The condition above can hold before the 0x18 frame is handled; this gives a stray
    // notification time to appear.
    Settle();
    EXPECT_EQ(v, 12);
    EXPECT_EQ(rate, 13);
    EXPECT_TRUE(rec.Events().empty());
}

} // namespace
