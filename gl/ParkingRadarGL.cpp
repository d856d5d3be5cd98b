#include "gl/ParkingRadarGL.h"

#include <cmath>

#include "gl/SkinGL.h"

namespace {
constexpr int kSkinRadarSegment = 341;
constexpr int kSkinRadarZone = 342;
constexpr int kSkinRadarCar = 362;
// The small car in the right strip of the car picture.
constexpr GLfloat kCarCoords[8] = {0.765625f, 0.0f, 0.765625f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

const GLfloat* LevelColour(int level) {
    static const GLfloat kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static const GLfloat kYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    static const GLfloat kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    return level <= 2 ? kRed : (level <= 4 ? kYellow : kGreen);
}

constexpr auto Texture = &SkinTexture;
} // namespace

CParkingRadarGL::CParkingRadarGL() : m_nLevels{} {}

CParkingRadarGL::~CParkingRadarGL() = default;

BOOL CParkingRadarGL::Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                 HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                 int nCmdShow) {
    CControlGL::Initialize(id, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    m_imgUpperZone.Initialize(0, nullptr, Texture(skin, kSkinRadarZone), nullptr, FALSE);
    m_imgUpperZone.SetScale(3.0f, 2.6f, 1.0f, FALSE);
    m_imgUpperZone.SetPos(0.0f, 300.0f, 0.0f, FALSE);

    m_imgLowerZone.Initialize(0, nullptr, Texture(skin, kSkinRadarZone), nullptr, FALSE);
    Transform base = m_imgLowerZone.GetBaseTransform();
    base.rz = -180.0f;
    m_imgLowerZone.SetBaseTransform(base);
    m_imgLowerZone.SetScale(3.0f, 2.6f, 1.0f, FALSE);
    m_imgLowerZone.SetPos(0.0f, -300.0f, 0.0f, FALSE);

    m_imgVehicle.Initialize(0, this, Texture(skin, kSkinRadarCar), kCarCoords, FALSE);

    for (int i = 0; i < kSensors; ++i) {
        m_imgSegments[i].Initialize(0, nullptr, Texture(skin, kSkinRadarSegment), nullptr, FALSE);
        m_imgSegments[i].EnableLighting(TRUE);
        SetSensorLevel(i, 0);
    }
    return 1;
}

void CParkingRadarGL::SetSensorLevel(int sensor, int level) {
    if (sensor < 0 || sensor >= kSensors) return;
    if (level < 0) level = 0;
    if (level > kMaxLevel) level = kMaxLevel;
    m_nLevels[sensor] = level;
    CImageGL& seg = m_imgSegments[sensor];
    if (level == 0) {
        seg.Show(FALSE, FALSE);
        return;
    }
    seg.Show(TRUE, FALSE);
    const float d = 250.0f + static_cast<float>(level) * 0.1f * 110.0f;
    const bool front = sensor < 4;
    const float a =
        front ? 18.0f - 12.0f * static_cast<float>(sensor) : 12.0f * static_cast<float>(sensor - 4) - 18.0f;
    const double r = static_cast<double>(a) * 0.017453;
    const double s = std::sin(r) * d, c = std::cos(r) * d;
    Transform t;
    seg.GetTransform(&t);
    t.sx = d / 180.0f;
    t.rz = a;
    t.tx = static_cast<float>(front ? -s : s);
    t.ty = static_cast<float>(front ? c : -c);
    seg.SetLightColor(LevelColour(level));
    seg.SetBaseTransform(t);
    seg.Show(TRUE, FALSE);
}

void CParkingRadarGL::Render() {
    if (!m_bShown || !m_bInView || !BeginRender()) return;
    m_imgUpperZone.Render();
    m_imgLowerZone.Render();
    m_imgVehicle.SetAlpha(m_fAlpha, FALSE);
    m_imgVehicle.Render();
    for (CImageGL& seg : m_imgSegments) {
        seg.SetAlpha(m_fAlpha, FALSE);
        seg.Render();
    }
    EndRender();
}
