/*
 * Turns a look name such as "iconbtn:home:pressed" into a picture on a canvas the caller has
 * sized. DrawLook splits the name at the colons, picks a branch by the first part and reads
 * variant, state or tint from the rest; the larger looks have their own helpers. Shapes are
 * composited in call order, so shadows come first, then faces, rims and glyphs. Some branches
 * scale with the canvas while others use fixed pixel positions and need the picture size they were
 * laid out for. A glyph that cannot be drawn or an unknown name comes back as false, which
 * DrawLook turns into an error text. DrawLogo and DrawWallpaper are separate entry points that
 * take no look name.
 */
#include "Looks.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace skingen {
namespace {

// Palette: a calm dark automotive theme with one cool accent.
const Colour kBg0 = Rgb(0x0B1118);
// kBg0 to kBg3 rise in brightness. Raised faces run from kBg3 at the top to kBg2 at the bottom,
// and kBg0 doubles as the glyph colour on pressed accent faces, where kText would have little
// contrast.
const Colour kBg1 = Rgb(0x141C26);
const Colour kBg2 = Rgb(0x1E2935);
const Colour kBg3 = Rgb(0x2A3847);
const Colour kAccent = Rgb(0x2BC0D8);
const Colour kAccentDark = Rgb(0x167E92);
const Colour kText = Rgb(0xF2F5F8);
const Colour kGrey = Rgb(0x8A96A3);
const Colour kDim = Rgb(0x4A5562);
const Colour kGreen = Rgb(0x3DCB6C);
const Colour kRed = Rgb(0xE5484D);
const Colour kAmber = Rgb(0xF2B33D);
constexpr float kPi = 3.14159265f;

// Empty fields in the middle are kept, so "a::b" gives three parts, but a trailing colon adds none
// and an empty string gives no parts at all. A colon always separates, so a "text" look cannot
// show one.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string p;
  while (std::getline(in, p, ':')) parts.push_back(p);
  return parts;
}

// An unknown or missing tint is not an error: it falls through to kText.
Colour Tint(const std::string& name) {
  if (name == "accent") return kAccent;
  if (name == "amber") return kAmber;
  if (name == "red") return kRed;
  if (name == "green") return kGreen;
  if (name == "grey") return kGrey;
  if (name == "dim") return kDim;
  if (name == "dark") return kBg0;
  return kText;
}

float W(const Canvas& c) { return float(c.Width()); }
float H(const Canvas& c) { return float(c.Height()); }

// Raised surface: soft vertical gradient, a light top rim and a dark outline.
void Surface(Canvas& c, float x, float y, float w, float h, float r, Colour top, Colour bottom, float alpha = 1.0f) {
  // The gradient runs exactly from the top to the bottom edge, so both end colours are reached
  // whatever the height.
  c.RoundRect(x, y, w, h, r, VGradient(WithAlpha(top, alpha), WithAlpha(bottom, alpha), y, y + h));
  c.RoundRectStroke(x, y, w, h, r, 1.5f, Solid(Rgb(0xFFFFFF, 0.08f * alpha)));
  // The highlight starts and stops r short of the sides, where the corners begin to curve; a
  // longer line would stick out past the rounding.
  c.Line({x + r, y + 1.5f}, {x + w - r, y + 1.5f}, 1.0f, Solid(Rgb(0xFFFFFF, 0.14f * alpha)));
}

// Buttons share one shape language; the state decides fill and rim.
void ButtonFace(Canvas& c, const std::string& state, float r, float inset = 2.0f) {
  float x = inset, y = inset, w = W(c) - 2 * inset, h = H(c) - 2 * inset;
  // States are compared whole, so a name like "pressed2" would get the normal face. Callers with
  // compound state names reduce them to "pressed" or "normal" first.
  if (state == "pressed") {
    Surface(c, x, y, w, h, r, Mix(kAccent, kText, 0.15f), kAccentDark);
  } else if (state == "selected") {
    Surface(c, x, y, w, h, r, kBg3, kBg2);
    // Selected keeps the normal fill, and the accent rim goes over the pale one that Surface has
    // just drawn.
    c.RoundRectStroke(x, y, w, h, r, 2.5f, Solid(kAccent));
  } else if (state == "disabled") {
    // Equal top and bottom colours make the face flat, and the 0.6 also scales the rims, for
    // example 0.08 to 0.048, so that the whole button recedes.
    Surface(c, x, y, w, h, r, kBg1, kBg1, 0.6f);
  } else {
    Surface(c, x, y, w, h, r, kBg3, kBg2);
  }
}

// The shadow is the same glyph drawn first, a little right and down, so the real one covers most
// of it. A glyph that fails as a shadow ends the call at once; the result travels up to DrawLook's
// ok.
bool Icon(Canvas& c, const std::string& name, float cx, float cy, int size, const Colour& col, bool shadow = false) {
  if (shadow && !DrawIcon(c, name, cx + 1, cy + 1.5f, size, Solid(Rgb(0x000000, 0.45f)))) return false;
  return DrawIcon(c, name, cx, cy, size, Solid(col));
}

// Two strokes share the tip, which closes the corner. With s = 10 and dir = 1 the tip lies 5 right
// of cx, and the arms start 4 left of it, 10 above and 10 below cy.
void Chevron(Canvas& c, float cx, float cy, float s, float dir, float width, const Colour& col) {
  // dir: +1 points right, -1 left
  c.Line({cx - dir * s * 0.4f, cy - s}, {cx + dir * s * 0.5f, cy}, width, Solid(col));
  c.Line({cx + dir * s * 0.5f, cy}, {cx - dir * s * 0.4f, cy + s}, width, Solid(col));
}

bool Picture(Canvas& c, const std::string& kind) {
  // The media tile's stand-ins for a cover: they lie under its texts and play button, so they stay
  // dark and keep their glyph small in the top right corner, where nothing else is drawn.
  Colour top = kind == "ipod" ? Rgb(0x3A2633) : kind == "video" ? Rgb(0x1C2B3B) : Rgb(0x1A3342);
  Colour bottom = kind == "ipod" ? Rgb(0x1A1220) : Rgb(0x0E161F);
  // A distance of -1 everywhere means "inside" for each pixel, so this fills the whole canvas with
  // no softened edge. The same idiom serves the other full backgrounds below.
  c.Fill([](float, float) { return -1.0f; }, VGradient(top, bottom, 0, H(c)));
  // The centre at 0.84 and the radius of 0.16 add up to 1, so the halo just touches the right edge
  // at any width. The glyph is half as wide as the halo.
  const float cx = W(c) * 0.84f, cy = H(c) * 0.17f;
  // The gradient reaches zero alpha at the circle's own radius, so the halo fades out without a
  // visible rim.
  c.Circle(cx, cy, W(c) * 0.16f, Radial(Rgb(0xFFFFFF, 0.08f), Rgb(0xFFFFFF, 0.0f), cx, cy, W(c) * 0.16f));
  const char* glyph = kind == "video" ? "movie" : "music_note";
  return Icon(c, glyph, cx, cy, int(W(c) * 0.16f), Rgb(0xDDE8EE, 0.5f));
}

void TileFrame(Canvas& c, const std::string& state) {
  float r = 16;
  // The shadow shape is 2 narrower than the panel on each side and sits lower, ending at H - 6
  // like the panel itself. What shows is mainly its blur, which has the 6 pixel margin to fade in.
  c.Glow([&](float x, float y) { return SdRoundRect(x, y, W(c) / 2, H(c) / 2 + 2, W(c) / 2 - 8, H(c) / 2 - 8, r); },
         Rgb(0x000000, 0.35f), 6);
  if (state == "pressed") {
    Surface(c, 6, 6, W(c) - 12, H(c) - 12, r, Mix(kAccentDark, kBg3, 0.3f), Mix(kAccentDark, kBg1, 0.5f));
    c.RoundRectStroke(6, 6, W(c) - 12, H(c) - 12, r, 2.5f, Solid(kAccent));
  } else {
    Surface(c, 6, 6, W(c) - 12, H(c) - 12, r, Rgb(0x223040, 0.92f), Rgb(0x141C26, 0.92f));
    if (state == "selected") c.RoundRectStroke(6, 6, W(c) - 12, H(c) - 12, r, 3.0f, Solid(kAccent));
  }
}

void TilePicture(Canvas& c, const std::string& kind) {
  // Two 396 x 202 pictures in a 512 x 512 texture; the normal one lies in texture rows 98-300,
  // the touched one in rows 305-507 (rows counted from the bottom edge). The tile draws them over
  // the whole part, so the panel fills it edge to edge.
  const float x = 111, w = 396, h = 202;
  // Canvas rows count from the top, so the part's upper texture row is subtracted from 512: the
  // normal picture covers y 212 to 414 and the touched one 5 to 207.
  const float yNormal = 512 - 300, yTouched = 512 - 507;
  const bool media = kind != "radio";
  for (int pass = 0; pass < 2; ++pass) {
    float y = pass == 0 ? yNormal : yTouched;
    bool touched = pass == 1;
    Colour top = touched ? Mix(kAccentDark, kBg3, 0.4f) : Rgb(0x223040);
    Colour bottom = touched ? Mix(kAccentDark, kBg1, 0.6f) : Rgb(0x121A23);
    if (!media) {
      Surface(c, x, y, w, h, 18, WithAlpha(top, 0.94f), WithAlpha(bottom, 0.94f));
      if (touched) c.RoundRectStroke(x, y, w, h, 18, 2.5f, Solid(kAccent));
      // The last bar stands at 20 + 37 * 9.6 = 375, inside the 396 wide part. Heights run from 6
      // to 20 and depend on i alone, so the bars do not jump when the touched picture replaces the
      // normal one.
      for (int i = 0; i < 38; ++i) {
        float bx = x + 20 + i * 9.6f;
        float amp = 6 + 14 * std::fabs(std::sin(i * 0.55f));
        c.Line({bx, y + h - 18}, {bx, y + h - 18 - amp}, 3.0f, Solid(WithAlpha(kAccent, touched ? 0.8f : 0.45f)));
      }
      // The icon stands right of the texts, which take the left 280 pixels.
      Icon(c, "radio", x + 340, y + 101, 64, WithAlpha(kText, 0.55f));
      continue;
    }
    // The media tile's cover (256 x 202) and video picture (202 x 202) lie under the right part,
    // flush with its right, top and bottom edges: the panel is square there and reaches past the
    // part, so no edge of a picture shows beside it. Over the picture it thins to a veil that
    // keeps the texts on the left readable.
    auto shape = [=](float px, float py) {
      float rounded = SdRoundRect(px, py, x + w / 2, y + h / 2, w / 2, h / 2, 18);
      // This square half starts at x + 198 and ends 3 past the right edge, and reaches 2 beyond
      // top and bottom. The touched panel therefore ends at y 209 and the normal one starts at
      // 210: a larger overhang would make the two pictures run into each other.
      float square = SdRoundRect(px, py, x + w * 0.75f + 1.5f, y + h / 2, w / 4 + 1.5f, h / 2 + 2, 0);
      // The smaller of two distances is the union of the shapes, so the panel is rounded on the
      // left and square on the right with no seam between.
      return std::min(rounded, square);
    };
    auto alphaAt = [=](float px) {
      // The alpha stays at 0.96 up to 130 pixels from the left, falls evenly and reaches 0.42 at
      // 300; halfway, at 215, it is 0.69. The clamp holds both ends steady.
      float t = std::clamp((px - x - 130) / 170.0f, 0.0f, 1.0f);
      return 0.96f + (0.42f - 0.96f) * t;
    };
    // The box passed with this fill is a little larger than the part because the shape overhangs
    // it; a box of the part's own size would cut the overhang off. On the right it ends at 111 +
    // 396 + 4 = 511, still on the canvas.
    c.Fill(shape, [=](float px, float py) {
      return WithAlpha(Mix(top, bottom, (py - y) / h), alphaAt(px));
    }, x - 1, y - 3, x + w + 4, y + h + 3);
    // The rim follows the same outline, inside the part.
    auto rim = [=](float width) {
      // The inner function is returned and used after rim has ended, so it must capture by value;
      // a reference to width would dangle.
      return [=](float px, float py) {
        // The outline is pulled in by half the stroke and the band then reaches half a stroke to
        // either side of it. A 2.5 rim thus covers the outermost 2.5 pixels of the part and none
        // beyond.
        float rounded = SdRoundRect(px, py, x + w / 2, y + h / 2, w / 2 - width / 2, h / 2 - width / 2, 18 - width / 2);
        float square = SdRoundRect(px, py, x + w * 0.75f, y + h / 2, w / 4 - width / 2, h / 2 - width / 2, 0);
        return std::fabs(std::min(rounded, square)) - width / 2;
      };
    };
    c.Fill(rim(1.5f), Solid(Rgb(0xFFFFFF, 0.08f)), x, y, x + w, y + h);
    if (touched) c.Fill(rim(2.5f), Solid(kAccent), x, y, x + w, y + h);
    // Only 12 bars here: the last stands at 20 + 11 * 9.6 = 125.6, just before the panel starts to
    // thin at 130, so none lies over the picture.
    for (int i = 0; i < 12; ++i) {
      float bx = x + 20 + i * 9.6f;
      float amp = 5 + 18 * std::fabs(std::sin(i * 0.9f) * std::cos(i * 0.23f));
      c.Line({bx, y + h - 18}, {bx, y + h - 18 - amp}, 3.0f, Solid(WithAlpha(kAccent, touched ? 0.8f : 0.45f)));
    }
  }
}

void Spinner(Canvas& c) {
  float cx = W(c) / 2, cy = H(c) / 2, r = W(c) * 0.36f;
  for (int i = 0; i < 12; ++i) {
    // Spokes are 30 degrees apart and run counter-clockwise from the right, since y is subtracted.
    // Alpha climbs from 0.15 at spoke 0 to 1 at spoke 11, so the brightest stands next to the
    // faintest and the picture looks directed when turned.
    float a = i * kPi / 6;
    float alpha = 0.15f + 0.85f * (i / 11.0f);
    Point p{cx + std::cos(a) * r * 0.55f, cy - std::sin(a) * r * 0.55f};
    Point q{cx + std::cos(a) * r, cy - std::sin(a) * r};
    c.Line(p, q, W(c) * 0.075f, Solid(WithAlpha(Mix(kAccent, kText, 0.3f), alpha)));
  }
}

// A dial of radius r inside its square picture; the scale leaves out the arc from windowFrom to
// windowTo degrees (none when equal), where the page puts its warning lamps.
void Gauge(Canvas& c, float r, float start, float end, int majors, int labelStep, int labelScale, float windowFrom = 0,
           float windowTo = 0) {
  float cx = W(c) / 2, cy = H(c) / 2;
  c.Circle(cx, cy, r, Radial(Rgb(0x1E2935, 0.95f), Rgb(0x0B1118, 0.95f), cx, cy, r));
  c.Ring(cx, cy, r - 1, 2.5f, Solid(Rgb(0xFFFFFF, 0.25f)));
  // Each major step is divided into five, and the loop includes its upper bound so that the end of
  // the scale gets a mark too.
  int minors = majors * 5;
  for (int i = 0; i <= minors; ++i) {
    // Angles count counter-clockwise from the right, so an end below the start makes the scale run
    // clockwise. The speed dial goes from 180 to -150: 330 degrees over 11 majors, or 30 degrees
    // for each 20 km/h.
    float degrees = start + (end - start) * i / minors;
    // The first test matters: with the default 0 and 0, a mark at exactly 0 degrees would
    // otherwise be dropped. The rpm dial has one, as 180 - 288 * 25 / 40 = 0, and it carries the
    // label 5. Either order of the limits works. On the speed dial the window -44 to -82 removes
    // the marks from -48 to -78, including the label 160 at -60.
    if (windowFrom != windowTo && degrees <= std::max(windowFrom, windowTo) && degrees >= std::min(windowFrom, windowTo))
      continue;
    float a = degrees * kPi / 180;
    bool major = i % 5 == 0;
    float r0 = major ? r - 22 : r - 14, r1 = r - 6;
    // The last fifth of the scale is red. With 8 majors there are 40 steps, so red starts at mark
    // 33, just after 6.4; the labels keep kText.
    Colour col = (i > minors * 0.8f) ? kRed : kText;
    c.Line({cx + std::cos(a) * r0, cy - std::sin(a) * r0}, {cx + std::cos(a) * r1, cy - std::sin(a) * r1},
           major ? 3.0f : 1.5f, Solid(WithAlpha(col, major ? 1.0f : 0.6f)));
    // Labels appear on each labelStep-th major, which must not be zero. The speed dial, with step
    // 2 and scale 20, is numbered 0, 40, 80 and so on up to 200, less the one hidden by the
    // window.
    if (major && (i / 5) % labelStep == 0) {
      float rl = r - 40;
      DrawText(c, std::to_string(i / 5 * labelScale), cx + std::cos(a) * rl, cy - std::sin(a) * rl, 18, Solid(kText));
    }
  }
  c.Circle(cx, cy, 14, Solid(kBg3));
}

void Clock(Canvas& c, const std::string& part) {
  float cx = W(c) / 2, cy = H(c) / 2, r = W(c) / 2 - 4;
  if (part == "face") {
    c.Circle(cx, cy, r, Radial(Rgb(0x1E2935, 0.92f), Rgb(0x0E151D, 0.92f), cx, cy, r));
    c.Ring(cx, cy, r - 1.5f, 3.0f, Solid(WithAlpha(kAccent, 0.7f)));
    for (int i = 0; i < 60; ++i) {
      // Sine for x and minus cosine for y put mark 0 at the top and run clockwise, 6 degrees a
      // step, unlike the dials in Gauge.
      float a = i * kPi / 30;
      bool hour = i % 5 == 0;
      float r0 = hour ? r - 22 : r - 12;
      c.Line({cx + std::sin(a) * r0, cy - std::cos(a) * r0}, {cx + std::sin(a) * (r - 6), cy - std::cos(a) * (r - 6)},
             hour ? 4.0f : 1.5f, Solid(WithAlpha(kText, hour ? 1.0f : 0.5f)));
    }
    return;
  }
  // Hands point up from the centre; the clock turns them about the image centre.
  float len = part == "hour" ? r * 0.55f : part == "minute" ? r * 0.8f : r * 0.88f;
  float width = part == "hour" ? 9.0f : part == "minute" ? 6.0f : 2.5f;
  Colour col = part == "second" ? kAccent : kText;
  // The hand runs past the centre by 22 for the second hand and 10 for the others, giving it a
  // short tail. The hub goes on top at the pivot, so it stays in place while the hand turns.
  c.Line({cx, cy + (part == "second" ? 22.0f : 10.0f)}, {cx, cy - len}, width, Solid(col));
  c.Circle(cx, cy, part == "second" ? 6.0f : 8.0f, Solid(col));
}

// Car seen from above, front up, centred on (cx, cy), body w x h.
void CarTop(Canvas& c, float cx, float cy, float w, float h, float alpha) {
  // Positions and sizes are fractions of w and h, so one routine serves both the large and the
  // small car. From the front, the windscreen spans -0.26 to -0.12 of h about the centre, the roof
  // -0.10 to 0.24 and the rear window 0.27 to 0.37, leaving narrow strips of body between them.
  c.RoundRect(cx - w / 2, cy - h / 2, w, h, w * 0.35f, VGradient(Rgb(0x5A6B7C, alpha), Rgb(0x37434F, alpha), cy - h / 2, cy + h / 2));
  c.RoundRectStroke(cx - w / 2, cy - h / 2, w, h, w * 0.35f, 2.0f, Solid(Rgb(0xFFFFFF, 0.35f * alpha)));
  // windscreen, roof, rear window
  c.RoundRect(cx - w * 0.36f, cy - h * 0.26f, w * 0.72f, h * 0.14f, w * 0.1f, Solid(Rgb(0x9FD7E6, 0.75f * alpha)));
  c.RoundRect(cx - w * 0.38f, cy - h * 0.10f, w * 0.76f, h * 0.34f, w * 0.12f, Solid(Rgb(0x2A3440, alpha)));
  c.RoundRect(cx - w * 0.33f, cy + h * 0.27f, w * 0.66f, h * 0.10f, w * 0.08f, Solid(Rgb(0x9FD7E6, 0.6f * alpha)));
  // lights
  c.RoundRect(cx - w * 0.42f, cy - h * 0.49f, w * 0.2f, h * 0.03f, 3, Solid(Rgb(0xFFF3C4, alpha)));
  // The lights mirror about cx: the left one spans -0.42 to -0.22 of w and this one 0.22 to 0.42.
  // A change to one offset or width needs the matching change on the other side.
  c.RoundRect(cx + w * 0.22f, cy - h * 0.49f, w * 0.2f, h * 0.03f, 3, Solid(Rgb(0xFFF3C4, alpha)));
  c.RoundRect(cx - w * 0.42f, cy + h * 0.46f, w * 0.18f, h * 0.025f, 3, Solid(Rgb(0xE5484D, alpha)));
  c.RoundRect(cx + w * 0.24f, cy + h * 0.46f, w * 0.18f, h * 0.025f, 3, Solid(Rgb(0xE5484D, alpha)));
}

void Airflow(Canvas& c, const std::string& kind) {
  // A seated person in profile facing left, with arrows where the air goes.
  float s = W(c) / 56.0f;
  // The figure is laid out on a grid 56 units wide, and the same scale is used downwards. Its
  // lowest parts reach unit 50, so a canvas much flatter than square would cut off the feet.
  Paint body = Solid(kText);
  c.Circle(30 * s, 12 * s, 5 * s, body);
  c.Line({28 * s, 19 * s}, {30 * s, 34 * s}, 6 * s, body);
  c.Line({30 * s, 34 * s}, {18 * s, 36 * s}, 5 * s, body);
  c.Line({18 * s, 36 * s}, {20 * s, 48 * s}, 4 * s, body);
  // x0 is the tail and the arrow points left. The shaft ends 12 units on and the head covers 10 to
  // 16, so the two overlap and no gap shows. Both arguments are already scaled by s.
  auto arrow = [&](float y, float x0) {
    c.Line({x0, y}, {x0 - 12 * s, y}, 2.5f * s, Solid(kAccent));
    c.Polygon({{x0 - 16 * s, y}, {x0 - 10 * s, y - 4 * s}, {x0 - 10 * s, y + 4 * s}}, Solid(kAccent));
  };
  // The tests are independent rather than chained, so "facefeet" gets both arrows.
  if (kind == "face" || kind == "facefeet") arrow(22 * s, 54 * s);
  if (kind == "feet" || kind == "facefeet" || kind == "feetscreen") arrow(46 * s, 40 * s);
  if (kind == "feetscreen") {
    c.Line({6 * s, 6 * s}, {14 * s, 24 * s}, 2.5f * s, Solid(kAccent));
    arrow(8 * s, 54 * s);
  }
}

bool BarLook(Canvas& c, const std::vector<std::string>& p) {
  // The two sides of the conditional combine into a temporary string, and binding it to a const
  // reference keeps it alive to the end of the function.
  const std::string& v = p.size() > 1 ? p[1] : "";
  if (v == "volbg") {
    // Fixed coordinates for a 256 square picture: the panel covers 14 to 242 and the shadow shape
    // sits 2 lower.
    c.Glow([&](float x, float y) { return SdRoundRect(x, y, 128, 130, 112, 112, 36); }, Rgb(0x000000, 0.5f), 14);
    Surface(c, 14, 14, 228, 228, 36, Rgb(0x1E2935, 0.95f), Rgb(0x0E151D, 0.95f));
  } else if (v == "voltrack") {
    c.RoundRect(0, 2, W(c), H(c) - 4, 6, Solid(Rgb(0x3A4756)));
  } else if (v == "volfill") {
    // The same rectangle and radius as the track, so the fill covers it exactly when the one is
    // laid over the other.
    c.RoundRect(0, 2, W(c), H(c) - 4, 6, VGradient(Mix(kAccent, kText, 0.3f), kAccentDark, 2, H(c) - 2));
  } else if (v == "mute") {
    c.Line({12, 52}, {52, 12}, 8, Solid(kRed));
    c.Ring(32, 32, 26, 6, Solid(kRed));
  } else if (v == "strip") {
    c.Fill([](float, float) { return -1.0f; }, VGradient(Rgb(0x1E2935, 0.96f), Rgb(0x0B1118, 0.96f), 0, H(c)));
    c.Line({0, 1}, {W(c), 1}, 2, Solid(WithAlpha(kAccent, 0.8f)));
  } else if (v == "mediabg") {
    // Starting 30 left of the canvas with a radius of 28 puts both left corners out of sight: the
    // panel looks attached to the left edge and is rounded only on the right, where it ends at W -
    // 6. The tab below does the same with 14 and 12.
    c.RoundRect(-30, 0, W(c) + 24, H(c), 28, VGradient(Rgb(0x1E2935, 0.94f), Rgb(0x0B1118, 0.94f), 0, H(c)));
    c.Line({W(c) - 6, 30}, {W(c) - 6, H(c) - 30}, 2, Solid(WithAlpha(kAccent, 0.6f)));
  } else if (v == "tab" || v == "tabpressed") {
    bool pressed = v == "tabpressed";
    c.RoundRect(-14, 2, W(c) + 12, H(c) - 4, 12, Solid(pressed ? kAccent : Rgb(0x2A3847, 0.95f)));
    Chevron(c, W(c) / 2 - 2, H(c) / 2, 10, 1, 4, pressed ? kBg0 : kText);
  } else if (v == "banner" || v == "bannerpressed") {
    bool pressed = v == "bannerpressed";
    c.Fill([](float, float) { return -1.0f; },
           VGradient(pressed ? Mix(kAccentDark, kBg2, 0.3f) : Rgb(0x1E2935, 0.96f), Rgb(0x0B1118, 0.96f), 0, H(c)));
    c.Line({0, H(c) - 2}, {W(c), H(c) - 2}, 3, Solid(kAccent));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// On false the canvas may already hold part of the look, for instance a button face whose glyph
// failed, so it should not be used.
bool DrawLook(const std::string& look, Canvas& c, std::string& error) {
  std::vector<std::string> p = Split(look);
  const std::string kind = p.empty() ? "" : p[0];
  // A missing part reads as an empty string, which lets a short name fall through to a branch's
  // default. Surplus parts are ignored.
  auto arg = [&](size_t i) { return p.size() > i ? p[i] : std::string(); };
  const float w = W(c), h = H(c);
  // Circles and glyphs are sized from the shorter side so that they fit when the canvas is not
  // square.
  const float m = std::min(w, h);
  bool ok = true;

  if (kind == "picture") {
    ok = Picture(c, arg(1));
  } else if (kind == "icon") {
    // ":left" draws the glyph in the picture's left square: for icons a list row sets 24 past its
    // own right end, whose glyph must still end inside the row.
    ok = Icon(c, arg(1), arg(3) == "left" ? h / 2 : w / 2, h / 2, int(m * 0.86f), Tint(arg(2)));
  } else if (kind == "iconbtn") {
    std::string state = arg(2);
    // Pressed is a prefix test, so longer names that begin with it count as well, while "selected"
    // has to match exactly.
    bool pressed = state.rfind("pressed", 0) == 0, selected = state == "selected";
    float r = m / 2 - 3;
    c.Glow([&](float x, float y) { return SdCircle(x, y, w / 2, h / 2 + 1.5f, r); }, Rgb(0x000000, 0.35f), 3);
    c.Circle(w / 2, h / 2, r, pressed ? VGradient(Mix(kAccent, kText, 0.2f), kAccentDark, 0, h)
                                     : VGradient(kBg3, kBg2, 0, h));
    c.Ring(w / 2, h / 2, r - 0.75f, selected ? 3.0f : 1.5f, Solid(selected ? kAccent : Rgb(0xFFFFFF, 0.12f)));
    // The glyph turns dark on the bright pressed face and loses its shadow there, since a dark
    // shadow would only blur a dark glyph.
    ok = Icon(c, arg(1), w / 2, h / 2, int(m * 0.58f), pressed ? kBg0 : selected ? kAccent : kText, !pressed);
  } else if (kind == "iconkey") {
    ButtonFace(c, arg(2), 12);
    ok = Icon(c, arg(1), w / 2, h / 2, int(m * 0.6f), arg(2) == "pressed" ? kBg0 : kText, arg(2) != "pressed");
  } else if (kind == "key") {
    std::string v = arg(1);
    // "pressed" may stand anywhere in the name, as in "padpressed", and is reduced to a state
    // ButtonFace knows. The pad's radius is nearly half the face, which makes it almost a circle
    // on a square canvas.
    ButtonFace(c, v.find("pressed") != std::string::npos ? "pressed" : "normal", v == "pad" || v == "padpressed" ? m / 2 - 4 : 10, 3);
  } else if (kind == "button") {
    std::string v = arg(1);
    bool pressed = v.find("pressed") != std::string::npos;
    // The face is h - 4 high, so h / 2 - 2 is the largest radius that fits: a button 30 high gets
    // 13 instead of 16.
    float r = std::min(16.0f, h / 2 - 2);
    if (v == "answer" || v == "answerpressed") {
      Surface(c, 2, 2, w - 4, h - 4, r, pressed ? Mix(kGreen, kText, 0.2f) : kGreen, pressed ? Rgb(0x1F7A40) : Rgb(0x249A50));
    } else if (v == "hangup" || v == "hanguppressed") {
      Surface(c, 2, 2, w - 4, h - 4, r, pressed ? Mix(kRed, kText, 0.2f) : kRed, pressed ? Rgb(0x8A2024) : Rgb(0xA8292E));
    } else if (v == "home") {
      // No inset and no radius: the face fills the picture to its edges, and the line at the right
      // end separates it from whatever stands beside it.
      ButtonFace(c, "normal", 0, 0);
      c.Line({w - 1, 8}, {w - 1, h - 8}, 1.5f, Solid(Rgb(0xFFFFFF, 0.12f)));
    } else {
      ButtonFace(c, pressed ? "pressed" : "normal", r);
    }
  } else if (kind == "bar") {
    if (arg(1) == "normal" || arg(1) == "pressed") {
      bool pressed = arg(1) == "pressed";
      c.Fill([](float, float) { return -1.0f; }, VGradient(pressed ? Mix(kAccent, kText, 0.15f) : kBg3, pressed ? kAccentDark : kBg1, 0, h));
      c.Line({0, 1}, {w, 1}, 2, Solid(Rgb(0xFFFFFF, 0.18f)));
    } else {
      // The whole list is passed on, since BarLook reads its variant from the second part itself.
      // An unknown variant comes back as false.
      ok = BarLook(c, p);
    }
  } else if (kind == "panel") {
    std::string v = arg(1);
    if (v == "candidate" || v == "candidatepressed") {
      ButtonFace(c, v == "candidate" ? "normal" : "pressed", 8, 1);
    } else if (v == "bottombar") {
      c.RoundRect(0, 0, w, h, 14, VGradient(Rgb(0x1E2935, 0.92f), Rgb(0x0B1118, 0.96f), 0, h));
      c.Line({14, 1.5f}, {w - 14, 1.5f}, 2, Solid(WithAlpha(kAccent, 0.5f)));
    } else if (v == "readout") {
      // The page draws the picture at 0.65 centred right of its reading: the chip's end meets the
      // reading's end and its start lies before the icon; the rest stays clear.
      const float cw = 244;
      c.RoundRect(2, 4, cw - 4, h - 8, 18, VGradient(Rgb(0xE8EEF2, 0.95f), Rgb(0xC9D3DA, 0.95f), 4, h - 4));
      c.RoundRectStroke(2, 4, cw - 4, h - 8, 18, 2, Solid(WithAlpha(kAccent, 0.7f)));
    } else if (v == "light") {
      c.RoundRect(2, 2, w - 4, h - 4, (h - 4) / 2, VGradient(Rgb(0xE8EEF2, 0.95f), Rgb(0xC9D3DA, 0.95f), 2, h - 2));
      c.RoundRectStroke(2, 2, w - 4, h - 4, (h - 4) / 2, 1.5f, Solid(WithAlpha(kAccent, 0.6f)));
    } else if (v == "chip") {
      c.RoundRect(2, 2, w - 4, h - 4, 14, Solid(Rgb(0x1E2935, 0.8f)));
      c.RoundRectStroke(2, 2, w - 4, h - 4, 14, 1.5f, Solid(WithAlpha(kAccent, 0.5f)));
    } else {
      // Any other panel name lands here with an alpha of 0.92, so a misspelt one still draws a
      // plain panel and reports no error.
      float alpha = v == "bg" ? 0.86f : v == "list" ? 0.7f : 0.92f;
      c.RoundRect(0, 0, w, h, 12, VGradient(Rgb(0x1A2430, alpha), Rgb(0x0E151D, alpha), 0, h));
      c.RoundRectStroke(0, 0, w, h, 12, 1.5f, Solid(Rgb(0xFFFFFF, 0.08f)));
    }
  } else if (kind == "row") {
    std::string v = arg(1);
    if (v == "normal" || v == "label") {
      c.RoundRect(0, 0, w, h, 8, Solid(Rgb(0x1E2935, v == "label" ? 0.55f : 0.35f)));
      c.Line({12, h - 1.5f}, {w - 12, h - 1.5f}, 1.0f, Solid(Rgb(0xFFFFFF, 0.12f)));
    } else if (v == "pressed") {
      c.RoundRect(0, 0, w, h, 10, VGradient(Mix(kAccent, kText, 0.1f), kAccentDark, 0, h));
    } else {  // selected looks: tinted row with an accent bar on the left
      c.RoundRect(0, 0, w, h, 10, Solid(WithAlpha(kAccent, v == "selected2" ? 0.22f : 0.3f)));
      // The bar stops 10 short of top and bottom to clear the row's rounded corners, so the row
      // has to be higher than 20.
      c.RoundRect(2, 10, 6, h - 20, 3, Solid(kAccent));
    }
  } else if (kind == "marker") {
    c.RoundRect(4, 4, w - 8, h - 8, 12, Solid(Rgb(0xFFFFFF, 0.1f)));
    c.RoundRectStroke(4, 4, w - 8, h - 8, 12, 1.5f, Solid(Rgb(0xFFFFFF, 0.16f)));
  } else if (kind == "round") {
    std::string v = arg(1);
    bool pressed = v.rfind("pressed", 0) == 0;
    float r = m / 2 - 3;
    c.Glow([&](float x, float y) { return SdCircle(x, y, w / 2, h / 2 + 1.5f, r); }, Rgb(0x000000, 0.35f), 3);
    c.Circle(w / 2, h / 2, r, pressed ? VGradient(Mix(kAccent, kText, 0.2f), kAccentDark, 0, h) : VGradient(kBg3, kBg2, 0, h));
    c.Ring(w / 2, h / 2, r - 0.75f, v == "fav" ? 2.5f : 1.5f, Solid(v == "fav" ? WithAlpha(kAccent, 0.8f) : Rgb(0xFFFFFF, 0.12f)));
  } else if (kind == "track" || kind == "thumb" || kind == "switch") {
    std::string v = arg(1);
    if (kind == "track" && (v == "htrack" || v == "vtrack" || v == "vthin" || v == "vscroll" || v == "guide")) {
      // Half the shorter side gives semicircular ends to horizontal and vertical tracks alike.
      float r = std::min(w, h) / 2;
      c.RoundRect(0, 0, w, h, r, Solid(Rgb(0x3A4756, v == "vscroll" ? 0.6f : 1.0f)));
      c.RoundRectStroke(0, 0, w, h, r, 1.0f, Solid(Rgb(0x000000, 0.3f)));
    } else if (kind == "track") {  // fills
      c.RoundRect(0, 0, w, h, std::min(w, h) / 2, v == "vfill" ? VGradient(Mix(kAccent, kText, 0.3f), kAccentDark, 0, h)
                                                               : VGradient(Mix(kAccent, kText, 0.25f), kAccentDark, 0, h));
    } else if (kind == "thumb" && v == "vpill") {
      c.RoundRect(2, 0, w - 4, h, (w - 4) / 2, Solid(Mix(kAccent, kText, 0.2f)));
    } else if (kind == "thumb") {
      // The small knob leaves room for the time texts beside the ends of the progress bar.
      float r = v == "small" ? m / 2 - 6 : m / 2 - (v == "switch" ? 4 : 2);
      c.Glow([&](float x, float y) { return SdCircle(x, y, w / 2, h / 2 + 2, r); }, Rgb(0x000000, 0.45f), v == "small" ? 3 : 4);
      c.Circle(w / 2, h / 2, r, VGradient(Rgb(0xFFFFFF), Rgb(0xC9D3DC), 0, h));
      if (v == "knob") c.Circle(w / 2, h / 2, r * 0.4f, Solid(kAccent));
    } else {  // switch track
      bool on = v == "on", pressed = v == "pressed";
      // The track is h - 16 high, so this radius is exactly half of it and the ends are full
      // semicircles.
      float r = h / 2 - 8;
      c.RoundRect(6, 8, w - 12, h - 16, r, Solid(on ? kAccent : pressed ? Rgb(0x55657A) : Rgb(0x3A4756)));
      c.RoundRectStroke(6, 8, w - 12, h - 16, r, 1.5f, Solid(Rgb(0x000000, 0.3f)));
    }
  } else if (kind == "clock") {
    Clock(c, arg(1));
  } else if (kind == "tilepic") {
    TilePicture(c, arg(1));
  } else if (kind == "tileframe") {
    TileFrame(c, arg(1));
  } else if (kind == "tileicon") {
    std::string state = arg(2);
    Colour col = state == "selected" ? kAccent : state == "disabled" ? kDim : kText;
    if (state == "selected")
      DrawIcon(c, arg(1), w / 2, h / 2, int(m * 0.92f), Solid(WithAlpha(kAccent, 0.25f)));
    // This call decides the result. The larger, faint copy drawn before it for the selected state
    // uses the same name, so its own result can be ignored.
    ok = Icon(c, arg(1), w / 2, h / 2, int(m * 0.84f), col, state != "disabled");
  } else if (kind == "signal") {
    for (int i = 0; i < 5; ++i) {
      // Heights are 5, 9, 13, 17 and 21 on a common base 2 above the bottom edge. Fill and track
      // differ only in colour, so the bars of one line up with those of the other.
      float bh = 5 + i * 4.0f;
      c.RoundRect(2 + i * 7.5f, h - 2 - bh, 5, bh, 1.5f, Solid(arg(1) == "fill" ? kText : Rgb(0xFFFFFF, 0.25f)));
    }
  } else if (kind == "battery") {
    if (arg(1) == "track") {
      c.RoundRectStroke(1, 2, w - 6, h - 4, 4, 2, Solid(kText));
      c.RoundRect(w - 5, h / 2 - 4, 4, 8, 1.5f, Solid(kText));
    } else {
      // The fill starts and ends inside the outline of the track picture, leaving a gap all round
      // when the two are laid over each other.
      c.RoundRect(4, 5, w - 12, h - 10, 2, Solid(kGreen));
    }
  } else if (kind == "art") {
    std::string v = arg(1);
    if (v == "disc") {
      float cx = w / 2, cy = h / 2, r = m / 2 - 4;
      c.Circle(cx, cy, r, Radial(Rgb(0x2A3440), Rgb(0x0B0F14), cx, cy, r));
      // Grooves every 6 pixels, starting outside the label, which ends at 0.3 r. On a 256 square
      // canvas r is 124, giving 11 rings from 55.8 to 115.8.
      for (float rr = r * 0.45f; rr < r - 4; rr += 6) c.Ring(cx, cy, rr, 1.0f, Solid(Rgb(0xFFFFFF, 0.06f)));
      c.Circle(cx, cy, r * 0.3f, Radial(kAccent, kAccentDark, cx, cy, r * 0.3f));
      c.Circle(cx, cy, 6, Solid(kBg0));
    } else if (v == "coverframe") {
      c.Glow([&](float x, float y) { return SdRoundRect(x, y, w / 2, h / 2 + 3, w / 2 - 12, h / 2 - 12, 14); }, Rgb(0x000000, 0.5f), 10);
      c.RoundRect(8, 8, w - 16, h - 16, 14, VGradient(Rgb(0x24465A), Rgb(0x0F1B26), 8, h - 8));
      c.RoundRectStroke(8, 8, w - 16, h - 16, 14, 2, Solid(Rgb(0xFFFFFF, 0.2f)));
      ok = Icon(c, "music_note", w / 2, h / 2, int(m * 0.45f), Rgb(0xDDE8EE, 0.8f));
    } else if (v == "vignette") {
      c.Fill([](float, float) { return -1.0f; }, [&](float x, float y) {
        // Offsets are scaled to -1 to 1, and the horizontal one counts less, so the sides stay
        // lighter than the top and bottom. The middle of a side has d squared = 0.6 and alpha
        // 0.33; the middle of the top edge gets the full 0.55. Corners would exceed 1 and are held
        // there.
        float dx = (x - w / 2) / (w / 2), dy = (y - h / 2) / (h / 2);
        float d = std::min(1.0f, std::sqrt(dx * dx * 0.6f + dy * dy));
        return Rgb(0x000000, 0.55f * d * d);
      });
      c.Line({w * 0.1f, h * 0.78f}, {w * 0.9f, h * 0.78f}, 1.5f, Solid(WithAlpha(kAccent, 0.25f)));
    } else if (v == "dashline") {
      // The chart under the 0-100 km/h curve: the page draws the picture with its top left at
      // (-358, 24) and the curve from (-320, -83), 17.5 per second and 32 per 20 km/h, so its axes
      // cross at (38, 107); the speed dial covers the right end.
      const float x0 = 38, y0 = 107;
      // 35 pixels are two seconds at 17.5 each, so the first line stands at 73.
      for (float x = x0 + 35; x < w - 4; x += 35) c.Line({x, 6}, {x, y0}, 1.0f, Solid(Rgb(0xFFFFFF, 0.08f)));
      // One line per 20 km/h upwards from the axis, at 75, 43 and 11. These steps must follow the
      // page's scale, or the grid no longer fits the curve.
      for (float y = y0 - 32; y > 4; y -= 32) c.Line({x0, y}, {w - 6, y}, 1.0f, Solid(Rgb(0xFFFFFF, 0.08f)));
      c.Line({x0, y0}, {w - 6, y0}, 2.0f, Solid(WithAlpha(kAccent, 0.55f)));
      c.Line({x0, y0}, {x0, 4}, 2.0f, Solid(WithAlpha(kAccent, 0.55f)));
    } else if (v == "radioband") {
      c.Fill([](float, float) { return -1.0f; }, [&](float, float y) {
        // t is 0 on the middle line and 1 at the edges, so the band fades to nothing at top and
        // bottom: 0.7 in the middle, 0.525 halfway out.
        float t = std::fabs(y - h / 2) / (h / 2);
        return Rgb(0x1E2935, 0.7f * (1 - t * t));
      });
      c.Line({0, h / 2}, {w, h / 2}, 1.5f, Solid(WithAlpha(kAccent, 0.35f)));
    } else if (v == "wallpaper") {
      c.RoundRect(2, 2, w - 4, h - 4, 8, VGradient(Rgb(0x1B3A4A), Rgb(0x0B1118), 2, h - 2));
      ok = Icon(c, "image", w / 2, h / 2, int(m * 0.6f), WithAlpha(kText, 0.7f));
    } else if (v == "androidauto") {
      Surface(c, 70, 10, w - 80, h - 40, 14, kBg3, kBg1);
      c.RoundRect(12, 30, 54, 100, 10, Solid(Rgb(0x3A4756)));
      c.RoundRect(17, 38, 44, 80, 4, Solid(kAccentDark));
      ok = Icon(c, "android", 70 + (w - 80) / 2, 10 + (h - 40) / 2, 64, kGreen);
    } else {
      ok = false;
    }
  } else if (kind == "airflow") {
    Airflow(c, arg(1));
  } else if (kind == "text") {
    DrawText(c, arg(1), w / 2, h / 2, int(h * 0.36f), Solid(kText));
  } else if (kind == "recirc") {
    float cx = w / 2, cy = h / 2 + 6;
    c.Line({6, cy + 14}, {w - 6, cy + 14}, 3, Solid(kText));  // car floor
    // Taking the absolute distance to the circle minus 1.75 gives a ring 3.5 wide. Unless the look
    // is "inside", rows from cy down return a positive distance, which leaves only the upper arch.
    c.Fill([&](float x, float y) {
      float d = std::fabs(SdCircle(x, y, cx, cy, 14)) - 1.75f;
      return (arg(1) == "inside" || y < cy) ? d : 1.0f;
    }, Solid(kAccent));
    if (arg(1) == "outside") c.Line({4, cy - 20}, {cx - 10, cy - 6}, 3, Solid(kAccent));
  } else if (kind == "pill") {
    c.RoundRect(2, 2, w - 4, h - 4, h / 2 - 2, Solid(kAccent));
  } else if (kind == "indicator") {
    std::string v = arg(1);
    const char* glyph = v == "brake" ? "report" : v == "belt" ? "airline_seat_recline_normal" : "local_gas_station";
    ok = Icon(c, glyph, w / 2, h / 2, int(m * 0.86f), v == "fuel" ? kAmber : kRed);
  } else if (kind == "radar") {
    // The radar stretches a segment by its distance / 180 and sets the four of a side 12 degrees
    // apart from 261 to 360 out, so a segment 34 wide spans under 11 degrees and never runs into its
    // neighbour. The zone (at 300 out, scaled 3.0 x 2.6) is the ring sector 240-378 out, 26 degrees
    // either side, that holds every level.
    if (arg(1) == "segment") {
      // The circle's centre lies 180 below the middle of the picture, so the arc passes through
      // the middle, 14 thick. The larger of two distances is their intersection: the next line
      // trims the band to 2 pixels inside the left and right edges.
      c.Fill([&](float x, float y) {
        float d = std::fabs(SdCircle(x, y, w / 2, h / 2 + 180, 180)) - 7;
        return std::max(d, std::fabs(x - w / 2) - (w / 2 - 2));
      }, Solid(kText));
    } else {
      const float kSide = 26.0f * 0.0174533f;
      c.Fill([&](float x, float y) {
        // Converts a picture pixel to the page's units, with the origin at the radar's centre and
        // Y pointing outwards. On the middle column, 30 rows above the picture's centre gives 300
        // + 30 * 2.6 = 378, the outer edge of the zone.
        const float X = (x - w / 2) * 3.0f, Y = 300.0f + (h / 2 - y) * 2.6f;
        const float r = std::hypot(X, Y);
        // Positive outside the ring on either side. Dividing by the scale turns page units back
        // into roughly picture pixels, which keeps the softened edge about one pixel wide.
        const float ring = std::max(240.0f - r, r - 378.0f) / 2.6f;
        // Distance from the ray 26 degrees off the vertical: zero on it, negative towards the
        // middle. The absolute value of X folds both sides onto one ray.
        const float side = (std::fabs(X) * std::cos(kSide) - Y * std::sin(kSide)) / 3.0f;
        return std::max(ring, side);
      }, VGradient(Rgb(0x2BC0D8, 0.05f), Rgb(0x2BC0D8, 0.3f), 0, h));
    }
  } else if (kind == "car") {
    std::string v = arg(1);
    if (v == "top") {
      // Both cars have fixed places on a 512 square texture. The big one covers x 140 to 372, the
      // small one 411 to 507.
      CarTop(c, 256, 256, 232, 440, 1.0f);
      // The radar's car fills its strip (u 0.77-1.0) but stays right of u 0.80, where the doors
      // and air-conditioning pages' crop of the big car ends.
      CarTop(c, 459, 256, 96, 220, 1.0f);
    } else if (v == "door") {
      c.RoundRect(4, h / 2 - 8, w - 8, 16, 6, VGradient(Rgb(0x7A8C9E), Rgb(0x4A5866), h / 2 - 8, h / 2 + 8));
      c.RoundRectStroke(4, h / 2 - 8, w - 8, 16, 6, 1.5f, Solid(WithAlpha(kAmber, 0.9f)));
    } else if (v == "trunk") {
      c.RoundRect(4, h / 2 - 8, w - 8, 16, 6, VGradient(Rgb(0x7A8C9E), Rgb(0x4A5866), h / 2 - 8, h / 2 + 8));
      c.RoundRectStroke(4, h / 2 - 8, w - 8, 16, 6, 1.5f, Solid(WithAlpha(kAmber, 0.9f)));
    } else if (v == "cabin") {
      c.RoundRect(w / 2 - 90, 6, 180, h - 12, 60, Solid(Rgb(0x2A3440, 0.9f)));
      c.RoundRectStroke(w / 2 - 90, 6, 180, h - 12, 60, 2, Solid(Rgb(0xFFFFFF, 0.3f)));
      // Seats are 60 wide and 20 apart, at -70 to -10 and 10 to 70 about the middle. Their rows,
      // at y 70 and 170, do not scale with h.
      for (int row = 0; row < 2; ++row)
        for (int side = 0; side < 2; ++side)
          c.RoundRect(w / 2 - 70 + side * 80, 70 + row * 100.0f, 60, 70, 14, Solid(Rgb(0x4A5866)));
    } else {
      ok = false;
    }
  } else if (kind == "gauge") {
    // The page draws the speed dial at 1.4 and the engine-speed dial at 1.0 with their centres 265
    // apart: 1.4 x 106 + 110 leaves them 6 apart. The speed dial's lamps (seat belt, brake, fuel)
    // stand at -45 to -80 degrees, so its scale has no marks there.
    if (arg(1) == "speed") {
      Gauge(c, 106, 180, -150, 11, 2, 20, -44, -82);
    } else if (arg(1) == "rpm") {
      Gauge(c, 110, 180, -108, 8, 1, 1);
    } else {
      // 98 long: inside the engine-speed dial's rim at 1.0 and the speed dial's at 1.4.
      float cx = w / 2, cy = h / 2, tip = cx + 98;
      // The needle lies along 0 degrees, pointing right, and narrows from 10 to 3 pixels. Its
      // pivot is the picture's centre, as in the dials.
      c.Polygon({{cx - 14, cy - 5}, {tip, cy - 1.5f}, {tip, cy + 1.5f}, {cx - 14, cy + 5}}, Solid(kRed));
      c.Circle(cx, cy, 11, Solid(kText));
    }
  } else if (kind == "arrow") {
    bool up = arg(1) == "up";
    // y1 is where the shaft ends and also the base of the head, so the two meet whichever way the
    // arrow points.
    float y0 = up ? h - 8 : 8, y1 = up ? 14 : h - 14;
    c.Line({w / 2, y0}, {w / 2, y1}, 6, Solid(kText));
    c.Polygon({{w / 2, up ? 2.0f : h - 2}, {w / 2 - 14, y1}, {w / 2 + 14, y1}}, Solid(kText));
  } else if (kind == "tick") {
    float len = arg(1) == "long" ? h * 0.5f : h * 0.3f;
    c.Line({w / 2, h - 2}, {w / 2, h - 2 - len}, arg(1) == "long" ? 3.0f : 2.0f, Solid(WithAlpha(kText, arg(1) == "long" ? 0.9f : 0.5f)));
  } else if (kind == "radio") {
    c.Glow([&](float x, float y) { return SdSegment(x, y, {w / 2, 8}, {w / 2, h - 8}, 1.5f); }, WithAlpha(kRed, 0.5f), 5);
    c.Line({w / 2, 6}, {w / 2, h - 6}, 3, Solid(kRed));
  } else if (kind == "status") {
    std::string v = arg(1);
    c.Circle(w / 2, h / 2, m / 2 - 4, Solid(v == "pass" ? kGreen : v == "fail" ? kRed : kDim));
    ok = Icon(c, v == "pass" ? "check" : v == "fail" ? "close" : "remove", w / 2, h / 2, int(m * 0.6f), kText, false);
  } else if (kind == "eq") {
    // Marks the middle slot of the preset carousel: a faint rail fading to both ends and a
    // lit bar one slot wide (the page draws it at 0.3, a slot being 120 px on screen).
    c.Fill([&](float x, float y) { return std::max(std::fabs(y - h / 2) - 1.5f, std::fabs(x - w / 2) - (w / 2 - 8)); },
           [&](float x, float) { return WithAlpha(kGrey, 0.35f * (1 - std::fabs(x - w / 2) / (w / 2))); });
    // 180 to each side is 360 pixels, or 108 on screen at 0.3, a little less than the slot of 120.
    // On a narrow canvas the bar shrinks to the length of the rail.
    float half = std::min(w / 2 - 8, 180.0f);
    c.Glow([&](float x, float y) { return SdSegment(x, y, {w / 2 - half, h / 2}, {w / 2 + half, h / 2}, 5); }, WithAlpha(kAccent, 0.5f), 10);
    c.Line({w / 2 - half, h / 2}, {w / 2 + half, h / 2}, 10, Solid(kAccent));
  } else if (kind == "strip") {
    float bh = h / 3;
    // The three bands share the canvas by thirds. The distance jumps between -1 and 1, so the
    // borders are hard, and the half-open row tests give each pixel to exactly one band.
    c.Fill([&](float, float y) { return y < bh ? -1.0f : 1.0f; }, [&](float x, float) {
      // t runs from 0 to 6, one unit for each sixth of the colour circle; i picks the sixth and f
      // is the way through it. At a quarter of the width t is 1.5, so i = 1 and f = 0.5, giving
      // red 0.5, green 1, blue 0.
      float t = x / w * 6;  // hue sweep
      int i = int(t) % 6;
      float f = t - std::floor(t);
      float r[] = {1, 1 - f, 0, 0, f, 1}, g[] = {f, 1, 1, 1 - f, 0, 0}, b[] = {0, 0, f, 1, 1, 1 - f};
      return Colour{r[i], g[i], b[i], 1};
    });
    c.Fill([&](float, float y) { return (y >= bh && y < 2 * bh) ? -1.0f : 1.0f; },
           [&](float x, float) { return Mix(Rgb(0x2A2A2A), Rgb(0xFFF3C4), x / w); });
    c.Fill([&](float, float y) { return y >= 2 * bh ? -1.0f : 1.0f; },
           [&](float x, float) { return Mix(Rgb(0x101820), Rgb(0x6FA8C8), x / w); });
  } else if (kind == "spinner") {
    Spinner(c);
  } else if (kind == "check") {
    bool on = arg(1) == "on";
    // In the off state the disc has zero alpha and leaves the canvas as it was, so only the grey
    // ring shows.
    c.Circle(w / 2, h / 2, m / 2 - 3, Solid(on ? kAccent : Rgb(0x000000, 0.0f)));
    c.Ring(w / 2, h / 2, m / 2 - 4, 2.5f, Solid(on ? kAccent : kGrey));
    if (on) ok = Icon(c, "check", w / 2, h / 2, int(m * 0.6f), kBg0, false);
  } else if (kind == "baricon") {
    ok = Icon(c, arg(1), w / 2, h / 2, int(m * 0.9f), kText);
  } else if (kind == "barbtn") {
    std::string v = arg(2);
    bool pressed = v.find("pressed") != std::string::npos;
    // The base colour comes from the start of the name and the pressed state from anywhere in it,
    // so "greenpressed" combines both.
    Colour base = v.rfind("green", 0) == 0 ? kGreen : v.rfind("red", 0) == 0 ? kRed : kBg3;
    Colour top = pressed ? Mix(base, kText, 0.25f) : base;
    Surface(c, 6, 6, w - 12, h - 12, (h - 12) / 2, top, Mix(base, kBg0, 0.35f));
    ok = Icon(c, arg(1), w / 2, h / 2, int(h * 0.55f), kText);
  } else if (kind == "barround") {
    bool pressed = arg(2) == "pressed";
    c.Circle(w / 2, h / 2, m / 2 - 3, pressed ? VGradient(Mix(kAccent, kText, 0.2f), kAccentDark, 0, h) : VGradient(kBg3, kBg2, 0, h));
    c.Ring(w / 2, h / 2, m / 2 - 3.5f, 1.5f, Solid(Rgb(0xFFFFFF, 0.15f)));
    ok = Icon(c, arg(1), w / 2, h / 2, int(m * 0.6f), pressed ? kBg0 : kText, !pressed);
  } else {
    error = "unknown look '" + look + "'";
    return false;
  }
  // An error text already present is kept, so the caller should pass in an empty string to learn
  // which look failed.
  if (!ok && error.empty()) error = "look '" + look + "' could not be drawn";
  return ok;
}

// The canvas is filled first and the texts come last. Variant 2 adds a second line under the name;
// other values draw the same picture without it.
void DrawLogo(Canvas& c, int variant) {
  const float w = W(c), h = H(c);
  c.Fill([](float, float) { return -1.0f; }, Radial(Rgb(0x16303C), kBg0, w / 2, h * 0.45f, w * 0.6f));
  // A stylised road vanishing into the horizon under the name.
  c.Polygon({{w * 0.5f - 6, h * 0.62f}, {w * 0.5f + 6, h * 0.62f}, {w * 0.5f + 260, h}, {w * 0.5f - 260, h}},
            VGradient(Rgb(0x2BC0D8, 0.05f), Rgb(0x2BC0D8, 0.35f), h * 0.62f, h));
  for (int i = 0; i < 5; ++i) {
    float t0 = 0.66f + i * 0.07f, t1 = t0 + 0.035f;
    float y0 = h * t0, y1 = h * t1;
    // s measures the way from the horizon at 0.62 h (0) to the bottom edge (1). A dash edge is 1 +
    // 5 s to each side of the middle, so the first starts 1.5 and the last 4.7 out, which gives
    // the road its depth.
    float s0 = (y0 - h * 0.62f) / (h * 0.38f), s1 = (y1 - h * 0.62f) / (h * 0.38f);
    c.Polygon({{w / 2 - 1 - 5 * s0, y0}, {w / 2 + 1 + 5 * s0, y0}, {w / 2 + 1 + 5 * s1, y1}, {w / 2 - 1 - 5 * s1, y1}},
              Solid(Rgb(0xF2F5F8, 0.6f)));
  }
  // Drawn after the road so that it covers the blunt 12 pixel wide top of the road at the horizon.
  c.Line({w * 0.5f - 170, h * 0.62f}, {w * 0.5f + 170, h * 0.62f}, 2, Solid(WithAlpha(kAccent, 0.7f)));
  DrawText(c, "MirevoUI", w / 2, h * 0.42f, 96, Solid(kText));
  if (variant == 2) DrawText(c, "restarting", w / 2, h * 0.55f, 28, Solid(kGrey));
}

void DrawWallpaper(Canvas& c) {
  const float w = W(c), h = H(c);
  c.Fill([](float, float) { return -1.0f; }, VGradient(Rgb(0x10222C), Rgb(0x06090D), 0, h));
  for (int i = 0; i < 7; ++i) {
    // The seven lines have their mean heights from 0.35 h to 0.65 h. Each makes one full wave
    // across the width, shifted by 0.7 radians from the one before, and the lower ones are
    // stronger, from 0.08 to 0.26 alpha.
    float y0 = h * (0.35f + i * 0.05f);
    c.Fill([&](float x, float y) {
      float wave = y0 + std::sin(x / w * 2 * kPi + i * 0.7f) * h * 0.06f;
      // The distance is measured straight up or down rather than at right angles to the curve, so
      // a line is 2.4 thick where it runs level and slightly thinner on its slopes.
      return std::fabs(y - wave) - 1.2f;
    }, Solid(Rgb(0x2BC0D8, 0.08f + 0.03f * i)));
  }
}

}  // namespace skingen
