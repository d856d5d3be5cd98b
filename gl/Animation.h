// Keyframe paths of the named animation types and the page transitions built from them. The keys
// are pure arithmetic on the screen size and the object's base placement, so they are computed
// here without GL; CObjectGL::SetAnimation loads them as the object's path.
#pragma once

#include "gl/ObjectGL.h"

// Animation types (the values pages and the core pass to SetAnimation).
enum AnimationType {
    ANIM_NONE = 0, // reset to the position, no path
    // 1-8: a turn about the y axis (ten keys).
    ANIM_TURN_Y_1 = 1,
    ANIM_TURN_Y_8 = 8,
    // 9-12: a tilt about the x axis (as many keys as the animation steps, at most 79).
    ANIM_TILT_X_9 = 9,
    ANIM_TILT_X_12 = 12,
    // 20-27: slides (fifteen keys, ease-out).
    ANIM_SLIDE_IN_FROM_LEFT = 20,
    ANIM_SLIDE_IN_FROM_TOP = 21,
    ANIM_SLIDE_IN_FROM_RIGHT = 22,
    ANIM_SLIDE_IN_FROM_BOTTOM = 23,
    ANIM_SLIDE_OUT_TO_LEFT = 24,
    ANIM_SLIDE_OUT_TO_TOP = 25,
    ANIM_SLIDE_OUT_TO_RIGHT = 26,
    ANIM_SLIDE_OUT_TO_BOTTOM = 27,
    // 30-33: zooms about a reference rectangle (fifteen keys, ease-out).
    ANIM_ZOOM_SHRINK_INTO = 30,
    ANIM_ZOOM_MAGNIFY_AROUND = 31,
    ANIM_ZOOM_RETURN_FROM_MAGNIFIED = 32,
    ANIM_ZOOM_GROW_OUT_OF = 33,
};

// No animation type produces more keys than this (the shared key buffer of SetAnimation).
constexpr int ANIMATION_MAX_KEYS = 79;

// What the keys of a type depend on.
struct AnimationInput {
    int screenWidth;
    int screenHeight;
    float baseScaleX, baseScaleY, baseScaleZ;
    Transform base;    // its rotations are kept on the axes a type does not turn
    int steps;         // animation steps (types 9-12)
    bool hasReference; // zooms: the reference object's screen rectangle, else the centre quarter
    RECT reference;
};

// Writes the keys of the type into keys (room for ANIMATION_MAX_KEYS) and returns their count;
// 0 for type 0 and for the types that have no path (13-19, 28, 29, above 33).
int BuildAnimationKeys(int type, const AnimationInput& in, Transform* keys);

// The ease-out weight of key m of the fifteen-key paths: 14 - (m - 14)^2 / 14, 0 at m = 0, 14 at m = 14.
float EaseOutWeight(int m);

// The quit type the core pairs with an enter type for the page being left: 22/24, 20/26, 23/25,
// 21/27, 32/30, 33/31 and 0/0; -1 for a type that is no page transition.
int PairedQuitAnimation(int enterType);
