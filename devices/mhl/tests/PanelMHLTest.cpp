// The phone mirroring page against the virtual unit's "MHL1:" driver: link statuses, the control
// codes sent on entry, exit and first frame, and the page's picture decisions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "core/UnitFiles.h"
#include "devices/display/VideoWindow.h"
#include "devices/mhl/PanelMHL.h"
#include "devices/tests/ClockTicker.h"
#include "devices/tests/PageSkin.h"
#include "platform/DDraw.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "sim/drivers/MhlDriver.h"

namespace {

// The page with its picture recorded instead of shown.
class TestMHL : public CPanelMHL {
  public:
    std::vector<std::string> video;
    bool running = false;
    bool transitionDone = true;
    void Activate(BOOL active) { m_bActive = active; }

  protected:
    BOOL IsVideoRunning() override { return running; }
    void StartVideo() override {
        video.push_back("start");
        running = true;
    }
    void StopVideo() override {
        video.push_back("stop");
        running = false;
    }
    BOOL IsTransitionDone() override { return transitionDone; }
};

std::string Hex(DWORD v) {
    char b[16];
    snprintf(b, sizeof b, "%08x", v);
    return b;
}

std::string Text(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

class PanelMHLTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_NO_FATAL_FAILURE(devtest::LoadPageSkin(m_gl, m_skin, m_text));
        m_driver = sim::RegisterMhlDriver();
        m_page = std::make_unique<TestMHL>();
        ASSERT_TRUE(m_page->Initialize(0x80000, nullptr, m_skin.get(), &m_text, nullptr, nullptr, nullptr,
                                       nullptr, 0));
        m_page->Activate(TRUE);
    }
    void TearDown() override {
        m_page.reset();
        plat::UnregisterStreamDriver(u"MHL1:");
    }
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    gltest::GlTestContext m_gl;
    std::unique_ptr<CSkinGL> m_skin;
    CTextGL m_text;
    std::shared_ptr<sim::CMhlDriver> m_driver;
    std::unique_ptr<TestMHL> m_page;
};

using Codes = std::vector<DWORD>;

// Each status gives its text; connected hides Cancel and starts the picture, every other status
// stops it. Data whose high half is not 1 is ignored.
TEST_F(PanelMHLTest, StatusesSetTheTextCancelAndPicture) {
    struct Case {
        DWORD data;
        int status;
        const char* text;
        bool video;
    } cases[] = {
        {0x0001000A, 10, "Connected", true},
        {0x00010004, 4, "Waiting Device...", false},
        {0x0001000A, 10, "Connected", true},
        {0x00010000, 0, "Connect Device With MHL or HDMI Cable.", false},
        {0x00010005, 5, "Connect Device With MHL or HDMI Cable.", false},
        {0x00010007, 7, "Connecting...", false},
        {0x0002000A, 7, "Connecting...", false},
        {0x0000000A, 7, "Connecting...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.data));
        m_page->OnMHLNotify(c.data);
        m_page->Render();
        EXPECT_EQ(m_page->GetStatus(), c.status);
        EXPECT_EQ(Text(m_page->GetStatusText()), c.text);
        EXPECT_EQ(m_page->IsCancelShown(), !c.video);
        EXPECT_EQ(m_page->running, c.video);
    }
    EXPECT_EQ(m_page->video, (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

// The picture starts only once the page's transition is done and the page is active.
TEST_F(PanelMHLTest, PictureWaitsForTheTransitionAndAnActivePage) {
    m_page->SetStatus(10);
    m_page->transitionDone = false;
    m_page->Render();
    m_page->transitionDone = true;
    m_page->Activate(FALSE);
    m_page->Render();
    EXPECT_TRUE(m_page->video.empty());
    m_page->Activate(TRUE);
    m_page->Render();
    m_page->Render();
    EXPECT_EQ(m_page->video, std::vector<std::string>{"start"}) << "started once";
}

// "MHL1:" is tried on every frame until it opens; then it is initialised and started, once.
TEST_F(PanelMHLTest, DeviceOpenIsRetriedEveryFrameUntilItOpens) {
    m_driver->SetAvailable(false);
    m_page->transitionDone = false;
    m_page->Render();
    EXPECT_EQ(m_driver->FailedOpens(), 0) << "not before the transition is done";
    m_page->transitionDone = true;
    for (int i = 0; i < 3; ++i)
        m_page->Render();
    EXPECT_EQ(m_driver->FailedOpens(), 3);
    EXPECT_FALSE(m_page->IsDeviceOpened());
    m_page->StartMHL(); // no handle: nothing sent
    m_driver->SetAvailable(true);
    m_page->Render();
    m_page->Render();
    EXPECT_TRUE(m_page->IsDeviceOpened());
    EXPECT_EQ(m_driver->OpenCount(), 1);
    EXPECT_EQ(m_driver->Codes(), (Codes{sim::IOCTL_MHL_INIT, sim::IOCTL_MHL_START}));
}

// Entry starts mirroring, exit stops it and the picture.
TEST_F(PanelMHLTest, EnterStartsAndQuitStopsMirroring) {
    m_page->Render(); // opens
    plat::UseVirtualClock(5000);
    m_page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(m_page->GetEnterTime(), 5000u);
    plat::UseRealClock();
    m_page->SetStatus(10);
    m_page->Render();
    ASSERT_TRUE(m_page->running);
    m_page->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(m_page->running);
    EXPECT_EQ(m_driver->Codes(),
              (Codes{sim::IOCTL_MHL_INIT, sim::IOCTL_MHL_START, sim::IOCTL_MHL_START, sim::IOCTL_MHL_STOP}));
}

// The unit side: each command raises the notification with its status; bad ones are refused.
TEST_F(PanelMHLTest, UnitCommandsRaiseTheNotification) {
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, u"EVT_MHL_NOTIFICATION");
    ASSERT_NE(ev, nullptr);
    struct Case {
        std::vector<std::string> args;
        int rc;
        DWORD data;
    } cases[] = {
        {{"connect"}, 0, 0x0001000A},
        {{"disconnect"}, 0, 0x00010000},
        {{"status", "4"}, 0, 0x00010004},
        {{"status", "5"}, 0, 0x00010005},
        {{"status", "10"}, 0, 0x0001000A},
        {{"status", "3"}, 2, 0},
        {{"status", "x"}, 2, 0},
        {{"status"}, 2, 0},
        {{}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        SetEventData(ev, 0xDEAD);
        std::string reply;
        EXPECT_EQ(sim::RunMhlCommand(*m_driver, c.args, &reply), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
            EXPECT_EQ(GetEventData(ev), c.data);
        } else {
            EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_EQ(GetEventData(ev), 0xDEADu);
        }
    }
    CloseHandle(ev);
}

// ---- the picture through the application's camera video window ----

// The page as the program has it, only its transition taken as done.
class VideoMHL : public CPanelMHL {
  public:
    void Activate(BOOL active) { m_bActive = active; }

  protected:
    BOOL IsTransitionDone() override { return TRUE; }
};

class PanelMHLVideoTest : public PanelMHLTest {
  protected:
    void SetUp() override {
        PanelMHLTest::SetUp();
        plat::UseVirtualClock(1000);
        plat::SetVideoInputSignal(true, 0);
        ASSERT_TRUE(m_window.Initialize(nullptr, nullptr));
        m_video = std::make_unique<VideoMHL>();
        m_video->SetVideoWindow(&m_window);
        ASSERT_TRUE(m_video->Initialize(0x80000, nullptr, m_skin.get(), &m_text, nullptr, nullptr, nullptr,
                                        nullptr, 0));
        m_video->Activate(TRUE);
    }
    void TearDown() override {
        {
            devtest::ClockTicker ticker(5);
            m_window.StopVideo();
            m_video.reset();
        }
        plat::UseRealClock();
        PanelMHLTest::TearDown();
    }
    // The video window pauses on the platform clock before it shows its overlay: the clock moves
    // on from another thread while the page's call waits.
    void Run(const std::function<void()>& fn) {
        devtest::ClockTicker ticker(5);
        fn();
    }
    // The share of the screen the overlay paints red over a black UI.
    double RedShare() {
        std::vector<uint8_t> screen(800u * 480u * 4u, 0);
        plat::ComposeOverlaysOnto(screen, 800, 480);
        size_t red = 0;
        for (size_t i = 0; i < screen.size(); i += 4)
            red += screen[i] > 240 && screen[i + 1] < 16 && screen[i + 2] < 16 ? 1 : 0;
        return static_cast<double>(red) / (800.0 * 480.0);
    }
    CVideoWindow m_window;
    std::unique_ptr<VideoMHL> m_video;
};

// Connected: the mirroring input runs full screen through the video port and the overlay shows
// the phone's picture over the whole screen; any other status stops it.
TEST_F(PanelMHLVideoTest, ConnectedShowsTheMirroredPictureFullScreen) {
    Run([&] { m_video->OnEnterPanel(0, 0, nullptr); });
    EXPECT_EQ(m_window.DisplayMode(), 0) << "entry sets full screen";
    m_video->Render(); // opens "MHL1:"
    EXPECT_FALSE(m_window.IsStarted()) << "no picture before the link is connected";
    EXPECT_EQ(plat::RunningVideoPorts(), 0);

    const int started0 = plat::VideoPortsStarted();
    m_video->OnMHLNotify(0x0001000A);
    Run([&] { m_video->Render(); });
    ASSERT_TRUE(m_window.IsStarted());
    EXPECT_EQ(m_window.VideoInput(), CVideoWindow::INPUT_MIRROR);
    EXPECT_EQ(plat::RunningVideoPorts(), 1);
    DDVIDEOPORTDESC d{};
    ASSERT_TRUE(plat::LastVideoPortDesc(&d));
    EXPECT_TRUE(d.VideoPortType.guidTypeID == DDVPTYPE_CCIR656) << "the camera's connection carries it";
    const std::vector<uint16_t> red(720u * 480u, 0xF800);
    ASSERT_TRUE(plat::DeliverVideoFrame(red.data(), 720, 480));
    EXPECT_GT(RedShare(), 0.99);
    Run([&] { m_video->Render(); });
    EXPECT_EQ(plat::VideoPortsStarted(), started0 + 1) << "started once";

    m_video->OnMHLNotify(0x00010004); // waiting: the picture goes
    EXPECT_FALSE(m_window.IsStarted());
    EXPECT_EQ(plat::RunningVideoPorts(), 0);
    EXPECT_LT(RedShare(), 0.01);
    m_video->Render();
    EXPECT_TRUE(m_video->IsCancelShown());
}

TEST_F(PanelMHLVideoTest, LeavingWhileConnectedStopsThePictureAndTheLink) {
    Run([&] { m_video->OnEnterPanel(0, 0, nullptr); });
    m_video->Render();
    m_video->OnMHLNotify(0x0001000A);
    Run([&] { m_video->Render(); });
    ASSERT_TRUE(m_window.IsStarted());
    Run([&] { m_video->OnQuitPanel(0, 0, nullptr); });
    EXPECT_FALSE(m_window.IsStarted());
    EXPECT_EQ(plat::ShownOverlayCount(), 0);
    ASSERT_FALSE(m_driver->Codes().empty());
    EXPECT_EQ(m_driver->Codes().back(), sim::IOCTL_MHL_STOP);
}

} // namespace
