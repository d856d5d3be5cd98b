/*
 * Stretches a picture over the screen through the object's scale; the setup runs when the texture
 * changes, while alpha and luminance are set at each draw.
 */
#include "gl/ScreenImage.h"

#include "gl/ScreenMetrics.h"
#include "gl/TextureGL.h"

void FitImageToScreen(CImageGL& img, CControlGL* parent, CTextureGL* tex, float turn) {
    // With the same texture a new turn or parent is ignored as well.
    if (!tex || img.GetTexture() == tex) return;
    img.Initialize(0, parent, tex, nullptr, 0);
    int w = 0, h = 0;
    tex->GetSize(&w, &h);
    // An empty picture skips the scaling, which would divide by zero.
    if (w > 0 && h > 0)
        img.SetScale(static_cast<float>(ScreenMetrics::Width()) / static_cast<float>(w),
                     static_cast<float>(ScreenMetrics::Height()) / static_cast<float>(h), 1.0f, FALSE);
    Transform t;
    img.GetTransform(&t);
    t.rx = turn;
    img.SetBaseTransform(t);
    img.SetPos(0, 0, 0, FALSE);
}

void DrawScreenImage(CImageGL& img, CControlGL* parent, CTextureGL* tex, float turn, float alpha,
                     float luminance) {
    if (!tex) return;
    FitImageToScreen(img, parent, tex, turn);
    img.SetAlpha(alpha, FALSE);
    img.SetLuminance(luminance);
    img.Render();
}
