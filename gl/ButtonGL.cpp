/*
 * Draws a push button and turns touches and gestures into notifications to its owner. The setters
 * mostly store the look; Render draws background, captions and icon, and also times long presses
 * and sends delayed notifications, so these depend on Render being called. Touch and gesture
 * handlers change m_nState and either notify at once or leave a pending code that RunPendingNotify
 * delivers from a later Render. The two caption strings are guarded by m_csCaption, which Render
 * holds from start to end; the other settings are written without that lock.
 */
#include "gl/ButtonGL.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"

namespace {

// Counts the characters before the terminator. s must not be null; the callers here test that
// first.
size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// An owned copy of at most CButtonGL::kMaxCaption characters in a buffer of length + 4 (at most
// 256), zero-filled so that "..." fits behind a cut caption.
WCHAR* CopyCaption(const WCHAR* text, size_t* room) {
    // A text of 10 characters gets a buffer of 14. One of 300 gets 256 and keeps 255 characters,
    // so the last element stays 0 as the terminator.
    const size_t n = Length(text);
    const size_t size = n + 4 < 256 ? n + 4 : 256;
    WCHAR* copy = new WCHAR[size]();
    const size_t keep = n < size - 1 ? n : size - 1;
    std::memcpy(copy, text, keep * sizeof(WCHAR));
    if (room) *room = size;
    return copy;
}

void CopyColour(GLfloat* dst, const GLfloat* src) {
    std::memcpy(dst, src, 4 * sizeof(GLfloat));
}

} // namespace

// The two hit area flags are inverted: m_bHitScaleOff and m_bHitRectOff start at 1, which means
// unused, and SetHitScale and SetHitRect clear them.
CButtonGL::CButtonGL()
    : m_pCaptionBackground(nullptr), m_nState(STATE_NORMAL), m_dwHeldTime(0), m_dwTouchDownTime(0),
      m_pCaption(nullptr), m_pSubCaption(nullptr), m_bShowCaption(1), m_nCaptionAlign(1),
      m_nSubCaptionAlign(5), m_fDownPosX(0), m_fDownPosY(0), m_ptDown{0, 0}, m_nCaptionSizeX(24),
      m_nCaptionSizeY(24), m_nSubCaptionSizeX(24), m_nSubCaptionSizeY(24), m_normalColor{0, 0, 0, 1},
      m_captionColor{1, 1, 1, 1}, m_captionColorPressed{1, 1, 1, 1}, m_pIcon(nullptr), m_pIcon2(nullptr),
      m_bClickAnimation(0), m_bBounceRunning(0), m_bShowBackground(1), m_bSelected(0), m_bLongPressReached(0),
      m_bPressTracking(0), m_bIconPressShift(0), m_nCaptionFontMode(1), m_nLayoutWidth(64),
      m_nLayoutHeight(64), m_fIconScaleX(1.0f), m_fIconScaleY(1.0f), m_fCaptionOffsetX(0),
      m_fCaptionOffsetY(0), m_fSubCaptionOffsetX(0), m_fSubCaptionOffsetY(0), m_fIconOffsetX(0),
      m_fIconOffsetY(0), m_fHitScaleX(1.0f), m_fHitScaleY(1.0f), m_bHitScaleOff(1),
      m_bHitRectOff(1), m_rcHit{0, 0, 0, 0}, m_bAutoRepeat(0), m_bLongPressNotify(0), m_bPressNotify(0),
      m_bReleaseNotify(0), m_bOverlayShown(0), m_nTag(0) {
    SetSizeWH(64, 64, FALSE);
    m_bEnabled = 1;
    // The state images belong to the button from the start, also those never given a texture: a
    // change of theirs is the button's (and none of a live button's counts against a still picture).
    for (CImageGL* image : {&m_imgNormal, &m_imgPressed, &m_imgSelected, &m_imgDisabled, &m_imgOverlay})
        image->SetParent(this);
    InitializeCriticalSection(&m_csCaption);
}

// Frees only the two caption copies. Icons, the text object and the caption background are
// borrowed pointers, so their owners must keep them alive for as long as the button may draw.
CButtonGL::~CButtonGL() {
    delete[] m_pCaption;
    delete[] m_pSubCaption;
    DeleteCriticalSection(&m_csCaption);
}

// Sets up the button from its state textures and takes its size from the normal one. Without a
// normal texture it returns 0, but the id, parent and text object are already set by then and the
// size stays as it was.
BOOL CButtonGL::Initialize(int id, CControlGL* parent, CTextureGL* normal, const GLfloat* normalCoords,
                           CTextureGL* pressed, const GLfloat* pressedCoords, CTextureGL* selected,
                           const GLfloat* selectedCoords, CTextureGL* disabled,
                           const GLfloat* disabledCoords) {
    SetID(id);
    AttachTo(parent);
    // Captions are drawn with the page's text object unless one was given.
    if (!m_pTextObject && parent) m_pTextObject = parent->GetTextObject();
    if (!normal) return 0;
    int w = 0, h = 0;
    if (normalCoords) {
        int pw = 0, ph = 0;
        normal->GetAllocSize(&pw, &ph);
        // The coordinates are u, v pairs, so index 4 minus 0 is the width share and 3 minus 1 the
        // height share. A span of 0.25 in a texture allocated 256 wide gives 64.
        w = static_cast<int>((normalCoords[4] - normalCoords[0]) * static_cast<float>(pw));
        h = static_cast<int>((normalCoords[3] - normalCoords[1]) * static_cast<float>(ph));
    } else {
        normal->GetSize(&w, &h);
    }
    SetSizeWH(w, h, FALSE);
    // The layout size remembers the size that fits the texture. DrawStateImage compares the
    // current size with it to decide whether the image must be stretched.
    m_nLayoutWidth = w;
    m_nLayoutHeight = h;
    const LONG W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // Places the rectangle with its lower left corner at the screen centre: on an 800 by 480
    // screen a 64 by 64 button gets left 400, top 176, right 464, bottom 240.
    m_rcLocal = RECT{W / 2, H / 2 - h, W / 2 + w, H / 2};
    m_rcScreen = m_rcLocal;
    m_imgNormal.Initialize(0, this, normal, normalCoords, 0);
    m_imgPressed.Initialize(0, this, pressed, pressedCoords, 0);
    m_imgSelected.Initialize(0, this, selected, selectedCoords, 0);
    m_imgDisabled.Initialize(0, this, disabled, disabledCoords, 0);
    return 1;
}

// ---- caption and look ------------------------------------------------------------------------------------

void CButtonGL::SetCaption(const WCHAR* text, BOOL fit, BOOL* cutOut) {
    // Render holds this lock while it draws the string and while it notifies. If Notify calls back
    // directly, a handler that sets the caption enters it a second time on the same thread, so the
    // lock has to be re-entrant.
    EnterCriticalSection(&m_csCaption);
    // The old string is kept until the end, because it is compared with the new one before it is
    // freed.
    WCHAR* const old = m_pCaption;
    m_pCaption = nullptr;
    BOOL cut = 0;
    if (text) {
        size_t room = 0;
        m_pCaption = CopyCaption(text, &room);
        if (fit && m_pTextObject) {
            // Measured at the size the caption is drawn with; the shared text object itself is
            // left alone, as another thread may be drawing with it.
            const float scaleY = static_cast<float>(m_nCaptionSizeY) / FontBase() * m_fBaseScaleY;
            const int fontSize = static_cast<int>(scaleY * 32.0f);
            size_t n = Length(m_pCaption);
            int w = 0;
            CTextGL::MeasureTextAtSize(fontSize, m_pCaption, &w, nullptr);
            // Drops one character at a time from the end until the text leaves 40 units of the
            // button width free, or until nothing is left. On a 200 wide button the text may
            // measure 160 at most, not counting the dots added below.
            while (n > 0 && m_nWidth < w + 40) {
                m_pCaption[--n] = 0;
                cut = 1;
                CTextGL::MeasureTextAtSize(fontSize, m_pCaption, &w, nullptr);
            }
            if (cut) {
                // The dots and their terminator need four elements. With a full buffer of 256 and
                // 254 characters left, n goes back to 252 so that the copy ends exactly at the
                // buffer's end.
                if (n + 4 > room) n = room - 4;
                std::memcpy(m_pCaption + n, u"...", 4 * sizeof(WCHAR));
            }
        }
    }
    // Reports only the cutting done to fit the width; a text shortened by the limit in CopyCaption
    // does not set it.
    if (cutOut) *cutOut = cut;
    // Contents are compared, not pointers, so setting an equal text again does not mark the button
    // as changed.
    const bool same = (!old && !m_pCaption) ||
                      (old && m_pCaption && std::u16string_view(old) == std::u16string_view(m_pCaption));
    delete[] old;
    LeaveCriticalSection(&m_csCaption);
    if (!same) NoteChanged();
}

void CButtonGL::SetSubCaption(const WCHAR* text) {
    EnterCriticalSection(&m_csCaption);
    delete[] m_pSubCaption;
    m_pSubCaption = text ? CopyCaption(text, nullptr) : nullptr;
    LeaveCriticalSection(&m_csCaption);
    NoteChanged();
}

// A y of 0 means the same as x. The sub-caption size is reset to eight tenths of x as well, 24
// giving 19 in whole numbers, so SetSubCaptionSize has to be called after this to have an effect.
void CButtonGL::SetCaptionSize(int x, int y) {
    NoteChanged();
    m_nCaptionSizeX = x;
    m_nCaptionSizeY = y ? y : x;
    m_nSubCaptionSizeX = m_nSubCaptionSizeY = 8 * x / 10;
}

void CButtonGL::SetSubCaptionSize(int size) {
    NoteChanged();
    m_nSubCaptionSizeX = m_nSubCaptionSizeY = size;
}

void CButtonGL::SetCaptionAlign(int code, float offsetX, float offsetY) {
    NoteChanged();
    m_nCaptionAlign = code;
    m_fCaptionOffsetX = offsetX;
    m_fCaptionOffsetY = offsetY;
}

void CButtonGL::SetSubCaptionAlign(int code, float offsetX, float offsetY) {
    NoteChanged();
    m_nSubCaptionAlign = code;
    m_fSubCaptionOffsetX = offsetX;
    m_fSubCaptionOffsetY = offsetY;
}

// Without a second colour the caption looks the same in all states. A null first colour leaves
// both as they are.
void CButtonGL::SetCaptionColor(const GLfloat* normal, const GLfloat* pressedSelected) {
    if (!normal) return;
    NoteChanged();
    CopyColour(m_captionColor, normal);
    CopyColour(m_captionColorPressed, pressedSelected ? pressedSelected : normal);
}

// This colour has two uses: it fills the frame of a button without a normal image, and SetState
// puts it back on the normal image when the button returns to normal.
void CButtonGL::SetNormalColor(const GLfloat* colour) {
    if (!colour) return;
    NoteChanged();
    CopyColour(m_normalColor, colour);
}

void CButtonGL::MoveIcons(float x, float y) {
    if (m_pIcon) m_pIcon->SetPos(x, y, 0.0f, FALSE);
    if (m_pIcon2) m_pIcon2->SetPos(x, y, 0.0f, FALSE);
}

void CButtonGL::SetIconPos(float x, float y) {
    NoteChanged();
    m_fIconOffsetX = x;
    m_fIconOffsetY = y;
    MoveIcons(x, y);
}

void CButtonGL::SetIcon(CImageGL* icon, CImageGL* icon2, float x, float y) {
    NoteChanged();
    m_pIcon = icon;
    m_pIcon2 = icon2;
    // An offset of 0, 0 stands for "keep the present one", so an icon can be exchanged without
    // moving it. To move it to 0, 0, use SetIconPos.
    if (x != 0.0f || y != 0.0f) {
        m_fIconOffsetX = x;
        m_fIconOffsetY = y;
    }
    MoveIcons(m_fIconOffsetX, m_fIconOffsetY);
}

void CButtonGL::SetHitScale(float x, float y) {
    m_fHitScaleX = x;
    m_fHitScaleY = y;
    m_bHitScaleOff = 0;
}

// The rectangle is copied and replaces the button's own area in HitTest, where it also takes
// precedence over the hit scale and the hit offset.
void CButtonGL::SetHitRect(const RECT* rect) {
    if (!rect) return;
    m_rcHit = *rect;
    m_bHitRectOff = 0;
}

void CButtonGL::SetOverlayImage(BOOL show, CTextureGL* texture, int width, int height) {
    NoteChanged();
    // The texture is taken only once, on the first call that shows the overlay. Later calls change
    // nothing but the flag, even if they bring another texture or size.
    if (show && !m_bOverlayShown && texture && !m_imgOverlay.GetTexture()) {
        m_imgOverlay.Initialize(0, this, texture, nullptr, 0);
        int pw = 0, ph = 0;
        texture->GetAllocSize(&pw, &ph);
        // Scales from the allocated texture size to the wanted one, 128 wanted from 64 allocated
        // giving 2.0. A zero on either side leaves the scale at 1.0 and avoids a division by zero.
        const float sx = width && pw ? static_cast<float>(width) / static_cast<float>(pw) : 1.0f;
        const float sy = height && ph ? static_cast<float>(height) / static_cast<float>(ph) : 1.0f;
        m_imgOverlay.SetScale(sx, sy, 1.0f, FALSE);
        // The image stays hidden until OnTouchDown shows it; m_bOverlayShown only permits it.
        m_imgOverlay.Show(0, FALSE);
    }
    m_bOverlayShown = show;
}

// ---- state
// -------------------------------------------------------------------------------------------------

void CButtonGL::JumpToPressedScale() {
    // Stands in for a pressed image: the button grows by a fixed 0.2 over its base scale, so 1.0
    // becomes 1.2. ReturnToBaseScale undoes it.
    Transform t = m_tfCurrent;
    t.sx = m_fBaseScaleX + 0.2f;
    t.sy = m_fBaseScaleY + 0.2f;
    SetTransform(t);
}

void CButtonGL::ReturnToBaseScale(BOOL animate) {
    Transform t = m_tfTarget;
    t.sx = m_fBaseScaleX;
    t.sy = m_fBaseScaleY;
    t.sz = m_fBaseScaleZ;
    if (animate)
        AnimateTransformTo(t);
    else
        SetTransform(t);
}

// Builds 11 keys that rise in even steps to the peak at key 5 and fall back. Peak 1.2 with step
// 0.04 runs from 1.0 up to 1.2 and back to 1.0; for the path to start and end at the base scale,
// peak minus five steps must be 1.
void CButtonGL::LoadBounce(float peak, float step, bool scaleY) {
    Transform keys[11];
    for (int i = 0; i < 11; ++i) {
        const float f = peak - step * static_cast<float>(std::abs(i - 5));
        keys[i] = Transform{f * m_fBaseScaleX,
                            scaleY ? f * m_fBaseScaleY : m_fBaseScaleY,
                            m_fBaseScaleZ,
                            m_tfBase.rx,
                            m_tfBase.ry,
                            m_tfBase.rz,
                            m_fPosX,
                            m_fPosY,
                            0.0f};
    }
    LoadAnimatePath(keys, 11, TRUE);
    // Makes RunPendingNotify wait for the end of the transform instead of its short time limit.
    m_bBounceRunning = 1;
}

void CButtonGL::SetState(int state, BOOL animate) {
    // While m_bPressed is set a change to normal is refused, so a caller cannot reset the look
    // under the finger. OnTouchUp clears the flag first.
    if (state == STATE_NORMAL && m_bPressed) return;
    if (state != m_nState || animate) NoteChanged();
    m_dwHeldTime = 0;
    m_nState = state;
    const bool pressedImage = m_imgPressed.HasTexture(), normalImage = m_imgNormal.HasTexture();
    switch (state) {
    case STATE_SELECTED: {
        // m_bSelected outlives m_nState during a touch: OnTouchDown changes only the state, and
        // the flag tells OnTouchUp and RunPendingNotify to go back to selected.
        m_bSelected = 1;
        if (m_imgSelected.HasTexture()) break;
        const GLfloat tint[4] = {0.4f, 0.0f, 0.0f, 1.0f};
        m_imgNormal.SetColor(tint, FALSE);
        break;
    }
    case STATE_PRESSED:
        m_bSelected = 0;
        // Size and tint replace missing images, so a button with its own pressed image, or without
        // a normal one, needs no change here.
        if (pressedImage || !normalImage) break;
        JumpToPressedScale();
        break;
    case STATE_NORMAL:
        m_bSelected = 0;
        if (pressedImage || !normalImage) break;
        m_imgNormal.SetColor(m_normalColor, FALSE);
        ReturnToBaseScale(animate);
        break;
    default:
        break;
    }
}

void CButtonGL::SetEnable(BOOL enabled) {
    if ((enabled ? 1 : 0) == (m_bEnabled ? 1 : 0)) return;
    CControlGL::SetEnable(enabled);
    m_fLuminance = enabled || m_imgDisabled.HasTexture() ? 1.0f : 0.5f;
}

void CButtonGL::Show(BOOL shown, BOOL animate) {
    CObjectGL::Show(shown, animate);
    // Drops the overlay at once, without a fade, so that it does not come back half faded when the
    // button is shown again.
    if (!shown) {
        m_imgOverlay.Show(0, FALSE);
        m_imgOverlay.SetAlpha(0.0f, FALSE);
    }
}

BOOL CButtonGL::HitTest(POINT pt) {
    RECT rc = m_rcScreen;
    if (m_nHitOffsetX || m_nHitOffsetY) {
        rc.left += m_nHitOffsetX;
        rc.right += m_nHitOffsetX;
        rc.top += m_nHitOffsetY;
        rc.bottom += m_nHitOffsetY;
    }
    // A fixed rectangle wins over the scale, and both replace or extend the plain screen area.
    if (!m_bHitRectOff) {
        rc = m_rcHit;
    } else if (!m_bHitScaleOff) {
        const float w = static_cast<float>(rc.right - rc.left), h = static_cast<float>(rc.bottom - rc.top);
        // Half of the growth goes to each side: a width of 100 with scale 1.5 gives 25 left and 25
        // right, 150 in all. A scale below 1 shrinks the area in the same way.
        const LONG gx = static_cast<LONG>((w * m_fHitScaleX - w) / 2.0f);
        const LONG gy = static_cast<LONG>((h * m_fHitScaleY - h) / 2.0f);
        rc.left -= gx;
        rc.right += gx;
        rc.top -= gy;
        rc.bottom += gy;
    }
    return PointInRectGL(rc, pt) && m_bShown && m_bEnabled;
}

BOOL CButtonGL::IsAnimationDone() {
    // Repeats are sent from Render, so a held auto-repeat button counts as still animating
    // although nothing on it moves.
    if (m_bAutoRepeat && m_pfnNotify && m_nState == STATE_PRESSED) return FALSE;
    if (!CControlGL::IsAnimationDone()) return FALSE;
    if (m_bOverlayShown && !m_imgOverlay.IsAnimationDone()) return FALSE;
    return TRUE;
}

// ---- touch
// ---------------------------------------------------------------------------------------------------

BOOL CButtonGL::OnTouchDown(POINT pt) {
    const BOOL hit = HitTest(pt);
    if (hit) {
        NoteChanged();
        // Written directly and not through SetState, which would clear m_bSelected and lose the
        // way back to the selected state.
        m_nState = STATE_PRESSED;
        m_bPressed = 1;
        m_bPressTracking = 1;
        if (!m_imgPressed.HasTexture() && m_imgNormal.HasTexture()) JumpToPressedScale();
        if (m_bOverlayShown) {
            m_imgOverlay.Show(1, FALSE);
            m_imgOverlay.SetAlpha(0.7f, FALSE);
            m_imgOverlay.SetAlpha(1.0f, TRUE);
        }
        m_dwTouchDownTime = GetTickCount();
        m_fDownPosX = m_fPosX;
        m_fDownPosY = m_fPosY;
        m_ptDown = pt;
        if (m_bIconPressShift) MoveIcons(m_fIconOffsetX + 1.0f, m_fIconOffsetY - 1.0f);
        if (m_bPressNotify && m_pfnNotify) Notify(NOTIFY_PRESS, 0, nullptr);
    }
    // Done on a miss as well, so no hold time of an earlier touch is left over.
    m_dwHeldTime = 0;
    m_bLongPressReached = 0;
    return hit;
}

BOOL CButtonGL::OnTouchUp(POINT pt) {
    // Worked out first, because it reads the state and the long press flag that are reset below. A
    // click needs the finger to lift inside the hit area, less than kClickSlop from where it came
    // down on both axes, and before the hold counted as a long press.
    const bool click = HitTest(pt) && m_nState == STATE_PRESSED && !m_bLongPressReached &&
                       std::abs(static_cast<int>(pt.x - m_ptDown.x)) < kClickSlop &&
                       std::abs(static_cast<int>(pt.y - m_ptDown.y)) < kClickSlop;
    if (m_bOverlayShown) m_imgOverlay.SetAlpha(0.0f, TRUE);
    if (m_bPressed || m_bPressTracking) NoteChanged();
    m_bPressed = 0;
    m_bPressTracking = 0;
    if (m_bIconPressShift) MoveIcons(m_fIconOffsetX, m_fIconOffsetY);
    m_dwHeldTime = 0;
    m_bLongPressReached = 0;

    // With click animation the click is only noted here. The button stays in the pressed state
    // during the bounce, and RunPendingNotify then resets it and sends the click.
    if (m_bClickAnimation && click) {
        LoadBounce(1.2f, 0.04f, false);
        m_bNotifyPending = 1;
        m_nPendingCode = NOTIFY_CLICK;
        return TRUE;
    }
    if (m_bSelected) {
        SetState(STATE_SELECTED, FALSE);
        ReturnToBaseScale(FALSE);
    }
    if (m_nState == STATE_PRESSED) {
        m_nState = STATE_NORMAL;
        AddPendingFrames(1);
    }
    if (m_bClickAnimation) {
        if (m_bReleaseNotify) Notify(NOTIFY_RELEASE, 0, nullptr);
        return TRUE;
    }
    if (!m_imgPressed.HasTexture() && m_imgNormal.HasTexture()) ReturnToBaseScale(FALSE);
    if (m_pfnNotify) {
        if (click)
            Notify(NOTIFY_CLICK, 0, nullptr);
        else if (m_bReleaseNotify)
            Notify(NOTIFY_RELEASE, 0, nullptr);
    }
    return TRUE;
}

BOOL CButtonGL::OnTouchMove(POINT) {
    return FALSE;
}

BOOL CButtonGL::OnGesture(const void* gesture) {
    if (!gesture) return FALSE;
    const DWORD id = GestureGetId(gesture);
    const POINT pt = GestureGetPoint(gesture);
    NoteChanged();
    switch (id) {
    case GID_BEGIN:
        // A new gesture cancels a notification that has not been sent yet and restarts the clock
        // that RunPendingNotify measures from.
        m_bNotifyPending = 0;
        m_nPendingCode = 0;
        m_bBounceRunning = 0;
        m_dwTouchDownTime = GetTickCount();
        return TRUE;
    case GID_END:
        return TRUE;
    case GID_HOLD:
        if (!HitTest(pt)) return FALSE;
        // Unlike a touch, this goes through SetState and so clears m_bSelected: the button ends up
        // normal afterwards unless it is selected again.
        SetState(STATE_PRESSED, FALSE);
        if (m_bClickAnimation) LoadBounce(1.5f, 0.1f, true);
        m_bNotifyPending = 1;
        m_nPendingCode = NOTIFY_LONG_PRESS;
        return TRUE;
    case GID_SELECT:
        if (!HitTest(pt)) return FALSE;
        SetState(STATE_PRESSED, FALSE);
        if (m_bClickAnimation) LoadBounce(1.5f, 0.1f, false);
        m_bNotifyPending = 1;
        m_nPendingCode = NOTIFY_CLICK;
        return TRUE;
    case GID_DOUBLESELECT:
        if (!HitTest(pt)) return FALSE;
        m_bNotifyPending = 1;
        m_nPendingCode = NOTIFY_DOUBLE_CLICK;
        return TRUE;
    default:
        // Any other gesture leaves code 0, for which RunPendingNotify resets the state and sends
        // at most a release.
        m_bNotifyPending = 1;
        m_nPendingCode = 0;
        return TRUE;
    }
}

void CButtonGL::RunPendingNotify() {
    if (!m_bNotifyPending) return;
    // With a bounce the notification waits for the transform to finish, otherwise until more than
    // 10 ms have passed since the touch or gesture began.
    const bool due = m_bBounceRunning ? IsTransformDone() != 0 : GetTickCount() - m_dwTouchDownTime > 10;
    if (!due) return;
    SetState(m_bSelected ? STATE_SELECTED : STATE_NORMAL, FALSE);
    // State and pending fields are settled before the call, so whatever a handler changes on this
    // button is not overwritten afterwards.
    const int code = m_nPendingCode;
    m_bNotifyPending = 0;
    m_nPendingCode = 0;
    if (code)
        Notify(code, 0, nullptr);
    else if (m_bReleaseNotify)
        Notify(NOTIFY_RELEASE, 0, nullptr);
}

// ---- drawing
// ---------------------------------------------------------------------------------------------------

void CButtonGL::DrawStateImage(CImageGL& image, float luminance, float alpha, const GLfloat* resizedColour,
                               float envMode) {
    // A button that no longer has its layout size is drawn as a nine-patch so that its corners
    // keep their shape. The size passed is smaller by twice the corner size of 12, 76 for a width
    // of 100. resizedColour and envMode count only on this path.
    if (m_nWidth != m_nLayoutWidth || m_nHeight != m_nLayoutHeight) {
        const GLfloat plain[4] = {luminance, luminance, luminance, alpha};
        DrawTextureNinePatch(image.GetTexture(), 0.0f, 0.0f, static_cast<float>(m_nWidth - 24),
                             static_cast<float>(m_nHeight - 24), 12.0f, resizedColour ? resizedColour : plain,
                             TRUE, envMode, TRUE);
        return;
    }
    image.SetLuminance(luminance);
    image.SetAlpha(alpha, FALSE);
    image.Render();
}

void CButtonGL::DrawBackground() {
    const float L = m_fLuminance, a = m_fAlpha;
    const float w = static_cast<float>(m_nWidth - 16), h = static_cast<float>(m_nHeight - 16);
    const GLfloat cyan[4] = {0.0f, 0.6f, 0.6f, a};
    // Each state falls back to the next best image and finally to a plain frame, so a button with
    // only a normal texture, or with none, still shows its state.
    switch (m_nState) {
    case STATE_NORMAL:
        if (m_imgNormal.HasTexture()) {
            DrawStateImage(m_imgNormal, L, a, nullptr, GL_MODULATE);
        } else {
            const GLfloat c[4] = {m_normalColor[0], m_normalColor[1], m_normalColor[2], a};
            DrawShadowFrame(2, 0.0f, 0.0f, w, h, 8.0f, c, TRUE, GL_ADD);
        }
        break;
    case STATE_PRESSED:
        if (m_imgPressed.HasTexture())
            DrawStateImage(m_imgPressed, L, a, nullptr, GL_MODULATE);
        else if (m_imgNormal.HasTexture())
            DrawStateImage(m_imgNormal, L, a, nullptr, GL_MODULATE);
        else
            DrawShadowFrame(2, 0.0f, 0.0f, w, h, 8.0f, cyan, TRUE, GL_ADD);
        break;
    case STATE_SELECTED:
        if (m_imgSelected.HasTexture()) {
            DrawStateImage(m_imgSelected, L, a, nullptr, GL_MODULATE);
        } else if (m_imgPressed.HasTexture()) {
            DrawStateImage(m_imgPressed, L, a, nullptr, GL_MODULATE);
        } else if (m_imgNormal.HasTexture()) {
            // Drawn as a nine-patch at every size, since the added tint needs a colour and mode
            // that DrawStateImage would ignore at the layout size.
            const GLfloat c[4] = {0.3f, 0.3f, 0.0f, a};
            DrawTextureNinePatch(m_imgNormal.GetTexture(), 0.0f, 0.0f, static_cast<float>(m_nWidth - 24),
                                 static_cast<float>(m_nHeight - 24), 12.0f, c, TRUE, GL_ADD, TRUE);
        } else {
            DrawShadowFrame(2, 0.0f, 0.0f, w, h, 8.0f, cyan, TRUE, GL_ADD);
        }
        break;
    case STATE_DISABLED:
        if (m_imgDisabled.HasTexture()) {
            DrawStateImage(m_imgDisabled, L, a, nullptr, GL_MODULATE);
        } else if (m_imgNormal.HasTexture()) {
            const GLfloat c[4] = {0.5f, 0.5f, 0.5f, a};
            DrawStateImage(m_imgNormal, 0.5f, a, c, GL_MODULATE);
        } else {
            const GLfloat c[4] = {0.0f, 0.0f, 0.0f, 0.4f};
            DrawShadowFrame(2, 0.0f, 0.0f, w, h, 8.0f, c, TRUE, GL_ADD);
        }
        break;
    default:
        break;
    }
}

void CButtonGL::DrawCaptionText(const WCHAR* text, int sizeX, int sizeY, int align, float offsetX,
                                float offsetY, float lowerBy, float alpha, bool sub) {
    // Render has checked that the text object exists and is ready. It may be shared with other
    // controls, so parent, scale, text, position and colour are all set again for each caption.
    CTextGL* t = m_pTextObject;
    const float bgAlpha = m_fAlpha - 0.4f > 0.0f ? m_fAlpha - 0.4f : 0.0f;
    const GLfloat bg[4] = {1.0f, 1.0f, 1.0f, bgAlpha};
    t->SetParent(this);
    t->SetTextScale(static_cast<float>(sizeX) / FontBase() * m_fBaseScaleX,
                    static_cast<float>(sizeY) / FontBase() * m_fBaseScaleY);
    t->SetText(text);
    int ew = 0, eh = 0;
    // The extent is read after scale and text are set, because the positions below are computed
    // from it.
    t->GetTextExtent(&ew, &eh);
    const int W = m_nWidth, H = m_nHeight;
    float x = 0.0f, y = 0.0f;
    // x and y are the top left corner of the text, measured from the button's centre with y
    // upwards. Codes 1 and 3 put it below and above the button, 2 and 4 at the left and right
    // edge, 5 in the middle, 6 around the centre of the lower right quarter. A 100 by 24 text with
    // code 5 starts at -50, 12.
    switch (align) {
    case 1:
        x = static_cast<float>(-ew / 2);
        y = static_cast<float>(-H / 2 - 10);
        if (m_pCaptionBackground)
            DrawTextureNinePatch(m_pCaptionBackground, offsetX,
                                 static_cast<float>(-H / 2 - 6 - eh / 2) + offsetY, static_cast<float>(ew),
                                 static_cast<float>(eh - 16), 14.0f, bg, TRUE, GL_MODULATE, TRUE);
        break;
    case 2:
        x = static_cast<float>(-W / 2);
        y = static_cast<float>(eh / 2);
        break;
    case 3:
        x = static_cast<float>(-ew / 2);
        y = static_cast<float>(H / 2 + eh + 4);
        break;
    case 4:
        x = static_cast<float>(W / 2 - ew);
        y = static_cast<float>(eh / 2);
        break;
    case 5:
        x = static_cast<float>(-ew / 2);
        y = static_cast<float>(eh / 2);
        if (m_bShowBackground) {
            if (m_nState == STATE_PRESSED) {
                x += 1.0f;
                y -= 1.0f;
            }
        } else if (m_pCaptionBackground) {
            DrawTextureNinePatch(m_pCaptionBackground, 0.0f, 0.0f, static_cast<float>(ew),
                                 static_cast<float>(eh - 16), 14.0f, bg, TRUE, GL_MODULATE, TRUE);
        }
        break;
    case 6:
        x = static_cast<float>(-ew / 2 + W / 4);
        y = static_cast<float>(eh / 2 - H / 4);
        break;
    default:
        // A sub-caption of any other code sits at the left edge; a caption at the centre.
        if (sub) {
            x = static_cast<float>(-W / 2);
            y = static_cast<float>(eh / 2);
        }
        break;
    }
    x += offsetX;
    // lowerBy moves a sub-caption down by the caption's size, so that with the same alignment it
    // comes below the caption.
    y += offsetY - lowerBy;
    const bool pressedLook = m_nState == STATE_PRESSED || m_nState == STATE_SELECTED;
    t->SetPos(x, y, 0.0f, FALSE);
    t->SetColor(pressedLook ? m_captionColorPressed : m_captionColor, FALSE);
    t->SetAlpha(alpha, FALSE);
    t->SetLuminance(m_fLuminance);
    t->Render();
}

void CButtonGL::Render() {
    // Held to the end so that SetCaption and SetSubCaption on another thread cannot free a string
    // while it is being drawn.
    EnterCriticalSection(&m_csCaption);
    if (!m_bEnabled) m_fLuminance = 0.5f;
    glPushMatrix();
    const bool caption = m_pCaption && m_bShowCaption;
    // With a caption the scale goes to the images alone, so the caption keeps its size.
    m_bApplyScale = caption ? 0 : 1;
    ApplyTransform();

    if (m_bInView && m_bShown && IsOnScreen()) {
        if (m_bOverlayShown && m_imgOverlay.IsShown()) {
            m_imgOverlay.Render();
            // The overlay is hidden only once its fade has ended and the button is no longer
            // pressed; until then it has to be drawn.
            if (m_imgOverlay.IsAnimationDone() && m_nState != STATE_PRESSED) m_imgOverlay.Show(0, FALSE);
        }
        if (m_bShowBackground) {
            glPushMatrix();
            // The button's transform leaves out the scale when there is a caption, so it is
            // applied here, inside its own matrix level, to the background alone.
            if (!m_bApplyScale) glScalef(m_tfCurrent.sx, m_tfCurrent.sy, m_tfCurrent.sz);
            DrawBackground();
            glPopMatrix();
        }
        CTextGL* t = m_pTextObject;
        if (caption && t && t->IsReady()) {
            DrawCaptionText(m_pCaption, m_nCaptionSizeX, m_nCaptionSizeY, m_nCaptionAlign, m_fCaptionOffsetX,
                            m_fCaptionOffsetY, 0.0f, m_bEnabled ? m_fAlpha : 0.3f, false);
        }
        if (m_pSubCaption && t && t->IsReady()) {
            DrawCaptionText(m_pSubCaption, m_nSubCaptionSizeX, m_nSubCaptionSizeY, m_nSubCaptionAlign,
                            m_fSubCaptionOffsetX, m_fSubCaptionOffsetY, static_cast<float>(m_nCaptionSizeX),
                            m_bEnabled ? 0.7f * m_fAlpha : 0.3f, true);
        }
        // The second icon serves every state but normal; without one the first icon is used
        // throughout.
        CImageGL* icon = m_nState == STATE_NORMAL ? m_pIcon : (m_pIcon2 ? m_pIcon2 : m_pIcon);
        if (icon) {
            icon->SetLuminance(m_fLuminance);
            icon->SetAlpha(m_fAlpha, FALSE);
            icon->SetScale(m_fIconScaleX, m_fIconScaleY, 1.0f, FALSE);
            icon->Render();
        }
        if (m_nState == STATE_PRESSED && m_bPressTracking) {
            m_dwHeldTime = GetTickCount() - m_dwTouchDownTime;
            // Once this is set, lifting the finger no longer counts as a click, even if no long
            // press notification was asked for.
            m_bLongPressReached = m_dwHeldTime > kLongPressMs;
            if (m_bLongPressReached && m_pfnNotify) {
                // Auto-repeat notifies once per drawn frame while the button is held, so its rate
                // follows the frame rate. Otherwise tracking ends here, which keeps a long press
                // to a single notification.
                if (m_bAutoRepeat) {
                    if (m_bEnabled) Notify(NOTIFY_HOLD_REPEAT, 0, nullptr);
                } else {
                    if (m_bLongPressNotify && m_bEnabled) Notify(NOTIFY_LONG_PRESS, 0, nullptr);
                    m_bPressTracking = 0;
                }
            }
        }
    }
    // Placed outside the visibility test, so a pending click still arrives if the button was
    // hidden or moved off the screen in the meantime.
    RunPendingNotify();
    UpdateAnimationDone();
    glPopMatrix();
    LeaveCriticalSection(&m_csCaption);
}
