// The building blocks of the settings pages' rows: a label bar with its caption at the left, a
// two-position switch, a value slider and a caption-only value text. Sizes are design pixels of
// the 800 x 480 layout, scaled here by the screen factors.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/SliderGL.h"

class CPanelGL;
class CSkinGL;

namespace settingrows {

constexpr int kTexRow = 289, kTexRowPressed = 241;
constexpr int kRowPitch = 80;

float SX(float v);
float SY(float v);
// Centre of row n (0 the top row) in page coordinates: 40 below the top edge, 80 apart.
float RowY(int n);

// A row label: image [289] (and [241] pressed when it is a button), caption left-aligned at
// captionX design pixels from its left edge, white, font 22 (20 for Russian).
void InitLabel(CButtonGL& b, int id, CPanelGL* page, CSkinGL* skin, const WCHAR* caption, int width,
               float captionX, bool pressable);
// A two-position switch (0 off, 10 on), 116 x 64 pixels.
void InitSwitch(CSliderGL& s, int id, CPanelGL* page, CSkinGL* skin);
// A value slider of range lo..hi with its value shown; centred: the thumb starts in the middle.
void InitSlider(CSliderGL& s, int id, CPanelGL* page, CSkinGL* skin, int lo, int hi, bool centred);
// A caption without a background, right-aligned at -20 from the right edge of a row width wide.
void InitValueText(CButtonGL& b, CPanelGL* page, int width, int font);

// A string-table text, or the English fallback when the table has none.
const WCHAR* Text(UINT id, const WCHAR* fallback);
void Draw(CControlGL& c, float alpha);

} // namespace settingrows
