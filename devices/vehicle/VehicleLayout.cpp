/*
 * Places skin pictures and buttons for the vehicle pages and draws images in a colour of their
 * own. The placing helpers take design units and scale them to the screen before setting the
 * position.
 */
#include "devices/vehicle/VehicleLayout.h"

#include "gl/TextureGL.h"

namespace vehicle {

void CTintedImageGL::Render() {
    glPushMatrix();
    ApplyTransform();
    if (m_bInView && m_bShown && GetTexture() && m_pVertices && m_pTexCoords) {
        // Luminance above 1 is capped, so it cannot shift the colour by saturating single
        // channels.
        const float L = m_fLuminance > 1.0f ? 1.0f : m_fLuminance;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_TEXTURE_2D);
        glColor4f(m_color[0] * L, m_color[1] * L, m_color[2] * L, m_color[3] * m_fAlpha);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, GetTexture()->GetID());
        glTexCoordPointer(2, GL_FLOAT, 0, m_pTexCoords);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, m_pVertices);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The current colour is GL state that outlives this call; without the reset it would tint
        // what is drawn next.
        glColor4f(1, 1, 1, 1);
    }
    // Outside the condition, so a hidden image updates its animation state too.
    UpdateAnimationDone();
    glPopMatrix();
}

void PlaceImage(CImageGL& image, CControlGL* parent, CSkinGL* skin, int id, float x, float y, BOOL shown) {
    image.Initialize(id, parent, Tex(skin, id), nullptr, 0);
    image.SetPos(DX(x), DY(y), 0, FALSE);
    image.Show(shown, FALSE);
}

void PlaceCar(CImageGL& image, CControlGL* parent, CSkinGL* skin, float x, float y) {
    // The big car is centred at u 0.5; the small car starts at u 0.81.
    static const GLfloat kBigCar[8] = {0.207f, 0.0f, 0.207f, 1.0f, 0.793f, 0.0f, 0.793f, 1.0f};
    // The cut runs from u 0.207 to 0.793, whose middle is 0.5, and so ends before the small car at
    // 0.81.
    image.Initialize(362, parent, Tex(skin, 362), kBigCar, 0);
    image.SetPos(DX(x), DY(y), 0, FALSE);
}

void MakeButton(CButtonGL& button, int idControl, CControlGL* parent, CSkinGL* skin, int normal,
                int pressed) {
    button.SetSkin(skin);
    // A texture id of 0 becomes a null image, and the pressed picture serves two of the button's
    // states.
    button.Initialize(idControl, parent, normal ? Tex(skin, normal) : nullptr, nullptr,
                      pressed ? Tex(skin, pressed) : nullptr, nullptr, pressed ? Tex(skin, pressed) : nullptr,
                      nullptr, nullptr, nullptr);
}

} // namespace vehicle
