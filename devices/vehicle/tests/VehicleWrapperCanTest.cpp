// The wrapper's CAN-box link: the receive scan with its acknowledgements and dispatch, what each
// box frame does to the pages, the head unit's frames (only on change, only while connected, one
// acknowledgement wait of 200 ms each, a newer frame of a type replacing an unsent older one),
// timer 133's requests, and the gear and speed rules while no box answers.
#include <functional>

#include "devices/vehicle/tests/VehicleFixture.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

using namespace vehicletest;

namespace {

// The fifth byte is the low byte of the length plus the data byte: 01 + FF = 0x100 leaves 00, and
// 01 + F0 in kAckBad gives F1. FF accepts a frame, F0 rejects it.
const std::string kAckOk = "F8 7D 01 FF 00";
const std::string kAckBad = "F8 7D 01 F0 F1";

// Joins byte runs into one payload, so that several frames and stray bytes reach the receive scan
// in a single call.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Runs the whole receive path. A box frame's checksum is the complement of the sum of type, length
// and data: 20 + 02 + 05 + 01 = 28, so D7. A complete frame earns one acknowledgement even when
// the dispatch ignores its type or length; a lone FF, stray bytes and an unfinished frame earn
// none.
TEST_F(WrapperRealClockTest, PayloadsAreAcknowledgedAndDispatched) {
    struct Row {
        const char* what;
        std::vector<Bytes> payloads;
        std::vector<std::string> written;
        std::vector<std::pair<WPARAM, LPARAM>> keys;
        // Bytes the scan still holds for the next payload. In the truncated row the length 0D
        // promises 13 data bytes, which makes a frame of 17 bytes with 2E, type, length and
        // checksum; 5 have come, so 5 are held.
        size_t carried;
    } rows[] = {
        {"one key frame", {{0x2E, 0x20, 0x02, 0x05, 0x01, 0xD7}}, {kAckOk}, {{5, 1}}, 0},
        {"the same frame with checksum 00", {{0x2E, 0x20, 0x02, 0x05, 0x01, 0x00}}, {kAckBad}, {}, 0},
        {"the box's acknowledgement byte alone", {{0xFF}}, {}, {}, 0},
        {"press and release in one payload, garbage and a reject byte between",
         {Concat({BoxFrame(0x20, {0x21, 1}), {0x00, 0xF0, 0x13}, BoxFrame(0x20, {0x21, 0})})},
         {kAckOk, kAckOk},
         {{0x21, 1}, {0x21, 0}},
         0},
        {"a key frame split across two envelopes",
         {{0x2E, 0x20, 0x02}, {0x07, 0x00, 0xD6}},
         {kAckOk},
         {{7, 0}},
         0},
        {"a key frame too short for its state byte", {BoxFrame(0x20, {0x05})}, {kAckOk}, {}, 0},
        {"air conditioning of length 4 is acknowledged and ignored",
         {BoxFrame(0x21, {1, 2, 3, 4})},
         {kAckOk},
         {},
         0},
        {"driving data of length 12 is acknowledged and ignored",
         {BoxFrame(0x41, {2, 0, 0, 0x27, 0x10, 0, 0, 0, 0, 0, 0, 0})},
         {kAckOk},
         {},
         0},
        {"an unknown type is acknowledged", {BoxFrame(0x16, {})}, {kAckOk}, {}, 0},
        {"a truncated frame waits and writes nothing", {{0x2E, 0x41, 0x0D, 0x02, 0x00}}, {}, {}, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row needs a fresh wrapper, because held bytes, the connection and the recorded keys
        // would leak into the next one. The framework's own SetUp and TearDown still pair up
        // around the loop.
        TearDown();
        SetUp();
        for (const auto& p : r.payloads)
            Feed(p);
        // The acknowledgements are written on this thread inside Feed, so the log is complete here
        // without waiting.
        EXPECT_EQ(Written(), r.written);
        std::vector<std::pair<WPARAM, LPARAM>> keys;
        // WM_CAN_KEY reaches the window procedure as a sent message, which records it in g_sent at
        // once; Posted would not show it.
        for (const auto& s : g_sent)
            keys.emplace_back(s.wParam, s.lParam);
        EXPECT_EQ(keys, r.keys);
        EXPECT_EQ(m_w->CarriedBytes(), r.carried);
        EXPECT_TRUE(m_w->IsConnected()) << "every byte run here starts with a box byte";
    }
}

TEST_F(WrapperTest, TheFirstBoxByteConnectsOnceAndStartsTimer133) {
    // OpenEvent only finds an event that exists already, so the set-up must have created it under
    // this name.
    HANDLE ack = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"CAN_BUS_ACK_EVENT");
    ASSERT_NE(ack, nullptr);
    // Cleared first, so that the 0xFF read below can only come from the payload fed here.
    SetEventData(ack, 0);
    EXPECT_FALSE(m_w->IsConnected());
    Feed({0xFF});
    EXPECT_TRUE(m_w->IsConnected());
    EXPECT_EQ(GetEventData(ack), 0xFFu) << "the acknowledgement reaches the sender's event";
    // A zero timeout: the event has to be set already when Feed returns.
    EXPECT_EQ(WaitForSingleObject(ack, 0), WAIT_OBJECT_0);
    // A second run that starts with FF must not announce the connection again, hence the single
    // post expected below.
    Feed({0xFF, 0x00});
    // Read before the clock moves: Posted also removes timer messages and drops them, which would
    // swallow the WM_TIMER looked for below.
    const auto posts = Posted();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, static_cast<UINT>(WM_HOME_VEHICLE_NOTIFY));
    EXPECT_EQ(posts[0].wParam, 1u);
    plat::AdvanceClock(100);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(TIMER_VEHICLE_INFO));
    CloseHandle(ack);
}

// The reject byte F0 is among these, so a refusal from the box does not count as contact either.
TEST_F(WrapperTest, NothingConnectsOnOtherBytes) {
    Feed({0x00, 0xF0, 0x7D, 0x13});
    EXPECT_FALSE(m_w->IsConnected());
    EXPECT_TRUE(Posted().empty());
}

// Frames fed straight to the dispatch (no acknowledgement is written): the page state they set.
TEST_F(WrapperTest, BoxFramesSetThePages) {
    struct Row {
        const char* what;
        DWORD driveType;
        std::vector<Bytes> frames; // type, length, data
        std::function<void(CPanelVehicleInfoWrapper&)> check;
    } rows[] = {
        {"driving data, scaled",
         0,
         {{0x41, 13, 0x02, 0x0B, 0xB8, 0x27, 0x10, 0x04, 0xD2, 0xFF, 0xC9, 0x00, 0x30, 0x39, 0x2A}},
         [](CPanelVehicleInfoWrapper& w) {
             // The fields are big-endian after the leading 02: 0B B8 is 3000 rpm, 27 10 is 10000
             // hundredths of km/h, 04 D2 is 1234 hundredths of a volt, 00 30 39 is 12345 km in
             // three bytes and 2A is 42 litres.
             EXPECT_EQ(w.DrivePage().EngineGauge().GetValue(), 3000);
             // A jump to 100 km/h passes because SetUp resets the speed filter. That reset is a
             // class-wide call, so a new page alone would not be enough to forget an earlier row's
             // speed.
             EXPECT_EQ(w.DrivePage().LastSpeed(), 10000);
             EXPECT_EQ(w.DrivePage().SpeedGauge().GetValue(), 100);
             EXPECT_EQ(std::u16string(w.DrivePage().VoltageText().GetCaption()), u"12.34 V");
             EXPECT_EQ(std::u16string(w.DrivePage().MileageText().GetCaption()), u"12345 Km");
             EXPECT_EQ(std::u16string(w.DrivePage().FuelText().GetCaption()), u"42 L");
             // FF C9 is read as a signed 16-bit number of tenths: 0xFFC9 is -55, shown as -5.5.
             EXPECT_EQ(w.ACPage().OutsideTemp(), -55);
             EXPECT_EQ(std::u16string(w.ACPage().OutsideCaption().GetCaption()), u"-5.5");
             EXPECT_TRUE(w.ACPage().OutsideCaption().IsShown());
         }},
        {"air conditioning 80 05 09 0D 21",
         0,
         {{0x21, 5, 0x80, 0x05, 0x09, 0x0D, 0x21}},
         [](CPanelVehicleInfoWrapper& w) {
             CPanelVehicleAC& ac = w.ACPage();
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ(ac.ArrowImage(i).GetColor()[0], 1.0f) << "white arrow " << i;
                 EXPECT_EQ(ac.ArrowImage(i).GetColor()[2], 1.0f);
                 EXPECT_FALSE(ac.ArrowImage(i).IsShown()) << "no airflow bits";
             }
             EXPECT_EQ(ac.BottomButton(3).GetState(), CButtonGL::STATE_NORMAL);
             EXPECT_EQ(CPanelVehicleAC::IconId(ac.MiddleIcon()), 321);
             // The low half of the second data byte is the fan level: 05 gives 5 here, and EF
             // gives 15 in the next row.
             EXPECT_EQ(ac.FanLevel(), 5);
             for (int i = 0; i < CPanelVehicleAC::kFanSegments; ++i)
                 for (int side = 0; side < 2; ++side)
                     EXPECT_EQ(ac.FanSegment(side, i).GetState(),
                               i < 5 ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL)
                         << "segment " << i;
             EXPECT_EQ(ac.BottomButton(2).GetState(), CButtonGL::STATE_NORMAL);
             // A temperature code stands for 17.5 degrees plus half a degree per step: 09 gives
             // 17.5 + 4.5 = 22.0 and 0D gives 17.5 + 6.5 = 24.0. The page keeps the same values in
             // tenths, 220 and 240.
             EXPECT_EQ(std::u16string(ac.TempCaption(0).GetCaption()), u"22.0");
             EXPECT_EQ(std::u16string(ac.TempCaption(1).GetCaption()), u"24.0");
             EXPECT_EQ(ac.LeftTemp10(), 220);
             EXPECT_EQ(ac.RightTemp10(), 240);
             EXPECT_EQ(ac.BottomButton(5).GetState(), CButtonGL::STATE_NORMAL);
             // The icon is 314 plus a two-bit code from the last data byte, bits 4 and 5 for icon
             // 0 and bits 0 and 1 for icon 1. 0x21 holds the codes 2 and 1, giving 316 and 315;
             // 0xB3 in the next row holds 3 and 3, giving 317 twice.
             EXPECT_EQ(CPanelVehicleAC::IconId(ac.DirectionIcon(0)), 316);
             EXPECT_EQ(CPanelVehicleAC::IconId(ac.DirectionIcon(1)), 315);
         }},
        {"air conditioning: every state bit set",
         0,
         {{0x21, 5, 0x63, 0xEF, 0x01, 0x11, 0xB3}},
         [](CPanelVehicleInfoWrapper& w) {
             CPanelVehicleAC& ac = w.ACPage();
             for (int n : {1, 2, 3, 4, 5})
                 EXPECT_EQ(ac.BottomButton(n).GetState(), CButtonGL::STATE_SELECTED) << n;
             EXPECT_EQ(CPanelVehicleAC::IconId(ac.MiddleIcon()), 322);
             EXPECT_EQ(ac.FanLevel(), 15);
             for (int i = 0; i < 4; ++i)
                 EXPECT_TRUE(ac.ArrowImage(i).IsShown()) << i;
             // Codes 01 and 11 (17) are the ends of the accepted range; the next row shows that
             // their neighbours 0 and 18 change nothing.
             EXPECT_EQ(std::u16string(ac.TempCaption(0).GetCaption()), u"18.0");
             EXPECT_EQ(std::u16string(ac.TempCaption(1).GetCaption()), u"26.0");
             EXPECT_EQ(CPanelVehicleAC::IconId(ac.DirectionIcon(0)), 317);
             EXPECT_EQ(CPanelVehicleAC::IconId(ac.DirectionIcon(1)), 317);
         }},
        {"temperature codes 0 and 18 leave the captions",
         0,
         {{0x21, 5, 0x00, 0x00, 0x00, 0x12, 0x00}},
         [](CPanelVehicleInfoWrapper& w) {
             // 25.0 is the caption a new page starts with, while its stored temperature is still
             // 0. The two agree only once a valid code has arrived.
             EXPECT_EQ(std::u16string(w.ACPage().TempCaption(0).GetCaption()), u"25.0");
             EXPECT_EQ(std::u16string(w.ACPage().TempCaption(1).GetCaption()), u"25.0");
             EXPECT_EQ(w.ACPage().LeftTemp10(), 0);
         }},
        {"arrows warm above an outside temperature of -5.5",
         0,
         {{0x41, 13, 0x02, 0, 0, 0, 0, 0, 0, 0xFF, 0xC9, 0, 0, 0, 0},
          {0x21, 5, 0x40, 0x41, 0x01, 0x11, 0x00}},
         [](CPanelVehicleInfoWrapper& w) {
             // Both the initial 0 and the frame's own 18.0 and 26.0 lie above -5.5, so all four
             // arrows turn warm, including those that stay hidden.
             for (int i = 0; i < 4; ++i) {
                 EXPECT_FLOAT_EQ(w.ACPage().ArrowImage(i).GetColor()[1], 0.3125f) << "warm arrow " << i;
             }
             // Bits of the second data byte choose the visible arrows: 0x41 has bit 6 and shows
             // the upper ones, 0x21 in the next row has bit 5 and shows the lower ones. The 1 in
             // both is the fan level.
             EXPECT_TRUE(w.ACPage().ArrowImage(CPanelVehicleAC::ARROW_UPPER_LEFT).IsShown());
             EXPECT_FALSE(w.ACPage().ArrowImage(CPanelVehicleAC::ARROW_LOWER_LEFT).IsShown());
         }},
        {"arrows cool at or below the outside temperature",
         0,
         {{0x41, 13, 0x02, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 0},
          {0x21, 5, 0x40, 0x21, 0x01, 0x11, 0x00}},
         [](CPanelVehicleInfoWrapper& w) {
             // The colours compare the set temperatures known before the frame (none yet) with 30.0.
             EXPECT_FLOAT_EQ(w.ACPage().ArrowImage(CPanelVehicleAC::ARROW_UPPER_LEFT).GetColor()[0], 0.0f);
             EXPECT_FLOAT_EQ(w.ACPage().ArrowImage(CPanelVehicleAC::ARROW_LOWER_RIGHT).GetColor()[0], 0.0f);
             EXPECT_TRUE(w.ACPage().ArrowImage(CPanelVehicleAC::ARROW_LOWER_LEFT).IsShown());
         }},
        {"doors, driver on the left: bit 0 opens the front left door",
         0,
         {{0x41, 2, 0x01, 0x01}},
         [](CPanelVehicleInfoWrapper& w) {
             // Front doors stand at -90 closed and -30 open; rear doors use the same angles with a
             // plus sign. These are target angles, so they hold as soon as the frame is handled,
             // without any drawing.
             EXPECT_EQ(w.DoorPage().DoorTargetAngle(CPanelVehicleDoor::FRONT_LEFT), -30.0f);
             EXPECT_EQ(w.DoorPage().DoorTargetAngle(CPanelVehicleDoor::FRONT_RIGHT), -90.0f);
             EXPECT_EQ(w.GetDoorByte(), 0x01);
         }},
        {"doors, drive type 1: sides swapped",
         1,
         {{0x41, 2, 0x01, 0x05}},
         [](CPanelVehicleInfoWrapper& w) {
             // 0x05 sets bits 0 and 2, one front and one rear door. Drive type 1 moves both to the
             // right side.
             EXPECT_EQ(w.DoorPage().DoorTargetAngle(CPanelVehicleDoor::FRONT_RIGHT), -30.0f);
             EXPECT_EQ(w.DoorPage().DoorTargetAngle(CPanelVehicleDoor::FRONT_LEFT), -90.0f);
             EXPECT_EQ(w.DoorPage().DoorTargetAngle(CPanelVehicleDoor::REAR_RIGHT), 30.0f);
             EXPECT_EQ(w.DoorPage().DoorTargetAngle(CPanelVehicleDoor::REAR_LEFT), 90.0f);
         }},
        {"doors closing again, trunk open, indicators",
         0,
         {{0x41, 2, 0x01, 0x0F}, {0x41, 2, 0x01, 0xD0}},
         [](CPanelVehicleInfoWrapper& w) {
             // The first frame opens all four doors and the second has its low four bits clear.
             // The absolute value is compared because front doors close at -90 and rear doors at
             // 90.
             for (int d = 0; d < 4; ++d)
                 EXPECT_EQ(std::abs(w.DoorPage().DoorTargetAngle(d)), 90.0f) << "door " << d << " closed";
             EXPECT_TRUE(w.DoorPage().TrunkImage().IsShown());
             EXPECT_TRUE(w.DrivePage().Indicator335().IsShown());
             EXPECT_TRUE(w.DrivePage().Indicator334().IsShown());
             EXPECT_TRUE(w.DrivePage().Indicator333().IsShown()) << "bit 5 clear shows it";
             // 0xD0 also carries bits 6 and 7 for the indicators; the stored door byte leaves
             // those out and keeps the trunk's bit 4.
             EXPECT_EQ(w.GetDoorByte(), 0x10);
         }},
        {"indicator 333 hides while bit 5 is set",
         0,
         {{0x41, 2, 0x01, 0x20}},
         [](CPanelVehicleInfoWrapper& w) {
             EXPECT_FALSE(w.DrivePage().Indicator333().IsShown());
             EXPECT_FALSE(w.DrivePage().Indicator335().IsShown());
             EXPECT_FALSE(w.DoorPage().TrunkImage().IsShown());
         }},
        {"lamps switch the fuel and voltage icons",
         0,
         {{0x41, 2, 0x03, 0xC0}},
         [](CPanelVehicleInfoWrapper& w) {
             // The first data byte of a 0x41 frame selects its content: 01 doors and indicators,
             // 02 driving data, 03 lamps. Bits 6 and 7 therefore change these two icons here and
             // drive indicators after 01.
             EXPECT_EQ(CPanelVehicleAC::IconId(w.DrivePage().FuelIcon()), 336);
             EXPECT_EQ(CPanelVehicleAC::IconId(w.DrivePage().VoltageIcon()), 338);
         }},
        {"front radar 1 2 3 4",
         0,
         {{0x23, 4, 1, 2, 3, 4}},
         [](CPanelVehicleInfoWrapper& w) {
             // A 0x23 frame fills sensors 0 to 3 and a 0x22 frame sensors 4 to 7, and each leaves
             // the other half alone.
             for (int s = 0; s < 4; ++s)
                 EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(s), s + 1);
             for (int s = 4; s < 8; ++s)
                 EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(s), 0);
         }},
        {"rear radar, levels clamped by the control",
         0,
         {{0x22, 4, 10, 0, 3, 12}},
         [](CPanelVehicleInfoWrapper& w) {
             EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(4), 10);
             EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(5), 0);
             EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(6), 3);
             // The frame says 12; the control stops at its highest level, 10.
             EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(7), 10);
         }},
        {"parking assist",
         0,
         {{0x25, 1, 0x03}},
         [](CPanelVehicleInfoWrapper& w) {
             // Bit 0 reports the radar and bit 1 the assist, so 0x03 turns on both.
             EXPECT_TRUE(w.IsRadarOn());
             EXPECT_TRUE(w.IsAssistOn());
             EXPECT_TRUE(w.IsParkAssistActive());
         }},
        {"a frame whose size is not its length + 2 is ignored",
         0,
         {{0x23, 4, 1, 2, 3}},
         [](CPanelVehicleInfoWrapper& w) { EXPECT_EQ(w.RadarPage().Radar().GetSensorLevel(0), 0); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        // Set after the wrapper was initialised: the door rows pass only if the drive type is
        // looked up when a frame comes rather than remembered from start-up.
        m_settings->SetWord(Settings::dwDriveType, r.driveType);
        for (const auto& f : r.frames)
            m_w->OnCanBoxFrame(f.data(), static_cast<DWORD>(f.size()));
        r.check(*m_w);
    }
}

// The event's data packs four levels into four bits each, the lowest sensor in the lowest bits:
// levels 1 2 3 4 become 0x4321. Bit 31 marks the front sensors, so the rear levels 5 6 7 8 read
// plain 0x8765.
TEST_F(WrapperTest, RadarFramesSignalTheVehicleInfoEventAndTellTheUIWindow) {
    HANDLE ev = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"VEHICLE_INFO_EVENT");
    ASSERT_NE(ev, nullptr);
    const Bytes front = {0x23, 4, 1, 2, 3, 4};
    m_w->OnCanBoxFrame(front.data(), 6);
    EXPECT_EQ(GetEventData(ev), 0x80004321u);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    const Bytes rear = {0x22, 4, 5, 6, 7, 8};
    m_w->OnCanBoxFrame(rear.data(), 6);
    EXPECT_EQ(GetEventData(ev), 0x8765u);
    const auto posts = Posted();
    // One message per sensor, front frame first: wParam is the sensor number 0 to 7 and lParam its
    // level, which the sample data makes one higher than the number.
    ASSERT_EQ(posts.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(posts[i].message, static_cast<UINT>(WM_VEHICLE_NOTIFY_NOP));
        EXPECT_EQ(posts[i].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(posts[i].lParam, static_cast<LPARAM>(i + 1));
    }
    CloseHandle(ev);
}

// Without a box, reverse mode alone decides between R and D; once one has answered, only its 0x24
// frames do.
TEST_F(WrapperTest, GearFromTheBoxAndFromReverseBeforeIt) {
    CCarplayAdapter* cp = CCarplayAdapter::GetInstance();
    m_w->OnReverseModeChange(TRUE);
    EXPECT_EQ(cp->GetPASCDGear(), 'R');
    m_w->OnReverseModeChange(FALSE);
    EXPECT_EQ(cp->GetPASCDGear(), 'D');
    Connect();
    const struct {
        BYTE value;
        // Bit 0 gives R and outranks bit 1, which gives P: 0x03 is R. The row before it returns to
        // D, so that last R is a real change.
        char gear;
    } rows[] = {{0x01, 'R'}, {0x02, 'P'}, {0x00, 'D'}, {0x03, 'R'}};
    for (const auto& r : rows) {
        const Bytes f = {0x24, 1, r.value};
        m_w->OnCanBoxFrame(f.data(), 3);
        EXPECT_EQ(cp->GetPASCDGear(), r.gear) << int(r.value);
    }
    // The last row left R. Before the connection the same call set D, so an unchanged R shows that
    // it is now ignored.
    m_w->OnReverseModeChange(FALSE);
    EXPECT_EQ(cp->GetPASCDGear(), 'R') << "with a box reverse no longer sets the gear";
}

TEST_F(WrapperTest, TheMcuSpeedIsShownOnlyWhileNoBoxAnswers) {
    m_w->OnSpeedInfo(50);
    EXPECT_EQ(m_w->DrivePage().LastSpeed(), 5000);
    // Two seconds and a step of 40 km/h would both satisfy the speed filter, so if 90 is not taken
    // below, the connection is the reason.
    plat::AdvanceClock(2000);
    Connect();
    m_w->OnSpeedInfo(90);
    EXPECT_EQ(m_w->DrivePage().LastSpeed(), 5000);
}

// ---- host frames ---------------------------------------------------------------------------------

TEST_F(WrapperTest, FirstContactIsSentUnconnectedAndWaitsForItsAcknowledgement) {
    // The capture has to exist before Connect, whose log line is checked next.
    plat::LogCapture log;
    m_w->Connect(1);
    EXPECT_TRUE(log.Contains("----CPanelVehicleInfoWrapper:: begin to Connect:1"));
    LetTheSenderWrite(); // written; the 200 ms wait starts 1 ms on
    // The same bytes as RequestInfo(2) sends. The difference is that Connect queues them without a
    // connection, while RequestInfo below is dropped.
    EXPECT_EQ(Written(), std::vector<std::string>{Envelope({0x90, 0x02, 0x41, 0x02})});
    // Frames that wait for the connection are not queued.
    m_w->SendSourceInfo(3, 17);
    m_w->RequestAirCondition();
    m_w->RequestInfo(2);
    // The count includes the frame being sent until it is acknowledged or its wait runs out.
    EXPECT_EQ(m_w->GetSender()->GetCount(), 1u) << "only the first contact, in flight";
    plat::AdvanceClock(199);
    EXPECT_EQ(m_w->GetSender()->GetCount(), 1u) << "still waiting within 200 ms";
    plat::AdvanceClock(1);
    EXPECT_EQ(m_w->GetSender()->GetCount(), 0u);
    EXPECT_TRUE(log.Contains("++++canbus WaitACK timeout, id:0x90----"));
    EXPECT_TRUE(Written().empty()) << "one attempt only";
}

// The rows build on each other, since each is compared with the values sent last; their order
// matters and there is no fresh set-up between them. The comparison is on the finished frame byte:
// 5 with the flag becomes 0x85 and counts as unchanged. The first row writes nothing because 0 0
// equals the reset state.
TEST_F(WrapperTest, HostFramesOnlyOnChange) {
    Connect();
    struct Row {
        const char* what;
        std::function<void(CPanelVehicleInfoWrapper&)> call;
        std::vector<std::string> written;
    } rows[] = {
        {"source 0 0 as the first call", [](auto& w) { w.SendSourceInfo(0, 0); }, {}},
        {"source 3 17", [](auto& w) { w.SendSourceInfo(3, 17); }, {Envelope({0xC0, 0x02, 0x03, 0x11})}},
        {"source 3 17 again", [](auto& w) { w.SendSourceInfo(3, 17); }, {}},
        {"source 3 18", [](auto& w) { w.SendSourceInfo(3, 18); }, {Envelope({0xC0, 0x02, 0x03, 0x12})}},
        {"host value 0x85 with the flag",
         [](auto& w) { w.SendHostValue(0x85, 1); },
         {Envelope({0xC4, 0x01, 0x85})}},
        {"host value 5 with the flag: the same byte", [](auto& w) { w.SendHostValue(5, 1); }, {}},
        {"host value 5 without it", [](auto& w) { w.SendHostValue(5, 0); }, {Envelope({0xC4, 0x01, 0x05})}},
        {"radio",
         [](auto& w) { w.SendRadioInfo(1, 0x2774, 3, 0); },
         {Envelope({0xC2, 0x04, 0x01, 0x74, 0x27, 0x03})}},
        {"radio unchanged", [](auto& w) { w.SendRadioInfo(1, 0x2774, 3, 0); }, {}},
        {"radio unchanged but forced",
         [](auto& w) { w.SendRadioInfo(1, 0x2774, 3, 1); },
         {Envelope({0xC2, 0x04, 0x01, 0x74, 0x27, 0x03})}},
        {"track",
         [](auto& w) { w.SendMediaInfo(0x0C000300, 0x02211100); },
         {Envelope({0xC3, 0x06, 0x0C, 0x00, 0x03, 0x00, 0x02, 0x21})}},
        {"track unchanged", [](auto& w) { w.SendMediaInfo(0x0C000300, 0x02211100); }, {}},
        {"air conditioning request",
         [](auto& w) { w.RequestAirCondition(); },
         {Envelope({0x90, 0x01, 0x21})}},
        {"driving data request", [](auto& w) { w.RequestInfo(2); }, {Envelope({0x90, 0x02, 0x41, 0x02})}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.call(*m_w);
        LetTheSenderWrite();
        EXPECT_EQ(Written(), r.written);
        // An unacknowledged frame holds up the queue for up to 200 ms, so the next row's frame
        // would miss the 1 ms it is given.
        if (!r.written.empty()) BoxAcknowledges();
    }
}

TEST_F(WrapperTest, ANewerFrameOfATypeReplacesAnUnsentOlderOne) {
    Connect();
    m_w->RequestInfo(2);
    LetTheSenderWrite();
    // Makes sure the request has left the queue and is in flight; otherwise the frames below would
    // not have to wait behind it.
    ASSERT_EQ(Written().size(), 1u);
    // While the request waits for its acknowledgement, three source frames and a host value come.
    m_w->SendSourceInfo(1, 1);
    m_w->SendSourceInfo(2, 1);
    m_w->SendHostValue(9, 0);
    m_w->SendSourceInfo(3, 1);
    BoxAcknowledges();
    // The host value goes out first although a source frame was queued before it: the replacing
    // frame takes a new place at the end instead of the old one's.
    EXPECT_EQ(Written(), std::vector<std::string>{Envelope({0xC4, 0x01, 0x09})});
    BoxAcknowledges();
    EXPECT_EQ(Written(), std::vector<std::string>{Envelope({0xC0, 0x02, 0x03, 0x01})});
    BoxAcknowledges();
    // A further acknowledgement brings out nothing, so the source frames 1 1 and 2 1 were
    // discarded and not merely delayed.
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(m_w->GetSender()->GetCount(), 0u);
}

// ---- timer 133 -------------------------------------------------------------------------------------

TEST_F(WrapperTest, Timer133AsksForDrivingDataEvery200Ms) {
    const std::string request = Envelope({0x90, 0x02, 0x41, 0x02});
    // Unconnected the timer's requests are not queued; the first-request flag is set though.
    struct Step {
        // The before action runs just ahead of the tick, and request says whether that same tick
        // must write.
        const char* what;
        std::function<void(CPanelVehicleInfoWrapper&, CGUI_Quorel&)> before;
        bool request;
    } steps[] = {
        {"start-up not finished", [](auto&, auto& g) { g.m_bStarted = 0; }, false},
        {"first tick", [](auto&, auto& g) { g.m_bStarted = 1; }, true},
        {"100 ms later", [](auto&, auto&) {}, false},
        {"200 ms later", [](auto&, auto&) {}, true},
        {"300 ms", [](auto&, auto&) {}, false},
        {"speech starts", [](auto& w, auto&) { w.OnSpeechStart(); }, false},
        {"speech still on", [](auto&, auto&) {}, false},
        {"speech ends", [](auto& w, auto&) { w.OnSpeechTerminate(); }, true},
        {"a call", [](auto& w, auto&) { w.OnPhoneCallState(TRUE, 1); }, false},
        {"call still on", [](auto&, auto&) {}, false},
        {"the call ends", [](auto& w, auto&) { w.OnPhoneCallState(FALSE, 0); }, false},
        {"next", [](auto&, auto&) {}, true},
        {"power state 0 announced", [](auto& w, auto&) { w.OnSystemPowerStatePrepare(0); }, false},
        {"still off", [](auto&, auto&) {}, false},
        {"on again", [](auto& w, auto&) { w.OnSystemPowerStatePrepare(1); }, false},
        {"on", [](auto&, auto&) {}, true},
    };
    // Requests are queued only while connected, so this has to come before the first tick.
    Connect();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.before(*m_w, *m_gui);
        // Counting the steps from 0, requests fall on 1, 3, 7, 11 and 15: every second tick is
        // due, and the beat runs on through the pauses. Ticks 5, 9 and 13 are due but held back by
        // speech, the call or power state 0. Ticks 10 and 14 are not due, so the end of a call or
        // the return of power brings no immediate request.
        m_w->OnTimer();
        LetTheSenderWrite();
        const auto w = Written();
        EXPECT_EQ(w, s.request ? std::vector<std::string>{request} : std::vector<std::string>{});
        if (!w.empty()) BoxAcknowledges();
        // A step with a request takes 1 ms to write, 1 ms after the acknowledgement and 98 ms
        // here, 100 in all; a step without one takes 99.
        plat::AdvanceClock(98);
    }
}

TEST_F(WrapperTest, ParkingAssistGoesQuietASecondAfterItsLastReport) {
    Connect();
    // 0x02 is the assist bit without the radar bit. Only this state runs out, and only a timer
    // tick ends it.
    m_w->OnInfoParkingAssi(0x02);
    ASSERT_TRUE(m_w->IsParkAssistActive());
    plat::AdvanceClock(1000);
    m_w->OnTimer();
    EXPECT_TRUE(m_w->IsParkAssistActive()) << "1000 ms is not more than 1000 ms";
    plat::AdvanceClock(1);
    m_w->OnReverseModeChange(TRUE);
    // 1001 ms have now passed, so reversing is the one thing that keeps the assist active; the
    // first tick after it ends switches it off.
    m_w->OnTimer();
    EXPECT_TRUE(m_w->IsParkAssistActive()) << "kept while reversing";
    m_w->OnReverseModeChange(FALSE);
    m_w->OnTimer();
    EXPECT_FALSE(m_w->IsParkAssistActive());
    // Radar alone (assist off) stays active.
    m_w->OnInfoParkingAssi(0x01);
    // Five times the limit, so what keeps it active is the missing assist bit and not the time.
    plat::AdvanceClock(5000);
    m_w->OnTimer();
    EXPECT_TRUE(m_w->IsParkAssistActive());
}

// ---- sub-pages -------------------------------------------------------------------------------------

TEST_F(WrapperTest, SubPageSelectionAndItsRequests) {
    Connect();
    plat::AdvanceClock(200); // the key click's guard
    struct Row {
        const char* what;
        int key;
        std::vector<std::string> written;
    } rows[] = {
        {"AC", CPanelVehicleInfoWrapper::SUBPAGE_AC, {Envelope({0x90, 0x01, 0x21})}},
        {"Body", CPanelVehicleInfoWrapper::SUBPAGE_DOOR, {}},
        {"Radar", CPanelVehicleInfoWrapper::SUBPAGE_RADAR, {}},
        {"Drive", CPanelVehicleInfoWrapper::SUBPAGE_DRIVE, {Envelope({0x90, 0x02, 0x41, 0x02})}},
        {"a spacer", -1, {}},
    };
    // The rows share one wrapper. Only AC and Drive ask the box for data, and a spacer's -1 is
    // taken over like any other key but requests nothing.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        int key = r.key;
        // The list hands over the clicked row's ID through a pointer, hence the local copy.
        m_w->HandleControlMSG(IDC_VEHICLE_LIST, NOTIFY_CLICK, 0, &key);
        // The shown page, the parameter kept for the next entry and the list's highlight have to
        // move together.
        EXPECT_EQ(m_w->GetCurrentSubPage(), r.key);
        EXPECT_EQ(m_w->GetEnterParam(), r.key);
        EXPECT_EQ(m_w->SubPageList().GetSelectedItemID(), r.key);
        LetTheSenderWrite();
        EXPECT_EQ(Written(), r.written);
        // Frees the sender for the next row; the rows without a request have nothing in flight.
        if (!r.written.empty()) BoxAcknowledges();
        plat::AdvanceClock(101); // the key click's guard
        MSG m;
        // The filter takes only the sound message from the queue. Removing it here means that the
        // next row has to produce its own.
        EXPECT_TRUE(PeekMessage(&m, m_hWnd, WM_PLAY_SOUND_EFFECT, WM_PLAY_SOUND_EFFECT, PM_REMOVE))
            << "key click";
    }
    int key = 1;
    m_w->HandleControlMSG(IDC_VEHICLE_LIST, NOTIFY_LONG_PRESS, 0, &key);
    // Still the -1 of the spacer row; had the long press been taken, it would be 1.
    EXPECT_EQ(m_w->GetCurrentSubPage(), -1) << "other codes are ignored";
}

// The low word of the parameter is the sub-page and the high word turns on quick mode: 0x00010003
// is sub-page 3 in quick mode. A parameter of 0 picks no sub-page, so the last one stays, but
// quick mode is dropped.
TEST_F(WrapperTest, EnteringWithAParameterPicksTheSubPageAndQuickMode) {
    m_w->OnEnterPanel(0x00010003, 0, nullptr);
    EXPECT_EQ(m_w->GetCurrentSubPage(), CPanelVehicleInfoWrapper::SUBPAGE_RADAR);
    EXPECT_TRUE(m_w->IsQuickMode());
    EXPECT_EQ(m_w->SubPageList().GetSelectedItemID(), 3);
    m_w->OnQuitPanel(0, 0, nullptr);
    m_w->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(m_w->GetCurrentSubPage(), CPanelVehicleInfoWrapper::SUBPAGE_RADAR) << "remembered";
    EXPECT_FALSE(m_w->IsQuickMode());
    // The page was left in between, so this shows that entering again also activates the
    // remembered sub-page.
    EXPECT_TRUE(m_w->RadarPage().IsActive());
}

TEST_F(WrapperTest, TheHomeButtonGoesHome) {
    plat::AdvanceClock(200); // the key click's guard
    m_w->HandleControlMSG(IDC_VEHICLE_HOME, NOTIFY_CLICK, 0, nullptr);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, m_hWnd, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE));
    // The message's lParam carries the request. Taking it hands ownership to the receiver, which
    // is why the test deletes it.
    PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->idClass, static_cast<int>(UI_CLASS_HOME));
    EXPECT_EQ(r->idPage, 0xFFFF);
    EXPECT_EQ(r->idAni, 1);
    delete r;
    // Looked up by its own message number, so it does not matter whether the click sound was
    // posted before or after the page switch.
    EXPECT_TRUE(PeekMessage(&m, m_hWnd, WM_PLAY_SOUND_EFFECT, WM_PLAY_SOUND_EFFECT, PM_REMOVE));
}

} // namespace
