// The home page: the two wallpaper textures (sizes, blur, the default path when the file is
// missing, textures already made are kept, no wallpaper at all), the luminance rule, keys and
// back, the wallpaper decoded ahead on a worker, and reference images of the whole page in English, Persian
// (Arabic script) and Chinese.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI_Quorel.h"
#include "gl/TextureGL.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/PanelHome.h"
#include "home/StatusBarEx.h"
#include "home/WallpaperDecode.h"
#include "home/Widgets.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/tests/ImageFixtures.h"

namespace {

using hometest::Switch;

class PanelHomeTest : public hometest::HomeTest {
  protected:
    void Init(CPanelHome& home) {
        ASSERT_TRUE(home.Initialize(static_cast<int>(PANEL_ID_HOME), nullptr, m_skin.get(), &m_text, m_hWnd,
                                    nullptr, nullptr, nullptr, 0));
    }
    // The local time on the day of the reference pictures.
    void SetTimeOfDay(WORD hour, WORD minute) {
        const SYSTEMTIME st{.wYear = 2026, .wMonth = 3, .wDay = 14, .wHour = hour, .wMinute = minute};
        ASSERT_TRUE(SetLocalTime(&st));
    }
    // The home page with its status bar, as the program shows it after three frames, against the
    // reference picture of that name.
    void ExpectHomeMatches(const char* reference) {
        CStatusBarEx bar;
        bar.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
        CStatusBarEx::ResetClock();
        CPanelHome home;
        Init(home);
        home.SetStatusBar(&bar);
        home.OnEnterPanel(0, 0, nullptr);
        gltest::TextDrawLog texts;
        for (int i = 0; i < 3; ++i) {
            Clear();
            home.Render();
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), reference);
        // Every tile's caption and text inside its tile.
        EXPECT_EQ(std::vector<std::string>{},
                  gltest::TextOutsideControls(texts.Records(), m_width, m_height));
    }
    std::u16string Word14() {
        const WCHAR* t = m_settings->GetString(Settings::strTexBackgroundName).GetText();
        return t ? t : u"";
    }
    // The user's own wallpaper: 800 x 480, upright stripes 200 px wide, red and blue by turns.
    static constexpr const WCHAR* kMine = u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\mine.png";
    const WCHAR* PutStripes() {
        const fixtures::Bytes png = fixtures::EncodePng(
            fixtures::MakeRgba(
                800, 480,
                [](uint32_t x, uint32_t) {
                    return (x / 200) % 2 ? fixtures::Px{0, 0, 255, 255} : fixtures::Px{255, 0, 0, 255};
                }),
            800, 480, false);
        HANDLE f =
            CreateFile(kMine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(f, png.data(), static_cast<DWORD>(png.size()), &written, nullptr));
        CloseHandle(f);
        EXPECT_EQ(written, png.size());
        return kMine;
    }
    gltest::Image DrawTexture(int id) { return DrawTextureOf(m_skin->GetTexture(id)); }
    gltest::Image DrawTextureOf(CTextureGL* texture) {
        CImageGL img;
        img.Initialize(0, nullptr, texture, nullptr, 0);
        Transform t;
        img.GetTransform(&t);
        t.rx = -180.0f;
        img.SetBaseTransform(t);
        img.SetPos(-static_cast<float>(m_width - img.GetWidth()) / 2.0f,
                   static_cast<float>(m_height - img.GetHeight()) / 2.0f, 0, FALSE);
        Clear();
        img.Render();
        return m_gl.ReadImage();
    }
};

TEST_F(PanelHomeTest, WallpaperTexturesFromTheDefaultFile) {
    m_settings->SetString(Settings::strTexBackgroundName, u"\\ResidentFlash\\nothing-here.jpg");
    CPanelHome home;
    Init(home);
    EXPECT_EQ(Word14(), std::u16string(kDefaultWallpaper)) << "the missing file is replaced by the default";
    CTextureGL* blurred = m_skin->GetTexture(kTexWallpaperBlurred);
    CTextureGL* plain = m_skin->GetTexture(kTexWallpaper);
    ASSERT_NE(blurred, nullptr);
    ASSERT_NE(plain, nullptr);
    int w = 0, h = 0;
    blurred->GetSize(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    plain->GetSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 512);
    // The wallpaper image covers the screen.
    const Transform& t = home.Wallpaper().GetCurrentTransform();
    EXPECT_FLOAT_EQ(t.sx * static_cast<float>(home.Wallpaper().GetWidth()), 800.0f);
    EXPECT_FLOAT_EQ(t.sy * static_cast<float>(home.Wallpaper().GetHeight()), 480.0f);
    EXPECT_EQ(home.Wallpaper().GetBaseTransform().rx, -180.0f);
    EXPECT_EQ(home.Tiles().Widgets().GetCount(), 10) << "the layout's nine and the vehicle tile";
    EXPECT_EQ(home.GetSubPanel(0), &home.Tiles());
}

// The blurred texture is the picture decoded at 256 x 128 and box-blurred with radius 5: each pixel
// the truncated mean of the window of columns x - 5 .. x + 4 and rows y - 5 .. y + 4 within the
// picture. The picture is the user's own, with hard edges, so that the blur is large.
TEST_F(PanelHomeTest, BlurredTextureIsTheBoxBlurOfThePicture) {
    m_settings->SetString(Settings::strTexBackgroundName, PutStripes());
    CPanelHome home;
    Init(home);
    const gltest::Image blurred = DrawTexture(kTexWallpaperBlurred);
    // The same file at the same size without the blur, for the reference.
    ASSERT_TRUE(m_skin->AddTextureFromFile(3000, kMine, 256, 128, 0, GL_LINEAR, 0, 0));
    const gltest::Image plain = DrawTexture(3000);
    constexpr int kW = 256, kH = 128, kR = 5;
    auto at = [](const gltest::Image& img, int x, int y, int c) {
        return static_cast<int>(img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + c]);
    };
    int worst = 0, blurDepth = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, count = 0;
                for (int v = std::max(0, y - kR); v < std::min(y + kR, kH); ++v)
                    for (int u = std::max(0, x - kR); u < std::min(x + kR, kW); ++u) {
                        sum += at(plain, u, v, c);
                        ++count;
                    }
                const int want = sum / count;
                worst = std::max(worst, std::abs(at(blurred, x, y, c) - want));
                blurDepth = std::max(blurDepth, std::abs(at(plain, x, y, c) - want));
            }
    EXPECT_LE(worst, 2) << "the blurred texture is not the box blur of the picture";
    EXPECT_GE(blurDepth, 100) << "the stripes blur far from their own colours";
}

TEST_F(PanelHomeTest, AWallpaperOfTheUsersOwnIsKept) {
    m_settings->SetString(Settings::strTexBackgroundName, PutStripes());
    CPanelHome home;
    Init(home);
    EXPECT_EQ(Word14(), std::u16string(kMine));
    ASSERT_NE(m_skin->GetTexture(kTexWallpaper), nullptr);
    // The screen-sized texture shows the user's stripes, not the default wallpaper.
    DrawTexture(kTexWallpaper);
    for (int x : {100, 300, 500, 700}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(m_gl.PixelAt(x, 200), (x / 200) % 2 ? 0x0000FFFFu : 0xFF0000FFu);
    }
}

// The wallpaper decoded ahead on a worker during start-up: the page takes it only when it is the
// picture and the width the page wants (else it decodes the chosen file itself), and either way the
// textures are exactly those the page's own decode makes.
TEST_F(PanelHomeTest, WallpaperDecodedAheadIsTakenOnlyWhenItIsThePagesOwn) {
    struct Case {
        const char* name;
        bool aheadOfTheChosenFile; // else of the default picture, which the settings no longer name
        int width;
        bool taken;
    };
    const Case cases[] = {
        {"the chosen file at the screen width", true, 800, true},
        {"an older choice", false, 800, false},
        {"another width", true, 1024, false},
    };
    const WCHAR* mine = PutStripes();
    m_settings->SetString(Settings::strTexBackgroundName, mine);
    ASSERT_EQ(std::u16string(home::ChooseWallpaper(m_settings.get())), std::u16string(mine));
    // The page's own decode, for the reference.
    ASSERT_TRUE(m_skin->AddTextureFromFile(3000, mine, 256, 128, 0, GL_LINEAR, 1, 5));
    ASSERT_TRUE(m_skin->AddTextureFromFile(3001, mine, 800, 512, 0, GL_LINEAR, 0, 0));
    const gltest::Image wantBlurred = DrawTexture(3000);
    const gltest::Image wantPlain = DrawTexture(3001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home::StartWallpaperDecode(c.aheadOfTheChosenFile ? mine : kDefaultWallpaper, c.width);
        CSkinGL skin(nullptr, m_settings.get());
        CPanelHome home;
        plat::LogCapture log;
        ASSERT_TRUE(home.Initialize(static_cast<int>(PANEL_ID_HOME), nullptr, &skin, &m_text, m_hWnd, nullptr,
                                    nullptr, nullptr, 0));
        EXPECT_EQ(log.Contains("begin to load image"), !c.taken) << "who decoded the wallpaper";
        EXPECT_EQ(Word14(), std::u16string(mine));
        ASSERT_NE(skin.GetTexture(kTexWallpaperBlurred), nullptr);
        ASSERT_NE(skin.GetTexture(kTexWallpaper), nullptr);
        EXPECT_TRUE(DrawTextureOf(skin.GetTexture(kTexWallpaperBlurred)).rgba == wantBlurred.rgba);
        EXPECT_TRUE(DrawTextureOf(skin.GetTexture(kTexWallpaper)).rgba == wantPlain.rgba);
        home::WallpaperPictures left;
        EXPECT_FALSE(home::TakeWallpaperDecode(mine, c.width, &left)) << "a decode is taken once";
    }
}

TEST_F(PanelHomeTest, TexturesThatExistAreLeftAsTheyAre) {
    const std::vector<uint8_t> px(4 * 4 * 4, 200);
    ASSERT_TRUE(m_skin->AddTexture(kTexWallpaperBlurred, px.data(), 4, 4, 4, 0, GL_LINEAR, 0));
    ASSERT_TRUE(m_skin->AddTexture(kTexWallpaper, px.data(), 4, 4, 4, 0, GL_LINEAR, 0));
    CTextureGL* before = m_skin->GetTexture(kTexWallpaper);
    CPanelHome home;
    Init(home);
    int w = 0, h = 0;
    m_skin->GetTexture(kTexWallpaperBlurred)->GetSize(&w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(m_skin->GetTexture(kTexWallpaper), before);
    m_skin->GetTexture(kTexWallpaper)->GetSize(&w, &h);
    EXPECT_EQ(h, 4);
}

TEST_F(PanelHomeTest, NoWallpaperAtAllLeavesThePlainBackground) {
    ASSERT_TRUE(DeleteFile(kDefaultWallpaper));
    std::vector<std::string> lines;
    plat::SetLogHook([&](const std::string& l) { lines.push_back(l); });
    CPanelHome home;
    Init(home);
    plat::SetLogHook(nullptr);
    EXPECT_EQ(m_skin->GetTexture(kTexWallpaper), nullptr);
    EXPECT_EQ(m_skin->GetTexture(kTexWallpaperBlurred), nullptr);
    bool logged = false;
    for (const std::string& l : lines)
        logged = logged || l.find("ERR:[CPanelHome::Initialize]: no wallpaper") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(home.Tiles().Widgets().GetCount(), 10) << "the layout's nine and the vehicle tile";
    Clear();
    home.Render();
    // The tiles are drawn over the cleared screen: the settings tile's frame is not black.
    EXPECT_NE(m_gl.PixelAt(731, 60) & 0xFFFFFF00u, 0u);
    EXPECT_EQ(m_gl.PixelAt(5, 5), 0x000000FFu) << "no wallpaper: the plain background";
}

TEST_F(PanelHomeTest, WallpaperLuminanceRule) {
    struct Row {
        float back, page, want;
    };
    const Row rows[] = {{1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.6f}, {0.8f, 1.0f, 0.96f},
                        {1.0f, 0.5f, 0.6f}, {0.0f, 1.0f, 0.0f}, {2.0f, 2.0f, 1.0f}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(CPanelHome::WallpaperLuminance(r.back, r.page), r.want) << r.back << " x " << r.page;
    CPanelHome home;
    Init(home);
    m_settings->SetFloat(Settings::fBackLuminance, 0.5f);
    Clear();
    home.Render();
    EXPECT_FLOAT_EQ(home.Wallpaper().GetLuminance(), 0.6f);
    m_settings->SetFloat(Settings::fBackLuminance, 1.0f);
    home.Render();
    EXPECT_FLOAT_EQ(home.Wallpaper().GetLuminance(), 1.0f);
}

TEST_F(PanelHomeTest, KeysBackAndNotices) {
    CPanelHome home;
    Init(home);
    EXPECT_TRUE(home.IsStatusBarShown());
    EXPECT_EQ(home.GetEnterAnimation(), 32);
    EXPECT_EQ(home.GetQuitAnimation(), 30);
    EXPECT_EQ(home.GetLeaveQuitAnimation(), 31);
    EXPECT_EQ(home.GetLeaveEnterAnimation(), 33);
    for (DWORD key : {1u, 119u, 629u})
        EXPECT_TRUE(home.OnKey(key, 8));
    EXPECT_TRUE(Switches().empty());
    home.SetPrevPanel(0x30000, 4);
    home.OnBack();
    EXPECT_EQ(Switches(), (std::vector<Switch>{{3, 0, 1, 0, nullptr, 0}}));
    home.SetPrevPanel(0xAFFFF, 0);
    home.OnBack();
    EXPECT_EQ(Switches(), (std::vector<Switch>{{10, 0xFFFF, 1, 0, nullptr, 0}}));
    // The relays reach the tiles.
    int one = 1;
    home.OperateWidget(73, 0, WIDGET_OP_PLUGIN, &one);
    EXPECT_TRUE(static_cast<CWidgetStandard*>(home.GetWidget(73))->IsPlugged());
    home.OperateWidget(64, 0, WIDGET_OP_PLUGIN, &one); // not in the layout: dropped
    home.OnAvailableSourceChanged(16, 1);
    EXPECT_EQ(home.Tiles().GetCarPlayEntry(), 1);
    home.OnPhoneCallState(1, 0);
    EXPECT_TRUE(home.Tiles().IsPhoneCall());
    home.SetCanBusPresent(5);
    EXPECT_EQ(home.m_bCanBusPresent, 1);
    EXPECT_EQ(home.GetWidget(99), nullptr);
}

TEST_F(PanelHomeTest, TouchesReachTheTilesThroughTheHomePage) {
    CPanelHome home;
    Init(home);
    plat::AdvanceClock(500);
    home.OnTouchDown(POINT{731, 120}); // the settings tile
    EXPECT_TRUE(home.GetWidget(68)->IsTouched());
    plat::AdvanceClock(80);
    home.OnTouchUp(POINT{731, 120});
    Clear();
    home.Render();
    EXPECT_EQ(Switches(), (std::vector<Switch>{{10, -1, 7, 0, home.GetWidget(68), 1}}));
}

// The home page as the program shows it at 10:30, in three scripts.
class HomeReferenceTest : public PanelHomeTest {};

TEST_F(HomeReferenceTest, HomePageInEnglishPersianAndChinese) {
    struct Row {
        int language;
        const char* name;
    };
    const Row rows[] = {{LANGUAGE_ENGLISH, "home_en"},
                        {LANGUAGE_PERSIAN, "home_fa"},
                        {LANGUAGE_CHINESE_SIMPLIFIED, "home_zh"}};
    const DWORD savedBase = g_dwLanguageBase;
    ASSERT_NO_FATAL_FAILURE(SetTimeOfDay(10, 30));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(r.language));
        g_dwLanguageBase = static_cast<DWORD>(r.language) * 1000;
        ExpectHomeMatches(r.name);
    }
    g_dwLanguageBase = savedBase;
}

} // namespace

namespace {

class HomeReferenceWideTest : public hometest::AtScreenSize<PanelHomeTest, 1024, 600> {};

TEST_F(HomeReferenceWideTest, HomePageAt1024x600) {
    ASSERT_NO_FATAL_FAILURE(SetTimeOfDay(21, 7));
    ExpectHomeMatches("home_en_1024x600");
}

} // namespace
