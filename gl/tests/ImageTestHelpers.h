// Helpers of the texture, reader and skin tests: a GL context sized for a texture, read-back of a
// texture's storage, and picture files in a temporary unit.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "platform/tests/ImageFixtures.h"

namespace imgtest {

using fixtures::Bytes;
using fixtures::Px;

// Draws the whole allocated storage of t 1:1 into the lower-left corner of the context (at least
// the allocated size) and returns R, G, B, A bytes with texture row 0 first.
inline Bytes ReadTexture(gltest::GlTestContext& gl, const CTextureGL& t)
{
    int aw = 0, ah = 0;
    t.GetAllocSize(&aw, &ah);
    EXPECT_GE(gl.Width(), aw);
    EXPECT_GE(gl.Height(), ah);
    glViewport(0, 0, aw, ah);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t.GetID());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const GLfloat v[] = {-1, -1, -1, 1, 1, -1, 1, 1};
    const GLfloat tc[] = {0, 0, 0, 1, 1, 0, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, tc);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const Bytes top = gl.ReadPixels();
    Bytes rows(size_t(aw) * size_t(ah) * 4);
    const size_t row = size_t(aw) * 4, surfaceRow = size_t(gl.Width()) * 4;
    for (int y = 0; y < ah; ++y)
        std::memcpy(&rows[row * size_t(y)], &top[surfaceRow * size_t(gl.Height() - 1 - y)], row);
    return rows;
}

inline const uint8_t* TexelAt(const Bytes& rows, int allocWidth, int x, int y)
{
    return &rows[(size_t(y) * size_t(allocWidth) + size_t(x)) * 4];
}

// A unit path of the temporary unit's flash volume, written with data.
inline std::u16string PutFile(const plat::ScopedTempUnit& unit, const std::string& name, const Bytes& data)
{
    EXPECT_TRUE(fixtures::WriteFileBytes(unit.Host("ResidentFlash/" + name), data));
    return u"\\ResidentFlash\\" + plat::FromUtf8(name);
}

inline Bytes Solid(uint32_t w, uint32_t h, Px p)
{
    return fixtures::MakeRgba(w, h, [p](uint32_t, uint32_t) { return p; });
}

} // namespace imgtest
