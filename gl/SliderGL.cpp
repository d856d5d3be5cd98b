/*
 * Turns touches on a track into an integer value and draws the track, fill, thumb, optional number
 * and step buttons from it. A touch is converted to a value, clamped by SetValue and converted
 * back to a thumb position relative to the slider's centre. A change made with notify only marks a
 * notification as pending; the touch handlers deliver it. Rendering also has a part in control: it
 * hides idle step buttons and repeats the step of a held one. Position the slider after
 * Initialize, since SetPos sets the touch area and places the buttons.
 */
#include "gl/SliderGL.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "platform/Format.h"
#include "platform/Kernel.h"

namespace {

// Skin ids of the step buttons and their icons.
constexpr int kStepButtonNormal = 85;
constexpr int kStepButtonPressed = 86;
constexpr int kIconPlusH = 83, kIconMinusH = 82, kIconPlusV = 81, kIconMinusV = 80;

// Client arrays outlive the draw call (UI thread only).
GLfloat s_vertices[8];
GLfloat s_texCoords[8];

// A w x h quad centred at (x, y) showing [0, s] x [0, t] of the texture.
void DrawTexturedQuad(CTextureGL* texture, float x, float y, float w, float h, float s, float t,
                      const GLfloat* colour) {
    // Corners run bottom left, top left, bottom right, top right, the order in which a triangle
    // strip fills the quad with four vertices.
    const GLfloat v[8] = {x - w / 2, y - h / 2, x - w / 2, y + h / 2,
                          x + w / 2, y - h / 2, x + w / 2, y + h / 2};
    const GLfloat tc[8] = {0.0f, 0.0f, 0.0f, t, s, 0.0f, s, t};
    // GL keeps the pointers given below, not the values, so the corners are copied out of the
    // locals into static arrays.
    std::memcpy(s_vertices, v, sizeof(v));
    std::memcpy(s_texCoords, tc, sizeof(tc));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->GetID());
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, s_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, s_texCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The part of the allocation the picture covers.
void PictureExtent(CTextureGL* texture, float* s, float* t) {
    int w = 0, h = 0, pw = 0, ph = 0;
    texture->GetSize(&w, &h);
    // A picture 100 wide in an allocation 128 wide gives s = 0.78125, which keeps the unused rest
    // out of the quad. Without an allocation the extent is 0.
    texture->GetAllocSize(&pw, &ph);
    *s = pw ? static_cast<float>(w) / static_cast<float>(pw) : 0.0f;
    *t = ph ? static_cast<float>(h) / static_cast<float>(ph) : 0.0f;
}

// 0 and 1 lie horizontally, other values are treated as vertical. With a fill texture, 0 and 2
// fill from the track's start, 1 and 3 from its centre.
bool Horizontal(int orientation) {
    return orientation == 0 || orientation == 1;
}

} // namespace

// The default range 0 to 100 is not empty, so ThumbPosFor can divide by it before SetRange is
// called.
CSliderGL::CSliderGL()
    : m_fThumbScale(1.0f), m_nValue(0), m_nMin(0), m_nMax(100), m_nOrientation(0), m_bStepButtons(0),
      m_bPlainTrack(0), m_bPlainFill(0), m_bShowValueText(0), m_bAutoHideButtons(0), m_bShowTrack(1),
      m_bShowThumb(1), m_dwLastButtonUse(0), m_bTrackStretch(0), m_bThumbRatio(0),
      m_bSwitchMode(0), m_rcTouch{0, 0, 0, 0}, m_bNotifyPendingValue(0), m_pTrackTexture(nullptr),
      m_pFillTexture(nullptr), m_fillColor{1, 1, 1, 1}, m_bNotifyOnDrag(0), m_bThumbOnlyTouch(0) {
    SetSizeWH(64, 320, FALSE);
}

CSliderGL::~CSliderGL() = default;

// Takes the parent's text object if none is set, and the track and fill textures from the skin,
// which goes on owning them. The thumb is placed last because its position depends on the size,
// orientation and thumb picture set before.
BOOL CSliderGL::Initialize(int id, CControlGL* parent, const SliderParams* params, CSkinGL* skin) {
    SetID(id);
    AttachTo(parent);
    m_pSkin = skin;
    if (!m_pTextObject && parent) m_pTextObject = parent->GetTextObject();
    int idThumb = 0;
    if (params) {
        SetSizeWH(params->width, params->height, FALSE);
        m_bStepButtons = params->stepButtons;
        m_bPlainTrack = params->plainTrack;
        m_bPlainFill = params->plainFill;
        m_bShowTrack = params->hideTrack == 0;
        m_nOrientation = params->orientation;
        m_bSwitchMode = params->switchMode;
        idThumb = params->idThumbTexture;
        if (skin) {
            // Id 0 names no picture and is not looked up, which would log a failure.
            m_pTrackTexture = params->idTrackTexture ? skin->GetTexture(params->idTrackTexture) : nullptr;
            m_pFillTexture = params->idFillTexture ? skin->GetTexture(params->idFillTexture) : nullptr;
        }
    } else {
        SetSizeWH(64, 320, FALSE);
    }
    CTextureGL* thumb = skin && idThumb ? skin->GetTexture(idThumb) : nullptr;
    m_thumb.Initialize(0, this, thumb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_thumb.SetPos(0, 0, 0, FALSE);
    if (m_bStepButtons) {
        const bool h = Horizontal(m_nOrientation);
        // Across the track a button is 24 px wider than the slider but at least 64: a vertical
        // slider 64 wide gets 88, one 30 wide gets 64. Along the track it is 64.
        const int bw = h ? 64 : (m_nWidth + 24 > 64 ? m_nWidth + 24 : 64);
        const int bh = h ? (m_nHeight + 24 > 64 ? m_nHeight + 24 : 64) : 64;
        CTextureGL* normal = skin ? skin->GetTexture(kStepButtonNormal) : nullptr;
        CTextureGL* pressed = skin ? skin->GetTexture(kStepButtonPressed) : nullptr;
        m_btnPlus.Initialize(1, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
        m_btnMinus.Initialize(2, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
        m_btnPlus.SetSizeWH(bw, bh, FALSE);
        m_btnMinus.SetSizeWH(bw, bh, FALSE);
        CTextureGL* plusIcon = skin ? skin->GetTexture(h ? kIconPlusH : kIconPlusV) : nullptr;
        CTextureGL* minusIcon = skin ? skin->GetTexture(h ? kIconMinusH : kIconMinusV) : nullptr;
        m_imgPlusIcon.Initialize(0, &m_btnPlus, plusIcon, nullptr, 0);
        m_imgMinusIcon.Initialize(0, &m_btnMinus, minusIcon, nullptr, 0);
        if (plusIcon) m_btnPlus.SetIcon(&m_imgPlusIcon, nullptr, 0.0f, 0.0f);
        if (minusIcon) m_btnMinus.SetIcon(&m_imgMinusIcon, nullptr, 0.0f, 0.0f);
    }
    PlaceThumb();
    return 1;
}

// ---- value and position ---------------------------------------------------------------------

void CSliderGL::SetRange(int minimum, int maximum) {
    // An empty or reversed range is widened to one step, so 5 to 5 becomes 5 to 6; the position
    // formulas divide by max - min.
    if (maximum <= minimum) maximum = minimum + 1;
    m_nMin = minimum;
    m_nMax = maximum;
    // The value stays inside the range; the page hears about it only from its own SetValue.
    SetValue(m_nValue, FALSE);
}

// Clamps, stores and moves the thumb, but does not call the page. The pending mark stays until a
// touch handler delivers it, and a later call with notify FALSE does not clear it.
void CSliderGL::SetValue(int value, BOOL notify) {
    if (value < m_nMin) value = m_nMin;
    if (value > m_nMax) value = m_nMax;
    if (notify && value != m_nValue) m_bNotifyPendingValue = 1;
    m_nValue = value;
    PlaceThumb();
}

void CSliderGL::StepValue(int delta) {
    // Added in 64 bits and clamped before narrowing, so a step up from 2147483647 stays there
    // instead of overflowing.
    const int64_t v = static_cast<int64_t>(m_nValue) + delta;
    SetValue(static_cast<int>(v < m_nMin ? m_nMin : (v > m_nMax ? m_nMax : v)), TRUE);
}

// The thumb's length along the track in whole pixels, with or without the scale that SetThumbRatio
// gave it.
int CSliderGL::ThumbLength(bool scaled) const {
    const bool h = Horizontal(m_nOrientation);
    const float size = static_cast<float>(h ? m_thumb.GetWidth() : m_thumb.GetHeight());
    return static_cast<int>(scaled ? size * m_fThumbScale : size);
}

// Gives the thumb's centre relative to the slider's centre. On a track 200 long with range 0 to
// 100, value 25 lies at 25 * 200 / 100 - 100 = -50. There the centre travels the full track, so
// the thumb overhangs by half at both ends.
POINT CSliderGL::ThumbPosFor(int value) const {
    // The range is never empty (SetRange keeps max > min); 64-bit products cannot overflow.
    const int64_t range = static_cast<int64_t>(m_nMax) - m_nMin;
    const int64_t w = m_nWidth, h = m_nHeight;
    const bool fromMin = m_nOrientation == 1 || m_nOrientation == 3;
    const int64_t v = fromMin ? static_cast<int64_t>(value) - m_nMin : value;
    POINT p{0, 0};
    if (Horizontal(m_nOrientation)) {
        if (m_bSwitchMode && m_nOrientation == 0) {
            // The travel is shortened by the thumb's length to keep it inside the track. For a
            // thumb of 40 on a track of 200, value 0 gives 20 - 100 = -80, and the thumb covers
            // -100 to -60.
            const int64_t t = ThumbLength(false);
            p.x = static_cast<LONG>(v * (w - t) / range + t / 2 - w / 2);
        } else if (m_bThumbRatio) {
            const int64_t t = ThumbLength(true);
            p.x = static_cast<LONG>(v * (w - t) / range + t / 2 - w / 2);
        } else {
            p.x = static_cast<LONG>(v * w / range - w / 2);
        }
    } else {
        if (m_bThumbRatio) {
            const int64_t t = ThumbLength(true);
            p.y = static_cast<LONG>(v * (h - t) / range + t / 2 - h / 2);
        } else {
            p.y = static_cast<LONG>(v * h / range - h / 2);
        }
    }
    return p;
}

// The way back from a screen point to a value. With orientation 0, range 0 to 100, width 200 and t
// = 40, a touch 60 px from the left edge gives (60 - 20) * 100 / 160 = 25. The result may lie
// outside the range and is clamped by SetValue; on false, value is left untouched.
bool CSliderGL::ValueFromPoint(POINT pt, int* value) const {
    const float R = static_cast<float>(static_cast<int64_t>(m_nMax) - m_nMin);
    const float L = static_cast<float>(m_rcScreen.left), B = static_cast<float>(m_rcScreen.bottom);
    const float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
    const float x = static_cast<float>(pt.x), y = static_cast<float>(pt.y);
    const bool plain = m_pTrackTexture && m_thumb.HasImage();
    // With a track texture and a thumb picture the full track counts, otherwise the thumb's length
    // is taken off.
    const float t = plain ? 0.0f : static_cast<float>(ThumbLength(true));
    float numerator = 0.0f, length = 0.0f;
    switch (m_nOrientation) {
    case 0:
        numerator = x - t / 2 - L;
        length = w - t;
        break;
    case 1:
        // Measured from the centre: for -50 to 50 on a track 200 wide and t = 0, a touch 150 px
        // from the left gives 50 * 100 / 200 = 25.
        numerator = x - w / 2 - L;
        length = w - t;
        break;
    case 2:
        // Screen y grows downwards while the value grows upwards, so the distance is taken from
        // the bottom edge.
        numerator = B - t / 2 - y;
        length = h - t;
        break;
    case 3:
        numerator = B - h / 2 - y;
        length = h - t;
        break;
    default:
        return false;
    }
    // A slider without length (zero size, or a thumb as long as the track) has no value to give.
    if (!(length > 0.0f)) return false;
    const float f = R * numerator / length;
    // Far outside the track: clamped first so that the conversion stays defined.
    const float c = f < -2.0e9f ? -2.0e9f : (f > 2.0e9f ? 2.0e9f : f);
    const int r = RoundFloat(c);
    *value = r;
    return true;
}

// The thumb stores its own position, so this has to run after a change of value, size or scale.
void CSliderGL::PlaceThumb() {
    const POINT p = ThumbPosFor(m_nValue);
    m_thumb.SetPos(static_cast<float>(p.x), static_cast<float>(p.y), 0.0f, FALSE);
}

// Makes the thumb cover a share of the track, as a scroll bar does. A thumb picture 40 wide on a
// track of 200 with ratio 0.5 gets scale 200 * 0.5 / 40 = 2.5 and is 100 long. Only the direction
// along the track is scaled.
void CSliderGL::SetThumbRatio(float ratio, BOOL minimum) {
    // With minimum set, a ratio of 0.05 becomes 0.15, so the thumb can't shrink to a sliver. The
    // upper limit of 1 keeps it from outgrowing the track.
    if (minimum && ratio < 0.15f) ratio = 0.15f;
    if (ratio > 1.0f) ratio = 1.0f;
    m_bThumbRatio = 1;
    if (Horizontal(m_nOrientation)) {
        const int tw = m_thumb.GetWidth();
        // A thumb without width keeps scale 1 rather than dividing by zero.
        m_fThumbScale = tw > 0 ? static_cast<float>(m_nWidth) * ratio / static_cast<float>(tw) : 1.0f;
        m_thumb.SetScale(m_fThumbScale, 1.0f, 1.0f, FALSE);
    } else {
        const int th = m_thumb.GetHeight();
        m_fThumbScale = th > 0 ? static_cast<float>(m_nHeight) * ratio / static_cast<float>(th) : 1.0f;
        m_thumb.SetScale(1.0f, m_fThumbScale, 1.0f, FALSE);
    }
    PlaceThumb();
}

void CSliderGL::SetFillColor(const GLfloat* rgba) {
    if (rgba) std::memcpy(m_fillColor, rgba, sizeof(m_fillColor));
}

void CSliderGL::ShowStepButtons(BOOL show) {
    m_btnPlus.Show(show, FALSE);
    m_btnMinus.Show(show, FALSE);
}

void CSliderGL::SetAutoHideButtons(BOOL flag) {
    // While this is on, a touch shows the buttons and DrawStepButtons hides them again after
    // kAutoHideMs without use.
    m_bAutoHideButtons = flag;
    if (m_bStepButtons) ShowStepButtons(flag ? FALSE : TRUE);
}

void CSliderGL::SetPos(float x, float y, float z, BOOL animate) {
    const bool h = Horizontal(m_nOrientation);
    // A horizontal slider with step buttons is moved 64 px to the left of the x it was given.
    CObjectGL::SetPos(h && m_bStepButtons ? x - 64.0f : x, y, z, animate);
    m_rcTouch = m_rcScreen;
    if (!m_bSwitchMode) {
        // Widens the touch area beyond the thin track: 6 px past the ends, and 32 px above and
        // below a horizontal slider or 16 px beside a vertical one. A switch keeps its exact
        // rectangle.
        const LONG dx = h ? 6 : 16, dy = h ? 32 : 6;
        m_rcTouch.left -= dx;
        m_rcTouch.right += dx;
        m_rcTouch.top -= dy;
        m_rcTouch.bottom += dy;
    }
    if (m_bStepButtons) {
        if (h) {
            // For a slider 300 wide and a button 64 wide, bx is 150 + 32 + 6 = 188. The button
            // then begins at 156, where the touch area widened by 6 px ends, so the two do not
            // overlap.
            const float bx = static_cast<float>(m_nWidth / 2 + m_btnPlus.GetWidth() / 2 + 6);
            m_btnPlus.SetPos(bx, 0.0f, 0.0f, FALSE);
            m_btnMinus.SetPos(-bx, 0.0f, 0.0f, FALSE);
        } else {
            const float by = static_cast<float>(m_nHeight / 2 + m_btnPlus.GetHeight() / 2 + 8);
            m_btnPlus.SetPos(0.0f, by, 0.0f, FALSE);
            m_btnMinus.SetPos(0.0f, -by, 0.0f, FALSE);
        }
    }
    PlaceThumb();
}

// ---- state ----------------------------------------------------------------------------------

void CSliderGL::SetEnable(BOOL enabled) {
    CControlGL::SetEnable(enabled);
    // Half luminance dims the track, and DrawThumb passes it on to the thumb picture.
    m_fLuminance = enabled ? 1.0f : 0.5f;
    m_thumb.SetEnable(enabled);
}

BOOL CSliderGL::HitTest(POINT pt) {
    if (!m_bShown || !m_bEnabled) return FALSE;
    // Thumb-only mode shuts out the track area, but the step buttons and the thumb still count.
    if (!m_bThumbOnlyTouch && PointInRectGL(m_rcTouch, pt)) return TRUE;
    if (m_bStepButtons && (m_btnPlus.HitTest(pt) || m_btnMinus.HitTest(pt))) return TRUE;
    return m_thumb.HasImage() && m_thumb.HitTest(pt);
}

BOOL CSliderGL::IsAnimationDone() {
    BOOL done = TRUE;
    if (m_bShown && m_bEnabled) {
        done = CControlGL::IsAnimationDone() && m_thumb.IsAnimationDone();
        // A pressed step button counts as unfinished, because its repeated steps are made while
        // drawing and need further frames.
        if (done && m_bStepButtons)
            done = m_btnPlus.IsAnimationDone() && m_btnMinus.IsAnimationDone() && !m_btnPlus.IsPressed() &&
                   !m_btnMinus.IsPressed();
    }
    m_bAnimationDone = done;
    return done;
}

// ---- touch ----------------------------------------------------------------------------------

BOOL CSliderGL::OnTouchDown(POINT pt) {
    BOOL taken = FALSE;
    if (m_bShown && m_bEnabled &&
        ((!m_bThumbOnlyTouch && PointInRectGL(m_rcTouch, pt)) ||
         (m_thumb.HasImage() && m_thumb.HitTest(pt)))) {
        taken = TRUE;
        m_ptTouchDown = pt;
        if (m_bStepButtons && m_bAutoHideButtons) {
            m_dwLastButtonUse = GetTickCount();
            ShowStepButtons(TRUE);
        }
        int v = 0;
        // The value jumps to the touched point at once; the page hears of it from a move or the
        // release.
        if (ValueFromPoint(pt, &v)) SetValue(v, TRUE);
        // Set for the track and thumb but not for a step button, so moves after a button press do
        // not drag the value.
        m_bPressed = 1;
        if (m_thumb.HasImage()) m_thumb.SetState(CButtonGL::STATE_PRESSED, FALSE);
    }
    if (m_bStepButtons && m_bShown && m_bEnabled) {
        if (m_btnPlus.OnTouchDown(pt)) taken = TRUE;
        if (m_btnMinus.OnTouchDown(pt)) taken = TRUE;
    }
    return taken;
}

BOOL CSliderGL::OnTouchMove(POINT pt) {
    // After a press the finger may leave the touch area; the value still follows and is clamped to
    // the range.
    if (!m_bPressed) return FALSE;
    int v = 0;
    if (ValueFromPoint(pt, &v)) SetValue(v, TRUE);
    // Notifies during the drag if asked to. A switch waits for the release, when its value settles
    // at one end.
    if (m_bNotifyOnDrag && !m_bSwitchMode && m_pfnNotify && m_bNotifyPendingValue) {
        // Cleared before the call, so a change the callback makes with notify stays marked.
        m_bNotifyPendingValue = 0;
        m_pfnNotify(m_nID, NOTIFY_VALUE_CHANGED, m_nValue, nullptr, m_pNotifyUser);
    }
    return TRUE;
}

BOOL CSliderGL::OnTouchUp(POINT pt) {
    m_thumb.SetState(CButtonGL::STATE_NORMAL, FALSE);
    const bool inside = PointInRectGL(m_rcTouch, pt);
    if (inside && m_bStepButtons && m_bAutoHideButtons) {
        m_dwLastButtonUse = GetTickCount();
        ShowStepButtons(TRUE);
    }
    if (m_bStepButtons && m_bShown && m_bEnabled) {
        // A click steps once; a hold already stepped every frame past the long press.
        const bool minusClick =
            m_btnMinus.IsPressed() && m_btnMinus.HitTest(pt) && !m_btnMinus.IsLongPressed();
        const bool plusClick = m_btnPlus.IsPressed() && m_btnPlus.HitTest(pt) && !m_btnPlus.IsLongPressed();
        m_btnPlus.OnTouchUp(pt);
        m_btnMinus.OnTouchUp(pt);
        if (minusClick || plusClick) {
            // Marks the change as pending, and the notification further down delivers it within
            // the same call.
            StepValue(minusClick ? -1 : 1);
            m_dwLastButtonUse = GetTickCount();
        }
        m_btnPlus.SetState(CButtonGL::STATE_NORMAL, FALSE);
        m_btnMinus.SetState(CButtonGL::STATE_NORMAL, FALSE);
    }
    if (m_bSwitchMode) {
        // Below the exact middle (0 of 0..1 stays 0): compared doubled, without a truncating division.
        m_nValue =
            2 * static_cast<int64_t>(m_nValue) < static_cast<int64_t>(m_nMax) + m_nMin ? m_nMin : m_nMax;
        PlaceThumb();
    }
    // Delivers what is still pending once, including steps made by a held button since it was
    // pressed.
    if (m_pfnNotify && m_bNotifyPendingValue) {
        m_bNotifyPendingValue = 0;
        m_pfnNotify(m_nID, NOTIFY_VALUE_CHANGED, m_nValue, nullptr, m_pNotifyUser);
    }
    m_bPressed = 0;
    return TRUE;
}

// ---- drawing --------------------------------------------------------------------------------

void CSliderGL::DrawTrack(const GLfloat* colour) {
    const float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
    const POINT thumb = ThumbPosFor(m_nValue);
    const float tx = static_cast<float>(thumb.x), ty = static_cast<float>(thumb.y);
    const bool horizontal = Horizontal(m_nOrientation);
    if (m_pTrackTexture) {
        if (m_bTrackStretch) {
            // The nine-patch size excludes the 6 px corners, so 12 is taken off: a track of 200
            // has a middle of 188.
            DrawTextureNinePatch(m_pTrackTexture, 0, 0, w - 12, h - 12, 6, colour, TRUE, GL_MODULATE, TRUE);
        } else {
            float s = 0, t = 0;
            PictureExtent(m_pTrackTexture, &s, &t);
            DrawTexturedQuad(m_pTrackTexture, 0, 0, w, h, s, t, colour);
        }
        // A switch at 0 shows the bare track.
        if (m_pFillTexture && (!m_bSwitchMode || m_nValue != 0)) {
            if (m_nOrientation == 0 || m_nOrientation == 2) {
                // From the track's start (left or bottom) to the thumb's centre.
                const float len = horizontal ? tx + w / 2 : ty + h / 2;
                if (len > 0) {
                    // With w = 200 and the thumb at -50, len is 50 and the quad's centre is -100 +
                    // 25 = -75, so the fill covers -100 to -50.
                    const float cx = horizontal ? -w / 2 + len / 2 : 0,
                                cy = horizontal ? 0 : -h / 2 + len / 2;
                    if (m_bTrackStretch) {
                        DrawTextureNinePatch(m_pFillTexture, cx, cy, horizontal ? len - 12 : w - 12,
                                             horizontal ? h - 12 : len - 12, 6, colour, TRUE, GL_MODULATE,
                                             TRUE);
                    } else {
                        float s = 0, t = 0;
                        PictureExtent(m_pFillTexture, &s, &t);
                        // The texture range shrinks with the length, so the fill picture is
                        // uncovered rather than squeezed: a length of 50 out of 200 shows its left
                        // quarter.
                        if (horizontal)
                            DrawTexturedQuad(m_pFillTexture, cx, cy, len, h, w > 0 ? s * len / w : 0, t,
                                             colour);
                        else
                            DrawTexturedQuad(m_pFillTexture, cx, cy, w, len, s, h > 0 ? t * len / h : 0,
                                             colour);
                    }
                }
            } else {
                // From the centre to the thumb's centre, 6 px corners beyond both ends.
                const float d = horizontal ? tx : ty;
                const float len = d < 0 ? -d : d;
                // Placed halfway between the centre and the thumb: a thumb at 50 gives a middle
                // part 50 long centred at 25, and one at -50 mirrors it.
                DrawTextureNinePatch(m_pFillTexture, horizontal ? d / 2 : 0, horizontal ? 0 : d / 2,
                                     horizontal ? len : w - 12, horizontal ? h - 12 : len, 6, colour, TRUE,
                                     GL_MODULATE, TRUE);
            }
        }
        return;
    }
    // Without a track texture, a disabled slider or one without the plain style draws no track.
    if (!m_bPlainTrack || !m_bEnabled) return;
    const GLfloat bar[4] = {0.34f, 0.71f, 0.64f, m_fAlpha};
    DrawColorRect(0, 0, w + 10, h + 10, bar);
    if (m_bPlainFill) {
        const GLfloat fill[4] = {0.17f, 0.24f, 0.31f, m_fAlpha};
        if (horizontal) {
            // The plain bar sticks out 5 px on each side, and the fill starts at that outer edge:
            // for w = 200 and the thumb at -50 it is 55 long and covers -105 to -50.
            const float len = tx + w / 2 + 5;
            if (len > 0) DrawColorRect(-w / 2 - 5 + len / 2, 0, len, h + 10, fill);
        } else {
            const float len = ty + h / 2 + 5;
            if (len > 0) DrawColorRect(0, -h / 2 - 5 + len / 2, w + 10, len, fill);
        }
    }
    DrawShadowFrame(1, 0, 0, w, h, 12, colour, FALSE, GL_MODULATE);
}

void CSliderGL::DrawThumb(const GLfloat* colour) {
    if (m_thumb.HasImage()) {
        // The thumb is a separate object, so the slider's luminance and alpha are handed over
        // before each draw.
        m_thumb.SetLuminance(m_fLuminance);
        m_thumb.SetAlpha(m_fAlpha, FALSE);
        m_thumb.Render();
        return;
    }
    // Without a picture the thumb is a frame of its scaled size, tinted while the slider is
    // pressed.
    SIZE s{};
    m_thumb.GetScaledSize(&s);
    static const GLfloat kPressed[4] = {0.0f, 0.6f, 0.6f, 1.0f};
    DrawShadowFrame(2, m_thumb.GetPosX(), m_thumb.GetPosY(), static_cast<float>(s.cx - 2),
                    static_cast<float>(s.cy - 2), 8, m_bPressed ? kPressed : colour, TRUE, GL_MODULATE);
}

void CSliderGL::DrawValueText() {
    CTextGL* t = m_pTextObject;
    if (!t || !t->IsReady()) return;
    // The longest int, -2147483648, takes 11 units and the closing zero, so 16 are enough.
    WCHAR text[16];
    wsprintf(text, u"%d", m_nValue);
    // The text object may be shared with the parent, so its parent, scale, colour, alpha and
    // luminance are set again for each draw.
    t->SetParent(this);
    t->SetTextScale(0.4f, 0.4f);
    t->SetText(text);
    int ew = 0, eh = 0;
    // Measured after the scale and text are set; half the extent then centres the number on the
    // thumb.
    t->GetTextExtent(&ew, &eh);
    const float y = Horizontal(m_nOrientation) ? 0.0f : m_thumb.GetPosY();
    t->SetPos(m_thumb.GetPosX() - static_cast<float>(ew / 2), y + static_cast<float>(eh / 2), 0, FALSE);
    t->SetColor(m_fillColor, FALSE);
    t->SetAlpha(1.0f, FALSE);
    t->SetLuminance(1.0f);
    t->Render();
}

void CSliderGL::DrawStepButtons() {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 it is
    // 10 ms.
    if (m_bAutoHideButtons && now - m_dwLastButtonUse > kAutoHideMs) ShowStepButtons(FALSE);
    for (CButtonGL* b : {&m_btnPlus, &m_btnMinus}) {
        b->SetAlpha(m_fAlpha, FALSE);
        b->SetEnable(m_bEnabled);
        b->Render();
    }
    // A held button steps every frame once its long press is reached.
    if (m_btnPlus.GetState() == CButtonGL::STATE_PRESSED && m_btnPlus.IsLongPressed()) {
        // The repeat rate follows the frame rate. The page is not called from here; the change
        // stays pending until OnTouchUp.
        StepValue(1);
        m_dwLastButtonUse = now;
    }
    if (m_btnMinus.GetState() == CButtonGL::STATE_PRESSED && m_btnMinus.IsLongPressed()) {
        StepValue(-1);
        m_dwLastButtonUse = now;
    }
}

void CSliderGL::Render() {
    if (!m_bEnabled) m_fLuminance = 0.5f;
    const float lum = m_fLuminance;
    glPushMatrix();
    ApplyTransform();
    const GLfloat colour[4] = {lum, lum, lum, m_fAlpha};
    if (m_bInView && m_bShown && IsOnScreen()) {
        // Drawn from back to front: with the depth test off, what comes later covers what came
        // before.
        if (m_bShowTrack) DrawTrack(colour);
        if (m_bShowThumb) DrawThumb(colour);
        if (m_bShowValueText) DrawValueText();
        if (m_bStepButtons) DrawStepButtons();
    }
    // Stands outside the visibility test, so a hidden or off-screen slider ends its rendering the
    // same way after the matrix push.
    EndRender();
}
