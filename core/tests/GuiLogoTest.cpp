// The start-up logo as the frame draws it: the built-in logo picture over the whole screen for its
// time, then the page again. The picture is kept as a reference image (MIREVO_UPDATE_REFS=1
// rewrites it).
#include <gtest/gtest.h>

#include <memory>

#include "core/GUI_Quorel.h"
#include "core/UnitFiles.h"
#include "gl/ImageGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/RefImages.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"

namespace {

const WCHAR kLogo1[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg";
const WCHAR kLogo2[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg";

class GuiLogo : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ScreenMetrics::SetForTesting(800, 480);
        gltest::KeepGlDriverLoaded();
        ASSERT_TRUE(m_gl.Create(800, 480)) << m_gl.Error();
        m_gl.SetupUiProjection();
        plat::UseVirtualClock(10000);
        m_gui = std::make_unique<CGUI_Quorel>();
        m_gui->m_pLogo1 = m_gui->NewLogo(kLogo1);
        m_gui->m_pLogo2 = m_gui->NewLogo(kLogo2);
        ASSERT_TRUE(m_gui->m_pLogo1->HasTexture());
        ASSERT_TRUE(m_gui->m_pLogo2->HasTexture());
    }
    void TearDown() override {
        m_gui.reset();
        plat::UseRealClock();
    }
    // One frame of the logo step over a cleared screen; false when the logo has ended.
    bool Frame() {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return m_gui->RenderLogoStep() != 0;
    }
    // Share of the screen that is not the black the frame was cleared to.
    double Covered() {
        const std::vector<uint8_t> px = m_gl.ReadPixels();
        size_t lit = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            lit += (px[i] > 8 || px[i + 1] > 8 || px[i + 2] > 8) ? 1 : 0;
        return static_cast<double>(lit) / (800.0 * 480.0);
    }
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    gltest::GlTestContext m_gl;
    std::unique_ptr<CGUI_Quorel> m_gui;
};

TEST_F(GuiLogo, StartUpLogoCoversTheScreenForItsTime) {
    struct Case {
        const char* what;
        BOOL manualPowerOn;
        DWORD lastMs;
        const char* ref;
    } cases[] = {
        {"after a manual power-on: the first logo for 2 s", 1, 2000, "startup_logo_manual"},
        {"otherwise: the second logo for 1.35 s", 0, 1350, "startup_logo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_gui->m_bManualPowerOn = c.manualPowerOn;
        m_gui->ActivateRenderLogo();
        ASSERT_TRUE(Frame());
        EXPECT_GT(Covered(), 0.95);
        reftest::ExpectMatchesReference(m_gl.ReadImage(), c.ref);
        plat::AdvanceClock(c.lastMs);
        EXPECT_TRUE(Frame()) << "still shown at its last millisecond";
        plat::AdvanceClock(1);
        EXPECT_FALSE(Frame());
        EXPECT_LT(Covered(), 0.01) << "the logo ended: nothing of it is drawn";
        EXPECT_EQ(m_gui->m_bLogoAnimating, 0);
    }
}

} // namespace
