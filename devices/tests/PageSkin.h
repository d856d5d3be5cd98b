// Test helper for device pages: the GL context, skin and fonts they draw with.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"

namespace devtest {

// An 800 x 480 screen with a current GL context, the unit's skin in skin and its fonts in text.
// Call inside ASSERT_NO_FATAL_FAILURE.
inline void LoadPageSkin(gltest::GlTestContext& gl, std::unique_ptr<CSkinGL>& skin, CTextGL& text) {
    ScreenMetrics::SetForTesting(800, 480);
    gltest::KeepGlDriverLoaded();
    ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
    skin = std::make_unique<CSkinGL>(nullptr, nullptr);
    ASSERT_TRUE(skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
    ASSERT_EQ(text.InitFonts(skin.get(), 6, 1.0f), 1);
}

} // namespace devtest
