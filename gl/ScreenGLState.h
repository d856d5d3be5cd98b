// The screen's projection and fixed GL state, shared by the render surface and the drawing tests'
// contexts, so that a test draws exactly as the unit does.
#pragma once

// For a width x height surface: frustum, modelview identity, viewport, blending, alpha test and
// light 0 (lighting itself off). Needs a current context.
void InitScreenGLState(int width, int height);
