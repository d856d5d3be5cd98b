/*
 * Turns a raw pixel buffer into a textured quad centred on the object's origin and draws it.
 * CreateFromRaw replaces the texture and derives size, corners and rectangles from it; Render
 * skips drawing until texture and vertices exist. Creation and destruction both let go of the
 * texture through DropTexture, which follows the ownership flag.
 */
#include "gl/RawImageGL.h"

#include <cstring>

#include "gl/ScreenMetrics.h"
#include "gl/TextureGL.h"

CRawImageGL::CRawImageGL()
    : m_nID(-1), m_pTexture(nullptr), m_bOwnTexture(1), m_bReflection(0), m_bSecondStrip(0),
      m_bPulseAlpha(0) {}

CRawImageGL::~CRawImageGL() {
    DropTexture();
}

void CRawImageGL::DropTexture() {
    // A texture that is not owned is only forgotten, never deleted.
    if (m_pTexture && m_bOwnTexture) {
        m_pTexture->Release();
        delete m_pTexture;
    }
    m_pTexture = nullptr;
}

BOOL CRawImageGL::CreateFromRaw(int id, CObjectGL* parent, const void* pixels, int bytesPerPixel, int border,
                                int width, int height, GLenum format, GLenum type) {
    m_nID = id;
    SetParent(parent);
    // Must come before m_bOwnTexture is set to 1, or a borrowed old texture would be deleted.
    DropTexture();
    m_pTexture = new CTextureGL;
    m_bOwnTexture = 1;
    // Modules must stay sharp when the view is scaled.
    m_pTexture->CreateEmpty(width, height, format, type);
    m_pTexture->UpdatePixels(pixels, border, width, height, bytesPerPixel, GL_NEAREST, 0);
    int w = 0, h = 0;
    m_pTexture->GetSize(&w, &h);
    SetSizeWH(w, h, FALSE);
    m_fBaseScaleX = m_fBaseScaleY = m_fBaseScaleZ = 1.0f;
    if (!m_pVertices) m_pVertices = new GLfloat[8];
    const float hw = static_cast<float>(w) / 2.0f, hh = static_cast<float>(h) / 2.0f;
    // Left pair, then right pair, as the strip needs; tc below follows the same order. 100 by 60
    // gives x ±50, y ±30.
    const GLfloat quad[8] = {-hw, -hh, -hw, hh, hw, -hh, hw, hh};
    std::memcpy(m_pVertices, quad, sizeof(quad));
    if (!m_pTexCoords) m_pTexCoords = new GLfloat[8];
    const GLfloat tc[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    std::memcpy(m_pTexCoords, tc, sizeof(tc));
    const LONG W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // Right is left plus w, so odd sizes survive the integer halving: W 480, w 101 gives 190 to
    // 291.
    m_rcLocal = RECT{W / 2 - w / 2, H / 2 - h / 2, W / 2 - w / 2 + w, H / 2 - h / 2 + h};
    m_rcScreen = m_rcLocal;
    return 1;
}

void CRawImageGL::Render() {
    if (!m_bShown || !m_bInView) return;
    glPushMatrix();
    ApplyTransform();
    if (m_pTexture && m_pTexture->GetID() != static_cast<GLuint>(-1) && m_pVertices) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_TEXTURE_2D);
        glColor4f(m_fLuminance, m_fLuminance, m_fLuminance, m_fAlpha);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, m_pTexture->GetID());
        ApplyTexCoords(m_pTexture, 1.0f, 1.0f);
        glVertexPointer(2, GL_FLOAT, 0, m_pVertices);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    UpdateAnimationDone();
    glPopMatrix();
}
