/*
 * Decodes a picture into one GL texture and keeps its place on screen entirely in that image's
 * transform: scale, position and turn. ShowImage replaces the texture and fits it. After that,
 * buttons, slider, gesture codes and touch packets change the transform through Fit, ApplyScale
 * and PlacePicture, and ClampPan reads the same transform back, so scale and turn must be set
 * before a position is clamped. Steps to another picture run from timers, outside the handler that
 * asked for them. m_bReady shuts out touch, zoom and drawing while a picture is replaced, m_pLock
 * covers the image pointer, and m_bPan decides whether one finger pans or swipes.
 */
#include "media/PanelImageMain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/CodePage.h"
#include "gl/ImageDecoder.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "media/PanelImageWrapper.h"
#include "platform/Log.h"
#include "platform/Windows.h"

namespace {

CPanelImageMain* g_pImageMain = nullptr; // the timer procedures find the page here

constexpr int kTexBottomBar = 55, kTexTitleBar = 56, kTexButton = 522, kTexButtonPressed = 521;
constexpr int kTexPlay = 295, kTexPause = 296, kTexPrev = 290, kTexNext = 291, kTexInfo = 292,
              kTexRotate = 293, kTexBack = 401;
constexpr int kTexSliderTrack = 203, kTexSliderFill = 202, kTexSliderThumb = 210;
constexpr UINT kTextInvalid = 117;

// Touch bands of the screen (pixels of the 800 x 480 layout, as the packets carry them).
constexpr LONG kTopBand = 84, kBottomBand = 380;
// The double-tap band starts one pixel inside the bars' bands, so a second tap on a bar does not
// refit the picture.
constexpr LONG kDoubleTapTop = 85, kDoubleTapBottom = 379, kDoubleTapRadius = 50;
constexpr DWORD kTapMs = 250, kDoubleTapMs = 299;
constexpr int kMoveThreshold = 50, kPinchThreshold = 21;
// Far enough to leave the screen: on an 800 px wide screen a fitted picture centred at 1500 covers
// at most 1100 to 1900, while the right edge is at 400.
constexpr float kSwipeOut = 1500.0f;

// A code that is neither a down nor an up code is handled as a move.
bool IsDownCode(BYTE c) {
    return c == 0x2F || c == 0;
}
// 0x22 ends a touch like the others, but OnTouchData does not count it as a tap.
bool IsUpCode(BYTE c) {
    return c == 0x20 || c == 0x22 || c == 0x4F;
}

float SX(float x) {
    return x * ScreenMetrics::ScaleX();
}
float SY(float y) {
    return y * ScreenMetrics::ScaleY();
}

using Locked = plat::CriticalSectionLock;

// Sets the flag for a scope.
class Busy {
  public:
    // The flag is set and cleared, not counted: a nested Busy on the same flag would clear it when
    // the inner scope ends.
    explicit Busy(BOOL& flag) : m_flag(flag) { m_flag = 1; }
    ~Busy() { m_flag = 0; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    BOOL& m_flag;
};

// True when the picture lies on its side. The turn is rounded to quarters and wrapped to 0..3: 270
// gives 3, 360 gives 4 & 3 = 0, and -90 gives -1 & 3 = 3.
bool Quarter(float rz) {
    const int q = static_cast<int>(std::lround(rz / 90.0f)) & 3;
    return q == 1 || q == 3;
}

} // namespace

CPanelImageMain::CPanelImageMain() : m_pLock(new CRITICAL_SECTION) {
    InitializeCriticalSection(m_pLock);
}

CPanelImageMain::~CPanelImageMain() {
    // Another page may have been initialised since, so the pointer is cleared just when it is
    // still this one.
    if (g_pImageMain == this) g_pImageMain = nullptr;
    if (m_hWnd) {
        KillTimer(m_hWnd, TIMER_SLIDE_SHOW);
        KillTimer(m_hWnd, TIMER_PREV);
        KillTimer(m_hWnd, TIMER_NEXT);
    }
    delete m_pImage;
    DeleteCriticalSection(m_pLock);
    delete m_pLock;
}

// Callers subtract two of these as unsigned values, which keeps the difference right when the tick
// count wraps to zero.
DWORD CPanelImageMain::Now() const {
    return GetTickCount();
}

// Also holds back "done" until a picture has been decoded and placed.
BOOL CPanelImageMain::IsAnimationDone() {
    return CPanelGL::IsAnimationDone() && m_bReady;
}

BOOL CPanelImageMain::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                 HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                 int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    // Set after the base class has succeeded, so the slide-show timer does not find a page whose
    // set-up failed.
    g_pImageMain = this;
    SetEnterAnimation(20);
    SetQuitAnimation(26);
    auto tex = [skin](int t) { return skin ? skin->GetTexture(t) : nullptr; };
    const float W = float(ScreenMetrics::Width()), H = float(ScreenMetrics::Height());

    m_btnTitle.Initialize(0, this, tex(kTexTitleBar), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    // The bars are scaled as 64 px textures: an 800 px wide screen gives 800 / 64 = 12.5 across.
    m_btnTitle.SetScale(W / 64.0f, SY(84) / 64.0f, 1, FALSE);
    // The name above the size line, both inside the bar's 84 px (the size line is drawn a caption
    // size lower than its own offset).
    m_btnTitle.SetCaptionSize(24, 24);
    m_btnTitle.SetSubCaptionSize(16);
    m_btnTitle.SetCaptionAlign(5, 0, SY(14));
    m_btnTitle.SetSubCaptionAlign(5, 0, SY(2));
    // Positions are centres measured from the middle of the screen with y upwards. At 480 px
    // height the bar's centre is at 240 - 42 = 198, so its 84 px reach exactly to the top edge.
    m_btnTitle.SetPos(0, H / 2 - SY(42), 0, FALSE);
    m_btnTitle.EnableNotify(FALSE);

    m_btnBottom.Initialize(0, this, tex(kTexBottomBar), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    m_btnBottom.SetScale((W + SX(10)) / 64.0f, SY(100) / 64.0f, 1, FALSE);
    m_btnBottom.SetPos(0, -H / 2 + SY(50), 0, FALSE);
    m_btnBottom.EnableNotify(FALSE);

    struct Btn {
        CButtonGL* b;
        CImageGL* icon;
        int idc, texture;
        float x;
    };
    // x is in layout pixels, 128 apart. From left to right this gives information, previous, slide
    // show, back, next, rotate.
    const Btn btns[6] = {{&m_btnBack, &m_imgBack, IDC_BACK, kTexBack, 64},
                         {&m_btnSlideShow, &m_imgPlay, IDC_SLIDE_SHOW, kTexPlay, -64},
                         {&m_btnPrev, &m_imgPrev, IDC_PREV, kTexPrev, -192},
                         {&m_btnNext, &m_imgNext, IDC_NEXT, kTexNext, 192},
                         {&m_btnInfo, &m_imgInfo, IDC_INFO, kTexInfo, -320},
                         {&m_btnRotate, &m_imgRotate, IDC_ROTATE, kTexRotate, 320}};
    // Not in the table because it has no button of its own; it takes turns with the play icon on
    // the slide-show button.
    m_imgPause.Initialize(0, nullptr, tex(kTexPause), nullptr, TRUE);
    for (const Btn& b : btns) {
        b.icon->Initialize(0, nullptr, tex(b.texture), nullptr, TRUE);
        b.b->Initialize(b.idc, this, tex(kTexButton), nullptr, tex(kTexButtonPressed), nullptr, nullptr,
                        nullptr, nullptr, nullptr);
        b.b->SetScale(0.7f, 0.7f, 1, FALSE);
        b.b->SetIcon(b.icon, nullptr, 0, 0);
        b.b->SetNotify(PanelOnNotify, this);
        b.b->SetPos(SX(b.x), -H / 2 + SY(50), 0, FALSE);
    }

    SliderParams sp{};
    sp.idTrackTexture = kTexSliderTrack;
    sp.idFillTexture = kTexSliderFill;
    sp.idThumbTexture = kTexSliderThumb;
    sp.width = int(SX(240));
    sp.height = int(SY(40));
    sp.orientation = 0;
    m_sliderZoom.Initialize(IDC_ZOOM, this, &sp, skin);
    // Value v stands for scale 1.0 + 0.1 * v, so 0..20 covers 1.0 to 3.0. HandleControlMSG and
    // SetSlider both depend on this mapping.
    m_sliderZoom.SetRange(0, 20);
    m_sliderZoom.SetValue(0, FALSE);
    m_sliderZoom.SetNotify(PanelOnNotify, this);
    // The centre lands at layout x -240, and 130 px above the bottom edge puts the 40 px high
    // slider just clear of the 100 px bar.
    m_sliderZoom.SetPos(SX(-320) + SX(120) - SX(40), -H / 2 + SY(130), 0, FALSE);
    ShowControls(1);
    return TRUE;
}

void CPanelImageMain::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
}

void CPanelImageMain::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    // Without this the timer would go on stepping pictures after the page has been left.
    StopSlideShow();
}

// ---- the picture ----------------------------------------------------------------------------------

bool CPanelImageMain::Decode(const WCHAR* path) {
    // Stores the new image and its sizes once everything has succeeded; a failure leaves the
    // members as they were. The caller must have deleted the old image, because m_pImage is simply
    // overwritten.
    CImageDecoder decoder;
    ImageInfo info{};
    if (!decoder.OpenFile(path, &info)) return false;
    // Checked on the declared size, before a pixel buffer is requested. The zero test also
    // protects the divisions below.
    if (info.Width == 0 || info.Height == 0 || info.Width > kMaxPictureSide ||
        info.Height > kMaxPictureSide) {
        DebugPrintf(u"ERR:[CPanelImageMain::ShowImage]: %s declares %u x %u, not decoded\r\n", path,
                    static_cast<unsigned>(info.Width), static_cast<unsigned>(info.Height));
        return false;
    }
    // Decoded straight into the texture's box (JPEG scales while decoding), never enlarged.
    const float s =
        std::min({1.0f, float(kTextureLimit) / float(info.Width), float(kTextureLimit) / float(info.Height)});
    // A very thin picture must keep at least one row: 8192 x 4 gives s = 0.125, so 1024 x 0.5,
    // which truncates to 0 and is raised to 1.
    const int tw = std::max(1, int(float(info.Width) * s)), th = std::max(1, int(float(info.Height) * s));
    BYTE* pixels = decoder.Decode(tw, th, PixelFormat32bppARGB, 4, tw <= 128 && th <= 128);
    if (!pixels) return false;
    auto* image = new (std::nothrow) CImageGL;
    const bool ok =
        image && image->InitializeFromPixels(0, nullptr, pixels, 4, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE);
    // The pixel buffer belongs to this method and is freed whether or not the texture could be
    // made.
    std::free(pixels);
    if (!ok) {
        delete image;
        return false;
    }
    m_pImage = image;
    m_szPicture = SIZE{LONG(info.Width), LONG(info.Height)};
    // Kept per axis because rounding to whole texture pixels can make them differ: 8192 x 4 in a
    // 1024 x 1 texture gives 8 and 4.
    m_fTexRatioX = float(info.Width) / float(tw);
    m_fTexRatioY = float(info.Height) / float(th);
    return true;
}

int CPanelImageMain::ShowImage(const WCHAR* path) {
    if (!path) {
        ShowControls(1);
        const WCHAR* invalid = GetResourceString(kTextInvalid);
        m_btnTitle.SetCaption(invalid ? invalid : u"Invalid Media file", FALSE, nullptr);
        m_btnTitle.SetSubCaption(u"");
        return 0;
    }
    WCHAR title[260] = {};
    if (!GetFileTitle(path, title, 260)) title[0] = 0;
    // Stays 0 if decoding fails, so the page then draws its bars without a picture and ignores
    // touch and zoom.
    m_bReady = 0;
    bool ok;
    {
        Locked g(m_pLock);
        Busy b(m_bBusy);
        // The old texture goes before the new one is decoded, and the pointer is cleared so that a
        // failed decode leaves nothing dangling.
        delete m_pImage;
        m_pImage = nullptr;
        m_szPicture = SIZE{0, 0};
        ok = Decode(path);
        if (ok) {
            m_strPath.Assign(path);
            m_pImage->SetAlpha(1.0f, FALSE);
            Transform t = m_pImage->GetCurrentTransform();
            // Must come before Fit, which reads the turn to decide which side is the width.
            t.rz = 0;
            m_pImage->SetTransform(t);
            Fit();
            m_fScale = m_fFitScale;
            WCHAR size[32];
            // Fits the buffer: Decode limits both sides to 8192, so the longest text is "8192 x
            // 8192", 11 characters.
            wsprintf(size, u"%d x %d", int(m_szPicture.cx), int(m_szPicture.cy));
            m_btnTitle.SetSubCaption(size);
            m_btnTitle.SetCaption(title, FALSE, nullptr);
        }
    }
    if (!ok) {
        // The file's title is still shown, with the message below it. m_strPath keeps the last
        // picture that did decode.
        DebugPrintf(u"ERR:[CPanelImageMain::ShowImage]: %s is not a picture that can be shown\r\n", path);
        ShowControls(1);
        m_btnTitle.SetCaption(title, FALSE, nullptr);
        const WCHAR* invalid = GetResourceString(kTextInvalid);
        m_btnTitle.SetSubCaption(invalid ? invalid : u"Invalid Media file");
        return 0;
    }
    m_bReady = 1;
    return 1;
}

float CPanelImageMain::GetRotation() const {
    return m_pImage ? m_pImage->GetCurrentTransform().rz : 0.0f;
}

// Texture size times transform scale equals natural size times page scale, since ApplyScale puts
// the texture ratio into sx and sy. On its side, the picture's height runs across the screen.
float CPanelImageMain::GetShownWidth() const {
    if (!m_pImage) return 0;
    const Transform& t = m_pImage->GetCurrentTransform();
    const float w = float(m_pImage->GetWidth()) * t.sx, h = float(m_pImage->GetHeight()) * t.sy;
    return Quarter(t.rz) ? h : w;
}

float CPanelImageMain::GetShownHeight() const {
    if (!m_pImage) return 0;
    const Transform& t = m_pImage->GetCurrentTransform();
    const float w = float(m_pImage->GetWidth()) * t.sx, h = float(m_pImage->GetHeight()) * t.sy;
    return Quarter(t.rz) ? w : h;
}

// Takes a scale relative to the natural size: a 4096 px wide picture in a 1024 px texture has
// ratio 4, so scale 0.25 gives sx = 1. Position and turn about z are kept.
void CPanelImageMain::ApplyScale(float scale) {
    if (!m_pImage) return;
    Transform t = m_pImage->GetCurrentTransform();
    t.sx = scale * m_fTexRatioX;
    t.sy = scale * m_fTexRatioY;
    t.sz = 1;
    t.rx = -180; // decoded top row first: turned about x to stand upright
    m_pImage->SetTransform(t);
}

void CPanelImageMain::ClampPan(float* x, float* y) const {
    // A zoomed picture can be moved until its edge meets the screen's edge; along a side where it
    // is smaller than the screen it stays centred.
    const float W = float(ScreenMetrics::Width()), H = float(ScreenMetrics::Height());
    // A picture shown 1200 px wide on an 800 px screen may move 200 px either way. The floor of 0
    // centres a smaller one and keeps the clamp's lower bound from exceeding its upper.
    const float mx = std::max(0.0f, (GetShownWidth() - W) / 2),
                my = std::max(0.0f, (GetShownHeight() - H) / 2);
    *x = std::clamp(*x, -mx, mx);
    *y = std::clamp(*y, -my, my);
}

// Does not clamp, because a swipe has to push the picture past the screen edge. Callers that pan
// run ClampPan first.
void CPanelImageMain::PlacePicture(float x, float y) {
    if (!m_pImage) return;
    Transform t = m_pImage->GetCurrentTransform();
    t.tx = x;
    t.ty = y;
    t.tz = 0;
    m_pImage->SetTransform(t);
}

// Leaves m_fScale alone; callers set it to match.
void CPanelImageMain::Fit() {
    if (!m_pImage || m_szPicture.cx <= 0 || m_szPicture.cy <= 0) return;
    // Turned a quarter, the picture's sides change places on the screen.
    float w = float(m_szPicture.cx), h = float(m_szPicture.cy);
    if (Quarter(GetRotation())) std::swap(w, h);
    const float W = float(ScreenMetrics::Width()), H = float(ScreenMetrics::Height());
    // 1600 x 1200 on 800 x 480 gives min(1, 0.5, 0.4) = 0.4, shown as 640 x 480. On its side it
    // gives 0.3, shown as 360 x 480.
    m_fFitScale = std::min({1.0f, W / w, H / h});
    ApplyScale(m_fFitScale);
    PlacePicture(0, 0);
    // A fitted picture has nothing to pan, so one finger swipes again.
    m_bPan = 0;
}

void CPanelImageMain::SetSlider(float scale) {
    // The small addition guards the truncation: 1.3 as a float gives about 2.9999995, which would
    // become 2 instead of 3.
    m_nZoomValue = static_cast<int>((scale - 1.0f) * 10.0f + 1e-4f);
    // A thumb held by the finger is not moved from under it.
    if (!m_sliderZoom.IsPressed()) m_sliderZoom.SetValue(m_nZoomValue, FALSE);
}

// Needs a picture. The scale goes first because the pan limits follow from it: a picture at x =
// 200 that shrinks to 1000 px on an 800 px screen is pulled back to 100.
void CPanelImageMain::ScaleInPlace(float scale) {
    ApplyScale(scale);
    float x = m_pImage->GetCurrentTransform().tx, y = m_pImage->GetCurrentTransform().ty;
    ClampPan(&x, &y);
    PlacePicture(x, y);
}

// Lowers the scale by 0.05 per call. 1.0 is the floor and stands for the fitted picture, even
// where the fit scale itself is smaller.
void CPanelImageMain::ZoomIn() {
    if (!m_bReady || m_bBusy) {
        DebugPrintf(u"ERR:[%s] Not ready\r\n", u"CPanelImageMain::ZoomIn");
        return;
    }
    Locked g(m_pLock);
    Busy b(m_bBusy);
    double s = double(m_fScale) - 0.05;
    if (s < 1.0) s = 1.0;
    m_fScale = float(s);
    // The exact comparison works at the floor because the clamp above stores 1.0 itself.
    if (m_fScale == 1.0f) {
        Fit();
        // A drag in progress measures from these, so they must follow the picture back to the
        // centre.
        m_fStartX = m_pImage->GetCurrentTransform().tx;
        m_fStartY = m_pImage->GetCurrentTransform().ty;
    } else {
        ScaleInPlace(m_fScale);
    }
}

// Raises the scale by 0.05 per call up to 3.0. The position is not clamped, since a larger picture
// has wider pan limits.
void CPanelImageMain::ZoomOut() {
    if (!m_bReady || m_bBusy) {
        DebugPrintf(u"ERR:[%s] Not ready\r\n", u"CPanelImageMain::ZoomOut");
        return;
    }
    Locked g(m_pLock);
    Busy b(m_bBusy);
    double s = double(m_fScale) + 0.05;
    if (s > 3.0) s = 3.0;
    m_fScale = float(s);
    ApplyScale(m_fScale);
    m_bPan = 1;
}

void CPanelImageMain::Rotate() {
    StopSlideShow();
    m_dwLastUse = Now();
    Locked g(m_pLock);
    if (!m_pImage) return;
    Transform t = m_pImage->GetCurrentTransform();
    t.rz += 90;
    if (t.rz > 360) t.rz = 0;
    // Stored before the branches below, because Fit and ClampPan read the turn from the image.
    m_pImage->SetTransform(t);
    // A fitted picture fits again in its new direction; a zoomed one keeps its scale.
    if (!m_bPan) {
        Fit();
    } else {
        // A quarter turn swaps the pan limits, so a position that was allowed before may now be
        // too far out.
        float x = t.tx, y = t.ty;
        ClampPan(&x, &y);
        PlacePicture(x, y);
    }
}

// ---- controls -----------------------------------------------------------------------------------

CImageGL* CPanelImageMain::GetSlideShowIcon() const {
    return m_bImagePlaying ? const_cast<CImageGL*>(&m_imgPause) : const_cast<CImageGL*>(&m_imgPlay);
}

void CPanelImageMain::ShowControls(BOOL show) {
    m_bControlsShown = show;
    // Hiding the controls also closes the information state, so the slider stays away when they
    // come back until it is asked for again.
    if (!show) m_bInfo = 0;
    for (CControlGL* c : std::initializer_list<CControlGL*>{&m_btnBack, &m_btnSlideShow, &m_btnPrev,
                                                            &m_btnNext, &m_btnInfo, &m_btnRotate})
        c->EnableNotify(show);
    m_sliderZoom.EnableNotify(show && m_bInfo);
}

void CPanelImageMain::StartSlideShow() {
    DebugPrintf(u"MSG:[%s]: start\r\n", u"CPanelImageMain::SlideShow");
    m_bImagePlaying = 1;
    m_btnSlideShow.SetIcon(&m_imgPause, nullptr, 0, 0);
    // The first step comes one full interval after the start. Setting a running timer again
    // restarts it.
    if (m_hWnd) SetTimer(m_hWnd, TIMER_SLIDE_SHOW, kSlideShowMs, &CPanelImageMain::SlideShowTimerProc);
}

// May be called when no show is running; the play icon is then just set again.
void CPanelImageMain::StopSlideShow() {
    if (m_bImagePlaying) DebugPrintf(u"MSG:[%s]: stop\r\n", u"CPanelImageMain::SlideShow");
    m_bImagePlaying = 0;
    m_btnSlideShow.SetIcon(&m_imgPlay, nullptr, 0, 0);
    if (m_hWnd) KillTimer(m_hWnd, TIMER_SLIDE_SHOW);
}

void CPanelImageMain::ImagePlayAbort() {
    DebugPrintf(u"MSG:[%s]: m_bImagePlaying[%d]\r\n", u"CPanelImageMain::ImagePlayAbort", m_bImagePlaying);
    StopSlideShow();
    CSkinGL* skin = GetSkin();
    auto* s = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
    // Changes the page just when the picture page is the current one, so an abort does not pull
    // the user off another page.
    if (s && s->GetWord(Settings::idCurPanel) == MAKE_PANEL_ID(UI_CLASS_IMAGE, 0))
        SwitchPage(UI_CLASS_IMAGE, 1, 1, 0, nullptr, 0);
}

void CPanelImageMain::OnTimerProc(HWND hWnd, UINT, UINT_PTR idEvent, DWORD) {
    DebugPrintf(u"MSG:[%s]: idEvent[%d]\r\n", u"CPanelImageMain::OnTimerProc", static_cast<int>(idEvent));
    if (idEvent == TIMER_PREV) {
        // Windows timers repeat, so the timer is killed before the step to make it fire once.
        KillTimer(hWnd, idEvent);
        SendImagePlayerCommand(IMAGE_CMD_STEP, IMAGE_STEP_PREV);
    } else if (idEvent == TIMER_NEXT) {
        KillTimer(hWnd, idEvent);
        SendImagePlayerCommand(IMAGE_CMD_STEP, IMAGE_STEP_NEXT);
    }
}

void CPanelImageMain::SlideShowTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    // A picture that does not decode is stepped over at once, a bounded number of times.
    for (int i = 0; i < kSlideShowSkips; ++i) {
        // A nonzero result ends this tick; the timer keeps running for the next one.
        if (SendImagePlayerCommand(IMAGE_CMD_STEP, IMAGE_STEP_NEXT)) return;
        // Checked after each failed step because the command may have stopped the show or removed
        // the page.
        if (!g_pImageMain || !g_pImageMain->m_bImagePlaying) return;
    }
}

void CPanelImageMain::OnGestureMsg(WPARAM gesture) {
    switch (gesture) {
    case 52:
        SwitchPage(UI_CLASS_HOME, -1, 3, 0, nullptr, 0);
        break;
    case 60:
        SwitchPage(UI_CLASS_IMAGE, 1, 2, 0, nullptr, 0);
        break;
    case 72:
        ZoomIn();
        break;
    case 73:
        ZoomOut();
        break;
    default:
        break;
    }
}

void CPanelImageMain::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    const bool slider = idControl == IDC_ZOOM;
    // The slider acts on value changes and the buttons on clicks; other notifications end here
    // without a sound.
    if (slider ? wMsg != NOTIFY_VALUE_CHANGED : wMsg != NOTIFY_CLICK) return;
    switch (idControl) {
    case IDC_BACK:
        StopSlideShow();
        SwitchPage(UI_CLASS_IMAGE, 1, 1, 0, nullptr, 0);
        break;
    case IDC_SLIDE_SHOW:
        if (m_bImagePlaying)
            StopSlideShow();
        else
            StartSlideShow();
        break;
    case IDC_PREV:
    case IDC_NEXT:
        // Restarts the 5 s after which Render hides the controls.
        m_dwLastUse = Now();
        if (m_hWnd)
            SetTimer(m_hWnd, idControl == IDC_PREV ? TIMER_PREV : TIMER_NEXT, kStepMs,
                     &CPanelImageMain::OnTimerProc);
        m_bPan = 0;
        // Kills the slide-show timer alone, so the step timer set above still fires.
        StopSlideShow();
        break;
    case IDC_INFO:
        StopSlideShow();
        m_dwLastUse = Now();
        m_bInfo = !m_bInfo;
        m_sliderZoom.EnableNotify(m_bControlsShown && m_bInfo);
        break;
    case IDC_ROTATE:
        Rotate();
        break;
    case IDC_ZOOM: {
        StopSlideShow();
        Locked g(m_pLock);
        Busy b(m_bBusy);
        if (!m_pImage) break;
        m_bInfo = 1;
        m_bPan = 0;
        m_dwLastUse = Now();
        m_nZoomValue = std::clamp(wPara, 0, 20);
        // Slider value 5 gives scale 1.5; value 0 gives exactly 1.0, which selects the fit.
        m_fScale = float(1.0 + 0.1 * m_nZoomValue);
        if (m_fScale == 1.0f) {
            Fit();
        } else {
            ScaleInPlace(m_fScale);
        }
        // Set last because Fit clears it and ScaleInPlace leaves it untouched.
        m_bPan = m_fScale != 1.0f;
        break;
    }
    default:
        return;
    }
    PlaySoundEffect(0);
}

// ---- raw touch packets ----------------------------------------------------------------------------

void CPanelImageMain::OnTouchData(const TouchShareData* packet) {
    if (!packet) return;
    const BYTE code = packet->bType;
    const bool up = IsUpCode(code), down = IsDownCode(code);
    // An up code is accepted from other areas too, so a touch that slides off the screen still
    // ends and releases the latch.
    if (packet->bArea != TOUCH_AREA_SCREEN && !up) return;
    if (!m_bReady || !m_pImage) return;
    const POINT pt{static_cast<LONG>(static_cast<int32_t>(packet->x)),
                   static_cast<LONG>(static_cast<int32_t>(packet->y))};
    const DWORD now = Now();

    if (up) {
        m_bDownLatched = 0;
        // A tap is an up within 250 ms of the latched down, wherever the finger has moved
        // meanwhile.
        if ((code == 0x20 || code == 0x4F) && now - m_dwLastDown <= kTapMs) {
            if (!m_bControlsShown) {
                ShowControls(1);
                m_dwLastUse = now;
                DebugPrintf(u"MSG:[CPanelImageMain::OnTouchData]: tap shows the controls\r\n");
            } else if (m_ptDown.y <= kBottomBand) {
                // A tap that began below y = 380 is left to the bottom bar's buttons and does not
                // hide them.
                ShowControls(0);
                DebugPrintf(u"MSG:[CPanelImageMain::OnTouchData]: tap hides the controls\r\n");
            }
        }
        if (!m_bPan && m_nSwipe != 0) {
            const int d = m_nSwipe;
            // Exactly 250 px still springs back to the centre. A swipe of 300 moves the picture
            // out to the right and asks for the next one; -300 moves it left and asks for the
            // previous one.
            if (std::abs(d) <= kSwipeDistance) {
                PlacePicture(0, 0);
            } else {
                PlacePicture(d > 0 ? kSwipeOut : -kSwipeOut, 0);
                if (m_hWnd)
                    SetTimer(m_hWnd, d > 0 ? TIMER_NEXT : TIMER_PREV, kSwipeStepMs,
                             &CPanelImageMain::OnTimerProc);
                m_bPan = 0;
                PlaySoundEffect(0);
            }
        }
        m_bPinch = 0;
        m_nPinchRef = 0;
        m_nSwipe = 0;
        return;
    }

    if (down) {
        // Repeated down codes of one touch are dropped; otherwise the start point would follow the
        // finger and no distance would build up.
        if (m_bDownLatched) return;
        m_bDownLatched = 1;
        // Saved before it is overwritten, for the double-tap distance below. The initial (-1000,
        // -1000) keeps a first touch on the screen from matching.
        const POINT prev = m_ptDown;
        m_ptDown = pt;
        m_ptCur = pt;
        m_fStartX = m_pImage->GetCurrentTransform().tx;
        m_fStartY = m_pImage->GetCurrentTransform().ty;
        const LONG dx = pt.x - prev.x, dy = pt.y - prev.y;
        // Time runs from down to down, and the distance is compared squared: 30 and 39 px give
        // 2421, under 2500, and pass; 30 and 40 give 2500 and fail. The done flag keeps a third
        // quick tap from counting as another double tap.
        if (!m_bDoubleTapDone && now - m_dwLastDown <= kDoubleTapMs &&
            dx * dx + dy * dy < kDoubleTapRadius * kDoubleTapRadius && pt.y >= kDoubleTapTop &&
            pt.y <= kDoubleTapBottom) {
            Locked g(m_pLock);
            Fit();
            m_fScale = 1.0f;
            m_nZoomValue = 0;
            m_sliderZoom.SetValue(0, FALSE);
            PlaySoundEffect(0);
            m_bDoubleTapDone = 1;
            // The values taken above date from before the fit, which has moved the picture to the
            // centre.
            m_fStartX = m_fStartY = 0;
        } else {
            m_bDoubleTapDone = 0;
        }
        m_dwLastDown = now;
        return;
    }

    // A move.
    if (m_bImagePlaying) StopSlideShow();
    m_ptCur = pt;
    if (packet->bFingers > 1 && packet->bPoint2) {
        m_ptSecond = POINT{static_cast<LONG>(static_cast<int32_t>(packet->x2)),
                           static_cast<LONG>(static_cast<int32_t>(packet->y2))};
        const double fx = double(m_ptSecond.x - pt.x), fy = double(m_ptSecond.y - pt.y);
        const int e = static_cast<int>(std::sqrt(fx * fx + fy * fy));
        // The first packet with two fingers just sets the reference distance; zooming starts with
        // a later one.
        if (!m_bPinch) {
            m_bPinch = 1;
            m_nPinchRef = e;
            return;
        }
        const int diff = std::abs(e - m_nPinchRef);
        // The reference stays put below the threshold, so slow finger movement adds up until it
        // counts.
        if (diff < kPinchThreshold) return;
        // Whole tens of pixels count: a change of 27 gives 2 * 0.05 = 0.10, and 57 gives 0.25.
        const double step = double(diff / 10) * 0.05;
        double s = double(m_fScale) + (e > m_nPinchRef ? step : -step);
        m_nPinchRef = e;
        s = std::clamp(s, 1.0, 3.0);
        Locked g(m_pLock);
        m_fScale = float(s);
        if (m_fScale == 1.0f) {
            Fit();
        } else {
            ScaleInPlace(m_fScale);
            m_bPan = 1;
        }
        SetSlider(m_fScale);
        return;
    }
    // Back to one finger: a second finger put down later starts from a fresh reference.
    m_bPinch = 0;
    m_nPinchRef = 0;
    if (m_bPan) {
        // While the bars are shown, moves over them belong to their controls and do not drag the
        // picture.
        if (m_bControlsShown && (pt.y > kBottomBand || pt.y < kTopBand || m_bBusy)) return;
        // Measured from the start of the touch, not from the last packet. y is subtracted because
        // touch y grows downwards and picture y upwards.
        float x = m_fStartX + float(pt.x - m_ptDown.x), y = m_fStartY - float(pt.y - m_ptDown.y);
        ClampPan(&x, &y);
        PlacePicture(x, y);
        return;
    }
    // With the controls shown, a sideways move under 50 px is ignored so that a slightly unsteady
    // tap does not shift the picture. With them hidden, the picture follows at once.
    if (m_bControlsShown &&
        (pt.y > kBottomBand || pt.y < kTopBand || m_bBusy || std::abs(pt.x - m_ptDown.x) < kMoveThreshold)) {
        m_nSwipe = 0;
        return;
    }
    // The signed distance is kept for the up packet, which decides between springing back and
    // stepping.
    m_nSwipe = pt.x - m_ptDown.x;
    PlacePicture(m_fStartX + float(m_nSwipe), 0);
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelImageMain::Render() {
    if (!BeginRender()) return;
    const DWORD now = Now();
    // The controls stay up while no picture is ready, so the user can still leave or step on after
    // a failed one.
    if (m_bControlsShown && m_bReady && now - m_dwLastUse > kControlsHideMs) ShowControls(0);
    {
        Locked g(m_pLock);
        if (m_bReady && m_pImage) m_pImage->Render();
    }
    // Drawn after the picture so that the bars lie on top of it.
    if (m_bControlsShown) {
        m_btnBottom.Render();
        m_btnTitle.Render();
        for (CButtonGL* b : {&m_btnBack, &m_btnSlideShow, &m_btnPrev, &m_btnNext, &m_btnInfo, &m_btnRotate})
            b->Render();
        if (m_bInfo) m_sliderZoom.Render();
    }
    EndRender();
}
