// The playing page drawn with the real skin and fonts: reference images of the music layout
// playing with a cover and paused without one (long and right-to-left texts), and the cover's
// texture coming and going.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "FakeEngine.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "gl/TextureGL.h"
#include "home/PanelHome.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "home/tests/HomeFixtures.h"
#include "media/MediaEngine.h"
#include "media/PanelMediaMain.h"
#include "platform/testing/TempDir.h"

namespace {

class PageGlTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        // The home page makes the wallpaper textures the page draws behind it.
        ASSERT_TRUE(m_home.Initialize(static_cast<int>(PANEL_ID_HOME), nullptr, m_skin.get(), &m_text, m_hWnd,
                                      nullptr, nullptr, nullptr, 0));
        m_bar.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
        CStatusBarEx::ResetClock();
        ASSERT_TRUE(
            m_page.Initialize(0x20000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        m_page.SetStatusBar(&m_bar);
        m_page.SetTileSink([](DWORD, DWORD, DWORD, void*) {});
    }
    void TearDown() override {
        if (m_root) {
            SetSharedMediaRoot(nullptr);
            m_root->Release();
        }
        HomeTest::TearDown();
    }
    void EngineReady() {
        ASSERT_GE(fake::CreateMedia(&m_root), 0);
        SetSharedMediaRoot(m_root);
    }
    gltest::Image Draw() {
        m_page.OnEnterPanel(0, 0, nullptr);
        for (int i = 0; i < 3; ++i) {
            Clear();
            m_page.Render();
        }
        return m_gl.ReadImage();
    }
    // A PNG of a picture of two colours, as a tag would carry it.
    std::vector<BYTE> CoverPng() {
        gltest::Image img;
        img.width = img.height = 64;
        img.rgba.resize(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = &img.rgba[(y * 64 + x) * 4];
                const bool top = y < 32;
                p[0] = top ? 230 : 40, p[1] = top ? 120 : 180, p[2] = top ? 20 : 90, p[3] = 255;
            }
        // A folder of its own: the tests run as parallel processes and each writes its cover.
        plattest::TempDir dir("media-cover-");
        const std::string path = (dir.Path() / "cover.png").string();
        EXPECT_TRUE(gltest::WritePng(path, img));
        std::ifstream f(path, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
    }
    void Texts(const WCHAR* title, const WCHAR* artist, const WCHAR* album) {
        Texts(m_page, title, artist, album);
    }
    static void Texts(CPanelMediaMain& page, const WCHAR* title, const WCHAR* artist, const WCHAR* album) {
        page.SetDevice(8);
        page.SetVideoMode(0);
        page.SetStatusText(4);
        page.SetTitle(title);
        page.SetArtist(artist);
        page.SetAlbum(album);
        page.SetTrackIndexText(u"3/12");
        page.SetElapsedTime(83);
        page.SetRemainingTime(3725);
        page.SetSliderValue(11);
        page.SetPlayMode(1);
    }

    CPanelHome m_home;
    CStatusBarEx m_bar;
    CPanelMediaMain m_page;
    ICMMedia* m_root = nullptr;
};

// The brightest pixel of the status bar's clock corner.
int ClockCornerBrightness(const gltest::Image& img) {
    int best = 0;
    for (int y = 5; y < 40; ++y)
        for (int x = 700; x < 798; ++x) {
            const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
            best = std::max(best, (p[0] + p[1] + p[2]) / 3);
        }
    return best;
}

// The home page fades the shared status bar out with itself; the playing page shows it again.
TEST_F(PageGlTest, TheStatusBarShowsAfterTheHomePageFadedItOut) {
    Texts(u"Title", u"Artist", u"Album");
    const int shown = ClockCornerBrightness(Draw());
    ASSERT_GT(shown, 150) << "the clock is drawn";
    m_bar.SetAlpha(0.0f, FALSE); // as the home page's last frame of its fade leaves it
    EXPECT_GT(ClockCornerBrightness(Draw()), shown - 20);
}

TEST_F(PageGlTest, PlayingWithACover) {
    ASSERT_NO_FATAL_FAILURE(EngineReady());
    Texts(u"A title far too long for the line next to the cover", u"Artist", u"Album");
    m_page.SetPlayingState(1);
    const std::vector<BYTE> png = CoverPng();
    m_page.SetCoverArt(png.data(), static_cast<DWORD>(png.size()));
    const gltest::Image img = Draw();
    EXPECT_TRUE(m_page.IsCoverLoaded());
    EXPECT_EQ("01:23", plat::ToUtf8(m_page.ElapsedCaption()));
    EXPECT_EQ("62:05", plat::ToUtf8(m_page.RemainingCaption())); // minutes are not cut at two digits
    reftest::ExpectMatchesReference(img, "media_playing_cover");
}

TEST_F(PageGlTest, PausedWithoutACoverAndRightToLeftTexts) {
    ASSERT_NO_FATAL_FAILURE(EngineReady());
    Texts(u"\u0623\u063a\u0646\u064a\u0629", u"\u0641\u064a\u0631\u0648\u0632", u"");
    m_page.SetPlayingState(0);
    reftest::ExpectMatchesReference(Draw(), "media_paused_nocover");
}

// The line icons stand where each line starts to read: right of the texts in Persian.
TEST_F(PageGlTest, TheLineIconsStandOnTheReadingSideInThreeLanguages) {
    ASSERT_NO_FATAL_FAILURE(EngineReady());
    struct Language {
        int index;
        const char* name;
        const WCHAR* title;
    };
    const Language languages[] = {{LANGUAGE_ENGLISH, "en", u"Night Signal"},
                                  {LANGUAGE_PERSIAN, "fa", u"\u0634\u0628 \u0645\u0647\u062a\u0627\u0628"},
                                  {LANGUAGE_CHINESE_SIMPLIFIED, "zh", u"\u591c\u66f2"}};
    const DWORD savedBase = g_dwLanguageBase;
    for (const Language& lang : languages) {
        SCOPED_TRACE(lang.name);
        g_dwLanguageBase = DWORD(lang.index) * 1000;
        m_settings->SetWord(Settings::idLanguage, DWORD(lang.index));
        CPanelMediaMain page;
        ASSERT_TRUE(
            page.Initialize(0x20000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        page.SetStatusBar(&m_bar);
        page.SetTileSink([](DWORD, DWORD, DWORD, void*) {});
        Texts(page, lang.title, u"Band", u"An Extraordinarily Long Album Title That Cannot Fit");
        page.SetPlayingState(1);
        gltest::TextDrawLog log;
        page.OnEnterPanel(0, 0, nullptr);
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
        }
        const int ids[3] = {CPanelMediaMain::ID_TITLE, CPanelMediaMain::ID_ARTIST, CPanelMediaMain::ID_ALBUM};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(gltest::IconBeforeText(page.LineIcon(i).GetScreenRect(),
                                             gltest::LastDrawnBy(log.Records(), &page.Button(ids[i])),
                                             lang.index == LANGUAGE_PERSIAN),
                      "")
                << "line " << i;
        EXPECT_EQ(gltest::TextOutsideControls(log.Records(), 800, 480), std::vector<std::string>{});
        EXPECT_EQ(gltest::TextsOverlapping(log.Records()), std::vector<std::string>{});
        reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("media_lines_") + lang.name);
    }
    g_dwLanguageBase = savedBase;
    m_settings->SetWord(Settings::idLanguage, 0);
}

// The status caption that stands in the track index line (loading while browsing, no file, a bad
// file, no device) reads from the same side as the lines: right to left it ends where their texts end. In
// every language it stays whole inside its 360-wide caption, clear of the cover and the lines.
TEST_F(PageGlTest, TheStatusCaptionReadsFromTheLinesSideInEveryLanguage) {
    ASSERT_NO_FATAL_FAILURE(EngineReady());
    struct Status {
        const char* what;
        int status; // 0: loading while the library is browsed, -1: no device
    };
    const Status statuses[] = {
        {"loading", 0}, {"no supported file", 1}, {"invalid file", 2}, {"no device", -1}};
    const std::vector<BYTE> png = CoverPng();
    const DWORD savedBase = g_dwLanguageBase;
    for (int lang : kAllLanguages) {
        g_dwLanguageBase = DWORD(lang) * 1000;
        m_settings->SetWord(Settings::idLanguage, DWORD(lang));
        const char* picture = hometest::ReferenceLanguage(lang);
        for (const Status& st : statuses) {
            SCOPED_TRACE(std::to_string(lang) + " " + st.what);
            CPanelMediaMain page;
            ASSERT_TRUE(page.Initialize(0x20000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                        nullptr, 0));
            page.SetStatusBar(&m_bar);
            page.SetTileSink([](DWORD, DWORD, DWORD, void*) {});
            Texts(page, u"Night Signal", u"Band", u"Disc");
            page.SetCoverArt(png.data(), static_cast<DWORD>(png.size()));
            if (st.status == 0)
                page.SetBrowsing(TRUE);
            else if (st.status < 0)
                page.SetDevice(0);
            else
                page.SetStatusText(st.status);
            ASSERT_TRUE(page.IsStatusDrawn());
            gltest::TextDrawLog log;
            page.OnEnterPanel(0, 0, nullptr);
            for (int i = 0; i < 3; ++i) {
                Clear();
                page.Render();
            }
            ASSERT_TRUE(page.IsCoverLoaded());
            const RECT status = gltest::LastDrawnBy(log.Records(), &page.StatusButton());
            const RECT title = gltest::LastDrawnBy(log.Records(), &page.Button(CPanelMediaMain::ID_TITLE));
            ASSERT_LT(status.left, status.right) << "the status caption is drawn";
            ASSERT_LT(title.left, title.right);
            if (lang == LANGUAGE_PERSIAN) {
                EXPECT_NEAR(title.right, status.right, 3) << "it ends where the line texts end";
            } else {
                // Left to right it keeps its place: centred 150 right of the screen's centre.
                EXPECT_NEAR(550, (status.left + status.right) / 2, 3);
            }
            EXPECT_GT(status.left, page.Button(CPanelMediaMain::ID_COVER).GetScreenRect().right)
                << "clear of the cover";
            EXPECT_EQ(gltest::TextOutsideControls(log.Records(), 800, 480), std::vector<std::string>{});
            EXPECT_EQ(gltest::TextsOverlapping(log.Records()), std::vector<std::string>{});
            if (st.status == 0 && picture)
                reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("media_loading_") + picture);
        }
    }
    g_dwLanguageBase = savedBase;
    m_settings->SetWord(Settings::idLanguage, 0);
}

TEST_F(PageGlTest, ACoverThenNoCoverGivesTheSkinPictureBack) {
    ASSERT_NO_FATAL_FAILURE(EngineReady());
    m_settings->SetString(Settings::strSkinFileName, u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn");
    Texts(u"Song", u"Band", u"Disc");
    CTextureGL* before = m_skin->GetTexture(1);
    ASSERT_NE(nullptr, before);
    int w0 = 0, h0 = 0;
    before->GetSize(&w0, &h0);
    const std::vector<BYTE> png = CoverPng();
    m_page.SetCoverArt(png.data(), static_cast<DWORD>(png.size()));
    // The lower half of the cover, upright: the picture's lower colour (green).
    auto lower = [](const gltest::Image& img) {
        const uint8_t* p = &img.rgba[(static_cast<size_t>(240) * img.width + 184) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> cover = lower(Draw());
    ASSERT_TRUE(m_page.IsCoverLoaded());
    EXPECT_NEAR(40, cover[0], 12);
    EXPECT_NEAR(180, cover[1], 12);
    EXPECT_NEAR(90, cover[2], 12);
    m_page.SetCoverArt(nullptr, 0);
    const std::array<int, 3> none = lower(Draw());
    EXPECT_FALSE(m_page.IsCoverLoaded());
    int w = 0, h = 0;
    m_skin->GetTexture(1)->GetSize(&w, &h);
    EXPECT_EQ(w0, w);
    EXPECT_EQ(h0, h);
    EXPECT_GT(std::abs(none[1] - cover[1]), 40);
    // A picture that does not decode shows no cover.
    const BYTE junk[16] = {1, 2, 3};
    m_page.SetCoverArt(junk, sizeof junk);
    Draw();
    EXPECT_FALSE(m_page.IsCoverLoaded());
}

// A track slide that ends while the page still loads brings the cover in with the texts: the
// hidden cover moves along, so it stands in its place the first frame it may show.
TEST_F(PageGlTest, TheCoverComesBackWithTheTextsAfterATrackSlide) {
    ASSERT_NO_FATAL_FAILURE(EngineReady());
    m_settings->SetWord(Settings::idCurPanel, 0x20000);
    Texts(u"Song", u"Band", u"Disc");
    const std::vector<BYTE> png = CoverPng();
    m_page.SetCoverArt(png.data(), static_cast<DWORD>(png.size()));
    Draw();
    ASSERT_TRUE(m_page.IsCoverLoaded());
    CButtonGL& cover = m_page.Button(CPanelMediaMain::ID_COVER);
    const float home = cover.GetCurrentTransform().tx;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Clear();
            m_page.Render();
        }
    };
    m_page.StartTrackSlide(1);
    ASSERT_TRUE(m_page.IsSlideRunning());
    frames(20);
    EXPECT_GT(cover.GetCurrentTransform().tx, home + 500);
    m_page.SetStatusText(3); // the next file opens
    m_page.EndTrackSlide();
    for (int i = 0; i < 40 && !m_page.IsAnimationDone(); ++i)
        frames(1);
    ASSERT_TRUE(m_page.IsAnimationDone()) << "the slide settles within its frames";
    m_page.SetStatusText(4); // the page then draws twice a second: the cover must be there already
    frames(1);
    EXPECT_NEAR(home, cover.GetCurrentTransform().tx, 1.0f);
    EXPECT_TRUE(cover.IsShown());
}

} // namespace
