/*
 * Builds and styles the controls shared by the library pages and draws their wallpaper. The list
 * and hint setups each make a fresh LibraryLayout from the current screen metrics, while a
 * button's place and size come from its caller. A list gets its geometry in ListBoxParams before
 * Initialize, then its fonts, colours, notification and position afterwards. No state is kept here
 * between calls: widgets and the background image belong to the caller, and textures come through
 * the page's skin.
 */
#include "media/LibraryLayout.h"

#include "core/SettingsStore.h"
#include "gl/ScreenImage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"

namespace {

constexpr int kTexRow = 603, kTexRowSelected = 68;
constexpr int kTexBackground = 2001, kTexBackgroundBlur = 2000;
const GLfloat kWhite[4] = {1, 1, 1, 1}, kBlue[4] = {0.4f, 0.8f, 1, 1};

ListBoxParams ListParams(int width, int height, int rowHeight) {
    ListBoxParams p{};
    p.idItemNormal = kTexRow;
    p.idItemSelected = kTexRowSelected;
    p.width = p.backgroundWidth = width;
    p.height = p.backgroundHeight = height;
    p.itemHeight = rowHeight;
    p.itemTextAlign = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    return p;
}

void FinishList(CListBoxGL& list, CPanelGL* page, float x, float y, int font) {
    list.SetTextObject(page->GetTextObject());
    if (font > 0) list.SetItemFontSizes(font, font, font);
    list.SetItemTextColors(kWhite, kBlue, kBlue);
    list.SetNotify(PanelOnNotify, page);
    list.SetPos(x, y, 0, FALSE);
}

} // namespace

// The column scales with the width and the bar with the height, independently. At 800 x 480 with
// both scales 1, L is 186 and B is 80, so RightX() is -400 + 186 + 307 = 93 and ListY() is -40.
LibraryLayout::LibraryLayout()
    : W(static_cast<float>(ScreenMetrics::Width())), H(static_cast<float>(ScreenMetrics::Height())),
      L(186 * ScreenMetrics::ScaleX()), B(80 * ScreenMetrics::ScaleY()) {}

void SetupLibraryButton(CButtonGL& b, CPanelGL* page, int id, CTextureGL* normal, CTextureGL* pressed,
                        CTextureGL* selected, float x, float y, float width, float height) {
    b.Initialize(id, page, normal, nullptr, pressed, nullptr, selected, nullptr, nullptr, nullptr);
    // Sized to the layout: the state images are stretched as nine-patches.
    b.SetSizeWH(static_cast<int>(width), static_cast<int>(height), FALSE);
    b.SetCaptionAlign(5, 14 * ScreenMetrics::ScaleX(), 0);
    b.SetNotify(PanelOnNotify, page);
    b.SetCaptionColor(kWhite, kWhite);
    b.SetCaptionSize(20, 20); // the names fit the bar's 122 px (at 800 x 480) beside their icons
    b.SetPos(x, y, 0, FALSE);
}

void SetupDeviceList(CListBoxGL& list, CPanelGL* page, int id, int font) {
    const LibraryLayout l;
    // Rows as high as fit, rounded down to an even number of pixels.
    const int column = static_cast<int>(l.H - 2 * l.B);
    const int bar = static_cast<int>(l.B);
    // The rows start at about one bar height and are then stretched or squeezed to fill the
    // column. A column of 330 with a bar of 80 gives 4 rows of 82; one of 370 leaves 50, more than
    // half a bar, so it gives 5 rows of 74. A bar of 0 falls back to one row instead of dividing
    // by zero.
    int rows = bar > 0 ? column / bar : 1;
    if (bar > 0 && column % bar > bar / 2) ++rows;
    if (rows < 1) rows = 1;
    ListBoxParams p = ListParams(static_cast<int>(l.L), column, (column / rows) & ~1);
    p.noSlider = 1;
    list.Initialize(id, page, &p, page->GetSkin());
    FinishList(list, page, l.LeftX(), 0, font);
}

void SetupFileList(CListBoxGL& list, CPanelGL* page, int id, BOOL letterSearch, int font) {
    const LibraryLayout l;
    ListBoxParams p = ListParams(static_cast<int>(l.W - l.L), static_cast<int>(l.H - l.B),
                                 static_cast<int>((l.H - l.B) / 5));
    p.sliderXOffset = -10;
    p.letterSearch = letterSearch;
    list.Initialize(id, page, &p, page->GetSkin());
    FinishList(list, page, l.RightX(), l.ListY(), font);
    list.Show(FALSE, FALSE);
}

void SetupHintLabel(CButtonGL& label, CPanelGL* page, const WCHAR* caption) {
    const LibraryLayout l;
    label.Initialize(0, page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    label.SetSizeWH(600, 40, FALSE);
    label.ShowBackground(0);
    label.SetCaptionSize(32, 25);
    const GLfloat grey[4] = {0.9f, 0.9f, 0.9f, 1};
    label.SetCaptionColor(grey, grey);
    label.SetPos(l.RightX(), l.ListY(), 0, FALSE);
    label.SetCaption(caption, FALSE, nullptr);
}

void DrawLibraryBackground(CPanelGL& page, CImageGL& image, const CSettingsStore* settings) {
    CSkinGL* skin = page.GetSkin();
    if (!skin) return;
    float lum = settings ? settings->GetFloat(Settings::fBackLuminance) : 1.0f;
    // A stored luminance of zero or less counts as full, so it cannot black out the wallpaper.
    if (lum <= 0) lum = 1.0f;
    const bool blur = settings && settings->GetWord(Settings::bBlurEffect) != 0;
    CTextureGL* bg = skin->GetTexture(blur ? kTexBackgroundBlur : kTexBackground);
    if (!bg) return;
    FitImageToScreen(image, &page, bg, -180.0f); // the wallpaper is decoded top row first
    image.SetAlpha(page.GetAlpha(), FALSE);
    // The page's alpha also scales the luminance, so a fading page darkens while it turns
    // transparent.
    image.SetLuminance(page.GetAlpha() * lum);
    image.Render();
}
