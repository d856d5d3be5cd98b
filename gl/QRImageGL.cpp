/*
 * Draws the inherited quad as a four-vertex strip in m_color, with only the texture's alpha
 * shaping it. Vertices and texture must already be set; without either, nothing is drawn.
 */
#include "gl/QRImageGL.h"

#include "gl/TextureGL.h"

CQRImageGL::CQRImageGL(int tintMode) : m_nTintMode(tintMode), m_nReserved1(0), m_nReserved2(0) {}

CQRImageGL::~CQRImageGL() = default;

void CQRImageGL::Render() {
    if (!m_bShown || !m_bInView) return;
    glPushMatrix();
    ApplyTransform();
    if (m_pVertices) {
        glVertexPointer(2, GL_FLOAT, 0, m_pVertices);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_TEXTURE_2D);
        // Luminance scales the colour but not the alpha: 0.5 with a red of 0.8 gives 0.4.
        const float L = m_fLuminance;
        glColor4f(L * m_color[0], L * m_color[1], L * m_color[2], m_fAlpha);
        // An alpha texture under GL_ADD: the colour as it is, alpha times the texel's alpha.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
        if (m_pTexture && m_pTexture->GetID() != static_cast<GLuint>(-1)) {
            glBindTexture(GL_TEXTURE_2D, m_pTexture->GetID());
            ApplyTexCoords(m_pTexture, 1.0f, 1.0f);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    }
    // Reached even when nothing was drawn, but not after the early return above.
    UpdateAnimationDone();
    glPopMatrix();
}
