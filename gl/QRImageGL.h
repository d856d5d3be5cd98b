// The QR view's image: an alpha texture drawn in the object's colour (dark modules opaque in that
// colour, light modules transparent).
#pragma once

#include "gl/RawImageGL.h"

class CQRImageGL : public CRawImageGL {
  public:
    explicit CQRImageGL(int tintMode);
    ~CQRImageGL() override;
    void Render() override;
    int GetTintMode() const { return m_nTintMode; }

  private:
    int m_nTintMode;
    int m_nReserved1;
    int m_nReserved2;
};
