// SetBacklightLevel against the virtual unit's "bkl1:": what reaches the driver, what the top-level
// window hears, and a driver that is missing or refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/WinMain.h"
#include "devices/display/Backlight.h"
#include "platform/Display.h"
#include "platform/Driver.h"
#include "platform/Log.h"
#include "platform/Screenshots.h"
#include "platform/Windows.h"
#include "sim/drivers/BacklightDriver.h"

namespace {

// Runs SetBacklightLevel against a simulated driver and compares up to three records: the levels
// the driver took, the notices the top-level window got and the last notified level the module
// remembers. The fixture points g_hMainWnd at a small window whose procedure fills g_notified. No
// test pumps messages, so a notice has to arrive before SetBacklightLevel returns. The module
// keeps state between calls, so the fixture resets it on both sides of a test.
std::vector<WPARAM> g_notified;

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_BACKLIGHT_LEVEL) {
        g_notified.push_back(w);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class Backlight : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetHeadless(true);
        static bool registered = false;
        // The window class outlives a single test and a second RegisterClass with the same name
        // would fail, hence the flag that lasts for the whole process.
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = MainProc;
            wc.lpszClassName = u"BacklightTestMain";
            RegisterClass(&wc);
            registered = true;
        }
        g_hMainWnd = CreateWindowEx(0, u"BacklightTestMain", u"main", 0, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
        g_notified.clear();
        backlight::Reset();
        driver = sim::RegisterBacklightDriver();
    }
    void TearDown() override {
        backlight::Reset();
        plat::UnregisterStreamDriver(u"bkl1:");
        DestroyWindow(g_hMainWnd);
        g_hMainWnd = nullptr;
        // Level -1 leaves screenshot pixels unchanged (first row of the screenshot test), so a
        // level set here cannot darken pictures taken later in the same process.
        plat::SetScreenBacklight(-1);
    }
    std::shared_ptr<sim::CBacklightDriver> driver;
};

TEST_F(Backlight, RepeatsOfTheNotifiedLevelAreSkippedUnlessForced) {
    struct Call {
        int level;
        BOOL force, notify;
    };
    struct Row {
        const char* what;
        std::vector<Call> calls;
        std::vector<int> levels;      // at the driver
        std::vector<WPARAM> notified; // to the top-level window
        int last;
    };
    // Trace of the last row: 50 is sent and remembered; 20 goes to the driver without notice, so
    // 50 stays remembered; the second 50 matches it and is skipped, leaving the driver at 20.
    const std::vector<Row> rows = {
        {"a notified level once", {{50, 0, 1}, {50, 0, 1}}, {50}, {50}, 50},
        {"forced again", {{50, 0, 1}, {50, 1, 1}}, {50, 50}, {50, 50}, 50},
        {"without notification always reaches the driver", {{30, 0, 0}, {30, 0, 0}}, {30, 30}, {}, -1},
        {"a new level", {{50, 0, 1}, {0, 0, 1}}, {50, 0}, {50, 0}, 0},
        {"unnotified calls do not change what is skipped",
         {{50, 0, 1}, {20, 0, 0}, {50, 0, 1}},
         {50, 20},
         {50},
         50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row needs a module with nothing remembered and an empty driver record. The extra
        // pair fits between the framework's own SetUp and TearDown, so the calls stay balanced.
        TearDown();
        SetUp();
        for (const Call& c : r.calls)
            SetBacklightLevel(c.level, c.force, c.notify);
        EXPECT_EQ(driver->Levels(), r.levels);
        EXPECT_EQ(g_notified, r.notified);
        EXPECT_EQ(backlight::LastNotifiedLevel(), r.last);
        EXPECT_EQ(driver->OpenCount(), 1) << "the device stays open";
    }
}

TEST_F(Backlight, MissingDriverIsTriedAgainWithoutALogLine) {
    plat::UnregisterStreamDriver(u"bkl1:");
    plat::LogCapture log;
    SetBacklightLevel(40, 0, 1);
    SetBacklightLevel(40, 0, 1);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(g_notified.empty());
    EXPECT_EQ(backlight::LastNotifiedLevel(), -1);
    // This new driver object replaces the fixture's, so its record holds just the last call. That
    // 40 arrives at all shows that the two failed calls did not count as a notified 40.
    driver = sim::RegisterBacklightDriver();
    SetBacklightLevel(40, 0, 1);
    EXPECT_EQ(driver->Levels(), (std::vector<int>{40})) << "the next call opens it";
}

TEST_F(Backlight, RefusedLevelIsLoggedAndNotNotified) {
    SetBacklightLevel(10, 0, 1);
    // One failure is armed, and the first 60 uses it up. As 10 is still the remembered level, the
    // second 60 is no repeat and goes out; the driver's record lists 60 once because the refused
    // call is not in it.
    plat::SetDriverFailCalls(u"bkl1:", 1, ERROR_GEN_FAILURE);
    plat::LogCapture log;
    SetBacklightLevel(60, 0, 1);
    EXPECT_TRUE(log.Contains("Failed DeviceIoControl IOCTL_BACKLIGHT_SET -- error = 0x1f\r\n"));
    EXPECT_EQ(backlight::LastNotifiedLevel(), 10);
    EXPECT_EQ(g_notified, (std::vector<WPARAM>{10}));
    SetBacklightLevel(60, 0, 1);
    EXPECT_EQ(driver->Levels(), (std::vector<int>{10, 60}));
}

TEST_F(Backlight, ScreenshotsDarkenByTheLevel) {
    struct Row {
        int level;
        uint8_t out; // of a 200 grey
    };
    // From 22 to 52 the rows fit one percent per level: 22 gives 70% (140), 37 gives 85% (170), 52
    // gives 100% (200). Higher levels stay at full, and 0 is plain black. Alpha is left at 255.
    const std::vector<Row> rows = {{-1, 200}, {0, 0}, {22, 140}, {37, 170}, {52, 200}, {100, 200}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        plat::ScreenPixels p;
        p.width = 2;
        p.height = 1;
        p.rgba = {200, 200, 200, 255, 200, 200, 200, 255};
        plat::ApplyBacklight(p, r.level);
        EXPECT_EQ(p.rgba, (std::vector<uint8_t>{r.out, r.out, r.out, 255, r.out, r.out, r.out, 255}));
    }
    SetBacklightLevel(0, 1, 1);
    EXPECT_EQ(plat::ScreenBacklight(), 0) << "the driver's level is what screenshots see";
}

} // namespace
