// A text shown as a QR Code symbol (level L, automatic version and mask): every module a 4 x 4
// pixel block of an alpha image, drawn upright in the control's colour on a transparent ground.
// The view ignores touches.
#pragma once

#include "gl/ControlGL.h"
#include "gl/QRImageGL.h"

class CQRCodeGL : public CControlGL {
  public:
    static constexpr int kModulePixels = 4;

    CQRCodeGL();
    ~CQRCodeGL() override;
    void Render() override;
    BOOL OnTouchDown(POINT) override { return FALSE; }
    BOOL OnTouchUp(POINT) override { return FALSE; }
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }

    // Encodes the zero-terminated text and builds the image; always 1 (no image when the text
    // cannot be encoded).
    BOOL SetText(int id, CControlGL* parent, CSkinGL* skin, const char* text);
    void GetImageSize(int* width, int* height) const;
    CQRImageGL& Image() { return m_image; }

  private:
    CQRImageGL m_image;
    int m_nImageWidth;
    int m_nImageHeight;
};
