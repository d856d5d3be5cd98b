// An image object that owns a texture made from a raw pixel buffer and draws it as a quad centred
// on the object. The base of the QR view's image.
#pragma once

#include "gl/ObjectGL.h"

class CTextureGL;

class CRawImageGL : public CObjectGL {
  public:
    CRawImageGL();
    ~CRawImageGL() override;
    void Render() override;

    // A new texture of width x height (format, type) holding pixels at (border, border); the
    // object takes the texture's picture size. A texture made before is released first.
    BOOL CreateFromRaw(int id, CObjectGL* parent, const void* pixels, int bytesPerPixel, int border,
                       int width, int height, GLenum format, GLenum type);
    CTextureGL* GetTexture() const { return m_pTexture; }
    int GetImageID() const { return m_nID; }
    const GLfloat* GetVertices() const { return m_pVertices; }

  protected:
    void DropTexture();

    int m_nID;
    CTextureGL* m_pTexture;
    BOOL m_bOwnTexture;
    BOOL m_bReflection;
    BOOL m_bSecondStrip;
    BOOL m_bPulseAlpha;
};
