// The skin's design: one recipe per "look" of the manifests.
#pragma once

#include <string>

#include "Canvas.h"

namespace skingen {

// Draws the look into the canvas (upright picture). False with a reason for an unknown look.
bool DrawLook(const std::string& look, Canvas& c, std::string& error);

// Full-screen pictures of the unit's built-in files.
void DrawLogo(Canvas& c, int variant);
void DrawWallpaper(Canvas& c);

}  // namespace skingen
