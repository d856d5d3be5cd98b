// The picture viewer: fitting, zoom, pan and rotation over picture shapes; swipes, taps and the
// slide show on the virtual clock; the library's walk; storage removal; hostile pictures; pinch
// packets from the virtual unit's touch driver; reference images of the page.
#include "media/tests/PictureFixture.h"

#include <algorithm>
#include <cmath>

#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "media/tests/LibraryLayoutCheck.h"
#include "sim/TouchDriver.h"

using namespace picturetest;

namespace {

constexpr BYTE kDown = TOUCH_TYPE_PRESS, kMove = TOUCH_TYPE_CONTACT, kUp = TOUCH_TYPE_RELEASE;

// The picture's place on the screen.
float PosX(const CPanelImageMain& m) {
    return m.GetImage()->GetCurrentTransform().tx;
}
float PosY(const CPanelImageMain& m) {
    return m.GetImage()->GetCurrentTransform().ty;
}

// Pixels 0xRRGGBBAA within a JPEG's tolerance per channel.
::testing::AssertionResult Near(uint32_t expected, uint32_t actual) {
    for (int shift = 8; shift < 32; shift += 8) {
        const int a = int((expected >> shift) & 0xFF), b = int((actual >> shift) & 0xFF);
        if (std::abs(a - b) > 24)
            return ::testing::AssertionFailure()
                   << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(PictureTest, FitZoomPanAndRotationOverPictureShapes) {
    struct Row {
        const char* what;
        int w, h;
        bool jpeg;
        float fit;        // the fitted scale
        float rotatedFit; // fitted again after a quarter turn
    };
    const Row rows[] = {
        {"wide 1600 x 960", 1600, 960, false, 0.5f, 0.3f},
        {"tall 300 x 900", 300, 900, false, 480.0f / 900.0f, 800.0f / 900.0f},
        {"tiny 16 x 8", 16, 8, false, 1.0f, 1.0f},
        {"smaller than the screen 400 x 300", 400, 300, false, 1.0f, 1.0f},
        {"beyond the texture 2000 x 1200", 2000, 1200, false, 0.4f, 0.24f},
        {"camera photo 4000 x 3000", 4000, 3000, true, 0.16f, 480.0f / 4000.0f},
    };
    MakePages({8});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string name = std::string("shape_") + std::to_string(r.w) + "x" + std::to_string(r.h);
        const std::u16string path =
            r.jpeg ? Put(name + ".jpg", JpegBytes(Quadrants(r.w, r.h), 70)) : PutPng(name + ".png", r.w, r.h);
        ASSERT_EQ(1, m_main->ShowImage(path.c_str()));
        ASSERT_TRUE(m_main->IsReady());
        EXPECT_EQ(name, U8(m_main->GetTitleBar().GetCaption()));
        EXPECT_EQ(std::to_string(r.w) + " x " + std::to_string(r.h),
                  U8(m_main->GetTitleBar().GetSubCaption()));
        // The texture never goes beyond its limit, whatever the picture's size.
        EXPECT_LE(m_main->GetImage()->GetWidth(), CPanelImageMain::kTextureLimit);
        EXPECT_LE(m_main->GetImage()->GetHeight(), CPanelImageMain::kTextureLimit);
        EXPECT_NEAR(r.fit, m_main->GetScale(), 1e-4);
        EXPECT_NEAR(r.w * r.fit, m_main->GetShownWidth(), 1.0);
        EXPECT_NEAR(r.h * r.fit, m_main->GetShownHeight(), 1.0);
        EXPECT_FALSE(m_main->IsPanning());

        // Zoom limit: 3.0 at most, then back down to the fit.
        for (int i = 0; i < 80; ++i)
            m_main->ZoomOut();
        EXPECT_FLOAT_EQ(3.0f, m_main->GetScale());
        EXPECT_TRUE(m_main->IsPanning());
        EXPECT_NEAR(r.w * 3.0f, m_main->GetShownWidth(), 2.0);

        // Pan: the picture follows the finger until its edge meets the screen's edge.
        const float maxX = std::max(0.0f, (r.w * 3.0f - 800) / 2),
                    maxY = std::max(0.0f, (r.h * 3.0f - 480) / 2);
        Touch(kDown, 400, 240);
        Touch(kMove, 430, 220);
        EXPECT_NEAR(std::min(30.0f, maxX), PosX(*m_main), 0.5);
        EXPECT_NEAR(std::min(20.0f, maxY), PosY(*m_main), 0.5);
        Touch(kMove, 790, 90);
        EXPECT_NEAR(std::min(390.0f, maxX), PosX(*m_main), 0.5);
        EXPECT_NEAR(std::min(150.0f, maxY), PosY(*m_main), 0.5);
        Advance(300);
        Touch(kUp, 790, 90);

        for (int i = 0; i < 80 && m_main->IsPanning(); ++i)
            m_main->ZoomIn();
        EXPECT_FALSE(m_main->IsPanning());
        EXPECT_NEAR(r.w * r.fit, m_main->GetShownWidth(), 1.0);
        EXPECT_EQ(0.0f, PosX(*m_main));

        // A quarter turn fits the turned picture; the angle runs 90, 180, 270, 360, 0.
        const float angles[5] = {90, 180, 270, 360, 0};
        for (int i = 0; i < 5; ++i) {
            m_main->HandleControlMSG(CPanelImageMain::IDC_ROTATE, NOTIFY_CLICK, 0, nullptr);
            EXPECT_EQ(angles[i], m_main->GetRotation()) << "turn " << i + 1;
            const bool quarter = i == 0 || i == 2;
            const float fit = quarter ? r.rotatedFit : r.fit;
            EXPECT_NEAR((quarter ? r.h : r.w) * fit, m_main->GetShownWidth(), 1.0) << "turn " << i + 1;
            EXPECT_NEAR((quarter ? r.w : r.h) * fit, m_main->GetShownHeight(), 1.0) << "turn " << i + 1;
            EXPECT_LE(m_main->GetShownWidth(), 800.5f);
            EXPECT_LE(m_main->GetShownHeight(), 480.5f);
        }
    }
}

TEST_F(PictureTest, ZoomStepsSliderAndRequestsWithoutAPicture) {
    MakePages({8});
    {
        plat::LogCapture log;
        m_main->ZoomIn();
        m_main->ZoomOut();
        EXPECT_TRUE(log.Contains("ERR:[CPanelImageMain::ZoomIn] Not ready"));
        EXPECT_TRUE(log.Contains("ERR:[CPanelImageMain::ZoomOut] Not ready"));
    }
    const std::u16string path = PutPng("small.png", 400, 300);
    ASSERT_EQ(1, m_main->ShowImage(path.c_str()));
    for (int i = 0; i < 7; ++i)
        m_main->ZoomOut();
    EXPECT_NEAR(1.35f, m_main->GetScale(), 1e-5);
    for (int i = 0; i < 6; ++i)
        m_main->ZoomIn();
    EXPECT_NEAR(1.05f, m_main->GetScale(), 1e-5);
    EXPECT_TRUE(m_main->IsPanning());
    m_main->ZoomIn();
    EXPECT_FLOAT_EQ(1.0f, m_main->GetScale());
    EXPECT_FALSE(m_main->IsPanning());

    // The slider: 20 is 3.0, 0 fits again; the gesture codes zoom too.
    m_main->HandleControlMSG(CPanelImageMain::IDC_ZOOM, NOTIFY_VALUE_CHANGED, 20, nullptr);
    EXPECT_FLOAT_EQ(3.0f, m_main->GetScale());
    EXPECT_TRUE(m_main->IsPanning());
    EXPECT_TRUE(m_main->IsInfoShown());
    EXPECT_NEAR(1200.0f, m_main->GetShownWidth(), 1.0);
    m_main->HandleControlMSG(CPanelImageMain::IDC_ZOOM, NOTIFY_VALUE_CHANGED, 0, nullptr);
    EXPECT_FALSE(m_main->IsPanning());
    EXPECT_NEAR(400.0f, m_main->GetShownWidth(), 1.0);
    m_main->OnGestureMsg(73);
    EXPECT_NEAR(1.05f, m_main->GetScale(), 1e-5);
    m_main->OnGestureMsg(72);
    EXPECT_FALSE(m_main->IsPanning());
    m_main->OnGestureMsg(52);
    m_main->OnGestureMsg(60);
    EXPECT_EQ((std::vector<Switch>{{1, -1, 3}, {17, 1, 2}}), Switches());
}

TEST_F(PictureTest, SwipesStepAtTheirThresholdAndTapsToggleTheControls) {
    for (const char* n : {"a.png", "b.png", "c.png"})
        PutPng(std::string("pics/") + n, 200, 100);
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(3, m_lib->GetPictureList().GetItemCount());
    ASSERT_EQ(1, SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, 1)); // b
    struct Row {
        const char* what;
        int distance;
        std::u16string shown; // the picture after the swipe
        bool step;
    };
    const Row rows[] = {
        {"250 px right snaps back", 250, u"b", false},
        {"251 px right shows the next picture", 251, u"c", true},
        {"-250 px snaps back", -250, u"c", false},
        {"251 px left shows the previous picture", -251, u"b", true},
        {"a short move is no swipe", 40, u"b", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Commands().clear();
        const int x0 = r.distance > 0 ? 200 : 600;
        Touch(kDown, x0, 240);
        Advance(300); // no tap
        Touch(kMove, x0 + r.distance / 2, 240);
        Touch(kMove, x0 + r.distance, 240);
        EXPECT_EQ(std::abs(r.distance) < 50 ? 0 : r.distance, m_main->GetSwipeDistance());
        Touch(kUp, x0 + r.distance, 240);
        EXPECT_EQ(r.step ? (r.distance > 0 ? 1500.0f : -1500.0f) : 0.0f, PosX(*m_main));
        Advance(200);
        EXPECT_EQ(r.step ? 1u : 0u, Commands().size());
        EXPECT_EQ(U8(r.shown.c_str()), U8(m_main->GetTitleBar().GetCaption()));
        EXPECT_EQ(0.0f, PosX(*m_main));
        EXPECT_EQ(0, m_main->GetSwipeDistance());
    }

    // Taps: in the picture they hide the controls, then show them; the bottom band keeps them.
    ASSERT_TRUE(m_main->AreControlsShown());
    Touch(kDown, 400, 400);
    Touch(kUp, 400, 400);
    EXPECT_TRUE(m_main->AreControlsShown());
    Advance(400);
    Touch(kDown, 400, 240);
    Touch(kUp, 400, 240);
    EXPECT_FALSE(m_main->AreControlsShown());
    Advance(400);
    Touch(kDown, 400, 240);
    Touch(kUp, 400, 240);
    EXPECT_TRUE(m_main->AreControlsShown());
    // Shown controls go after 5 s without use.
    Advance(5100);
    Clear();
    m_main->Render();
    EXPECT_FALSE(m_main->AreControlsShown());
}

TEST_F(PictureTest, DoubleTapFitsOnlyInsideTheBandAndWithinTheTime) {
    MakePages({8});
    const std::u16string path = PutPng("p.png", 400, 300);
    ASSERT_EQ(1, m_main->ShowImage(path.c_str()));
    struct Row {
        const char* what;
        int y1, y2, dx;
        DWORD gapMs; // second down after the first
        bool fits;
    };
    const Row rows[] = {
        {"two taps 200 ms apart", 240, 240, 0, 200, true},
        {"299 ms is still a double tap", 240, 240, 10, 299, true},
        {"300 ms is not", 240, 240, 0, 300, false},
        {"50 px apart is not", 240, 240, 50, 100, false},
        {"in the top band (y 84)", 84, 84, 0, 100, false},
        {"at the top edge of the band (y 85)", 85, 85, 0, 150, true},
        {"below the band (y 380)", 380, 380, 0, 100, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Advance(1000);
        m_main->HandleControlMSG(CPanelImageMain::IDC_ZOOM, NOTIFY_VALUE_CHANGED, 10, nullptr);
        ASSERT_FLOAT_EQ(2.0f, m_main->GetScale());
        Clicks();
        Touch(kDown, 400, r.y1);
        Advance(50);
        Touch(kUp, 400, r.y1);
        Advance(r.gapMs - 50);
        Touch(kDown, 400 + r.dx, r.y2);
        EXPECT_EQ(r.fits, !m_main->IsPanning());
        EXPECT_FLOAT_EQ(r.fits ? 1.0f : 2.0f, m_main->GetScale());
        EXPECT_EQ(r.fits ? 0 : 10, m_main->GetZoomValue());
        EXPECT_EQ(r.fits ? 1 : 0, Clicks());
        Advance(50);
        Touch(kUp, 400 + r.dx, r.y2);
        // A third tap at once is not another double tap.
        if (r.fits) {
            m_main->HandleControlMSG(CPanelImageMain::IDC_ZOOM, NOTIFY_VALUE_CHANGED, 10, nullptr);
            Advance(30);
            Touch(kDown, 400 + r.dx, r.y2);
            EXPECT_TRUE(m_main->IsPanning());
            Touch(kUp, 400 + r.dx, r.y2);
        }
    }
}

TEST_F(PictureTest, SlideShowStepsEveryFourSecondsAndStopsOnATouch) {
    for (const char* n : {"1.png", "2.png", "3.png"})
        PutPng(n, 120, 90);
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(1, SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, 0));
    Commands().clear();
    m_main->HandleControlMSG(CPanelImageMain::IDC_SLIDE_SHOW, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(m_main->IsSlideShowRunning());
    EXPECT_EQ(m_skin->GetTexture(296), m_main->GetSlideShowIcon()->GetTexture());
    Advance(3990);
    EXPECT_TRUE(Commands().empty());
    Advance(20);
    ASSERT_EQ(1u, Commands().size());
    EXPECT_EQ(std::make_pair(int(IMAGE_CMD_STEP), LPARAM(IMAGE_STEP_NEXT)), Commands()[0]);
    EXPECT_EQ("2", U8(m_main->GetTitleBar().GetCaption()));
    Advance(4000);
    EXPECT_EQ("3", U8(m_main->GetTitleBar().GetCaption()));
    Advance(4000);
    EXPECT_EQ("1", U8(m_main->GetTitleBar().GetCaption())); // wraps
    ASSERT_EQ(3u, Commands().size());

    // A finger on the picture stops it: no more steps, the play icon again.
    Touch(kDown, 400, 240);
    Touch(kMove, 420, 240);
    Touch(kUp, 420, 240);
    EXPECT_FALSE(m_main->IsSlideShowRunning());
    EXPECT_EQ(m_skin->GetTexture(295), m_main->GetSlideShowIcon()->GetTexture());
    Advance(9000);
    EXPECT_EQ(3u, Commands().size());

    // Leaving the page stops it too; coming back shows no slide show.
    m_main->HandleControlMSG(CPanelImageMain::IDC_SLIDE_SHOW, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(m_main->IsSlideShowRunning());
    m_main->OnQuitPanel(0, 26, nullptr);
    m_main->OnEnterPanel(0, 20, nullptr);
    EXPECT_FALSE(m_main->IsSlideShowRunning());
    Advance(9000);
    EXPECT_EQ(3u, Commands().size());

    // Any other control stops it as well.
    m_main->HandleControlMSG(CPanelImageMain::IDC_SLIDE_SHOW, NOTIFY_CLICK, 0, nullptr);
    m_main->HandleControlMSG(CPanelImageMain::IDC_INFO, NOTIFY_CLICK, 0, nullptr);
    EXPECT_FALSE(m_main->IsSlideShowRunning());
}

TEST_F(PictureTest, TheWalkAddsRowsWhileTheListScrolls) {
    // 240 pictures in 12 folders, with files that are no pictures beside them.
    int expected = 0;
    for (int f = 0; f < 12; ++f)
        for (int i = 0; i < 20; ++i) {
            const std::string dir = "walk/d" + std::to_string(f) + (f % 3 ? "" : "/deeper") + "/";
            Put(dir + "p" + std::to_string(i) + (i % 5 ? ".png" : ".JPG"), "x");
            ++expected;
            if (i == 0) {
                Put(dir + "note.txt", "x");
                Put(dir + "scan.tif", "x");
            }
        }
    MakePages({8});
    CListBoxGL& list = m_lib->GetPictureList();
    // The walk lists on its own thread while the UI thread draws and scrolls the rows it adds; once
    // every row is in (or after a few thousand frames) the clock ends the walk's closing pause.
    // Settling waits for the walk to reach that pause, however slow the machine.
    plat::SetSettleGrace(60000);
    int frames = 0;
    do {
        Clear();
        m_lib->Render();
        list.SelectNext(FALSE);
        list.ScrollToIndex(list.GetItemCount() / 2, 3);
        ++frames;
    } while (list.GetItemCount() < expected && frames < 5000);
    plat::AdvanceClock(400);
    plat::SetSettleGrace(500);
    ASSERT_FALSE(m_lib->IsBrowsing());
    EXPECT_GT(frames, 0);
    EXPECT_EQ(expected, list.GetItemCount());
    EXPECT_EQ(-1, list.IndexOfKey(0)); // every row is a picture row (key -1)
    for (int i = 0; i < list.GetItemCount(); ++i) {
        const std::string v = U8(list.GetItemValueTextAt(i));
        ASSERT_EQ(0u, v.rfind("\\USB Disk\\walk\\", 0)) << v;
        EXPECT_TRUE(CPanelImageLibrary::IsImageFile(list.GetItemValueTextAt(i))) << v;
    }
    // Drawn with the walk over: the list and the category bar again.
    Clear();
    m_lib->Render();
    EXPECT_EQ(500, m_lib->GetRefreshInterval());
}

TEST_F(PictureTest, DevicesArePreferredCardFirstAndOnlyTheirRootIsWalked) {
    PutPng("card.png", 10, 10, "MEDIA CARD");
    PutPng("usb2.png", 10, 10, "USB Disk2");
    PutPng("usb.png", 10, 10, "USB Disk");
    for (const char16_t* v : {u"USB Disk", u"USB Disk2", u"MEDIA CARD"})
        plat::SetVolumePresent(v, true);
    struct Row {
        const char* what;
        std::vector<unsigned> available;
        int device;
        const char* root;
    };
    const Row rows[] = {
        {"only USB Disk2", {14}, 14, "\\USB Disk2\\"},
        {"USB Disk before USB Disk2", {14, 8}, 8, "\\USB Disk\\"},
        {"the memory card first", {14, 8, 9}, 9, "\\MEDIA CARD\\"},
        {"GPS CARD is never a device", {15}, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Commands().clear();
        m_lib = new CPanelImageLibrary;
        ASSERT_TRUE(m_lib->Initialize(0x110001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                      nullptr, 0));
        // All at once, as the factory hands the table over in the order 9, 8, 14.
        for (unsigned id : {9u, 8u, 14u, 15u})
            if (std::find(r.available.begin(), r.available.end(), id) != r.available.end())
                m_lib->SetSourceAvailable(id, 1);
        EXPECT_EQ(r.device, m_lib->GetCurrentDevice());
        EXPECT_EQ(std::string(r.root), U8(m_lib->GetRoot().c_str()));
        ASSERT_TRUE(WalkDone());
        EXPECT_EQ(r.device ? 1 : 0, m_lib->GetPictureList().GetItemCount());
        if (r.device) {
            EXPECT_EQ(r.root, U8(m_lib->GetPictureList().GetItemValueTextAt(0)).substr(0, strlen(r.root)));
        }
        // The device list: the available ones, padded with empty rows to four.
        EXPECT_EQ(4, m_lib->GetDeviceList().GetItemCount());
        EXPECT_EQ(-1, m_lib->GetDeviceList().IndexOfKey(15));
        if (r.device) {
            EXPECT_EQ(std::make_pair(int(IMAGE_CMD_SET_STORAGE), LPARAM(r.device)), Commands().at(0));
        }
        delete m_lib;
        m_lib = nullptr;
    }
}

TEST_F(PictureTest, RemovingTheStickWhileAPictureShows) {
    for (const char* n : {"x/1.png", "x/2.png"})
        PutPng(n, 64, 48);
    PutPng("card.png", 64, 48, "MEDIA CARD");
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(8, m_ctl->GetCurrentStorage());
    ASSERT_EQ(1, SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, 0));
    m_settings->SetWord(Settings::idCurPanel, 0x110000);
    m_main->HandleControlMSG(CPanelImageMain::IDC_SLIDE_SHOW, NOTIFY_CLICK, 0, nullptr);
    Switches();

    // Another stick goes: its availability is posted, nothing else changes.
    m_ctl->OnDeviceRemovedReady(u"DSK3:");
    Drain();
    ASSERT_EQ(1u, m_posted.size());
    EXPECT_EQ(UINT(WM_SOURCE_AVAILABLE), m_posted[0].msg);
    EXPECT_EQ(WPARAM(14), m_posted[0].w);
    EXPECT_EQ(LPARAM(0), m_posted[0].l);
    EXPECT_TRUE(m_main->IsSlideShowRunning());
    EXPECT_EQ(2, m_lib->GetPictureList().GetItemCount());
    m_ctl->OnDeviceRemovedReady(u"GPS CARD");
    m_ctl->OnDeviceRemovedReady(nullptr);
    Drain();
    EXPECT_EQ(1u, m_posted.size());

    // The shown stick goes (names compared without case): back to the library with no pictures.
    plat::SetVolumePresent(u"USB Disk", false);
    m_ctl->OnDeviceRemovedReady(u"dsk2:");
    Drain();
    ASSERT_EQ(2u, m_posted.size());
    EXPECT_EQ(WPARAM(8), m_posted[1].w);
    EXPECT_FALSE(m_main->IsSlideShowRunning());
    EXPECT_EQ((std::vector<Switch>{{17, 1, 1}}), Switches());
    EXPECT_EQ(0, m_lib->GetPictureList().GetItemCount());
    Advance(9000);
    EXPECT_EQ(0, SendImagePlayerCommand(IMAGE_CMD_STEP, IMAGE_STEP_NEXT));
    EXPECT_EQ("Invalid Media file", U8(m_main->GetTitleBar().GetCaption()));

    // The core then hands the availability on: the card is chosen and walked.
    m_settings->SetWord(Settings::idCurPanel, 0x110001);
    plat::SetVolumePresent(u"MEDIA CARD", true);
    m_ctl->SetSourceAvailable(9, 1);
    m_ctl->SetSourceAvailable(8, 0);
    EXPECT_EQ(9, m_lib->GetCurrentDevice());
    EXPECT_EQ(9, m_ctl->GetCurrentStorage());
    ASSERT_TRUE(WalkDone());
    EXPECT_EQ(1, m_lib->GetPictureList().GetItemCount());
    EXPECT_TRUE(Switches().empty()); // the library is shown: no switch
}

TEST_F(PictureTest, HostilePicturesShowTheFailureStateAndTheSlideShowStepsOverThem) {
    const std::string good = FileBytes([this] {
        const std::string p = m_unit->Host("good.png");
        EXPECT_TRUE(gltest::WritePng(p, Quadrants(40, 30)));
        return p;
    }());
    const std::string jpeg = JpegBytes(Quadrants(64, 48));
    std::string hugeJpeg = jpeg; // SOF0 declaring 60000 x 60000 over a picture of 64 x 48
    for (size_t i = 0; i + 9 < hugeJpeg.size(); ++i)
        if (uint8_t(hugeJpeg[i]) == 0xFF && uint8_t(hugeJpeg[i + 1]) == 0xC0) {
            hugeJpeg[i + 5] = char(0xEA), hugeJpeg[i + 6] = char(0x60), hugeJpeg[i + 7] = char(0xEA),
                         hugeJpeg[i + 8] = char(0x60);
            break;
        }
    struct Row {
        const char* what;
        std::string name, bytes;
    };
    const Row rows[] = {
        {"zero bytes", "empty.jpg", ""},
        {"truncated PNG", "cut.png", good.substr(0, 60)},
        {"truncated JPEG", "cut.jpg", jpeg.substr(0, jpeg.size() / 3)},
        {"JPEG declaring 60000 x 60000", "huge.jpg", hugeJpeg},
        {"BMP declaring 30000 x 30000", "huge.bmp", BmpHeader(30000, 30000, 64)},
        {"BMP with a negative size", "neg.bmp", BmpHeader(-5, -5, 64)},
        {"text with a picture's extension", "notes.png", "these are not pixels\n"},
        {"GIF of random bytes", "noise.gif",
         std::string("GIF89a\x10\x00\x10\x00\xf7", 11) + std::string(40, '\x5a')},
    };
    std::vector<std::u16string> paths;
    for (const Row& r : rows)
        paths.push_back(Put("bad/" + r.name, r.bytes));
    const std::u16string ok = Put("bad/zz_good.png", good);
    MakePages({8});
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.what);
        const std::u16string& path = paths[i];
        plat::LogCapture log;
        EXPECT_EQ(0, m_main->ShowImage(path.c_str()));
        EXPECT_FALSE(m_main->IsReady());
        EXPECT_EQ(nullptr, m_main->GetImage());
        EXPECT_TRUE(m_main->AreControlsShown());
        EXPECT_EQ(r.name.substr(0, r.name.find('.')), U8(m_main->GetTitleBar().GetCaption()));
        EXPECT_EQ("Invalid Media file", U8(m_main->GetTitleBar().GetSubCaption()));
        EXPECT_TRUE(log.Contains("ERR:[CPanelImageMain::ShowImage]")) << "no log line";
        Touch(kDown, 400, 240);
        Touch(kMove, 700, 240);
        Touch(kUp, 700, 240);
        EXPECT_EQ(0, m_main->GetSwipeDistance());
        m_main->ZoomOut();
        EXPECT_TRUE(log.Contains("ERR:[CPanelImageMain::ZoomOut] Not ready"));
        Clear();
        m_main->Render(); // nothing drawn, nothing read
    }
    EXPECT_EQ(1, m_main->ShowImage(ok.c_str()));

    // A slide show over the hostile stick shows the good pictures and steps over the rest.
    ASSERT_TRUE(WalkDone());
    CListBoxGL& list = m_lib->GetPictureList();
    ASSERT_EQ(int(std::size(rows)) + 1, list.GetItemCount());
    const int goodRow = list.FindItemByValueText(ok.c_str());
    ASSERT_GE(goodRow, 0);
    ASSERT_EQ(1, SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, goodRow));
    m_main->HandleControlMSG(CPanelImageMain::IDC_SLIDE_SHOW, NOTIFY_CLICK, 0, nullptr);
    for (int tick = 0; tick < 3; ++tick) {
        Advance(4000);
        EXPECT_TRUE(m_main->IsReady()) << "tick " << tick;
        EXPECT_EQ("zz_good", U8(m_main->GetTitleBar().GetCaption())) << "tick " << tick;
        EXPECT_TRUE(m_main->IsSlideShowRunning());
    }
}

TEST_F(PictureTest, CommandsOfTheController) {
    MakePages({8});
    const std::u16string a = PutPng("a.png", 20, 20);
    // Before the pages are linked nothing happens.
    CPanelImageWrapper lone;
    EXPECT_EQ(0, lone.OnImagePlayerCommand(IMAGE_CMD_SHOW_PATH, reinterpret_cast<LPARAM>(a.c_str())));
    EXPECT_EQ(0, lone.OnImagePlayerCommand(IMAGE_CMD_STEP, IMAGE_STEP_NEXT));
    EXPECT_EQ(0, lone.OnImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, 0));
    lone.OnDeviceRemovedReady(u"DSK2:");
    struct Row {
        const char* what;
        int command;
        LPARAM value;
        LRESULT result;
        bool shows;
    };
    const Row rows[] = {
        {"step 5 is no step", IMAGE_CMD_STEP, 5, 0, false},
        {"a null path", IMAGE_CMD_SHOW_PATH, 0, 0, false},
        {"a path", IMAGE_CMD_SHOW_PATH, reinterpret_cast<LPARAM>(a.c_str()), 1, true},
        {"an unknown command", 9, 1, 0, false},
        {"a row that does not exist", IMAGE_CMD_SHOW_INDEX, 50, 0, false},
        {"the storage id", IMAGE_CMD_SET_STORAGE, 14, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string before = U8(m_main->GetPath().GetText());
        EXPECT_EQ(r.result, SendImagePlayerCommand(r.command, r.value));
        if (!r.shows) {
            EXPECT_EQ(before, U8(m_main->GetPath().GetText()));
        }
    }
    EXPECT_EQ(14, m_ctl->GetCurrentStorage());
    EXPECT_EQ("\\USB Disk\\a.png", U8(m_main->GetPath().GetText()));
}

TEST_F(PictureTest, LibraryViewsFolderStepsAndSearch) {
    PutPng("top.png", 10, 10);
    PutPng("trip/b1.png", 10, 10);
    PutPng("trip/b2.gif", 10, 10); // a PNG under a GIF name: listed by name, decoded by content
    PutPng("trip/inner/c.png", 10, 10);
    Put("trip/scan.tiff", "x");
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(4, m_lib->GetPictureList().GetItemCount());

    // The folder view of the root; a folder opens, ".." goes back.
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_VIEW, NOTIFY_CLICK, 0, nullptr);
    ASSERT_EQ(1, m_lib->GetViewMode());
    EXPECT_EQ("Folders", U8(m_lib->GetViewButton().GetCaption()));
    CListBoxGL& folder = m_lib->GetFolderList();
    ASSERT_EQ(2, folder.GetItemCount()); // trip\, top.png
    EXPECT_EQ(CPanelImageLibrary::ROW_FOLDER, folder.GetItemAt(0)->GetID());
    folder.SetSelectedIndex(0);
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_FOLDER_LIST, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ("\\USB Disk\\trip\\", U8(m_lib->GetCurrentFolder().c_str()));
    ASSERT_EQ(4, folder.GetItemCount()); // .., inner\, b1.png, b2.gif
    EXPECT_EQ(2, m_lib->GetFolderRowCount());
    EXPECT_EQ(2, m_lib->GetFolderPictureCount());
    // Choosing a picture row shows it and switches to the picture page.
    folder.SetSelectedIndex(2);
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_FOLDER_LIST, NOTIFY_CLICK, 2, nullptr);
    EXPECT_EQ("\\USB Disk\\trip\\b1.png", U8(m_main->GetPath().GetText()));
    EXPECT_EQ((std::vector<Switch>{{17, 0, 1}}), Switches());
    // Stepping stays in the folder and wraps.
    EXPECT_EQ(1, m_ctl->ShowNextPicture());
    EXPECT_EQ("b2", U8(m_main->GetTitleBar().GetCaption()));
    EXPECT_EQ(1, m_ctl->ShowNextPicture());
    EXPECT_EQ("b1", U8(m_main->GetTitleBar().GetCaption()));
    EXPECT_EQ(1, m_ctl->ShowPrevPicture());
    EXPECT_EQ("b2", U8(m_main->GetTitleBar().GetCaption()));
    folder.SetSelectedIndex(0);
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_FOLDER_LIST, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ("\\USB Disk\\", U8(m_lib->GetCurrentFolder().c_str()));

    // Search: results of the whole device; choosing one shows it without leaving the library.
    std::u16string text = u"b";
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_KEYBOARD, NOTIFY_RESULT, 0, text.data());
    ASSERT_EQ(2, m_lib->GetViewMode());
    CListBoxGL& found = m_lib->GetSearchList();
    ASSERT_EQ(2, found.GetItemCount());
    int key = found.GetItemAt(1)->GetID();
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_SEARCH_LIST, NOTIFY_CLICK, 1, &key);
    EXPECT_EQ(0, m_lib->GetViewMode());
    EXPECT_EQ(key, m_lib->GetPictureList().GetSelectedIndex());
    EXPECT_EQ(U8(m_lib->GetPictureList().GetItemValueTextAt(key)), U8(m_main->GetPath().GetText()));
    EXPECT_TRUE(Switches().empty());
    // The view button goes from the search view to the folder view; an empty search returns by itself.
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_KEYBOARD, NOTIFY_RESULT, 0, text.data());
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_VIEW, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(1, m_lib->GetViewMode());
    std::u16string none = u"zzz";
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_KEYBOARD, NOTIFY_RESULT, 0, none.data());
    ASSERT_EQ(2, m_lib->GetViewMode());
    Advance(3100);
    Clear();
    m_lib->Render();
    EXPECT_EQ(0, m_lib->GetViewMode());

    // The picture list: a row shows its picture on the picture page.
    m_lib->GetPictureList().SetSelectedIndex(3);
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_PICTURE_LIST, NOTIFY_CLICK, 3, nullptr);
    EXPECT_EQ(U8(m_lib->GetPictureList().GetItemValueTextAt(3)), U8(m_main->GetPath().GetText()));
    EXPECT_EQ((std::vector<Switch>{{17, 0, 1}}), Switches());
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_HOME, NOTIFY_CLICK, 0, nullptr);
    m_lib->HandleControlMSG(CPanelImageLibrary::IDC_MUSIC, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ((std::vector<Switch>{{1, -1, 1}, {2, 1, 0}}), Switches());
}

// Two fingers through the virtual unit's touch driver: the packets the page reads come from the
// driver's shared record, as the application object hands them on. The driver's worker pauses on
// the virtual clock, so the test steps it packet by packet.
TEST_F(PictureTest, PinchFromTheTouchDriverZoomsAndReturnsToTheFit) {
    MakePages({8});
    const std::u16string path = PutPng("p.png", 400, 300); // fitted at 1.0
    ASSERT_EQ(1, m_main->ShowImage(path.c_str()));
    sim::TouchDriver driver;
    ASSERT_TRUE(driver.IsReady());
    // The driver made the record and the event; these open the same ones.
    HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(TouchShareData), u"TOUCH_SHARE_MEM_NAME");
    ASSERT_NE(nullptr, mapping);
    const auto* view =
        static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(TouchShareData)));
    ASSERT_NE(nullptr, view);
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_NAME");
    ASSERT_NE(nullptr, event);
    driver.Start();
    // Every packet is read as soon as it is out: packets are at least 15 ms apart.
    auto play = [&](std::vector<sim::TouchStep> script) {
        const size_t packets = script.size();
        DWORD length = 0;
        for (const sim::TouchStep& st : script)
            length += std::max<DWORD>(st.delayAfterMs, 15);
        ASSERT_TRUE(driver.Play(std::move(script)));
        plat::SettleThreads();
        size_t got = 0;
        for (DWORD t = 0; t <= length && got < packets; ++t) {
            if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
                TouchShareData p;
                std::memcpy(&p, view, sizeof(p));
                m_main->OnTouchData(&p);
                ++got;
            }
            plat::AdvanceClock(1);
        }
        ASSERT_EQ(packets, got);
    };
    // The scale moves 0.05 per whole ten pixels the fingers' distance changed since the last step
    // that counted (at least 21 px), within 1.0 .. 3.0; the slider shows (scale - 1.0) x 10, truncated.
    struct Row {
        const char* what;
        POINT a, b, c, d; // fingers from a and b to c and d
        DWORD ms;         // 20 ms a step
        float scale;
        int slider;
    } rows[] = {
        // Distance 200 to 500 in 20 steps of 14 or 16 px: every second step counts 30 px, 3 tens.
        {"spread 200 to 500 px", {300, 240}, {500, 240}, {150, 240}, {650, 240}, 400, 2.5f, 15},
        // 500 to 20 in 20 steps of 24 px, 2 tens each: 2.0 down, limited at the fit.
        {"close 500 to 20 px", {150, 240}, {650, 240}, {390, 240}, {410, 240}, 400, 1.0f, 0},
        {"one step of 55 px: 5 tens", {300, 240}, {500, 240}, {300, 240}, {555, 240}, 20, 1.25f, 2},
        {"one step of 20 px is below the threshold",
         {300, 240},
         {500, 240},
         {300, 240},
         {520, 240},
         20,
         1.0f,
         0},
        {"one step of 21 px: 2 tens", {300, 240}, {500, 240}, {300, 240}, {521, 240}, 20, 1.1f, 1},
        {"one step of 599 px (59 tens) is limited at 3.0",
         {300, 240},
         {400, 240},
         {100, 240},
         {799, 240},
         20,
         3.0f,
         20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // From the fit, as the user sets the slider to 0, the controls' last use long over.
        m_main->GetZoomSlider().SetValue(0, FALSE);
        m_main->HandleControlMSG(CPanelImageMain::IDC_ZOOM, NOTIFY_VALUE_CHANGED, 0, nullptr);
        ASSERT_FLOAT_EQ(1.0f, m_main->GetScale());
        Advance(1000);
        play(sim::TouchDriver::PinchScript(r.a, r.b, r.c, r.d, r.ms));
        EXPECT_NEAR(r.scale, m_main->GetScale(), 1e-4);
        EXPECT_EQ(r.scale != 1.0f, m_main->IsPanning());
        EXPECT_EQ(r.slider, m_main->GetZoomValue());
        EXPECT_EQ(r.slider, m_main->GetZoomSlider().GetValue());
        if (r.scale == 1.0f) EXPECT_NEAR(400.0f, m_main->GetShownWidth(), 1.0) << "fitted";
    }
    // A double tap from the driver fits a zoomed picture.
    m_main->HandleControlMSG(CPanelImageMain::IDC_ZOOM, NOTIFY_VALUE_CHANGED, 15, nullptr);
    Advance(1000);
    play(sim::TouchDriver::DoubleTapScript(400, 240, 100));
    EXPECT_FALSE(m_main->IsPanning());
    EXPECT_EQ(0, m_main->GetZoomValue());
    driver.Stop();
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(event);
}

TEST_F(PictureTest, ReferenceImagesOfAFittedAZoomedAndARotatedPicture) {
    MakePages({8});
    const std::u16string path = Put("ref.jpg", JpegBytes(Quadrants(1200, 600), 95));
    ASSERT_EQ(1, m_main->ShowImage(path.c_str()));
    // Hide the controls with a tap, so that only the picture is drawn.
    Touch(kDown, 400, 240);
    Touch(kUp, 400, 240);
    ASSERT_FALSE(m_main->AreControlsShown());
    Advance(400);

    gltest::Image fitted = Draw();
    // Upright and fitted: 800 x 400 in the middle, red at the top left, white at the bottom right.
    EXPECT_TRUE(Near(0xFF0000FFu, m_gl.PixelAt(200, 140)));
    EXPECT_TRUE(Near(0x00FF00FFu, m_gl.PixelAt(600, 140)));
    EXPECT_TRUE(Near(0x0000FFFFu, m_gl.PixelAt(200, 340)));
    EXPECT_TRUE(Near(0xFFFFFFFFu, m_gl.PixelAt(600, 340)));
    EXPECT_TRUE(Near(0x000000FFu, m_gl.PixelAt(400, 20))); // above the picture
    reftest::ExpectMatchesReference(fitted, "picture_fitted");

    for (int i = 0; i < 20; ++i)
        m_main->ZoomOut(); // 0.667 + 1.0
    Touch(kDown, 400, 240);
    Advance(300);
    Touch(kMove, 500, 300); // pan right and down
    Touch(kUp, 500, 300);
    gltest::Image zoomed = Draw();
    reftest::ExpectMatchesReference(zoomed, "picture_zoomed");

    m_main->OnGestureMsg(72);
    for (int i = 0; i < 40 && m_main->IsPanning(); ++i)
        m_main->ZoomIn();
    m_main->HandleControlMSG(CPanelImageMain::IDC_ROTATE, NOTIFY_CLICK, 0, nullptr);
    ASSERT_FALSE(m_main->AreControlsShown());
    gltest::Image rotated = Draw();
    // A quarter turn: 240 x 480 upright in the middle.
    EXPECT_TRUE(Near(0x000000FFu, m_gl.PixelAt(250, 240)));
    // Turned clockwise: the top left corner is now the top right one.
    EXPECT_TRUE(Near(0xFF0000FFu, m_gl.PixelAt(460, 120)));
    EXPECT_TRUE(Near(0x0000FFFFu, m_gl.PixelAt(340, 120)));
    reftest::ExpectMatchesReference(rotated, "picture_rotated");
}

// The bottom bar's buttons take their touches through the page, as the core hands them on.
TEST_F(PictureTest, BottomBarButtonsAnswerTouches) {
    for (const char* n : {"1.png", "2.png"})
        PutPng(n, 120, 90);
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(1, SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, 0));
    m_main->OnEnterPanel(0, 0, nullptr);
    auto tap = [this](int x, int y) {
        // The controls are shown by a tap on the picture first when they went.
        Clear();
        m_main->Render();
        m_main->OnTouchDown(POINT{x, y});
        m_main->OnTouchUp(POINT{x, y});
        for (int i = 0; i < 30; ++i) {
            Clear();
            m_main->Render();
            Advance(20);
        }
    };
    Clear();
    m_main->Render(); // no use yet: the controls go at the first frame
    ASSERT_FALSE(m_main->AreControlsShown());
    Touch(kDown, 400, 240);
    Touch(kUp, 400, 240);
    ASSERT_TRUE(m_main->AreControlsShown());
    tap(336, 430);
    EXPECT_TRUE(m_main->IsSlideShowRunning());
    tap(336, 430);
    EXPECT_FALSE(m_main->IsSlideShowRunning());
    tap(720, 430);
    EXPECT_EQ(90.0f, m_main->GetRotation());
    tap(592, 430);
    EXPECT_EQ("2", U8(m_main->GetTitleBar().GetCaption()));
    tap(208, 430);
    EXPECT_EQ("1", U8(m_main->GetTitleBar().GetCaption()));
    tap(80, 430);
    EXPECT_TRUE(m_main->IsInfoShown());
    Switches();
    tap(464, 430);
    EXPECT_EQ((std::vector<Switch>{{17, 1, 1}}), Switches());
}

TEST_F(PictureTest, SlideShowOverABadLastPictureWrapsToTheFirst) {
    PutPng("a.png", 60, 120);
    PutPng("b.png", 60, 120);
    Put("c.jpg", "");
    MakePages({8});
    m_lib->OnEnterPanel(0, 0, nullptr);
    // While the walk runs (it waits on the virtual clock before it ends) the list takes no touches.
    ASSERT_TRUE(AdvanceUntil([this] { return m_lib->GetPictureList().GetItemCount() == 3; }));
    ASSERT_TRUE(m_lib->IsBrowsing());
    Commands().clear();
    Clear();
    m_lib->Render();
    m_lib->OnTouchDown(POINT{493, 120});
    Clear();
    m_lib->Render();
    m_lib->OnTouchUp(POINT{493, 120});
    Drain();
    EXPECT_TRUE(Commands().empty());
    ASSERT_TRUE(WalkDone());
    // The hidden folder list (it holds the same pictures) takes no touches either.
    for (int i = 0; i < 3; ++i) {
        Clear();
        m_lib->Render();
    }
    EXPECT_FALSE(m_lib->GetFolderList().IsNotifyEnabled());
    EXPECT_FALSE(m_lib->GetSearchList().IsNotifyEnabled());
    EXPECT_TRUE(m_lib->GetPictureList().IsNotifyEnabled());
    // A tap before the rows were drawn does nothing either, then a row is tapped on the drawn list.
    m_lib->OnTouchDown(POINT{493, 120});
    m_lib->OnTouchUp(POINT{493, 120});
    Drain();
    EXPECT_FALSE(m_main->IsReady());
    EXPECT_EQ("", U8(m_main->GetPath().GetText()));
    for (int i = 0; i < 5; ++i) {
        Clear();
        m_lib->Render();
        Advance(30);
    }
    m_lib->OnTouchDown(POINT{493, 120});
    Clear();
    m_lib->Render();
    Advance(60);
    m_lib->OnTouchUp(POINT{493, 120});
    for (int i = 0; i < 20; ++i) {
        Clear();
        m_lib->Render();
        Advance(30);
    }
    ASSERT_EQ("a", U8(m_main->GetTitleBar().GetCaption()));
    m_main->HandleControlMSG(CPanelImageMain::IDC_SLIDE_SHOW, NOTIFY_CLICK, 0, nullptr);
    const char* expected[] = {"b", "a", "b", "a"};
    for (const char* e : expected) {
        plat::LogCapture log;
        Advance(4000);
        EXPECT_EQ(e, U8(m_main->GetTitleBar().GetCaption()));
        EXPECT_TRUE(m_main->IsReady());
    }
}

// The library's captions sit on their buttons and its rows reach across the list area, as on the
// media library page (800 x 480: left column 186 wide, bars 80 high, five bar buttons 122.8 wide).
TEST_F(PictureTest, LibraryCaptionsSitOnTheirButtonsAndRowsFillTheListArea) {
    PutPng("beach.png", 10, 10);
    PutPng("city.png", 10, 10);
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(2, m_lib->GetPictureList().GetItemCount());
    m_lib->OnEnterPanel(0, 0, nullptr);
    auto draw = [this] {
        Clear();
        m_lib->Render();
        return m_gl.ReadImage();
    };
    draw(); // lays out the rows the walk added
    if (const char* dir = getenv("MIREVO_DUMP_FRAMES"))
        gltest::WritePng(std::string(dir) + "/pictures.png", draw());

    const int ids[7] = {CPanelImageLibrary::IDC_PLAYING, CPanelImageLibrary::IDC_HOME,
                        CPanelImageLibrary::IDC_MUSIC,   CPanelImageLibrary::IDC_VIDEO,
                        CPanelImageLibrary::IDC_IMAGE,   CPanelImageLibrary::IDC_VIEW,
                        CPanelImageLibrary::IDC_SEARCH};
    for (int i = 0; i < 7; ++i) {
        CButtonGL* b = m_lib->GetControl(ids[i]);
        ASSERT_NE(b, nullptr) << librarytest::kButtonNames[i];
        librarytest::ExpectCaptionInside(*b, librarytest::ButtonSlot(i), librarytest::kButtonNames[i], draw);
    }

    // The view button's icon stays on the button after the folder view's rows placed theirs.
    CButtonGL& view = m_lib->GetViewButton();
    librarytest::ExpectDrawnInside(
        librarytest::ButtonSlot(5), "Tracks icon",
        [&](bool on) {
            if (on)
                m_lib->SetViewMode(0); // gives the button its icon again
            else
                view.SetIcon(nullptr, nullptr, 0, 0);
        },
        draw);

    // A row's look from the list area's left edge to its slider: the first row selected and then
    // not, the difference spans the row.
    CListBoxGL& list = m_lib->GetPictureList();
    list.SetSelectedIndex(0);
    const gltest::Image first = draw();
    list.SetSelectedIndex(1);
    const gltest::Image second = draw();
    const librarytest::Changed row =
        librarytest::Difference(first, second, librarytest::Rect{186, 80, 800, 160});
    ASSERT_GT(row.count, 0);
    EXPECT_LE(row.box.left, 186 + 16) << row.box;
    EXPECT_GE(row.box.right, 800 - 60) << row.box;
    EXPECT_GE(row.box.top, 80) << row.box;
    EXPECT_LE(row.box.bottom, 160) << row.box;
}

// A frame of either page gives the matrix stack back as it found it.
TEST_F(PictureTest, FramesLeaveTheMatrixStackAsTheyFoundIt) {
    PutPng("a.png", 10, 10);
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    ASSERT_EQ(1, m_main->ShowImage(m_lib->GetPictureAt(0, 1)));
    for (CPanelGL* page : std::initializer_list<CPanelGL*>{m_lib, m_main}) {
        page->OnEnterPanel(0, 0, nullptr);
        GLint before = 0, after = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
        for (int i = 0; i < 3; ++i)
            page->Render();
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
        EXPECT_EQ(before, after) << std::hex << page->GetID();
    }
}

// The wallpaper covers the whole screen behind the library, upright or not, not only the part of
// its texture the picture fills.
TEST_F(PictureTest, LibraryWallpaperCoversTheScreen) {
    ASSERT_NO_FATAL_FAILURE(gltest::AddUniformWallpaper(*m_skin, 200, 120, 40));
    MakePages({8});
    ASSERT_TRUE(WalkDone());
    m_lib->OnEnterPanel(0, 0, nullptr);
    Clear();
    m_lib->Render();
    librarytest::ExpectWallpaperEverywhere(m_gl.ReadImage(), 200, 120, 40);
}

// The title bar with its name and size line, and the bottom bar, over a picture in English,
// Persian and Chinese file names: every text inside its bar and the screen.
TEST_F(PictureTest, TheControlsHoldTheirTextsInThreeLanguages) {
    MakePages({8});
    struct Row {
        const char* file;
        const char* ref;
    } rows[] = {{"Holiday by the sea.jpg", "picture_controls_en"},
                {"\xd8\xb3\xd9\x81\xd8\xb1 \xd8\xaf\xd8\xb1\xdb\x8c\xd8\xa7.jpg", "picture_controls_fa"},
                {"\xe6\xb5\xb7\xe8\xbe\xb9\xe5\x81\x87\xe6\x9c\x9f.jpg", "picture_controls_zh"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ref);
        const std::u16string path = Put(r.file, JpegBytes(Quadrants(1600, 960), 90));
        ASSERT_EQ(1, m_main->ShowImage(path.c_str()));
        Draw();
        if (!m_main->AreControlsShown()) { // hidden 5 s after their last use: a tap brings them
            Touch(kDown, 400, 240);
            Touch(kUp, 400, 240);
        }
        ASSERT_TRUE(m_main->AreControlsShown());
        gltest::TextDrawLog texts;
        for (int i = 0; i < 10; ++i) {
            Advance(30);
            Draw();
        }
        const gltest::Image img = Draw();
        reftest::ExpectMatchesReference(img, r.ref);
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
    }
}
