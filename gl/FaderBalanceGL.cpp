/*
 * Turns touches on the pad into a pair of clamped integers and places the knob and guides to
 * match. Dragging and arrow steps both go through SetValue, which derives the positions and the
 * notification from the values. Touch-down decides between the two: a press on an arrow sets
 * m_bArrowPressed, which keeps OnTouchMove from moving the knob. Size and margin must be set
 * before SetPos and SetValue, as both compute pixel positions from them and SetMargin alone moves
 * nothing.
 */
#include "gl/FaderBalanceGL.h"

#include "gl/SkinGL.h"

namespace {
constexpr int kSkinArrowDown = 80;
constexpr int kSkinArrowUp = 81;
constexpr int kSkinArrowLeft = 82;
constexpr int kSkinArrowRight = 83;
constexpr int kSkinRoundNormal = 85;
constexpr int kSkinRoundPressed = 86;
constexpr int kSkinGuide = 612;
constexpr int kSkinKnob = 613;

constexpr auto Texture = &SkinTexture;
} // namespace

CFaderBalanceGL::CFaderBalanceGL()
    : m_bChanged(0), m_bArrowPressed(0), m_bEnabledPad(1), m_nMinX(-10), m_nMinY(-10), m_nMaxX(10),
      m_nMaxY(10), m_nX(0), m_nY(0), m_nMargin(0), m_bDragging(0) {}

CFaderBalanceGL::~CFaderBalanceGL() = default;

BOOL CFaderBalanceGL::Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject) {
    SetID(id);
    SetSkin(skin);
    SetTextObject(textObject);
    AttachTo(parent);
    m_imgUp.Initialize(0, this, Texture(skin, kSkinArrowUp), nullptr, FALSE);
    m_imgDown.Initialize(0, this, Texture(skin, kSkinArrowDown), nullptr, FALSE);
    m_imgRight.Initialize(0, this, Texture(skin, kSkinArrowRight), nullptr, FALSE);
    m_imgLeft.Initialize(0, this, Texture(skin, kSkinArrowLeft), nullptr, FALSE);
    // The two arrays run in parallel, and their order gives the buttons the ids 1 to 4: up, down,
    // right, left.
    CButtonGL* buttons[4] = {&m_btnUp, &m_btnDown, &m_btnRight, &m_btnLeft};
    CImageGL* icons[4] = {&m_imgUp, &m_imgDown, &m_imgRight, &m_imgLeft};
    for (int i = 0; i < 4; ++i) {
        buttons[i]->Initialize(i + 1, this, Texture(skin, kSkinRoundNormal), nullptr,
                               Texture(skin, kSkinRoundPressed), nullptr, nullptr, nullptr, nullptr, nullptr);
        buttons[i]->SetTextObject(textObject);
        buttons[i]->SetIcon(icons[i], nullptr, 0.0f, 0.0f);
    }
    m_imgKnob.Initialize(0, this, Texture(skin, kSkinKnob), nullptr, FALSE);
    m_imgGuideH.Initialize(0, this, Texture(skin, kSkinGuide), nullptr, FALSE);
    m_imgGuideV.Initialize(0, this, Texture(skin, kSkinGuide), nullptr, FALSE);
    Transform t;
    // Reading the transform first keeps its other parts; only the turn changes, which makes the
    // horizontal guide picture a vertical line.
    m_imgGuideV.GetTransform(&t);
    t.rz = 90.0f;
    m_imgGuideV.SetBaseTransform(t);
    return 1;
}

void CFaderBalanceGL::SetValue(int x, int y, BOOL notify) {
    if (x < m_nMinX) x = m_nMinX;
    if (x > m_nMaxX) x = m_nMaxX;
    if (y < m_nMinY) y = m_nMinY;
    if (y > m_nMaxY) y = m_nMaxY;
    // Compared after clamping, so pushing against the end of the range is no change. An unchanged
    // pair moves and reports nothing, and m_bChanged speaks of the latest call only.
    m_bChanged = (x != m_nX || y != m_nY) ? 1 : 0;
    m_nX = x;
    m_nY = y;
    if (!m_bChanged) return;
    const float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
    const float m = static_cast<float>(m_nMargin);
    // Maps the value onto the travel between the margins, counted from the pad's centre. With a
    // width of 300, a margin of 30 and the range -10..10, x = 5 gives 240 * 15 / 20 - 150 + 30 =
    // 60; the ends are at -120 and 120.
    const float kx =
        (w - 2 * m) * static_cast<float>(x - m_nMinX) / static_cast<float>(m_nMaxX - m_nMinX) - w / 2 + m;
    const float ky =
        (h - 2 * m) * static_cast<float>(y - m_nMinY) / static_cast<float>(m_nMaxY - m_nMinY) - h / 2 + m;
    m_imgKnob.SetPos(kx, ky, 0.0f, FALSE);
    m_imgGuideH.SetPos(0.0f, ky, 0.0f, FALSE);
    m_imgGuideV.SetPos(kx, 0.0f, 0.0f, FALSE);
    // The mask keeps the sign bits of a negative y out of the upper half: x = 2, y = -3 gives
    // 0x0002FFFD. A receiver has to read the lower half as a signed 16-bit number.
    if (notify && m_pfnNotify) Notify(NOTIFY_VALUE_CHANGED, (x << 16) | (y & 0xFFFF), nullptr);
}

void CFaderBalanceGL::SetRange(int minX, int maxX, int minY, int maxY) {
    // An empty or reversed axis is refused and the old ranges stay, so SetValue does not divide by
    // zero.
    if (minX >= maxX || minY >= maxY) return;
    m_nMinX = minX;
    m_nMaxX = maxX;
    m_nMinY = minY;
    m_nMaxY = maxY;
    // Place the knob anew for the new scale, clamped into the range.
    const int x = m_nX, y = m_nY;
    // A value below the new minimum cannot equal the clamped x, so SetValue sees a change and
    // places the knob even if the pair stays the same. It sets m_bChanged but sends no
    // notification.
    m_nX = m_nMinX - 1;
    SetValue(x, y, FALSE);
}

void CFaderBalanceGL::SetPos(float x, float y, float z, BOOL animate) {
    CObjectGL::SetPos(x, y, z, animate);
    const int w = m_nWidth, h = m_nHeight;
    auto place = [&](CButtonGL& b, float bx, float by) { b.SetPos(bx, by, 0.0f, FALSE); };
    const int bh = m_btnUp.GetHeight();
    // Positions count from the pad's centre with y upwards; each arrow's outer edge ends 5 px
    // inside the pad's edge.
    place(m_btnUp, 0.0f, static_cast<float>(h / 2 - bh / 2 - 5));
    place(m_btnDown, 0.0f, static_cast<float>(bh / 2 - h / 2 + 5));
    place(m_btnLeft, static_cast<float>(m_btnLeft.GetWidth() / 2 - w / 2 + 5), 0.0f);
    place(m_btnRight, static_cast<float>(w / 2 - m_btnRight.GetWidth() / 2 - 5), 0.0f);
    const float m = static_cast<float>(m_nMargin);
    // The guides reach 30 px past the knob's travel on each side, whatever width the guide image
    // has (the scale was written for a 64 px image).
    const int gw = m_imgGuideH.GetWidth() > 0 ? m_imgGuideH.GetWidth() : 64;
    m_imgGuideH.SetScale((static_cast<float>(w) - 2 * m + 60.0f) / static_cast<float>(gw), 1.0f, 1.0f, FALSE);
    // The turned guide is still scaled along its own x axis, so the pad's height goes into the
    // first factor. With a height of 300, a margin of 30 and a 64 px image that is 300 / 64, about
    // 4.69.
    m_imgGuideV.SetScale((static_cast<float>(h) - 2 * m + 60.0f) / static_cast<float>(gw), 1.0f, 1.0f, FALSE);
}

BOOL CFaderBalanceGL::OnTouchDown(POINT pt) {
    if (!m_bEnabledPad) return FALSE;
    m_bArrowPressed = 0;
    CButtonGL* buttons[4] = {&m_btnUp, &m_btnDown, &m_btnRight, &m_btnLeft};
    for (CButtonGL* b : buttons)
        b->OnTouchDown(pt);
    if (PointInRectGL(m_rcScreen, pt)) m_bDragging = 1;
    // An arrow that lies on the pad sets m_bDragging as well, so OnTouchMove has to check both
    // flags.
    for (CButtonGL* b : buttons)
        if (b->HitTest(pt)) m_bArrowPressed = 1;
    return TRUE;
}

BOOL CFaderBalanceGL::OnTouchMove(POINT pt) {
    if (!m_bEnabledPad || !m_bDragging || m_bArrowPressed) return FALSE;
    const float m = static_cast<float>(m_nMargin);
    const float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
    if (w - 2 * m <= 0.0f || h - 2 * m <= 0.0f) return FALSE; // no room for the knob to move
    // Screen y grows downwards, so the distance is taken from the bottom edge. With bottom = 400,
    // a height of 300, a margin of 30 and the range -10..10, a finger at 190 gives 180 * 20 / 240
    // - 10 = 5.
    const float yv = static_cast<float>(m_rcScreen.bottom - pt.y - m_nMargin) *
                         static_cast<float>(m_nMaxY - m_nMinY) / (h - 2 * m) +
                     static_cast<float>(m_nMinY);
    const float xv = static_cast<float>(pt.x - m_rcScreen.left - m_nMargin) *
                         static_cast<float>(m_nMaxX - m_nMinX) / (w - 2 * m) +
                     static_cast<float>(m_nMinX);
    // The cast cuts towards zero, so readings between -1 and 1 all give 0. A finger beyond the
    // travel gives a value out of range, which SetValue clamps.
    SetValue(static_cast<int>(xv), static_cast<int>(yv), TRUE);
    return TRUE;
}

BOOL CFaderBalanceGL::OnTouchUp(POINT pt) {
    if (!m_bEnabledPad) return FALSE;
    CButtonGL* buttons[4] = {&m_btnUp, &m_btnDown, &m_btnRight, &m_btnLeft};
    for (CButtonGL* b : buttons)
        b->OnTouchUp(pt);
    // The arrow under the point of release decides the step, and at most one step is taken. Up and
    // down leave the clamping to SetValue.
    if (m_btnRight.HitTest(pt))
        SetValue(m_nX + 1 > m_nMaxX ? m_nMaxX : m_nX + 1, m_nY, TRUE);
    else if (m_btnLeft.HitTest(pt))
        SetValue(m_nX - 1 < m_nMinX ? m_nMinX : m_nX - 1, m_nY, TRUE);
    else if (m_btnUp.HitTest(pt))
        SetValue(m_nX, m_nY + 1, TRUE);
    else if (m_btnDown.HitTest(pt))
        SetValue(m_nX, m_nY - 1, TRUE);
    // Cleared last, so IsTouched is still true inside a notification sent by the steps above.
    m_bDragging = 0;
    return TRUE;
}

BOOL CFaderBalanceGL::HitTest(POINT pt) {
    if (PointInRectGL(m_rcScreen, pt)) return TRUE;
    // An arrow counts even where it lies outside the pad's own rectangle.
    return m_btnUp.HitTest(pt) || m_btnDown.HitTest(pt) || m_btnRight.HitTest(pt) || m_btnLeft.HitTest(pt);
}

void CFaderBalanceGL::SetEnable(BOOL enable) {
    // The touch handlers test this flag, so it has to change together with the base class's state.
    m_bEnabledPad = enable;
    CControlGL::SetEnable(enable);
}

BOOL CFaderBalanceGL::IsAnimationDone() {
    // The knob and guides are placed without animation, so only the arrows are asked besides the
    // base class.
    return CControlGL::IsAnimationDone() && m_btnUp.IsAnimationDone() && m_btnDown.IsAnimationDone() &&
           m_btnRight.IsAnimationDone() && m_btnLeft.IsAnimationDone();
}

void CFaderBalanceGL::Render() {
    // When BeginRender fails, EndRender is not called; after a success it runs even if the pad is
    // hidden.
    if (!BeginRender()) return;
    if (m_bShown && m_bInView) {
        m_imgGuideV.SetAlpha(m_fAlpha, FALSE);
        m_imgGuideV.Render();
        m_imgGuideH.SetAlpha(m_fAlpha, FALSE);
        m_imgGuideH.Render();
        CButtonGL* buttons[4] = {&m_btnUp, &m_btnDown, &m_btnRight, &m_btnLeft};
        for (CButtonGL* b : buttons) {
            b->SetAlpha(m_fAlpha, FALSE);
            b->Render();
        }
        // Drawn last, so the knob comes over the guides and arrows.
        m_imgKnob.SetAlpha(m_fAlpha, FALSE);
        m_imgKnob.Render();
    }
    EndRender();
}
