// Drawing surface of the skin generator: premultiplied float RGBA, shapes given as signed
// distance functions so that every edge gets one pixel of anti-aliasing.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skingen {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};

Colour Rgb(uint32_t hex, float alpha = 1.0f);
Colour Mix(const Colour& a, const Colour& b, float t);
Colour WithAlpha(const Colour& c, float alpha);

// Colour of a pixel centre; lets shapes carry gradients.
using Paint = std::function<Colour(float x, float y)>;
Paint Solid(const Colour& c);
Paint VGradient(const Colour& top, const Colour& bottom, float y0, float y1);
Paint Radial(const Colour& inner, const Colour& outer, float cx, float cy, float radius);

struct Point {
  float x, y;
};

// Signed distance functions (negative inside), in pixels.
float SdRoundRect(float x, float y, float cx, float cy, float hw, float hh, float r);
float SdCircle(float x, float y, float cx, float cy, float r);
float SdSegment(float x, float y, Point a, Point b, float halfWidth);
float SdPolygon(float x, float y, const std::vector<Point>& pts);

class Canvas {
 public:
  Canvas(int w, int h);
  int Width() const { return w_; }
  int Height() const { return h_; }

  // Composites paint over the canvas where sdf < 0, within the box [x0, x1) x [y0, y1).
  void Fill(const std::function<float(float, float)>& sdf, const Paint& paint, float x0, float y0,
            float x1, float y1, float soften = 1.0f);
  void Fill(const std::function<float(float, float)>& sdf, const Paint& paint);

  void RoundRect(float x, float y, float w, float h, float r, const Paint& paint);
  void RoundRectStroke(float x, float y, float w, float h, float r, float width, const Paint& paint);
  void Circle(float cx, float cy, float r, const Paint& paint);
  void Ring(float cx, float cy, float r, float width, const Paint& paint);
  void Line(Point a, Point b, float width, const Paint& paint);
  void Polygon(const std::vector<Point>& pts, const Paint& paint);
  // Blurred copy of a shape, for soft shadows and glows.
  void Glow(const std::function<float(float, float)>& sdf, const Colour& c, float radius);

  // Coverage mask (0..1 per pixel) composited with paint at (x, y) = its top-left corner.
  void Mask(const std::vector<float>& cov, int mw, int mh, int x, int y, const Paint& paint);
  void Over(const Canvas& src, int x, int y, float alpha = 1.0f);

  // Straight or premultiplied 8-bit RGBA rows, top row first.
  std::vector<uint8_t> Rgba8(bool premultiplied) const;
  const std::vector<float>& Pixels() const { return px_; }

 private:
  void Blend(int x, int y, const Colour& c, float cov);
  int w_, h_;
  std::vector<float> px_;
};

// Glyphs and text through FreeType.
class Fonts {
 public:
  static Fonts& Get();
  bool Load(const std::string& iconFont, const std::string& iconMap, const std::string& textFont);
  // Coverage mask of an icon (by Material icon name) fitted into a size x size box.
  bool Icon(const std::string& name, int size, std::vector<float>& cov, int& w, int& h);
  // Coverage mask of a line of text at a pixel height.
  void Text(const std::string& utf8, int pixelHeight, std::vector<float>& cov, int& w, int& h);
  std::string Error() const { return error_; }

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  std::string error_;
};

// Draws an icon or text centred on (cx, cy).
bool DrawIcon(Canvas& c, const std::string& name, float cx, float cy, int size, const Paint& paint);
void DrawText(Canvas& c, const std::string& text, float cx, float cy, int pixelHeight, const Paint& paint);

}  // namespace skingen
