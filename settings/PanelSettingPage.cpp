/*
 * Works out the frame that settings pages lay themselves out in and draws their common ground.
 * SetBackdrop only records the texture and rectangle; DrawBackdrop uses them on each render. The
 * placeholder page shares one log flag between entering and rendering.
 */
#include "settings/PanelSettingPage.h"

#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "settings/PanelSettingWrapper.h"

namespace {
constexpr int kTexBackdrop = 65;
constexpr float kBackdropRim = 12.0f;
} // namespace

// At a screen width of 800 and a factor of 1 this gives 800 - 186 = 614.
int CPanelSettingPage::ContentWidth() {
    return static_cast<int>(static_cast<float>(ScreenMetrics::Width()) -
                            static_cast<float>(CPanelSettingWrapper::kColumnWidth) * ScreenMetrics::ScaleX());
}

int CPanelSettingPage::InitFrame(int height, BOOL verticalDrag) {
    const int cw = ContentWidth(), H = ScreenMetrics::Height();
    SetSizeWH(cw, height > H ? height : H, FALSE);
    SetVerticalDrag(verticalDrag);
    return cw;
}

void CPanelSettingPage::SetBackdrop(CSkinGL* skin, float x, float y, float width, float height) {
    m_pBackdrop = SkinTexture(skin, kTexBackdrop);
    m_fBackdropX = x;
    m_fBackdropY = y;
    m_fBackdropW = width;
    m_fBackdropH = height;
}

void CPanelSettingPage::DrawBackdrop() {
    if (!m_pBackdrop) return;
    const float L = GetLuminance();
    const GLfloat tint[4] = {L, L, L, GetAlpha()};
    // The call takes the size of the middle without the rim, so 614 pixels become 614 - 24 = 590.
    DrawTextureNinePatch(m_pBackdrop, m_fBackdropX, m_fBackdropY, m_fBackdropW - 2 * kBackdropRim,
                         m_fBackdropH - 2 * kBackdropRim, kBackdropRim, tint, TRUE, GL_MODULATE, TRUE);
}

void CPanelSettingEmpty::SaySo() {
    // Render runs again and again, and without the flag would fill the log.
    if (m_bSaidSo) return;
    m_bSaidSo = 1;
    DebugPrintf(u"WAR:[CPanelSettingEmpty]: settings page %d (%s) is not built yet\r\n", GetIndex(),
                m_pszName ? m_pszName : u"");
}

void CPanelSettingEmpty::Render() {
    SaySo();
}

void CPanelSettingEmpty::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    SaySo();
}
