// The update pages' texts: white, centred on the screen's middle at a height, in the page's alpha.
#pragma once

#include "gl/PanelGL.h"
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
