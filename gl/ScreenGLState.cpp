/*
 * Sets a current OpenGL ES 1 context up in one call: alpha-tested blending without depth test, a
 * perspective measured in pixels, and a spot light that has no effect until lighting is enabled.
 */
#include "gl/ScreenGLState.h"

#include <GLES/gl.h>

void InitScreenGLState(int width, int height) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glClearDepthf(1.0f);

    // Quarter extents at near = W: the plane z = -2W then maps one unit to one pixel.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // For 800 the x extents are -200 to 200 at distance 800, so at 1600 they are -400 to 400: 800
    // units for 800 pixels.
    glFrustumf(static_cast<float>(-width / 4), static_cast<float>(width / 4), static_cast<float>(-height / 4),
               static_cast<float>(height / 4), static_cast<float>(width), 16000.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, width, height);

    // GL transforms the position and spot direction by the current modelview matrix, so the
    // identity must be loaded first.
    glEnable(GL_LIGHT0);
    const GLfloat position[] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat direction[] = {0.0f, 0.0f, -1.0f};
    const GLfloat ambient[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat diffuse[] = {0.0f, 1.0f, 0.0f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 20.0f);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 10.0f);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
}
