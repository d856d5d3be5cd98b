// The LED controller against the virtual unit's "LED1:" on the virtual clock: colours, the state
// machine, the fades of the animation thread, colour cycling and breathing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/display/LED.h"
#include "devices/tests/ClockTicker.h"
#include "platform/Driver.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "sim/drivers/LedDriver.h"

namespace {

using Rgb = sim::CLedDriver::Rgb;

// Counts and decodes the requests CLED sends to a simulated driver while time moves only as the
// tests advance a virtual clock, which makes each fade step predictable. Group requests carry
// fades, refreshes and colour cycling; single requests carry the breathing frames. A call that
// sleeps on its caller has to go through Blocking, while work of the animation thread is driven by
// AdvanceClock. The driver's record keeps growing, so tests clear it just before the part they
// measure.
struct Group {
    DWORD mask;
    Rgb color; // of slot 0 (every slot holds the same colour)
};

class Led : public ::testing::Test {
  protected:
    // The clock is switched before a CLED exists, so its waits use virtual time from the start.
    // The CLED itself is left to the tests, since its constructor already sends requests and its
    // arguments vary.
    void SetUp() override {
        plat::UseVirtualClock(1000);
        driver = sim::RegisterLedDriver();
    }
    void TearDown() override {
        // The controller goes first, while the device and the virtual clock its animation thread
        // works with are still there.
        led.reset();
        plat::UnregisterStreamDriver(u"LED1:");
        plat::UseRealClock();
    }
    // Runs fn on a thread of its own while the clock moves on, as the UI thread would block in it.
    void Blocking(const std::function<void()>& fn, DWORD ms) { devtest::RunBlocking(fn, ms); }
    // Keeps the order of sending, so an index into the result is a fade step. Requests with other
    // codes, such as the init request, are left out.
    std::vector<Group> Groups() const {
        std::vector<Group> out;
        for (const auto& r : driver->Requests())
            if (r.code == IOCTL_LED_SET_GROUP) {
                LedGroupRequest g;
                // The recorded request is a plain byte buffer; copying it into the struct avoids a
                // misaligned read. It relies on the buffer holding at least a whole
                // LedGroupRequest.
                std::memcpy(&g, r.bytes.data(), sizeof(g));
                out.push_back({g.mask, Rgb{g.colors[0][0], g.colors[0][1], g.colors[0][2]}});
            }
        return out;
    }
    std::vector<Rgb> Singles() const {
        std::vector<Rgb> out;
        for (const auto& r : driver->Requests())
            if (r.code == IOCTL_LED_SET_SINGLE) out.push_back(Rgb{r.bytes[0], r.bytes[1], r.bytes[2]});
        return out;
    }
    static std::vector<DWORD> Masks(const std::vector<Group>& g) {
        std::vector<DWORD> out;
        for (auto& x : g)
            out.push_back(x.mask);
        return out;
    }
    // Gives access to the animation state behind the controller. Fetch it anew after led is
    // replaced, because the pointer belongs to the current CLED.
    CLEDBase* Base() { return led->Base(); }

    // Shared ownership keeps the record readable after the driver is unregistered, which the test
    // without a device depends on.
    std::shared_ptr<sim::CLedDriver> driver;
    std::unique_ptr<CLED> led;
};

TEST(LedColor, RgbToHsvAndBack) {
    struct Row {
        BYTE r, g, b;
        float h, s, v;
    };
    // The greys have no hue, so hue and saturation are expected as 0, and black must get there
    // without dividing by its zero maximum. In the last row the hue is 60 * 128 / 255 = 30.1176
    // degrees.
    const std::vector<Row> rows = {
        {255, 0, 0, 0, 1, 1},
        {0, 0, 255, 240, 1, 1},
        {0, 255, 0, 120, 1, 1},
        {255, 0, 255, 300, 1, 1},
        {0, 0, 0, 0, 0, 0},
        {128, 128, 128, 0, 0, 128 / 255.0f},
        {255, 128, 0, 30.117647f, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.r) + "," + std::to_string(r.g) + "," + std::to_string(r.b));
        LedHsv c = LedRgbToHsv(r.r, r.g, r.b);
        EXPECT_NEAR(c.h, r.h, 1e-3);
        EXPECT_NEAR(c.s, r.s, 1e-4);
        EXPECT_NEAR(c.v, r.v, 1e-4);
        // The way back must be exact to the byte although the floats are compared with a
        // tolerance: 128 / 255 may land just below 128 when multiplied out, and cutting off the
        // fraction would then give 127.
        BYTE back[3];
        LedHsvToRgb(c, back);
        EXPECT_EQ(back[0], r.r);
        EXPECT_EQ(back[1], r.g);
        EXPECT_EQ(back[2], r.b);
    }
    BYTE rgb[3];
    LedHsvToRgb(LedHsv{360, 1, 1}, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0) << "hue 360 converts like 0";
    // 0.5 * 255 is 127.5. Both rounding half up and rounding half to even would give 128, so a
    // standard rounding call cannot simply replace the conversion. The value 0.6 gives 153 with no
    // fraction to decide.
    LedHsvToRgb(LedHsv{0, 1, 0.5f}, rgb);
    EXPECT_EQ(rgb[0], 127) << "a fraction of exactly 0.5 is not rounded up";
    LedHsvToRgb(LedHsv{0, 1, 0.6f}, rgb);
    EXPECT_EQ(rgb[0], 153);
}

TEST_F(Led, ConstructionDarkensTheStripAndTakesTheBrightness) {
    struct Row {
        int brightness;
        float value;
    };
    // Brightness is a percentage here: 50 becomes a value of 0.5, while 0 and 150 both end up at
    // full value instead of dark or clamped.
    for (const Row& r : std::vector<Row>{{0, 1.0f}, {150, 1.0f}, {50, 0.5f}, {100, 1.0f}}) {
        SCOPED_TRACE(r.brightness);
        // The previous row's controller is destroyed before the record is cleared, so nothing it
        // might send on the way out is counted for the new one.
        led.reset();
        driver->ClearRequests();
        plat::LogCapture log;
        led = std::make_unique<CLED>(255, 0, 0, r.brightness, 0, 0);
        float hsv[3];
        led->GetColorHSV(hsv);
        EXPECT_FLOAT_EQ(hsv[2], r.value);
        // Exactly two requests are expected, in this order: the init, then black for all LEDs. The
        // colour read above is unaffected by that black write, so a later power-on still knows
        // what to fade to.
        auto req = driver->Requests();
        ASSERT_EQ(req.size(), 2u);
        EXPECT_EQ(req[0].code, static_cast<DWORD>(IOCTL_LED_INIT));
        EXPECT_EQ(req[0].bytes, (std::vector<BYTE>{4, 0}));
        ASSERT_EQ(Groups().size(), 1u);
        EXPECT_EQ(Groups()[0].mask, LED_MASK_ALL);
        EXPECT_EQ(Groups()[0].color, (Rgb{0, 0, 0}));
        EXPECT_TRUE(
            log.Contains("MSG:[CLED::CLED]:++ [255,0,0] brightness[" + std::to_string(r.brightness) + "]"));
    }
}

TEST_F(Led, PowerOnFadesInTheTwoGroups) {
    led = std::make_unique<CLED>(0, 0, 255, 100, 0, 0);
    driver->ClearRequests();
    // The 150 ms cover the settle pause before the first fade step.
    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    // The sum is 128 + 500 + 128 = 756 ms, so 1000 ms leaves room for both fades to finish.
    plat::AdvanceClock(1000); // 64 x 2 ms, 500 ms, 64 x 2 ms
    const auto g = Groups();
    ASSERT_EQ(g.size(), 128u);
    // The dim group fades in completely before the main group begins. Hue and saturation stay
    // fixed and only the value follows the ramp table, whose last entry has to be 255 for the
    // strip to end at the full colour.
    for (int k = 0; k < 64; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(g[k].mask, LED_MASK_DIM);
        EXPECT_EQ(g[64 + k].mask, LED_MASK_MAIN);
        BYTE want[3];
        LedHsvToRgb(LedHsv{240, 1, g_ledRamp[k] / 255.0f}, want);
        EXPECT_EQ(g[k].color, (Rgb{want[0], want[1], want[2]}));
    }
    for (const auto& c : driver->Colors())
        EXPECT_EQ(c, (Rgb{0, 0, 255})) << "every LED ends at the colour";

    plat::LogCapture log;
    driver->ClearRequests();
    // The strip is already in this state, so the call returns with a warning and starts no second
    // fade. It can run on the test thread because it does not wait.
    led->SetLedState(LED_POWERON);
    EXPECT_TRUE(log.Contains("WARN:[CLEDBase::SetLedState]: State[1] Skip!!!"));
    plat::AdvanceClock(1000);
    EXPECT_TRUE(driver->Requests().empty());
}

// The settle pause of power-on runs on the animation thread: the caller (the UI thread) returns at
// once, and the strip still sees nothing for the pause and then the fade in.
TEST_F(Led, PowerOnReturnsAtOnceAndTheStripWaitsTheSettlePause) {
    led = std::make_unique<CLED>(0, 0, 255, 100, 0, 0);
    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    plat::AdvanceClock(1000);
    // Breathing in standby, between two breaths: power-on stops it, as at a start from standby.
    led->SetLedState(LED_STANDBY);
    // Both fades with their gap take 756 ms, one breath takes 160 * 20 = 3200 ms, and the extra
    // 100 ms land inside the 2 s rest before the next breath.
    plat::AdvanceClock(128 * 2 + 500 + 1 + 160 * 20 + 100);
    ASSERT_TRUE(Base()->IsBreathing());
    driver->ClearRequests();
    // GetTickCount reads the virtual clock, so an equal value afterwards means the call used up no
    // virtual time at all.
    const DWORD before = GetTickCount();
    led->SetLedState(LED_POWERON); // on the test thread: a wait here would never end
    EXPECT_EQ(GetTickCount(), before);
    // The pause is pinned from both sides: nothing at 149 ms, exactly one step at 150 ms.
    plat::AdvanceClock(149);
    EXPECT_TRUE(Groups().empty()) << "no fade step before the settle pause ends";
    plat::AdvanceClock(1);
    ASSERT_EQ(Groups().size(), 1u);
    EXPECT_EQ(Groups()[0].mask, LED_MASK_DIM);
    plat::AdvanceClock(1000);
    const auto g = Groups();
    ASSERT_EQ(g.size(), 128u);
    for (const auto& c : driver->Colors())
        EXPECT_EQ(c, (Rgb{0, 0, 255})) << "the colour saved before standby comes back";
}

TEST_F(Led, RefusedStepStopsTheFade) {
    led = std::make_unique<CLED>(0, 255, 0, 100, 0, 0);
    driver->ClearRequests();
    // The position counts from here on; the black write of the constructor is not included. One
    // refusal is enough, since the fade does not retry the step or carry on with the next.
    driver->FailIoctl(IOCTL_LED_SET_GROUP, 10, 1, ERROR_GEN_FAILURE);
    plat::LogCapture log;
    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    plat::AdvanceClock(1000);
    EXPECT_EQ(Groups().size(), 10u) << "the fade ends at the refused step; the second group does not start";
    EXPECT_TRUE(
        log.Contains("ERR:[CLEDBase::SetLedShadeOn]: SetGroupLed Instance[10] failed. error = 0x1f\r\n"));
}

TEST_F(Led, RefusedStepStopsTheFadeOut) {
    led = std::make_unique<CLED>(255, 255, 255, 100, 0, 0);
    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    plat::AdvanceClock(1000);
    driver->ClearRequests();
    // The 128 requests of the power-on fade do not count towards the 5. Going off starts with the
    // main group, so a stop this early leaves the dim group untouched at full colour.
    driver->FailIoctl(IOCTL_LED_SET_GROUP, 5, 1, ERROR_GEN_FAILURE);
    plat::LogCapture log;
    led->SetLedState(LED_OFF);
    plat::AdvanceClock(2000);
    const auto g = Groups();
    ASSERT_EQ(g.size(), 5u) << "the main group's fade ends at the refused step; the dim group stays lit";
    for (size_t k = 0; k < g.size(); ++k) {
        BYTE want[3];
        // The same ramp is read backwards: step 0 uses entry 63, step 4 entry 59. White has no hue
        // or saturation, so only the value matters.
        LedHsvToRgb(LedHsv{0, 0, g_ledRamp[63 - k] / 255.0f}, want);
        EXPECT_EQ(g[k].color, (Rgb{want[0], want[1], want[2]})) << "step " << k << " ramps down";
    }
    EXPECT_TRUE(
        log.Contains("ERR:[CLEDBase::SetLedShadeOff]: SetGroupLed Instance[5] failed. error = 0x1f\r\n"));
}

TEST_F(Led, OffFadesOutMainThenDimGroupOnce) {
    led = std::make_unique<CLED>(255, 255, 255, 100, 0, 0);
    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    plat::AdvanceClock(1000);
    driver->ClearRequests();
    led->SetLedState(LED_OFF);
    plat::AdvanceClock(2000);
    const auto g = Groups();
    ASSERT_EQ(g.size(), 128u);
    // The order is the reverse of power-on: main group first, dim group second. The first step
    // still shows the full colour because it uses the top entry of the ramp.
    EXPECT_EQ(g[0].mask, LED_MASK_MAIN);
    EXPECT_EQ(g[0].color, (Rgb{255, 255, 255}));
    EXPECT_EQ(g[64].mask, LED_MASK_DIM);
    for (const auto& c : driver->Colors())
        EXPECT_EQ(c, (Rgb{0, 0, 0}));
    driver->ClearRequests();
    plat::AdvanceClock(10000);
    EXPECT_TRUE(driver->Requests().empty()) << "a fade runs once";
}

TEST_F(Led, DimmedRefreshWritesTheMainGroupOnly) {
    led = std::make_unique<CLED>(200, 100, 0, 100, 0, 0);
    driver->ClearRequests();
    // This fade sleeps on the calling thread, so a direct call would hang: the test thread could
    // not advance the clock while waiting in it.
    Blocking([&] { led->SetLedState(LED_DIMMED); }, 100); // 64 x 1 ms fade on the caller
    EXPECT_EQ(Groups().size(), 64u);
    EXPECT_EQ(Groups().back().color, (Rgb{0, 0, 0})) << "the dim group is dark";
    driver->ClearRequests();
    // A refresh while dimmed must leave out the dim group, or it would light those LEDs again.
    led->Refresh();
    EXPECT_EQ(Masks(Groups()), (std::vector<DWORD>{LED_MASK_MAIN}));
    driver->ClearRequests();
    Blocking([&] { led->SetLedState(LED_UNDIMMED); }, 100);
    auto g = Groups();
    ASSERT_EQ(g.size(), 64u);
    EXPECT_EQ(g.back().mask, LED_MASK_DIM);
    // (200, 100, 0) has hue 30 and saturation 1, and brightness 100 sets the value to 1. Red
    // becomes 255 and green 127.5, which converts to 127; the 200 passed in is not kept as a
    // brightness.
    EXPECT_EQ(g.back().color, (Rgb{255, 127, 0})) << "the colour at the brightness it was made with";
    driver->ClearRequests();
    led->Refresh();
    EXPECT_EQ(Masks(Groups()), (std::vector<DWORD>{LED_MASK_ALL})) << "all ten LEDs again";
}

TEST_F(Led, ColourCyclingComesBackAfter180Steps) {
    led = std::make_unique<CLED>(255, 0, 0, 100, 0, 0);
    driver->ClearRequests();
    led->EnableAnimShade(1, 0);
    EXPECT_TRUE(Base()->IsShadeActive());
    // Step n comes at 50 * (n - 1) ms: the 180th at 8950 ms, the 181st at 9000 ms. Stopping at
    // 8999 ms gives exactly one full round.
    plat::AdvanceClock(50 * 180 - 1); // the first step comes at once
    const auto g = Groups();
    ASSERT_EQ(g.size(), 180u) << "one step every 50 ms";
    // Each step turns the hue by 2 degrees, so the first one already differs from the starting red
    // and 180 steps make 360 degrees.
    BYTE two[3];
    LedHsvToRgb(LedHsv{2, 1, 1}, two);
    EXPECT_EQ(g.front().color, (Rgb{two[0], two[1], two[2]}));
    EXPECT_EQ(g.back().color, (Rgb{255, 0, 0})) << "360 degrees later: the colour it started with";
    plat::LogCapture log;
    led->EnableAnimShade(1, 0);
    EXPECT_TRUE(log.Contains("WARN:[CLEDBase::EnableAnimShade]: m_bLedShadeActivate=bEnable=[1] skip!!!"));
    led->EnableAnimShade(0, 0);
    // Cleared after the stop, so a record that stays empty for 500 ms, time for ten steps, shows
    // that cycling really ended.
    driver->ClearRequests();
    plat::AdvanceClock(500);
    EXPECT_TRUE(driver->Requests().empty());
}

TEST_F(Led, DimmingStopsColourCyclingAndUndimmingResumesItWhenSet) {
    const char* skip = "WARN:[CLEDBase::EnableAnimShade]: m_bLedShadeActivate=bEnable=[1] skip!!!";
    struct Row {
        const char* name;
        BOOL setting, cyclingWhileDimmed; // before the undim
        bool cyclesAfter, logsSkip;
    };
    // Undimming asks for cycling when the setting is on or cycling is already running. In the last
    // two rows it is running, so the request is skipped with a warning and cycling simply goes on;
    // only the second row has neither and stays still.
    for (const Row& r : std::vector<Row>{{"set, stopped by the dim", 1, 0, true, false},
                                         {"not set", 0, 0, false, false},
                                         {"set, started again while dimmed", 1, 1, true, true},
                                         {"not set, still cycling", 0, 1, true, true}}) {
        SCOPED_TRACE(r.name);
        led.reset();
        // The fifth argument switches cycling on from construction, so every row starts with
        // something for the dimming to stop.
        led = std::make_unique<CLED>(255, 0, 0, 100, 1, 0);
        ASSERT_TRUE(Base()->IsShadeActive());
        Blocking([&] { led->SetLedState(LED_DIMMED); }, 100);
        // Stopping covers three things together: the active flag, the animation step and the wait
        // time. With an infinite wait the animation thread sleeps until it is signalled instead of
        // waking every 50 ms.
        EXPECT_FALSE(Base()->IsShadeActive());
        EXPECT_EQ(Base()->AnimStep(), LED_ANIM_NONE);
        EXPECT_EQ(Base()->WaitTime(), static_cast<DWORD>(INFINITE));
        if (r.cyclingWhileDimmed) led->EnableAnimShade(1, 0);
        Base()->SetShadeSetting(r.setting);

        // The capture starts after cycling may have been switched on by hand, so a skip warning
        // found in it comes from the undim.
        plat::LogCapture log;
        Blocking([&] { led->SetLedState(LED_UNDIMMED); }, 100);
        EXPECT_EQ(Base()->IsShadeActive() != 0, r.cyclesAfter);
        EXPECT_EQ(Base()->AnimStep(), r.cyclesAfter ? LED_ANIM_CYCLE : LED_ANIM_NONE);
        EXPECT_EQ(Base()->WaitTime(), r.cyclesAfter ? 50u : static_cast<DWORD>(INFINITE));
        EXPECT_EQ(log.Contains(skip), r.logsSkip);
    }
}

TEST_F(Led, StandbyFadesOutThenBreathesUntilPowerOn) {
    led = std::make_unique<CLED>(0, 0, 255, 100, 0, 0);
    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    plat::AdvanceClock(1000);
    driver->ClearRequests();
    led->SetLedState(LED_STANDBY);
    // 128 * 2 + 500 = 756 ms for the fades and the gap; the extra millisecond carries the clock
    // past the point where breathing takes over.
    plat::AdvanceClock(128 * 2 + 500 + 1); // both fades, then the first breath begins
    EXPECT_EQ(Groups().size(), 128u);
    EXPECT_TRUE(Base()->IsBreathing());
    plat::AdvanceClock(160 * 20);
    // Breathing uses single requests, so its frames are counted apart from the 128 group steps. A
    // breath starts at black and peaks at frame 64, leaving 95 frames after the peak.
    auto s = Singles();
    ASSERT_EQ(s.size(), 160u) << "one breath: 160 frames 20 ms apart";
    EXPECT_EQ(s[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(s[64], (Rgb{0, 0, 255})) << "the top of the breath";
    plat::AdvanceClock(2000 + 160 * 20);
    EXPECT_EQ(Singles().size(), 320u) << "the next breath 2 s later";

    Blocking([&] { led->SetLedState(LED_POWERON); }, 150);
    EXPECT_FALSE(Base()->IsBreathing());
    const size_t after = Singles().size();
    // A breath and its rest take 3200 + 2000 = 5200 ms, so 6000 ms would show another breath if
    // breathing had gone on.
    plat::AdvanceClock(6000);
    EXPECT_LE(Singles().size(), after + 1) << "at most the black frame that ends a breath";
}

TEST_F(Led, WithoutADeviceNothingIsSent) {
    // Unregistered before the controller is made, because the constructor opens the device. A
    // failed open is logged, and the object must stay usable.
    plat::UnregisterStreamDriver(u"LED1:");
    plat::LogCapture log;
    led = std::make_unique<CLED>(10, 20, 30, 100, 1, 0);
    EXPECT_TRUE(log.Contains("ERR: Open LED device error!\r\n"));
    EXPECT_FALSE(Base()->HasDevice());
    led->Refresh();
    // About twenty cycling steps would fall into this second; without a device they must pass with
    // no request.
    plat::AdvanceClock(1000); // colour cycling runs against no device
    EXPECT_TRUE(driver->Requests().empty());
}

TEST_F(Led, BrightnessChangesTheValueWithinRange) {
    led = std::make_unique<CLED>(255, 0, 0, 100, 0, 0);
    struct Row {
        float in, value;
    };
    // The rows share one controller and build on each other: -0.1 and 1.5 are ignored, not
    // clamped, so the 0.5 of the first row remains. Both ends, 0 and 1, are accepted. Unlike the
    // constructor's percentage, this argument is a fraction.
    for (const Row& r :
         std::vector<Row>{{0.5f, 0.5f}, {-0.1f, 0.5f}, {1.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}}) {
        SCOPED_TRACE(r.in);
        led->SetBrightness(r.in);
        float hsv[3];
        led->GetColorHSV(hsv);
        EXPECT_FLOAT_EQ(hsv[2], r.value);
    }
    // The value was 0 on the way here, yet red comes back, so darkening has to leave hue and
    // saturation alone. 0.5 * 255 = 127.5 converts to 127.
    led->SetBrightness(0.5f);
    BYTE rgb[3];
    led->GetColorRGB(rgb);
    EXPECT_EQ(rgb[0], 127);
}

} // namespace
