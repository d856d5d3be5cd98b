/*
 * Builds, draws and updates the media tile. Create sets up the pictures, the text lines and the
 * two buttons, and OperateControl then changes them as the rest of the program reports a new
 * device, text or play state. Two members steer the rest: m_idDevice picks the label, the picture,
 * the click value and the target of the buttons, and m_bVideoMode chooses between the music and
 * the video picture. Button clicks come back through OnNotify to HandleControlMSG, which sends a
 * play or pause command to the player or opens its page.
 */
#include "home/WidgetMediaCore.h"

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "home/HomeSettings.h"
#include "home/TileParts.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

namespace {

using namespace hometile;

// Starts from the image's current transform and replaces only rx, so the scale set just before the
// call is carried along. Create therefore calls it after SetScale.
void FlipAboutX(CImageGL& img) {
    Transform t;
    img.GetTransform(&t);
    t.rx = 180.0f;
    img.SetBaseTransform(t);
}

// The default case covers ids without a label of their own, such as the starting device 0. It
// falls back to a literal, so the result is not null even when the resource is missing.
const WCHAR* DeviceLabelOf(int id) {
    switch (id) {
    case 6:
        return u"iPod";
    case 8:
        return u"USB";
    case 9:
        return u"SD1";
    case 11:
        return u"BT";
    case 14:
        return u"USB2";
    case 15:
        return u"SD2";
    default: {
        const WCHAR* media = GetResourceString(12);
        return media ? media : u"Media";
    }
    }
}

} // namespace

CWidgetMediaCore::CWidgetMediaCore() = default;
CWidgetMediaCore::~CWidgetMediaCore() = default;

BOOL CWidgetMediaCore::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin,
                              CTextGL* textObject, HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                              LPWSTR lpCmdLine, int nCmdShow) {
    CWidgetGL::Create(id, width, height, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                      nCmdShow);
    m_bClickable = 1;
    // The stored media category gives only the starting mode; from then on control 138 decides.
    m_bVideoMode = HomeSettingWord(this, Settings::idMediaCategory) == 2;
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const float w2 = static_cast<float>(width) / 2.0f, h2 = static_cast<float>(height) / 2.0f;
    GLfloat c[8];
    PartCoords(0.216796875f, 0.990234375f, 0.19140625f, 0.5859375f, c);
    m_imgNormal.Initialize(0, this, Tex(skin, 143), c, 0);
    // Both icons are parts of texture 143 with the same width and the same height (0.39453125 of
    // the texture), so swapping them on touch does not shift or resize the icon.
    PartCoords(0.216796875f, 0.990234375f, 0.595703125f, 0.990234375f, c);
    m_imgTouched.Initialize(0, this, Tex(skin, 143), c, 0);
    for (CImageGL* img : {&m_imgNormal, &m_imgTouched}) {
        img->SetScale(sx, sy, 1.0f, FALSE);
        img->SetOriginPos(0, 0, 0, FALSE);
    }
    PartCoords(0.0f, 1.0f, 0.0f, 0.7890625f, c);
    m_imgMusic.Initialize(138, this, Tex(skin, 1), c, 0);
    m_imgMusic.SetScale(sx, sy, 1.0f, FALSE);
    FlipAboutX(m_imgMusic);
    m_imgMusic.SetOriginPos(70 * sx, 0, 0, FALSE);
    m_imgIPod.Initialize(0, this, Tex(skin, 3), nullptr, 0);
    m_imgIPod.SetScale(0.63125f * sx, 0.63125f * sy, 1.0f, FALSE);
    FlipAboutX(m_imgIPod);
    m_imgIPod.SetOriginPos(97 * sx, 0, 0, FALSE);
    m_imgVideo.Initialize(0, this, Tex(skin, 2), nullptr, 0);
    m_imgVideo.SetScale(0.7890625f * sx, 0.7890625f * sy, 1.0f, FALSE);
    FlipAboutX(m_imgVideo);
    m_imgVideo.SetOriginPos(97 * sx, 0, 0, FALSE);

    // The lines are 260 wide and placed by their centre: 20 px margin plus half of 260 puts the
    // centre 150 design px from the tile's left edge.
    const float left = -w2 + (20.0f + 130.0f) * sx;
    MakeLine(m_txtDevice, 111, this, textObject, 260, DeviceLabelOf(0), 18, 14, kWhite);
    m_txtDevice.SetOriginPos(left, h2 - 27 * sy, 0, FALSE);
    MakeLine(m_txtFirst, 130, this, textObject, 260, u"", 28, 22, kBlue);
    m_txtFirst.SetOriginPos(left, h2 - 100 * sy, 0, FALSE);
    MakeLine(m_txtSecond, 129, this, textObject, 260, u"", 18, 14, kWhite);
    m_txtSecond.SetOriginPos(left, -h2 + 63 * sy, 0, FALSE);
    m_pCaption = &m_txtDevice;

    // Height correction for the buttons: 1 when the screen is 1.7906977 times as wide as high,
    // about 1.05 at 1024 x 600.
    const float k =
        static_cast<float>(ScreenMetrics::Height()) * 1.7906977f / static_cast<float>(ScreenMetrics::Width());
    struct {
        CButtonGL& b;
        int id, normal, pressed;
    } buttons[] = {{m_btnPlay, 121, 144, 145}, {m_btnPause, 165, 146, 147}};
    // Both buttons sit on the same spot, so their visibility decides which one the user sees. The
    // tile passed to SetNotify is the pointer OnNotify casts back.
    for (auto& e : buttons) {
        e.b.Initialize(e.id, this, Tex(skin, e.normal), nullptr, Tex(skin, e.pressed), nullptr, nullptr,
                       nullptr, nullptr, nullptr);
        e.b.SetScale(sx, k * sy, 1.0f, FALSE);
        e.b.SetHitScale(1.5f, 1.5f);
        e.b.SetOriginPos(w2 - 89 * sx, h2 - 101 * sy, 0, FALSE);
        e.b.SetNotify(&CWidgetMediaCore::OnNotify, this);
    }
    // Play is what a new tile offers; pause appears once control 165 is told to show.
    m_btnPause.Show(FALSE, FALSE);
    UpdatePictures();
    return TRUE;
}

// Shows exactly one of the two pictures. Device 11 gets the music picture even in video mode, but
// m_bVideoMode itself is kept, so a later change to device 8 brings the video picture back.
void CWidgetMediaCore::UpdatePictures() {
    const BOOL music = !m_bVideoMode || m_idDevice == 11;
    m_imgMusic.Show(music, FALSE);
    m_imgVideo.Show(!music, FALSE);
}

void CWidgetMediaCore::Render() {
    if (!BeginRender()) return;
    const float a = m_fAlpha, l = m_fLuminance;
    // The pictures lie under the tile's panel and show where the panel lets them through.
    if (m_idDevice == 6) {
        // Device 6 bypasses the show flags: they stay as UpdatePictures left them and do not tell
        // what is drawn here.
        DrawChild(m_imgIPod, a, l);
    } else {
        UpdatePictures();
        if (m_imgMusic.IsShown()) DrawChild(m_imgMusic, a, l);
        if (m_imgVideo.IsShown()) DrawChild(m_imgVideo, a, l);
    }
    DrawChild(m_bTouched ? m_imgTouched : m_imgNormal, a, l);
    // Texts and buttons fade with the tile's alpha but are drawn at full luminance, unlike the
    // pictures. Play and pause come last and so lie on top.
    for (CButtonGL* b : {&m_txtDevice, &m_txtFirst, &m_txtSecond, &m_btnPlay, &m_btnPause})
        if (b->IsShown()) DrawChild(*b, a, 1.0f);
    EndRender();
    FirePendingClick();
}

void CWidgetMediaCore::OperateControl(int idControl, int idOperation, void* lpara) {
    switch (idControl) {
    case 121:
    case 165: {
        // Showing one button does not hide the other; swapping play for pause takes one operation
        // for each. A null argument counts as 0 and hides or disables.
        CButtonGL& b = idControl == 121 ? m_btnPlay : m_btnPause;
        if (idOperation == WIDGET_OP_PLUGIN)
            b.Show(WidgetIntArg(lpara) != 0, FALSE);
        else if (idOperation == WIDGET_OP_ENABLE)
            b.SetEnable(WidgetIntArg(lpara) != 0);
        break;
    }
    case 130:
    case 129:
        if (idOperation == WIDGET_OP_TEXT) {
            const WCHAR* text = static_cast<const WCHAR*>(lpara);
            // The text is stored in the tile first and the caption is set from that string; null
            // becomes empty text.
            CWString& s = idControl == 130 ? m_strFirst : m_strSecond;
            s.SetText(text ? text : u"");
            (idControl == 130 ? m_txtFirst : m_txtSecond).SetCaption(s.GetText(), TRUE, nullptr);
        }
        break;
    case 138:
        if (idOperation == WIDGET_OP_PLUGIN) {
            // The argument means "music", so the mode is its inverse: 1 shows the music picture,
            // while 0 or null turns video mode on.
            m_bVideoMode = WidgetIntArg(lpara) == 0;
            UpdatePictures();
        } else if (idOperation == WIDGET_OP_SET) {
            // Only stored for GetControl138Value; it has no effect on the picture.
            m_nControl138 = WidgetIntArg(lpara);
        }
        break;
    case 207:
        if (idOperation == WIDGET_OP_SET) {
            // The device id travels in the pointer itself, not behind it. Passing an int* here
            // would store the address as the id, whereas WIDGET_OP_GET does take an int*.
            m_idDevice = static_cast<int>(reinterpret_cast<intptr_t>(lpara));
            // A click on the tile thus reports the current device.
            m_nClickValue = m_idDevice;
            m_txtDevice.SetCaption(DeviceLabelOf(m_idDevice), FALSE, nullptr);
            UpdatePictures();
        } else if (idOperation == WIDGET_OP_GET && lpara) {
            *static_cast<int*>(lpara) = m_idDevice;
        }
        break;
    default:
        break;
    }
}

void CWidgetMediaCore::OnNotify(int idControl, int wMsg, int wPara, void*, void* lpUserPara) {
    if (lpUserPara) static_cast<CWidgetMediaCore*>(lpUserPara)->HandleControlMSG(idControl, wMsg, wPara);
}

void CWidgetMediaCore::HandleControlMSG(int idControl, int wMsg, int wPara) {
    if (wMsg != NOTIFY_CLICK) return;
    DebugPrintf(u"MSG:[CWidgetMediaCore::HandleControlMSG]: id=%d, code=%d, value=%d\r\n", idControl, wMsg,
                wPara);
    // During such a call both buttons are ignored before any command is sent or page opened.
    const BOOL carPlayCall = CCarplayAdapter::GetInstance()->GetModes()->phoneCall == 1;
    const DWORD srcClass = GET_PANEL_CLASS_ID(HomeSettingWord(this, Settings::idCurSRC));
    auto open = [this](int cls, int page) { SwitchPage(cls, page, 7, -1, this, 1); };
    if (idControl == 121) {
        if (carPlayCall) {
            DebugPrintf(u"MSG:[CWidgetMediaCore::HandleControlMSG] PLAY skip!!!\r\n");
            return;
        }
        // Play acts in place only if the device's player already is the current source; otherwise
        // it opens that player's page.
        switch (m_idDevice) {
        case 6:
            if (srcClass == UI_CLASS_IPOD) {
                SwitchAudioSRC(1, 1, 400, 1);
                SendIPodCommand(2, 1);
            } else {
                open(UI_CLASS_IPOD, 0);
            }
            break;
        case 8:
        case 9:
        case 14:
            // In video mode the media page is opened even when media is the current source.
            if (srcClass == UI_CLASS_MEDIA && !m_bVideoMode) {
                SwitchAudioSRC(1, 1, 400, 1);
                SendMediaPlayerCommand(4, 1);
            } else {
                open(UI_CLASS_MEDIA, 0);
            }
            break;
        case 11:
            if (srcClass == UI_CLASS_BLUETOOTH) {
                SwitchAudioSRC(1, 1, 400, 1);
                SendBluetoothCommand(3, 1);
            } else {
                open(UI_CLASS_BLUETOOTH, 2);
            }
            break;
        default:
            open(UI_CLASS_MEDIA, 0);
            break;
        }
    } else if (idControl == 165) {
        if (carPlayCall) {
            DebugPrintf(u"MSG:[CWidgetMediaCore::HandleControlMSG] PAUSE skip!!!\r\n");
            return;
        }
        // Pause neither checks the current source nor opens a page; for other devices it does
        // nothing.
        switch (m_idDevice) {
        case 6:
            SendIPodCommand(2, 2);
            break;
        case 8:
        case 9:
        case 14:
            SendMediaPlayerCommand(4, 2);
            break;
        case 11:
            SendBluetoothCommand(3, 2);
            break;
        default:
            break;
        }
    }
}
