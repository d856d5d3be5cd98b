// A picture stretched over the whole screen (a page's wallpaper), centred on its parent.
#pragma once

#include "gl/ImageGL.h"

// Gives image the texture (once per texture), scaled from the texture's picture to the screen and
// turned by turn degrees about x (-180 for a picture decoded top row first).
void FitImageToScreen(CImageGL& image, CControlGL* parent, CTextureGL* texture, float turn);
// Fits image as above and draws it at alpha and luminance; draws nothing without a texture.
void DrawScreenImage(CImageGL& image, CControlGL* parent, CTextureGL* texture, float turn, float alpha,
                     float luminance);
