// Global helpers: resource strings by language, the key click guard, the message packings, CRC-32
// and the MCU update file check, daylight saving, the build date, navigation speech through
// "WAV1:" and the pixel-clock escapes of the virtual unit's drivers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Display.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "sim/DisplayDriver.h"
#include "sim/WaveDriver.h"

namespace {

// One message as the UI window received it, kept raw so that a test can check how a wrapper packed
// both parameters.
struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// File-wide because a window procedure has no access to the fixture. It outlives each test, so
// SetUp clears it, and a test that looks at one call alone clears it again first.
std::vector<Seen> g_seen;

// Records the application's own range from WM_APP up to 0xBFFF and leaves system and registered
// messages to DefWindowProc. The answer 7 to WM_GET_AUDIO_SRC differs both from the plain 0 and
// from the 255 that GetCurrentAudioSRC returns without a window.
LRESULT HelperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m >= WM_APP && m < 0xC000) {
        g_seen.push_back({m, w, l});
        return m == WM_GET_AUDIO_SRC ? 7 : 0;
    }
    return DefWindowProc(h, m, w, l);
}

class Helpers : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetHeadless(true);
        // The clock stands still between AdvanceClock calls, which makes the click guard testable
        // to the millisecond.
        plat::UseVirtualClock(5000);
        ResetGlobalHelperState();
        // A window class stays registered for the whole process while the fixture is built anew
        // for each test, hence the static flag.
        static bool reg = false;
        if (!reg) {
            WNDCLASS wc{};
            wc.lpfnWndProc = HelperProc;
            wc.lpszClassName = u"HelperTestUI";
            RegisterClass(&wc);
            reg = true;
        }
        hwnd = CreateWindow(u"HelperTestUI", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_hUIWnd = hwnd;
        g_seen.clear();
    }
    // These globals are shared with the other tests of the process, so a language base or window
    // handle left behind would change their results.
    void TearDown() override {
        DestroyWindow(hwnd);
        g_hUIWnd = nullptr;
        g_bKeyBeep = 0;
        g_dwLanguageBase = 0;
        ResetGlobalHelperState();
        plat::UseRealClock();
    }
    // Takes everything out of the window's queue and counts the clicks, so a second call sees only
    // what was posted since. The messages are removed without being dispatched and therefore do
    // not show up in g_seen.
    int Clicks() {
        int n = 0;
        MSG m;
        while (PeekMessage(&m, hwnd, 0, 0, PM_REMOVE))
            if (m.message == WM_PLAY_SOUND_EFFECT) ++n;
        return n;
    }
    HWND hwnd = nullptr;
};

TEST_F(Helpers, ResourceStringsPerLanguageBlock) {
    g_dwLanguageBase = 0;
    ASSERT_NE(GetResourceString(315), nullptr);
    EXPECT_EQ(std::u16string(GetResourceString(315)), u"USB HUB is unsupported");
    // With base 11000 the default lookup gives the Russian text, and IsLanguageRussian knows the
    // same language as index 11. The two-argument form takes the index and ignores the base.
    g_dwLanguageBase = 11000;
    ASSERT_NE(GetResourceString(315), nullptr);
    EXPECT_EQ(std::u16string(GetResourceString(315)), u"USB-концентратор не поддерживается");
    EXPECT_EQ(std::u16string(GetResourceString(315, 0)), u"USB HUB is unsupported")
        << "an explicit language wins";
    EXPECT_EQ(GetResourceString(315, 1), nullptr) << "index 1 holds no texts";
    EXPECT_EQ(GetResourceString(999, 0), nullptr) << "a missing id";
    EXPECT_TRUE(IsLanguageRussian(11));
    EXPECT_FALSE(IsLanguageRussian(0));
}

// Counted from the first click, the requests come at 0, 100 and 101 ms. The one at 100 is refused
// and does not restart the interval, otherwise the one at 101 would be refused too.
TEST_F(Helpers, OneClickPer100Milliseconds) {
    g_bKeyBeep = 1;
    PlaySoundEffect(0);
    plat::AdvanceClock(100);
    PlaySoundEffect(0);
    EXPECT_EQ(Clicks(), 1) << "100 ms apart: one click";
    plat::AdvanceClock(1);
    PlaySoundEffect(3);
    EXPECT_EQ(Clicks(), 1) << "101 ms after the last click: another";
    g_bKeyBeep = 0;
    // 500 ms is well past the guard interval, so only the switched-off beep, and after it the
    // missing window, can explain the silence.
    plat::AdvanceClock(500);
    PlaySoundEffect(0);
    EXPECT_EQ(Clicks(), 0) << "key beeps off";
    g_bKeyBeep = 1;
    g_hUIWnd = nullptr;
    PlaySoundEffect(0);
    g_hUIWnd = hwnd;
    EXPECT_EQ(Clicks(), 0) << "no UI window";
}

// The mute call packs to wParam 0x02030004 and lParam 0x00050064: the third parameter is the low
// word, the second and first the bytes above it, and the duration 20 is raised to 100 (0x64). The
// source switch packs 1, 200 and 2 to lParam 0x0200C801.
TEST_F(Helpers, WrappersPackTheirParameters) {
    SendMuteMsg(2, 3, 4, 5, 20);
    SwitchAudioSRC(6, 1, 200, 2);
    EXPECT_EQ(GetCurrentAudioSRC(), 7u);
    // An ASSERT because the lines below index the list. The third entry is the query sent by
    // GetCurrentAudioSRC.
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].msg, WM_MUTE_MSG);
    EXPECT_EQ(g_seen[0].w, 4u + 3u * 0x10000 + 2u * 0x1000000);
    EXPECT_EQ(g_seen[0].l, 100 + 5 * 0x10000) << "below 100 ms sends 100";
    EXPECT_EQ(g_seen[1].w, 6u);
    EXPECT_EQ(g_seen[1].l, 1 + 200 * 256 + 2 * 0x1000000);
    g_hUIWnd = nullptr;
    EXPECT_EQ(GetCurrentAudioSRC(), 255u) << "no UI window";
    g_hUIWnd = hwnd;
}

// Uses the standard CRC-32 check values. Seed and result are both in finished form, as in zlib, so
// the result for 4 bytes can be passed in as the seed for the other 5. No data at all gives the
// seed back, here 0.
TEST_F(Helpers, Crc32KnownVectors) {
    const char* s = "123456789";
    EXPECT_EQ(Crc32(0, reinterpret_cast<const BYTE*>(s), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(0, reinterpret_cast<const BYTE*>(fox), 43), 0x414FA339u);
    // Chaining: the CRC of the first part is the seed of the rest.
    DWORD part = Crc32(0, reinterpret_cast<const BYTE*>(s), 4);
    EXPECT_EQ(Crc32(part, reinterpret_cast<const BYTE*>(s) + 4, 5), 0xCBF43926u);
}

class McuFileCheck : public ::testing::Test {
  protected:
    // The unit member is constructed before SetUp runs, so the volume is announced when the
    // temporary unit already exists.
    void SetUp() override { plat::SetVolumePresent(u"USB Disk", true); }
    // Replaces the whole file, and binary mode keeps the \r\n of the cases as written. The stream
    // closes on return, so the bytes are there before the check reads them. The ASSERT leaves only
    // this helper; the test itself goes on.
    void Write(const std::string& rel, const std::string& bytes) {
        std::ofstream f(unit.Host(rel), std::ios::binary);
        ASSERT_TRUE(f.good()) << unit.Host(rel);
        f << bytes;
    }
    plat::ScopedTempUnit unit;
};

TEST_F(McuFileCheck, RulesOfTheChecksumFile) {
    Write("USB Disk/MCU.bin", "123456789"); // CRC CBF43926
    struct Case {
        std::string sums;
        bool valid;
    } cases[] = {
        {"CRC32: CBF43926\r\n", true},
        {"Version 1.2\nCRC32: CBF43926", true},
        {"CRC32: cbf43926\r\n", false}, // lower case digits
        {"crc32: CBF43926\r\n", false}, // the tag is upper case
        {"CRC32:CBF43926\r\n", false},  // the space belongs to the tag
        {"CRC32: CBF4392", false},      // fewer than 8 digits before the file ends
        {"no checksum here", false},
        {"CRC32: 00000000 CRC32: CBF43926", false}, // the first tag decides
        {std::string("CRC32: CBF43926", 15), true},
    };
    // MCU.bin stays the same and only the checksum text changes, so each result depends on the
    // parsing alone. The last case is exactly 15 characters, 7 for the tag and 8 digits, and shows
    // that the digits may end with the file.
    for (const Case& c : cases) {
        Write("USB Disk/Checksum_MCU.txt", c.sums);
        EXPECT_EQ(CheckMCUUpdateFile(u"\\USB Disk\\MCU.bin", u"\\USB Disk\\Checksum_MCU.txt"),
                  c.valid ? 1 : 0)
            << c.sums;
    }
    // Starts after the loop so that the texts searched below can only come from the calls that
    // follow.
    plat::LogCapture log;
    EXPECT_FALSE(CheckMCUUpdateFile(u"\\USB Disk\\none.bin", u"\\USB Disk\\Checksum_MCU.txt"));
    EXPECT_TRUE(log.Contains("ERROR: update file not found,\\USB Disk\\none.bin"));
    EXPECT_FALSE(CheckMCUUpdateFile(u"\\USB Disk\\MCU.bin", u"\\USB Disk\\none.txt"));
    EXPECT_TRUE(log.Contains("ERROR: checksum file not found,\\USB Disk\\none.txt"));
    Write("USB Disk/Checksum_MCU.txt", "CRC32: CBF43926");
    CheckMCUUpdateFile(u"\\USB Disk\\MCU.bin", u"\\USB Disk\\Checksum_MCU.txt");
    EXPECT_TRUE(log.Contains("==>MCU CRC32 = CBF43926\n"));
    EXPECT_TRUE(log.Contains("==>Check MCU update file valid, bRet=1\n"));
}

// wDayOfWeek stays 0 whatever the date, so it must not be read as the real weekday: 1 July 2024
// was a Monday. When the result is used as a zone rule, its year makes the rule absolute.
SYSTEMTIME On(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

// A zone record's change-over: weekday of week n (5 = last) of a month, at an hour, year 0.
SYSTEMTIME Rule(int month, int week, int weekday, int hour) {
    // The zeroed wYear is what marks the relative form, and in that form wDay holds the week
    // number, not a day of the month.
    SYSTEMTIME r{};
    r.wMonth = static_cast<WORD>(month);
    r.wDay = static_cast<WORD>(week);
    r.wDayOfWeek = static_cast<WORD>(weekday);
    r.wHour = static_cast<WORD>(hour);
    return r;
}

// Zone records hold their change-overs in the relative form; the instants move from year to year.
TEST(DaylightTime, RelativeRulesInBothHemispheresAtTheirBoundaries) {
    TIME_ZONE_INFORMATION europe{}; // last Sunday of March 02:00 to last Sunday of October 03:00
    europe.DaylightDate = Rule(3, 5, 0, 2);
    europe.StandardDate = Rule(10, 5, 0, 3);
    TIME_ZONE_INFORMATION sydney{}; // first Sunday of October 02:00 to first Sunday of April 03:00
    sydney.DaylightDate = Rule(10, 1, 0, 2);
    sydney.StandardDate = Rule(4, 1, 0, 3);
    // 1 September 2024 is itself a Sunday, so this zone covers a first week whose day falls on the
    // first of the month.
    TIME_ZONE_INFORMATION chile{}; // first Sunday of September 04:00 to first Sunday of April 03:00
    chile.DaylightDate = Rule(9, 1, 0, 4);
    chile.StandardDate = Rule(4, 1, 0, 3);
    // The expected edges follow strict comparisons. In the north daylight time is start < t < end,
    // so both instants count as standard. In the south standard time is end < t < start, so both
    // instants count as daylight.
    struct Case {
        const char* what;
        const TIME_ZONE_INFORMATION* zone;
        SYSTEMTIME t;
        bool dst;
    } cases[] = {
        {"2024 start is 31 March, the instant itself is standard", &europe, On(2024, 3, 31, 2), false},
        {"one second after the 2024 start", &europe, On(2024, 3, 31, 2, 0, 1), true},
        {"the day before the 2024 start", &europe, On(2024, 3, 30, 12), false},
        {"2025 start is 30 March", &europe, On(2025, 3, 30, 2, 0, 1), true},
        {"31 March 2025, a day after the 2025 start", &europe, On(2025, 3, 31, 1), true},
        {"last second of summer 2024 (27 October)", &europe, On(2024, 10, 27, 2, 59, 59), true},
        {"the 2024 end instant is standard", &europe, On(2024, 10, 27, 3), false},
        {"28 October 2024 is winter", &europe, On(2024, 10, 28, 0), false},
        {"midsummer", &europe, On(2024, 7, 1, 12), true},
        {"new year", &europe, On(2025, 1, 1, 0), false},
        {"south: January is summer", &sydney, On(2024, 1, 15, 0), true},
        {"south: the 2024 end instant (7 April) is still daylight", &sydney, On(2024, 4, 7, 3), true},
        {"south: one second after the end", &sydney, On(2024, 4, 7, 3, 0, 1), false},
        {"south: July is winter", &sydney, On(2024, 7, 1, 0), false},
        {"south: the 2024 start instant (6 October) is daylight", &sydney, On(2024, 10, 6, 2), true},
        {"south: the second before it is winter", &sydney, On(2024, 10, 6, 1, 59, 59), false},
        {"south: 1 October 2024 is before the first Sunday", &sydney, On(2024, 10, 1, 12), false},
        {"south: 2025 starts on 5 October", &sydney, On(2025, 10, 5, 1), false},
        {"south: 2025 after its start", &sydney, On(2025, 10, 5, 2, 0, 1), true},
        {"south, week 1 in September", &chile, On(2024, 9, 1, 4, 0, 1), true},
        {"south, before its start", &chile, On(2024, 8, 31, 23), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsDaylightTime(c.zone, &c.t), c.dst ? 1 : 0);
    }

    // The last week finds the 29th of February in a leap year.
    TIME_ZONE_INFORMATION leap{};
    // The Thursdays of February 2024 are 1, 8, 15, 22 and 29. Counting only 28 days would pick the
    // 22nd and wrongly report daylight time on the 28th.
    leap.DaylightDate = Rule(2, 5, 4, 0); // last Thursday of February
    leap.StandardDate = Rule(11, 1, 0, 0);
    SYSTEMTIME t = On(2024, 2, 28, 12);
    EXPECT_FALSE(IsDaylightTime(&leap, &t)) << "29 February 2024 is the last Thursday";
    t = On(2024, 2, 29, 0, 0, 1);
    EXPECT_TRUE(IsDaylightTime(&leap, &t));

    // Absolute rules (a year given) name that day in the time's year.
    TIME_ZONE_INFORMATION fixed{};
    // The year 2000 only marks the rule as absolute. In 2031 the change-overs are again 26 March
    // and 29 October, whatever weekday those are.
    fixed.DaylightDate = On(2000, 3, 26, 2);
    fixed.StandardDate = On(2000, 10, 29, 3);
    t = On(2031, 3, 26, 2, 0, 1);
    EXPECT_TRUE(IsDaylightTime(&fixed, &t));
    t = On(2031, 10, 29, 3);
    EXPECT_FALSE(IsDaylightTime(&fixed, &t));

    TIME_ZONE_INFORMATION none{}; // no rules: never daylight time
    t = On(2024, 7, 1, 0);
    EXPECT_FALSE(IsDaylightTime(&none, &t));
    EXPECT_FALSE(IsDaylightTime(nullptr, &t));
    // The time is still 1 July 2024, which the unchanged European rules call daylight time, so the
    // result comes from week 6 alone.
    TIME_ZONE_INFORMATION bad = europe; // week 6 names no day
    bad.DaylightDate.wDay = 6;
    EXPECT_FALSE(IsDaylightTime(&bad, &t));
}

// The texts have the form of __DATE__ and __TIME__, where a one-digit day is padded with a second
// space as in "Dec  7 2020". Months count from 1.
TEST(BuildDate, ParsesTheCompilerTexts) {
    int y = 0, mo = 99, d = 0, h = 0, mi = 0, s = 0;
    ParseBuildDate("Mar 27 2019", "21:38:57", &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(y, 2019);
    EXPECT_EQ(mo, 3);
    EXPECT_EQ(d, 27);
    EXPECT_EQ(h, 21);
    EXPECT_EQ(mi, 38);
    EXPECT_EQ(s, 57);
    ParseBuildDate("Dec  7 2020", "01:02:03", &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 7);
    mo = 5;
    ParseBuildDate("Xyz 1 2000", "00:00:00", &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(mo, 5) << "an unknown month leaves the month";
    // The real build date differs from build to build, so only its bounds can be checked.
    GetBuildDate(&y, &mo, &d, &h, &mi, &s);
    EXPECT_GE(y, 2024);
    EXPECT_TRUE(mo >= 1 && mo <= 12);
}

TEST_F(Helpers, NavigationSpeechVolumeGoesToTheWaveDriverOnce) {
    auto wave = RegisterWaveDriver();
    // Has to come before EnableNaviSpeech, since the refusal depends on speech not being enabled
    // yet.
    EXPECT_EQ(SetNaviSpeechLevel(1), 0) << "speech not enabled";
    EnableNaviSpeech(1, 1);
    ASSERT_EQ(wave->Messages().size(), 1u);
    WavMessage m = wave->Messages()[0];
    EXPECT_EQ(m.uMsg, 501u);
    EXPECT_EQ(m.dwParam1, 0xFFFFFFFFu);
    EXPECT_EQ(m.dwParam2, 1u);
    // A value equal to the last one sent is answered with 0 and causes no driver message, so 0
    // here does not mean that the driver failed.
    EXPECT_EQ(SetNativeNaviSpeechVolume(0xFFFFFFFF), 0) << "the value already sent";
    EXPECT_EQ(wave->Messages().size(), 1u);
    EXPECT_EQ(SetNaviSpeechLevel(1), 1);
    // Level 1 puts 0xCCCC in each 16-bit half, four fifths of the full 0xFFFF.
    EXPECT_EQ(wave->NaviVolume(), 0xCCCCCCCCu);
    EXPECT_EQ(SetNaviSpeechLevel(0), 1);
    EXPECT_EQ(wave->NaviVolume(), 0u);
    EXPECT_EQ(wave->OpenCount(), 1) << "opened once for the process";
    // enable sends 0x893D (1, 0) first; disable sends (0, 0) last.
    g_seen.clear();
    EnableNaviSpeech(0, 1);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().msg, static_cast<UINT>(WM_SPEECH_ENABLE));
    EXPECT_EQ(g_seen.back().w, 0u);
    plat::UnregisterStreamDriver(u"WAV1:");
}

TEST_F(Helpers, MissingWaveDriverIsLoggedOnceAndNeverRetried) {
    plat::UnregisterStreamDriver(u"WAV1:");
    plat::LogCapture log;
    EXPECT_EQ(SetNativeNaviSpeechVolume(5), 0);
    EXPECT_TRUE(log.Contains("Fail to open wav driver"));
    // The driver exists from here on, but the failed open is remembered and it is not opened. The
    // value 6 differs from 5, so the refusal cannot be the check for a repeated value. SetUp's
    // reset is what lets this test start without a handle from an earlier one.
    auto wave = RegisterWaveDriver();
    EXPECT_EQ(SetNativeNaviSpeechVolume(6), 0);
    EXPECT_EQ(wave->OpenCount(), 0);
    plat::UnregisterStreamDriver(u"WAV1:");
}

// The results follow ExtEscape: 0 for an escape nobody supports, positive for success and negative
// for an error. The handler is global, so it is removed before the test as well as after it.
TEST(PixelClock, EscapesOfTheDisplayDriver) {
    plat::SetDisplayEscapeHandler(nullptr);
    DWORD v = 0;
    EXPECT_EQ(SetPixelClock(30000000), 0) << "no driver: not supported";
    EXPECT_EQ(GetPixelClock(&v), 0);
    auto display = InstallDisplayDriver();
    EXPECT_EQ(GetPixelClock(&v), 1);
    EXPECT_EQ(v, CDisplayDriver::kDefaultPixelClock);
    EXPECT_EQ(SetPixelClock(29500000), 1);
    EXPECT_EQ(GetPixelClock(&v), 1);
    EXPECT_EQ(v, 29500000u);
    EXPECT_EQ(display->SetCount(), 1);
    EXPECT_LT(SetPixelClock(0), 0) << "the driver refuses a zero clock";
    plat::SetDisplayEscapeHandler(nullptr);
}

} // namespace
