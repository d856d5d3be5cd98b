// The wallpaper page: which pictures the search lists from the flash volume, the card and a stick
// (many, large, broken, deeply nested, long paths), when it searches again, and the choice reaching
// the home page's wallpaper.
#include <filesystem>
#include <fstream>

#include "gl/testing/Wallpaper.h"
#include "platform/Unit.h"
#include "platform/tests/ImageFixtures.h"
#include "settings/PanelSettingBackground.h"
#include "settings/PanelSettingGeneral.h"
#include "settings/tests/GeneralPagesFixture.h"

using namespace generaltest;
namespace fs = std::filesystem;

namespace {

// Runs the wallpaper page against a temporary host folder that stands in for the unit's volumes. A
// test writes picture files, declares volumes present, and then has the page search and draw until
// its list can be read back as device paths. The files have to be in place before the search,
// because the list shows the result of one scan and is kept until the page is told that storage
// changed. The last test follows a chosen path by hand from the page's message through the General
// tab to the drawn wallpaper and the settings record.
class WallpaperPageTest : public GeneralPagesTest {
  protected:
    void SetUp() override {
        GeneralPagesTest::SetUp();
        // A failed ASSERT in the base leaves only the base's SetUp, so without this check the rest
        // would run on a half-built fixture.
        if (HasFatalFailure()) return;
        m_small = fixtures::EncodeJpeg(fixtures::MakeRgba(32, 16,
                                                          [](uint32_t, uint32_t) {
                                                              return fixtures::Px{200, 30, 30, 255};
                                                          }),
                                       32, 16);
    }
    // Volume presence is set through a free function, outside the fixture's members, so it is
    // taken back here or the next test would start with a stick and a card.
    void TearDown() override {
        plat::SetVolumePresent(u"USB Disk", false);
        plat::SetVolumePresent(u"MEDIA CARD", false);
        GeneralPagesTest::TearDown();
    }
    // The first part of the path is the volume name: "USB Disk/new.jpg" here is "\USB
    // Disk\new.jpg" to the page. Parent folders are made as needed, and an existing file is
    // replaced.
    void Write(const std::string& rel, const fixtures::Bytes& bytes) {
        const fs::path p = m_unit->Host(rel);
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a search reads it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Enters the page and draws until its search has ended and the list is filled.
    void Search(CPanelSettingBackground& page, int param = 0) {
        // The entry parameter comes back later as wParam of the message that carries the choice.
        page.OnEnterPanel(param, 0, nullptr);
        Clear();
        page.Render();
        page.WaitForScan();
        // The page gets two more drawings after the worker has ended, so it can take over the
        // results before its state is asked.
        Frames(page, 2);
        ASSERT_FALSE(page.IsScanning());
    }
    std::vector<std::u16string> Paths(CPanelSettingBackground& page) {
        std::vector<std::u16string> out;
        for (int i = 0; i < page.List().GetItemCount(); ++i)
            out.push_back(page.List().GetItemValueTextAt(i));
        return out;
    }
    // Compares exactly, with case and backslashes, so "a.JPG" has to be listed with its case as
    // written to disk.
    static bool Has(const std::vector<std::u16string>& v, const std::u16string& p) {
        return std::find(v.begin(), v.end(), p) != v.end();
    }
    fixtures::Bytes m_small;
};

// The text after the last dot decides: "a.b.jpg" passes, while "jpg" without a dot and "dot." with
// nothing after it do not. The result is compared with 1, so another non-zero value would fail.
TEST(WallpaperFiles, OnlyJpgWhateverItsCase) {
    struct Row {
        const char16_t* name;
        bool ok;
    } rows[] = {{u"a.JPG", true}, {u"b.jpg", true},  {u"c.Jpg", true}, {u"b.jpeg", false}, {u"noext", false},
                {u"dot.", false}, {u"x.png", false}, {u"jpg", false},  {u"a.b.jpg", true}};
    for (const Row& r : rows)
        EXPECT_EQ(CPanelSettingBackground::IsWallpaperFile(r.name), r.ok ? 1 : 0) << (int)r.ok;
}

// One search covers two sets of rules: flash pictures have to decode and fit the size limit, while
// pictures on the stick are taken by name and location alone.
TEST_F(WallpaperPageTest, ListsTheFlashPicturesThatDecodeAndEveryCardAndStickPicture) {
    const std::string res = "ResidentFlash/background/images/";
    Write(res + "a.JPG", m_small);
    Write(res + "b.jpeg", m_small);
    // Starts with the JPEG marker FF D8 but holds no picture, so looking at the first bytes would
    // not be enough to leave it out.
    Write(res + "broken.jpg", fixtures::Bytes{0xFF, 0xD8, 1, 2, 3});
    // A valid JPEG over the limit in both directions, so its size and not a decoding error keeps
    // it out.
    Write(res + "big.jpg", fixtures::EncodeJpeg(fixtures::MakeRgba(2000, 1100,
                                                                   [](uint32_t, uint32_t) {
                                                                       return fixtures::Px{0, 0, 0, 255};
                                                                   }),
                                                2000, 1100, 40));
    Write(res + ".hidden/x.jpg", m_small);
    Write(res + "sub/deeper.jpg", m_small);
    // The stick: many pictures, a broken one, a deep tree and a path too long to name.
    const std::string usb = "USB Disk/";
    for (int i = 0; i < 300; ++i)
        Write(usb + "many/p" + std::to_string(i) + ".jpg", m_small);
    Write(usb + "broken.jpg", fixtures::Bytes{1, 2, 3});
    std::string deep = usb;
    // The path grows by one folder per turn (d1/, d1/d2/, ...) and each folder gets a picture
    // carrying its depth, so the highest number listed tells how deep the search went.
    for (int level = 1; level <= 30; ++level) {
        deep += "d" + std::to_string(level) + "/";
        Write(deep + "level" + std::to_string(level) + ".jpg", m_small);
    }
    // "\USB Disk\" and the two folders: 242 characters; a file name of 9 fits in what a list row
    // carries whole (255), one of 44 not.
    std::string longDir = usb + std::string(120, 'x') + "/" + std::string(110, 'y') + "/";
    // 242 + 9 = 251 characters, within 255; the next file comes to 242 + 44 = 286.
    Write(longDir + "short.jpg", m_small);
    Write(longDir + std::string(40, 'z') + ".jpg", m_small);
    plat::SetVolumePresent(u"USB Disk", true);
    Write("MEDIA CARD/card.jpg", m_small);
    plat::SetVolumePresent(u"MEDIA CARD", true);

    auto page = Make<CPanelSettingBackground>();
    Search(*page);
    const std::vector<std::u16string> paths = Paths(*page);
    EXPECT_EQ(paths.at(0), CPanelSettingBackground::kBuiltInPath) << "the built-in picture comes first";
    EXPECT_TRUE(Has(paths, u"\\ResidentFlash\\background\\images\\a.JPG"));
    EXPECT_TRUE(Has(paths, u"\\ResidentFlash\\background\\images\\sub\\deeper.jpg"));
    EXPECT_FALSE(Has(paths, u"\\ResidentFlash\\background\\images\\b.jpeg"));
    EXPECT_FALSE(Has(paths, u"\\ResidentFlash\\background\\images\\broken.jpg"))
        << "no thumbnail, not listed";
    EXPECT_FALSE(Has(paths, u"\\ResidentFlash\\background\\images\\big.jpg")) << "larger than 1920 x 1080";
    EXPECT_FALSE(Has(paths, u"\\ResidentFlash\\background\\images\\.hidden\\x.jpg"));
    EXPECT_TRUE(Has(paths, u"\\MEDIA CARD\\card.jpg"));
    EXPECT_TRUE(Has(paths, u"\\USB Disk\\broken.jpg")) << "the stick's pictures are listed unchecked";
    int many = 0, levels = 0, deepest = 0;
    for (const std::u16string& p : paths) {
        // A find result of 0 means that the path begins with this folder, not just that it
        // contains it.
        if (p.find(u"\\USB Disk\\many\\") == 0) ++many;
        const size_t at = p.find(u"level");
        if (at != std::u16string::npos) {
            ++levels;
            // Skips the five letters of "level"; stoi then stops at the dot, so "level12.jpg"
            // gives 12.
            deepest = std::max(deepest, std::stoi(plat::ToUtf8(p.substr(at + 5))));
        }
    }
    EXPECT_EQ(many, 300);
    EXPECT_EQ(deepest, CPanelSettingBackground::kMaxDepth) << "folders deeper than that are not entered";
    // The count matching the deepest number shows that no folder on the way down was left out.
    EXPECT_EQ(levels, CPanelSettingBackground::kMaxDepth);
    for (const std::u16string& p : paths)
        EXPECT_LE(p.size(), size_t(CPanelSettingBackground::kMaxPath));
    EXPECT_TRUE(Has(paths, plat::FromUtf8("\\USB Disk\\" + std::string(120, 'x') + "\\" +
                                          std::string(110, 'y') + "\\short.jpg")));
}

// The "zz" name puts the broken file behind the 205 good ones in name order. Were it decoded, it
// would be dropped as in the test above and the count would be 206 instead of 207.
TEST_F(WallpaperPageTest, ThumbnailsForTheFirst200FlashPicturesOnly) {
    for (int i = 0; i < 205; ++i)
        Write("ResidentFlash/background/images/p" + std::to_string(i) + ".jpg", m_small);
    Write("ResidentFlash/background/images/zz-broken.jpg", fixtures::Bytes{1, 2});
    auto page = Make<CPanelSettingBackground>();
    Search(*page);
    // The built-in one, then all 205: past the 200th nothing is decoded, so a broken file is listed.
    EXPECT_EQ(page->List().GetItemCount(), 1 + 205 + 1);
}

TEST_F(WallpaperPageTest, SearchesAgainOnlyWhenStorageCameOrWent) {
    auto page = Make<CPanelSettingBackground>();
    Search(*page);
    EXPECT_EQ(page->List().GetItemCount(), 1);
    // Making the stick present does not mark the list by itself, so the second search still shows
    // just the built-in picture. After MarkListDirty the third finds this file too, which makes
    // two rows.
    Write("USB Disk/new.jpg", m_small);
    plat::SetVolumePresent(u"USB Disk", true);
    Search(*page);
    EXPECT_EQ(page->List().GetItemCount(), 1) << "no new search without a storage notice";
    page->MarkListDirty();
    Search(*page);
    EXPECT_EQ(page->List().GetItemCount(), 2);
}

// The choice goes to the UI window with the entry parameter; the General tab gives it to the home
// page's wallpaper texture and the record.
TEST_F(WallpaperPageTest, TheChoiceReachesTheHomeWallpaper) {
    // The wallpaper starts out blue and the chosen picture is red, so the colour drawn at the end
    // tells which of them is in use.
    gltest::AddUniformWallpaper(*m_skin, 0, 0, 255);
    Write("ResidentFlash/background/images/red.jpg", m_small);
    auto page = Make<CPanelSettingBackground>();
    Search(*page, 1);
    const int at = page->List().FindItemByValueText(u"\\ResidentFlash\\background\\images\\red.jpg");
    // Row 0 is the built-in picture, so a picture found on the flash volume has to come after it.
    ASSERT_GT(at, 0);
    page->HandleControlMSG(IDC_SETTING_LIST_BACKGROUND, NOTIFY_DOUBLE_CLICK, at, nullptr);
    ASSERT_EQ(SentToUi().size(), 1u);
    EXPECT_EQ(SentToUi()[0].msg, static_cast<UINT>(WM_SETTING_NOTIFY_A));
    EXPECT_EQ(SentToUi()[0].wParam, 1u);
    EXPECT_EQ(SentToUi()[0].text1, u"\\ResidentFlash\\background\\images\\red.jpg");
    page->HandleControlMSG(IDC_SETTING_BTN_BACKGROUND_CANCEL, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ((Switches()), (std::vector<hometest::Switch>{{UI_CLASS_SETTING, -1, 1, 1, nullptr, 0}}));

    auto general = Make<CPanelSettingGeneral>();
    // The message to the UI window was only recorded, so the test passes its text on to the
    // General tab itself.
    general->OnBackgroundChanged(0, SentToUi()[0].text1.c_str());
    EXPECT_EQ(std::u16string(m_settings->GetString(Settings::strTexBackgroundName).GetText()),
              u"\\ResidentFlash\\background\\images\\red.jpg");
    CImageGL wall;
    // A separate image drawn from the skin's texture 2001 shows that the skin's own texture was
    // changed, not a copy held by the page.
    wall.Initialize(0, nullptr, m_skin->GetTexture(2001), nullptr, TRUE);
    Clear();
    wall.Render();
    const auto img = m_gl.ReadImage();
    const uint8_t* px = gltest::PixelOf(img, {400, 240});
    // The limits leave room for JPEG loss and scaling: the picture was written as 200, 30, 30 and
    // the old wallpaper as 0, 0, 255.
    EXPECT_GT(px[0], 150) << "red, no longer blue";
    EXPECT_LT(px[2], 80);
    // A picture that cannot be read leaves the wallpaper and the record.
    general->OnBackgroundChanged(0, u"\\ResidentFlash\\nothing.jpg");
    EXPECT_EQ(std::u16string(m_settings->GetString(Settings::strTexBackgroundName).GetText()),
              u"\\ResidentFlash\\background\\images\\red.jpg");
}

} // namespace
