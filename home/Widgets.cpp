/*
 * Implements the remaining home page tiles and the factory that makes a tile from its type number.
 * Standard tiles share one class and differ by a constant table row that sets their textures,
 * caption and accepted operations. Framed tiles draw a nine-patch frame under a scaled icon, and
 * picture tiles draw one large picture or a framed one. In each family the constructor fixes the
 * variant, Create builds the child controls from it, OperateControl changes the plug, focus or
 * enable state, and Render draws the result and then sends a pending click. Values set in a
 * constructor must be in place before Create, which reads them.
 */
#include "home/Widgets.h"

#include <new>

#include "core/GlobalHelpers.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "home/HomeSettings.h"
#include "home/TileParts.h"
#include "platform/Log.h"

namespace {

using namespace hometile;

// Icon aspect factor: keeps square icons square on screens of another shape.
float IconAspect() {
    // The result multiplies the vertical scale. It is 1 when the screen is 1.7906977 times as wide
    // as high; at 800 x 480 it is about 1.07, making icons slightly taller.
    return static_cast<float>(ScreenMetrics::Height()) * 1.7906977f /
           static_cast<float>(ScreenMetrics::Width());
}

// Tells whether the stored language setting is 5, for which some tiles use smaller captions.
BOOL Lang5(const CObjectGL* o) {
    return HomeSettingWord(o, Settings::idLanguage) == 5;
}

// Id 0 means the caption is not a resource and the literal is used. A missing resource gives null,
// which MakeLabel turns into an empty caption.
const WCHAR* CaptionText(int id, const WCHAR* literal) {
    return id ? GetResourceString(static_cast<UINT>(id)) : literal;
}

// A label: a button without state images that draws only its caption.
void MakeLabel(CButtonGL& b, int id, CControlGL* parent, int w, int h, const WCHAR* text, int size, int size2,
               int align, const GLfloat* colour) {
    // No textures are passed for any state, so the size has to be set by hand below. Callers set
    // the text object before calling.
    b.Initialize(id, parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetSizeWH(w, h, FALSE);
    b.SetLayoutSize(w, h);
    b.ShowBackground(0);
    b.SetCaptionSize(size, size);
    b.SetSubCaptionSize(size2);
    b.SetCaptionAlign(align, 0, 0);
    b.SetCaptionColor(colour, nullptr);
    b.SetCaption(text ? text : u"", FALSE, nullptr);
}

// The standard tiles' table.
const StandardWidgetSpec kPhone = {62, 91,   nullptr, 18,    14,   0, 0,    {123, 123, 124, 122}, 0, 1,
                                   0,  TRUE, TRUE,    FALSE, TRUE, 0, TRUE, u"CWidgetPhoneCore",  0};
const StandardWidgetSpec kBluetooth = {74, 97,   nullptr, 18,    14,   0, 0,    {108, 108, 109, 107},    0, 1,
                                       1,  TRUE, TRUE,    FALSE, TRUE, 0, TRUE, u"CWidgetBluetoothCore", 0};
const StandardWidgetSpec kNavi = {63, 14,    nullptr, 18,    14,    0, 0,    {117, 117, 118, 116}, 1, 1,
                                  1,  FALSE, FALSE,   FALSE, FALSE, 0, TRUE, u"CWidgetNaviCore",   1};
const StandardWidgetSpec kTV = {69, 0,    u"DTV", 18,    14,   0, 0,     {162, 162, 163, 161}, 1, 1,
                                2,  TRUE, FALSE,  FALSE, TRUE, 0, FALSE, u"CWidgetTVCore",     0};
const StandardWidgetSpec kDisk = {66, 17,   nullptr, 18,    14,    0, 0,     {155, 155, 156, 154}, 1, 1,
                                  2,  TRUE, FALSE,   FALSE, FALSE, 0, FALSE, u"CWidgetDiskCore",   0};
// The one row with a second pair of caption sizes: 17 and 13 replace 18 and 14 when Lang5 holds.
// It takes the focus operation but no plug or enable operation.
const StandardWidgetSpec kSetting = {
    68, 20,    nullptr, 18,    14,    17, 13,    {129, 129, 130, 128},  -1, 1,
    3,  FALSE, FALSE,   FALSE, FALSE, 1,  FALSE, u"CWidgetSettingCore", 1};
const StandardWidgetSpec kAUX = {76, 18,   nullptr, 18,    14,    0, 0,     {149, 149, 150, 148}, 1, 1,
                                 2,  TRUE, FALSE,   FALSE, FALSE, 0, FALSE, u"CWidgetAUXCore",    2};
// Starts unplugged and not clickable, as do kIPod, kCarPlay and kFerrimo; the plug operation then
// sets both states together.
const StandardWidgetSpec kUSB = {73, 27,   nullptr, 18,   14,   0, 0,     {132, 132, 133, 131}, 0, 0,
                                 1,  TRUE, FALSE,   TRUE, TRUE, 0, FALSE, u"CWidgetUSB",        2};
const StandardWidgetSpec kIPod = {70, 0,    u"iPod", 18,   14,   0, 0,     {152, 152, 153, 151}, 0, 0,
                                  2,  TRUE, FALSE,   TRUE, TRUE, 0, FALSE, u"CWidgetiPod",       3};
const StandardWidgetSpec kCarPlay = {
    71, 0,     u"Apple CarPlay",  13, 12, 0, 0, {114, 114, 115, 113}, 0, 0, 2, TRUE, FALSE, TRUE, TRUE,
    0,  FALSE, u"CWidgetCarPlay", 1};
// This row and kCamera switch off all three operations, so OperateControl leaves the tile as the
// constructor set it: plugged, clickable and with an unfocused look.
const StandardWidgetSpec kVehicle = {65, 21,    nullptr, 18,    14,    0, 0,     {111, 111, 112, 110}, -1, 1,
                                     0,  FALSE, FALSE,   FALSE, FALSE, 2, FALSE, u"CWidgetVehicle",    0};
const StandardWidgetSpec kCamera = {77, 0,     u"Camera", 18,    14,    0, 0,     {158, 158, 159, 157}, -1, 1,
                                    0,  FALSE, FALSE,     FALSE, FALSE, 2, FALSE, u"CWidgetCamera",     0};
const StandardWidgetSpec kFerrimo = {75, 13,   nullptr, 18,   14,   0, 0,     {174, 174, 175, 173}, 0, 0,
                                     0,  TRUE, FALSE,   TRUE, TRUE, 0, FALSE, u"CWidgetFerrimo",    4};
const StandardWidgetSpec kAndroidAuto = {
    80, 0,    u"Android Auto", 13,   12,   0, 0,     {120, 120, 121, 119},  0, 1,
    2,  TRUE, FALSE,           TRUE, TRUE, 0, FALSE, u"CWidgetAndroidAuto", 5};

} // namespace

// ---- standard tiles ---------------------------------------------------------------------------------

CWidgetStandard::CWidgetStandard(const StandardWidgetSpec& spec) : m_spec(spec) {
    // Any nonzero value counts as plugged, including the -1 of some rows.
    m_bPlugin = spec.pluggedAtStart != 0;
    m_bClickable = spec.clickableAtStart;
}

CWidgetStandard::~CWidgetStandard() = default;

BOOL CWidgetStandard::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin,
                             CTextGL* textObject, HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                             LPWSTR lpCmdLine, int nCmdShow) {
    CWidgetGL::Create(id, width, height, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                      nCmdShow);
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    m_frame.SetTextObject(textObject);
    // The normal image 102 is used again for the last state, so the frame itself does not change
    // there.
    m_frame.Initialize(0, this, Tex(skin, 102), nullptr, Tex(skin, 101), nullptr, Tex(skin, 103), nullptr,
                       Tex(skin, 102), nullptr);
    // On another screen size the frame is scaled to the tile.
    if (m_frame.GetWidth() > 0 && m_frame.GetHeight() > 0 &&
        (m_frame.GetWidth() != width || m_frame.GetHeight() != height))
        m_frame.SetScale(static_cast<float>(width) / static_cast<float>(m_frame.GetWidth()),
                         static_cast<float>(height) / static_cast<float>(m_frame.GetHeight()), 1.0f, FALSE);
    m_frame.SetOriginPos(0, 0, 0, FALSE);

    // The four textures become the icon's state images in table order. In the tables the first two
    // are equal, so the normal and the pressed icon look the same.
    const int* t = m_spec.icon;
    m_icon.SetTextObject(textObject);
    m_icon.Initialize(0, this, Tex(skin, t[0]), nullptr, Tex(skin, t[1]), nullptr, Tex(skin, t[2]), nullptr,
                      Tex(skin, t[3]), nullptr);
    m_icon.SetScale(sx, sy * IconAspect(), 1.0f, FALSE);
    // Some tiles keep the 21 px offset on every screen. With a vertical scale of 0.8 the others
    // sit 16.8 px above the centre.
    m_icon.SetOriginPos(0, m_spec.iconOffsetUnscaled ? 21.0f : 21.0f * sy, 0, FALSE);
    // A tile that starts unplugged shows its disabled icon from the first frame, unless focusOp is
    // 3.
    m_icon.SetState(IconState(), FALSE);

    // A zero size in the row turns the smaller caption off whatever the language is.
    const BOOL small = m_spec.captionSizeLang5 && Lang5(this);
    m_caption.SetTextObject(textObject);
    // 28 high: centred, the label holds the tallest Persian and Chinese glyphs of its caption size.
    MakeLabel(m_caption, 0, this, DesignWidth(width) - 24, 28, CaptionText(m_spec.captionId, m_spec.caption),
              small ? m_spec.captionSizeLang5 : m_spec.captionSize,
              small ? m_spec.captionSize2Lang5 : m_spec.captionSize2, 5, kWhite);
    // The label is scaled after it is built, which is why its width above comes from DesignWidth
    // and not from the tile's width directly.
    m_caption.SetScale(sx, sy, 1.0f, FALSE);
    m_caption.SetOriginPos(0, -42.0f * sy, 0, FALSE);
    m_pCaption = &m_caption;
    return TRUE;
}

// Touch wins over focus. Variant 1 highlights on focus alone, variant 2 does not highlight, and
// the default needs focus and a plugged device: an unplugged tile that has focus keeps the normal
// frame.
int CWidgetStandard::FrameState() const {
    if (m_bTouched) return CButtonGL::STATE_PRESSED;
    switch (m_spec.frameVariant) {
    case 1:
        return m_bOnFocus ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL;
    case 2:
        return CButtonGL::STATE_NORMAL;
    default:
        return (m_bOnFocus && m_bPlugin) ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL;
    }
}

// With focusOp 3 the plug state is ignored. Otherwise unplugged wins over focus, so a focused tile
// without its device still shows the disabled icon.
int CWidgetStandard::IconState() const {
    if (m_spec.focusOp == 3) return m_bOnFocus ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL;
    if (!m_bPlugin) return CButtonGL::STATE_DISABLED;
    return m_bOnFocus ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL;
}

// Dims the caption of an unplugged tile to half, for example from 0.8 to 0.4. Rows with a nonzero
// frame variant are not dimmed.
float CWidgetStandard::CaptionAlpha() const {
    if (m_spec.frameVariant != 0 || m_bPlugin) return m_fAlpha;
    return m_fAlpha * 0.5f;
}

void CWidgetStandard::Render() {
    if (!BeginRender()) return;
    // The frame's state is worked out anew for each drawn frame, so a touch shows without any
    // notification. The icon's state is set by Create and OperateControl instead.
    m_frame.SetState(FrameState(), FALSE);
    DrawChild(m_frame, m_fAlpha, m_fLuminance);
    DrawChild(m_icon, m_fAlpha, m_fLuminance);
    DrawChild(m_caption, CaptionAlpha(), m_fLuminance);
    EndRender();
    FirePendingClick();
}

// Applies an operation only if the tile's row allows it. The tile is addressed as a whole:
// idControl is merely logged.
void CWidgetStandard::OperateControl(int idControl, int idOperation, void* lpara) {
    // Read before the operation is known, so lpara must be null or point to an int for any
    // operation sent to these tiles; a text pointer would be read as a number.
    const int v = WidgetIntArg(lpara);
    const WCHAR* operate = u"";
    switch (m_spec.logKind) {
    case 3:
        DebugPrintf(u"MSG:iPod Plugin idOperation [%d] lpara[%d] m_bPlugin[%d]\r\n", idOperation, v,
                    m_bPlugin);
        break;
    case 4:
        operate = u"CWidgetFerrimo::OperateControl";
        break;
    case 5:
        operate = u"CWidgetAndroidAuto::OperateControl";
        break;
    default:
        break;
    }
    if (*operate)
        DebugPrintf(u"APP:MSG:GUI:Home: [%s] idControl[%d] idOperation[%d] *lpara[%d]\r\n", operate,
                    idControl, idOperation, v);
    switch (idOperation) {
    case WIDGET_OP_FOCUS:
        if (!m_spec.focusOp) return;
        m_bOnFocus = v;
        if (m_spec.logKind == 1 || m_spec.logKind == 3 || m_spec.logKind == 5)
            DebugPrintf(u"TEXT:[%s::OperateControl]: m_bOnFocus:%d\r\n", m_spec.name, m_bOnFocus);
        // With focusOp 1 the focus is recorded and can change the frame, but the icon is left
        // alone; 2 and 3 refresh the icon too.
        if (m_spec.focusOp >= 2) m_icon.SetState(IconState(), FALSE);
        break;
    case WIDGET_OP_PLUGIN:
        if (!m_spec.plugOp) return;
        m_bPlugin = v;
        m_icon.SetState(m_bPlugin ? CButtonGL::STATE_NORMAL : CButtonGL::STATE_DISABLED, FALSE);
        // For these tiles a click reports whether the device is plugged.
        if (m_spec.plugSetsClickValue) m_nClickValue = m_bPlugin;
        // Without this flag an unplugged tile stays clickable and only looks disabled.
        if (m_spec.plugSetsClickable) m_bClickable = m_bPlugin;
        if (m_spec.logKind == 2)
            DebugPrintf(u"TEXT:[%s::OperateControl]: m_bPlugin:%d\r\n", m_spec.name, m_bPlugin);
        if (m_spec.logKind == 3) DebugPrintf(u"MSG:iPod Plugin ----------SHOW[%d]\r\n", m_bPlugin);
        break;
    case WIDGET_OP_ENABLE:
        if (!m_spec.enableOp) return;
        // Separate from plugging: neither m_bPlugin nor the icon's state is changed in this case.
        SetEnable(v);
        if (m_spec.logKind == 3) DebugPrintf(u"MSG:iPod Plugin ----------ENABLE[%d]\r\n", v);
        break;
    default:
        break;
    }
}

// Gives each tile class a constructor without arguments that binds it to its table row, as
// NewWidget needs. A new standard tile takes a row, a line here and a case in NewWidget.
#define MIREVO_STANDARD_WIDGET_CTOR(Class, spec)                                                             \
    Class::Class() : CWidgetStandard(spec) {}
MIREVO_STANDARD_WIDGET_CTOR(CWidgetPhoneCore, kPhone)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetBluetoothCore, kBluetooth)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetNaviCore, kNavi)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetTVCore, kTV)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetDiskCore, kDisk)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetSettingCore, kSetting)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetAUXCore, kAUX)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetUSB, kUSB)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetiPod, kIPod)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetCarPlay, kCarPlay)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetVehicle, kVehicle)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetCamera, kCamera)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetFerrimo, kFerrimo)
MIREVO_STANDARD_WIDGET_CTOR(CWidgetAndroidAuto, kAndroidAuto)
#undef MIREVO_STANDARD_WIDGET_CTOR

// ---- framed tiles -----------------------------------------------------------------------------------

CWidgetFramed::CWidgetFramed(int frameTexture, float frameAlpha, int iconTexture, int iconMargin,
                             int captionId, int captionSize, int captionSize2)
    : m_idFrame(frameTexture), m_fFrameAlpha(frameAlpha), m_idIcon(iconTexture), m_nIconMargin(iconMargin),
      m_idCaption(captionId), m_nCaptionSize(captionSize), m_nCaptionSize2(captionSize2) {}

// Builds the icon, the caption and the optional badge from the values given to the constructor.
// The frame is not a child control; Render draws it directly.
BOOL CWidgetFramed::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin,
                           CTextGL* textObject, HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                           LPWSTR lpCmdLine, int nCmdShow) {
    CWidgetGL::Create(id, width, height, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                      nCmdShow);
    const float sy = ScreenMetrics::ScaleY();
    m_icon.SetTextObject(textObject);
    // The icon is scaled to the tile's width less the margin, keeping its proportions: a tile 200
    // wide with margin 30 and an icon 340 wide gives 0.5. The width check prevents a division by
    // zero when no texture gave the icon a size.
    if (m_icon.Initialize(m_idIconControl, this, Tex(skin, m_idIcon), nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr) &&
        m_icon.GetWidth() > 0)
        m_icon.SetUniformScale(static_cast<float>(width - m_nIconMargin) /
                               static_cast<float>(m_icon.GetWidth()));
    m_icon.SetOriginPos(0, 10.0f * sy, 0, FALSE);
    m_captionButton.SetTextObject(textObject);
    MakeLabel(m_captionButton, m_idCaptionControl, this, DesignWidth(width) - 24, 20,
              GetResourceString(static_cast<UINT>(m_idCaption)),
              m_bSmallerInLang5 && Lang5(this) ? 15 : m_nCaptionSize,
              m_bSmallerInLang5 && Lang5(this) ? 12 : m_nCaptionSize2, 2, kWhite);
    m_captionButton.SetScale(ScreenMetrics::ScaleX(), sy, 1.0f, FALSE);
    // The caption's centre lies 22 px above the bottom edge on any screen, as this offset is not
    // scaled: -78 for a tile 200 high.
    m_captionButton.SetOriginPos(0, -static_cast<float>(height) / 2.0f + 22.0f, 0, FALSE);
    m_pCaption = &m_captionButton;
    if (m_bHasBadge) {
        m_badge.Initialize(0, this, Tex(skin, 132), nullptr, 0);
        m_badge.SetOriginPos(20, -20, 0, FALSE);
        // Hidden until a plug operation shows it.
        m_badge.Show(0, FALSE);
    }
    return TRUE;
}

// Looks the texture up on first use and keeps the answer. The separate flag also remembers a
// failed lookup, so a missing texture is not searched for again in each frame. A skin set later
// would not be picked up.
CTextureGL* CWidgetFramed::FrameTexture() {
    if (!m_bFrameLooked) {
        m_bFrameLooked = 1;
        m_pFrame = Tex(m_pSkin, m_idFrame);
    }
    return m_pFrame;
}

void CWidgetFramed::Render() {
    if (!BeginRender()) return;
    const float L = m_fLuminance;
    if (CTextureGL* frame = FrameTexture()) {
        // The frame has its own opacity on top of the tile's: 0.9 on a tile faded to 0.5 gives
        // 0.45. Luminance scales the colour only.
        const GLfloat c[4] = {L, L, L, m_fAlpha * m_fFrameAlpha};
        // Drawn 26 px smaller than the tile in both directions, so a tile 200 wide gets a frame of
        // 174. Without the texture the tile is drawn without a frame.
        DrawTextureNinePatch(frame, 0, 0, static_cast<float>(m_nWidth - 26),
                             static_cast<float>(m_nHeight - 26), 8, c, TRUE, static_cast<float>(GL_MODULATE),
                             TRUE);
    }
    DrawChild(m_icon, m_fAlpha, L);
    if (m_bHasBadge && m_badge.IsShown()) DrawChild(m_badge, m_fAlpha, L);
    DrawChild(m_captionButton, m_fAlpha, L);
    EndRender();
    FirePendingClick();
}

// The control ids replace the defaults before Create hands them to the icon and the caption.
CWidgetMHL::CWidgetMHL() : CWidgetFramed(130, 0.9f, 127, 30, 16, 18, 14) {
    m_idIconControl = 1351;
    m_idCaptionControl = 1350;
}

// For language 5 the caption drops from 18 and 14 to 15 and 12.
CWidgetSettingSmall::CWidgetSettingSmall() : CWidgetFramed(130, 0.7f, 117, 30, 20, 18, 14) {
    m_bSmallerInLang5 = 1;
}

// Cannot be clicked until the plug operation reports a card; the badge is created hidden for the
// same state.
CWidgetSD::CWidgetSD() : CWidgetFramed(130, 0.9f, 124, 50, 28, 18, 14) {
    m_bHasBadge = 1;
    m_bClickable = 0;
}

// Acts on the whole tile, whatever control id is given. Focus is stored but does not alter the
// drawing, since the framed tiles' Render does not read it.
void CWidgetSD::OperateControl(int, int idOperation, void* lpara) {
    const int v = WidgetIntArg(lpara);
    switch (idOperation) {
    case WIDGET_OP_FOCUS:
        m_bOnFocus = v;
        break;
    case WIDGET_OP_PLUGIN:
        // Plug state, badge and clickability change together, so a visible badge means the tile
        // can be clicked.
        m_bPlugin = v;
        m_badge.Show(v, FALSE);
        m_bClickable = v;
        break;
    case WIDGET_OP_ENABLE:
        SetEnable(v);
        break;
    default:
        break;
    }
}

// ---- picture tiles ----------------------------------------------------------------------------------

BOOL CWidgetPicture::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin,
                            CTextGL* textObject, HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                            LPWSTR lpCmdLine, int nCmdShow) {
    CWidgetGL::Create(id, width, height, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                      nCmdShow);
    // Two forms: with the nine-patch form Render draws a frame and the picture is a smaller icon
    // on it; otherwise a part of the texture fills the tile.
    if (m_bNineFrame) {
        m_picture.Initialize(0, this, Tex(skin, 128), nullptr, 0);
        const float k = IconAspect();
        m_picture.SetScale(0.6f, 0.6f * k, 1.0f, FALSE);
        m_picture.SetOriginPos(0, 10, 0, FALSE);
    } else {
        GLfloat c[8];
        // The horizontal part is the same for all these tiles; the vertical range comes from the
        // subclass, so one texture can hold several pictures.
        PartCoords(0.0078125f, 0.640625f, m_v0, m_v1, c);
        m_picture.Initialize(0, this, Tex(skin, m_idPicture), c, 0);
        // Stretches the picture to the tile less 14 px, separately in each direction. A tile of
        // 330 x 174 gives a scale of exactly 1.
        m_picture.SetScale(static_cast<float>(width - 14) / 316.0f, static_cast<float>(height - 14) / 160.0f,
                           1.0f, FALSE);
        m_picture.SetOriginPos(0, 0, 0, FALSE);
    }
    m_captionButton.SetTextObject(textObject);
    // A caption id of 0 selects the literal text instead of a resource.
    const WCHAR* text =
        m_idCaptionText ? GetResourceString(static_cast<UINT>(m_idCaptionText)) : m_pszCaption;
    const BOOL small = m_bSmallerInLang5 && Lang5(this);
    MakeLabel(m_captionButton, 0, this, DesignWidth(width) - 24, 20, text, small ? 15 : m_nCaptionSize,
              small ? 12 : m_nCaptionSize2, m_nCaptionAlign, m_captionColour);
    m_captionButton.SetScale(ScreenMetrics::ScaleX(), ScreenMetrics::ScaleY(), 1.0f, FALSE);
    m_captionButton.SetOriginPos(0, -static_cast<float>(height) / 2.0f + 22.0f, 0, FALSE);
    m_pCaption = &m_captionButton;
    if (m_bHasBadge) {
        m_badge.Initialize(0, this, Tex(skin, 132), nullptr, 0);
        // Placed from the lower right corner. With offsets -25 and 35, a tile of 200 x 100 gets
        // its badge at (75, -15).
        m_badge.SetOriginPos(static_cast<float>(width) / 2.0f + m_badgeDX,
                             m_badgeDY - static_cast<float>(height) / 2.0f, 0, FALSE);
        m_badge.Show(0, FALSE);
    }
    return TRUE;
}

void CWidgetPicture::Render() {
    if (!BeginRender()) return;
    const float L = m_fLuminance;
    if (m_bNineFrame) {
        // Looked up once, with a failed lookup remembered as well, as in
        // CWidgetFramed::FrameTexture.
        if (!m_bFrameLooked) {
            m_bFrameLooked = 1;
            m_pFrame = Tex(m_pSkin, 148);
        }
        if (m_pFrame) {
            const GLfloat c[4] = {L, L, L, m_fAlpha};
            DrawTextureNinePatch(m_pFrame, 0, 0, static_cast<float>(m_nWidth - 24),
                                 static_cast<float>(m_nHeight - 24), 8, c, TRUE,
                                 static_cast<float>(GL_MODULATE), TRUE);
        }
    }
    // The picture is always slightly more transparent than the tile, while caption and badge use
    // the tile's full alpha.
    DrawChild(m_picture, m_fAlpha * 0.9f, L);
    // The caption control exists even when it is not drawn, so GetCaptionControl still returns it.
    if (m_bDrawCaption) DrawChild(m_captionButton, m_fAlpha, L);
    if (m_bHasBadge && m_badge.IsShown()) DrawChild(m_badge, m_fAlpha, L);
    EndRender();
    FirePendingClick();
}

// Handles plug and enable for the tile as a whole; other operations are just logged, if the tile
// has a log name. lpara is read first and must be null or point to an int.
void CWidgetPicture::OperateControl(int idControl, int idOperation, void* lpara) {
    const int v = WidgetIntArg(lpara);
    if (m_pszLogName)
        DebugPrintf(u"APP:MSG:GUI:Home: [%s] idControl[%d] idOperation[%d] *lpara[%d]\r\n", m_pszLogName,
                    idControl, idOperation, v);
    if (idOperation == WIDGET_OP_PLUGIN) {
        m_badge.Show(v, FALSE);
        // Tiles without this flag stay clickable when their badge goes away.
        if (m_bBadgeSetsClickable) m_bClickable = v;
    } else if (idOperation == WIDGET_OP_ENABLE) {
        SetEnable(v);
    }
}

// Dark text in place of the white used by the other tile families. The colour is copied into the
// member because Create reads it from there.
CWidgetVelsor::CWidgetVelsor() {
    m_idCaptionText = 13;
    const GLfloat dark[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    for (int i = 0; i < 4; ++i)
        m_captionColour[i] = dark[i];
}

// Starts unclickable, and with m_bBadgeSetsClickable the plug operation later switches badge and
// clicks together.
CWidgetNubrel::CWidgetNubrel() {
    m_bSmallerInLang5 = 1;
    m_bNineFrame = 1;
    m_pszCaption = u"NubRel";
    m_nCaptionAlign = 5;
    m_badgeDX = -25;
    m_badgeDY = 35;
    m_bBadgeSetsClickable = 1;
    m_bClickable = 0;
    m_pszLogName = u"CWidgetNubrel::OperateControl";
}

// Picks the part of the texture between about 0.336 and 0.664 of its height.
CWidgetDAB::CWidgetDAB() {
    m_v0 = 0.3359375f;
    m_v1 = 0.6640625f;
    m_pszCaption = u"DAB";
    m_bDrawCaption = 0; // only the picture is drawn
    m_bHasBadge = 0;
}

// The base builds the picture first; this adds the line that control 301 changes.
BOOL CWidgetDAB::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                        HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                        int nCmdShow) {
    CWidgetPicture::Create(id, width, height, parent, skin, textObject, hWnd, hInstance, hPrevInstance,
                           lpCmdLine, nCmdShow);
    m_label.SetTextObject(textObject);
    // Unlike the captions above, this label is not scaled afterwards, so its width is taken from
    // the tile's real width.
    MakeLabel(m_label, 301, this, width - 24, 26, u"NONE", 22, 17, 2, kWhite);
    m_label.SetOriginPos(0, -static_cast<float>(height) / 2.0f + 60.0f, 0, FALSE);
    return TRUE;
}

// Replaces the base version without calling it, so plug and enable operations have no effect here.
// This also keeps the text pointer from being read as an int; null clears the line.
void CWidgetDAB::OperateControl(int idControl, int idOperation, void* lpara) {
    if (idControl == 301 && idOperation == WIDGET_OP_TEXT)
        m_label.SetCaption(lpara ? static_cast<const WCHAR*>(lpara) : u"", FALSE, nullptr);
}

// ---- factory ----------------------------------------------------------------------------------------

CWidgetGL* NewWidget(int type) {
    // The numbers are those of WidgetType. The new tile belongs to the caller and has no child
    // controls set up until its Create runs; the type is not stored, so the caller passes the id
    // to Create itself.
    switch (type) {
    case 60:
        return new (std::nothrow) CWidgetMediaCore;
    case 61:
        return new (std::nothrow) CWidgetRadioCore;
    case 62:
        return new (std::nothrow) CWidgetPhoneCore;
    case 63:
        return new (std::nothrow) CWidgetNaviCore;
    case 64:
        return new (std::nothrow) CWidgetVelsor;
    case 65:
        return new (std::nothrow) CWidgetVehicle;
    case 66:
        return new (std::nothrow) CWidgetDiskCore;
    case 67:
        return new (std::nothrow) CWidgetMHL;
    case 68:
        return new (std::nothrow) CWidgetSettingCore;
    case 69:
        return new (std::nothrow) CWidgetTVCore;
    case 70:
        return new (std::nothrow) CWidgetiPod;
    case 71:
        return new (std::nothrow) CWidgetCarPlay;
    case 72:
        return new (std::nothrow) CWidgetSD;
    case 73:
        return new (std::nothrow) CWidgetUSB;
    case 74:
        return new (std::nothrow) CWidgetBluetoothCore;
    case 75:
        return new (std::nothrow) CWidgetFerrimo;
    case 76:
        return new (std::nothrow) CWidgetAUXCore;
    case 77:
        return new (std::nothrow) CWidgetCamera;
    case 78:
        return new (std::nothrow) CWidgetDAB;
    case 79:
        return new (std::nothrow) CWidgetSettingSmall;
    case 80:
        return new (std::nothrow) CWidgetAndroidAuto;
    case 81:
        return new (std::nothrow) CWidgetNubrel;
    default:
        // Null means an unknown type here, but failed memory allocation also gives null in the
        // cases above, so callers must check the result either way.
        return nullptr;
    }
}
