#include "gl/QRCodeGL.h"

#include <memory>
#include <new>

#include "gl/QREncoder.h"
#include "gl/TextureGL.h"
#include "platform/Log.h"

CQRCodeGL::CQRCodeGL() : m_image(1), m_nImageWidth(0), m_nImageHeight(0) {}

CQRCodeGL::~CQRCodeGL() = default;

BOOL CQRCodeGL::SetText(int id, CControlGL* parent, CSkinGL* skin, const char* text) {
    SetID(id);
    AttachTo(parent);
    m_nImageWidth = m_nImageHeight = 0;
    SetSkin(skin);
    CQREncoder encoder;
    if (!text || !encoder.Encode(CQREncoder::LEVEL_L, 0, 1, -1, text, 0)) {
        DebugPrintf(u"CQRCodeGL::SetText: text cannot be encoded\r\n");
        return 1;
    }
    const int n = encoder.GetSymbolSize();
    const int s = kModulePixels * n;
    std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[static_cast<size_t>(s) * s]());
    if (!pixels) return 1;
    // Texture row 0 is drawn at the bottom of the quad, so module row 0 (the symbol's top) goes
    // into the last rows of the buffer: the symbol stands upright on screen.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!encoder.Module(x, y)) continue;
            for (int r = 0; r < kModulePixels; ++r) {
                BYTE* row = pixels.get() + static_cast<size_t>(s - 1 - (kModulePixels * y + r)) * s;
                for (int c = 0; c < kModulePixels; ++c)
                    row[kModulePixels * x + c] = 255;
            }
        }
    m_nImageWidth = m_nImageHeight = s;
    m_image.CreateFromRaw(0, this, pixels.get(), 1, 0, s, s, GL_ALPHA, GL_UNSIGNED_BYTE);
    return 1;
}

void CQRCodeGL::GetImageSize(int* width, int* height) const {
    if (width) *width = m_nImageWidth;
    if (height) *height = m_nImageHeight;
}

void CQRCodeGL::Render() {
    if (!m_bShown || !m_bInView) return;
    glPushMatrix();
    ApplyTransform();
    m_image.SetColor(m_color, FALSE);
    m_image.SetLuminance(m_fLuminance);
    m_image.SetAlpha(m_fAlpha, FALSE);
    m_image.Render();
    UpdateAnimationDone();
    glPopMatrix();
}
