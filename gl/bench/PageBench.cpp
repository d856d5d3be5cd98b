// Frame cost of a page of 200 textured objects at 800 x 480 (software GL on a pbuffer): the
// per-frame update of every object, its matrix set-up and one textured quad each, then glFinish.
// The time per iteration is the frame cost.
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gl/ControlGL.h"
#include "gl/PanelGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"

namespace {

// A control that draws one textured quad and ignores input. The texture is borrowed: it is shared
// by all the images and must outlive them.
class BenchImage : public CControlGL {
  public:
    explicit BenchImage(CTextureGL* t) : m_pTexture(t) {}
    BOOL OnTouchDown(POINT) override { return FALSE; }
    BOOL OnTouchUp(POINT) override { return FALSE; }
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }
    void Render() override {
        if (!m_bShown || !m_bInView) return;
        BeginRender();
        const float w = static_cast<float>(m_nWidth) * 0.5f, h = static_cast<float>(m_nHeight) * 0.5f;
        // The quad is centred on the origin; 64 x 48 gives corners (-32, -24), (-32, 24), (32,
        // -24), (32, 24). In this order a strip's two triangles share the middle two.
        const GLfloat v[12] = {-w, -h, 0, -w, h, 0, w, -h, 0, w, h, 0};
        // Allocated on the first draw and reused. GL keeps only the pointer and reads the values
        // at glDrawArrays, so the array has to stay valid until then.
        if (!m_pVertices) m_pVertices = new GLfloat[12];
        std::copy(v, v + 12, m_pVertices);
        // GL_MODULATE below multiplies each texel by this colour, so luminance darkens the picture
        // and both alphas fade it.
        glColor4f(m_fLuminance, m_fLuminance, m_fLuminance, m_fAlpha * m_fParentAlpha);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_pTexture->GetID());
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        ApplyTexCoords(m_pTexture, 1.0f, 1.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_pVertices);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EndRender();
    }

  private:
    CTextureGL* m_pTexture;
};

class BenchPage : public CPanelGL {
  public:
    void Render() override {
        BeginRender();
        // Children draw in list order, so later ones cover earlier ones where they overlap. The
        // next pointer is read after the child has drawn, so a child must not remove itself while
        // rendering.
        for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext)
            ControlOf(n)->Render();
        EndRender();
    }
};

void BM_PageOf200TexturedObjects(benchmark::State& state) {
    ScreenMetrics::SetForTesting(800, 480);
    // Declared ahead of the texture, page and images, so the context is destroyed after them.
    gltest::GlTestContext gl;
    if (!gl.Create(800, 480)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    gl.SetupUiProjection();
    // A 64 x 48 RGBA picture (allocated 64 x 64), as a typical skin icon.
    std::vector<uint8_t> px(64 * 48 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>(i * 7);
    CTextureGL texture;
    texture.CreateFromPixels(px.data(), 64, 48, 4, GL_LINEAR, 0);

    BenchPage page;
    page.SetPos(0, 0, 0, FALSE);
    std::vector<std::unique_ptr<BenchImage>> images;
    for (int i = 0; i < 200; ++i) {
        auto img = std::make_unique<BenchImage>(&texture);
        img->SetSizeWH(64, 48, FALSE);
        img->Initialize(i, &page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // Twenty columns 40 apart and ten rows 44 apart: image 0 is at (-380, 200), image 199 at
        // (380, -196). The steps are smaller than 64 x 48, so neighbours overlap.
        img->SetPos(static_cast<float>((i % 20) * 40 - 380), static_cast<float>(200 - (i / 20) * 44), 0,
                    FALSE);
        images.push_back(std::move(img));
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        // Without the reset the translation would add up from frame to frame.
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * 800);
        page.Render();
        glFinish();
    }
    // The images go while the page they were initialized with still exists.
    images.clear();
    ScreenMetrics::ResetForTesting();
}
// Real time also counts rasterizing done on other threads while glFinish waits.
BENCHMARK(BM_PageOf200TexturedObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
