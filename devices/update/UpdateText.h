// The update pages' texts: white, centred on the screen's middle at a height, in the page's alpha;
// and their progress bar.
#pragma once

#include "gl/PanelGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SliderGL.h"
#include "gl/TextGL.h"

inline void DrawCentredText(CPanelGL& page, const WCHAR* text, float y, float scale) {
    static const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CTextGL* t = page.GetTextObject();
    if (!t || !text) return;
    t->SetParent(&page);
    t->SetTextScale(scale, scale);
    t->SetText(text);
    int w = 0, h = 0;
    t->GetTextExtent(&w, &h);
    t->SetPos(float(-w / 2), y, 0.0f, FALSE);
    t->SetColor(kWhite, FALSE);
    t->SetAlpha(page.GetAlpha(), FALSE);
    t->Render();
}

// The display-only progress bar, screen width - 280 by 32 at (0, -130). The slider draws untextured
// bars only while enabled, and this one is disabled against touches: it takes the skin's progress
// pictures (those of the playing page) so that its bar shows and its thumb is no bare frame.
inline void MakeProgressBar(CSliderGL& bar, CControlGL* parent, CSkinGL* skin, int range) {
    SliderParams p{};
    p.idTrackTexture = 203;
    p.idFillTexture = 202;
    p.idThumbTexture = 210;
    p.width = ScreenMetrics::Width() - 280;
    p.height = 32;
    p.plainTrack = 1;
    p.plainFill = 1;
    bar.Initialize(1, parent, &p, skin);
    bar.SetTrackStretch(TRUE);
    bar.SetPos(0.0f, -130.0f, 0.0f, FALSE);
    bar.SetRange(0, range);
    bar.SetValue(0, FALSE);
    bar.SetEnable(FALSE); // shows progress only
}
