// CListItemGL: bounded texts, font-size defaults, colours, the action area and its pressed look,
// spacer rows, and the background of the three looks (drawn on a pbuffer).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/ListItemGL.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/ToolkitTestHelpers.h"

namespace {

using tktest::ScreenScope;
using tktest::TestControl;

// A 400 x 80 row centred on an 800 x 480 screen: x 200..600, y 200..280.
void Place(CListItemGL& item, int margin = 0) {
    // The x and y ranges hold only on an 800 x 480 screen, so each test that calls this sets up a
    // ScreenScope of that size first.
    item.Initialize(11, SIZE{400, 80}, SIZE{400, 160}, margin, nullptr, nullptr);
}

// A 300-character name comes back as its first 255 characters, and the sub text has the same
// limit. A null text stays null rather than turning into an empty string, both from the
// constructor and when SetName clears a name.
TEST(ListItem, TextsAreCopiedAndBounded) {
    const std::u16string longName(300, u'x');
    CListItemGL item(longName.c_str(), u"value", nullptr, 5.0f);
    EXPECT_EQ(std::u16string(item.GetName()), std::u16string(255, u'x'));
    EXPECT_EQ(std::u16string(item.GetValueText()), u"value");
    EXPECT_EQ(item.GetSubText(), nullptr);
    EXPECT_EQ(item.GetUserData(), -1);
    item.SetSubText(longName.c_str());
    EXPECT_EQ(std::u16string(item.GetSubText()).size(), 255u);
    item.SetName(nullptr);
    EXPECT_EQ(item.GetName(), nullptr);
}

TEST(ListItem, FontSizesAndColours) {
    CListItemGL item(u"n", nullptr, nullptr, 0);
    EXPECT_EQ(item.GetNameFontSize(), 28);
    EXPECT_EQ(item.GetValueFontSize(), 24);
    EXPECT_EQ(item.GetSubFontSize(), 20);
    struct {
        int name, value, sub;
        int wantName, wantValue, wantSub;
    } rows[] = {
        {40, 0, 0, 40, 34, 28}, {0, 0, 0, 40, 34, 28}, {30, 20, 0, 30, 20, 21}, {0, 0, 16, 30, 25, 16}};
    // The rows share one item, so their order matters: a name size of 0 keeps the size set before,
    // while a value or sub size of 0 is worked out again from the name size. In the last row the
    // name stays 30 and the value goes from 20 to 25, not back to 20.
    for (const auto& r : rows) {
        item.SetFontSizes(r.name, r.value, r.sub);
        EXPECT_EQ(item.GetNameFontSize(), r.wantName);
        EXPECT_EQ(item.GetValueFontSize(), r.wantValue);
        EXPECT_EQ(item.GetSubFontSize(), r.wantSub);
    }
}

TEST(ListItem, ActionAreaAndPressedLooks) {
    ScreenScope screen(800, 480);
    CImageGL unchecked, checked;
    struct {
        const char* what;
        bool rightIcons;
        bool isChecked;
        POINT pt;
        bool rowHit;
        bool action;
        CImageGL* pressedLook; // shown while down; null: no right icon
    } rows[] = {
        {"row, not the action area", true, false, {300, 240}, true, false, &unchecked},
        {"action area, unchecked", true, false, {560, 240}, true, true, &checked},
        {"action area, checked", true, true, {560, 240}, true, true, &unchecked},
        {"just left of the action area", true, false, {529, 240}, true, false, &unchecked},
        {"without a right icon no action area", false, false, {590, 240}, true, false, nullptr},
        {"outside the row", true, false, {560, 300}, false, false, &unchecked},
    };
    // Each row gets a new item, so no pressed or checked state carries over from the row before.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CListItemGL item(u"name", nullptr, nullptr, 0);
        Place(item);
        if (r.rightIcons) item.SetRightIcons(&unchecked, &checked, 0, 0);
        item.SetChecked(r.isChecked);
        // The hit test is asked before any touch, so it depends on the position and the right icon
        // alone. With no margin, x 560 is inside the action area and x 529 is not.
        EXPECT_EQ(item.IsRightIconHit(r.pt) != 0, r.action);
        EXPECT_EQ(item.OnTouchDown(r.pt) != 0, r.rowHit);
        EXPECT_EQ(item.IsRightIconPressed() != 0, r.action);
        // A press lights up either the row or the action area, not both.
        EXPECT_EQ(item.IsPressHighlight() != 0, r.rowHit && !r.action);
        // Pressing the action area previews the opposite state: an unchecked item shows the
        // checked icon, and a checked one the unchecked icon.
        EXPECT_EQ(item.GetCurrentRightIcon(), r.pressedLook);
        item.OnTouchUp(r.pt);
        // Releasing brings back the icon of the stored state, so the touch itself does not toggle
        // the check.
        EXPECT_EQ(item.GetCurrentRightIcon(), r.rightIcons ? (r.isChecked ? &checked : &unchecked) : nullptr);
        EXPECT_FALSE(item.IsPressHighlight());
    }
    // The right margin widens the action area; an attached control replaces it.
    CListItemGL wide(u"name", nullptr, nullptr, 0);
    // With a margin of 30 the area already takes in x 501, although x 529 missed it without a
    // margin.
    Place(wide, 30);
    wide.SetRightIcons(&unchecked, nullptr, 0, 0);
    EXPECT_TRUE(wide.IsRightIconHit(POINT{501, 240}));
    TestControl attached(1, 40, 40);
    attached.SetPos(0, 0, 0, FALSE); // 380..420 x 220..260
    wide.SetAttachedControl(&attached);
    EXPECT_FALSE(wide.IsRightIconHit(POINT{560, 240}));
    EXPECT_TRUE(wide.IsRightIconHit(POINT{400, 240}));
}

TEST(ListItem, SpacerRowsAreNeverHit) {
    ScreenScope screen(800, 480);
    CListItemGL spacer(u"", nullptr, nullptr, 0);
    Place(spacer);
    // An empty name alone does not make a spacer; the row is still hit until its highlight is
    // switched off.
    EXPECT_TRUE(spacer.IsHit(POINT{400, 240}));
    spacer.EnableHighlight(0);
    EXPECT_FALSE(spacer.IsHit(POINT{400, 240}));
    EXPECT_FALSE(spacer.OnTouchDown(POINT{400, 240}));
    EXPECT_FALSE(spacer.IsPressHighlight());
    // The highlight goes back on so that the next miss can only come from the disabled state.
    spacer.EnableHighlight(1);
    spacer.SetEnable(0);
    EXPECT_FALSE(spacer.IsHit(POINT{400, 240}));
}

TEST(ListItem, SecondLeftIconWhileSelectedOrPressed) {
    ScreenScope screen(800, 480);
    CImageGL first, second;
    CListItemGL item(u"n", nullptr, nullptr, 0);
    Place(item);
    EXPECT_EQ(item.GetShownLeftIcon(), nullptr);
    item.SetIcons(&first, &second, 0, 0);
    EXPECT_EQ(item.GetShownLeftIcon(), &first);
    item.OnTouchDown(POINT{300, 240});
    EXPECT_EQ(item.GetShownLeftIcon(), &second);
    item.OnTouchUp(POINT{300, 240});
    EXPECT_EQ(item.GetShownLeftIcon(), &first);
    // An icon from pixels is the item's own (freed with it; ASan checks).
    EXPECT_FALSE(item.OwnsLeftIcon());
    // Null pixels are refused even though the size is valid.
    EXPECT_FALSE(item.SetIconFromPixels(ListIconPixels{nullptr, 16, 16}));
}

// Fixture that draws one row into an off-screen GL context and reads back its centre pixel, with a
// solid red texture for the normal look and a solid green one for the pressed look.
class ListItemDraw : public ::testing::Test {
  protected:
    ListItemDraw() : screen(800, 480) {}
    void SetUp() override {
        // The context has to exist before the textures are created; a failed ASSERT here also
        // keeps the test body from running.
        ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
        gl.SetupUiProjection();
        const std::vector<uint8_t> red(32 * 32 * 4, 0), green(32 * 32 * 4, 0);
        std::vector<uint8_t> r = red, g = green;
        // Four bytes per pixel: the loop sets one colour channel and the alpha, and the rest stays
        // 0.
        for (size_t i = 0; i < r.size(); i += 4) {
            r[i] = 255;
            r[i + 3] = 255;
            g[i + 1] = 255;
            g[i + 3] = 255;
        }
        ASSERT_TRUE(normal.CreateFromPixels(r.data(), 32, 32, 4, GL_NEAREST, 0));
        ASSERT_TRUE(pressed.CreateFromPixels(g.data(), 32, 32, 4, GL_NEAREST, 0));
    }
    uint32_t CentreAfterDraw(CListItemGL& item) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Resetting the matrix keeps the translation from adding up over repeated calls.
        glLoadIdentity();
        glTranslatef(0, 0, -1600.0f);
        item.Render();
        return gl.PixelAt(400, 240);
    }
    // Members are destroyed in reverse order, so the textures go before the context they were
    // created in, and the screen scope goes last.
    ScreenScope screen;
    gltest::GlTestContext gl;
    CTextureGL normal, pressed;
};

TEST_F(ListItemDraw, BackgroundOfTheThreeLooks) {
    // No texts are given, so nothing but the background can colour the centre pixel.
    CListItemGL item(nullptr, nullptr, nullptr, 0);
    Place(item);
    item.SetBackgroundTextures(&normal, nullptr, &pressed);
    // Pixels read as red, green, blue, alpha from the high byte down: this is opaque red, and
    // 0x000000FF is the bare clear colour.
    EXPECT_EQ(CentreAfterDraw(item), 0xFF0000FFu);
    item.SetSelected(1); // selected without a selected texture: no background at all
    EXPECT_EQ(CentreAfterDraw(item), 0x000000FFu);
    // The item is still selected here, so green shows that the pressed look takes precedence over
    // the selected one.
    item.OnTouchDown(POINT{300, 240});
    EXPECT_EQ(CentreAfterDraw(item), 0x00FF00FFu);
    item.OnTouchUp(POINT{300, 240});
    item.SetSelected(0);
    // A left icon made from 5-6-5 pixels is the item's own until icons are set from outside.
    const std::vector<uint16_t> px(16 * 16, 0x07E0);
    ASSERT_TRUE(item.SetIconFromPixels(ListIconPixels{px.data(), 16, 16}));
    EXPECT_TRUE(item.OwnsLeftIcon());
    ASSERT_NE(item.GetShownLeftIcon(), nullptr);
    EXPECT_EQ(item.GetShownLeftIcon()->GetWidth(), 16);
    EXPECT_EQ(item.GetShownLeftIcon()->GetBaseTransform().rx, -180.0f);
    ASSERT_TRUE(item.SetIconFromPixels(ListIconPixels{px.data(), 16, 16})); // the first one is freed
    CImageGL shared;
    item.SetIcons(&shared, nullptr, 0, 0);
    EXPECT_FALSE(item.OwnsLeftIcon());
    // The normal texture is still set, so a black centre means that a hidden item draws nothing.
    item.Show(0, FALSE);
    EXPECT_EQ(CentreAfterDraw(item), 0x000000FFu);
}

} // namespace
