/*
 * Turns vehicle values into needles, texts and an acceleration curve. A speed first passes a
 * filter against sudden jumps, then moves the needle and goes through AddAccelPoint into the curve
 * that Render draws. The filter's memory is static and shared by all instances, while the curve
 * and the run state belong to one page. Initialize has to come before the setters, since it
 * allocates the curve and sets up the controls.
 */
#include "devices/vehicle/PanelVehicleDriveInfo.h"

#include <new>

#include "devices/vehicle/VehicleLayout.h"
#include "platform/Format.h"
#include "platform/Kernel.h"

using namespace vehicle;

namespace {
// The last accepted speed, for the spike filter (process-wide: one car).
bool s_bHaveSpeed = false;
// GetTickCount value of the last accepted speed; it means nothing while s_bHaveSpeed is false.
DWORD s_dwSpeedTime = 0;
int s_nSpeedValue = 0;

const GLfloat kBlack[4] = {0, 0, 0, 1};
constexpr int kTexValueBackdrop = 368;
const GLfloat kRed[4] = {1, 0, 0, 1};
} // namespace

void CPanelVehicleDriveInfo::ResetSpeedFilter() {
    s_bHaveSpeed = false;
    s_dwSpeedTime = 0;
    s_nSpeedValue = 0;
}

CPanelVehicleDriveInfo::CPanelVehicleDriveInfo() = default;

CPanelVehicleDriveInfo::~CPanelVehicleDriveInfo() {
    delete[] m_pCurve;
}

BOOL CPanelVehicleDriveInfo::IsAnimationDone() {
    return CPanelGL::IsAnimationDone() && m_gaugeEngine.IsAnimationDone() && m_gaugeSpeed.IsAnimationDone();
}

// Sets up a button as a plain label: id 0 and no notify target. It reads m_pSkin, so SetSkin must
// have run.
void CPanelVehicleDriveInfo::InitValueText(CButtonGL& text, float x, float y, const WCHAR* caption,
                                           CImageGL* icon) {
    MakeButton(text, 0, this, m_pSkin, 603, 604);
    text.SetSizeWH(static_cast<int>(DX(240)), static_cast<int>(DY(80)), FALSE);
    text.SetPos(x, y, 0, FALSE);
    // Our font is wider than the unit's: at 28 from 90 px a five-digit mileage ran out of its box.
    text.SetCaptionAlign(2, 80, 0);
    text.SetCaptionColor(kBlack, kBlack);
    text.SetCaptionSize(24, 24);
    text.SetSubCaptionSize(19);
    text.ShowBackground(0);
    text.SetCaption(caption, FALSE, nullptr);
    if (icon) text.SetIcon(icon, nullptr, -66, 0);
}

BOOL CPanelVehicleDriveInfo::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                        HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                        LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetSkin(skin);
    // Allocated once and kept if Initialize runs again. If the allocation fails the pointer stays
    // null, and the page works without a curve because AddAccelPoint and Render both test it.
    if (!m_pCurve) m_pCurve = new (std::nothrow) float[kMaxCurvePoints * 3];
    m_nPoints = 0;

    const GaugeParams engine{360, 361, 180.0f, -108.0f};
    m_gaugeEngine.Initialize(0, this, &engine, skin);
    m_gaugeEngine.SetRange(0, 8000);
    m_gaugeEngine.SetValue(0, FALSE);
    m_gaugeEngine.SetPos(DX(250), DY(0), 0, FALSE);
    m_gaugeEngine.SetScale(1.0f, 1.0f, 1.0f, FALSE);

    const GaugeParams speed{359, 361, 180.0f, -150.0f};
    m_gaugeSpeed.Initialize(0, this, &speed, skin);
    m_gaugeSpeed.SetRange(0, 220);
    m_gaugeSpeed.SetValue(0, FALSE);
    m_gaugeSpeed.SetPos(DX(-10), DY(52), 0, FALSE);
    m_gaugeSpeed.SetScale(1.4f, 1.4f, 1.0f, FALSE);

    PlaceImage(m_decoration, this, skin, 367, -230, -40);
    PlaceImage(m_indicator334, this, skin, 334, 25, 0, FALSE);
    PlaceImage(m_indicator333, this, skin, 333, 60, -45, FALSE);
    PlaceImage(m_indicator335, this, skin, 335, 25, -60, FALSE);
    // Icons belong to the value texts that draw them, not to the page.
    PlaceImage(m_iconFuel, nullptr, skin, 331, 0, 0);
    PlaceImage(m_iconFuelWarn, nullptr, skin, 336, 0, 0);
    PlaceImage(m_iconVoltage, nullptr, skin, 332, 0, 0);
    PlaceImage(m_iconVoltageWarn, nullptr, skin, 338, 0, 0);
    PlaceImage(m_iconMileage, nullptr, skin, 327, 0, 0);
    m_pVoltageIcon = &m_iconVoltage;
    m_pFuelIcon = &m_iconFuel;

    const float bottom = DY(50) - HalfH();
    InitValueText(m_txtVoltage, DX(-220), bottom, u"0.0V", &m_iconVoltage);
    InitValueText(m_txtMileage, DX(220), bottom, u"0Km", &m_iconMileage);
    InitValueText(m_txtFuel, DX(0), bottom, u"0.0L", &m_iconFuel);

    MakeButton(m_txtAccel, 0, this, skin, 0, 0);
    m_txtAccel.SetPos(DX(-80), DY(-140), 0, FALSE);
    m_txtAccel.SetSizeWH(static_cast<int>(DX(240)), static_cast<int>(DY(80)), FALSE);
    m_txtAccel.SetCaptionAlign(2, 0, 0);
    m_txtAccel.SetCaptionColor(kRed, kRed);
    m_txtAccel.SetCaptionSize(32, 32);
    m_txtAccel.SetSubCaptionSize(25);
    m_txtAccel.ShowBackground(0);
    m_txtAccel.SetCaption(u"", FALSE, nullptr);
    return TRUE;
}

void CPanelVehicleDriveInfo::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // The test is for zero values, so entering again with engine and car both at zero repeats the
    // sweep.
    if (m_nLastEngineSpeed == 0 && m_nLastSpeed == 0) {
        // Nothing received yet: the needles start at full and sweep back (Render).
        m_bSweep = 1;
        m_gaugeSpeed.SetValue(220, FALSE);
        m_gaugeEngine.SetValue(7000, FALSE);
    }
}

void CPanelVehicleDriveInfo::SetEngineSpeed(int rpm) {
    m_nLastEngineSpeed = rpm;
    m_gaugeEngine.SetValue(rpm, TRUE);
}

void CPanelVehicleDriveInfo::SetSpeed(int value) {
    const DWORD now = GetTickCount();
    // Drops a jump of more than 50 km/h within a second of the last accepted speed. After 3000, a
    // 9000 that comes 400 ms later differs by 6000 and is ignored. A dropped value does not renew
    // the time, so the same 9000 passes once 1000 ms are over, and a real change cannot be locked
    // out. The unsigned subtraction stays right when the tick count wraps.
    if (s_bHaveSpeed && now - s_dwSpeedTime < kSpikeWindowMs) {
        const int diff = value > s_nSpeedValue ? value - s_nSpeedValue : s_nSpeedValue - value;
        if (diff > kSpikeLimit) return;
    }
    s_bHaveSpeed = true;
    s_dwSpeedTime = now;
    s_nSpeedValue = value;
    m_nLastSpeed = value;
    m_gaugeSpeed.SetValue(static_cast<int>(static_cast<double>(value) * 0.01), TRUE);
    // Standing still ends the run but leaves its curve and time on the page until the car moves
    // again.
    if (value < 1) {
        m_bMeasuring = 0;
        return;
    }
    // The first moving speed after a stop clears the old run. A refused point leaves m_bMeasuring
    // as it was, so a full buffer or an overlong run does not start a new curve before the next
    // stop.
    if (!m_bMeasuring) ResetAccel();
    if (AddAccelPoint(value)) m_bMeasuring = 1;
}

void CPanelVehicleDriveInfo::ResetAccel() {
    m_nPoints = 0;
    m_txtAccel.SetCaption(u"", FALSE, nullptr);
    m_bTimeShown = 0;
}

// Adds one point to the run and returns FALSE when there is no buffer, the buffer is full or the
// run has reached kMaxRunMs. Time zero is the first point, not the moment the car began to move.
BOOL CPanelVehicleDriveInfo::AddAccelPoint(int value) {
    if (!m_pCurve || m_nPoints >= kMaxCurvePoints) return FALSE;
    const DWORD now = GetTickCount();
    if (m_nPoints == 0) m_dwFirstPointTime = now;
    const DWORD elapsed = now - m_dwFirstPointTime;
    if (elapsed >= kMaxRunMs) return FALSE;
    float* p = m_pCurve + 3 * m_nPoints;
    // Maps time to x and speed to y in page coordinates. A point of 10000 (100 km/h) after 20000
    // ms lands at x = 350 - 320 = 30 and y = 160 - 83 = 77.
    p[0] = static_cast<float>(elapsed) * 0.0175f - 320.0f;
    p[1] = static_cast<float>(value) * 0.016f - 83.0f;
    p[2] = 0.0f;
    ++m_nPoints;
    // Only the first point at or above 100 km/h sets the time: 8350 ms becomes 8.35S. m_bTimeShown
    // keeps later points from overwriting it.
    if (value >= kSpeed100 && !m_bTimeShown) {
        WCHAR text[32];
        swprintf_s16(text, 32, u"%.2fS", static_cast<double>(elapsed) * 0.001);
        m_txtAccel.SetCaption(text, FALSE, nullptr);
        m_bTimeShown = 1;
    }
    return TRUE;
}

void CPanelVehicleDriveInfo::SetVoltage(int centivolts) {
    WCHAR text[32];
    // Hundredths of a volt: 1234 gives 12.34 V.
    swprintf_s16(text, 32, u"%.2f V", static_cast<double>(centivolts) * 0.01);
    m_txtVoltage.SetCaption(text, FALSE, nullptr);
}

void CPanelVehicleDriveInfo::SetMileage(int km) {
    WCHAR text[32];
    swprintf_s16(text, 32, u"%d Km", km);
    m_txtMileage.SetCaption(text, FALSE, nullptr);
}

void CPanelVehicleDriveInfo::SetFuel(int litres) {
    WCHAR text[32];
    swprintf_s16(text, 32, u"%d L", litres);
    m_txtFuel.SetCaption(text, FALSE, nullptr);
}

// Keeps m_pFuelIcon in step with the icon on the text, for FuelIcon(). The offset of -66 matches
// InitValueText, so the icon does not shift when it changes.
void CPanelVehicleDriveInfo::SetFuelIcon(BOOL warning) {
    m_pFuelIcon = warning ? &m_iconFuelWarn : &m_iconFuel;
    m_txtFuel.SetIcon(m_pFuelIcon, nullptr, -66, 0);
}

void CPanelVehicleDriveInfo::SetVoltageIcon(BOOL warning) {
    m_pVoltageIcon = warning ? &m_iconVoltageWarn : &m_iconVoltage;
    m_txtVoltage.SetIcon(m_pVoltageIcon, nullptr, -66, 0);
}

void CPanelVehicleDriveInfo::Render() {
    if (!BeginRender()) return;
    const GLfloat shade[4] = {0, 0, 0, m_fAlpha * 0.2f};
    // The page's own size: the wrapper sizes it to the column it is shown in.
    DrawColorRect(0, 0, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()), shade);
    m_decoration.SetAlpha(m_fAlpha, FALSE);
    m_decoration.Render();
    // The strip has neither texture nor texture coordinates, so both are switched off to draw it
    // in plain red. Texturing and white are set again afterwards, or the textured parts that
    // follow could come out untextured or tinted.
    if (m_nPoints > 0 && m_pCurve) {
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
        glLineWidth(3.0f);
        glColor4f(0.8f, 0.0f, 0.0f, m_fAlpha);
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_pCurve);
        glDrawArrays(GL_LINE_STRIP, 0, m_nPoints);
        glDisable(GL_LINE_SMOOTH);
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
    }
    // Runs once per sweep, on the first frame where both needles rest and both last values are
    // still zero. Clearing m_bSweep first keeps later frames from restarting the movement.
    if (m_bSweep && m_nLastEngineSpeed == 0 && m_nLastSpeed == 0 && !m_gaugeEngine.IsNeedleMoving() &&
        !m_gaugeSpeed.IsNeedleMoving()) {
        m_bSweep = 0;
        m_gaugeEngine.SetValue(0, TRUE);
        m_gaugeSpeed.SetValue(0, TRUE);
    }
    // The value texts are dark: each stands with its icon on a light backdrop of our skin, from
    // before the icon to after the longest value it shows.
    if (CTextureGL* backdrop = m_pSkin ? m_pSkin->GetTexture(kTexValueBackdrop) : nullptr) {
        const GLfloat tint[4] = {m_fLuminance, m_fLuminance, m_fLuminance, m_fAlpha};
        const struct {
            CButtonGL* text;
            float right;
        } values[] = {{&m_txtVoltage, 84}, {&m_txtFuel, 84}, {&m_txtMileage, 124}};
        // Edges are offsets from the text's position, but the drawing call takes a centre, hence
        // the added half width. Voltage runs from -96 to 84, a width of 180 design units; mileage
        // has 220 for its longer numbers.
        for (const auto& v : values) {
            const float left = -96, width = DX(v.right - left), height = DY(36);
            DrawTextureNinePatch(backdrop, v.text->GetPosX() + DX(left) + width / 2, v.text->GetPosY(), width,
                                 height, DY(16), tint, TRUE, static_cast<float>(GL_MODULATE), TRUE);
        }
    }
    CObjectGL* parts[] = {&m_gaugeEngine, &m_gaugeSpeed, &m_indicator333, &m_indicator334, &m_indicator335,
                          &m_txtVoltage,  &m_txtMileage, &m_txtFuel,      &m_txtAccel};
    for (CObjectGL* o : parts) {
        o->SetAlpha(m_fAlpha, FALSE);
        if (o->IsShown()) o->Render();
    }
    EndRender();
}
