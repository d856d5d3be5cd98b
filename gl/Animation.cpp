/*
 * Computes keyframe paths as plain arithmetic: the dispatcher picks a family by the type's number
 * range, and that family fills the caller's array from index 0 and returns the key count. Turns
 * and tilts move the object while rotating it, so that one screen edge stays put; slides and zooms
 * share one ease-out weight running from 0 to 14. Translations are offsets from the screen centre
 * with y upward and never include the base position. No state is kept between calls.
 */
#include "gl/Animation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;
// Fifteen keys have fourteen gaps, so a weight of 0 to 14 times this gives a fraction of 0 to 1.
constexpr float kOneFourteenth = 0.071428575f;

// Takes scale and rotation from the input but leaves translation zero, so the base position does
// not reach the path.
Transform BaseKey(const AnimationInput& in) {
    return Transform{
        in.baseScaleX, in.baseScaleY, in.baseScaleZ, in.base.rx, in.base.ry, in.base.rz, 0, 0, 0};
}

// Ten keys of a turn about the y axis; angle of key k in degrees.
int TurnY(int type, const AnimationInput& in, Transform* keys) {
    const double w2 = static_cast<double>(in.screenWidth / 2);
    const double mw2 = static_cast<double>(-in.screenWidth / 2);
    for (int k = 0; k < 10; ++k) {
        float angle = 0;
        // Types 1-4 and 5-8 share these four sweeps: -90 to 0, 0 to 90, 90 to 0 and 0 to -90, in
        // steps of 10.
        switch ((type - 1) % 4) {
        case 0:
            angle = static_cast<float>(10 * k - 90);
            break;
        case 1:
            angle = static_cast<float>(10 * k);
            break;
        case 2:
            angle = static_cast<float>(90 - 10 * k);
            break;
        default:
            angle = static_cast<float>(-10 * k);
            break;
        }
        const double a = static_cast<double>(angle * kDegToRad);
        Transform t = BaseKey(in);
        t.ry = angle + in.base.ry;
        // The translation cancels the movement of one vertical edge: x = -w2 for types 1-4, x =
        // +w2 for the others. With width 1280, type 1 starts at -90 degrees with tx = -640 and tz
        // = 640, and ends at zero for both.
        if (type <= 4) {
            t.tx = static_cast<float>(w2 * std::cos(a) + mw2);
            t.tz = static_cast<float>(mw2 * std::sin(a));
        } else {
            t.tx = static_cast<float>(w2 - w2 * std::cos(a));
            t.tz = static_cast<float>(w2 * std::sin(a));
        }
        keys[k] = t;
    }
    return 10;
}

// One key per animation step (at most the buffer) of a tilt about the x axis by up to 50 degrees.
int TiltX(int type, const AnimationInput& in, Transform* keys) {
    // The lower bound prevents a division by zero below; the upper one keeps the writes inside the
    // buffer.
    const int n = std::clamp(in.steps, 1, ANIMATION_MAX_KEYS);
    const float step = 50.0f / static_cast<float>(n);
    const double h2 = static_cast<double>(in.screenHeight / 2);
    const double mh2 = static_cast<double>(-in.screenHeight / 2);
    for (int k = 0; k < n; ++k) {
        float angle = 0;
        switch (type) {
        case 9:
            // The last key is exactly 0. With n = 10 the step is 5, so the angles run from -45 to
            // 0; the full 50 degrees is never reached.
            angle = static_cast<float>(k + 1 - n) * step;
            break;
        case 10:
            angle = static_cast<float>(k) * step;
            break;
        case 11:
            angle = static_cast<float>(n - 1) * step - static_cast<float>(k) * step;
            break;
        default:
            angle = -(static_cast<float>(k) * step);
            break;
        }
        const double a = static_cast<double>(angle * kDegToRad);
        Transform t = BaseKey(in);
        // Type 11 counts a positive angle down, so rx and tz both flip sign together; changing
        // only one would let the top edge drift.
        t.rx = type == 11 ? in.base.rx - angle : angle + in.base.rx;
        t.tx = 0;
        t.ty = static_cast<float>(h2 - h2 * std::cos(a));
        t.tz = static_cast<float>((type == 11 ? h2 : mh2) * std::sin(a));
        keys[k] = t;
    }
    return n;
}

int Slide(int type, const AnimationInput& in, Transform* keys) {
    const float W = static_cast<float>(in.screenWidth);
    const float H = static_cast<float>(in.screenHeight);
    for (int m = 0; m < 15; ++m) {
        const float e = EaseOutWeight(m);
        // Slides keep the base scale but drop the base rotation.
        Transform t{in.baseScaleX, in.baseScaleY, in.baseScaleZ, 0, 0, 0, 0, 0, 0};
        switch (type) {
        case 20:
            t.tx = (e * W) * kOneFourteenth - W;
            break;
        case 21:
            t.ty = H - (e * H) * kOneFourteenth;
            break;
        case 22:
            t.tx = W - (e * W) * kOneFourteenth;
            break;
        case 23:
            t.ty = (e * H) * kOneFourteenth - H;
            break;
        case 24:
            t.tx = (e * -W) * kOneFourteenth;
            break;
        case 25:
            t.ty = (e * H) * kOneFourteenth;
            break;
        case 26:
            t.tx = (e * W) * kOneFourteenth;
            break;
        default:
            t.ty = (e * -H) * kOneFourteenth;
            break;
        }
        keys[m] = t;
    }
    return 15;
}

int Zoom(int type, const AnimationInput& in, Transform* keys) {
    const int W = in.screenWidth;
    const int H = in.screenHeight;
    RECT r = in.reference;
    if (!in.hasReference) r = RECT{3 * W / 8, 3 * H / 8, 5 * W / 8, 5 * H / 8};
    // The floor of 64 bounds the magnification and avoids dividing by zero for an empty rectangle;
    // the centre below still comes from the unclamped one.
    const int rw = std::max(64, static_cast<int>(r.right - r.left));
    const int rh = std::max(64, static_cast<int>(r.bottom - r.top));
    const float cx = static_cast<float>((r.left + r.right) / 2 - W / 2);
    // Screen y grows downward, path y upward, hence the swapped subtraction.
    const float cy = static_cast<float>(H / 2 - (r.top + r.bottom) / 2);
    const float fw = static_cast<float>(W), fh = static_cast<float>(H);
    const float frw = static_cast<float>(rw), frh = static_cast<float>(rh);
    for (int m = 0; m < 15; ++m) {
        const float e = EaseOutWeight(m);
        const float f = e * kOneFourteenth; // e / 14
        Transform t{1, 1, 1, 0, 0, 0, 0, 0, 0};
        switch (type) {
        case 30:
            t.sx = 1.0f - (1.0f - frw / fw) * f;
            t.sy = 1.0f - (1.0f - frh / fh) * f;
            t.tx = cx * f;
            t.ty = cy * f;
            break;
        case 31:
            t.sx = (fw / frw - 1.0f) * f + 1.0f;
            t.sy = (fh / frh - 1.0f) * f + 1.0f;
            // The offset is scaled as well, so the reference centre ends mid-screen: cx = 320 at
            // scale 4 lands on 1280, and tx = -1280 brings it back to 0.
            t.tx = -(fw / frw) * cx * f;
            t.ty = -(fh / frh) * cy * f;
            break;
        case 32: {
            // Types 32 and 33 use the width ratio on both axes, whereas 30 and 31 scale each axis
            // separately.
            const float g = fw / frw;
            t.sx = t.sy = g - (g - 1.0f) * f;
            t.tx = -(cx - cx * f) * g;
            t.ty = -(cy - cy * f) * g;
            break;
        }
        default:
            t.sx = t.sy = (1.0f - frw / fw) * f + frw / fw;
            t.tx = cx - cx * f;
            t.ty = cy - cy * f;
            break;
        }
        keys[m] = t;
    }
    return 15;
}

} // namespace

// Halfway, at m = 7, the weight is 14 - 49/14 = 10.5, so three quarters of the way is already
// covered.
float EaseOutWeight(int m) {
    const float g = static_cast<float>(m - 14);
    return 14.0f - g * g * kOneFourteenth;
}

// These ranges must stay exact: the default branches of the helpers stand for a real type (12, 27,
// 33) and would accept a stray number.
int BuildAnimationKeys(int type, const AnimationInput& in, Transform* keys) {
    if (!keys) return 0;
    if (type >= 1 && type <= 8) return TurnY(type, in, keys);
    if (type >= 9 && type <= 12) return TiltX(type, in, keys);
    if (type >= 20 && type <= 27) return Slide(type, in, keys);
    if (type >= 30 && type <= 33) return Zoom(type, in, keys);
    return 0;
}

// Paired slides move in step: 22 gives W - eW/14 and 24 gives -eW/14, so the pages stay one screen
// width apart at every key.
int PairedQuitAnimation(int enterType) {
    switch (enterType) {
    case 0:
        return 0;
    case 22:
        return 24;
    case 20:
        return 26;
    case 23:
        return 25;
    case 21:
        return 27;
    case 32:
        return 30;
    case 33:
        return 31;
    default:
        return -1;
    }
}
