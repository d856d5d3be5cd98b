/*
 * Draws a textured quad centred on the object's origin, covering either a given rectangle of the
 * texture or the picture's part of its storage. Given a texture, an initializer settles who owns
 * it, then the coordinates, and last calls Place for the quad and its rectangles; Render needs all
 * of these. The vertex and coordinate arrays share one corner order, made for a four-point
 * triangle strip, so a change to one must be made in the other.
 */
#include "gl/ImageGL.h"

#include <cmath>
#include <cstring>

#include "gl/ScreenMetrics.h"
#include "gl/TextureGL.h"

namespace {
constexpr GLuint kNoTextureName = 0xFFFFFFFFu;
}

CImageGL::CImageGL()
    : m_nImageID(-1), m_pTexture(nullptr), m_bOwnTexture(1), m_fShear(0.0f), m_bRecompute(0),
      m_bReflection(0) {}

CImageGL::~CImageGL() {
    DropTexture();
}

// Reads m_bOwnTexture as it stands for the old texture, so callers change that flag afterwards. A
// shared texture is just forgotten, not deleted.
void CImageGL::DropTexture() {
    NoteChanged();
    if (m_pTexture && m_bOwnTexture) {
        m_pTexture->Release();
        delete m_pTexture;
    }
    m_pTexture = nullptr;
}

BOOL CImageGL::HasTexture() const {
    return m_pTexture && m_pTexture->GetID() != kNoTextureName;
}

void CImageGL::Place(int id, CControlGL* parent, int w, int h) {
    NoteChanged();
    m_nImageID = id;
    AttachTo(parent);
    SetSizeWH(w, h, FALSE);
    if (!m_pVertices) m_pVertices = new GLfloat[8];
    const float hw = static_cast<float>(w) / 2.0f, hh = static_cast<float>(h) / 2.0f;
    const GLfloat quad[8] = {-hw, -hh, -hw, hh, hw, -hh, hw, hh};
    std::memcpy(m_pVertices, quad, sizeof(quad));
    const LONG W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // The starting rectangle has its lower left corner at the middle of the screen: 100 x 50 on
    // 480 x 800 gives 240, 350, 340, 400.
    m_rcLocal = RECT{W / 2, H / 2 - h, W / 2 + w, H / 2};
    m_rcScreen = m_rcLocal;
}

void CImageGL::SetWholeImageCoords() {
    if (!m_pTexCoords) m_pTexCoords = new GLfloat[8];
    int w = 0, h = 0, pw = 0, ph = 0;
    m_pTexture->GetSize(&w, &h);
    m_pTexture->GetAllocSize(&pw, &ph);
    // The picture may fill only part of its storage: 100 x 60 in 128 x 64 gives s = 0.78125 and t
    // = 0.9375. A storage side of 0 gives 0 instead of a division by zero.
    const float s = pw ? static_cast<float>(w) / static_cast<float>(pw) : 0.0f;
    const float t = ph ? static_cast<float>(h) / static_cast<float>(ph) : 0.0f;
    const GLfloat tc[8] = {0.0f, 0.0f, 0.0f, t, s, 0.0f, s, t};
    std::memcpy(m_pTexCoords, tc, sizeof(tc));
}

BOOL CImageGL::Initialize(int id, CControlGL* parent, CTextureGL* texture, const GLfloat* coords,
                          BOOL recompute) {
    // The texture already held must not be deleted when it is passed in again. The drop comes
    // before the ownership flag is cleared, or a replaced texture of the image's own would leak.
    if (texture != m_pTexture) DropTexture();
    m_pTexture = texture;
    m_bOwnTexture = 0;
    m_bRecompute = recompute;
    if (!texture) {
        m_nImageID = id;
        AttachTo(parent);
        return 0;
    }
    int w = 0, h = 0;
    if (coords) {
        int pw = 0, ph = 0;
        texture->GetAllocSize(&pw, &ph);
        // Right minus left s and upper minus lower t, times the storage size, give the size in
        // pixels: s from 0.25 to 0.75 of 256 is 128.
        w = static_cast<int>((coords[4] - coords[0]) * static_cast<float>(pw));
        h = static_cast<int>((coords[3] - coords[1]) * static_cast<float>(ph));
        if (!m_pTexCoords) m_pTexCoords = new GLfloat[8];
        std::memcpy(m_pTexCoords, coords, 8 * sizeof(GLfloat));
    } else {
        texture->GetSize(&w, &h);
        SetWholeImageCoords();
    }
    Place(id, parent, w, h);
    return 1;
}

BOOL CImageGL::InitializeFromPixels(int id, CControlGL* parent, const void* pixels, int bytesPerPixel,
                                    int border, int width, int height, GLenum format, GLenum type) {
    DropTexture();
    m_pTexture = new CTextureGL;
    m_bOwnTexture = 1;
    m_pTexture->CreateEmpty(width, height, format, type);
    m_pTexture->UpdatePixels(pixels, border, width, height, bytesPerPixel, GL_LINEAR, bytesPerPixel == 2);
    int w = 0, h = 0;
    m_pTexture->GetSize(&w, &h);
    // The picture's part of the power-of-two storage: the whole of it for power-of-two sizes.
    SetWholeImageCoords();
    Place(id, parent, w, h);
    return 1;
}

BOOL CImageGL::InitializeFromFile(int id, CControlGL* parent, const WCHAR* path, int width, int height,
                                  SIZE* result) {
    DropTexture();
    m_pTexture = new CTextureGL;
    m_bOwnTexture = 1;
    const BOOL ok = m_pTexture->LoadImageFile(path, width, height, result, GL_LINEAR);
    int w = 0, h = 0;
    m_pTexture->GetSize(&w, &h);
    SetWholeImageCoords();
    Place(id, parent, w, h);
    return ok;
}

BOOL CImageGL::InitializeFromBitmapFile(int id, CControlGL* parent, const WCHAR* path) {
    DropTexture();
    m_pTexture = new CTextureGL;
    m_bOwnTexture = 1;
    const BOOL ok = m_pTexture->LoadBmpTiffFile(path, GL_LINEAR);
    int w = 0, h = 0;
    m_pTexture->GetSize(&w, &h);
    SetWholeImageCoords();
    Place(id, parent, w, h);
    return ok;
}

BOOL CImageGL::OnTouchDown(POINT pt) {
    if (!HitTest(pt)) return FALSE;
    Transform t = m_tfCurrent;
    // The scale is set from the base, not from the current value, so repeated touches do not add
    // up: base 1.0 gives 1.2 each time.
    t.sx = m_fBaseScaleX + 0.2f;
    t.sy = m_fBaseScaleY + 0.2f;
    SetTransform(t);
    return TRUE;
}

// The point is not tested, so a finger that slid off the image before lifting still brings the
// base scale back.
BOOL CImageGL::OnTouchUp(POINT) {
    Transform t = m_tfCurrent;
    t.sx = m_fBaseScaleX;
    t.sy = m_fBaseScaleY;
    SetTransform(t);
    return TRUE;
}

BOOL CImageGL::OnTouchMove(POINT) {
    return FALSE;
}

BOOL CImageGL::OnGesture(const void*) {
    return FALSE;
}

void CImageGL::Render() {
    glPushMatrix();
    ApplyTransform();
    if (m_bInView && m_bShown && m_pTexture && m_pVertices && m_pTexCoords) {
        const float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
        if (std::fabs(m_fShear) > 0.001f) {
            // The top edge moves right and the bottom edge left: a geometric shear by the angle.
            const float d = h * std::tan(m_fShear) / 2.0f;
            // Even indexes are the x values. They are rebuilt from w, not shifted, so the slant
            // does not grow from frame to frame; h = 100 at 0.1 radians gives d of about 5.
            m_pVertices[0] = -w / 2.0f - d;
            m_pVertices[2] = -w / 2.0f + d;
            m_pVertices[4] = w / 2.0f - d;
            m_pVertices[6] = w / 2.0f + d;
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_TEXTURE_2D);
        const float L = m_fLuminance;
        // Luminance up to 1 darkens by multiplying. Above 1 the excess is added instead, as a
        // colour above 1 would be clamped: 1.3 adds 0.3 to each channel.
        if (L <= 1.0f) {
            glColor4f(L, L, L, m_fAlpha);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        } else {
            glColor4f(L - 1.0f, L - 1.0f, L - 1.0f, m_fAlpha);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
        }
        if (HasTexture()) {
            const BOOL lit = m_bLighting;
            if (lit) {
                const GLfloat position[4] = {0.0f, 0.0f, 1000.0f, 1.0f};
                const GLfloat direction[3] = {0.0f, 0.0f, -1.0f};
                glEnable(GL_LIGHTING);
                glLightfv(GL_LIGHT0, GL_POSITION, position);
                glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
                glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 20.0f);
                glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 10.0f);
                glLightfv(GL_LIGHT0, GL_DIFFUSE, m_lightColor);
            }
            glBindTexture(GL_TEXTURE_2D, m_pTexture->GetID());
            if (m_bRecompute) {
                ApplyTexCoords(m_pTexture, 1.0f, 1.0f);
            } else {
                glTexCoordPointer(2, GL_FLOAT, 0, m_pTexCoords);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            }
            glVertexPointer(2, GL_FLOAT, 0, m_pVertices);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // Lighting has to be off before the mirror is drawn, because its fade comes from the
            // colour array.
            if (lit) glDisable(GL_LIGHTING);

            if (m_bReflection) {
                // The mirror reuses the texture coordinates still set but lists its upper corners
                // first, so the picture appears upside down with its bottom edge on top. For h =
                // 100 it runs from -50 to -120, while alpha falls from 0.5 to 0.
                const GLfloat mirror[8] = {-w / 2.0f, -h / 2.0f, -w / 2.0f, -1.2f * h,
                                           w / 2.0f,  -h / 2.0f, w / 2.0f,  -1.2f * h};
                const GLfloat r = m_color[0], g = m_color[1], b = m_color[2];
                const GLfloat colours[16] = {r, g, b, 0.5f, r, g, b, 0.0f, r, g, b, 0.5f, r, g, b, 0.0f};
                glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
                glVertexPointer(2, GL_FLOAT, 0, mirror);
                glColorPointer(4, GL_FLOAT, 0, colours);
                glEnableClientState(GL_COLOR_ARRAY);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                glDisableClientState(GL_COLOR_ARRAY);
            }
        }
    }
    // This stands outside the drawing test, so the animation state is also updated while the image
    // is hidden or has no texture.
    UpdateAnimationDone();
    glPopMatrix();
}
