/*
 * Keeps three sliders, the settings store and the hardware in step. A slider move arrives in
 * HandleControlMSG, is turned from a slider position into a gamma or a level, and goes to
 * SetGamma, SetDayBrightness or SetNightBrightness, which store it and then apply it.
 * OnLcdBrightnessChanged works the other way, from the store to the brightness sliders. The
 * setters reach the hardware even when there is no store.
 */
#include "settings/PanelSettingDisplay.h"

#include <cmath>
#include <cstring>
#include <new>
#include <tuple>

#include "core/GlobalHelpers.h"
#include "core/SettingsStore.h"
#include "devices/display/Backlight.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "settings/SettingRows.h"

using namespace settingrows;

// Level i becomes 255 * (i / 255) ^ gamma, rounded by adding a half before the cast cuts the
// fraction off. Gamma 1 leaves each level as it is; gamma 2 turns 128 into 64 (64.25 before
// rounding). The top entry reaches 255.5 and is held to 255.
void BuildGammaRamp(double gamma, uint16_t ramp[768]) {
    for (int i = 0; i < 256; ++i) {
        double v = 255.0 * std::pow(i * (1.0 / 255.0), gamma) + 0.5;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        const auto level = static_cast<uint16_t>(v);
        ramp[i] = ramp[256 + i] = ramp[512 + i] = level;
    }
}

// When the allocation fails the driver keeps the ramp it has. The buffer is freed right after the
// escape call, so the driver must be done with it by then.
void SetLCDGamma(double gamma) {
    auto* ramp = new (std::nothrow) uint16_t[768];
    if (!ramp) return;
    BuildGammaRamp(gamma, ramp);
    DisplayDriverEscape(ESC_SET_GAMMA_RAMP, GAMMA_RAMP_BYTES, ramp, 0, nullptr);
    delete[] ramp;
}

int ClampBrightnessLevel(int level) {
    if (level < 22) return 22;
    // The day slider's top step arrives as 15 + 37 = 52 and so becomes full brightness. The night
    // slider's top step is 15 + 22 = 37 and passes through unchanged.
    if (level >= 52) return 100;
    return level;
}

// The store hangs on the skin as its UI context. Without a skin the result is null, and the
// callers here test for that.
CSettingsStore* CPanelSettingDisplay::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

BOOL CPanelSettingDisplay::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                      HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                      int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    const int H = ScreenMetrics::Height();
    const float height = static_cast<float>(static_cast<int>(SY(132)) + static_cast<int>(SY(348))) + SY(20);
    const int cw = InitFrame(static_cast<int>(height), TRUE);
    CSettingsStore* s = Store();
    // Turkish has separate words for the day and night rows. In other languages both read
    // "Brightness" and the pictures tell them apart.
    const bool turkish = s && s->GetInt(Settings::idLanguage) == LANGUAGE_TURKISH;

    SetBackdrop(skin, 0, static_cast<float>(-H), static_cast<float>(cw), static_cast<float>(4 * H));
    InitLabel(m_lblScreen, 0, this, skin, Text(301, u"Screen"), cw, 22, false);
    m_lblScreen.SetPos(0, RowY(0), 0, FALSE);

    const float sliderX = static_cast<float>(cw) / 2 - SX(126);
    const int labelWidth = static_cast<int>(static_cast<float>(cw) - SX(24));
    // The field hi is the slider's top position: 200 spans gamma 0.50 to 2.50 in hundredths, and
    // 15 spans sixteen brightness levels.
    struct Row {
        CImageGL* image;
        int texture;
        CButtonGL* label;
        const WCHAR* caption;
        CSliderGL* slider;
        int id, hi;
    };
    const WCHAR* brightness = Text(273, u"Brightness");
    const Row rows[3] = {
        {&m_imgGamma, 682, &m_lblGamma, Text(256, u"Gamma"), &m_slGamma, IDC_DISPLAY_GAMMA, 200},
        {&m_imgDay, 98, &m_lblDay, turkish ? u"Gündüz" : brightness, &m_slDay, IDC_DISPLAY_DAY, 15},
        {&m_imgNight, 99, &m_lblNight, turkish ? u"Gece" : brightness, &m_slNight, IDC_DISPLAY_NIGHT, 15},
    };
    for (int i = 0; i < 3; ++i) {
        const float y = RowY(1 + i);
        rows[i].image->Initialize(0, this, skin ? skin->GetTexture(rows[i].texture) : nullptr, nullptr,
                                  FALSE);
        rows[i].image->SetScale(SX(0.65f), SY(0.45f), 1, FALSE);
        rows[i].image->SetPos(-static_cast<float>(cw) / 2 + SX(62), y, 0, FALSE);
        InitLabel(*rows[i].label, 0, this, skin, rows[i].caption, labelWidth, 62, false);
        rows[i].label->SetPos(SX(20), y, 0, FALSE);
        InitSlider(*rows[i].slider, rows[i].id, this, skin, 0, rows[i].hi, false);
        rows[i].slider->SetValue(10, FALSE);
        rows[i].slider->SetPos(sliderX, y, 0, FALSE);
    }

    InitLabel(m_lblDefault, 0, this, skin, Text(242, u"Default"), cw, 22, false);
    m_lblDefault.SetPos(0, RowY(4), 0, FALSE);
    InitLabel(m_btnReset, IDC_DISPLAY_RESET, this, skin, Text(259, u"Reset to Default"),
              static_cast<int>(static_cast<float>(cw) - SX(40)), 22, true);
    m_btnReset.SetPos(SX(6), RowY(5), 0, FALSE);

    // The panel takes the stored gamma at every start.
    if (s && s->GetWord(Settings::iLCDGammaDefault) == 0) s->SetWord(Settings::iLCDGammaDefault, 130);
    // A stored 0 counts as not set and gives way to the default. The value is in hundredths and
    // the slider starts at 0.50, so 130 means gamma 1.30 and slider position 80.
    int g = s ? s->GetInt(Settings::iLCDGammaCurrent) : 0;
    if (!g) g = s ? s->GetInt(Settings::iLCDGammaDefault) : 130;
    SetGamma(g * 0.01);
    m_slGamma.SetValue(g - 50, FALSE);
    return 1;
}

void CPanelSettingDisplay::SetGamma(double gamma) {
    if (CSettingsStore* s = Store())
        s->SetWord(Settings::iLCDGammaCurrent, static_cast<DWORD>(std::trunc(gamma * 100.0)));
    SetLCDGamma(gamma);
}

// The day level is stored in either mode, but dwBacklight and the backlight itself follow only
// while day mode is in force, so moving this slider at night leaves the screen as it is.
void CPanelSettingDisplay::SetDayBrightness(int level) {
    level = ClampBrightnessLevel(level);
    CSettingsStore* s = Store();
    if (s) s->SetWord(Settings::iLCDDayModeBrightness, static_cast<DWORD>(level));
    if (!m_bNightMode) {
        if (s) s->SetWord(Settings::dwBacklight, static_cast<DWORD>(level));
        SetBacklightLevel(level, TRUE, TRUE);
    }
}

// The same rule with the modes swapped: the backlight follows only at night.
void CPanelSettingDisplay::SetNightBrightness(int level) {
    level = ClampBrightnessLevel(level);
    CSettingsStore* s = Store();
    if (s) s->SetWord(Settings::iLCDNightModeBrightness, static_cast<DWORD>(level));
    if (m_bNightMode) {
        if (s) s->SetWord(Settings::dwBacklight, static_cast<DWORD>(level));
        SetBacklightLevel(level, TRUE, TRUE);
    }
}

// Undoes the offsets of HandleControlMSG. A stored day level of 45 gives position 8, and 100,
// which is what 52 was clamped to, gives 15.
void CPanelSettingDisplay::OnLcdBrightnessChanged() {
    CSettingsStore* s = Store();
    const DWORD day = s ? s->GetWord(Settings::iLCDDayModeBrightness) : 0;
    const DWORD night = s ? s->GetWord(Settings::iLCDNightModeBrightness) : 0;
    m_slDay.SetValue(day <= 51 ? static_cast<int>(day) - 37 : 15, FALSE);
    m_slNight.SetValue(night <= 36 ? static_cast<int>(night) - 22 : 15, FALSE);
}

void CPanelSettingDisplay::HandleControlMSG(int idControl, int, int wPara, void*) {
    // As an unsigned number a negative position is far above 15, so one comparison rejects both
    // ends.
    const auto value = static_cast<UINT>(wPara);
    switch (idControl) {
    case IDC_DISPLAY_GAMMA:
        SetGamma(0.5 + wPara * 0.01);
        break;
    case IDC_DISPLAY_DAY:
        if (value <= 15) SetDayBrightness(wPara + 37);
        break;
    case IDC_DISPLAY_NIGHT:
        if (value <= 15) SetNightBrightness(wPara + 22);
        break;
    case IDC_DISPLAY_RESET:
        if (CSettingsStore* s = Store()) s->SetWord(Settings::iLCDGammaDefault, 100);
        SetGamma(1.0);
        m_slGamma.SetValue(50, FALSE);
        // 52 and 37 are the top steps of the two sliders. The setters store the clamped levels,
        // and OnLcdBrightnessChanged then reads them back to move the sliders.
        SetDayBrightness(52);
        SetNightBrightness(37);
        OnLcdBrightnessChanged();
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}

void CPanelSettingDisplay::Render() {
    if (!BeginRender()) return;
    const float a = GetAlpha();
    DrawBackdrop();
    Draw(m_lblScreen, a);
    // The label goes first in each row because it is nearly as wide as the page; the picture and
    // the slider are drawn over it.
    for (auto [image, label, slider] :
         {std::tuple{&m_imgGamma, &m_lblGamma, &m_slGamma}, std::tuple{&m_imgDay, &m_lblDay, &m_slDay},
          std::tuple{&m_imgNight, &m_lblNight, &m_slNight}}) {
        Draw(*label, a);
        Draw(*image, a);
        Draw(*slider, a);
    }
    Draw(m_lblDefault, a);
    Draw(m_btnReset, a);
    EndRender();
}
