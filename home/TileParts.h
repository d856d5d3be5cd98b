// Drawing helpers the home tiles share: skin textures, texture parts, caption-only text lines and
// children drawn with the tile's alpha and luminance.
#pragma once

#include <cmath>

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"

namespace hometile {

inline const GLfloat kWhite[4] = {1, 1, 1, 1};
inline const GLfloat kBlue[4] = {0.17f, 0.66f, 0.77f, 1};

inline CTextureGL* Tex(CSkinGL* skin, int id) {
    return skin && id ? skin->GetTexture(id) : nullptr;
}

// One scaling model for the tile page: the layout is in design pixels of 800 x 480, a tile is
// created at its design size times the screen scales, and the children of a tile are laid out in
// design pixels and drawn scaled by the screen scales. This turns a tile's pixel width back into
// design pixels, for the children that span the tile.
inline int DesignWidth(int px) {
    return static_cast<int>(std::lround(static_cast<float>(px) / ScreenMetrics::ScaleX()));
}
inline int ScreenPixelsX(int design) {
    return static_cast<int>(std::lround(static_cast<float>(design) * ScreenMetrics::ScaleX()));
}
inline int ScreenPixelsY(int design) {
    return static_cast<int>(std::lround(static_cast<float>(design) * ScreenMetrics::ScaleY()));
}

// Texture coordinates of the part u0..u1 x v0..v1 in quad order.
inline void PartCoords(float u0, float u1, float v0, float v1, GLfloat out[8]) {
    const GLfloat c[8] = {u0, v0, u0, v1, u1, v0, u1, v1};
    for (int i = 0; i < 8; ++i)
        out[i] = c[i];
}

inline void DrawChild(CControlGL& c, float alpha, float luminance) {
    c.SetAlpha(alpha, FALSE);
    c.SetLuminance(luminance);
    c.Render();
}

// A text line w design px wide: a button without images that draws its caption, left aligned. Its
// width is given in screen pixels, not scaled: a left-aligned caption starts at the unscaled width's
// edge, so lines of different widths start at one x on every screen size.
inline void MakeLine(CButtonGL& b, int id, CControlGL* parent, CTextGL* text, int w, const WCHAR* caption,
                     int size, int size2, const GLfloat* colour) {
    b.SetTextObject(text);
    b.Initialize(id, parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const int sw = ScreenPixelsX(w);
    b.SetSizeWH(sw, 30, FALSE); // holds the large line's glyphs
    b.SetLayoutSize(sw, 30);
    b.ShowBackground(0);
    b.SetCaptionSize(size, size);
    b.SetSubCaptionSize(size2);
    b.SetCaptionAlign(2, 0, 0);
    b.SetCaptionColor(colour, nullptr);
    b.SetCaption(caption ? caption : u"", FALSE, nullptr);
    b.SetScale(1.0f, ScreenMetrics::ScaleY(), 1.0f, FALSE);
}

} // namespace hometile
