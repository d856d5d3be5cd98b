/*
 * Sets up the controls that make up a settings row and draws them. Each Init function takes a
 * control from the caller, binds it to the page's text object, sizes it and, where it is to
 * report, routes its notices to the page through PanelOnNotify. SX and SY turn design pixels into
 * screen pixels. The page's text object is fetched while an Init function runs, so the page must
 * have it by then.
 */
#include "settings/SettingRows.h"

#include "core/GlobalHelpers.h"
#include "core/SettingsStore.h"
#include "gl/PanelGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"

namespace settingrows {

namespace {
const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kFill[4] = {0.2f, 0.2f, 0.2f, 1};

constexpr auto Tex = &SkinTexture;

// Reads the language from the settings store behind the skin's UI context; a missing page, skin or
// store gives 0.
int Language(CPanelGL* page) {
    CSkinGL* skin = page ? page->GetSkin() : nullptr;
    auto* s = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
    return s ? s->GetInt(Settings::idLanguage) : 0;
}
} // namespace

float SX(float v) {
    return v * ScreenMetrics::ScaleX();
}
float SY(float v) {
    return v * ScreenMetrics::ScaleY();
}

// y grows upwards from the page's middle: at height 480 and scale 1, row 0 gives 240 - 40 = 200
// and row 1 gives 120.
float RowY(int n) {
    return static_cast<float>(ScreenMetrics::Height()) / 2 - SY(40) - static_cast<float>(n) * SY(kRowPitch);
}

void InitLabel(CButtonGL& b, int id, CPanelGL* page, CSkinGL* skin, const WCHAR* caption, int width,
               float captionX, bool pressable) {
    b.Initialize(id, page, Tex(skin, kTexRow), nullptr, pressable ? Tex(skin, kTexRowPressed) : nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetTextObject(page->GetTextObject());
    b.SetSizeWH(width, static_cast<int>(SY(kRowPitch)), FALSE);
    b.SetCaption(caption ? caption : u"", FALSE, nullptr);
    // The inner cast drops the fraction, so the caption starts on a whole pixel.
    b.SetCaptionAlign(2, static_cast<float>(static_cast<int>(SX(captionX))), 0);
    b.SetCaptionColor(kWhite, kWhite);
    const int font = Language(page) == LANGUAGE_RUSSIAN ? 20 : static_cast<int>(SX(22));
    b.SetCaptionSize(font, font);
    // The cast cuts down: font 22 gives 17, not 18.
    b.SetSubCaptionSize(static_cast<int>(font * 0.8f));
    if (pressable) b.SetNotify(&PanelOnNotify, page);
}

void InitSwitch(CSliderGL& s, int id, CPanelGL* page, CSkinGL* skin) {
    SliderParams p{};
    p.idTrackTexture = 642;
    p.idFillTexture = 641;
    p.idThumbTexture = 640;
    p.width = 116;
    p.height = 64;
    p.switchMode = 1;
    s.Initialize(id, page, &p, skin);
    s.SetTextObject(page->GetTextObject());
    s.SetRange(0, 10);
    s.SetNotify(&PanelOnNotify, page);
}

void InitSlider(CSliderGL& s, int id, CPanelGL* page, CSkinGL* skin, int lo, int hi, bool centred) {
    SliderParams p{};
    p.idTrackTexture = 668;
    p.idFillTexture = 667;
    p.idThumbTexture = 640;
    p.width = static_cast<int>(SX(200));
    p.height = static_cast<int>(SY(16));
    p.orientation = centred ? 1 : 0;
    s.Initialize(id, page, &p, skin);
    s.SetTextObject(page->GetTextObject());
    s.SetRange(lo, hi);
    s.SetFillColor(kFill);
    s.ShowValueText(TRUE);
    s.SetNotifyOnDrag(TRUE);
    s.SetThumbOnlyTouch(TRUE);
    s.SetNotify(&PanelOnNotify, page);
}

void InitValueText(CButtonGL& b, CPanelGL* page, int width, int font) {
    b.Initialize(0, page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetTextObject(page->GetTextObject());
    b.ShowBackground(0);
    b.SetSizeWH(width, static_cast<int>(SY(kRowPitch)), FALSE);
    b.SetCaptionAlign(4, -20, 0);
    b.SetCaptionColor(kWhite, kWhite);
    b.SetCaptionSize(font, font);
    b.SetSubCaptionSize(static_cast<int>(font * 0.8f));
    b.SetCaption(u"", FALSE, nullptr);
    // This control only shows text, so the page gets no notices from its id 0.
    b.EnableNotify(FALSE);
}

const WCHAR* Text(UINT id, const WCHAR* fallback) {
    return GetResourceStringOr(id, fallback);
}

void Draw(CControlGL& c, float alpha) {
    c.SetAlpha(alpha, FALSE);
    c.Render();
}

} // namespace settingrows
