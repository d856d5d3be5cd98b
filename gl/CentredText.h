// One line of white text centred on an object's x = 0 at a height, through the shared text object.
#pragma once

#include "gl/ObjectGL.h"
#include "gl/TextGL.h"

// At most maxWidth pixels wide when maxWidth > 0; drawn in alpha at full luminance. Nothing while
// the text object is not ready or the text is empty.
void DrawCentredLine(CTextGL* text, CObjectGL* parent, const WCHAR* line, float y, float scale, float alpha,
                     int maxWidth = 0);
