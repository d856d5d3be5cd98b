// The virtual CAN box behind the MCU simulator, seen from the program's MCU link over the real
// pseudo-terminal: acknowledgements by policy, kept host frames, answered requests, several
// frames in one payload, and the unitctl "can" commands with the bytes they send.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/CommanderEx.h"
#include "core/Messages.h"
#include "platform/Serial.h"
#include "sim/ControlServer.h"
#include "sim/McuSimulator.h"
#include "sim/mcu/CanBox.h"

namespace {

using Bytes = std::vector<BYTE>;

// Upper-case pairs with single spaces between and none at the end, e.g. {0x0A, 0xFF} gives "0A
// FF". Expected and received bytes are compared in this form, so both sides must go through the
// same spelling.
std::string Hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// Expected text for one frame, built by CanBoxFrame itself, so header and checksum come from
// Encode and the tests need to spell out only type and data.
std::string Frame(BYTE type, const Bytes& data) {
    CanBoxFrame f;
    CanBoxFrame::Make(type, data.data(), data.size(), &f);
    BYTE b[CAN_BOX_MAX_FRAME];
    return Hex(Bytes(b, b + f.Encode(b, sizeof(b))));
}

std::vector<std::string> g_payloads; // the CAN payloads the link received, in order

// w is the byte count and l the link object that holds the bytes. They are copied out as text
// while the message is handled, so later checks do not depend on the link's buffer.
LRESULT PayloadProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_MCU_CAN_DATA && l) {
        auto* link = reinterpret_cast<CCommanderEx*>(l);
        g_payloads.push_back(Hex(Bytes(link->m_canData, link->m_canData + w)));
        return 0;
    }
    if (m == WM_TIMER) return 0;
    return DefWindowProc(h, m, w, l);
}

class CanBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseRealClock();
        // The fixture is built anew for each test, but a window class is registered once per
        // process, hence the static flag.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = PayloadProc;
            wc.lpszClassName = u"CanBoxTestWindow";
            RegisterClass(&wc);
            registered = true;
        }
        // The window has to exist before m_link.Open, which is given its handle. Likewise the
        // simulator must be started and its pseudo-terminal bound to COM3: before the link opens
        // that port.
        m_hWnd = CreateWindow(u"CanBoxTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_payloads.clear();
        ASSERT_TRUE(m_mcu.Start());
        m_mcu.AttachCanBox(&m_box);
        plat::BindSerialPort(u"COM3:", m_mcu.SlavePath());
        ASSERT_TRUE(m_link.Open(nullptr, nullptr, u"COM3:", 115200, m_hWnd, 248));
    }
    void TearDown() override {
        // Detaches the box first, so the simulator no longer refers to it while stopping. The
        // empty path then takes back the COM3: binding before the next test makes its own.
        m_mcu.AttachCanBox(nullptr);
        m_mcu.Stop();
        plat::BindSerialPort(u"COM3:", "");
        DestroyWindow(m_hWnd);
    }
    // Pumps the loop (the link's messages are sent from its reader) until n payloads came or a
    // real-time guard of ms ended.
    std::vector<std::string> Payloads(size_t n, DWORD ms = 3000) {
        const DWORD end = GetTickCount() + ms;
        MSG msg;
        // Ends as soon as n payloads are there, though more may be returned because the inner loop
        // empties the whole queue. A test that expects silence spends the full guard time here.
        while (g_payloads.size() < n && GetTickCount() < end) {
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        auto out = g_payloads;
        // Emptied so that the next call reports only what arrives after this one.
        g_payloads.clear();
        return out;
    }
    // body is type, length and data; the envelope builder adds the rest. A failed ASSERT here only
    // leaves this helper, and the calling test goes on.
    void HostSends(const Bytes& body) {
        BYTE b[80];
        ASSERT_TRUE(
            m_link.Write(b, static_cast<DWORD>(McuBuildCanEnvelope(b, sizeof(b), body.data(), body.size()))));
    }

    HWND m_hWnd = nullptr;
    sim::McuSimulator m_mcu;
    // Declared after m_mcu because it takes its address: members are built in this order and
    // destroyed in reverse, so the box goes before the simulator.
    sim::CanBox m_box{&m_mcu};
    CCommanderEx m_link;
};

TEST_F(CanBoxTest, HostFramesAreAcknowledgedByPolicyAndKept) {
    HostSends({0xC0, 0x02, 0x03, 0x11});
    EXPECT_EQ(Payloads(1), std::vector<std::string>{"FF"});
    CanBoxFrame last;
    ASSERT_TRUE(m_box.LastOfType(CAN_BOX_TYPE_SOURCE, &last));
    EXPECT_EQ(last.length, 2);
    EXPECT_EQ(last.data[0], 3);
    EXPECT_EQ(last.data[1], 0x11);

    m_box.SetAckPolicy(sim::CanAckPolicy::Bad);
    HostSends({0xC4, 0x01, 0x85});
    EXPECT_EQ(Payloads(1), std::vector<std::string>{"F0"});
    m_box.SetAckPolicy(sim::CanAckPolicy::None);
    HostSends({0xC2, 0x04, 0x01, 0x74, 0x27, 0x03});
    EXPECT_TRUE(Payloads(1, 300).empty());
    EXPECT_TRUE(m_box.LastOfType(CAN_BOX_TYPE_RADIO, nullptr)) << "kept also when not answered";

    // A frame with a wrong checksum: rejected even by a willing box, and not kept.
    m_box.SetAckPolicy(sim::CanAckPolicy::Ok);
    BYTE bad[] = {0xF8, 0x7D, 0x06, 0x2E, 0xC3, 0x02, 0x01, 0x02, 0x00, 0x00};
    // The outer sum over the seven bytes from 06 on is made right, so the envelope passes and only
    // the inner frame is at fault: C3+02+01+02 is C8, whose complement 37 should stand where the
    // frame has 00.
    bad[9] = McuSum8(bad + 2, 7);
    ASSERT_TRUE(m_link.Write(bad, sizeof(bad)));
    EXPECT_EQ(Payloads(1), std::vector<std::string>{"F0"});
    EXPECT_FALSE(m_box.LastOfType(CAN_BOX_TYPE_TRACK, nullptr));
    // Received() counts the rejected frame as well, marked not good, while LastOfType above passes
    // over it: three good frames and one bad make four.
    ASSERT_EQ(m_box.Received().size(), 4u);
    EXPECT_FALSE(m_box.Received().back().good);

    // The head unit's own acknowledgements.
    BYTE ack[5];
    m_link.Write(ack, static_cast<DWORD>(McuBuildCanAck(ack, sizeof(ack), CAN_BOX_ACK_OK)));
    m_link.Write(ack, static_cast<DWORD>(McuBuildCanAck(ack, sizeof(ack), CAN_BOX_ACK_BAD)));
    // Gives both acknowledgements time to reach the box before its counters are read; whatever it
    // returns is not checked.
    Payloads(1, 300);
    EXPECT_EQ(m_box.HostAcks(), 1);
    EXPECT_EQ(m_box.HostRejects(), 1);
}

TEST_F(CanBoxTest, RequestsAreAnsweredInThePayloadOfTheAcknowledgement) {
    sim::CanBoxDriveData d;
    d.rpm = 3000;
    d.speed = 10000;
    m_box.SetDrive(d);
    HostSends({0x90, 0x02, 0x41, 0x02});
    // Acknowledgement and answer must arrive as one payload. 3000 is 0B B8 and 10000 is 27 10; the
    // data bytes after them come from fields of CanBoxDriveData left at their defaults.
    EXPECT_EQ(Payloads(1),
              std::vector<std::string>{"FF " + Frame(0x41, {0x02, 0x0B, 0xB8, 0x27, 0x10, 0x04, 0xE2, 0x00,
                                                            0xD7, 0x00, 0x30, 0x39, 0x2A})});
    HostSends({0x90, 0x01, 0x21});
    EXPECT_EQ(Payloads(1), std::vector<std::string>{"FF " + Frame(0x21, {0x40, 0x63, 0x09, 0x09, 0x21})});
}

TEST_F(CanBoxTest, UnitctlCommandsSendTheCarsFrames) {
    // Each row is one command line, the status it must return and the single payload it must
    // cause. Commands that send two frames expect them joined, such as press and release for "key
    // 5". In the drive row, speed, volt and temp are scaled before sending: 80.5 becomes 8050 (1F
    // 72), 12.6 becomes 1260 (04 EC) and -5.5 becomes -55 (FF C9 in two's complement). By the same
    // scale a speed of 700 would be 70000, too large for two bytes.
    struct Row {
        const char* line;
        int status;
        std::string payload; // "" = nothing sent
    } rows[] = {
        {"key 5", sim::CTL_OK, Frame(0x20, {5, 1}) + " " + Frame(0x20, {5, 0})},
        {"key home press", sim::CTL_OK, Frame(0x20, {44, 1})},
        {"key nosuchkey", sim::CTL_USAGE, ""},
        {"ac 128 5 9 13 33", sim::CTL_OK, Frame(0x21, {0x80, 0x05, 0x09, 0x0D, 0x21})},
        {"ac 1 2 3", sim::CTL_USAGE, ""},
        {"radar front 1 2 3 4", sim::CTL_OK, Frame(0x23, {1, 2, 3, 4})},
        {"radar 1 2 3 4 5 6 7 8", sim::CTL_OK, Frame(0x23, {1, 2, 3, 4}) + " " + Frame(0x22, {5, 6, 7, 8})},
        {"radar side 1 2 3 4", sim::CTL_USAGE, ""},
        {"gear r", sim::CTL_OK, Frame(0x24, {0x01})},
        {"gear p", sim::CTL_OK, Frame(0x24, {0x02})},
        {"assist 1 1", sim::CTL_OK, Frame(0x25, {0x03})},
        {"doors fl,rr,trunk", sim::CTL_OK, Frame(0x41, {0x01, 0x19})},
        {"doors 0xC0", sim::CTL_OK, Frame(0x41, {0x01, 0xC0})},
        {"doors bonnet", sim::CTL_USAGE, ""},
        {"lamps 128", sim::CTL_OK, Frame(0x41, {0x03, 0x80})},
        {"drive rpm=2500 speed=80.5 volt=12.6 temp=-5.5 mileage=70000 fuel=30", sim::CTL_OK,
         Frame(0x41, {0x02, 0x09, 0xC4, 0x1F, 0x72, 0x04, 0xEC, 0xFF, 0xC9, 0x01, 0x11, 0x70, 0x1E})},
        {"drive speed=700", sim::CTL_USAGE, ""},
        {"drive colour=red", sim::CTL_USAGE, ""},
        {"ack maybe", sim::CTL_USAGE, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        std::vector<std::string> args;
        ASSERT_TRUE(sim::SplitRequest(r.line, &args));
        std::string reply;
        EXPECT_EQ(sim::RunCanCommand(m_box, args, &reply), r.status) << reply;
        // Asks for one payload even when none is expected, since a count of 0 would return at once
        // and prove nothing; the 100 ms guard then runs out.
        const auto got = Payloads(r.payload.empty() ? 1 : 1, r.payload.empty() ? 100 : 3000);
        EXPECT_EQ(got, r.payload.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.payload});
    }
    // The drive values stay: a later request reports them.
    EXPECT_EQ(m_box.GetDrive().speed, 8050);
}

TEST_F(CanBoxTest, UnitctlAckPolicyAndLog) {
    std::string reply;
    EXPECT_EQ(sim::RunCanCommand(m_box, {"ack", "none"}, &reply), sim::CTL_OK);
    HostSends({0xC0, 0x02, 0x03, 0x11});
    EXPECT_TRUE(Payloads(1, 300).empty());
    EXPECT_EQ(sim::RunCanCommand(m_box, {"log"}, &reply), sim::CTL_OK);
    // The whole frame is spelled out here, independent of Encode: C0+02+03+11 is D6, and its
    // complement 29 closes the frame. It is logged although the policy kept the box from
    // answering.
    EXPECT_NE(reply.find("last source: 2E C0 02 03 11 29"), std::string::npos) << reply;
    EXPECT_NE(reply.find("last radio: none"), std::string::npos) << reply;
    EXPECT_EQ(sim::RunCanCommand(m_box, {"log", "clear"}, &reply), sim::CTL_OK);
    EXPECT_TRUE(m_box.Received().empty());
    EXPECT_EQ(sim::RunCanCommand(m_box, {}, &reply), sim::CTL_USAGE);
    EXPECT_NE(reply.find("usage: can"), std::string::npos);
}

} // namespace
