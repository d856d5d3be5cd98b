// The camera side of the virtual unit on the virtual clock: the rear-view handshake it speaks and
// the rear picture it shows over the screen until reverse ends.
#include <gtest/gtest.h>

#include <vector>

#include "platform/DDraw.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "sim/RearCamera.h"

namespace {

class RearCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        plat::SetHeadless(true);
        notify = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_NOTIFY");
        feedback = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_FEEDBACK_NOTIFY");
        ASSERT_TRUE(camera.Start());
    }
    void TearDown() override {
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
    std::vector<uint8_t> screen(800 * 480 * 4, 0);
    plat::ComposeOverlaysOnto(screen, 800, 480);
    BYTE want[3];
    sim::CRearCamera::TestPixel(10, 10, camera.FramesShown() - 1, want);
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

TEST_F(RearCamera, WithoutAnAnswerThePictureComesAfterTheWait) {
    plat::LogCapture log;
    camera.SetReverse(true);
    plat::AdvanceClock(sim::CRearCamera::FEEDBACK_WAIT_MS - 1);
    EXPECT_FALSE(camera.PictureShown());
    plat::AdvanceClock(1);
    EXPECT_TRUE(camera.PictureShown());
    EXPECT_TRUE(log.Contains("no rear-view feedback within 2000 ms"));
}

} // namespace
