// The library page drawn with the real skin and fonts: the layout of the category bar, the device
// column and the rows, in English and in Persian (Arabic script, right to left), on a pbuffer.
#include <algorithm>
#include <array>
#include <chrono>

#include "MediaFixture.h"
#include "core/GUI_Quorel.h"
#include "core/UnitFiles.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/TextureGL.h"
#include "gl/testing/TextBounds.h"
#include "media/tests/LibraryLayoutCheck.h"

namespace mediatest {
namespace {

class LibraryPageGlTest : public MediaTest {
  protected:
    void SetUp() override {
        RegisterBuiltInUnitFiles();
        MediaTest::SetUp();
        ScreenMetrics::SetForTesting(800, 480);
        gltest::KeepGlDriverLoaded();
        ASSERT_TRUE(m_gl.Create(800, 480)) << m_gl.Error();
        m_gl.SetupUiProjection();
        m_settings->SetFloat(Settings::fBackLuminance, 1.0f);
        m_skin = std::make_unique<CSkinGL>(nullptr, m_settings.get());
        ASSERT_TRUE(m_skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
        ASSERT_EQ(m_text.InitFonts(m_skin.get(), 6, 480 * 1.7906977f / 800), 1);
        Put("أغنية الصباح.mp3");
        Put("Morning song.mp3");
    }
    void TearDown() override {
        delete m_page;
        m_page = nullptr;
        g_dwLanguageBase = 0;
        m_skin.reset();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        m_gl.Release();
        ScreenMetrics::ResetForTesting();
        MediaTest::TearDown();
    }
    // The page in a language, walked and drawn once; the frame as RGBA, top row first.
    std::vector<uint8_t> Draw(DWORD language) {
        g_dwLanguageBase = language * 1000;
        m_settings->SetWord(Settings::idLanguage, language);
        delete m_page;
        m_page = new CPanelMediaLibrary;
        m_page->SetSettings(m_settings.get());
        EXPECT_TRUE(
            m_page->Initialize(0x20001, nullptr, m_skin.get(), &m_text, m_ui, nullptr, nullptr, nullptr, 0));
        m_page->SetControllerWindow(m_ui);
        m_page->SetSourceAvailable(8, 1);
        m_page->SelectMediaType(8);
        const auto start = std::chrono::steady_clock::now();
        while (m_page->IsBrowsing() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            plat::AdvanceClock(20);
            plattest::DrainMessages(true);
        }
        m_page->SetPlayUIEnabled(1);
        m_page->OnEnterPanel(0, 0, nullptr);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * 800);
        for (int i = 0; i < 3; ++i)
            m_page->Render();
        if (const char* dir = getenv("MIREVO_DUMP_FRAMES"))
            gltest::WritePng(std::string(dir) + "/library-" + std::to_string(language) + ".png",
                             m_gl.ReadImage());
        return m_gl.ReadPixels();
    }
    // Pixels much brighter than the page's dark and grey backgrounds in a screen rectangle (the
    // white and light-blue texts and icons).
    static int Bright(const std::vector<uint8_t>& f, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &f[(static_cast<size_t>(y) * 800 + x) * 4];
                n += std::max({p[0], p[1], p[2]}) > 200 && p[0] + p[1] + p[2] > 450;
            }
        return n;
    }
    static int Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int x1,
                      int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * 800 + x) * 4;
                n += std::abs(int(a[i]) - int(b[i])) + std::abs(int(a[i + 1]) - int(b[i + 1])) > 60;
            }
        return n;
    }

    gltest::GlTestContext m_gl;
    std::unique_ptr<CSkinGL> m_skin;
    CTextGL m_text;
    CPanelMediaLibrary* m_page = nullptr;
};

TEST_F(LibraryPageGlTest, CaptionsAndRowsAreLaidOutInEnglishAndInPersian) {
    const std::vector<uint8_t> en = Draw(LANGUAGE_ENGLISH);
    ASSERT_EQ(u"Music", std::u16string(m_page->GetControl(CPanelMediaLibrary::ID_MUSIC)->GetCaption()));
    const std::vector<uint8_t> fa = Draw(LANGUAGE_PERSIAN);
    const std::u16string music = m_page->GetControl(CPanelMediaLibrary::ID_MUSIC)->GetCaption();
    ASSERT_FALSE(music.empty());
    EXPECT_TRUE(music[0] >= 0x0600 && music[0] <= 0x06FF) << "the Persian table's caption";
    // The track rows keep their names (sorted: the Latin name first), whatever the language.
    ASSERT_EQ(2, m_page->GetTrackList().GetItemCount());
    EXPECT_EQ(u"أغنية الصباح.mp3", std::u16string(m_page->GetTrackList().GetItemAt(1)->GetName()));

    // Layout at 800 x 480: left column 186 wide, bars 80 high; the category bar's five buttons
    // each 122.8 wide along the top of the right area; rows 80 high below it.
    for (const auto* f : {&en, &fa}) {
        EXPECT_GT(Bright(*f, 186, 0, 800, 80), 40) << "captions in the category bar";
        EXPECT_GT(Bright(*f, 0, 0, 186, 80), 20) << "the Playing button";
        EXPECT_GT(Bright(*f, 0, 400, 186, 480), 20) << "the Home button";
        EXPECT_GT(Bright(*f, 186, 80, 800, 160), 40) << "the first track row";
        EXPECT_GT(Bright(*f, 186, 160, 800, 240), 40) << "the second track row (Arabic name)";
        EXPECT_LT(Bright(*f, 186, 320, 800, 480), 40) << "nothing below two rows";
    }
    // The captions change with the language; the rows (file names) do not.
    EXPECT_GT(Differ(en, fa, 186, 0, 800, 80), 100);
    EXPECT_LT(Differ(en, fa, 186, 80, 800, 240), 50);
}

// The category bar and the left column in English, Persian and Chinese: no name cut short, every
// text inside its button and the screen.
TEST_F(LibraryPageGlTest, TabNamesAreWholeAndInsideTheirButtonsInThreeLanguages) {
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_PERSIAN, LANGUAGE_CHINESE_SIMPLIFIED}) {
        SCOPED_TRACE(language);
        gltest::TextDrawLog texts;
        Draw(language);
        for (int id :
             {CPanelMediaLibrary::ID_MUSIC, CPanelMediaLibrary::ID_VIDEO, CPanelMediaLibrary::ID_IMAGE,
              CPanelMediaLibrary::ID_VIEW, CPanelMediaLibrary::ID_SEARCH, CPanelMediaLibrary::ID_PLAYING,
              CPanelMediaLibrary::ID_HOME}) {
            const std::u16string caption = m_page->GetControl(id)->GetCaption();
            EXPECT_EQ(std::u16string::npos, caption.find(u"...")) << plat::ToUtf8(caption.c_str());
        }
        // "Playing" stands right of its icon (texture 280, 50 left of the button's centre).
        {
            CButtonGL* b = m_page->GetControl(CPanelMediaLibrary::ID_PLAYING);
            int iw = 0, ih = 0;
            m_skin->GetTexture(280)->GetSize(&iw, &ih);
            const RECT& r = b->GetScreenRect();
            const LONG iconRight = (r.left + r.right) / 2 - 50 + iw / 2;
            const RECT drawn = gltest::LastDrawnBy(texts.Records(), b);
            ASSERT_LT(drawn.left, drawn.right);
            EXPECT_GE(drawn.left, iconRight + 2) << plat::ToUtf8(b->GetCaption()) << " runs over its icon";
        }
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
    }
}

// With one device the list's spacer rows below it show the page's background, not empty buttons.
TEST_F(LibraryPageGlTest, TheDeviceListsSpacerRowsAreNotButtons) {
    const std::vector<uint8_t> f = Draw(LANGUAGE_ENGLISH);
    ASSERT_EQ(4, m_page->GetDeviceList().GetItemCount()) << "the stick and three spacers";
    auto mean = [&](int x0, int y0, int x1, int y1) {
        long sum[3] = {0, 0, 0};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += f[(static_cast<size_t>(y) * 800 + x) * 4 + c];
        const long n = static_cast<long>(x1 - x0) * (y1 - y0);
        return std::array<long, 3>{sum[0] / n, sum[1] / n, sum[2] / n};
    };
    // The third device row (y 240..320 from the top) against the empty list area beside it.
    const auto spacer = mean(20, 250, 166, 310), wallpaper = mean(200, 330, 760, 390);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(wallpaper[c], spacer[c], 12) << "channel " << c;
}

// Every caption of the left column and the bar lies on its own button.
TEST_F(LibraryPageGlTest, CaptionsLieOnTheirButtons) {
    Draw(LANGUAGE_ENGLISH);
    auto draw = [this] {
        glClear(GL_COLOR_BUFFER_BIT);
        m_page->Render();
        return m_gl.ReadImage();
    };
    const int ids[7] = {CPanelMediaLibrary::ID_PLAYING, CPanelMediaLibrary::ID_HOME,
                        CPanelMediaLibrary::ID_MUSIC,   CPanelMediaLibrary::ID_VIDEO,
                        CPanelMediaLibrary::ID_IMAGE,   CPanelMediaLibrary::ID_VIEW,
                        CPanelMediaLibrary::ID_SEARCH};
    for (int i = 0; i < 7; ++i)
        librarytest::ExpectCaptionInside(*m_page->GetControl(ids[i]), librarytest::ButtonSlot(i),
                                         librarytest::kButtonNames[i], draw);
}

// A frame gives the matrix stack back as it found it: a push left behind goes deeper every frame
// until the stack overflows and later pages lose their own transforms.
TEST_F(LibraryPageGlTest, AFrameLeavesTheMatrixStackAsItFoundIt) {
    Draw(LANGUAGE_ENGLISH);
    GLint before = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    for (int i = 0; i < 3; ++i)
        m_page->Render();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(before, after);
}

// The wallpaper covers the whole screen behind the page.
TEST_F(LibraryPageGlTest, TheWallpaperCoversTheScreen) {
    ASSERT_NO_FATAL_FAILURE(gltest::AddUniformWallpaper(*m_skin, 40, 160, 200));
    Draw(LANGUAGE_ENGLISH);
    glClear(GL_COLOR_BUFFER_BIT);
    m_page->Render();
    librarytest::ExpectWallpaperEverywhere(m_gl.ReadImage(), 40, 160, 200);
}

} // namespace
} // namespace mediatest
