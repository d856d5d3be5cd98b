/*
 * Draws the radio tile and keeps its title, frequency and station lines in step with what the
 * program reports. OperateControl stores each new value in a member and then calls the updater
 * that depends on it: UpdateFrequency for the number and unit, Relayout for the station name,
 * UpdateTitle for the radio type and band. Create runs the first two once to fill and place the
 * lines, while the title keeps its literal text until a type or band arrives.
 */
#include "home/WidgetRadioCore.h"

#include "core/GlobalHelpers.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "home/TileParts.h"

namespace {

using namespace hometile;

} // namespace

// With the fallback unit the tile reads "87.50MHz" until the first frequency is reported.
CWidgetRadioCore::CWidgetRadioCore() : m_strUnit(GetResourceStringOr(336, u"MHz")), m_strFreq(u"87.50") {}
CWidgetRadioCore::~CWidgetRadioCore() = default;

BOOL CWidgetRadioCore::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin,
                              CTextGL* textObject, HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                              LPWSTR lpCmdLine, int nCmdShow) {
    CWidgetGL::Create(id, width, height, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                      nCmdShow);
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const float w2 = static_cast<float>(width) / 2.0f, h2 = static_cast<float>(height) / 2.0f;
    // Both icons are parts of this one texture, which is null without a skin.
    CTextureGL* picture = skin ? skin->GetTexture(100) : nullptr;
    GLfloat c[8];
    PartCoords(0.216796875f, 0.990234375f, 0.19140625f, 0.5859375f, c);
    m_imgNormal.Initialize(0, this, picture, c, 0);
    PartCoords(0.216796875f, 0.990234375f, 0.595703125f, 0.990234375f, c);
    m_imgTouched.Initialize(0, this, picture, c, 0);
    for (CImageGL* img : {&m_imgNormal, &m_imgTouched}) {
        img->SetScale(sx, sy, 1.0f, FALSE);
        img->SetOriginPos(0, 0, 0, FALSE);
    }
    // Starts 20 px in, wide enough for the band's name in every language.
    MakeLine(m_txtTitle, 0, this, textObject, 200, u"FM Radio", 18, 14, kWhite);
    m_txtTitle.SetOriginPos(-w2 + (20.0f + 100.0f) * sx, h2 - 27 * sy, 0, FALSE);
    // Gets no position here: Relayout places it, since its height depends on the station name.
    MakeLine(m_txtFreq, 301, this, textObject, 260, u"", 28, 22, kBlue);
    MakeLine(m_txtStation, 379, this, textObject, 260, u"", 28, 22, kBlue);
    m_txtStation.SetOriginPos(-w2 + (20.0f + 130.0f) * sx, h2 - 88 * sy, 0, FALSE);
    m_pCaption = &m_txtTitle;
    UpdateFrequency();
    // Must follow the creation of both lines, because it sets their sizes, colour and visibility.
    // With no station name yet it hides the station line.
    Relayout();
    return TRUE;
}

// Joins number and unit without a space of its own; a gap must come with one of the two strings.
// Called whenever either changes.
void CWidgetRadioCore::UpdateFrequency() {
    const CWString caption = m_strFreq.Concat(m_strUnit);
    m_txtFreq.SetCaption(caption.GetText() ? caption.GetText() : u"", FALSE, nullptr);
}

// Switches between two layouts by whether a station name is set. Example at scale 1 with a tile
// 200 high: the frequency is centred at -28 with a name and at -17 without one.
void CWidgetRadioCore::Relayout() {
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const float x = -static_cast<float>(GetWidth()) / 2.0f + (20.0f + 130.0f) * sx;
    const float bottom = -static_cast<float>(GetHeight()) / 2.0f;
    const bool named = !m_strStation.IsEmpty();
    // With a station name the frequency becomes the small second line.
    m_txtFreq.SetCaptionSize(named ? 18 : 28, named ? 18 : 28);
    m_txtFreq.SetSubCaptionSize(named ? 14 : 22);
    m_txtFreq.SetCaptionColor(named ? kWhite : kBlue, nullptr);
    m_txtFreq.SetOriginPos(x, bottom + (named ? 72 : 83) * sy, 0, FALSE);
    m_txtStation.SetCaption(m_strStation.GetText() ? m_strStation.GetText() : u"", FALSE, nullptr);
    // Render skips the station line while it is hidden.
    m_txtStation.Show(named, FALSE);
}

// Rebuilds the title from type and band; with the fallback words, type 3 and band 1 give "AM
// Radio".
void CWidgetRadioCore::UpdateTitle() {
    WCHAR buf[64];
    if (m_idWidgetType == 3 && (m_iBand == 0 || m_iBand == 1)) {
        wsprintf(buf, u"%s %s",
                 m_iBand == 0 ? GetResourceStringOr(187, u"FM") : GetResourceStringOr(188, u"AM"),
                 GetResourceStringOr(10, u"Radio"));
    } else if (m_idWidgetType == 21) {
        wsprintf(buf, u"%s %s", u"DAB", GetResourceStringOr(10, u"Radio"));
    } else {
        // An unknown type, or type 3 with a band other than 0 and 1, leaves the previous title
        // standing.
        return;
    }
    m_txtTitle.SetCaption(buf, FALSE, nullptr);
}

void CWidgetRadioCore::OperateControl(int idControl, int idOperation, void* lpara) {
    // For controls 390 and 391 this is not text; the pointer is read as text only in the text
    // cases.
    const WCHAR* text = static_cast<const WCHAR*>(lpara);
    switch (idControl) {
    case 301:
        if (idOperation != WIDGET_OP_TEXT) return;
        m_strFreq.SetText(text ? text : u"");
        UpdateFrequency();
        break;
    case 321:
        if (idOperation != WIDGET_OP_TEXT) return;
        m_strUnit.SetText(text ? text : u"");
        UpdateFrequency();
        break;
    case 379:
        if (idOperation != WIDGET_OP_TEXT) return;
        m_strStation.SetText(text ? text : u"");
        Relayout();
        break;
    case 390:
        if (idOperation == WIDGET_OP_SET) {
            // The type is carried in the pointer value itself, unlike the band below, which is
            // read through an int*.
            m_idWidgetType = static_cast<int>(reinterpret_cast<intptr_t>(lpara));
            UpdateTitle();
        } else if (idOperation == WIDGET_OP_GET && lpara) {
            *static_cast<int*>(lpara) = m_idWidgetType;
        }
        break;
    case 391:
        if (idOperation != WIDGET_OP_SET) return;
        m_iBand = WidgetIntArg(lpara);
        // For other types the band is just remembered; it shows up in the title when control 390
        // sets type 3 again.
        if (m_idWidgetType == 3) UpdateTitle();
        break;
    default:
        break;
    }
}

void CWidgetRadioCore::Render() {
    if (!BeginRender()) return;
    DrawChild(m_bTouched ? m_imgTouched : m_imgNormal, m_fAlpha, m_fLuminance);
    // The title stays at full luminance while the other parts follow the tile's.
    DrawChild(m_txtTitle, m_fAlpha, 1.0f);
    DrawChild(m_txtFreq, m_fAlpha, m_fLuminance);
    if (m_txtStation.IsShown()) DrawChild(m_txtStation, m_fAlpha, m_fLuminance);
    EndRender();
    FirePendingClick();
}
