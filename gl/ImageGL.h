// One texture, or a rectangle of one, drawn as a quad of its pixel size with the object's
// luminance and alpha: the picture element of pages and the building block of buttons. The
// texture is shared (owned by the skin) or the image's own (from pixels or a file). Extras: a
// spot light, a horizontal shear and a fading mirror image below.
#pragma once

#include "gl/ControlGL.h"

class CTextureGL;

class CImageGL : public CControlGL {
  public:
    CImageGL();
    ~CImageGL() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void* gesture) override;

    // coords: four (s, t) pairs in quad order (lower-left, upper-left, lower-right, upper-right),
    // or null for the texture's whole picture.
    BOOL Initialize(int id, CControlGL* parent, CTextureGL* texture, const GLfloat* coords, BOOL recompute);
    BOOL InitializeFromPixels(int id, CControlGL* parent, const void* pixels, int bytesPerPixel, int border,
                              int width, int height, GLenum format, GLenum type);
    BOOL InitializeFromFile(int id, CControlGL* parent, const WCHAR* path, int width, int height,
                            SIZE* result);
    BOOL InitializeFromBitmapFile(int id, CControlGL* parent, const WCHAR* path);

    CTextureGL* GetTexture() const { return m_pTexture; }
    BOOL HasTexture() const;
    int GetImageID() const { return m_nImageID; }
    BOOL OwnsTexture() const { return m_bOwnTexture; }
    const GLfloat* GetVertices() const { return m_pVertices; }
    const GLfloat* GetTexCoords() const { return m_pTexCoords; }

    void SetShear(float value) {
        if (value != m_fShear) NoteChanged();
        m_fShear = value;
    }
    float GetShear() const { return m_fShear; }
    void SetRecomputeCoords(BOOL flag) { m_bRecompute = flag; }
    void SetReflection(BOOL flag) {
        if (flag != m_bReflection) NoteChanged();
        m_bReflection = flag;
    }
    BOOL HasReflection() const { return m_bReflection; }

  private:
    // Id, parent, size w x h, the quad and the local rectangle.
    void Place(int id, CControlGL* parent, int w, int h);
    void SetWholeImageCoords();
    // Drops an owned texture before another one is taken.
    void DropTexture();

    int m_nImageID;
    CTextureGL* m_pTexture;
    BOOL m_bOwnTexture;
    float m_fShear;
    BOOL m_bRecompute;
    BOOL m_bReflection;
};
