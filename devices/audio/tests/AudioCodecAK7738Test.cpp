/*
 * Drives the AK7738 codec object against simulated hardware and checks what leaves it: MCU frames
 * on the serial port, SPI transfers to the DSP, window messages, log text, and the registers and
 * RAM of the chip model. The fixture builds the simulator, link, driver, chip and window and puts
 * the codec on top. Tests of single operations call Start, which runs the start-up and empties
 * both traffic logs, then compare SpiWrites and McuFrames with byte lists built by the small
 * helpers. Start-up tests call IniCodec or StartIniCodec themselves, so that its traffic stays in
 * the logs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "devices/audio/AspAK7738.h"
#include "devices/audio/AudioCodecAK7738.h"
#include "devices/audio/AudioTables.h"
#include "platform/Driver.h"
#include "platform/Log.h"
#include "platform/Serial.h"
#include "platform/Windows.h"
#include "sim/McuSimulator.h"
#include "sim/drivers/Ak7738Model.h"
#include "sim/drivers/AspDriver.h"

namespace {

using Bytes = std::vector<BYTE>;
using Wire = std::vector<Bytes>;
constexpr char16_t kPort[] = u"COM3:";

// ---- expected DSP transfers in wire order: command, address high, address low, data ------------
Bytes Cmd(BYTE c, WORD a, Bytes d = {}) {
    // The address goes out high byte first. Address 304 is 0x0130, so Cmd(0x80, 304, {0x10, 0, 0})
    // gives 80 01 30 10 00 00. Without data the result is the bare three-byte header.
    Bytes b{c, static_cast<BYTE>(a >> 8), static_cast<BYTE>(a & 0xFF)};
    b.insert(b.end(), d.begin(), d.end());
    return b;
}
Wire V(WORD a, BYTE b0, BYTE b1, BYTE b2, BYTE commit) {
    // One DSP value takes three transfers: the data under 0x80, then 0x24 with the same address
    // and no data, then the commit command with address 0. The expected lists use 0xA4 or 0xA5 as
    // commit, depending on the address written.
    return {Cmd(0x80, a, {b0, b1, b2}), Cmd(0x24, a), Cmd(commit, 0)};
}
Wire Reg(WORD r, BYTE v) {
    // A register write is a single transfer with one data byte and no commit step.
    return {Cmd(0xC0, r, {v})};
}
Wire T(WORD a, BYTE b0, BYTE b1, BYTE b2) {
    // Command 0xB4 is also the one that carries a 12288-byte RAM image at start-up. Here it
    // changes three bytes at one address, again without a commit.
    return {Cmd(0xB4, a, {b0, b1, b2})};
}
Wire Cat(std::initializer_list<Wire> parts) {
    Wire w;
    // The parts are joined in argument order, and the comparison with the recorded transfers is
    // ordered too, so swapping two parts changes the expectation.
    for (const auto& p : parts)
        w.insert(w.end(), p.begin(), p.end());
    return w;
}
Bytes Mcu(BYTE id, BYTE v) {
    // The last byte is the low byte of id + v. Muting the amplifier, Mcu(43, 17), gives F8 50 2B
    // 11 3C, since 43 + 17 = 60.
    return {0xF8, 0x50, id, v, static_cast<BYTE>(id + v)};
}

// Decodes one 6-byte coefficient back into its value.
double Decode(const BYTE* p) {
    // The first three bytes hold the whole part of y in their top 16 bits, and the last three hold
    // the fraction in 1/8388608 steps. Values of y from 32768 up stand for negative numbers, and
    // the coefficient is y / 16384. So 40 00 00 00 00 00 is 16384, or 1.0, while C0 00 00 00 00 00
    // is 49152, which wraps to -16384, or -1.0.
    const double high = (p[0] << 16 | p[1] << 8 | p[2]) / 256.0;
    const double low = (p[3] << 16 | p[4] << 8 | p[5]) / 8388608.0;
    double y = high + low;
    if (y >= 32768.0) y -= 65536.0;
    return y / 16384.0;
}

// The program's MCU link on the MCU simulator, the DSP port with an AK7738 on it, the codec.
class Ak7738Codec : public ::testing::Test {
  protected:
    // The order follows the dependencies. The simulator is started before its path is bound to the
    // port name, the link opens that bound port, and the codec comes last because it is given the
    // plain link pointer and the window. If an ASSERT fails here, gtest skips the test body but
    // still calls TearDown.
    void SetUp() override {
        plat::UseRealClock();
        ASSERT_TRUE(mcu.Start());
        plat::BindSerialPort(kPort, mcu.SlavePath());
        link = std::make_unique<CCommanderEx>();
        ASSERT_TRUE(link->Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
        asp = sim::RegisterAspDriver();
        chip = std::make_shared<sim::CAk7738Model>();
        asp->AttachSpiChip(chip);
        static bool registered = false;
        // Each test gets a new fixture, but a window class stays registered for the whole process
        // and RegisterClass fails for a name already taken. The static flag limits the
        // registration to the first SetUp.
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = u"Ak7738Notices";
            RegisterClass(&wc);
            registered = true;
        }
        win = CreateWindow(u"Ak7738Notices", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        codec = std::make_unique<CAudioCodecAK7738>(link.get(), win, ASP_TYPE_AK7738);
    }
    void TearDown() override {
        // The codec goes first because it holds the link only as a plain pointer. The refusal
        // flag, the driver and the port binding live outside the fixture, so they are put back
        // here; otherwise a test that refuses the open could affect the next one.
        codec.reset();
        link.reset();
        plat::SetDriverRefuseOpen(u"ASP1:", false);
        plat::UnregisterStreamDriver(u"ASP1:");
        plat::BindSerialPort(kPort, "");
        mcu.Stop();
        DestroyWindow(win);
    }
    void Start() {
        // The logs are emptied after the start-up, so a test that compares whole lists sees only
        // the traffic of its own calls.
        ASSERT_EQ(codec->IniCodec(), 1);
        Clear();
    }
    void Clear() {
        asp->ClearTransfers();
        plat::ClearSerialWriteLog(kPort);
    }
    Wire SpiWrites() {
        Wire w;
        for (const auto& t : asp->Transfers()) {
            // The driver also records configuration calls and reads; only SPI writes are kept.
            // Header and data are recorded separately and joined here to match the layout made by
            // Cmd.
            if (t.code != IOCTL_ASP_SPI_WRITE) continue;
            Bytes b = t.header;
            b.insert(b.end(), t.data.begin(), t.data.end());
            w.push_back(b);
        }
        return w;
    }
    Wire McuFrames() {
        Wire w;
        for (const auto& r : plat::SerialWriteLog(kPort))
            w.push_back(r.bytes);
        return w;
    }
    std::vector<std::pair<int, int>> Notices() {
        std::vector<std::pair<int, int>> out;
        MSG m;
        // The equal lower and upper limits let through just this one message, and PM_REMOVE takes
        // it off the queue. A second call therefore returns only notices posted since the first.
        // The loop ends when none is left.
        while (PeekMessage(&m, win, WM_AUDIO_PARAM_CHANGED, WM_AUDIO_PARAM_CHANGED, PM_REMOVE))
            out.emplace_back(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
        return out;
    }

    sim::McuSimulator mcu;
    std::unique_ptr<CCommanderEx> link;
    std::shared_ptr<sim::CAspDriver> asp;
    std::shared_ptr<sim::CAk7738Model> chip;
    HWND win = nullptr;
    // Members are destroyed in reverse order of declaration, so the codec, declared last, goes
    // before the link, driver and chip it depends on even outside TearDown.
    std::unique_ptr<CAudioCodecAK7738> codec;
};

// ---- each operation: its MCU frames and DSP transfers, byte for byte ---------------------------

struct OpCase {
    const char* name;
    std::function<void(CAudioCodecAK7738&)> prep; // state before the step, not recorded
    std::function<BOOL(CAudioCodecAK7738&)> op;
    BOOL result;
    // The MCU list and the DSP list are compared separately. A case fixes the order within each
    // link, not the order between a frame on one and a transfer on the other.
    Wire mcu;
    Wire dsp;
};

// Builds the table that OperationsSendTheseFramesAndTransfers runs. The small lambdas are
// preparations shared by several cases, and the Wire constants are sequences that recur in the
// expectations. An empty list means that the operation must send nothing there, which is checked
// as strictly as a full one.
std::vector<OpCase> OpCases() {
    using C = CAudioCodecAK7738;
    auto none = [](C&) {};
    auto loud = [](C& c) { c.codec_SetLoudness(1); };
    // While talking, the volume goes to DSP address 656 and no longer to the MCU, so cases
    // prepared with this expect no MCU frames.
    auto talk = [](C& c) {
        c.codec_SetMainVol(12);
        c.codec_SetHFStatus(AspHFStatusTalking);
    };
    auto mixer = [](C& c) {
        c.codec_SetAltVol(4);
        c.codec_SetMixerOn(1, 2);
    };
    // The source routed before matters: leaving source 4 for 0 or 6 wraps the new routing in a
    // mute at address 77, set to 0x10 first and cleared last. The same routes taken from source 1
    // have no such bracket.
    auto fromTV = [](C& c) { c.codec_SelectAudioSrc(4); };
    auto fromMedia = [](C& c) { c.codec_SelectAudioSrc(1); };
    const Wire analog = V(76, 0x00, 0x00, 0x40, 0xA5);
    const Wire digital = V(76, 0x00, 0x00, 0x10, 0xA5);
    // This opening step has only two transfers. Unlike V, it goes from the data write straight to
    // the commit, without the 0x24 transfer.
    const Wire workStart = {Cmd(0x80, 267, {0x00, 0x01, 0x00}), Cmd(0xA4, 0)};
    auto work = [&](BYTE a, BYTE b, BYTE c) {
        // The three arguments are the middle data bytes written at 1725, 2163 and 1092. Register
        // 133 is set to 0x15 before these writes and back to 0x1F, the value the start-up leaves
        // there, after them. Modes 1 and 5 expect the same bytes, and mode 6 is mode 2 plus one
        // more write at address 631.
        return Cat({workStart, Reg(133, 0x15), T(1725, 0xA0, a, 0x00), T(2163, 0x08, b, 0x00),
                    T(1092, 0x00, c, 0x00), Reg(133, 0x1F)});
    };
    // Address 640 is set to zero before registers 41 and 42 change and gets 0x08 again afterwards,
    // so the switch happens inside that bracket. The value 0x13 for register 41 is also what the
    // start-up leaves in it.
    const Wire hfIdle = Cat({V(640, 0, 0, 0, 0xA4), Reg(41, 0x13), Reg(42, 0x14), V(640, 0x08, 0, 0, 0xA4)});
    // The same bracket at 640 surrounds the talking values. The volume at 656 follows only after
    // the bracket; its 0x0C is the main volume 12 set by the preparation, while the MCU gets the
    // fixed volume 22 in the same step.
    const Wire hfTalk = Cat({V(640, 0, 0, 0, 0xA4), Reg(41, 0x1F), Reg(42, 0x00), V(657, 0, 0x01, 0, 0xA4),
                             V(640, 0x08, 0, 0, 0xA4), V(656, 0, 0x0C, 0, 0xA4)});
    return {
        {"amplifier mute", none, [](C& c) { return c.codec_MuteAMP(1); }, 1, {Mcu(43, 17)}, {}},
        {"amplifier unmute", none, [](C& c) { return c.codec_MuteAMP(0); }, 1, {Mcu(43, 16)}, {}},
        {"codec mute",
         none,
         [](C& c) { return c.codec_MuteCodec(1); },
         1,
         {},
         Cat({V(304, 0x10, 0, 0, 0xA5), V(325, 0x10, 0, 0, 0xA5)})},
        {"codec unmute unmutes the amplifier first",
         none,
         [](C& c) { return c.codec_MuteCodec(0); },
         1,
         {Mcu(43, 16)},
         Cat({V(304, 0, 0, 0, 0xA5), V(325, 0, 0, 0, 0xA5)})},
        {"main volume", none, [](C& c) { return c.codec_SetMainVol(30); }, 1, {Mcu(47, 30)}, {}},
        {"main volume 32 unchanged", none, [](C& c) { return c.codec_SetMainVol(32); }, 1, {Mcu(47, 32)}, {}},
        {"loudness adds 5, capped at 32",
         loud,
         [](C& c) { return c.codec_SetMainVol(30); },
         1,
         {Mcu(47, 32)},
         {}},
        {"loudness adds nothing to 0", loud, [](C& c) { return c.codec_SetMainVol(0); }, 1, {Mcu(47, 0)}, {}},
        {"loudness on re-sends the volume",
         [](C& c) { c.codec_SetMainVol(12); },
         [](C& c) { return c.codec_SetLoudness(1); },
         1,
         {Mcu(44, 1), Mcu(47, 17)},
         {}},
        {"talking: the volume goes to the DSP",
         talk,
         [](C& c) { return c.codec_SetMainVol(12); },
         1,
         {},
         V(656, 0x00, 0x0C, 0x00, 0xA4)},
        {"talking: loudness is stored only", talk, [](C& c) { return c.codec_SetLoudness(1); }, 1, {}, {}},
        {"alternate volume without the mixer", none, [](C& c) { return c.codec_SetAltVol(9); }, 1, {}, {}},
        {"alternate volume with the mixer",
         mixer,
         [](C& c) { return c.codec_SetAltVol(9); },
         1,
         {Mcu(89, 9)},
         {}},
        {"balance and fader",
         none,
         [](C& c) { return c.codec_SetBalFad(3, 11); },
         1,
         {Mcu(48, 3), Mcu(49, 11)},
         {}},
        {"balance", none, [](C& c) { return c.codec_SetBalance(5); }, 1, {Mcu(48, 5)}, {}},
        {"fader", none, [](C& c) { return c.codec_SetFade(6); }, 1, {Mcu(49, 6)}, {}},
        {"subwoofer", none, [](C& c) { return c.codec_SetSubwoofer(9, 0); }, 1, {Mcu(52, 9)}, {}},
        {"mixer on, mode 0",
         [](C& c) { c.codec_SetAltVol(4); },
         [](C& c) { return c.codec_SetMixerOn(1, 0); },
         1,
         {Mcu(89, 4), Mcu(88, 1), Mcu(47, 0)},
         {}},
        {"mixer on, mode 1",
         [](C& c) { c.codec_SetAltVol(4); },
         [](C& c) { return c.codec_SetMixerOn(1, 1); },
         1,
         {Mcu(89, 4), Mcu(88, 1), Mcu(47, 10)},
         {}},
        {"mixer on, mode 2",
         [](C& c) { c.codec_SetAltVol(4); },
         [](C& c) { return c.codec_SetMixerOn(1, 2); },
         1,
         {Mcu(89, 4), Mcu(88, 1)},
         {}},
        {"mixer off", mixer, [](C& c) { return c.codec_SetMixerOn(0, 0); }, 1, {Mcu(88, 0)}, {}},
        {"route media", fromMedia, [](C& c) { return c.codec_SelectAudioSrc(1); }, 1, {}, digital},
        {"route radio from media",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(0); },
         1,
         {},
         Cat({Reg(102, 21), Reg(97, 48), Reg(98, 48), analog})},
        {"route radio from TV: inside the media soft mute",
         fromTV,
         [](C& c) { return c.codec_SelectAudioSrc(0); },
         1,
         {},
         Cat({V(77, 0x10, 0, 0, 0xA5), Reg(102, 21), Reg(97, 48), Reg(98, 48), analog,
              V(77, 0, 0, 0, 0xA5)})},
        {"route disc",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(2); },
         1,
         {},
         Cat({Reg(97, 28), Reg(98, 28), analog})},
        {"route speech: nothing on the DSP",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(3); },
         1,
         {},
         {}},
        {"route TV",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(4); },
         1,
         {},
         Cat({Reg(102, 23), Reg(97, 28), Reg(98, 28), analog})},
        {"route AUX",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(5); },
         1,
         {},
         Cat({Reg(102, 22), Reg(97, 28), Reg(98, 28), analog})},
        {"route second AUX from TV",
         fromTV,
         [](C& c) { return c.codec_SelectAudioSrc(6); },
         1,
         {},
         Cat({V(77, 0x10, 0, 0, 0xA5), Reg(102, 22), Reg(97, 28), Reg(98, 28), analog,
              V(77, 0, 0, 0, 0xA5)})},
        {"route DAB",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(7); },
         1,
         {},
         Cat({Reg(102, 23), analog})},
        {"route MHL",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(8); },
         1,
         {},
         Cat({Reg(102, 21), Reg(97, 48), Reg(98, 48), analog})},
        {"route phone", fromMedia, [](C& c) { return c.codec_SelectAudioSrc(11); }, 1, {}, digital},
        {"route voice recognition",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(12); },
         1,
         {},
         digital},
        {"route an unknown source as media",
         fromMedia,
         [](C& c) { return c.codec_SelectAudioSrc(9); },
         1,
         {},
         digital},
        {"work mode 2", none, [](C& c) { return c.codec_ChangeWorkMode(2); }, 1, {}, work(0x02, 0xDF, 0x02)},
        {"work mode 3", none, [](C& c) { return c.codec_ChangeWorkMode(3); }, 1, {}, work(0x02, 0xAF, 0x01)},
        {"work mode 4", none, [](C& c) { return c.codec_ChangeWorkMode(4); }, 1, {}, work(0x00, 0xAF, 0x01)},
        {"work mode 5", none, [](C& c) { return c.codec_ChangeWorkMode(5); }, 1, {}, work(0x00, 0xAF, 0x03)},
        {"work mode 1", none, [](C& c) { return c.codec_ChangeWorkMode(1); }, 1, {}, work(0x00, 0xAF, 0x03)},
        {"work mode 6",
         none,
         [](C& c) { return c.codec_ChangeWorkMode(6); },
         1,
         {},
         Cat({work(0x02, 0xDF, 0x02), {Cmd(0x80, 631, {0x01, 0x00, 0x00}), Cmd(0xA4, 0)}})},
        {"hands-free incoming call", none, [](C& c) { return c.codec_SetHFStatus(1); }, 1, {}, hfIdle},
        {"hands-free idle restores loudness",
         [](C& c) {
             // Status 1 comes before the loudness call, so the operation measured is a real change
             // from an incoming call to idle. That change sends the stored loudness to the MCU
             // again, next to the idle sequence on the DSP.
             c.codec_SetHFStatus(1);
             c.codec_SetLoudness(1);
         },
         [](C& c) { return c.codec_SetHFStatus(0); },
         1,
         {Mcu(44, 1)},
         hfIdle},
        {"hands-free talking",
         [](C& c) { c.codec_SetMainVol(12); },
         [](C& c) { return c.codec_SetHFStatus(3); },
         1,
         {Mcu(47, 22)},
         hfTalk},
        {"hands-free talking closes loudness",
         [](C& c) {
             // With loudness on, the volume is 12 + 5 = 17 up to this point. Going to talking must
             // switch loudness off on the MCU first and then send the fixed 22, to which no 5 is
             // added.
             c.codec_SetMainVol(12);
             c.codec_SetLoudness(1);
         },
         [](C& c) { return c.codec_SetHFStatus(3); },
         1,
         {Mcu(44, 0), Mcu(47, 22)},
         hfTalk},
        {"hands-free talking twice runs once", talk, [](C& c) { return c.codec_SetHFStatus(3); }, 1, {}, {}},
        {"hands-free unknown status: stored, nothing sent",
         none,
         [](C& c) { return c.codec_SetHFStatus(9); },
         1,
         {},
         {}},
        {"equaliser band out of range", none, [](C& c) { return c.codec_SetEQBand(10, 7); }, 0, {}, {}},
        {"equaliser level out of range", none, [](C& c) { return c.codec_SetEQBand(3, 15); }, 0, {}, {}},
        {"equaliser band out of range (actual)",
         none,
         [](C& c) { return c.codec_SetEQActual(10, 1.0f, 1.0f); },
         0,
         {},
         {}},
        {"bass out of range", none, [](C& c) { return c.codec_SetBass(15); }, 0, {}, {}},
        {"no-effect operations",
         none,
         [](C& c) {
             // The chain gives 1 only if all eight calls return nonzero, and both lists must stay
             // empty, so these calls report success without sending anything.
             return c.codec_MuteRearSpeakers() && c.codec_SetAGC() && c.codec_SetSampleRate() &&
                    c.codec_SetMicVolume() && c.codec_SetEQPreset() && c.codec_Set3DEffect() &&
                    c.codec_SetSubwooferFreq() && c.codec_IsCodecConfigFinished();
         },
         1,
         {},
         {}},
    };
}

TEST_F(Ak7738Codec, OperationsSendTheseFramesAndTransfers) {
    Start();
    for (const OpCase& c : OpCases()) {
        SCOPED_TRACE(c.name);
        // Each case from the same state: not talking, no loudness, no mixer.
        codec->codec_SetHFStatus(AspHFStatusIdle);
        // Idle is set before this because a loudness change made while talking is only stored. The
        // main volume is not reset between cases, so cases whose frames depend on it set it in
        // their preparation or in the operation itself.
        codec->codec_SetLoudness(0);
        codec->codec_SetMixerOn(0, 0);
        c.prep(*codec);
        // The traffic of the reset and of the preparation is dropped here, which leaves just the
        // operation's own bytes for the comparison.
        Clear();
        EXPECT_EQ(c.op(*codec), c.result);
        EXPECT_EQ(McuFrames(), c.mcu);
        EXPECT_EQ(SpiWrites(), c.dsp);
    }
}

TEST_F(Ak7738Codec, ToneAndEqualiserFilters) {
    Start();
    struct Filter {
        const char* name;
        std::function<BOOL()> op;
        WORD address;
        double frequency;
        double gainDb;
        double alpha; // sin(w0) times this (the fixed Q) or over 2Q
        bool fixedQ;
    };
    // Band addresses start at 186 and go up by 10 per band: band 3 is 186 + 30 = 216 and band 9 is
    // 276. Level 7 is flat, and the ends 0 and 14 are -9 and +9 dB. The fixed factor 0.35355
    // equals 1 / (2Q) for a Q of about 1.414. For the actual band, alpha holds 2Q, which is 4.0
    // for the Q of 2 passed in.
    const std::vector<Filter> filters = {
        {"band 5 flat", [&] { return codec->codec_SetEQBand(5, 7); }, 236, 1250, 0.0, 0.3535567812190638,
         true},
        {"band 0 at +9", [&] { return codec->codec_SetEQBand(0, 14); }, 186, 50, 9.0, 0.3535567812190638,
         true},
        {"band 9 at -9", [&] { return codec->codec_SetEQBand(9, 0); }, 276, 14000, -9.0, 0.3535567812190638,
         true},
        {"actual band 3", [&] { return codec->codec_SetEQActual(3, 4.5f, 2.0f); }, 216, 250, 4.5, 4.0, false},
        {"bass -2.5", [&] { return codec->codec_SetBass(5); }, 126, 100, -2.5, 0.3535567812190638, true},
        {"mid +3.5", [&] { return codec->codec_SetMid(10); }, 136, 1000, 3.5, 0.3535567812190638, true},
        {"treble flat", [&] { return codec->codec_SetTreble(7); }, 146, 10000, 0.0, 0.3535567812190638, true},
    };
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.name);
        Clear();
        ASSERT_EQ(f.op(), 1);
        const Wire w = SpiWrites();
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[1], Cmd(0x24, f.address));
        EXPECT_EQ(w[2], Cmd(0xA5, 0));
        // The filter goes out as one transfer: the three-byte header and five coefficients of six
        // bytes each, 33 bytes together. The address transfer and the commit follow as in V, but
        // the data command is 0x89.
        ASSERT_EQ(w[0].size(), 3u + 30u);
        EXPECT_EQ(Bytes(w[0].begin(), w[0].begin() + 3), Cmd(0x89, f.address));
        const double w0 = 6.2831852 * f.frequency / 48000.0;
        const double alpha = f.fixedQ ? std::sin(w0) * f.alpha : std::sin(w0) / f.alpha;
        // The factor 0.025 is 1/40, so A is the square root of the linear gain. For +9 dB it is 10
        // to the power 0.225, about 1.68; for 0 dB it is exactly 1.
        const double A = std::pow(10.0, f.gainDb * 0.025);
        const double a0 = 1 + alpha / A;
        // These are the coefficients of a peaking filter divided by a0, in the order b2, b1, -a2,
        // -a1, b0. The two feedback terms are sent with their sign reversed.
        const double expected[5] = {(1 - alpha * A) / a0, -2 * std::cos(w0) / a0, -(1 - alpha / A) / a0,
                                    2 * std::cos(w0) / a0, (1 + alpha * A) / a0};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(Decode(w[0].data() + 3 + 6 * i), expected[i], 1e-6) << i;
        if (f.gainDb == 0.0) {
            // Flat: passes the signal unchanged.
            EXPECT_EQ(Bytes(w[0].begin() + 27, w[0].end()), (Bytes{0x40, 0x00, 0x00, 0x00, 0x00, 0x00}));
            // At 0 dB A is 1, so b2 equals a2. The first coefficient then cancels the third, which
            // starts at byte 3 + 12 = 15, and the last one, at byte 27, is exactly 1.0.
            EXPECT_NEAR(Decode(w[0].data() + 3), -Decode(w[0].data() + 15), 1e-6);
        }
    }
    // The getters return what the earlier filters left behind: band 5 at level 7, bass at -2.5 and
    // mid at +3.5. Setting other bands in between must not disturb them.
    EXPECT_EQ(codec->GetEQLevel(5), 7);
    EXPECT_FLOAT_EQ(codec->GetBassGain(), -2.5f);
    EXPECT_FLOAT_EQ(codec->GetMidGain(), 3.5f);
}

TEST(Ak7738Coefficients, Encoding) {
    struct Row {
        double x;
        Bytes out;
    };
    // Each row is a coefficient and its six bytes, with y = x * 16384 limited to the range that
    // fits. For 10.0, y would be 163840, so it becomes 32767.99999: the whole part 32767 is 7F FF,
    // and the fraction 0.99999 * 8388608 cut to 8388524 is 7F FF AC.
    const std::vector<Row> rows = {
        {1.0, {0x40, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {-1.0, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00}}, // y = 49152
        {0.5, {0x20, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1.0 / 32768.0, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00}}, // y = 0.5: all in the low word
        {10.0, {0x7F, 0xFF, 0x00, 0x7F, 0xFF, 0xAC}},          // limited to 32767.99999
        {-10.0, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},         // limited to -32768
    };
    for (const Row& r : rows) {
        BYTE out[6];
        Ak7738EncodeCoefficient(r.x, out);
        EXPECT_EQ(Bytes(out, out + 6), r.out) << r.x;
    }
}

// ---- notices ----------------------------------------------------------------------------------------

TEST_F(Ak7738Codec, BalanceAndFaderAreAnnounced) {
    Start();
    codec->codec_SetBalFad(2, 12);
    codec->codec_SetBalance(4);
    codec->codec_SetFade(9);
    // The first number of each pair is 7 for balance and 8 for fader; the second is the new value.
    // The combined call posts one notice for each of its two values, in that order, and the single
    // calls post one each.
    EXPECT_EQ(Notices(), (std::vector<std::pair<int, int>>{{7, 2}, {8, 12}, {7, 4}, {8, 9}}));
}

// ---- start-up against the chip model ----------------------------------------------------------------

TEST_F(Ak7738Codec, StartUpAgainstTheChip) {
    plat::LogCapture log;
    ASSERT_EQ(codec->IniCodec(), 1);
    EXPECT_TRUE(codec->IsInitialized());
    EXPECT_EQ(asp->PortConfig(), 0u);
    EXPECT_EQ(asp->SpiConfig(), (std::vector<DWORD>{1000000, 8, 300, 0, 0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(chip->DummyCount(), 1);
    const auto regs = chip->RegisterWrites();
    // The writes are the 4 reset registers at index 0 to 3, the table of 141 rows at 4 to 144, the
    // run value at 145 and 4 gain writes from 146, 150 in all. The index arithmetic below relies
    // on this layout.
    ASSERT_EQ(regs.size(), 4u + 141u + 1u + 4u);
    using Writes = std::vector<std::pair<WORD, BYTE>>;
    const Writes reset = {{1, 0}, {131, 0}, {132, 0}, {133, 0}};
    EXPECT_EQ(Writes(regs.begin(), regs.begin() + 4), reset);
    // The table: each register once, ascending, with the fixed rows.
    for (size_t i = 5; i < 4 + 141; ++i)
        EXPECT_LT(regs[i - 1].first, regs[i].first);
    // Strictly ascending rows from 0 to 149 rule out duplicates. With 141 rows for 150 possible
    // numbers, nine registers in that range have no row.
    EXPECT_EQ(regs[4].first, 0);
    EXPECT_EQ(regs[4 + 140].first, 149);
    // Then the run bit and the DAC gain.
    const std::pair<WORD, BYTE> run{133, 0x1F};
    EXPECT_EQ(regs[145], run);
    for (WORD r = 104; r <= 107; ++r)
        EXPECT_EQ(chip->Register(r), 0x12);
    EXPECT_EQ(chip->Register(0), 0x0F);
    EXPECT_EQ(chip->Register(1), 0x88);
    EXPECT_EQ(chip->Register(41), 0x13);
    EXPECT_EQ(chip->Register(97), 0x30);
    EXPECT_EQ(chip->Register(102), 0x16);
    EXPECT_EQ(chip->Register(132), 0xE0);
    EXPECT_EQ(chip->Register(131), 0x3E);
    EXPECT_EQ(chip->Register(133), 0x1F);
    EXPECT_EQ(chip->Register(136), -1);
    // The seven RAM images at address 0 with their sizes.
    const std::pair<BYTE, size_t> images[] = {{0xB8, 30720}, {0xB4, 12288}, {0xB9, 8875}, {0xB5, 984},
                                              {0xB3, 24},    {0xBA, 5120},  {0xB6, 1476}};
    // The size is checked per command byte, since each image is loaded at address 0 under its own
    // command.
    for (const auto& im : images)
        EXPECT_EQ(chip->Ram(im.first, 0).size(), im.second) << int(im.first);
    // In that order on the bus, after the identity read.
    std::vector<BYTE> order;
    for (const auto& t : asp->Transfers())
        if (t.code == IOCTL_ASP_SPI_WRITE && t.header.size() == 3 && t.header[0] >= 0xB3 &&
            t.header[0] <= 0xBA)
            order.push_back(t.header[0]);
    EXPECT_EQ(order, (std::vector<BYTE>{0xB8, 0xB4, 0xB9, 0xB5, 0xB3, 0xBA, 0xB6}));
    EXPECT_TRUE(log.Contains("MSG:[CAspAK7738::checkDeciceID]: deviceid[0x38]\r\n"));
    EXPECT_TRUE(log.Contains("MSG:[CAudioCodecAK7738::codec_Ini]: DAC add 3 db\r\n"));
    EXPECT_TRUE(log.Contains("++++CAudioCodec::IniCodec, bRet=1+++++\r\n"));
}

// The start on a worker: the chip gets the same start as from IniCodec, and a call made meanwhile
// waits until the start has ended (its pauses included) instead of writing between its steps.
TEST_F(Ak7738Codec, StartOnAWorkerEndsBeforeAnyOtherCallReachesTheChip) {
    const DWORD begun = GetTickCount();
    ASSERT_EQ(codec->StartIniCodec(), 1);
    // This call is made while the worker may still be starting the chip. It has to block until the
    // start has ended and then succeed; the time measured below shows that it did not return
    // early.
    EXPECT_EQ(codec->SetMute(1), 1); // the mute goes to the DSP
    // The start's own pauses are 2 + 5 + 10 + 10 + 10 ms at the least.
    EXPECT_GE(GetTickCount() - begun, 37u);
    EXPECT_TRUE(codec->IsInitialized());
    EXPECT_EQ(chip->RegisterWrites().size(), 4u + 141u + 1u + 4u);
    for (WORD r = 104; r <= 107; ++r)
        EXPECT_EQ(chip->Register(r), 0x12);
    const Wire writes = SpiWrites();
    const Wire mute = Cat({V(304, 0x10, 0, 0, 0xA5), V(325, 0x10, 0, 0, 0xA5)});
    // The mute takes six transfers, so there must be more than six writes for the start to be in
    // the log as well. This also keeps the iterator arithmetic on the next check in range.
    ASSERT_GT(writes.size(), mute.size());
    EXPECT_EQ(Wire(writes.end() - static_cast<long>(mute.size()), writes.end()), mute)
        << "the mute came last, after the whole start";
    // Besides ending the log, the first mute transfer may occur just once, so no copy of it can
    // sit between the steps of the start.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), mute[0]), 1);
    // A start asked for again afterwards runs on the caller, as before.
    Clear();
    EXPECT_EQ(codec->IniCodec(), 1);
    EXPECT_FALSE(SpiWrites().empty());
}

// A codec destroyed while its start runs waits for the start before its DSP object goes.
TEST_F(Ak7738Codec, DestroyedWhileStartingWaitsForTheStart) {
    ASSERT_EQ(codec->StartIniCodec(), 1);
    // The fixture shares ownership of the chip model, so its registers can still be read once the
    // codec is gone. The later reset in TearDown then has nothing to do.
    codec.reset();
    EXPECT_EQ(chip->Register(133), 0x1F) << "the start ran to its end";
    for (WORD r = 104; r <= 107; ++r)
        EXPECT_EQ(chip->Register(r), 0x12);
}

TEST_F(Ak7738Codec, WrongIdentityFailsAllFourAttempts) {
    chip->SetDeviceId(0x37);
    plat::LogCapture log;
    EXPECT_EQ(codec->IniCodec(), 0);
    EXPECT_EQ(chip->DummyCount(), 4);
    EXPECT_TRUE(log.Contains("MSG:[CAspAK7738::checkDeciceID]: deviceid[0x37]\r\n"));
    EXPECT_TRUE(log.Contains("MSG:[CAspAK7738::Initialize]: checkDeciceID failed!!! nRetryCount=4\r\n"));
    // The identity is checked before the register reset, so a chip with the wrong id gets the
    // dummy command on each attempt but no register write.
    EXPECT_TRUE(chip->RegisterWrites().empty());
    // Every operation that needs the DSP or the MCU refuses now.
    Clear();
    EXPECT_EQ(codec->codec_SetMainVol(10), 0);
    EXPECT_EQ(codec->codec_SelectAudioSrc(1), 0);
    EXPECT_TRUE(log.Contains(
        "ERR:[CAudioCodecAK7738::codec_SetMainVol]: Point is NULL or m_bInit:0 is FALSE!!!\r\n"));
    EXPECT_TRUE(McuFrames().empty());
    EXPECT_TRUE(SpiWrites().empty());
    // The chip answers properly now: the same DSP object and its open port start it.
    CAspAK7738* dsp = codec->GetDsp();
    chip->SetDeviceId(0x38);
    EXPECT_EQ(codec->IniCodec(), 1);
    EXPECT_EQ(codec->GetDsp(), dsp);
    EXPECT_EQ(asp->OpenCount(), 1);
}

TEST_F(Ak7738Codec, RefusedOpenThenRetry) {
    plat::SetDriverRefuseOpen(u"ASP1:", true);
    plat::LogCapture log;
    EXPECT_EQ(codec->IniCodec(), 0);
    EXPECT_TRUE(log.Contains("##Failed to open ASP driver! err = 0x"));
    EXPECT_TRUE(log.Contains("ERR:[CAspAK7738::Initialize]: =>Initialize FAILED!!!\r\n"));
    EXPECT_FALSE(CAspAK7738::IsPortConfigured());
    plat::SetDriverRefuseOpen(u"ASP1:", false);
    // The pointer is taken after the failed start: the DSP object survives the failure, and the
    // retry must use the same one.
    CAspAK7738* dsp = codec->GetDsp();
    EXPECT_EQ(codec->IniCodec(), 1);
    EXPECT_EQ(codec->GetDsp(), dsp); // never a second object on the port
    EXPECT_TRUE(CAspAK7738::IsPortConfigured());
    // A second start-up does not configure the port again.
    asp->ClearTransfers();
    EXPECT_EQ(codec->IniCodec(), 1);
    for (const auto& t : asp->Transfers()) {
        EXPECT_NE(t.code, IOCTL_ASP_PORT_CONFIG);
        EXPECT_NE(t.code, IOCTL_ASP_SPI_CONFIG);
    }
}

TEST_F(Ak7738Codec, RefusedIoctlsAreLoggedAndReported) {
    {
        SCOPED_TRACE("SPI configuration refused: logged, the start-up goes on");
        // The two numbers are how many matching calls pass first and how many are then refused.
        // ERROR_GEN_FAILURE is 31, which appears in the log as 0x1f.
        asp->FailIoctl(IOCTL_ASP_SPI_CONFIG, 0, 1, ERROR_GEN_FAILURE);
        asp->FailIoctl(IOCTL_ASP_PORT_CONFIG, 0, 1, ERROR_GEN_FAILURE);
        // The first dummy command refused too: the second attempt identifies the chip.
        asp->FailIoctl(IOCTL_ASP_SPI_WRITE, 0, 1, ERROR_GEN_FAILURE);
        plat::LogCapture log;
        EXPECT_EQ(codec->IniCodec(), 1);
        EXPECT_TRUE(log.Contains("ERR:[CAspAK7738::ConfigSpi]: error = 0x1f\r\n"));
        EXPECT_TRUE(log.Contains("##Failed CAspFM1388::Config ASP port error = 0x1f\r\n"));
        EXPECT_TRUE(log.Contains("@@Failed Asp_WriteSpi error = 0x1f\r\n"));
        EXPECT_TRUE(log.Contains("ERR:[CAspAK7738::Initialize]: =>sendSpiDummyCmd FAILED!!!\r\n"));
        // The refused dummy command never reached the chip, so the model counts only the one from
        // the second attempt.
        EXPECT_EQ(chip->DummyCount(), 1);
    }
    {
        SCOPED_TRACE("a sequence stops at the first refused command");
        // Source 1 is routed first so that the recorded source is known. The change to source 0
        // then fails at its second transfer, and nothing more may be sent after that.
        codec->codec_SelectAudioSrc(1);
        Clear();
        asp->FailIoctl(IOCTL_ASP_SPI_WRITE, 1, 1, ERROR_GEN_FAILURE); // the second transfer
        plat::LogCapture log;
        EXPECT_EQ(codec->codec_SelectAudioSrc(0), 0);
        EXPECT_TRUE(log.Contains("ERR:[CAudioCodecAK7738::codec_SelectAudioSrc] failed, line[0].\r\n"));
        const auto transfers = asp->Transfers();
        ASSERT_EQ(transfers.size(), 2u);
        EXPECT_TRUE(transfers[0].ok);
        EXPECT_FALSE(transfers[1].ok);
        // The routed source is recorded only once the whole sequence has gone through, so it still
        // holds the earlier route.
        EXPECT_EQ(CAudioCodecAK7738::GetLastRoutedSource(), 1); // unchanged
    }
    {
        SCOPED_TRACE("identity read refused four times");
        // A new codec: the port is configured again by its own DSP object once the old one is gone.
        codec = std::make_unique<CAudioCodecAK7738>(link.get(), win, ASP_TYPE_AK7738);
        CAudioCodecAK7738& other = *codec;
        asp->FailIoctl(IOCTL_ASP_SPI_READ, 0, 4, ERROR_GEN_FAILURE);
        plat::LogCapture log;
        EXPECT_EQ(other.IniCodec(), 0);
        EXPECT_TRUE(log.Contains("@@Failed Asp_ReadSpi error = 0x1f\r\n"));
        EXPECT_TRUE(log.Contains("ERR:[CAspAK7738::checkDeciceID]: FAILED!!!\r\n"));
    }
    {
        SCOPED_TRACE("a refused DAC step fails the start-up");
        codec = std::make_unique<CAudioCodecAK7738>(link.get(), win, ASP_TYPE_AK7738);
        CAudioCodecAK7738& other = *codec;
        // identity: dummy; then 4 + 141 registers, 7 images and the run bit; the second DAC write fails
        asp->FailIoctl(IOCTL_ASP_SPI_WRITE, 1 + 4 + 141 + 7 + 1 + 1, 1, ERROR_GEN_FAILURE);
        plat::LogCapture log;
        EXPECT_EQ(other.IniCodec(), 0);
        EXPECT_TRUE(log.Contains("ERR:[CAudioCodecAK7738::codec_Ini] failed, line[2].\r\n"));
    }
}

TEST_F(Ak7738Codec, BeepPlaysOnceAtATime) {
    Start();
    EXPECT_EQ(codec->codec_PlayBeep(), 1);
    EXPECT_EQ(codec->codec_PlayBeep(), 0); // the first has not finished
    // The beep runs on after the call returns, so the test polls for up to 300 * 5 ms, or 1.5
    // seconds, and the ASSERT tells a finished beep from a timeout.
    for (int i = 0; i < 300 && codec->IsBeepPending(); ++i)
        Sleep(5);
    ASSERT_FALSE(codec->IsBeepPending());
    EXPECT_EQ(SpiWrites(), Cat({V(292, 0x20, 0, 0, 0xA5), V(301, 0x20, 0, 0, 0xA5), V(1, 0, 0x01, 0, 0xA5),
                                V(1, 0, 0x02, 0, 0xA5), V(292, 0, 0, 0, 0xA5), V(301, 0, 0, 0, 0xA5)}));
    EXPECT_EQ(codec->codec_PlayBeep(), 1);
    // The second beep must end before the test does; otherwise TearDown would start with it still
    // playing.
    for (int i = 0; i < 300 && codec->IsBeepPending(); ++i)
        Sleep(5);
}

// The MCU simulator keeps what the codec sent and acknowledges each command.
TEST_F(Ak7738Codec, McuKeepsTheAudioValues) {
    Start();
    codec->codec_SetMainVol(18);
    codec->codec_SetBalFad(4, 10);
    codec->codec_SetLoudness(1);
    codec->codec_SetSubwoofer(6, 0);
    codec->codec_SetMixerOn(1, 2);
    codec->codec_MuteAMP(1);
    // Nine commands are expected: one for the volume, two for balance and fader, two for loudness
    // with the volume sent again, one for the subwoofer, two for the mixer and one for the mute.
    // The wait matters because the simulator handles them while the test goes on.
    for (int i = 0; i < 400 && mcu.AudioState().codecAcks < 9; ++i)
        Sleep(5);
    const sim::McuAudioState a = mcu.AudioState();
    // Turning loudness on sends the volume again as 18 + 5 = 23, which replaces the 18 sent first.
    EXPECT_EQ(a.mainVolume, 23);
    EXPECT_EQ(a.balance, 4);
    EXPECT_EQ(a.fader, 10);
    EXPECT_EQ(a.loudness, 1);
    EXPECT_EQ(a.subwoofer, 6);
    EXPECT_EQ(a.mixer, 1);
    // The alternate volume was never set in this test, so switching the mixer on sends 0 for it.
    EXPECT_EQ(a.altVolume, 0);
    EXPECT_EQ(a.ampMute, 17);
    EXPECT_EQ(a.codecAcks, 9);
    // The statuses the host reads them from.
    EXPECT_EQ(mcu.GetStatus(MCU_VOLUME), 23);
    EXPECT_EQ(mcu.GetStatus(MCU_AUDIO_BALANCE), 4);
    EXPECT_EQ(mcu.GetStatus(MCU_AUDIO_FADER), 10);
    EXPECT_EQ(mcu.GetStatus(MCU_AUDIO_LOUDNESS), 1);
    EXPECT_EQ(mcu.GetStatus(MCU_AUDIO_SUBWOOFER), 6);
    EXPECT_EQ(mcu.GetStatus(MCU_CODEC_ACK), _ARM_MUTE_ALL);
    // The acknowledgement has to travel back to the host over the link, so this is a second wait.
    // The mute was the last command, which makes its acknowledgement the one that stays in the
    // status and in the event data.
    for (int i = 0; i < 400 && link->GetMcuStatus(MCU_CODEC_ACK) != _ARM_MUTE_ALL; ++i)
        Sleep(5);
    EXPECT_EQ(link->GetMcuStatus(MCU_CODEC_ACK), _ARM_MUTE_ALL);
    EXPECT_EQ(GetEventData(link->m_hCodecAckEvent), static_cast<DWORD>(_ARM_MUTE_ALL));
}

} // namespace
