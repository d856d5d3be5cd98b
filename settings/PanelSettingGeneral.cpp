// The General tab: its rows, the clock labels, the switches and where each button leads.
#include "settings/PanelSettingGeneral.h"

#include <algorithm>
#include <iterator>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/BarGL.h"
#include "gl/ImageFile.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/TimeZone.h"
#include "settings/PanelSettingBackground.h"
#include "settings/PanelSettingWrapper.h"

namespace {

constexpr int kTexRow = 289, kTexRowPressed = 241;
constexpr int kTexSwitchTrack = 642, kTexSwitchFill = 641, kTexSwitchThumb = 640;
constexpr int kTexWallpaperBlurred = 2000, kTexWallpaper = 2001;
// The switches are sliders with a range of 0 to 10, so this value is fully on and 0 is off. Code
// that sets a switch must pass one of these two, not TRUE.
constexpr int kSwitchOn = 10;
constexpr DWORD kLabelRefreshMs = 1000;
// This is compared with the whole wParam, so the 65536 belongs to the match, while the commander
// is asked for plain 185.
constexpr int kMcuStatus185 = 65536 + 185;
const GLfloat kWhite[4] = {1, 1, 1, 1};

#define GENERAL_LOG u"APP:MSG:GUI:Settings: [CPanelSettingGeneral::HandleControlMSG]: "

// The kind decides more than the look: a kButton gets a pressed texture and a notify, a kHeader
// spans the page, and a kSwitchLabel is just the caption under a separate slider.
enum RowKind { kHeader, kButton, kSwitchLabel };

struct RowSpec {
    RowKind kind;
    int id;
    UINT text;            // 0: the literal
    const WCHAR* literal; // also the fallback of a text
    float gap;            // design pixels below the row before
};

// From the top; the first row's centre is 40 px below the page's top edge.
const RowSpec kRowSpecs[CPanelSettingGeneral::kRowCount] = {
    {kHeader, 0, 152, u"Date & Time", 0},
    {kButton, IDC_SETTING_BTN_TIME_ZONE, 268, u"Time Zone", 80},
    {kButton, IDC_SETTING_BTN_SET_DATE, 153, u"Date", 80},
    {kButton, IDC_SETTING_BTN_SET_TIME, 154, u"Time", 80},
    {kSwitchLabel, 0, 155, u"24H Mode", 80},
    {kSwitchLabel, 0, 292, u"Auto Adjust Daylight Saving", 72},
    {kHeader, 0, 0, u"Android Auto", 80},
    {kSwitchLabel, 0, 0, u"Auto Launch", 80},
    {kHeader, 0, 160, u"Language", 80},
    {kButton, IDC_SETTING_BTN_LANGUAGE, 0, nullptr, 80},
    {kHeader, 0, 276, u"Advance", 80},
    {kButton, IDC_SETTING_BTN_ADVANCED_SETTINGS, 266, u"Advance Settings", 80},
    {kHeader, 0, 240, u"Factory Settings", 80},
    {kButton, IDC_SETTING_BTN_RESTORE_FACTORY, 241, u"Restore Factory Settings", 80},
};
// These are indexes into kRowSpecs and must move with it. A row inserted higher up would otherwise
// put the date, time and switches on the wrong lines.
constexpr int kRowDate = 2, kRowTime = 3, kRowTimeMode = 4, kRowDaylight = 5, kRowAutoLaunch = 7;

// The position in this table is the stored language number, so entries cannot be reordered or
// removed. Slot 1 stays as an empty placeholder to keep the later numbers in place.
const WCHAR* const kLanguageNames[] = {
    u"English", u"",          u"繁體中文", u"简体中文", u"한국어", u"Deutsch",
    u"Español", u"Português", u"Italiano", u"Français", u"日本語", u"Русский",
    u"فارسی",   u"ελληνικά",  u"Românesc", u"Polskie",  u"Dutch",  u"Türkçe",
};

float SX(float v) {
    return v * ScreenMetrics::ScaleX();
}
float SY(float v) {
    return v * ScreenMetrics::ScaleY();
}

constexpr auto Texture = &SkinTexture;

} // namespace

CPanelSettingGeneral::CPanelSettingGeneral() : CPanelSettingPage(SETTING_PAGE_GENERAL) {}

CPanelSettingGeneral::~CPanelSettingGeneral() = default;

// Returns null until the page has a skin with a UI context, so callers test the result and fall
// back to defaults. The cast is unchecked: it relies on the context being the settings store.
CSettingsStore* CPanelSettingGeneral::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

const WCHAR* CPanelSettingGeneral::LanguageName(int index) {
    // The number comes from the settings record, so a value outside the table gives an empty
    // caption instead of a read past its end.
    if (index < 0 || index >= static_cast<int>(std::size(kLanguageNames))) return u"";
    return kLanguageNames[index];
}

void CPanelSettingGeneral::FormatDate(const SYSTEMTIME& t, WCHAR* out, int size) {
    if (!out || size <= 0) return;
    swprintf_s16(out, static_cast<size_t>(size), u"%02d-%02d-%d", t.wDay, t.wMonth, t.wYear);
}

void CPanelSettingGeneral::FormatTime(const SYSTEMTIME& t, int timeMode, WCHAR* out, int size) {
    if (!out || size <= 0) return;
    // Just mode 1 means 12-hour; anything else, such as an unset 0, is shown as 24-hour.
    // Initialize sets the switch by the same rule, so the two agree.
    if (timeMode != 1) {
        swprintf_s16(out, static_cast<size_t>(size), u"%d:%02d", t.wHour, t.wMinute);
        return;
    }
    // Hours 0 and 12 both leave remainder 0 and must read 12, giving "AM 12:05" for 00:05 and "PM
    // 12:05" for 12:05. Hour 13 leaves 1, giving "PM 1".
    const int hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    swprintf_s16(out, static_cast<size_t>(size), t.wHour < 12 ? u"AM %d:%02d" : u"PM %d:%02d", hour,
                 t.wMinute);
}

// Finds the wallpaper page among its siblings. The dynamic_cast yields null if the page there has
// another type, and the device handlers check for that before using the pointer.
void CPanelSettingGeneral::OnWrapperSetUp(CPanelSettingWrapper* wrapper) {
    if (wrapper)
        m_pBackground = dynamic_cast<CPanelSettingBackground*>(wrapper->GetPage(SETTING_PAGE_WALLPAPER));
}

BOOL CPanelSettingGeneral::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                      HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                      LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int H = ScreenMetrics::Height();
    // This first call is made for the page width, which the rows need. The real height is known
    // once they are placed, so InitFrame is called again at the end.
    const int pageWidth = InitFrame(H, TRUE);
    CSettingsStore* store = Store();
    const int language = store ? store->GetInt(Settings::idLanguage) : 0;

    SetBackdrop(skin, 0, static_cast<float>(-H), static_cast<float>(pageWidth), static_cast<float>(5 * H));

    int captionFont = static_cast<int>(SX(22));
    int valueFont = static_cast<int>(SX(20));
    // Russian uses fixed sizes in place of the ones scaled to the screen width.
    if (language == LANGUAGE_RUSSIAN) {
        captionFont = 20;
        valueFont = 18;
    }
    const int rowHeight = static_cast<int>(SX(80));
    // Heights are measured from the page's centre and fall going down. With a 480 px page at scale
    // 1 the first row is at 240 - 40 = 200 and the second at 200 - 80 = 120.
    float y = static_cast<float>(H) / 2 - SY(40);
    float rowY[kRowCount];
    for (int i = 0; i < kRowCount; ++i) {
        const RowSpec& spec = kRowSpecs[i];
        y -= SY(spec.gap);
        rowY[i] = y;
        CButtonGL& b = m_rows[i];
        // Rows that are not buttons get their normal texture as the pressed one too, so touching
        // them shows no change.
        CTextureGL* pressed = spec.kind == kButton ? Texture(skin, kTexRowPressed) : Texture(skin, kTexRow);
        b.Initialize(spec.id, this, Texture(skin, kTexRow), nullptr, pressed, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
        // The language button shows the current language's own name. Its table entry has neither a
        // text number nor a literal, so without this case the caption would be null.
        const WCHAR* caption =
            spec.kind == kButton && spec.id == IDC_SETTING_BTN_LANGUAGE
                ? LanguageName(language)
                : (spec.text ? GetResourceStringOr(spec.text, spec.literal) : spec.literal);
        b.SetCaption(caption ? caption : u"", FALSE, nullptr);
        b.SetCaptionAlign(2, static_cast<float>(static_cast<int>(SX(22))), 0);
        b.SetCaptionColor(kWhite, kWhite);
        int font = captionFont;
        float x = spec.kind == kHeader ? 0 : SX(20);
        if (i == kRowDaylight) {
            // The longest caption: smaller in the languages where it runs long.
            if (language == LANGUAGE_SPANISH) {
                font = static_cast<int>(SX(22) - SX(5));
                x = SX(20) - 5;
            } else if (language == LANGUAGE_ITALIAN) {
                font = static_cast<int>(SX(22)) - 4;
            } else if (language == LANGUAGE_RUSSIAN) {
                font = 17;
            }
        }
        b.SetCaptionSize(font, font);
        b.SetSubCaptionSize(static_cast<int>(static_cast<float>(font) * 0.8f));
        // Rows other than headers are SX(40) narrower and moved right by SX(20). With x taken from
        // the centre, that keeps the right edge in place and indents the left by SX(40).
        b.SetSizeWH(spec.kind == kHeader ? pageWidth
                                         : static_cast<int>(static_cast<float>(pageWidth) - SX(40)),
                    rowHeight, FALSE);
        b.SetPos(x, y, 0, FALSE);
        // Headers and switch labels have id 0 and no notify, so HandleControlMSG hears from the
        // buttons alone.
        if (spec.kind == kButton) b.SetNotify(PanelOnNotify, this);
    }

    // The date and time values sit on their buttons' rows, right of the captions.
    auto label = [&](CButtonGL& l, int row, float offset, const WCHAR* text) {
        l.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Without a background the label lets the row below it show through; Render draws the
        // labels after the rows for this reason.
        l.ShowBackground(FALSE);
        l.SetCaption(text, FALSE, nullptr);
        l.SetCaptionAlign(2, offset, 0);
        l.SetCaptionColor(kWhite, kWhite);
        l.SetCaptionSize(valueFont, valueFont);
        l.SetSizeWH(static_cast<int>(static_cast<float>(pageWidth) - SX(40)), rowHeight, FALSE);
        l.SetPos(SX(20), rowY[row], 0, FALSE);
    };
    // Both texts are placeholders: the first Render replaces them, because m_bLabelsShown starts
    // at 0.
    label(m_lblDate, kRowDate, SX(22) + 400, u"2014-11-03");
    label(m_lblTime, kRowTime, SX(20) + 430, u"12:09");

    SliderParams p{};
    p.idTrackTexture = kTexSwitchTrack;
    p.idFillTexture = kTexSwitchFill;
    p.idThumbTexture = kTexSwitchThumb;
    p.width = 116;
    p.height = 64;
    p.switchMode = 1;
    auto makeSwitch = [&](CSliderGL& s, int id, int row, int value) {
        s.Initialize(id, this, &p, skin);
        // The range is set before the value so that 10 already lies inside it, and the notify is
        // attached last so that setting up the value does not run the handler.
        s.SetRange(0, kSwitchOn);
        s.SetValue(value, FALSE);
        s.SetPos(static_cast<float>(pageWidth) / 2 - SX(70), rowY[row], 0, FALSE);
        s.SetNotify(PanelOnNotify, this);
    };
    const int timeMode = store ? store->GetInt(Settings::idTimeMode) : 2;
    // On means 24-hour, so stored mode 1 gives 0 and any other mode gives 10. Without a store the
    // default is mode 2.
    makeSwitch(m_sliTimeMode, IDC_SETTING_SLI_TIME_24HMODE, kRowTimeMode, timeMode == 1 ? 0 : kSwitchOn);
    // The 0 is provisional. OnEnterPanel sets the stored value and decides whether the switch can
    // be used at all.
    makeSwitch(m_sliDaylight, IDC_SETTING_SLI_TIME_AUTOADJUST_DLST, kRowDaylight, 0);
    makeSwitch(m_sliAutoLaunch, IDC_SETTING_SLI_AAP_AUTOLAUNCH, kRowAutoLaunch,
               store && store->GetWord(Settings::bAAPAutoLaunch) ? kSwitchOn : 0);

    EnableNaviSpeech(store && store->GetInt(Settings::idNaviSpeechConfig) == 1, 1);
    if (CBarGL* bar = GetStatusBar()) bar->SetLayoutMode(timeMode);

    // Distance from the page's top edge to the last row's centre, plus a margin. At scale 1 the
    // gaps add up to 1032, so this is 40 + 1032 + 72 = 1144, whatever the screen height.
    const float bottom = static_cast<float>(H) / 2 - rowY[kRowCount - 1] + SY(72);
    InitFrame(static_cast<int>(bottom), TRUE);
    return TRUE;
}

void CPanelSettingGeneral::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    // A zone without daylight saving has month 0 in its DaylightDate, and a bias of 0 would change
    // nothing, so the switch is disabled in both cases. It is checked on each entry because the
    // zone may have changed since the last one.
    m_sliDaylight.SetEnable(tzi.DaylightDate.wMonth != 0 && tzi.DaylightBias != 0);
    CSettingsStore* store = Store();
    m_sliDaylight.SetValue(store && store->GetWord(Settings::bDSTAutoAdjust) ? kSwitchOn : 0, FALSE);
}

// Called for each drawn frame, but it reads the clock and rebuilds the texts at most once a
// second. Clearing m_bLabelsShown makes the next frame do so at once, which the mode and daylight
// switches use.
void CPanelSettingGeneral::RefreshValueLabels() {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000200
    // it is 0x300, or 768 ms, so the labels are kept.
    if (m_bLabelsShown && now - m_dwLastLabels < kLabelRefreshMs) return;
    m_bLabelsShown = 1;
    m_dwLastLabels = now;
    SYSTEMTIME t{};
    GetLocalTime(&t);
    CSettingsStore* store = Store();
    FormatDate(t, m_szDate, static_cast<int>(std::size(m_szDate)));
    FormatTime(t, store ? store->GetInt(Settings::idTimeMode) : 2, m_szTime,
               static_cast<int>(std::size(m_szTime)));
    m_lblDate.SetCaption(m_szDate, FALSE, nullptr);
    m_lblTime.SetCaption(m_szTime, FALSE, nullptr);
}

void CPanelSettingGeneral::Render() {
    // When BeginRender declines, nothing is drawn and EndRender must not be called either.
    if (!BeginRender()) return;
    DrawBackdrop();
    for (CButtonGL& b : m_rows) {
        // The page's alpha is handed to the controls again in each frame, so they follow the page
        // while it fades.
        b.SetAlpha(m_fAlpha, FALSE);
        b.Render();
    }
    RefreshValueLabels();
    // The casts give the list a single element type; buttons and sliders mixed as they are would
    // not compile here.
    for (CControlGL* c : {static_cast<CControlGL*>(&m_lblDate), static_cast<CControlGL*>(&m_lblTime),
                          static_cast<CControlGL*>(&m_sliTimeMode), static_cast<CControlGL*>(&m_sliDaylight),
                          static_cast<CControlGL*>(&m_sliAutoLaunch)}) {
        c->SetAlpha(m_fAlpha, FALSE);
        c->Render();
    }
    EndRender();
}

// Only logs the status, with 0 standing in when there is no commander; no state changes.
void CPanelSettingGeneral::OnMCUCmd(WPARAM wParam, CCommanderEx* commander) {
    if (wParam != kMcuStatus185) return;
    DebugPrintf(u"APP:MSG:Setting: [CPanelSettingGeneral::OnMCUCmd] %d\r\n",
                commander ? static_cast<int>(commander->GetMcuStatus(185)) : 0);
}

// The device name is not used. Whatever arrived, the wallpaper page's list is marked out of date
// and that page does the rebuilding.
void CPanelSettingGeneral::OnDeviceArrivedReady(const WCHAR*) {
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingGeneral::OnDeviceArrivedReady] "
                u"m_ppSettingBackground[0x%x].\r\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pBackground)));
    if (m_pBackground) m_pBackground->MarkListDirty();
}

void CPanelSettingGeneral::OnDeviceRemovedReady(const WCHAR*) {
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingGeneral::OnDeviceRemovedReady] "
                u"m_ppSettingBackground[0x%x].\r\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pBackground)));
    if (m_pBackground) m_pBackground->MarkListDirty();
}

void CPanelSettingGeneral::OnBackgroundChanged(int type, const WCHAR* text) {
    DebugPrintf(u"APP:[OnBackgroundChanged]: setType=%d, nightMode=%d, %s\r\n", type, m_bNightMode,
                text ? text : u"");
    CSettingsStore* store = Store();
    if (!text || !*text || !store) return;
    // A night picture is just recorded by name; the textures on screen stay as they are.
    if (type == 1) {
        store->SetString(Settings::strTexBackgroundNightName, text);
        return;
    }
    // The home page draws texture 2001 (and 2000, blurred, behind the settings screen): they take
    // the new picture in place, at their own sizes, so every page that holds them shows it from the
    // next frame. The small one is not blurred again: at its size it is soft already.
    CSkinGL* skin = GetSkin();
    // The size comes from the texture already loaded. A missing skin or texture leaves 0 by 0,
    // which ends the chain before the skin is used, and a picture that fails to load leaves the
    // old texture in place.
    auto reload = [&](int id) {
        CTextureGL* texture = skin ? skin->GetTexture(id) : nullptr;
        int w = 0, h = 0;
        if (texture) texture->GetSize(&w, &h);
        CImageFile picture;
        return w > 0 && h > 0 && picture.LoadFile(text, w, h, 0, 0) &&
               skin->ReloadTextureFromBuff(id, picture.GetPixels(), 0, w, h, picture.GetBytesPerPixel(), 0,
                                           GL_LINEAR, picture.GetBytesPerPixel() == 2);
    };
    // The main wallpaper decides the outcome: if it cannot be loaded, the setting keeps its former
    // name. The result for the small texture below is ignored.
    if (!reload(kTexWallpaper)) {
        DebugPrintf(u"ERR:[CPanelSettingGeneral::OnBackgroundChanged]: cannot show %s\r\n", text);
        return;
    }
    reload(kTexWallpaperBlurred);
    store->SetString(Settings::strTexBackgroundName, text);
}

// Handles the page's own controls as well as the answers of the two boxes it opens, which come
// back through the same PanelOnNotify under ids of their own. Handled ids end with the click
// sound.
void CPanelSettingGeneral::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    (void)lpPara;
    CSettingsStore* store = Store();
    switch (idControl) {
    case IDC_SETTING_BTN_TIME_ZONE:
        SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_TIME_ZONE, nullptr, 0);
        break;
    case IDC_SETTING_BTN_SET_DATE:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_BTN_SET_DATE: \r\n");
        SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_DATE, nullptr, 0);
        break;
    case IDC_SETTING_BTN_SET_TIME:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_BTN_SET_TIME: \r\n");
        SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_TIME, nullptr, 0);
        break;
    case IDC_SETTING_SLI_TIME_24HMODE: {
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_SLI_TIME_24HMODE: \r\n");
        const DWORD mode = wPara ? 2 : 1;
        // The mode is stored before the labels are marked stale, because RefreshValueLabels reads
        // it back from the store.
        if (store) store->SetWord(Settings::idTimeMode, mode);
        if (CBarGL* bar = GetStatusBar()) bar->SetLayoutMode(static_cast<int>(mode));
        m_bLabelsShown = 0; // the time label follows at once
        break;
    }
    case IDC_SETTING_SLI_TIME_AUTOADJUST_DLST:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_SLI_TIME_AUTOADJUST_DLST: \r\n");
        // This must come before OnDSTChanged, which takes the switch's state from the store and
        // not from an argument.
        if (store) store->SetWord(Settings::bDSTAutoAdjust, wPara != 0);
        OnDSTChanged();
        m_bLabelsShown = 0;
        break;
    case IDC_SETTING_SLI_AAP_AUTOLAUNCH: {
        // Reduced to 0 or 1, so the store, the launch setting and the posted message all carry the
        // same value instead of the slider's 10.
        const DWORD on = wPara != 0;
        if (store) store->SetWord(Settings::bAAPAutoLaunch, on);
        SetAAPAutoLaunch(on);
        if (HWND ui = g_hUIWnd) PostMessage(ui, WM_AAP_AUTO_LAUNCH, on, 0);
        DebugPrintf(u"APP:MSG:GUI:Settings: IDC_SETTING_SLI_AAP_AUTOLAUNCH: %d\r\n", static_cast<int>(on));
        break;
    }
    case IDC_SETTING_BTN_LANGUAGE:
        SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_LANGUAGE, nullptr, 0);
        break;
    // Opens the password box and returns; the page is not switched here. The box reports back as
    // IDC_SETTING_BTN_ADVANCE.
    case IDC_SETTING_BTN_ADVANCED_SETTINGS:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_BTN_ADVANCED_SETTINGS \r\n");
        ::ShowPasswordBox(m_hWnd, IDC_SETTING_BTN_ADVANCE, PanelOnNotify, this,
                          reinterpret_cast<DWORD_PTR>(GetResourceStringOr(276, u"Advance")),
                          reinterpret_cast<DWORD_PTR>(GetResourceStringOr(266, u"Advance Settings")), 0, 0,
                          static_cast<DWORD_PTR>(-1), 0);
        break;
    case IDC_SETTING_BTN_ADVANCE:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_BTN_ADVANCE \r\n");
        // Any answer other than 1 leaves the user on this page, though the click sound still
        // plays.
        if (wMsg == 1) SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_ADVANCED, nullptr, 0);
        break;
    case IDC_SETTING_BTN_RESTORE_FACTORY:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_BTN_FACTORY \r\n");
        ShowMessageBox(m_hWnd, IDC_SETTING_RESTORE_FACTORY_SETTINGS, PanelOnNotify, this, 0,
                       GetResourceStringOr(241, u"Restore Factory Settings"),
                       GetResourceStringOr(215, u"Reset to take effect."), 0, 1, MESSAGE_BOX_NEVER_CLOSE);
        break;
    case IDC_SETTING_RESTORE_FACTORY_SETTINGS:
        DebugPrintf(GENERAL_LOG u"IDC_SETTING_RESTORE_FACTORY_SETTINGS \r\n");
        // Nothing is erased unless the box answered 1 and a store exists.
        if (wMsg == 1 && store) {
            DebugPrintf(GENERAL_LOG u"----confirm to reset-----\r\n");
            // The restore runs to its end here, before the power messages are posted. Without a UI
            // window the settings are still restored, but no power change is requested.
            RestoreFactorySettings();
            if (HWND ui = g_hUIWnd) {
                PostMessage(ui, WM_PRE_POWER_STATE, 2, 0);
                PostMessage(ui, WM_POWER_OPERATION, 2, 0);
            }
        }
        break;
    default:
        // Returning here skips the click sound for ids that are not this page's.
        return;
    }
    PlaySoundEffect(0);
}

// Brings the system in line with the stored switch: it writes AutoDST, moves the local clock to
// the bias now due and reports whether daylight time is in force. The store must already hold the
// new setting.
void CPanelSettingGeneral::OnDSTChanged() {
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Clock", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                   &key, nullptr);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // Worked out from the local time before the clock is moved further down.
    const BOOL inDaylight = IsDaylightTime(&tzi, &local);
    CSettingsStore* store = Store();
    const DWORD autoDst = store && store->GetWord(Settings::bDSTAutoAdjust) ? 1 : 0;
    // If the key could not be opened, just the registry value is skipped; the clock is still
    // adjusted.
    if (key)
        RegSetValueEx(key, u"AutoDST", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&autoDst),
                      sizeof(autoDst));
    // Daylight time needs both the switch and the season: with the switch on in winter, or off in
    // summer, the standard bias applies.
    const BOOL useDst = autoDst && inDaylight;
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingGeneral::OnDSTChanged] fUseDST[%d], fIsUseDST[%d].\r\n",
                useDst, inDaylight);
    // Biases are minutes to add to local time to get UTC. With Bias 300, StandardBias 0 and
    // DaylightBias -60 this gives 240 in daylight time and 300 otherwise.
    const LONG bias = tzi.Bias + (useDst ? tzi.DaylightBias : tzi.StandardBias);
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingGeneral::OnDSTChanged] Bias[%ld].\r\n", bias);
    SetLocalTimeAtBias(bias);
    // The unit's system keeps UTC where it was by knowing which bias is in force.
    SetDaylightTime(useDst);
    if (key) RegCloseKey(key);
}

// Starts from UTC and not from the present local time, so calling it twice with the same bias does
// not shift the clock twice.
void CPanelSettingGeneral::SetLocalTimeAtBias(LONG biasMinutes) {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    FILETIME ft{};
    if (!SystemTimeToFileTime(&utc, &ft)) return;
    // Joins the two halves into one 64-bit count so the subtraction can borrow across them. A bias
    // of -180 adds three hours: 12:00 UTC becomes 15:00 local.
    const int64_t units =
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
        static_cast<int64_t>(biasMinutes) * 600000000LL; // 100-ns units per minute
    // A zero or negative count is not a usable file time, so the clock is left alone.
    if (units <= 0) return;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(units));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
    SYSTEMTIME moved{};
    // The clock is set only if the moved time converts back to a valid date.
    if (FileTimeToSystemTime(&ft, &moved)) SetLocalTime(&moved);
}
