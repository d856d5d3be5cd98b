// The drawing primitives of CObjectGL: 4-vertex triangle strips (lower-left, upper-left,
// lower-right, upper-right) from client arrays, centred on the current origin at z = 0.
#include <cstring>
#include <new>

#include "gl/ObjectGL.h"
#include "gl/TextureGL.h"

namespace {

// Client arrays stay referenced by the GL state after a draw: they live in static storage rather
// than on the stack so that the pointers never dangle (UI thread only).
GLfloat s_quadVertices[12];
GLfloat s_quadTexCoords[8];

void SetQuad(float width, float height) {
    const float l = width * -0.5f, r = width * 0.5f;
    const float b = height * -0.5f, t = height * 0.5f;
    const GLfloat v[12] = {l, b, 0.0f, l, t, 0.0f, r, b, 0.0f, r, t, 0.0f};
    std::memcpy(s_quadVertices, v, sizeof(v));
}

// One piece of a nine-patch: a pw x ph quad at (cx, cy) showing source [s0, s1] x [t0, t1].
void DrawPiece(float cx, float cy, float pw, float ph, float s0, float s1, float t0, float t1) {
    glPushMatrix();
    glTranslatef(cx, cy, 0.0f);
    SetQuad(pw, ph);
    const GLfloat tc[8] = {s0, t0, s0, t1, s1, t0, s1, t1};
    std::memcpy(s_quadTexCoords, tc, sizeof(tc));
    glVertexPointer(3, GL_FLOAT, 0, s_quadVertices);
    glTexCoordPointer(2, GL_FLOAT, 0, s_quadTexCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glPopMatrix();
}

// The two built-in frame textures, each constructed on first use (its own once-guard).
CTextureGL* ShadowFrameTexture(int type) {
    if (type == 1) {
        static CTextureGL s_frame136;
        return &s_frame136;
    }
    static CTextureGL s_frame137;
    return &s_frame137;
}

} // namespace

void CObjectGL::DrawColorRect(float x, float y, float width, float height, const GLfloat* colour) {
    static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat* c = colour ? colour : kBlack;
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glColor4f(c[0], c[1], c[2], c[3]);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    SetQuad(width, height);
    glVertexPointer(3, GL_FLOAT, 0, s_quadVertices);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_TEXTURE_2D);
    glPopMatrix();
}

void CObjectGL::DrawTextureNinePatch(CTextureGL* texture, float x, float y, float width, float height,
                                     float corner, const GLfloat* colour, BOOL drawCentre, float envMode,
                                     BOOL drawBottomRow) {
    if (!texture || width < 0.0f || height < 0.0f) return;
    int pw = 0, ph = 0, iw = 0, ih = 0;
    texture->GetAllocSize(&pw, &ph);
    texture->GetSize(&iw, &ih);
    if (pw <= 0 || ph <= 0) return;
    if (iw <= 0 || iw > pw) iw = pw;
    if (ih <= 0 || ih > ph) ih = ph;
    static const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat* c = colour ? colour : kWhite;
    // The image fills only the lower left iw x ih of a texture padded to powers of two: the
    // pieces map onto the image, not onto the padding.
    const float fpw = static_cast<float>(pw), fph = static_cast<float>(ph);
    const float fw = static_cast<float>(iw) / fpw, fh = static_cast<float>(ih) / fph;
    const float tc = corner / fpw, tc2 = fw - corner / fpw;
    const float uc = corner / fph, uc2 = fh - corner / fph;

    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glColor4f(c[0], c[1], c[2], c[3]);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->GetID());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);

    const float w = width, h = height, k = corner;
    const float ex = w * 0.5f + k * 0.5f; // centre of a left or right band
    const float ey = h * 0.5f + k * 0.5f; // centre of a top or bottom band
    if (drawCentre) DrawPiece(0.0f, 0.0f, w, h, tc, tc2, uc, uc2);
    DrawPiece(-ex, ey, k, k, 0.0f, tc, uc2, fh); // top-left
    DrawPiece(ex, ey, k, k, tc2, fw, uc2, fh);   // top-right
    if (drawBottomRow) {
        DrawPiece(ex, -ey, k, k, tc2, fw, 0.0f, uc);   // bottom-right
        DrawPiece(-ex, -ey, k, k, 0.0f, tc, 0.0f, uc); // bottom-left
    }
    DrawPiece(0.0f, ey, w, k, tc, tc2, uc2, fh);                      // top
    if (drawBottomRow) DrawPiece(0.0f, -ey, w, k, tc, tc2, 0.0f, uc); // bottom
    DrawPiece(ex, 0.0f, k, h, tc2, fw, uc, uc2);                      // right
    DrawPiece(-ex, 0.0f, k, h, 0.0f, tc, uc, uc2);                    // left
    glPopMatrix();
}

void CObjectGL::DrawShadowFrame(int type, float x, float y, float width, float height, float corner,
                                const GLfloat* colour, BOOL drawCentre, float envMode) {
    if (type != 1 && type != 2) return;
    CTextureGL* texture = ShadowFrameTexture(type);
    if (!texture->IsCreated()) texture->LoadResource(type == 1 ? 136 : 137, u"TIFF", GL_LINEAR);
    DrawTextureNinePatch(texture, x, y, width, height, corner, colour, drawCentre, envMode, TRUE);
}

void CObjectGL::ReleaseShadowFrames() {
    ShadowFrameTexture(1)->Release();
    ShadowFrameTexture(2)->Release();
}

bool CObjectGL::ComputeTexCoords(int width, int height, int allocWidth, int allocHeight, float scaleX,
                                 float scaleY, GLfloat out[8]) {
    if (allocWidth == 0 || allocHeight == 0) return false;
    const float fx = width == allocWidth ? 1.0f : static_cast<float>(width) / static_cast<float>(allocWidth);
    const float fy =
        height == allocHeight ? 1.0f : static_cast<float>(height) / static_cast<float>(allocHeight);
    const GLfloat tc[8] = {0.0f, 0.0f, 0.0f, fy * scaleY, fx * scaleX, 0.0f, fx * scaleX, fy * scaleY};
    std::memcpy(out, tc, sizeof(tc));
    return true;
}

void CObjectGL::ApplyTexCoords(CTextureGL* texture, float scaleX, float scaleY) {
    if (!texture) return;
    int w = 0, h = 0, pw = 0, ph = 0;
    texture->GetSize(&w, &h);
    texture->GetAllocSize(&pw, &ph);
    GLfloat tc[8];
    if (!ComputeTexCoords(w, h, pw, ph, scaleX, scaleY, tc)) return;
    if (!m_pTexCoords) m_pTexCoords = new (std::nothrow) GLfloat[8];
    if (!m_pTexCoords) return;
    std::memcpy(m_pTexCoords, tc, sizeof(tc));
    glTexCoordPointer(2, GL_FLOAT, 0, m_pTexCoords);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
