/*
 * Shows the state of the air conditioning as pictures, lit segments and captions. Initialize
 * creates and places the controls; the setters then turn the data bytes of a frame into button
 * states, icons and arrow visibility, and Render draws the result with the page's alpha. The
 * stored temperatures link the setters: the arrow colours are chosen in SetStatus from the values
 * held at that moment, so a later temperature shows in them only at the next SetStatus. The
 * caption movement started there also decides when Render draws the fan segments.
 */
#include "devices/vehicle/PanelVehicleAC.h"

#include <cmath>

#include "platform/Format.h"

using namespace vehicle;

namespace {
const GLfloat kCool[4] = {0.0f, 0.99609375f, 0.99609375f, 1.0f};
const GLfloat kWarm[4] = {0.99609375f, 0.3125f, 0.0f, 1.0f};
const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kBlack[4] = {0, 0, 0, 1};
// Shares its index with kBottomX and m_bottom; entry 2 is the middle button, whose icon SetStatus
// swaps.
constexpr int kBottomIcons[5] = {318, 313, 321, 312, 319};
constexpr float kBottomX[5] = {-260, -130, 0, 130, 260};
constexpr int kDirectionIcons[4] = {314, 315, 316, 317};

void SetSelected(CButtonGL& b, bool on) {
    b.SetState(on ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
}
} // namespace

CPanelVehicleAC::CPanelVehicleAC() = default;
CPanelVehicleAC::~CPanelVehicleAC() = default;

BOOL CPanelVehicleAC::IsAnimationDone() {
    // The temperature captions move on their own, so the page counts as finished only when both
    // are at rest too.
    return CPanelGL::IsAnimationDone() && m_tempLeft.IsAnimationDone() && m_tempRight.IsAnimationDone();
}

BOOL CPanelVehicleAC::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                 HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                 int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetSkin(skin);
    PlaceCar(m_background, this, skin, 0, -76);
    // At full size the car reaches under the state buttons along the bottom.
    m_background.SetUniformScale(0.75f);

    // Outside temperature, top right; hidden until the first value.
    m_outsideImage.Initialize(365, this, Tex(skin, 365), nullptr, 0);
    m_outsideImage.SetPos(HalfW() - DX(152), HalfH() - DY(40), 0, FALSE);
    m_outsideImage.Show(FALSE, FALSE);
    m_outsideImage.SetScale(0.65f, 0.65f, 1.0f, FALSE);
    PlaceImage(m_outsideIcon, nullptr, skin, 329, 0, 0);
    MakeButton(m_outside, 0, this, skin, 603, 604);
    m_outside.SetSizeWH(static_cast<int>(DX(220)), static_cast<int>(DY(80)), FALSE);
    m_outside.SetPos(HalfW() - DX(282), HalfH() - DY(40), 0, FALSE);
    m_outside.SetIcon(&m_outsideIcon, nullptr, -16, 4);
    m_outside.SetCaption(u"N/A", FALSE, nullptr);
    m_outside.SetCaptionAlign(4, 0, 0);
    m_outside.SetCaptionColor(kBlack, kBlack);
    m_outside.SetCaptionSize(32, 32);
    m_outside.SetSubCaptionSize(25);
    m_outside.ShowBackground(0);
    m_outside.Show(FALSE, FALSE);

    // Airflow arrows, hidden.
    const struct {
        int tex;
        float x, y, ry, rz;
    } arrows[4] = {{363, -130, 40, 0, 0},
                   {363, 130, 40, -180, 0},
                   {364, -200, -120, 0, -45},
                   {364, 200, -120, -180, -45}};
    for (int i = 0; i < 4; ++i) {
        PlaceImage(m_arrows[i], this, skin, arrows[i].tex, arrows[i].x, arrows[i].y, FALSE);
        Transform t = m_arrows[i].GetCurrentTransform();
        // The right-hand arrows reuse the left-hand pictures: a turn of -180 about the y axis
        // mirrors them.
        t.ry = arrows[i].ry;
        t.rz = arrows[i].rz;
        m_arrows[i].SetBaseTransform(t);
        m_arrows[i].SetTransform(t);
        m_arrows[i].SetColor(kCool, FALSE);
    }

    for (int i = 0; i < kFanSegments; ++i) {
        // Thin segments on the ring around the temperature: the state button's picture at its own
        // size would cover the temperature.
        for (CButtonGL* seg : {&m_fanLeft[i], &m_fanRight[i]}) {
            MakeButton(*seg, 0, this, skin, 325, 326);
            seg->SetSizeWH(static_cast<int>(DX(24)), static_cast<int>(DY(30)), FALSE);
        }
    }
    LayoutFan(FALSE);

    CButtonGL* temps[2] = {&m_tempLeft, &m_tempRight};
    for (int s = 0; s < 2; ++s) {
        CButtonGL& t = *temps[s];
        MakeButton(t, s == 0 ? IDC_AC_TEMP_LEFT : IDC_AC_TEMP_RIGHT, this, skin, 366, 366);
        t.SetSizeWH(static_cast<int>(DX(92)), static_cast<int>(DY(40)), FALSE); // inside the fan ring
        t.SetPos(DX(s == 0 ? -300.0f : 300.0f), DY(-70), 0, FALSE);
        t.SetCaption(u"25.0", FALSE, nullptr);
        t.SetCaptionColor(kWhite, kWhite);
        // Our font is wider than the unit's: at 42 the temperature would reach the fan ring.
        t.SetCaptionSize(34, 34);
        t.SetSubCaptionSize(27);
        t.SetCaptionAlign(5, 0, 0);
    }

    for (int i = 0; i < 5; ++i) {
        PlaceImage(m_icons[i], nullptr, skin, kBottomIcons[i], 0, 0);
        MakeButton(m_bottom[i], 0, this, skin, 325, 326);
        m_bottom[i].SetPos(DX(kBottomX[i]), DY(-280), 0, FALSE);
        m_bottom[i].SetIcon(&m_icons[i], nullptr, 0, 0); // on the button, not above it
    }
    PlaceImage(m_iconMiddle2, nullptr, skin, 322, 0, 0);
    // The pointer names the icon now on the middle button and must change together with SetIcon.
    m_pMiddleIcon = &m_icons[2];

    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 4; ++k)
            PlaceImage(m_dirIcons[s][k], nullptr, skin, kDirectionIcons[k], 0, 0);
        MakeButton(m_direction[s], 0, this, skin, 325, 326);
        m_direction[s].SetPos(DX(s == 0 ? -180.0f : 180.0f), DY(-170), 0, FALSE);
        m_direction[s].ShowBackground(0);
        // Code 0 gives both buttons an icon before the first frame comes in.
        SetDirectionIcon(s, 0);
    }
    return TRUE;
}

void CPanelVehicleAC::LayoutFan(BOOL animate) {
    for (int i = 0; i < kFanSegments; ++i) {
        // Segments run from the bottom of the ring to its top in steps of 30 degrees. For i = 0
        // the angle is 180, giving x 0 and y -136; for i = 3 it is 90, giving x 64 and y -72; for
        // i = 6 it is 0, giving x 0 and y -8. Both sides use the same x, so the right arc is a
        // shifted copy of the left one, not its mirror image.
        const double a = (180.0 - 30.0 * i) * M_PI / 180.0;
        const float x = static_cast<float>(64.0 * std::sin(a));
        const float y = static_cast<float>(64.0 * std::cos(a) - 72.0);
        CButtonGL* segs[2] = {&m_fanLeft[i], &m_fanRight[i]};
        const float dx[2] = {-304.0f, 304.0f};
        for (int s = 0; s < 2; ++s) {
            // The position first: it is also where the page puts the segment back when it moves.
            segs[s]->SetPos(DX(x + dx[s]), DY(y), 0, animate);
            Transform t;
            segs[s]->GetTargetTransform(&t);
            // Turns each segment to follow the ring: 90 degrees at the bottom, 0 at the middle
            // segment, -90 at the top.
            t.rz = static_cast<float>(180.0 - 30.0 * i) - 90.0f;
            t.sx = t.sy = t.sz = 1.0f;
            if (animate)
                segs[s]->AnimateTransformTo(t);
            else
                segs[s]->SetTransform(t);
        }
    }
}

void CPanelVehicleAC::SetStatus(BYTE d0) {
    if (d0 & 0x40) {
        // Both values are in tenths of a degree, so they compare directly: 220 set against 215
        // outside is warm. Equal values give the cool colour.
        const GLfloat* left = m_iLeftTemp10 > m_iOutsideTemp ? kWarm : kCool;
        const GLfloat* right = m_iRightTemp10 > m_iOutsideTemp ? kWarm : kCool;
        m_arrows[ARROW_UPPER_LEFT].SetColor(left, FALSE);
        m_arrows[ARROW_LOWER_LEFT].SetColor(left, FALSE);
        m_arrows[ARROW_UPPER_RIGHT].SetColor(right, FALSE);
        m_arrows[ARROW_LOWER_RIGHT].SetColor(right, FALSE);
    } else {
        for (auto& a : m_arrows)
            a.SetColor(kWhite, FALSE);
    }
    SetSelected(m_bottom[2], d0 & 0x20);
    // Bit 0x20 both selects the middle button and picks its second icon.
    m_pMiddleIcon = (d0 & 0x20) ? &m_iconMiddle2 : &m_icons[2];
    m_bottom[2].SetIcon(m_pMiddleIcon, nullptr, 0, 0);
    SetSelected(m_bottom[0], d0 & 0x02);
    SetSelected(m_bottom[3], d0 & 0x01);

    CButtonGL* temps[2] = {&m_tempLeft, &m_tempRight};
    for (int s = 0; s < 2; ++s) {
        Transform t = temps[s]->GetCurrentTransform();
        t.tx = DX(s == 0 ? -300.0f : 300.0f);
        t.ty = DY(-70);
        t.sx = t.sy = t.sz = 1.0f;
        // Brings the captions to their home place at full size. Until a caption arrives, Render
        // leaves out the fan segments of its side.
        temps[s]->AnimateTransformTo(t);
    }
    LayoutFan(FALSE);
}

void CPanelVehicleAC::SetFan(BYTE d1) {
    // The low four bits can hold up to 15, but there are seven segments, so a level of 7 or more
    // lights them all. Level 3 lights segments 0, 1 and 2.
    m_nFanLevel = d1 & 0x0F;
    for (int i = 0; i < kFanSegments; ++i) {
        SetSelected(m_fanLeft[i], i < m_nFanLevel);
        SetSelected(m_fanRight[i], i < m_nFanLevel);
    }
    SetSelected(m_bottom[1], d1 & 0x80);
    // With the fan at level 0 no arrow shows, whatever the direction bits say. The byte 0x43 means
    // level 3 with the upper arrows only.
    const bool upper = (d1 & 0x40) && m_nFanLevel;
    const bool lower = (d1 & 0x20) && m_nFanLevel;
    m_arrows[ARROW_UPPER_LEFT].Show(upper, FALSE);
    m_arrows[ARROW_UPPER_RIGHT].Show(upper, FALSE);
    m_arrows[ARROW_LOWER_LEFT].Show(lower, FALSE);
    m_arrows[ARROW_LOWER_RIGHT].Show(lower, FALSE);
}

void CPanelVehicleAC::SetTemp(BYTE code, int* store10, CButtonGL& caption) {
    // A code outside 1 to 17 changes nothing: the last temperature and its caption stay.
    if (code < 1 || code > 17) return;
    // Half-degree steps from 18.0: code 1 is 18.0, code 15 is 25.0 and code 17 is 26.0. The stored
    // value is in tenths, so code 15 stores 250.
    const double celsius = 18.0 + 0.5 * (code - 1);
    *store10 = static_cast<int>(std::lround(celsius * 10.0));
    WCHAR text[16];
    swprintf_s16(text, 16, u"%.1f", celsius);
    caption.SetCaption(text, FALSE, nullptr);
}

void CPanelVehicleAC::SetLeftTemp(BYTE d2) {
    SetTemp(d2, &m_iLeftTemp10, m_tempLeft);
}

void CPanelVehicleAC::SetRightTemp(BYTE d3) {
    SetTemp(d3, &m_iRightTemp10, m_tempRight);
}

void CPanelVehicleAC::SetDirectionIcon(int side, int code) {
    // The mask keeps the index inside the four icons of the side.
    m_pDirIcon[side] = &m_dirIcons[side][code & 3];
    m_direction[side].SetIcon(m_pDirIcon[side], nullptr, 0, 0);
}

void CPanelVehicleAC::SetDirection(BYTE d4) {
    SetSelected(m_bottom[4], d4 & 0x80);
    // Bits 4-5 are for the left button and bits 0-1 for the right. The byte 0x92 selects the fifth
    // state button and gives the left side icon 1 and the right side icon 2.
    SetDirectionIcon(0, (d4 >> 4) & 3);
    SetDirectionIcon(1, d4 & 3);
}

void CPanelVehicleAC::SetOutsideTemp(int value) {
    m_iOutsideTemp = value;
    WCHAR text[16];
    // The value is signed tenths, so -55 reads "-5.5".
    swprintf_s16(text, 16, u"%.1f", static_cast<double>(value) * 0.1);
    m_outside.SetCaption(text, FALSE, nullptr);
    m_outside.Show(TRUE, FALSE);
    m_outsideImage.Show(TRUE, FALSE);
}

void CPanelVehicleAC::Render() {
    if (!BeginRender()) return;
    // The shade is 30 percent of the page's alpha, so it fades together with the page.
    const GLfloat shade[4] = {0, 0, 0, m_fAlpha * 0.3f};
    // The page's own size: the wrapper sizes it to the column it is shown in.
    DrawColorRect(0, 0, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()), shade);
    m_background.SetAlpha(m_fAlpha, FALSE);
    m_background.Render();
    CObjectGL* first[] = {&m_outsideImage, &m_outside,   &m_direction[0], &m_direction[1], &m_arrows[0],
                          &m_arrows[1],    &m_arrows[2], &m_arrows[3],    &m_tempLeft,     &m_tempRight};
    for (CObjectGL* o : first) {
        // Alpha is set on hidden objects as well; only the drawing depends on being shown.
        o->SetAlpha(m_fAlpha, FALSE);
        if (o->IsShown()) o->Render();
    }
    for (int s = 0; s < 2; ++s) {
        // Each side is tested by itself, so one ring can already be drawn while the other caption
        // still moves.
        if (!(s == 0 ? m_tempLeft : m_tempRight).IsTransformDone()) continue;
        for (int i = 0; i < kFanSegments; ++i) {
            CButtonGL& b = s == 0 ? m_fanLeft[i] : m_fanRight[i];
            b.SetAlpha(m_fAlpha, FALSE);
            b.Render();
        }
    }
    // Drawing order, not position: the rightmost button is drawn first, then the others from left
    // to right.
    const int order[5] = {4, 0, 1, 2, 3};
    for (int i : order) {
        m_bottom[i].SetAlpha(m_fAlpha, FALSE);
        m_bottom[i].Render();
    }
    EndRender();
}
