/*
 * Draws one row of a scrolling list and turns touches on it into highlight and icon states.
 * Setters only store texts, fonts, colours, offsets and icon pointers; Render then works out the
 * layout afresh on each draw, in coordinates whose origin is the middle of the row, with y
 * upwards. OnTouchDown decides between pressing the right icon and highlighting the row, and
 * OnTouchUp undoes either. The name, sub text and value text are drawn one after another through a
 * single text object, so each block has to set its full state again before drawing.
 */
#include "gl/ListItemGL.h"

#include <cstring>
#include <initializer_list>

#include "gl/TextGL.h"
#include "gl/TextureGL.h"

namespace {

void CopyColour(GLfloat* dst, const GLfloat* src) {
    std::memcpy(dst, src, 4 * sizeof(GLfloat));
}

// A copy of at most CListItemGL::kMaxText characters; null empties.
void AssignBounded(CWString& s, const WCHAR* text) {
    if (!text) {
        s.Assign(nullptr);
        return;
    }
    // One place more than the limit holds the terminator. The loop tests the count before reading
    // text[n], so a longer or unterminated source is read for no more than kMaxText characters.
    WCHAR buffer[CListItemGL::kMaxText + 1];
    int n = 0;
    while (n < CListItemGL::kMaxText && text[n]) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    s.Assign(buffer);
}

// Vertex data of DrawLine, shared by all rows. It has static storage because glVertexPointer keeps
// only the address, and DrawLine leaves the vertex array enabled with that address set after it
// returns.
GLfloat s_line[4];

} // namespace

CListItemGL::CListItemGL(const WCHAR* name, const WCHAR* valueText, const WCHAR* subText, float nameOffset)
    : m_fLeftOffsetX(0), m_fLeftOffsetY(0), m_fRightOffsetX(0), m_fRightOffsetY(0), m_pLeftIcon(nullptr),
      m_pRightIcon(nullptr), m_pLeftIcon2(nullptr), m_pRightUnchecked(nullptr), m_pRightChecked(nullptr),
      m_pAttached(nullptr), m_nIndex(0), m_bHasIcon(0), m_bSelected(0),
      m_bDividers(0), m_secondSize{0, 0}, m_size{0, 0}, m_bOwnsIcon(0), m_nAlignMode(1), m_bShowValueText(1),
      m_dwSortKey(0), m_bSortGroup(0), m_pNormalTexture(nullptr), m_pSelectedTexture(nullptr),
      m_pPressedTexture(nullptr), m_nRightMargin(0), m_fBackgroundOffset(0), m_nNameSize(28),
      m_nValueSize(24), m_nSubSize(20), m_fNameOffset(nameOffset), m_fValueOffset(0), m_fSubOffset(0),
      m_bCustomColors(0), m_normalColor{1, 1, 1, 1}, m_selectedColor{1, 0, 0, 1}, m_pressedColor{1, 0, 0, 1},
      m_nUserData(-1), m_bRightIconPressed(0), m_bPressHighlight(0), m_bChecked(0), m_bHighlightEnabled(1),
      m_bTextClip(1), m_bGlow(0), m_fIconScaleX(1.0f), m_fIconScaleY(1.0f) {
    AssignBounded(m_strName, name);
    AssignBounded(m_strValueText, valueText);
    AssignBounded(m_strSubText, subText);
}

// Deletes the left icon only when the row created it itself, in SetIconFromPixels or
// SetIconFromFile. Icons passed to SetIcons and SetRightIcons, and the attached control, are not
// deleted here.
CListItemGL::~CListItemGL() {
    if (m_bOwnsIcon) delete m_pLeftIcon;
}

// A row counts as still while neither it nor its attached control is moving.
BOOL CListItemGL::IsAnimationDone() {
    if (!CControlGL::IsAnimationDone()) return FALSE;
    return m_pAttached ? m_pAttached->IsAnimationDone() : TRUE;
}

BOOL CListItemGL::Initialize(int key, SIZE size, SIZE secondSize, int rightMargin, CControlGL* parent,
                             CSkinGL* skin) {
    SetID(key);
    m_size = size;
    m_secondSize = secondSize;
    m_nRightMargin = rightMargin;
    // The list box keeps its rows in its own list: a row only links to its box (see CListBoxGL).
    SetParent(parent);
    m_pSkin = skin;
    SetSizeWH(size.cx, size.cy, FALSE);
    SetPos(0, 0, 0, FALSE);
    // Has to follow the sizing above, because the icon positions are worked out from m_nWidth.
    PlaceIcons();
    return 1;
}

float CListItemGL::IconWidth(CImageGL* icon) const {
    if (!icon) return 0.0f;
    SIZE s{};
    icon->GetScaledSize(&s);
    return static_cast<float>(s.cx);
}

void CListItemGL::PlaceIcons() {
    // The left edge is at -W/2 and an icon is placed by its middle: with W = 480, an icon 64 wide
    // and no offset, x is 32 - 240 = -208. These positions hold until the first draw, as Render
    // places the icons it shows again.
    const float W = static_cast<float>(m_nWidth);
    for (CImageGL* icon : {m_pLeftIcon, m_pLeftIcon2})
        if (icon) icon->SetPos(IconWidth(icon) / 2 - W / 2 + m_fLeftOffsetX, m_fLeftOffsetY, 0, FALSE);
    if (m_pRightIcon)
        m_pRightIcon->SetPos(W / 2 - IconWidth(m_pRightIcon) / 2 - 18 - m_fRightOffsetX, m_fRightOffsetY, 0,
                             FALSE);
}

// ---- configuration ----------------------------------------------------------------------------

void CListItemGL::SetIcons(CImageGL* left, CImageGL* secondLeft, float xOffset, float yOffset) {
    // An icon the row created goes before the pointer is replaced, so left must not be that same
    // icon. Clearing m_bOwnsIcon afterwards leaves the new images with the caller.
    if (m_bOwnsIcon) delete m_pLeftIcon;
    m_pLeftIcon = left;
    m_pLeftIcon2 = secondLeft;
    m_fLeftOffsetX = xOffset;
    m_fLeftOffsetY = yOffset;
    m_bHasIcon = 1;
    m_bOwnsIcon = 0;
}

BOOL CListItemGL::SetIconFromPixels(const ListIconPixels& pixels) {
    // Unusable input is refused before anything changes, so the present icon stays. Past this
    // point the old icon is gone even when the upload fails and FALSE is returned. The second left
    // icon is kept either way.
    if (!pixels.pixels || pixels.width <= 0 || pixels.height <= 0) return FALSE;
    if (m_bOwnsIcon) delete m_pLeftIcon;
    m_pLeftIcon = new CImageGL;
    m_bOwnsIcon = 1;
    m_bHasIcon = 1;
    const BOOL ok = m_pLeftIcon->InitializeFromPixels(0, nullptr, pixels.pixels, 2, 0, pixels.width,
                                                      pixels.height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    // Rows arrive top first: turned over about x.
    m_pLeftIcon->SetBaseTransform(Transform{1, 1, 1, -180.0f, 0, 0, 0, 0, 0});
    return ok;
}

BOOL CListItemGL::SetIconFromFile(const WCHAR* path, int width, int height) {
    // The old icon is given up before the file is read; a failed load returns FALSE and leaves the
    // new image object in place.
    if (m_bOwnsIcon) delete m_pLeftIcon;
    m_pLeftIcon = new CImageGL;
    m_bOwnsIcon = 1;
    m_bHasIcon = 1;
    const BOOL ok = m_pLeftIcon->InitializeFromFile(0, nullptr, path, width, height, nullptr);
    m_pLeftIcon->SetBaseTransform(Transform{1, 1, 1, -180.0f, 0, 0, 0, 0, 0});
    return ok;
}

void CListItemGL::SetIconScale(float sx, float sy) {
    m_fIconScaleX = sx;
    m_fIconScaleY = sy;
}

void CListItemGL::SetRightIcons(CImageGL* unchecked, CImageGL* checked, float xOffset, float yOffset) {
    m_pRightUnchecked = unchecked;
    m_pRightChecked = checked;
    m_fRightOffsetX = xOffset;
    m_fRightOffsetY = yOffset;
    // Without a checked image, a checked row shows the unchecked one.
    m_pRightIcon = m_bChecked && checked ? checked : unchecked;
}

void CListItemGL::SetChecked(BOOL checked) {
    m_bChecked = checked;
    // While the icon is held down it shows its pressed look, so only the flag changes here;
    // OnTouchUp then picks the image from the new flag.
    if (!m_bRightIconPressed)
        m_pRightIcon = m_bChecked && m_pRightChecked ? m_pRightChecked : m_pRightUnchecked;
}

void CListItemGL::SetName(const WCHAR* text) {
    AssignBounded(m_strName, text);
}

void CListItemGL::SetSubText(const WCHAR* text) {
    AssignBounded(m_strSubText, text);
}

void CListItemGL::SetFontSizes(int name, int value, int sub) {
    // Zero keeps the name size, and derives the other two from it, truncated: a name size of 28
    // gives 23 for the value and 19 for the sub text.
    if (name) m_nNameSize = name;
    m_nValueSize = value ? value : static_cast<int>(0.85f * static_cast<float>(m_nNameSize));
    m_nSubSize = sub ? sub : static_cast<int>(0.7f * static_cast<float>(m_nNameSize));
}

void CListItemGL::SetTextOffsets(float name, float value, float sub) {
    m_fNameOffset = name;
    m_fValueOffset = value;
    m_fSubOffset = sub;
}

void CListItemGL::AddTextOffsets(float name, float value, float sub) {
    m_fNameOffset += name;
    m_fValueOffset += value;
    m_fSubOffset += sub;
}

void CListItemGL::SetTextColors(const GLfloat* normal, const GLfloat* selected, const GLfloat* pressed) {
    // A null colour keeps the current one, except that a missing pressed colour follows selected
    // when that is given.
    if (normal) CopyColour(m_normalColor, normal);
    if (selected) CopyColour(m_selectedColor, selected);
    if (pressed)
        CopyColour(m_pressedColor, pressed);
    else if (selected)
        CopyColour(m_pressedColor, selected);
    m_bCustomColors = 1;
}

// ---- touch ------------------------------------------------------------------------------------

BOOL CListItemGL::IsHit(POINT pt) {
    // Turning the highlight off also makes the row unhittable, not just unlit.
    return m_bHighlightEnabled && PointInRectGL(m_rcScreen, pt) && m_bShown && m_bEnabled;
}

BOOL CListItemGL::IsRightIconHit(POINT pt) {
    // An attached control replaces the icon area completely: its own hit test decides, even if
    // right icons are set.
    if (m_pAttached) return m_pAttached->HitTest(pt);
    if (!m_pRightUnchecked) return FALSE;
    // The touch area is wider than the icon and spans the full row height. With a right margin of
    // 16 and an offset of 10 it covers the last 96 pixels before the right edge.
    const LONG area = static_cast<LONG>(static_cast<float>(m_nRightMargin + 70) + m_fRightOffsetX);
    return PointInRectGL(m_rcScreen, pt) && pt.x >= m_rcScreen.right - area;
}

BOOL CListItemGL::OnTouchDown(POINT pt) {
    if (IsRightIconHit(pt)) {
        // The pressed look is the other state's image.
        CImageGL* other = m_bChecked ? m_pRightUnchecked : m_pRightChecked;
        if (other) m_pRightIcon = other;
        m_bRightIconPressed = 1;
    }
    const BOOL hit = IsHit(pt);
    // A press on the right icon does not light the row, yet the return value still reports the row
    // as hit.
    if (hit && !m_bRightIconPressed) m_bPressHighlight = 1;
    return hit;
}

BOOL CListItemGL::OnTouchUp(POINT) {
    // Restores the image that matches m_bChecked. The checked state itself is not toggled here;
    // that is left to SetChecked.
    if (m_bRightIconPressed) {
        m_bRightIconPressed = 0;
        m_pRightIcon = m_bChecked && m_pRightChecked ? m_pRightChecked : m_pRightUnchecked;
    }
    m_bPressHighlight = 0;
    return TRUE;
}

// ---- drawing ----------------------------------------------------------------------------------

CImageGL* CListItemGL::GetShownLeftIcon() const {
    // The second icon stands for both selected and pressed; without one, the first serves every
    // state.
    if (!m_bHasIcon) return nullptr;
    if ((m_bSelected || m_bPressHighlight) && m_pLeftIcon2) return m_pLeftIcon2;
    return m_pLeftIcon;
}

void CListItemGL::DrawLine(float x, const GLfloat* colour) {
    const float h = static_cast<float>(m_nHeight) / 2;
    const GLfloat v[4] = {x, -h, x, h};
    std::memcpy(s_line, v, sizeof(v));
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, s_line);
    glDrawArrays(GL_LINES, 0, 2);
}

void CListItemGL::Render() {
    if (!m_bEnabled) m_fLuminance = 0.5f;
    if (!m_bShown) return;
    glPushMatrix();
    ApplyTransform();
    const float W = static_cast<float>(m_nWidth), H = static_cast<float>(m_nHeight);
    const float M = static_cast<float>(m_nRightMargin);
    const float lum = m_fLuminance, alpha = m_fAlpha;
    const GLfloat tint[4] = {lum, lum, lum, alpha};

    CTextureGL* background = nullptr;
    // Pressed wins over selected. With no pressed texture the choice falls through to the selected
    // or normal case.
    if (m_bPressHighlight && m_bHighlightEnabled && m_pPressedTexture)
        background = m_pPressedTexture;
    else if (m_bSelected && m_bHighlightEnabled)
        background = m_pSelectedTexture; // none: no background at all
    else
        background = m_pNormalTexture;
    // With W = 480, M = 20 and no offset the patch is 444 wide around x = -10, so it runs from
    // -232 to 212: 8 clear on the left, 8 + M on the right. A background offset moves only the
    // left edge inwards.
    if (background)
        DrawTextureNinePatch(background, -M / 2 + m_fBackgroundOffset / 2, 0,
                             W - M - 16 - m_fBackgroundOffset, H - 16, 8, tint, TRUE, GL_MODULATE, TRUE);

    if (m_bDividers) {
        // Texturing is off so the lines take their plain colour. A dark and a light line, one unit
        // either side of each base, look like a groove; the bases are the middle of the row and 96
        // from its left edge.
        glDisable(GL_TEXTURE_2D);
        const GLfloat black[4] = {0, 0, 0, 0.5f}, grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        for (float base : {0.0f, -W / 2 + 96}) {
            DrawLine(base - 1, black);
            DrawLine(base + 1, grey);
        }
        glEnable(GL_TEXTURE_2D);
    }

    CImageGL* left = GetShownLeftIcon();
    float iconW = 0.0f;
    if (left) {
        // Works on copies of the configured scale, so shrinking does not add up from draw to draw.
        // An icon 100 high in a row of 80 gets both factors times 0.8, which keeps its
        // proportions.
        float sx = m_fIconScaleX, sy = m_fIconScaleY;
        const float ih = static_cast<float>(left->GetHeight()) * sy;
        if (ih > H && ih > 0) {
            const float f = H / ih;
            sx *= f;
            sy *= f;
        }
        left->SetScale(sx, sy, 1.0f, FALSE);
        // Measured after SetScale, since the width must be the scaled one; the texts below start
        // from it too.
        iconW = IconWidth(left);
        left->SetPos(iconW / 2 - W / 2 + m_fLeftOffsetX, m_fLeftOffsetY, 0, FALSE);
        left->SetLuminance(lum);
        left->SetAlpha(alpha, FALSE);
        left->Render();
    }
    if (m_pRightIcon) {
        m_pRightIcon->SetPos(W / 2 - IconWidth(m_pRightIcon) / 2 - 2 - M - m_fRightOffsetX, m_fRightOffsetY,
                             0, FALSE);
        m_pRightIcon->SetLuminance(lum);
        m_pRightIcon->SetAlpha(alpha, FALSE);
        m_pRightIcon->Render();
    }
    if (m_pAttached) {
        m_pAttached->SetPos(W / 2 - static_cast<float>(m_pAttached->GetWidth()) / 2 - 25, 0, 0, FALSE);
        m_pAttached->SetLuminance(lum);
        m_pAttached->SetAlpha(alpha, FALSE);
        m_pAttached->Render();
    }

    CTextGL* t = m_pTextObject;
    if (t && t->IsReady()) {
        const bool icon = left != nullptr;
        const GLfloat* base = m_bSelected ? m_selectedColor : m_normalColor;
        if (!m_strName.IsEmpty()) {
            const GLfloat* c = m_bPressHighlight ? m_pressedColor : base;
            t->SetParent(this);
            t->SetAlpha(m_bEnabled ? alpha : 0.4f, FALSE);
            const float s = static_cast<float>(m_nNameSize) / 32.0f;
            t->SetTextScale(s, s);
            t->SetText(m_strName.GetText());
            if (m_bTextClip) {
                // Keeps the name clear of the right side. With W = 480, M = 0, an icon 64 wide and
                // an offset of 10, the limit is 342: the text starts at -166 and ends by 176, 64
                // short of the edge. Without an icon the gap is 40.
                float limit = icon ? W - M - iconW - 64 - m_fNameOffset : W - M - 40;
                if (!icon && m_nAlignMode != 2) limit -= m_fNameOffset;
                t->SetMaxWidth(1, static_cast<int>(limit));
            }
            int tw = 0, th = 0;
            // The extent is read only after scale, text and width limit are set, because the
            // position depends on it.
            t->GetTextExtent(&tw, &th);
            float x = 0;
            const float ftw = static_cast<float>(tw);
            if (icon) {
                // Mode 2 centres the name, here shifted right by the icon width; mode 3 puts it
                // against the right edge; other modes start it just after the icon.
                x = m_nAlignMode == 2   ? iconW - ftw / 2 + m_fNameOffset
                    : m_nAlignMode == 3 ? W / 2 - ftw + m_fNameOffset
                                        : iconW - W / 2 + m_fNameOffset;
            } else {
                x = m_nAlignMode == 2   ? -ftw / 2
                    : m_nAlignMode == 3 ? W / 2 - ftw + m_fNameOffset
                                        : m_fNameOffset - W / 2;
            }
            // Half the text height centres the name vertically. With a sub text it moves up to
            // share the row: for H = 80 and a height of 30, y goes from 15 to 31.
            const float y = static_cast<float>(th) / 2 + (m_strSubText.IsEmpty() ? 0.0f : H / 4 - 4);
            t->SetPos(x, y, 0, FALSE);
            t->SetColor(c, FALSE);
            t->SetLuminance(lum);
            t->Render();
            // Lifts the limit again, or the sub and value texts drawn with the same object would
            // be cut to the name's width.
            if (m_bTextClip) t->SetMaxWidth(0, 0);
        }
        if (!m_strSubText.IsEmpty()) {
            // A dimmed form of the name's colour; a press replaces it with the undimmed pressed
            // colour.
            GLfloat c[4] = {0.6f * base[0], 0.6f * base[1], 0.6f * base[2], 1.0f};
            if (m_bPressHighlight) CopyColour(c, m_pressedColor);
            const float s = static_cast<float>(m_nSubSize) / 32.0f;
            t->SetParent(this);
            t->SetAlpha(m_bEnabled ? alpha : 0.4f, FALSE);
            t->SetTextScale(s, s);
            t->SetText(m_strSubText.GetText());
            int tw = 0, th = 0;
            t->GetTextExtent(&tw, &th);
            const float x = icon ? iconW - W / 2 + m_fSubOffset : m_fSubOffset - W / 2;
            t->SetPos(x, static_cast<float>(th) / 2 - H / 4, 0, FALSE);
            t->SetColor(c, FALSE);
            t->SetLuminance(lum);
            t->Render();
        }
        if (!m_strValueText.IsEmpty() && m_bShowValueText) {
            GLfloat c[4] = {0.85f * base[0], 0.85f * base[1], 0.85f * base[2], 1.0f};
            if (m_bPressHighlight) CopyColour(c, m_pressedColor);
            const float s = static_cast<float>(m_nValueSize) / 32.0f;
            t->SetParent(this);
            t->SetAlpha(m_bEnabled ? alpha : 0.4f, FALSE);
            t->SetTextScale(s, s);
            t->SetText(m_strValueText.GetText());
            int tw = 0, th = 0;
            t->GetTextExtent(&tw, &th);
            const float ftw = static_cast<float>(tw);
            float x = 0;
            // Right-aligned, leaving room for whatever stands at the edge. With W = 480, M = 0 and
            // a text 60 wide, x is 160 on a plain row and 100 beside a right icon. An attached
            // control takes precedence over the icon and its own width is reserved.
            if (m_pAttached)
                x = W / 2 - static_cast<float>(m_pAttached->GetWidth()) - ftw - M - 20 + m_fValueOffset;
            else if (m_pRightIcon)
                x = W / 2 - ftw - M - 80 + m_fValueOffset;
            else
                x = W / 2 - ftw - M - 20 + m_fValueOffset;
            t->SetPos(x, static_cast<float>(th) / 2 - H / 4, 0, FALSE);
            t->SetColor(c, FALSE);
            t->SetLuminance(lum);
            t->Render();
        }
    }
    EndRender();
}
