// The ARM update page on the virtual unit: the boot logo from logo.bmp into the update driver and
// the car-logo pictures, the package flow with its progress, and the soft reset asked of the UI
// window after each step, timed on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppConfigProxy.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "devices/update/PanelUpdateARM.h"
#include "devices/update/UpdatePackageFormat.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Driver.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "sim/OemDataDriver.h"
#include "sim/drivers/UpdDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Global because a window procedure has no fixture to write to. An entry is added when UiProc
// handles the message, so a posted one appears only after the queue has been run.
std::vector<std::pair<UINT, WPARAM>> g_posted; // what the page asked of the UI window
// Null outside a test, in which case UiProc skips reading the logo name.
CSettingsStore* g_settings = nullptr;
std::u16string g_logoAtRestart; // strLogoName when the restart was handled
DWORD g_uiThread = 0;
// One recorded message handled on another thread leaves this set for the rest of the run.
bool g_restartOffUiThread = false;

// Two kinds of message are recorded and go no further; the rest get the default handling. The
// window belongs to the test's thread, so the thread check shows whether a handler ran elsewhere.
LRESULT UiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_POWER_OPERATION || m == WM_SHOW_MESSAGE_BOX) {
        g_posted.emplace_back(m, w);
        if (m == WM_POWER_OPERATION && g_settings) {
            // The setting is read at the very moment the restart is handled. That is what lets a
            // test prove the order of the two, which the final value of the setting could not
            // show.
            const WCHAR* t = g_settings->GetString(Settings::strLogoName).GetText();
            g_logoAtRestart = t ? t : u"";
        }
        if (GetCurrentThreadId() != g_uiThread) g_restartOffUiThread = true;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A bitmap whose pixel (x, y), y counted from the top, is (x, y, x + y[, 0x80]); rows stored
// bottom-up for a positive height. A 32-bit one ends with 2 spare bytes unless exact.
Bytes Bitmap(int w, int h, int bpp, bool exact = false) {
    const int rows = h < 0 ? -h : h, bytes = bpp / 8;
    // Rows are padded to a multiple of 4 bytes. A 24-bit row of 5 pixels has 15 bytes and takes
    // (120 + 31) / 32 * 4 = 16; one of 800 pixels takes exactly 2400.
    const size_t stride = (size_t(bpp) * size_t(w) + 31) / 32 * 4;
    Bytes b(54 + stride * size_t(rows), 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A negative height keeps its bit pattern in the cast, which is how the format marks a
    // top-down image.
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = uint8_t(bpp);
    for (int y = 0; y < rows; ++y) {
        // With a height of 480 the top row, y = 0, lands in stored row 479; with -480 it lands in
        // row 0.
        const size_t row = h > 0 ? size_t(rows - 1 - y) : size_t(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + row * stride + size_t(x) * size_t(bytes)];
            // Values wrap at 256. Pixel (300, 10) becomes 44, 10 and, in the third byte, 310 - 256
            // = 54. A 16-bit pixel has room for the first two bytes only.
            p[0] = uint8_t(x), p[1] = uint8_t(y);
            if (bytes >= 3) p[2] = uint8_t(x + y);
            if (bytes == 4) p[3] = 0x80;
        }
    }
    if (bpp == 32 && !exact) b.resize(b.size() + 2); // the two bytes the loader drops from 32-bit bitmaps
    // Written after the resize, so the size in the header includes the spare bytes.
    put32(2, uint32_t(b.size()));
    return b;
}

// What the boot loader must receive: 32-bit pixels, top row first.
Bytes Raw(int w, int rows, int bpp) {
    Bytes out(size_t(w) * size_t(rows) * 4, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
            p[3] = bpp == 32 ? 0x80 : 0;
        }
    return out;
}

// A test can call the logo step directly on its own thread, or start the page's update thread and
// move it along with the virtual clock. Either way the page's posted messages wait in the queue
// until Restarts runs it, so the moment of that call decides when settings are written and
// restarts are counted.
class UpdateARMPage : public ::testing::Test {
  protected:
    // The order counts. The temporary unit comes first because the OEM driver keeps its state in
    // it, and both drivers and the log hook must be in place before Initialize, which opens the
    // devices and logs their handles.
    void SetUp() override {
        plat::UseVirtualClock(1000);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::SetVolumePresent(u"USB Disk", true);
        ScreenMetrics::SetForTesting(800, 480);
        m_oem = RegisterOemDataDriver(m_unit->Host("state"));
        m_upd = sim::RegisterUpdDriver();
        plat::SetLogHook([this](const std::string& l) { m_log.push_back(l); });
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = UiProc;
            wc.lpszClassName = u"UpdateArmUi";
            RegisterClass(&wc);
            registered = true;
        }
        m_hwnd = CreateWindow(u"UpdateArmUi", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_hUIWnd = m_hwnd; // the message box goes through the UI window
        g_posted.clear();
        m_settings = std::make_unique<CSettingsStore>();
        g_settings = m_settings.get();
        // The fixture's thread owns the window, so it plays the part of the UI thread.
        g_uiThread = GetCurrentThreadId();
        g_logoAtRestart.clear();
        m_skin = std::make_unique<CSkinGL>(nullptr, m_settings.get());
        m_page = std::make_unique<CPanelUpdateARM>();
        ASSERT_TRUE(m_page->Initialize(0x130000, nullptr, m_skin.get(), nullptr, m_hwnd, nullptr, nullptr,
                                       nullptr, 0));
    }
    // The page goes first, as it uses the skin, the settings and the window. g_settings is cleared
    // before the store is freed, so that UiProc cannot reach a store that is gone.
    void TearDown() override {
        m_page.reset();
        g_settings = nullptr;
        g_hUIWnd = nullptr;
        plat::SetLogHook(nullptr);
        if (m_hwnd) DestroyWindow(m_hwnd);
        m_skin.reset();
        m_settings.reset();
        ScreenMetrics::ResetForTesting();
        m_unit.reset();
        plat::UseRealClock();
    }
    // Creates or replaces the file but not its folder, which must exist already. The stream closes
    // at the end of the statement, so the page sees the whole file.
    void Put(const std::string& rel, const Bytes& bytes) {
        std::ofstream(m_unit->Host(rel), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    bool Exists(const std::string& rel) const { return std::ifstream(m_unit->Host(rel)).good(); }
    // A file that cannot be opened reads as an empty string.
    std::string Read(const std::string& rel) const {
        std::ifstream in(m_unit->Host(rel), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Logged(const std::string& text) const {
        for (const std::string& l : m_log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Soft resets the UI window received so far.
    int Restarts() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        int n = 0;
        for (const auto& p : g_posted)
            n += p.first == WM_POWER_OPERATION && p.second == 2;
        return n;
    }
    // The third byte tells the two pictures apart once they are copied. The final call makes the
    // page look at the stick again. Passing false does not remove a logo2.jpg that is already
    // there.
    void LogoStick(const Bytes& bmp, bool withLogo2) {
        Put("USB Disk/logo.bmp", bmp);
        Put("USB Disk/logo.jpg", Bytes{0xFF, 0xD8, 1});
        if (withLogo2) Put("USB Disk/logo2.jpg", Bytes{0xFF, 0xD8, 2});
        m_page->OnDeviceChanged();
    }
    // A setting without text gives a null pointer, which is turned into an empty string for
    // comparing.
    std::u16string SettingText(int index) {
        const WCHAR* t = m_settings->GetString(index).GetText();
        return t ? t : u"";
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::shared_ptr<COemDataDriver> m_oem;
    // Kept so that tests can read the calls the driver received and make it fail. A test that
    // registers the driver anew must store the new one here.
    std::shared_ptr<sim::CUpdDriver> m_upd;
    std::vector<std::string> m_log;
    HWND m_hwnd = nullptr;
    std::unique_ptr<CSettingsStore> m_settings;
    std::unique_ptr<CSkinGL> m_skin;
    std::unique_ptr<CPanelUpdateARM> m_page;
};

TEST_F(UpdateARMPage, ScreenSizedLogosReachTheDriverTopRowFirst) {
    // The sign of the height selects the row order, and exact leaves out the two spare bytes after
    // 32-bit pixels. All six must give the driver the same picture, apart from the fourth byte of
    // each pixel.
    const struct {
        const char* what;
        int height, bpp;
        bool exact;
    } rows[] = {{"24-bit bottom-up", 480, 24, false},
                {"24-bit top-down", -480, 24, false},
                {"32-bit bottom-up", 480, 32, false},
                {"32-bit top-down", -480, 32, false},
                {"32-bit bottom-up, nothing after the pixels", 480, 32, true},
                {"32-bit top-down, nothing after the pixels", -480, 32, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        m_upd->Clear();
        g_posted.clear();
        LogoStick(Bitmap(800, r.height, r.bpp, r.exact), false);
        // The step is called directly here, without the update thread, so the test sets the
        // running state itself.
        m_page->SetUpdateStatus(UPDATE_ARM_RUNNING);
        m_page->UpdateLogoProc();
        const Bytes want = Raw(800, 480, r.bpp);
        const auto calls = m_upd->Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(IOCTL_UPD_DOWNLOAD_STARTUP_RAW, calls[0].code);
        EXPECT_EQ(1536000u, calls[0].length);
        // The driver's record is compared by length and checksum, so a single wrong pixel or
        // swapped row shows up.
        EXPECT_EQ(Crc32(0, want.data(), want.size()), calls[0].crc) << "pixels or row order differ";
        EXPECT_EQ(UPDATE_ARM_DONE, m_page->GetUpdateStatus());
        EXPECT_FALSE(Exists("USB Disk/Temp/startup.raw")) << "the temporary file is removed";
        EXPECT_EQ(1, Restarts());
    }
    // Without logo2.jpg, logo.jpg becomes both car logos, and the settings point at them.
    const std::string jpg = Read("USB Disk/logo.jpg");
    EXPECT_EQ(jpg, Read("ResidentFlash/MirevoUI/Car logo/IMAGES/logo.jpg"));
    EXPECT_EQ(jpg, Read("ResidentFlash/MirevoUI/Car logo/IMAGES/logo2.jpg"));
    // Checked after Restarts has run the queue, so names the page posted have been delivered by
    // now.
    EXPECT_EQ(u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg", SettingText(Settings::strLogoName));
    EXPECT_EQ(u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg", SettingText(Settings::strLogoName2));
}

// The update thread never writes the settings: it hands the names to the UI thread, which
// writes and commits them before it handles the restart the thread posts next.
TEST_F(UpdateARMPage, CarLogoSettingsAreWrittenOnTheUiThreadBeforeTheRestart) {
    LogoStick(Bitmap(800, 480, 24), true);
    // A value that differs from the new one, so that a write made too early can be seen.
    m_settings->SetString(Settings::strLogoName, u"\\ResidentFlash\\old.jpg");
    m_page->SetUpdateType(UPDATE_ARM_LOGO); // the update thread runs the logo step
    plat::AdvanceClock(0);                  // ... up to its wait after the step
    ASSERT_TRUE(Logged("Update Car logo [logo2.jpg]"));
    // The step has ended but the queue has not been run, so the old name must still be there.
    EXPECT_EQ(u"\\ResidentFlash\\old.jpg", SettingText(Settings::strLogoName))
        << "nothing written from the update thread";
    // Runs the queue: first the names are stored, then the restart is handled and UiProc takes its
    // copy of the setting.
    EXPECT_EQ(1, Restarts());
    EXPECT_FALSE(g_restartOffUiThread);
    EXPECT_EQ(u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg", g_logoAtRestart)
        << "the names are in before the restart";
    EXPECT_EQ(u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg", SettingText(Settings::strLogoName2));
    // Committed: a fresh store reads them back from the registry.
    CSettingsStore reread;
    ASSERT_TRUE(reread.Load());
    const WCHAR* t = reread.GetString(Settings::strLogoName2).GetText();
    EXPECT_EQ(u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg", std::u16string(t ? t : u""));
    // Takes the update thread past its wait after the step, so that it can be stopped.
    plat::AdvanceClock(1000);
    m_page->StopThreads(5000);
}

TEST_F(UpdateARMPage, LogoNamesPostedForAPageThatIsGoneAreFreed) {
    // A record still queued when the page goes away is freed with its window (ASan would see a leak).
    auto* names = new UpdateArmLogoNames;
    names->bLogo = TRUE;
    ASSERT_TRUE(plat::PostMessageOwned(m_page->GetMessageWindow(), WM_UPDATE_ARM_LOGO_NAMES, 0,
                                       reinterpret_cast<LPARAM>(names),
                                       [](LPARAM l) { delete reinterpret_cast<UpdateArmLogoNames*>(l); }));
    m_page.reset();
    // Runs the queue after the page is gone: the record must not arrive any more, and the setting
    // stays empty.
    Restarts();
    EXPECT_EQ(u"", SettingText(Settings::strLogoName));
}

TEST_F(UpdateARMPage, SecondCarLogoAndOldTifsRemoved) {
    // Put does not create folders, and the old tif has to be there before the step runs.
    std::filesystem::create_directories(m_unit->Host("ResidentFlash/MirevoUI/Car logo/IMAGES"));
    LogoStick(Bitmap(800, 480, 24), true);
    Put("ResidentFlash/MirevoUI/Car logo/IMAGES/logo.tif", Bytes{1});
    m_page->SetUpdateStatus(UPDATE_ARM_RUNNING);
    m_page->UpdateLogoProc();
    // The two pictures differ in their last byte, so these comparisons also show that they were
    // not swapped.
    EXPECT_EQ(Read("USB Disk/logo2.jpg"), Read("ResidentFlash/MirevoUI/Car logo/IMAGES/logo2.jpg"));
    EXPECT_EQ(Read("USB Disk/logo.jpg"), Read("ResidentFlash/MirevoUI/Car logo/IMAGES/logo.jpg"));
    EXPECT_FALSE(Exists("ResidentFlash/MirevoUI/Car logo/IMAGES/logo.tif"));
    EXPECT_TRUE(Logged("Delete logo.tif"));
}

TEST_F(UpdateARMPage, LogosThatCannotBeUsedFailAndStillRestart) {
    // The first two rows have a wrong size, and the height of -479 must be shown as 479. The file
    // without a bitmap's header gets the caption of a missing file. The last row's bitmap is good,
    // so only the driver's refusal makes it fail.
    const struct {
        const char* what;
        Bytes bmp;
        bool driverFails;
        const char16_t* error; // the error caption, or null when none is shown
    } rows[] = {
        {"larger than the screen", Bitmap(1024, 600, 24), false,
         u"Update failed. The logo[1024 x 600] size is incorrect."},
        {"one row short", Bitmap(800, -479, 32), false,
         u"Update failed. The logo[800 x 479] size is incorrect."},
        {"16 bits", Bitmap(800, 480, 16), false, nullptr},
        {"not a bitmap", Bytes{'X', 'Y', 1, 2, 3}, false, u"Update failed.  Logo.bmp do not exist.."},
        {"refused by the driver", Bitmap(800, 480, 24), true, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        m_upd->Clear();
        g_posted.clear();
        // Cleared for each row, because the check for the driver's message also requires that it
        // is absent in the other rows.
        m_log.clear();
        // Only the last row arms this, so no later row has to undo it.
        if (r.driverFails) m_upd->FailIoctl(IOCTL_UPD_DOWNLOAD_STARTUP_RAW);
        LogoStick(r.bmp, false);
        m_page->SetUpdateStatus(UPDATE_ARM_RUNNING);
        m_page->UpdateLogoProc();
        EXPECT_EQ(UPDATE_ARM_FAILED, m_page->GetUpdateStatus());
        // Empty for the refused bitmap too: the driver does not record a call that it fails.
        EXPECT_TRUE(m_upd->Calls().empty());
        EXPECT_EQ(r.driverFails, Logged("DeviceIoControl fail"));
        if (r.error) {
            EXPECT_TRUE(m_page->IsErrorShown());
            EXPECT_EQ(std::u16string(r.error), m_page->GetErrorText().GetText());
        }
        EXPECT_FALSE(Exists("ResidentFlash/MirevoUI/Car logo/IMAGES/logo.jpg")) << "no car logo copied";
        // A failed step changes the title to resource string 231; while an update runs it is
        // string 281.
        EXPECT_EQ(std::u16string(GetResourceString(231)), m_page->GetTitleText().GetText());
        EXPECT_EQ(1, Restarts()) << "a failed logo update restarts the unit too";
    }
}

// Each device that cannot be opened at the start, and an OEM sector that cannot be read, is
// logged with the system's error; only a start with all three logs the handles.
TEST_F(UpdateARMPage, DeviceFailuresAtTheStartAreLoggedWithTheirError) {
    const std::string ok = "MSG:[CPanelUpdateARM::Initialize]: [UPD1=0x";
    EXPECT_TRUE(Logged(ok)) << "the fixture's page found everything";
    // Each row breaks one device, and mend puts it back so that the next row starts with all of
    // them working. The reading fault is set for one read only and needs no mending.
    const struct {
        const char* what;
        std::function<void()> fault, mend;
        std::string line;
    } rows[] = {
        {"no update driver", [] { plat::UnregisterStreamDriver(u"UPD1:"); },
         [this] { m_upd = sim::RegisterUpdDriver(); },
         "ERR:[CPanelUpdateARM::Initialize]: CreateFile [UPD1] failed. err=" +
             std::to_string(ERROR_FILE_NOT_FOUND)},
        {"no OEM-data driver", [] { plat::UnregisterStreamDriver(u"OPD1:"); },
         [this] { m_oem = RegisterOemDataDriver(m_unit->Host("state")); },
         "ERR:[CPanelUpdateARM::Initialize]: CreateFile [OPD1] failed. err=" +
             std::to_string(ERROR_FILE_NOT_FOUND)},
        {"the OEM sector cannot be read", [this] { m_oem->FailNextReads(1, ERROR_READ_FAULT); }, [] {},
         "ERR[CPanelUpdateARM::Initialize] Get whole oemsector failed. err=" +
             std::to_string(ERROR_READ_FAULT)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        m_log.clear();
        r.fault();
        // A second page beside the fixture's, since the devices are opened in Initialize and the
        // fault must be in place before that. It is destroyed at the end of each round.
        CPanelUpdateARM page;
        // A missing device does not make Initialize fail; the trouble shows only in the log.
        ASSERT_TRUE(
            page.Initialize(0x130000, nullptr, m_skin.get(), nullptr, m_hwnd, nullptr, nullptr, nullptr, 0));
        r.mend();
        EXPECT_TRUE(Logged(r.line));
        EXPECT_FALSE(Logged(ok));
    }
}

// The logo step's title is its own; the package shows the status title.
TEST_F(UpdateARMPage, TheLogoStepShowsItsFixedTitle) {
    EXPECT_EQ(u"",
              std::u16string(m_page->GetShownTitle().GetText() ? m_page->GetShownTitle().GetText() : u""))
        << "nothing while idle";
    // Answers the logo step's question with 1 for yes, as 1116 does for the package. No logo files
    // are on the stick, but the title has to appear all the same.
    m_page->HandleControlMSG(1115, 1, 0, nullptr);
    EXPECT_EQ(std::u16string(GetResourceString(281)), m_page->GetTitleText().GetText());
    EXPECT_EQ(u"Update logo", std::u16string(m_page->GetShownTitle().GetText()));
    plat::AdvanceClock(1000);
    // Gives the step up to another 1000 ms, in 100 steps of 10 ms, to return to idle. The package
    // could not be started while the logo step still runs.
    for (int i = 0; i < 100 && m_page->GetUpdateStatus() != UPDATE_ARM_IDLE; ++i)
        plat::AdvanceClock(10);
    ASSERT_EQ(UPDATE_ARM_IDLE, m_page->GetUpdateStatus());
    Put("USB Disk/update.bin", BuildUpdatePackage({{u"EBOOT.nb0", Bytes(1000, 0x5A)}}));
    m_page->OnDeviceChanged();
    m_page->HandleControlMSG(1116, 1, 0, nullptr); // the install waits 1000 ms of the clock first
    // For the package the shown title equals the status title, whereas the logo step showed its
    // own text over the same status title.
    EXPECT_EQ(std::u16string(GetResourceString(281)), std::u16string(m_page->GetShownTitle().GetText()));
}

TEST_F(UpdateARMPage, PackageRunsWithProgressToTheRestart) {
    const Bytes eboot(70000, 0x5A);
    Put("USB Disk/update.bin", BuildUpdatePackage({{u"EBOOT.nb0", eboot}}));
    // Entering the page is enough for it to find the package; no device change is reported here.
    m_page->OnEnterPanel(0, 0, nullptr);
    ASSERT_TRUE(m_page->IsAllEnabled());
    m_page->HandleControlMSG(IDC_UPDATE_ARM_ALL, 1, 0, nullptr);
    ASSERT_EQ(1u, g_posted.size()) << "the confirmation is asked first";
    EXPECT_EQ(UPDATE_ARM_IDLE, m_page->GetUpdateStatus());
    m_page->HandleControlMSG(1116, 2, 0, nullptr); // NO only closes the box
    EXPECT_EQ(UPDATE_ARM_IDLE, m_page->GetUpdateStatus());
    m_page->HandleControlMSG(1116, 1, 0, nullptr);
    // Lets the new update thread run up to its first wait without moving the time.
    plat::AdvanceClock(0);
    EXPECT_EQ(UPDATE_ARM_RUNNING, m_page->GetUpdateStatus());
    EXPECT_EQ(std::u16string(GetResourceString(281)), m_page->GetTitleText().GetText());
    // Cleared so that a second confirmation would stand out, and so that the restarts below are
    // counted from zero.
    g_posted.clear();
    m_page->HandleControlMSG(IDC_UPDATE_ARM_ALL, 1, 0, nullptr);
    EXPECT_TRUE(g_posted.empty()) << "no second update while one runs";
    EXPECT_FALSE(m_page->CanQuit());

    plat::AdvanceClock(1299); // 1000 ms, then the install with its 300 ms before the OEM sector
    EXPECT_EQ(UPDATE_ARM_RUNNING, m_page->GetUpdateStatus());
    // This makes 1300 ms in all: 1000 before the install and 300 within it. One millisecond
    // earlier the update was still running.
    plat::AdvanceClock(1);
    EXPECT_EQ(UPDATE_ARM_DONE, m_page->GetUpdateStatus());
    ASSERT_EQ(1u, m_upd->Calls().size());
    EXPECT_EQ(UPDProxyDownloadEboot, m_upd->Calls()[0].code);
    plat::AdvanceClock(100);
    EXPECT_EQ(UPDATE_ARM_PROGRESS_MAX, m_page->GetProgress()) << "a finished install fills the bar";
    // Together with the 100 ms above this is 2999 ms after the install, one short of the restart.
    plat::AdvanceClock(2899);
    EXPECT_EQ(0, Restarts()) << "the restart comes 3000 ms after the install";
    plat::AdvanceClock(1);
    EXPECT_EQ(1, Restarts());
    // The page turns idle only after a further wait behind the restart, and it cannot be left
    // before that.
    plat::AdvanceClock(1000);
    EXPECT_EQ(UPDATE_ARM_IDLE, m_page->GetUpdateStatus());
    EXPECT_TRUE(m_page->CanQuit());
}

TEST_F(UpdateARMPage, FailedPackagesRestartAfterTenSeconds) {
    // The first package fails at its opening bytes. The second is a proper package with its last
    // 100 bytes cut off, so its header is accepted and the reading of the data fails.
    const struct {
        const char* what;
        Bytes package;
        int error;
    } rows[] = {
        {"bad header", Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 0}, UPDATE_ERR_HEADER},
        {"length past the end",
         [] {
             Bytes p = BuildUpdatePackage({{u"EBOOT.nb0", Bytes(5000, 1)}});
             p.resize(p.size() - 100);
             return p;
         }(),
         UPDATE_ERR_READ},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        g_posted.clear();
        m_upd->Clear();
        Put("USB Disk/update.bin", r.package);
        m_page->OnDeviceChanged();
        // Starts the update directly, without the confirmation that the button asks for.
        m_page->SetUpdateType(UPDATE_ARM_ALL);
        plat::AdvanceClock(1000);
        EXPECT_EQ(UPDATE_ARM_FAILED, m_page->GetUpdateStatus());
        EXPECT_EQ(r.error, m_page->GetUpdateError());
        EXPECT_TRUE(m_upd->Calls().empty());
        EXPECT_LT(m_page->GetProgress(), UPDATE_ARM_PROGRESS_MAX) << "a failure never fills the bar";
        plat::AdvanceClock(8900);
        EXPECT_EQ(0, Restarts());
        // Now 8900 + 1200 = 10100 ms have passed since the failure. The restart must fall between
        // the two checks, which leaves some room around the 10 seconds.
        plat::AdvanceClock(1200);
        EXPECT_EQ(1, Restarts());
        // Lets the update return to idle, so that the next row can start a new one.
        plat::AdvanceClock(1000);
        EXPECT_EQ(UPDATE_ARM_IDLE, m_page->GetUpdateStatus());
    }
}

TEST_F(UpdateARMPage, StickRemovedDuringTheUpdateFailsIt) {
    Put("USB Disk/update.bin", BuildUpdatePackage({{u"EBOOT.nb0", Bytes(5000, 1)}}));
    m_page->OnDeviceChanged();
    m_page->SetUpdateType(UPDATE_ARM_ALL);
    // Halfway through the 1000 ms wait, so the package disappears before the install has begun.
    plat::AdvanceClock(500);
    std::remove(m_unit->Host("USB Disk/update.bin").c_str());
    m_page->OnDeviceChanged();
    // The failure is set by the device change itself; no time has to pass for it.
    EXPECT_EQ(UPDATE_ARM_FAILED, m_page->GetUpdateStatus());
    EXPECT_EQ(UPDATE_ERR_FILE_GONE, m_page->GetUpdateError());
    // At 1100 ms the install would have begun, yet the driver must have received nothing.
    plat::AdvanceClock(600);
    EXPECT_TRUE(m_upd->Calls().empty());
    plat::AdvanceClock(10000);
    EXPECT_EQ(1, Restarts());
    plat::AdvanceClock(1000);
    EXPECT_EQ(UPDATE_ARM_IDLE, m_page->GetUpdateStatus());
}

TEST_F(UpdateARMPage, ButtonsFollowTheStick) {
    m_page->OnDeviceChanged();
    EXPECT_FALSE(m_page->IsAllEnabled());
    EXPECT_FALSE(m_page->IsLogoEnabled());
    // One byte is enough: the buttons depend on which files are present, not on what is in them.
    Put("USB Disk/update.bin", Bytes{1});
    Put("USB Disk/logo.bmp", Bytes{1});
    m_page->OnDeviceChanged();
    EXPECT_TRUE(m_page->IsAllEnabled());
    EXPECT_FALSE(m_page->IsLogoEnabled()) << "logo.jpg is needed as well";
    Put("USB Disk/logo.jpg", Bytes{1});
    m_page->OnDeviceChanged();
    EXPECT_TRUE(m_page->IsLogoEnabled());
}

} // namespace
