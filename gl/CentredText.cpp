/*
 * Sets up the shared text object for a single line, measures it and draws it moved left by half
 * its width.
 */
#include "gl/CentredText.h"

void DrawCentredLine(CTextGL* t, CObjectGL* parent, const WCHAR* line, float y, float scale, float alpha,
                     int maxWidth) {
    if (!t || !t->IsReady() || !line || !line[0]) return;
    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    t->SetParent(parent);
    t->SetMaxWidth(maxWidth > 0, maxWidth);
    t->SetTextScale(scale, scale);
    t->SetText(line);
    int w = 0, h = 0;
    t->GetTextExtent(&w, &h);
    t->SetPos(static_cast<float>(-w / 2), y, 0.0f, FALSE);
    t->SetColor(kWhite, FALSE);
    t->SetAlpha(alpha, FALSE);
    t->SetLuminance(1.0f);
    t->Render();
    // Lifts the width limit again, as the next user of the shared object may not set one.
    t->SetMaxWidth(FALSE, 0);
}
