// The camera side of the virtual unit on the virtual clock: the rear-view handshake it speaks and
// the rear picture it shows over the screen until reverse ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DDraw.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "sim/ControlServer.h"
#include "sim/RearCamera.h"

namespace {

// The tests drive the camera through SetReverse and watch three outputs: the codes it sends with
// the notify event, the overlay picture, and the frame count. Each code is recorded in Requests(),
// and the picture follows either the feedback event or a timeout. Time moves only when a test
// advances the virtual clock, and SettleThreads lets the camera's threads catch up before a result
// is read. The events must exist before Start and outlive Stop, which SetUp and TearDown ensure.
class RearCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        plat::SetHeadless(true);
        // Both events are auto-reset (second argument FALSE) and start unsignalled, so a
        // successful wait uses up the signal and proves a fresh SetEvent.
        notify = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_NOTIFY");
        feedback = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_FEEDBACK_NOTIFY");
        ASSERT_TRUE(camera.Start());
    }
    void TearDown() override {
        // Stopped first, so the camera is no longer running when its events are closed and the
        // clock changes under it.
        camera.Stop();
        CloseHandle(notify);
        CloseHandle(feedback);
        plat::UseRealClock();
    }
    sim::CRearCamera camera;
    HANDLE notify = nullptr;
    HANDLE feedback = nullptr;
};

TEST_F(RearCamera, HandshakeThenThePictureUntilReverseEnds) {
    // Only the difference from this count is checked, so overlays shown by others do not matter.
    const int before = plat::ShownOverlayCount();
    camera.SetReverse(true);
    plat::SettleThreads();
    EXPECT_EQ(camera.Requests(), (std::vector<DWORD>{0x1111}));
    EXPECT_EQ(WaitForSingleObject(notify, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GetEventData(notify), 0x1111u) << "the request code travels as the event data";
    EXPECT_FALSE(camera.PictureShown()) << "it waits for the program's answer";

    SetEvent(feedback);
    plat::SettleThreads();
    EXPECT_TRUE(camera.PictureShown());
    EXPECT_EQ(camera.Requests(), (std::vector<DWORD>{0x1111, 0x2222}));
    EXPECT_EQ(plat::ShownOverlayCount(), before + 1);
    // Four bytes per pixel: the pixel at (10, 10) starts at byte (10 * 800 + 10) * 4 = 32040. The
    // buffer starts at zero, so the picture's colours can only come from composing.
    std::vector<uint8_t> screen(800 * 480 * 4, 0);
    plat::ComposeOverlaysOnto(screen, 800, 480);
    // Fatal on failure, because the next step uses FramesShown() - 1 as a frame index.
    ASSERT_GE(camera.FramesShown(), 1) << "the first frame comes as soon as the port runs";
    BYTE want[3];
    sim::CRearCamera::TestPixel(10, 10, camera.InputFrame(camera.FramesShown() - 1), want);
    EXPECT_NEAR(screen[(10 * 800 + 10) * 4 + 0], want[0], 8) << "the rear picture covers the screen";
    EXPECT_NEAR(screen[(10 * 800 + 10) * 4 + 2], want[2], 8);

    const int frames = camera.FramesShown();
    plat::AdvanceClock(sim::CRearCamera::FRAME_MS * 25);
    EXPECT_EQ(camera.FramesShown(), frames + 25) << "25 frames a second";

    camera.SetReverse(false);
    plat::SettleThreads();
    EXPECT_FALSE(camera.PictureShown());
    EXPECT_EQ(camera.Requests(), (std::vector<DWORD>{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(plat::ShownOverlayCount(), before);
}

// unitctl camera system / signal: the frames follow the colour system's rate; no signal, no frames;
// the decoder's status the program's video window reads follows too.
TEST_F(RearCamera, ColourSystemAndSignalOfTheCameraInput) {
    camera.SetReverse(true);
    plat::SettleThreads();
    SetEvent(feedback);
    plat::SettleThreads();
    ASSERT_TRUE(camera.PictureShown());
    std::string reply;
    // The rows run in order on one camera and build on each other: "signal on" expects 25 frames
    // and system 5 again because the row before last chose them.
    struct Case {
        std::vector<std::string> args;
        int frames; // in one second
        // The high word carries the colour system and the low word is 2 while there is a signal;
        // system 5 gives 0x50002. Without a signal the high word is 255 and the low word 0.
        DWORD status;
    };
    const Case cases[] = {{{"system", "1"}, 30, (1u << 16) | 2u},
                          {{"system", "5"}, 25, (5u << 16) | 2u},
                          {{"signal", "off"}, 0, 255u << 16},
                          {{"signal", "on"}, 25, (5u << 16) | 2u}};
    for (const Case& c : cases) {
        ASSERT_EQ(sim::RunCameraCommand(camera, c.args, &reply), sim::CTL_OK) << reply;
        plat::AdvanceClock(100); // the period already running ends
        const int before = camera.FramesShown();
        plat::AdvanceClock(1000);
        // One frame of tolerance, since 1000 ms is not a whole number of periods at 30 frames a
        // second.
        EXPECT_NEAR(camera.FramesShown() - before, c.frames, 1) << c.args[0] << " " << c.args[1];
        IDirectDraw* dd = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        IDDVideoPortContainer* vpc = nullptr;
        ASSERT_EQ(dd->QueryInterface(IID_IDDVideoPortContainer, reinterpret_cast<void**>(&vpc)), S_OK);
        DDVIDEOPORTDESC d{};
        d.dwSize = sizeof(d);
        d.dwFieldWidth = 720;
        d.dwFieldHeight = 480;
        d.VideoPortType.guidTypeID = DDVPTYPE_CCIR656;
        IDirectDrawVideoPort* port = nullptr;
        ASSERT_EQ(vpc->CreateVideoPort(DDVPCREATE_VIDEOONLY, &d, &port, nullptr), DD_OK);
        DWORD status = 0;
        EXPECT_EQ(port->GetVideoSignalStatus(&status), DD_OK);
        EXPECT_EQ(status, c.status);
        port->Release();
        vpc->Release();
        dd->Release();
    }
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"system", "8"}, std::vector<std::string>{"system", "x"},
          std::vector<std::string>{"signal", "maybe"}})
        EXPECT_EQ(sim::RunCameraCommand(camera, bad, &reply), sim::CTL_USAGE) << bad[0] << " " << bad[1];
    // Still 5 from the second row, so the refused commands changed nothing.
    EXPECT_EQ(camera.Input().ColorSystem(), 5);
}

TEST_F(RearCamera, WithoutAnAnswerThePictureComesAfterTheWait) {
    plat::LogCapture log;
    camera.SetReverse(true);
    // One millisecond short of the limit and then exactly on it, which pins the moment the picture
    // appears. Nothing sets the feedback event in this test.
    plat::AdvanceClock(sim::CRearCamera::FEEDBACK_WAIT_MS - 1);
    EXPECT_FALSE(camera.PictureShown());
    plat::AdvanceClock(1);
    EXPECT_TRUE(camera.PictureShown());
    EXPECT_TRUE(log.Contains("no rear-view feedback within 2000 ms"));
}

} // namespace
