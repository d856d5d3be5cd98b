// The long-list test page on a pbuffer: 1,000 rows of Latin, Chinese and Arabic names inserted in
// order, scrolled by a drag, flung, searched by letter through the page's own touch routing, and a
// tap that reaches the page's HandleControlMSG; reference images of the list with its slider and a
// selected row, and of the open letter keys.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/testing/ListTestPage.h"
#include "gl/tests/RefImages.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Kernel.h"

namespace {

using gltest::CListTestPage;
using tktest::ScreenScope;

class ListPageTest : public ::testing::Test {
  protected:
    ListPageTest() : screen(800, 480) {}
    void SetUp() override {
        ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
        gl.SetupUiProjection();
        plat::UseVirtualClock(100000);
        skin = std::make_unique<CSkinGL>(nullptr, nullptr);
        ASSERT_TRUE(gltest::MakeListSkin(*skin));
        ASSERT_EQ(text.InitFonts(nullptr, 6, 1.0f), 1);
        text.SetShapingDisabled(0);
    }
    void TearDown() override {
        page.reset();
        skin.reset();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        plat::UseRealClock();
    }
    void Build(int rows) {
        page = std::make_unique<CListTestPage>();
        ASSERT_TRUE(page->Build(skin.get(), &text, gltest::LongListNames(rows)));
        Settle();
    }
    void Frame(DWORD ms = 20) {
        plat::AdvanceClock(ms);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -1600.0f);
        page->Render();
    }
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Frame();
        for (int i = 0; i < 200 && !page->list.IsAnimationDone(); ++i)
            Frame();
    }
    void Touch(POINT a, POINT b, DWORD ms) {
        page->OnTouchDown(a);
        plat::AdvanceClock(ms / 2);
        page->OnTouchMove(b);
        Frame(0); // the render pacing draws between the moves
        plat::AdvanceClock(ms - ms / 2);
        page->OnTouchUp(b);
    }
    void TapKey(CButtonGL& key) {
        const RECT rc = key.GetScreenRect();
        const POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        Touch(pt, pt, 40);
        Frame();
    }
    gltest::Image Read() {
        gltest::Image img;
        img.width = 800;
        img.height = 480;
        img.rgba = gl.ReadPixels();
        return img;
    }

    ScreenScope screen;
    gltest::GlTestContext gl;
    std::unique_ptr<CSkinGL> skin;
    CTextGL text;
    std::unique_ptr<CListTestPage> page;
};

TEST_F(ListPageTest, ThousandRowsScrollFlingAndSearch) {
    Build(1000);
    CListBoxGL& list = page->list;
    ASSERT_EQ(list.GetItemCount(), 1000);
    // In order of their sort keys, each row where its index says.
    for (int i = 1; i < 1000; ++i) {
        ASSERT_LE(list.GetItemAt(i - 1)->GetSortKey(), list.GetItemAt(i)->GetSortKey()) << i;
        ASSERT_EQ(list.GetItemAt(i)->GetIndex(), i);
    }
    EXPECT_GT(list.GetLetterCount(0, 'W' - 'A'), 0); // 王, Walter
    EXPECT_EQ(list.GetLetterCount(0, 26), 333);      // the Arabic rows
    EXPECT_EQ(list.GetItemAt(999)->GetSearchKey().GetText()[0], u'\xFFFF');

    // The list's screen rectangle: x 50..750, y 30..370 (placed 40 px up); rows of 85 px.
    Touch(POINT{400, 350}, POINT{400, 150}, 1200);
    Settle();
    EXPECT_EQ(list.GetScrollOffset(), 2 * 85);
    // A quick swipe up pages five rows on from the top row at the release (row 3 after 100 px).
    page->OnTouchDown(POINT{400, 300});
    plat::AdvanceClock(40);
    page->OnTouchMove(POINT{400, 200});
    Frame(0);
    ASSERT_EQ(list.GetTopItem()->GetIndex(), 3);
    plat::AdvanceClock(40);
    page->OnTouchUp(POINT{400, 200});
    EXPECT_EQ(list.GetScrollTarget(), 8 * 85);
    Settle();
    EXPECT_EQ(list.GetScrollOffset(), 8 * 85);
    EXPECT_TRUE(page->notices.empty());

    // Letter search: W, then the second initial of 王伟.
    list.ShowSearchKeys(TRUE, nullptr);
    Frame();
    TapKey(list.LetterKey('W' - 'A'));
    ASSERT_TRUE(list.IsSearchKeysShown());
    Settle();
    const int first = list.FindItemBySearchKey(u"W", 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(list.GetScrollOffset(), first * 85);
    EXPECT_EQ(list.GetTopItem()->GetSearchKey().GetText()[0], u'W');
    TapKey(list.LetterKey('W' - 'A'));
    Settle();
    const int ww = list.FindItemBySearchKey(u"WW", 0);
    ASSERT_GE(ww, 0);
    EXPECT_EQ(std::u16string(list.GetItemNameAt(ww)).substr(0, 2), u"王伟");
    EXPECT_EQ(list.GetScrollOffset(), ww * 85);
    // "王伟 12" gives WW12: no letter continues WW, so the keys close by themselves.
    EXPECT_FALSE(list.IsSearchKeysShown());
    list.ShowSearchKeys(TRUE, nullptr);
    Frame();
    TapKey(list.LetterKey(26)); // "\" (enabled by the Arabic rows): back to the first row, keys closed
    Settle();
    EXPECT_FALSE(list.IsSearchKeysShown());
    EXPECT_EQ(list.GetScrollOffset(), 0);

    // A tap on the second row reaches the page's handler.
    Touch(POINT{400, 157}, POINT{400, 157}, 60);
    ASSERT_EQ(page->notices.size(), 1u);
    EXPECT_EQ(page->notices[0].idControl, CListTestPage::kListId);
    EXPECT_EQ(page->notices[0].code, NOTIFY_CLICK);
    EXPECT_EQ(page->notices[0].wPara, 1);
    EXPECT_EQ(page->notices[0].key, list.GetItemAt(1)->GetID());
}

TEST_F(ListPageTest, ReferenceImages) {
    Build(24);
    page->list.SelectItem(2, 0, FALSE);
    Settle();
    reftest::ExpectMatchesReference(Read(), "listbox_rows");
    page->list.ShowSearchKeys(TRUE, nullptr);
    Frame();
    TapKey(page->list.LetterKey('W' - 'A'));
    Settle();
    reftest::ExpectMatchesReference(Read(), "listbox_letter_keys");
}

} // namespace
