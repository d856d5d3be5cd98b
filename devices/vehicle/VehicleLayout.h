// Small helpers shared by the vehicle pages: skin textures by id, placement in 800 x 480 design
// units, and the caption buttons the pages use as value texts.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"

namespace vehicle {

inline constexpr auto Tex = &SkinTexture;
inline float DX(float x) {
    return x * ScreenMetrics::ScaleX();
}
inline float DY(float y) {
    return y * ScreenMetrics::ScaleY();
}
inline float HalfW() {
    return static_cast<float>(ScreenMetrics::Width()) / 2.0f;
}
inline float HalfH() {
    return static_cast<float>(ScreenMetrics::Height()) / 2.0f;
}

// An image drawn in its own colour (times the luminance): the airflow arrows.
class CTintedImageGL : public CImageGL {
  public:
    void Render() override;
};

// An image of skin texture id at design position (x, y).
void PlaceImage(CImageGL& image, CControlGL* parent, CSkinGL* skin, int id, float x, float y,
                BOOL shown = TRUE);

// The car seen from above (texture 362) at design position (x, y), without the radar's small car
// that shares the picture's right strip.
void PlaceCar(CImageGL& image, CControlGL* parent, CSkinGL* skin, float x, float y);

// A caption button: state images normal / pressed (0 = none), a size when both are given.
void MakeButton(CButtonGL& button, int idControl, CControlGL* parent, CSkinGL* skin, int normal, int pressed);

// Turns a transform's rotation about the screen normal, keeping the rest.
inline Transform WithRotationZ(const Transform& t, float degrees) {
    Transform r = t;
    r.rz = degrees;
    return r;
}

} // namespace vehicle
