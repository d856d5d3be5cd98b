// The advanced settings page: layout and drawing, the vehicle switches, the LED colour and
// brightness, the lock, and the steering-wheel key exchange with the MCU.
#include "settings/PanelSettingAdvanced.h"

#include <new>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/display/LED.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "settings/PanelSettingWrapper.h"

// The trailing backslash stays on the folder name wherever it is tested or created. The record
// file below lives inside this folder, so its name must keep the same prefix if either is moved.
const WCHAR kSteerWheelFolder[] = u"\\ResidentFlash\\STW\\";
const WCHAR kSteerWheelFile[] = u"\\ResidentFlash\\STW\\STWData.dat";

// The page that receives the steering-wheel timer. The timer callback is static and gets no object
// pointer, so it finds the page here. Initialize sets it and the destructor clears it.
CPanelSettingAdvanced* CPanelSettingAdvanced::s_pThis = nullptr;

namespace {

constexpr int kTexRow = 289, kTexBack = 12, kTexBackPressed = 95;
constexpr int kTexLocked = 829, kTexUnlocked = 830;
constexpr int kTexSwitchOff = 642, kTexSwitchOn = 641, kTexThumb = 640, kTexColor = 606;
constexpr int kTexHue = 681, kTexDay = 98, kTexNight = 99;
constexpr UINT kTextDriving = 262, kTextLeft = 263, kTextRight = 264, kTextHandbrake = 149;
constexpr UINT kTextIllumination = 151, kTextPanelLight = 270, kTextColor = 272, kTextBrightness = 273;
constexpr UINT kTextAnimation = 288, kTextAdvance = 276, kTextAdvanceSettings = 266;

// Heights and offsets for the layout: the first row starts 120 below the page's top edge, which
// leaves room for the heading and the dividing line drawn 80 below that edge.
constexpr float kRowHeight = 70.0f, kTitleHeight = 80.0f, kFirstRow = 120.0f;
constexpr float kCaption = 22.0f;
// Hue in degrees for each colour key, in the order of the key ids. A negative entry means no hue:
// it is shown and sent with saturation 0, which gives white.
constexpr int kHues[CPanelSettingAdvanced::kColorButtons] = {0, 51, 113, 226, 300, -1};

const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kLine[4] = {0.7421875f, 0.7421875f, 0.7421875f, 1};

float SX(float v) {
    return v * ScreenMetrics::ScaleX();
}
constexpr auto Tex = &SkinTexture;

} // namespace

CPanelSettingAdvanced::CPanelSettingAdvanced(int index) : CPanelSettingPage(index) {
    // Starts from the default record, so logging or sending before a file has been read does not
    // work on unset fields.
    m_stw.SetDefaults();
}

CPanelSettingAdvanced::~CPanelSettingAdvanced() {
    // Only the page that the static callback points at stops the timer. Clearing the pointer as
    // well means that a timer message still in the queue finds null in OnTimerProc and does
    // nothing.
    if (s_pThis == this) {
        KillTimer(m_hWnd, TIMER_STW_QUERY);
        s_pThis = nullptr;
    }
    FreeKeyResults();
}

// The list stores plain pointers and this page owns what they point at. The results are deleted
// first, while the nodes can still be walked, and then the nodes are removed. Reversing the order
// would lose the pointers.
void CPanelSettingAdvanced::FreeKeyResults() {
    for (KeyedListNode* n = m_listKeys.GetHead(); n; n = n->pNext)
        delete static_cast<SteerWheelKeyResult*>(n->pData);
    m_listKeys.RemoveAll();
}

// The settings store hangs on the skin as its untyped UI context. It is null without a skin, so
// callers test the result or fall back to a default before they use it.
CSettingsStore* CPanelSettingAdvanced::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

CCommanderEx* CPanelSettingAdvanced::Link() const {
    return m_pCommander;
}

// With no link to the MCU the message is dropped silently. A caller that has to know, such as
// UpdateSteerWheelValue, tests Link() itself first.
void CPanelSettingAdvanced::Send(UINT id, UINT value) {
    if (CCommanderEx* link = Link()) link->SendValue(id, value, FALSE);
}

void CPanelSettingAdvanced::OnWrapperSetUp(CPanelSettingWrapper* wrapper) {
    // The LED object is borrowed from the wrapper, and this page does not delete it. Until this
    // runs the pointer may be null, which is why each LED method tests it.
    if (wrapper) m_pLED = wrapper->GetLED();
}

// Maps a control id to its slider. An id that is not listed gives the animation switch, so the
// result is a valid reference even for a wrong id.
CSliderGL& CPanelSettingAdvanced::Slider(int id) {
    switch (id) {
    case IDC_SETTING_SLIDER_HANDBRAKE:
        return m_sliderHandbrake;
    case IDC_SETTING_SLIDER_ILLUMINATION:
        return m_sliderIllumination;
    case IDC_SETTING_SLIDER_LED_HUE:
        return m_sliderHue;
    case IDC_SETTING_SLIDER_LED_DAY:
        return m_sliderDay;
    case IDC_SETTING_SLIDER_LED_NIGHT:
        return m_sliderNight;
    default:
        return m_sliderAnim;
    }
}

// ---- layout ---------------------------------------------------------------------------------------

BOOL CPanelSettingAdvanced::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                       HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                       LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int H = ScreenMetrics::Height();
    const int content = ContentWidth();
    m_fTop = static_cast<float>(H) / 2;
    m_fRowWidth = static_cast<float>(content) - 2 * SX(12);
    // Stacks the nine rows downwards and keeps the centre of each. With the top edge at T, row 0
    // is centred at T - 155, row 1 at T - 225 and row 2 at T - 295. Row 3 is the 80-high LED title
    // at T - 370, row 4 lies at T - 445, and row 8 ends at T - 760. The rest of the page places
    // its controls by these centres.
    float y = m_fTop - kFirstRow;
    for (int i = 0; i < 9; ++i) {
        const float h = i == 3 ? kTitleHeight : kRowHeight;
        m_fRowY[i] = y - h / 2;
        y -= h;
    }
    // After the loop y is the lower edge of the last row, so T - y is 760. The frame height is
    // that plus the screen height less 40: 1320 for a screen 600 high.
    InitFrame(static_cast<int>(m_fTop - y) + H - 40, TRUE);
    SIZE size{};
    GetSize(&size);
    // The ground covers the whole page, its rim just outside it.
    SetBackdrop(skin, 0.0f, m_fTop - static_cast<float>(size.cy) / 2, static_cast<float>(size.cx + 24),
                static_cast<float>(size.cy + 24));
    m_pRow = Tex(skin, kTexRow);
    const float right = m_fRowWidth / 2;

    m_btnBack.Initialize(IDC_SETTING_BTN_ADVANCED_BACK, this, Tex(skin, kTexBack), nullptr,
                         Tex(skin, kTexBackPressed), nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnBack.SetScale(0.9f, 0.9f, 1.0f, FALSE);
    m_btnBack.SetPos(static_cast<float>(content) / 2 - 40.0f, m_fTop - 40.0f, 0.0f, FALSE);
    m_btnBack.SetNotify(PanelOnNotify, this);

    // Both lock pictures are prepared here once. SetLock later only swaps which of the two comes
    // first, so they have to live as long as the button.
    m_imgLocked.Initialize(0, &m_btnLock, Tex(skin, kTexLocked), nullptr, 0);
    m_imgUnlocked.Initialize(0, &m_btnLock, Tex(skin, kTexUnlocked), nullptr, 0);
    m_btnLock.Initialize(IDC_SETTING_BTN_LOCK, this, Tex(skin, kTexUnlocked), nullptr,
                         Tex(skin, kTexUnlocked), nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnLock.ShowBackground(FALSE);
    m_btnLock.SetIcon(&m_imgUnlocked, &m_imgLocked, 0, 0);
    m_btnLock.SetScale(0.65f, 0.65f, 1.0f, FALSE);
    m_btnLock.SetHitScale(1.2f, 1.2f);
    m_btnLock.SetPos(static_cast<float>(content) / 2 - 100.0f, m_fTop - 40.0f, 0.0f, FALSE);
    m_btnLock.SetNotify(PanelOnNotify, this);

    // The driving-position row is a button of its own.
    m_btnDriveType.Initialize(IDC_SETTING_BTN_DRIVE_TYPE, this, m_pRow, nullptr, m_pRow, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    m_btnDriveType.SetSizeWH(static_cast<int>(m_fRowWidth), static_cast<int>(kRowHeight), FALSE);
    // The button's caption and subcaption are also the text source for row 0: Render reads them
    // back and draws them with DrawRow.
    m_btnDriveType.SetCaption(GetResourceStringOr(kTextDriving, u"Driving Position"), FALSE, nullptr);
    m_btnDriveType.SetCaptionAlign(2, 20.0f, 0.0f);
    m_btnDriveType.SetCaptionColor(kWhite, kWhite);
    m_btnDriveType.SetCaptionSize(static_cast<int>(kCaption), static_cast<int>(kCaption));
    m_btnDriveType.SetSubCaptionAlign(4, -20.0f, 0.0f);
    m_btnDriveType.SetSubCaptionSize(static_cast<int>(kCaption));
    m_btnDriveType.SetClickAnimation(FALSE);
    m_btnDriveType.SetPos(0.0f, m_fRowY[0], 0.0f, FALSE);
    m_btnDriveType.SetNotify(PanelOnNotify, this);
    ShowDriveType();

    // Builds an on/off switch from a slider with range 0 to 10. Code that sets a switch uses 0 for
    // off and 10 for on, while the handlers take any value other than 0 as on.
    auto switchSlider = [&](CSliderGL& s, int sid, float rowY) {
        SliderParams p{};
        p.idTrackTexture = kTexSwitchOff;
        p.idFillTexture = kTexSwitchOn;
        p.idThumbTexture = kTexThumb;
        p.width = 116;
        p.height = 64;
        p.switchMode = 1;
        s.Initialize(sid, this, &p, skin);
        s.SetRange(0, 10);
        s.SetValue(0, FALSE);
        s.SetPos(right - 70.0f, rowY, 0.0f, FALSE);
        s.SetNotify(PanelOnNotify, this);
    };
    switchSlider(m_sliderHandbrake, IDC_SETTING_SLIDER_HANDBRAKE, m_fRowY[1]);
    switchSlider(m_sliderIllumination, IDC_SETTING_SLIDER_ILLUMINATION, m_fRowY[2]);

    for (int i = 0; i < kColorButtons; ++i) {
        CButtonGL& b = m_btnColors[i];
        b.Initialize(IDC_SETTING_BTN_LED_COLOR_0 + i, this, Tex(skin, kTexColor), nullptr,
                     Tex(skin, kTexColor), nullptr, nullptr, nullptr, Tex(skin, kTexColor), nullptr);
        b.SetSizeWH(64, 64, FALSE);
        // Places the keys from the right edge inwards, 55 apart, so the last one is centred 55
        // from the edge. Adding a colour moves the earlier keys left.
        b.SetPos(right - 55.0f * static_cast<float>(kColorButtons - i), m_fRowY[4], 0.0f, FALSE);
        b.SetNotify(PanelOnNotify, this);
    }

    // Builds a value bar with its icon. The bar is 300 wide and centred 190 left of the row's
    // right edge, so it ends 40 short of that edge. The icon's centre lies 34 beyond the bar's
    // left end.
    auto barSlider = [&](CSliderGL& s, int sid, float rowY, int maximum, CImageGL& icon, int tex) {
        SliderParams p{};
        p.idThumbTexture = kTexThumb;
        p.width = 300;
        p.height = 32;
        p.plainTrack = 1;
        p.plainFill = 1;
        s.Initialize(sid, this, &p, skin);
        s.SetRange(0, maximum);
        s.SetNotifyOnDrag(TRUE);
        s.SetThumbOnlyTouch(TRUE);
        s.ShowValueText(TRUE);
        const float x = right - 40.0f - 150.0f;
        s.SetPos(x, rowY, 0.0f, FALSE);
        s.SetNotify(PanelOnNotify, this);
        icon.Initialize(0, this, Tex(skin, tex), nullptr, 0);
        icon.SetScale(0.6f, 0.6f, 1.0f, FALSE);
        icon.SetPos(x - 150.0f - 34.0f, rowY, 0.0f, FALSE);
    };
    // The maxima are spans and not final values. Day runs 0 to 60 and stands for brightness 40 to
    // 100; night runs 0 to 30 and stands for 10 to 40. HandleControlMSG adds the offset and
    // RefreshLedBrightness takes it off, so the three places must change together.
    barSlider(m_sliderHue, IDC_SETTING_SLIDER_LED_HUE, m_fRowY[5], 300, m_imgHue, kTexHue);
    barSlider(m_sliderDay, IDC_SETTING_SLIDER_LED_DAY, m_fRowY[6], 60, m_imgDay, kTexDay);
    barSlider(m_sliderNight, IDC_SETTING_SLIDER_LED_NIGHT, m_fRowY[7], 30, m_imgNight, kTexNight);
    m_sliderHue.SetValue(0, FALSE);
    m_sliderDay.SetValue(60, FALSE);
    m_sliderNight.SetValue(30, FALSE);
    switchSlider(m_sliderAnim, IDC_SETTING_SLIDER_LED_ANIM, m_fRowY[8]);
    const GLfloat white[4] = {1, 1, 1, 1};
    m_sliderAnim.SetFillColor(white);
    CSettingsStore* s = Store();
    // Only the switch position is taken from the settings here. The LED effect itself is started
    // through SetLedAnimEffect.
    m_sliderAnim.SetValue(s && s->GetWord(Settings::bLedAnimEffect) ? 10 : 0, FALSE);
    // Published last, when the controls are ready, so a timer callback cannot reach a page that is
    // half set up.
    s_pThis = this;
    return TRUE;
}

// Shows 0 as left and 1 as right. Any other stored value gives an empty text, and a missing store
// counts as 0.
void CPanelSettingAdvanced::ShowDriveType() {
    CSettingsStore* s = Store();
    const DWORD type = s ? s->GetWord(Settings::dwDriveType) : 0;
    const WCHAR* text = type == 0   ? GetResourceStringOr(kTextLeft, u"Left")
                        : type == 1 ? GetResourceStringOr(kTextRight, u"Right")
                                    : u"";
    m_btnDriveType.SetSubCaption(text);
}

// ---- the core's notices ---------------------------------------------------------------------------

void CPanelSettingAdvanced::OnHeadlightOn(BOOL night) {
    // Only the mode is recorded here. The two brightness setters read it to decide whether a new
    // value goes to the LEDs now or is just stored.
    m_bNightMode = night;
    DebugPrintf(u"OnHeadlightOn m_bNightMode = %d \r\n", night);
}

void CPanelSettingAdvanced::OnCameraTypeChange(int type) {
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingAdvanced::OnCameraTypeChange] [%d].\r\n", type);
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingAdvanced::SetCamerType] ++\r\n");
    if (CSettingsStore* s = Store()) s->SetWord(Settings::dwCameraType, static_cast<DWORD>(type));
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingAdvanced::SetCamerType] --\r\n");
}

// ---- LEDs -----------------------------------------------------------------------------------------

void CPanelSettingAdvanced::SetLedHue(float hue, BOOL night) {
    CSettingsStore* s = Store();
    // The hue is stored before the LED is tested, so the choice is kept even when there is no LED
    // object. It passes through int first because converting a negative float straight to an
    // unsigned type is undefined; white is therefore stored as the unsigned form of -1.
    if (s)
        s->SetWord(night ? Settings::iLEDNightHUE : Settings::iLEDDayHUE,
                   static_cast<DWORD>(static_cast<int>(hue)));
    // White has no place on the hue bar, so the thumb stays where it was.
    if (hue >= 0) m_sliderHue.SetValue(static_cast<int>(hue), FALSE);
    if (!m_pLED) {
        DebugPrintf(u"ERR:[%s]: m_pLED is invalid.\r\n", u"CPanelSettingAdvanced::SetLedHue");
        return;
    }
    // The colour is built at the brightness now in force. A stored 80 gives the value 0.8, so hue
    // 113 becomes {113, 1, 0.8} and white becomes {0, 0, 0.8}. Without a store full brightness is
    // used.
    const float value = (s ? static_cast<float>(s->GetInt(Settings::iLEDBrightnessCurrent)) : 100.0f) * 0.01f;
    const float hsv[3] = {hue < 0 ? 0.0f : hue, hue < 0 ? 0.0f : 1.0f, value};
    m_pLED->SetColorHSV(hsv);
    m_pLED->Refresh();
    // The RGB values are read back from the LED object instead of being calculated here, so the
    // settings hold what that object reports after the change. Without an LED object this point is
    // not reached and the old RGB settings remain.
    BYTE rgb[3] = {};
    m_pLED->GetColorRGB(rgb);
    if (s) {
        s->SetWord(Settings::iLEDRedCurrent, rgb[0]);
        s->SetWord(Settings::iLEDGreenCurrent, rgb[1]);
        s->SetWord(Settings::iLEDBlueCurrent, rgb[2]);
    }
}

void CPanelSettingAdvanced::SetLedDayModeBrightness(int value) {
    CSettingsStore* s = Store();
    // Limits the value to 40 to 100 before it is stored or applied, so an argument of 20 becomes
    // 40 and 130 becomes 100.
    const int v = value < 40 ? 40 : value > 100 ? 100 : value;
    if (s) s->SetWord(Settings::iLEDDayModeBrightness, static_cast<DWORD>(v));
    if (!m_pLED) {
        DebugPrintf(u"ERR:[%s]: m_pLED is invalid.\r\n", u"CPanelSettingAdvanced::SetLedDayModeBrightness");
        return;
    }
    // In night mode the day value is only remembered. The current brightness and the LEDs change
    // just when the mode being edited is the active one; the night setter has the mirrored test.
    if (m_bNightMode) return;
    if (s) s->SetWord(Settings::iLEDBrightnessCurrent, static_cast<DWORD>(v));
    m_pLED->SetBrightness(static_cast<float>(v) * 0.01f);
    m_pLED->Refresh();
}

void CPanelSettingAdvanced::SetLedNightModeBrightness(int value) {
    // Stores the value as given. The slider handler passes 10 to 40, and RefreshLedBrightness
    // brings a stored value outside that range back to its nearest limit.
    CSettingsStore* s = Store();
    if (s) s->SetWord(Settings::iLEDNightModeBrightness, static_cast<DWORD>(value));
    if (!m_pLED) {
        DebugPrintf(u"ERR:[%s]: m_pLED is invalid.\r\n", u"CPanelSettingAdvanced::SetLedNightModeBrightness");
        return;
    }
    if (!m_bNightMode) return;
    if (s) s->SetWord(Settings::iLEDBrightnessCurrent, static_cast<DWORD>(value));
    m_pLED->SetBrightness(static_cast<float>(value) * 0.01f);
    m_pLED->Refresh();
}

// Moves both brightness bars to the stored values and repairs settings that lie out of range. A
// day value of 75 puts the bar at 35; a day value of 25 is rewritten as 40 with the bar at 0. A
// night value of 25 gives 15. It does not touch the LEDs, and without an LED object or a store it
// does nothing.
void CPanelSettingAdvanced::RefreshLedBrightness() {
    CSettingsStore* s = Store();
    if (!m_pLED || !s) return;
    const DWORD day = s->GetWord(Settings::iLEDDayModeBrightness);
    if (day <= 40) {
        s->SetWord(Settings::iLEDDayModeBrightness, 40);
        m_sliderDay.SetValue(0, FALSE);
    } else if (day >= 100) {
        s->SetWord(Settings::iLEDDayModeBrightness, 100);
        m_sliderDay.SetValue(60, FALSE);
    } else {
        m_sliderDay.SetValue(static_cast<int>(day) - 40, FALSE);
    }
    const DWORD night = s->GetWord(Settings::iLEDNightModeBrightness);
    if (night <= 10) {
        s->SetWord(Settings::iLEDNightModeBrightness, 10);
        m_sliderNight.SetValue(0, FALSE);
    } else if (night >= 40) {
        s->SetWord(Settings::iLEDNightModeBrightness, 40);
        m_sliderNight.SetValue(30, FALSE);
    } else {
        m_sliderNight.SetValue(static_cast<int>(night) - 10, FALSE);
    }
}

void CPanelSettingAdvanced::SetLedAnimEffect(BOOL on) {
    // Without an LED object the setting is not saved either, so the stored flag does not change
    // for an effect that could not be switched.
    if (!m_pLED) return;
    if (CSettingsStore* s = Store()) s->SetWord(Settings::bLedAnimEffect, on ? 1 : 0);
    m_pLED->EnableAnimShade(on, 1);
    // The colour keys are disabled while the effect runs, and Render draws their swatches darker
    // from the same enabled state.
    for (CButtonGL& b : m_btnColors)
        b.SetEnable(!on);
    if (!on) RefreshLedBrightness();
}

// ---- lock -----------------------------------------------------------------------------------------

void CPanelSettingAdvanced::SetLock(int value) {
    // Any value other than 0 locks. The lock covers the driving position, the handbrake switch and
    // the illumination switch; the LED controls stay usable. Each change is also posted to the
    // window, as 2 for unlocked and 1 for locked.
    m_bLock = value;
    if (value == 0) {
        m_btnDriveType.SetEnable(TRUE);
        m_sliderHandbrake.SetEnable(TRUE);
        m_sliderIllumination.SetEnable(TRUE);
        m_btnLock.SetIcon(&m_imgUnlocked, &m_imgLocked, 0, 0);
        PostMessage(m_hWnd, WM_PASSWORD_NOTIFY, 2, 0);
    } else {
        // State 6 means that a key request is still waiting for its answer. Locking gives up that
        // exchange, and ClearSTW resets the state so that a late answer is ignored.
        if (m_byQueryState == 6) ClearSTW();
        m_btnDriveType.SetEnable(FALSE);
        m_sliderHandbrake.SetEnable(FALSE);
        m_sliderIllumination.SetEnable(FALSE);
        m_btnLock.SetIcon(&m_imgLocked, &m_imgUnlocked, 0, 0);
        PostMessage(m_hWnd, WM_PASSWORD_NOTIFY, 1, 0);
    }
}

// ---- controls -------------------------------------------------------------------------------------

void CPanelSettingAdvanced::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    CSettingsStore* s = Store();
    switch (idControl) {
    case IDC_SETTING_SLIDER_HANDBRAKE:
        // The slider's position is reduced to 1 or 0 before it is sent, because the switch itself
        // works with 0 to 10.
        Send(_ARM_AGING_TEST, wPara ? 1 : 0);
        break;
    case IDC_SETTING_SLIDER_ILLUMINATION:
        Send(_ARM_FACTORY_38, wPara ? 1 : 0);
        break;
    case IDC_SETTING_BTN_DRIVE_TYPE:
        // Toggles between the two sides. Every stored value other than 1 becomes 1, so an unknown
        // value is put right by the first press.
        if (s) s->SetWord(Settings::dwDriveType, s->GetWord(Settings::dwDriveType) == 1 ? 0 : 1);
        ShowDriveType();
        break;
    case IDC_SETTING_SLIDER_LED_HUE:
        SetLedHue(static_cast<float>(wPara), FALSE);
        if (!m_bNightMode)
            for (CButtonGL& b : m_btnColors)
                b.SetScale(1.0f, 1.0f, 1.0f, FALSE);
        break;
    case IDC_SETTING_SLIDER_LED_DAY:
        // A value beyond the bar's range is dropped, and the return also skips the key sound.
        // Otherwise the offset is added: position 20 means brightness 60.
        if (wPara > 60) return;
        SetLedDayModeBrightness(wPara + 40);
        break;
    case IDC_SETTING_SLIDER_LED_NIGHT:
        if (wPara > 30) return;
        SetLedNightModeBrightness(wPara + 10);
        break;
    case IDC_SETTING_SLIDER_LED_ANIM:
        SetLedAnimEffect(wPara != 0);
        break;
    case IDC_SETTING_BTN_ADVANCED_BACK:
        DebugPrintf(u"MSG:################# m_bLock[%d] ###################\r\n", m_bLock);
        // The locked state is posted again before the page is left. An unlocked page posts nothing
        // here.
        if (m_bLock) PostMessage(m_hWnd, WM_PASSWORD_NOTIFY, 1, 0);
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 0, SETTING_PAGE_GENERAL, nullptr, 0);
        break;
    case IDC_SETTING_BTN_LOCK:
        SetLock(m_bLock ? 0 : 1);
        break;
    default:
        if (idControl >= IDC_SETTING_BTN_LED_COLOR_0 &&
            idControl < IDC_SETTING_BTN_LED_COLOR_0 + kColorButtons) {
            const int at = idControl - IDC_SETTING_BTN_LED_COLOR_0;
            // Exactly one key is enlarged, the one just pressed. Render scales the swatch by the
            // key's current transform, so it grows along with the key.
            for (int i = 0; i < kColorButtons; ++i) {
                const float scale = i == at ? 1.2f : 1.0f;
                m_btnColors[i].SetScale(scale, scale, 1.0f, FALSE);
            }
            SetLedHue(static_cast<float>(kHues[at]), m_bNightMode);
            RefreshLedBrightness();
            break;
        }
        return; // no key click for what is not ours
    }
    PlaySoundEffect(0);
}

void CPanelSettingAdvanced::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    // Leaving the page while an answer is outstanding drops the exchange in the same way as
    // locking does.
    if (m_byQueryState == 6) ClearSTW();
}

// ---- the steering-wheel exchange ------------------------------------------------------------------

void CPanelSettingAdvanced::OnMCUCmd(WPARAM wParam, CCommanderEx* link) {
    if (!link) return;
    static const WCHAR kName[] = u"CPanelSettingAdvanced::OnMCUCmd";
    // The high word tells the kind of notice: 0 is a whole status package and 1 is a single value
    // whose id is in the low word. Other kinds are ignored. In both cases the values themselves
    // are read from the link.
    if ((wParam >> 16) == 0) {
        m_sliderHandbrake.SetValue(link->GetMcuStatus(MCU_HANDBRAKE_TEST) ? 10 : 0, FALSE);
        m_sliderIllumination.SetValue(link->GetMcuStatus(MCU_ILLUMINATION_CONTROL) ? 10 : 0, FALSE);
        const int study = link->GetMcuStatus(MCU_STUDY_KEY_AND_VERSION_NEW);
        DebugPrintf(u"MSG:OnMCUCmd: package MCU_STUDY_KEY_AND_VERSION_NEW[%d] \r\n", study);
        // Only the value 1 selects replay, where the saved record is sent to the MCU. Any other
        // value makes the page ask the MCU for its keys one at a time.
        const BOOL replay = study == 1;
        // Once per change of the flag: the MCU sends its package often, the record goes once.
        const bool changed = !m_bPackageSeen || replay != m_bReplay;
        m_bPackageSeen = 1;
        m_bReplay = replay;
        if (!changed) return;
        if (replay) {
            DebugPrintf(u"APP:MSG[%s] UpdateSteerWheelValue\r\n", kName);
            UpdateSteerWheelValue();
        } else {
            DebugPrintf(u"APP:MSG[%s] QuerySteerWheelValue\r\n", kName);
            StartQuery();
        }
        return;
    }
    if ((wParam >> 16) != 1) return;
    const UINT id = wParam & 0xFFFF;
    const int value = link->GetMcuStatus(id);
    if (id == MCU_STW_KEY_VALUE) {
        // A value carries no key number here, so it is taken as the answer for m_byCurKey. Without
        // an open request it could be booked to the wrong key and is therefore ignored.
        if (m_byQueryState != 6) return;
        SetKeyValue(m_byCurKey, value);
        if (m_bReplay) {
            // In replay the value also goes into the record. Find may give null for a key that the
            // record does not hold, and then only the result list is updated.
            if (SteerWheelKey* k = m_stw.Find(m_byCurKey)) k->Key_value = static_cast<BYTE>(value);
        } else {
            // The answer closes the request and moves on by one step. The next key is not asked
            // for here but on the next timer tick: after the answer for key 32 the step is 1, and
            // the tick asks for key 33.
            m_byQueryState = 0;
            ++m_byStep;
        }
    } else if (id == MCU_KEY_STUDY_RESISTANCE) {
        DebugPrintf(u"MSG:OnMCUCmd: MCU_KEY_STUDY_RESISTANCE[%d] \r\n", value);
        // In replay the resistance is what triggers the save: the key values received before it
        // are already in the record, so the file is written here once with both.
        if (!m_bReplay) return;
        m_stw.Resistance = static_cast<BYTE>(value);
        if (WriteRecord()) {
            DebugPrintf(u"APP:MSG[%s] Study Successfully\r\n", kName);
            LogRecord(nullptr);
        } else {
            DebugPrintf(u"APP:ERR[%s] STW_DATA_FILE_PATH open fail\r\n", kName);
        }
    } else if (id == MCU_UPDATE_STATUS) {
        // Once an update has been seen waiting, the flag stays set in this handler whatever status
        // follows. While it is set, the query timer sends nothing.
        if (!m_bMcuUpdating) {
            DebugPrintf(u"MSG:[CPanelSettingAdvanced::OnMCUCmd]: updating: %d\r\n", value);
            m_bMcuUpdating = value == MCU_UPDATE_STATUS_WAITING;
        }
    }
}

// Creates the folder when missing and replaces the file whole (a power cut leaves old or new).
BOOL CPanelSettingAdvanced::WriteRecord() {
    // The folder is tested first because a first start may not have it. The result of creating it
    // is not looked at; if that failed, the write fails too and its result is what the caller
    // gets.
    if (GetFileAttributes(kSteerWheelFolder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectory(kSteerWheelFolder, nullptr);
    return plat::WriteUnitFileAtomically(kSteerWheelFile, &m_stw, sizeof m_stw);
}

void CPanelSettingAdvanced::LogRecord(const WCHAR*) {
    DebugPrintf(u"STW Status=%d, Resistance=%d\r\n", m_stw.Status, m_stw.Resistance);
    for (int i = 0; i < SteerWheelData::kKeys; ++i)
        DebugPrintf(u"key[%d]:Key_num=0x%x, Key_value=0x%x, Key_line=%d\r\n", i, m_stw.keys[i].Key_num,
                    m_stw.keys[i].Key_value, m_stw.keys[i].Key_line);
}

// Loads the record, or makes a default one, and sends it to the MCU. It returns 1 only when the
// record was passed on to the link, and 0 when the file could not be written or read, was damaged,
// or there is no link.
BOOL CPanelSettingAdvanced::UpdateSteerWheelValue() {
    static const WCHAR kName[] = u"CPanelSettingAdvanced::UpdateSteerWheelValue";
    // A missing folder is taken as a first start: defaults are written and then sent. A folder
    // without the file is an error instead, and nothing is sent.
    if (GetFileAttributes(kSteerWheelFolder) == INVALID_FILE_ATTRIBUTES) {
        DebugPrintf(u"APP:MSG[%s] Restore default STW value\r\n", kName);
        m_stw.SetDefaults();
        if (!WriteRecord()) {
            DebugPrintf(u"APP:ERR[%s] STW_DATA_FILE_PATH open fail\r\n", kName);
            return 0;
        }
    } else {
        HANDLE h =
            CreateFile(kSteerWheelFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DebugPrintf(u"APP:ERR[%s] STW_DATA_FILE_PATH open fail\r\n", kName);
            return 0;
        }
        SteerWheelData read{};
        // The buffer is one byte larger than the record, so a file that is too long shows itself:
        // it reads at least one byte more than expected and fails the size test. A buffer of the
        // exact size could not tell it from a good file.
        BYTE bytes[sizeof(SteerWheelData) + 1];
        DWORD got = 0;
        const BOOL ok = ReadFile(h, bytes, sizeof bytes, &got, nullptr);
        CloseHandle(h);
        if (ok && got == sizeof read) std::memcpy(&read, bytes, sizeof read);
        // A file of another size or with keys out of place is not given to the MCU: the MCU keeps
        // what it learned, and the next study result writes the file again.
        if (!ok || got != sizeof read || !read.IsWellFormed()) {
            DebugPrintf(u"APP:ERR[%s] STW_DATA_FILE_PATH damaged (%u bytes), nothing sent\r\n", kName,
                        static_cast<unsigned>(got));
            return 0;
        }
        // The record in use is replaced only after the size and form tests have passed, so a
        // damaged file leaves the former one untouched.
        m_stw = read;
    }
    // The link is tested after loading, so the record in memory is up to date even when it cannot
    // be sent now.
    if (!Link()) {
        DebugPrintf(u"APP:ERR[%s] m_pCommander = NULL \r\n", kName);
        return 0;
    }
    DebugPrintf(u"STW Status=%d, Resistance=%d\r\n", m_stw.Status, m_stw.Resistance);
    // The status and the resistance go first, followed by number, value and line for each key. The
    // value and line messages carry no key number of their own, so the three of one key have to
    // stay together and in this order.
    Send(_ARM_STW_STATUS, m_stw.Status);
    Send(_ARM_STW_RESISTANCE, m_stw.Resistance);
    for (int i = 0; i < SteerWheelData::kKeys; ++i) {
        const SteerWheelKey k = m_stw.keys[i];
        DebugPrintf(u"key[%d]:Key_num=0x%x, Key_value=0x%x, Key_line=%d\r\n", i, k.Key_num, k.Key_value,
                    k.Key_line);
        Send(_ARM_STW_KEY_NUM, k.Key_num);
        Send(_ARM_STW_KEY_VALUE, k.Key_value);
        Send(_ARM_STW_KEY_LINE, k.Key_line);
        // The values count as results only when the record's status is 1. With another status they
        // are still sent, but the result list and the calibration flag do not take them up.
        if (m_stw.Status == 1) SetKeyValue(k.Key_num, k.Key_value);
    }
    CheckCalibrate();
    return 1;
}

void CPanelSettingAdvanced::StartQuery() {
    // Setting a timer with the same window and id replaces the running one, so repeated calls do
    // not produce a second timer.
    SetTimer(m_hWnd, TIMER_STW_QUERY, kQueryMs, &CPanelSettingAdvanced::OnTimerProc);
}

void CPanelSettingAdvanced::OnTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (id == TIMER_STW_QUERY && s_pThis) s_pThis->OnQueryTimer();
}

// One tick of the query. It sends at most one request, and since the step moves only when an
// answer arrives, an unanswered key is asked for again on the next tick. During an MCU update the
// timer keeps ticking but nothing is sent.
void CPanelSettingAdvanced::OnQueryTimer() {
    if (m_bMcuUpdating || (m_byQueryState != 0 && m_byQueryState != 6)) return;
    m_byQueryState = 6;
    if (m_byStep < kQuerySteps) {
        // Step n asks for key 32 + n: the twelve keys of the record, then home.
        m_byCurKey = static_cast<BYTE>(SteerWheelData::kFirstKey + m_byStep);
        Send(_ARM_STW_QUERY_KEY, m_byCurKey);
        return;
    }
    // All steps have been answered, so the timer ends itself, the state goes back to idle and the
    // collected results are judged.
    KillTimer(m_hWnd, TIMER_STW_QUERY);
    m_byQueryState = 0;
    CheckCalibrate();
}

// One result per key: a later value of a key replaces its earlier one.
void CPanelSettingAdvanced::SetKeyValue(int keyIndex, int value) {
    auto* r = static_cast<SteerWheelKeyResult*>(m_listKeys.Lookup(keyIndex));
    // A new entry belongs to the list only once AddTail has succeeded. If that fails it is deleted
    // here, because FreeKeyResults would not find it. When memory runs out the value is dropped
    // without notice.
    if (!r) {
        r = new (std::nothrow) SteerWheelKeyResult{};
        if (!r) return;
        if (!m_listKeys.AddTail(r, keyIndex)) {
            delete r;
            return;
        }
    }
    r->keyIndex = static_cast<BYTE>(keyIndex);
    r->value = static_cast<BYTE>(value);
    // The two ends of the byte range, 0 and 255, count as not learned; everything between them is
    // a learned value.
    r->learned = value >= 1 && value <= 254;
}

// One learned key is enough to count as calibrated, so the walk stops at the first. The number
// logged is therefore only the entries in front of it: with results unlearned, unlearned, learned,
// unlearned it is 2. An empty list gives 0 and not calibrated.
void CPanelSettingAdvanced::CheckCalibrate() {
    int before = 0;
    m_bCalibrated = 0;
    for (KeyedListNode* n = m_listKeys.GetHead(); n; n = n->pNext) {
        if (static_cast<const SteerWheelKeyResult*>(n->pData)->learned) {
            m_bCalibrated = 1;
            break;
        }
        ++before;
    }
    DebugPrintf(u"MSG:[%s]: invalid STW count :%d m_bCalibrated:%d\r\n",
                u"CPanelSettingAdvanced::CheckCalibrate", before & 0xFF, m_bCalibrated);
}

// Drops the exchange and everything learned. The state is reset first, so a value still on its way
// is no longer accepted; then the results of the record's keys are overwritten in place and the
// record goes back to its defaults. The saved file is not changed here.
void CPanelSettingAdvanced::ClearSTW() {
    DebugPrintf(u"MSG:[%s]: \r\n", u"CPanelSettingAdvanced::ClearSTW");
    m_byQueryState = 0;
    for (int i = 0; i < SteerWheelData::kKeys; ++i)
        SetKeyValue(SteerWheelData::kFirstKey + i, SteerWheelData::kNoValue);
    m_stw.SetDefaults();
    Send(_ARM_STW_NET, 0);
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelSettingAdvanced::DrawRow(float centreY, float height, const WCHAR* caption, const WCHAR* value,
                                    bool title) {
    const float alpha = GetAlpha();
    const GLfloat tint[4] = {GetLuminance(), GetLuminance(), GetLuminance(), alpha};
    // A title row has no background of its own and stands directly on the page ground.
    if (!title)
        DrawTextureNinePatch(m_pRow, 0.0f, centreY, m_fRowWidth, height, 12.0f, tint, TRUE, GL_MODULATE,
                             TRUE);
    CTextGL* t = GetTextObject();
    if (!t || !t->IsReady()) return;
    // Part 0 is the caption at the left edge and part 1 the value at the right edge; null or empty
    // texts are skipped.
    for (int part = 0; part < 2; ++part) {
        const WCHAR* text = part ? value : caption;
        if (!text || !text[0]) continue;
        const float scale = kCaption / 32.0f;
        t->SetParent(this);
        t->SetTextScale(scale, scale);
        t->SetText(text);
        int w = 0, h = 0;
        // The width is measured after scale and text are set, since it depends on both. The value
        // then starts at the right edge less 20 and less its own width, so it ends flush with the
        // margin.
        t->GetTextExtent(&w, &h);
        const float x = part ? m_fRowWidth / 2 - 20.0f - static_cast<float>(w) : -m_fRowWidth / 2 + 20.0f;
        t->SetPos(x, centreY + static_cast<float>(h / 2), 0.0f, FALSE);
        t->SetColor(kWhite, FALSE);
        t->SetAlpha(alpha, FALSE);
        t->SetLuminance(GetLuminance());
        t->Render();
    }
}

void CPanelSettingAdvanced::Render() {
    // When BeginRender refuses, nothing is drawn and EndRender is not called either. Anything
    // added below has to stay between the two.
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    SIZE size{};
    GetSize(&size);
    DrawBackdrop();
    m_btnBack.SetAlpha(alpha, FALSE);
    m_btnBack.Render();
    m_btnLock.SetAlpha(alpha, FALSE);
    m_btnLock.Render();
    if (CTextGL* t = GetTextObject(); t && t->IsReady()) {
        const float left = -static_cast<float>(size.cx) / 2 + 10.0f;
        const WCHAR* lines[2] = {GetResourceStringOr(kTextAdvance, u"Advance"),
                                 GetResourceStringOr(kTextAdvanceSettings, u"Advance Settings")};
        const float ys[2] = {m_fTop - 6.0f, m_fTop - 44.0f};
        const float scales[2] = {0.7f, 0.4f};
        for (int i = 0; i < 2; ++i) {
            t->SetParent(this);
            t->SetTextScale(scales[i], scales[i]);
            t->SetText(lines[i]);
            t->SetPos(left, ys[i], 0.0f, FALSE);
            t->SetColor(kWhite, FALSE);
            t->SetAlpha(alpha, FALSE);
            t->SetLuminance(GetLuminance());
            t->Render();
        }
    }
    const GLfloat line[4] = {kLine[0], kLine[1], kLine[2], alpha};
    DrawColorRect(0.0f, m_fTop - 80.0f, static_cast<float>(size.cx) - 10.0f, 1.0f, line);

    // The driving-position row takes touches as a button and is drawn as the other rows.
    CSettingsStore* s = Store();
    {
        const float lum = GetLuminance();
        // DrawRow takes its brightness from the page, so the page is dimmed to half for this one
        // row while the button is locked and set back straight after. Without the restore the rest
        // of the page would be drawn dark too.
        SetLuminance(m_btnDriveType.IsEnabled() ? lum : lum * 0.5f);
        DrawRow(m_fRowY[0], kRowHeight, m_btnDriveType.GetCaption(), m_btnDriveType.GetSubCaption(), false);
        SetLuminance(lum);
    }
    // Turkish has separate words for the day and the night bar. In other languages both rows carry
    // the same caption, and the icons beside the bars tell them apart.
    const bool turkish = s && s->GetInt(Settings::idLanguage) == LANGUAGE_TURKISH;
    const WCHAR* brightness = GetResourceStringOr(kTextBrightness, u"Brightness");
    DrawRow(m_fRowY[1], kRowHeight, GetResourceStringOr(kTextHandbrake, u"Handbrake Test"), nullptr, false);
    DrawRow(m_fRowY[2], kRowHeight, GetResourceStringOr(kTextIllumination, u"Illumination Control"), nullptr,
            false);
    DrawRow(m_fRowY[3], kTitleHeight, u"LED", nullptr, true);
    DrawRow(m_fRowY[4], kRowHeight, GetResourceStringOr(kTextPanelLight, u"Panel-Light"), nullptr, false);
    DrawRow(m_fRowY[5], kRowHeight, GetResourceStringOr(kTextColor, u"Color"), nullptr, false);
    DrawRow(m_fRowY[6], kRowHeight, turkish ? u"Gündüz" : brightness, nullptr, false);
    DrawRow(m_fRowY[7], kRowHeight, turkish ? u"Gece" : brightness, nullptr, false);
    DrawRow(m_fRowY[8], kRowHeight, GetResourceStringOr(kTextAnimation, u"Animation Effect"), nullptr, false);
    for (CSliderGL* sl : {&m_sliderHandbrake, &m_sliderIllumination, &m_sliderHue, &m_sliderDay,
                          &m_sliderNight, &m_sliderAnim}) {
        sl->SetAlpha(alpha, FALSE);
        sl->Render();
    }
    for (int i = 0; i < kColorButtons; ++i) {
        CButtonGL& b = m_btnColors[i];
        b.SetAlpha(alpha, FALSE);
        b.Render();
        // The colour itself on the key, greyed while the animation owns the LEDs.
        LedHsv hsv{kHues[i] < 0 ? 0.0f : static_cast<float>(kHues[i]), kHues[i] < 0 ? 0.0f : 1.0f, 1.0f};
        BYTE rgb[3];
        LedHsvToRgb(hsv, rgb);
        const float dim = b.IsEnabled() ? 1.0f : 0.4f;
        const GLfloat colour[4] = {rgb[0] / 255.0f * dim, rgb[1] / 255.0f * dim, rgb[2] / 255.0f * dim,
                                   alpha};
        // The swatch follows the key's present scale: 40 at normal size and 48 on the key enlarged
        // to 1.2.
        const float side = 40.0f * b.GetCurrentTransform().sx;
        DrawColorRect(b.GetPosX(), b.GetPosY(), side, side, colour);
    }
    for (CImageGL* img : {&m_imgHue, &m_imgDay, &m_imgNight}) {
        img->SetAlpha(alpha, FALSE);
        img->Render();
    }
    EndRender();
}
