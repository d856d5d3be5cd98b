/*
 * Draws antialiased shapes, icons and text into a float RGBA canvas whose colours are stored
 * multiplied by their alpha. The shape methods describe an outline as a signed distance, negative
 * inside, and hand it to Fill, which turns distance into coverage, asks a Paint for the colour at
 * that pixel and blends it. Glyphs take another path: Fonts renders them with FreeType into a
 * coverage array, which Mask blends through a Paint in the same way. Fonts::Load has to run before
 * any icon or text is drawn. Rgba8 converts the finished canvas to bytes.
 */
#include "Canvas.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace skingen {

// Reads 0xRRGGBB and ignores higher bits. 0xFF8000 gives 1, about 0.502 and 0.
Colour Rgb(uint32_t hex, float alpha) {
  return {((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f, alpha};
}

// Clamping t makes gradients hold their end colours outside their range. The inputs are plain
// colours, not multiplied by alpha.
Colour Mix(const Colour& a, const Colour& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour WithAlpha(const Colour& c, float alpha) { return {c.r, c.g, c.b, alpha}; }

Paint Solid(const Colour& c) {
  // Captured by value, so the paint stays valid after the caller's colour is gone.
  return [c](float, float) { return c; };
}

Paint VGradient(const Colour& top, const Colour& bottom, float y0, float y1) {
  // The span counts as at least 1, which avoids a division by zero when y0 equals y1. From 10 to
  // 20, y = 12.5 mixes in a quarter of bottom.
  return [=](float, float y) { return Mix(top, bottom, (y - y0) / std::max(1.0f, y1 - y0)); };
}

Paint Radial(const Colour& inner, const Colour& outer, float cx, float cy, float radius) {
  return [=](float x, float y) {
    return Mix(inner, outer, std::hypot(x - cx, y - cy) / std::max(1.0f, radius));
  };
}

// Measures from an inner box shrunk by r and then subtracts r, which rounds the corners. With half
// sizes 10 and 5, r 2 and the centre at 0, the point (12, 0) gives qx 4 and qy -3, so the distance
// is 2. The centre gives -3 - 2 = -5.
float SdRoundRect(float x, float y, float cx, float cy, float hw, float hh, float r) {
  // A radius above the smaller half side would turn the inner box inside out. The limit gives a
  // pill shape instead.
  r = std::min({r, hw, hh});
  float qx = std::fabs(x - cx) - (hw - r);
  float qy = std::fabs(y - cy) - (hh - r);
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

float SdCircle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float SdSegment(float x, float y, Point a, Point b, float halfWidth) {
  float px = x - a.x, py = y - a.y, bx = b.x - a.x, by = b.y - a.y;
  float len2 = bx * bx + by * by;
  // t is the nearest place on the segment, held between its ends, which makes the caps round. When
  // a equals b it is 0 and the result is a dot.
  float t = len2 > 0 ? std::clamp((px * bx + py * by) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - bx * t, py - by * t) - halfWidth;
}

// The size of the result is the distance to the nearest edge, and its sign comes from counting
// crossings (even-odd). j trails i and starts at the last point, which closes the outline. With no
// points the loop does not run and the result is far outside.
float SdPolygon(float x, float y, const std::vector<Point>& v) {
  float d = 1e9f;
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    float wx = x - v[i].x, wy = y - v[i].y;
    float len2 = ex * ex + ey * ey;
    float t = len2 > 0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0f, 1.0f) : 0.0f;
    d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
    // Counts edges that cross the height y to the right of x. Using > for both ends counts a
    // shared corner once and skips level edges, so the division never sees equal heights.
    if (((v[i].y > y) != (v[j].y > y)) && (x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x))
      inside = !inside;
  }
  return inside ? -d : d;
}

// The cast comes first so that the product is computed in size_t and not in int. Zeros mean fully
// transparent.
Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * h * 4, 0.0f) {}

// c is a plain colour and gets multiplied by its alpha here. White at 0.5 on an empty pixel stores
// 0.5 in all four channels, and a second pass gives 0.75. x and y are not checked, so callers must
// clip.
void Canvas::Blend(int x, int y, const Colour& c, float cov) {
  float a = c.a * cov;
  if (a <= 0.0f) return;
  float* p = &px_[(size_t(y) * w_ + x) * 4];
  float k = 1.0f - a;
  p[0] = c.r * a + p[0] * k;
  p[1] = c.g * a + p[1] * k;
  p[2] = c.b * a + p[2] * k;
  p[3] = a + p[3] * k;
}

void Canvas::Fill(const std::function<float(float, float)>& sdf, const Paint& paint, float x0, float y0,
                  float x1, float y1, float soften) {
  // The box limits where the distance is evaluated, with 2 spare pixels for the soft edge. Parts
  // of a shape beyond it are not drawn, so a large soften needs a larger box from the caller.
  int ix0 = std::max(0, int(std::floor(x0)) - 2), iy0 = std::max(0, int(std::floor(y0)) - 2);
  int ix1 = std::min(w_, int(std::ceil(x1)) + 2), iy1 = std::min(h_, int(std::ceil(y1)) + 2);
  for (int y = iy0; y < iy1; ++y) {
    for (int x = ix0; x < ix1; ++x) {
      // Distances and paints are sampled at the pixel centre.
      float fx = x + 0.5f, fy = y + 0.5f;
      float d = sdf(fx, fy);
      // The edge itself gets coverage 0.5, and the ramp is soften pixels wide. With soften 1, a
      // distance of -0.5 is full and 0.5 is empty. soften must not be 0.
      float cov = std::clamp(0.5f - d / soften, 0.0f, 1.0f);
      if (cov > 0.0f) Blend(x, y, paint(fx, fy), cov);
    }
  }
}

void Canvas::Fill(const std::function<float(float, float)>& sdf, const Paint& paint) {
  Fill(sdf, paint, 0, 0, float(w_), float(h_));
}

void Canvas::RoundRect(float x, float y, float w, float h, float r, const Paint& paint) {
  float cx = x + w / 2, cy = y + h / 2;
  Fill([=](float px, float py) { return SdRoundRect(px, py, cx, cy, w / 2, h / 2, r); }, paint, x, y, x + w, y + h);
}

void Canvas::RoundRectStroke(float x, float y, float w, float h, float r, float width, const Paint& paint) {
  float cx = x + w / 2, cy = y + h / 2;
  // The centre line lies half a stroke inside the rectangle, so the stroke's outer edge meets x,
  // y, w and h. For w 20 and width 2 it lies 9 from the centre and covers 8 to 10.
  Fill([=](float px, float py) {
    return std::fabs(SdRoundRect(px, py, cx, cy, w / 2 - width / 2, h / 2 - width / 2, r - width / 2)) - width / 2;
  }, paint, x, y, x + w, y + h);
}

void Canvas::Circle(float cx, float cy, float r, const Paint& paint) {
  Fill([=](float px, float py) { return SdCircle(px, py, cx, cy, r); }, paint, cx - r, cy - r, cx + r, cy + r);
}

// Unlike RoundRectStroke, the stroke is centred on r and reaches half its width to either side.
void Canvas::Ring(float cx, float cy, float r, float width, const Paint& paint) {
  Fill([=](float px, float py) { return std::fabs(SdCircle(px, py, cx, cy, r)) - width / 2; }, paint,
       cx - r - width, cy - r - width, cx + r + width, cy + r + width);
}

void Canvas::Line(Point a, Point b, float width, const Paint& paint) {
  float hw = width / 2;
  Fill([=](float px, float py) { return SdSegment(px, py, a, b, hw); }, paint, std::min(a.x, b.x) - hw,
       std::min(a.y, b.y) - hw, std::max(a.x, b.x) + hw, std::max(a.y, b.y) + hw);
}

void Canvas::Polygon(const std::vector<Point>& pts, const Paint& paint) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const Point& p : pts) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  // Capturing pts by reference is enough because Fill finishes before this returns. Without points
  // the box is inverted and nothing is drawn.
  Fill([&pts](float px, float py) { return SdPolygon(px, py, pts); }, paint, x0, y0, x1, y1);
}

// Goes over the whole canvas, as a glow reaches far past its shape. Squaring makes it fade faster:
// at half the radius the coverage is 0.25.
void Canvas::Glow(const std::function<float(float, float)>& sdf, const Colour& c, float radius) {
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      float d = sdf(x + 0.5f, y + 0.5f);
      float t = std::clamp(1.0f - d / radius, 0.0f, 1.0f);
      if (d < 0) t = 1.0f;
      Blend(x, y, c, t * t);
    }
  }
}

// cov holds mw * mh values row by row. The mask may lie partly or fully off the canvas. The paint
// gets canvas coordinates, so a gradient must be given in those and not relative to the glyph.
void Canvas::Mask(const std::vector<float>& cov, int mw, int mh, int ox, int oy, const Paint& paint) {
  for (int y = 0; y < mh; ++y) {
    int ty = oy + y;
    if (ty < 0 || ty >= h_) continue;
    for (int x = 0; x < mw; ++x) {
      int tx = ox + x;
      if (tx < 0 || tx >= w_) continue;
      float k = cov[size_t(y) * mw + x];
      if (k > 0) Blend(tx, ty, paint(tx + 0.5f, ty + 0.5f), k);
    }
  }
}

void Canvas::Over(const Canvas& src, int ox, int oy, float alpha) {
  for (int y = 0; y < src.h_; ++y) {
    int ty = oy + y;
    if (ty < 0 || ty >= h_) continue;
    for (int x = 0; x < src.w_; ++x) {
      int tx = ox + x;
      if (tx < 0 || tx >= w_) continue;
      // The source is already multiplied by its alpha, so its colour is scaled by the extra alpha
      // only. A source alpha of 0.5 drawn at 0.5 gives a = 0.25 and keeps 0.75 of what lies below.
      const float* s = &src.px_[(size_t(y) * src.w_ + x) * 4];
      float* d = &px_[(size_t(ty) * w_ + tx) * 4];
      float a = s[3] * alpha, k = 1.0f - a;
      d[0] = s[0] * alpha + d[0] * k;
      d[1] = s[1] * alpha + d[1] * k;
      d[2] = s[2] * alpha + d[2] * k;
      d[3] = a + d[3] * k;
    }
  }
}

std::vector<uint8_t> Canvas::Rgba8(bool premultiplied) const {
  std::vector<uint8_t> out(size_t(w_) * h_ * 4);
  for (size_t i = 0; i < size_t(w_) * h_; ++i) {
    const float* p = &px_[i * 4];
    float a = std::clamp(p[3], 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
      // Plain output divides the alpha back out, and fully transparent pixels become black instead
      // of dividing by zero. A stored 0.25 at alpha 0.5 becomes 0.5 and then byte 128.
      float v = premultiplied ? p[k] : (a > 0 ? p[k] / a : 0.0f);
      out[i * 4 + k] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
    out[i * 4 + 3] = uint8_t(std::lround(a * 255.0f));
  }
  return out;
}

struct Fonts::Impl {
  std::mutex lock;  // FreeType faces are not shared safely between threads
  FT_Library lib = nullptr;
  FT_Face icons = nullptr;
  FT_Face text = nullptr;
  // Icon name to code point, filled by Load.
  std::map<std::string, uint32_t> codes;
};

Fonts& Fonts::Get() {
  static Fonts fonts;
  return fonts;
}

// Creates impl_, which Icon and Text use without a check. Each failure stores its message in
// error_ and returns false through the comma operator.
bool Fonts::Load(const std::string& iconFont, const std::string& iconMap, const std::string& textFont) {
  impl_ = new Impl;
  if (FT_Init_FreeType(&impl_->lib) != 0) return error_ = "FreeType did not start", false;
  if (FT_New_Face(impl_->lib, iconFont.c_str(), 0, &impl_->icons) != 0)
    return error_ = "cannot open icon font " + iconFont, false;
  if (FT_New_Face(impl_->lib, textFont.c_str(), 0, &impl_->text) != 0)
    return error_ = "cannot open text font " + textFont, false;
  // The icon package maps names to code points in its SCSS variables: "name": e88a,
  std::ifstream in(iconMap);
  if (!in) return error_ = "cannot open icon map " + iconMap, false;
  std::string line;
  while (std::getline(in, line)) {
    // A failed search passes npos on, so the one test of colon covers a missing quote too.
    size_t q1 = line.find('"');
    size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
    size_t colon = q2 == std::string::npos ? q2 : line.find(':', q2);
    if (colon == std::string::npos) continue;
    uint32_t code = 0;
    // %x stops at the comma. The line "home": e88a, stores 0xE88A under home. Lines with no hex
    // number are skipped, and a repeated name keeps the last code.
    if (std::sscanf(line.c_str() + colon + 1, " %x", &code) == 1)
      impl_->codes[line.substr(q1 + 1, q2 - q1 - 1)] = code;
  }
  if (impl_->codes.empty()) return error_ = "no icon names in " + iconMap, false;
  return true;
}

static void CopyBitmap(const FT_Bitmap& bm, std::vector<float>& cov, int& w, int& h) {
  w = int(bm.width), h = int(bm.rows);
  cov.assign(size_t(w) * h, 0.0f);
  // Rows are pitch bytes apart, which can be more than the width.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cov[size_t(y) * w + x] = bm.buffer[y * bm.pitch + x] / 255.0f;
}

bool Fonts::Icon(const std::string& name, int size, std::vector<float>& cov, int& w, int& h) {
  // Held until the bitmap is copied, because the size setting and the glyph slot belong to the
  // face and the next load overwrites them.
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->codes.find(name);
  if (it == impl_->codes.end()) return std::fprintf(stderr, "skingen: unknown icon %s\n", name.c_str()), false;
  FT_Set_Pixel_Sizes(impl_->icons, 0, size);
  if (FT_Load_Char(impl_->icons, it->second, FT_LOAD_RENDER) != 0)
    return std::fprintf(stderr, "skingen: cannot render icon %s\n", name.c_str()), false;
  CopyBitmap(impl_->icons->glyph->bitmap, cov, w, h);
  return true;
}

void Fonts::Text(const std::string& utf8, int pixelHeight, std::vector<float>& cov, int& w, int& h) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  FT_Face f = impl_->text;
  FT_Set_Pixel_Sizes(f, 0, pixelHeight);
  // FreeType gives these in 1/64 pixel, so 704 is 11 pixels. The descender is negative below the
  // baseline, hence the sign change.
  int asc = int(f->size->metrics.ascender >> 6), desc = int(-f->size->metrics.descender >> 6);
  int pen = 0;
  struct G { std::vector<float> c; int w, h, x, y; };
  std::vector<G> glyphs;
  for (unsigned char ch : utf8) {  // the generator only writes ASCII labels
    // A character that cannot be loaded is left out and takes up no width.
    if (FT_Load_Char(f, ch, FT_LOAD_RENDER) != 0) continue;
    G g;
    CopyBitmap(f->glyph->bitmap, g.c, g.w, g.h);
    // The glyph's own offset may be negative, so a first letter can reach left of 0. The bounds
    // test below cuts that part off.
    g.x = pen + f->glyph->bitmap_left;
    g.y = asc - f->glyph->bitmap_top;
    pen += int(f->glyph->advance.x >> 6);
    glyphs.push_back(std::move(g));
  }
  // The width is the sum of the advances, and the height depends on the font size alone. An empty
  // text gives a blank mask one pixel wide.
  w = std::max(1, pen), h = asc + desc;
  cov.assign(size_t(w) * h, 0.0f);
  for (const G& g : glyphs)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        int tx = g.x + x, ty = g.y + y;
        // Where neighbouring glyphs overlap the stronger coverage wins. Adding them could exceed
        // 1.
        if (tx >= 0 && tx < w && ty >= 0 && ty < h)
          cov[size_t(ty) * w + tx] = std::max(cov[size_t(ty) * w + tx], g.c[size_t(y) * g.w + x]);
      }
}

bool DrawIcon(Canvas& c, const std::string& name, float cx, float cy, int size, const Paint& paint) {
  std::vector<float> cov;
  int w = 0, h = 0;
  if (!Fonts::Get().Icon(name, size, cov, w, h)) return false;
  // Centres the rendered bitmap, not the glyph's advance box. At cx 32, a width of 23 gives 20.5,
  // which rounds to 21.
  c.Mask(cov, w, h, int(std::lround(cx - w / 2.0f)), int(std::lround(cy - h / 2.0f)), paint);
  return true;
}

void DrawText(Canvas& c, const std::string& text, float cx, float cy, int pixelHeight, const Paint& paint) {
  std::vector<float> cov;
  int w = 0, h = 0;
  Fonts::Get().Text(text, pixelHeight, cov, w, h);
  // Here the centred box is the full line height, so labels of one size share a baseline whether
  // or not they have descenders.
  c.Mask(cov, w, h, int(std::lround(cx - w / 2.0f)), int(std::lround(cy - h / 2.0f)), paint);
}

}  // namespace skingen
