// CQRCodeGL: image sizes, the symbol drawn upright module by module, the control colour on dark
// modules only, a second text replacing the texture, a text that cannot be encoded, and a
// pbuffer readback of the view read back by zbarimg.
#include <memory>
#include <string>

#include "gl/QRCodeGL.h"
#include "gl/TextureGL.h"
#include "gl/tests/QRTestHelpers.h"
#include "gl/tests/WidgetSkin.h"
#include "platform/testing/TempDir.h"

namespace {

class QRView : public wskin::WidgetGlTest {
  protected:
    // Prepares an empty white view with the origin moved back by 2 x kW. The pixel positions in
    // the tests count on this distance: one unit is one pixel and the origin is the centre of the
    // view.
    void White() {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
    }
    // Drops the low byte, alpha, so that colours compare as 0xRRGGBB.
    static uint32_t Rgb(uint32_t px) { return px >> 8; }
};

TEST_F(QRView, ImageSizeFollowsTheVersion) {
    struct {
        std::string text;
        // A symbol has 4 x version + 17 modules a side and each module takes 4 pixels, so version
        // 1 gives 21 modules and 84 pixels, version 11 gives 61 and 244.
        int version;
    } rows[] = {{"abcdefghij", 1}, {"0123456789", 1}, {std::string(30, 'k'), 2}, {std::string(300, 'k'), 11}};
    for (const auto& r : rows) {
        CQRCodeGL view;
        EXPECT_EQ(view.SetText(7, nullptr, &skin, r.text.c_str()), 1);
        int w = 0, h = 0;
        view.GetImageSize(&w, &h);
        EXPECT_EQ(w, 4 * (4 * r.version + 17)) << r.text.size();
        EXPECT_EQ(h, w);
        EXPECT_EQ(view.Image().GetWidth(), w);
        EXPECT_EQ(view.GetID(), 7);
    }
}

TEST_F(QRView, SymbolIsDrawnUprightModuleByModule) {
    const char* text = "MirevoUI ID 0123456789 v1.0";
    auto qr = std::make_unique<CQREncoder>();
    // The comparison holds only if this encoder gets the settings the view uses: level L, the
    // smallest version that fits and the automatic mask. Another mask alone would flip many
    // modules.
    ASSERT_TRUE(qr->Encode(CQREncoder::LEVEL_L, 0, 1, -1, text, 0));
    CQRCodeGL view;
    view.SetText(1, nullptr, &skin, text);
    view.SetPos(0, 0, 0, FALSE);
    White();
    view.Render();
    const int n = qr->GetSymbolSize(), s = 4 * n;
    const int left = kW / 2 - s / 2, top = kH / 2 - s / 2;
    int wrong = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Samples 2 pixels into each 4-pixel module, away from its edges, with rows counted
            // from the top.
            const uint32_t px = Rgb(gl.PixelAt(left + 4 * x + 2, top + 4 * y + 2));
            const bool dark = px == 0x000000;
            // A pixel that is neither black nor white counts as wrong whatever the module is, so
            // blended edges are caught too.
            if (dark != (qr->Module(x, y) != 0) || (!dark && px != 0xFFFFFF)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "modules drawn differently from the symbol (mirrored?)";
    // The top-left finder's corner is dark at the top left of the view.
    EXPECT_EQ(Rgb(gl.PixelAt(left + 1, top + 1)), 0x000000u);
    EXPECT_EQ(Rgb(gl.PixelAt(left + 4 * 7 + 1, top + 4 * 7 + 1)), 0xFFFFFFu) << "separator";
}

TEST_F(QRView, ColourTintsTheDarkModulesOnly) {
    CQRCodeGL view;
    view.SetText(1, nullptr, &skin, "COLOUR");
    view.SetPos(0, 0, 0, FALSE);
    const GLfloat red[4] = {1, 0, 0, 1};
    view.SetColor(red, FALSE);
    // Two different grounds show that light modules are transparent and not painted in a fixed
    // colour.
    for (float background : {0.0f, 1.0f}) {
        glClearColor(background, background, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
        view.Render();
        int w = 0;
        view.GetImageSize(&w, nullptr);
        const int left = kW / 2 - w / 2, top = kH / 2 - w / 2;
        // The expected ground is 0x000080 or 0xFFFF80. Blue 0.5 is 127.5 of 255 and may round
        // either way, hence the tolerance below; one step of green would already differ by 256 and
        // fail.
        const uint32_t ground = (uint32_t(background * 255) << 16) | (uint32_t(background * 255) << 8) | 0x80;
        EXPECT_EQ(Rgb(gl.PixelAt(left + 2, top + 2)), 0xFF0000u) << "finder corner in the control colour";
        // Module (1, 1) lies in the light ring just inside the finder's dark border.
        EXPECT_NEAR(double(Rgb(gl.PixelAt(left + 4 + 2, top + 4 + 2))), double(ground), 0x000001 * 2)
            << "light module shows the ground";
    }
}

TEST_F(QRView, SecondTextReplacesTheImageAndBadTextBuildsNone) {
    CQRCodeGL view;
    view.SetText(1, nullptr, &skin, "A");
    CTextureGL* first = view.Image().GetTexture();
    ASSERT_NE(first, nullptr);
    view.SetText(1, nullptr, &skin, std::string(200, 'z').c_str());
    int w = 0;
    view.GetImageSize(&w, nullptr);
    // 200 bytes need version 9, so the side grows from 84 to 4 x 53 = 212 pixels. The texture's
    // own size is checked as well, since it must follow the new text.
    EXPECT_EQ(w, 4 * (4 * 9 + 17));
    int tw = 0, th = 0;
    view.Image().GetTexture()->GetSize(&tw, &th);
    EXPECT_EQ(tw, w);

    CQRCodeGL none;
    // SetText returns 1 even when no symbol can be built; the zero size and the null texture are
    // what tell the caller.
    EXPECT_EQ(none.SetText(2, nullptr, &skin, ""), 1);
    none.GetImageSize(&w, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(none.Image().GetTexture(), nullptr);
    // 3000 bytes exceed the 2953 that the largest symbol holds at level L.
    EXPECT_EQ(none.SetText(2, nullptr, &skin, std::string(3000, 'z').c_str()), 1);
    none.GetImageSize(&w, nullptr);
    EXPECT_EQ(w, 0);
    White();
    none.Render(); // nothing to draw
    EXPECT_EQ(Rgb(gl.PixelAt(kW / 2, kH / 2)), 0xFFFFFFu);
}

TEST_F(QRView, Picture) {
    CQRCodeGL view;
    view.SetText(1, nullptr, &skin, "HELLO WORLD");
    view.SetPos(0, 0, 0, FALSE);
    const GLfloat ink[4] = {0.1f, 0.2f, 0.5f, 1};
    view.SetColor(ink, FALSE);
    White();
    view.Render();
    ExpectMatchesReference("qr_view");
}

// What the screen shows, written as PNG, read by a real reader.
class QRZbarView : public QRView {};

TEST_F(QRZbarView, ReadbackOfTheViewIsReadBackByZbarimg) {
    // A folder of this process's own: other test processes on the machine write the same name.
    plattest::TempDir dir("qr_view_");
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = (dir.Path() / "qr_view_readback.png").string();
    for (const char* text : {"HELLO WORLD", "MirevoUI S/N 8C0F-22A1 SW 1.4.2 MCU 0.9 (2026-12-27)"}) {
        CQRCodeGL view;
        view.SetText(1, nullptr, &skin, text);
        view.SetPos(0, 0, 0, FALSE);
        // The symbol is drawn without a margin of its own, so the white ground also serves as the
        // quiet zone the reader needs.
        White();
        view.Render();
        // The pixels must be read after Render and before the next pass clears the view. Each text
        // overwrites the same file.
        ASSERT_TRUE(gltest::WritePng(path, Read()));
        EXPECT_EQ(qrtest::ZbarRead(path), text);
    }
}

} // namespace
