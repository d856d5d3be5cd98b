// The application object: construction, start-up sequence, start step and teardown.
#include "core/GUI_Quorel.h"

#include "core/AppConfigProxy.h"
#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ImageGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "core/Messages.h"
#include "devices/audio/AudioCodecAK7738.h"
#include "devices/display/LED.h"
#include "devices/display/VideoWindow.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "home/WallpaperDecode.h"

CGUI_Quorel* g_pGUI = nullptr;
DWORD g_dwLanguageBase = 0;
BOOL g_bKeyBeep = 0;

namespace {

constexpr int kWordLanguage = 0;
constexpr int kWordFont = 1;
constexpr int kWordHasCanBus = 96;
constexpr int kWordDSTAutoAdjust = 99;
constexpr int kWordMCUSoftwareUpdate = 110;
constexpr int kWordKeyBeep = 113;
constexpr int kWordSkinFileName = 22;
constexpr int kWordLogoName = 10;
constexpr int kWordLogoName2 = 12;
const WCHAR kDefaultSkin[] = u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn";

constexpr int kLanguageRussian = 11;
// Text width over height on the 800 x 480 design screen, as the fonts were drawn for it.
constexpr float kFontAspect = 1.7906977f;

HANDLE NewAutoEvent() { return CreateEvent(nullptr, FALSE, FALSE, nullptr); }

void CloseIfValid(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

template <class Bar> Bar* NewBar(CKeyedList& list, int key, HWND hWnd, HINSTANCE hInstance, CSkinGL* skin) {
    Bar* bar = new Bar;
    bar->Init(skin, key, hWnd, hInstance);
    list.AddTail(static_cast<CSmartBar*>(bar), key);
    return bar;
}

} // namespace

CGUI_Quorel::CGUI_Quorel() = default;

CImageGL* CGUI_Quorel::NewLogo(const WCHAR* path) {
    auto* logo = new CImageGL;
    if (!logo->InitializeFromFile(0, nullptr, path ? path : u"", 800, 480, nullptr)) return logo; // left empty
    // Turned upright for the screen's projection and stretched from the 800 x 480 design size.
    Transform t;
    logo->GetTransform(&t);
    t.rx = -180.0f;
    logo->SetBaseTransform(t);
    logo->SetScale(ScreenMetrics::ScaleX(), ScreenMetrics::ScaleY(), 1.0f, FALSE);
    return logo;
}

BOOL CGUI_Quorel::Initialize(HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow,
                             int nRenderPriority) {
    m_hUIWnd = hWnd;
    m_hMainWnd = GetParent(hWnd);

    m_hEvent1 = NewAutoEvent();
    m_hEvent2 = NewAutoEvent();
    m_hTrackAngleEvent = CreateEvent(nullptr, FALSE, FALSE, u"DYNAMIC_TRACK_ANGLE_DATA_EVENT");

    plat::WarmUpGdiFonts();
    // The settings come first so that the home wallpaper decodes on a worker while GL is set up.
    m_pConfig = new CAppConfigProxy;
    m_pConfig->GetOemSector();
    if (!GetSettingWord(kWordMCUSoftwareUpdate))
        home::StartWallpaperDecode(home::ChooseWallpaper(m_pConfig), ScreenMetrics::Width());
    // The codec's start is mostly the pauses its DSP asks for: it runs on a worker meanwhile, and
    // the first call to the codec waits for it (the DSP sees the same steps in the same order).
    m_pCommander = new CCommanderEx;
    CAudioCodec::SetManualMuteQuery(::IsManualMute);
    m_pAudioCodec = new CAudioCodecAK7738(m_pCommander, hWnd, ASP_TYPE_AK7738);
    m_pAudioCodec->StartIniCodec();

    Create(hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow, nRenderPriority);

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return FALSE;
    m_bComInitialized = 1;

    CKeyEventManager::GetInstance().Init(hWnd, WM_KEY);
    CKeyEventManager::GetInstance().RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);

    g_dwLanguageBase = GetSettingWord(kWordLanguage) * 1000;

    HKEY hClock = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Clock", 0, KEY_READ, &hClock) == ERROR_SUCCESS) {
        DWORD autoDst = GetSettingWord(kWordDSTAutoAdjust);
        RegSetValueEx(hClock, u"AutoDST", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&autoDst), sizeof(autoDst));
    }

    g_bKeyBeep = GetSettingWord(kWordKeyBeep) ? 1 : 0;
    SetSettingWord(kWordHasCanBus, 0); // the CAN box announces itself again

    m_pLogo1 = NewLogo(m_pConfig->GetString(kWordLogoName).GetText());
    m_pLogo2 = NewLogo(m_pConfig->GetString(kWordLogoName2).GetText());

    m_pSkin = new CSkinGL(this, static_cast<CSettingsStore*>(m_pConfig));
    m_pSkin->SetSettingReader(
        [](void* config, int word) { return static_cast<CSettingsStore*>(config)->GetWord(word); });
    if (!FileExists(m_pConfig->GetString(kWordSkinFileName).GetText()))
        m_pConfig->SetString(kWordSkinFileName, kDefaultSkin);
    m_pSkin->LoadSkin(m_pConfig->GetString(kWordSkinFileName).GetText());

    m_pText = new CTextGL;

    m_pStatusBar = new CStatusBarEx;
    m_pStatusBar->Initialize(0, nullptr, m_pSkin, m_pText, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);

    const DWORD language = GetSettingWord(kWordLanguage);
    SetSettingWord(kWordFont, language == kLanguageRussian ? 2 : 6);
    if (m_pText) {
        const float widthScale = static_cast<float>(ScreenMetrics::Height()) * kFontAspect /
                                 static_cast<float>(ScreenMetrics::Width());
        m_pText->InitFonts(m_pSkin, static_cast<int>(GetSettingWord(kWordFont)), widthScale);
        // Right-to-left texts are reordered and shaped in every language: names, titles and radio
        // texts from outside arrive in Arabic script whatever the interface speaks, and a text
        // without right-to-left letters (every caption outside Persian) is stored unchanged anyway.
        m_pText->SetShapingDisabled(0);
    }

    m_pBarVolume = NewBar<CSmartBarVolume>(m_smartBarList, 0, hWnd, hInstance, m_pSkin);
    m_pBarPhone = NewBar<CSmartBarPhone>(m_smartBarList, 1, hWnd, hInstance, m_pSkin);
    m_pBarMedia = NewBar<CSmartBarMedia>(m_smartBarList, 2, hWnd, hInstance, m_pSkin);
    m_pBarDrop = NewBar<CSmartBarDrop>(m_smartBarList, 3, hWnd, hInstance, m_pSkin);
    m_pBarTopBanner = NewBar<CSmartBarTopBanner>(m_smartBarList, 5, hWnd, hInstance, m_pSkin);

    DebugPrintf(u"APP:MSG:CGUI_Quorel: Initialize: Initialize COM3 115200.\r\n");
    m_bPortOpen = m_pCommander->Open(McuDataNoop, this, u"COM3:", 115200, hWnd, 248) ? 1 : 0;

    m_pLED = new CLED(static_cast<int>(GetSettingWord(Settings::iLEDRedCurrent)),
                      static_cast<int>(GetSettingWord(Settings::iLEDGreenCurrent)),
                      static_cast<int>(GetSettingWord(Settings::iLEDBlueCurrent)),
                      static_cast<int>(GetSettingWord(Settings::iLEDBrightnessCurrent) & 0xFF),
                      GetSettingWord(Settings::bLedAnimEffect) ? 1 : 0, 0);

    m_pVideoWindow = new CVideoWindow;
    if (!m_pVideoWindow->Initialize(hInstance, m_pConfig, hWnd))
        DebugPrintf(u"APP:ERROR:CGUI_Quorel: Initialize: the camera video window failed.\r\n");

    bool updating = GetSettingWord(kWordMCUSoftwareUpdate) != 0;
    if (!updating) {
        static const DWORD kStanding[] = {0x1FFFF, 0x20000, 0x30000, 0xAFFFF, 0x40000, 0xEFFFF, 0x11FFFF};
        for (DWORD id : kStanding) CreatePanel(id);
    } else {
        CreatePanel(0x220000);
    }

    m_hEvent3 = NewAutoEvent();
    m_hEvent4 = NewAutoEvent();

    if (!updating && m_pCommander && m_bPortOpen) m_pCommander->IniMCU();

    m_dwStartTime = GetTickCount();
    if (!m_bWindowsShown) {
        if (m_hMainWnd) ShowWindow(m_hMainWnd, SW_SHOW);
        ShowWindow(hWnd, SW_SHOW);
        m_bWindowsShown = 1;
    }

    m_hTouchEnableEvent = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_ENABLE_GFX_NAME");
    if (hClock) RegCloseKey(hClock);
    return TRUE;
}

void CGUI_Quorel::Start() {
    m_bStarted = 1;
    m_dwStartTime = GetTickCount();
    m_mcuWatchdog.Start(m_dwStartTime);

    StartTouchInput();
    // The codec's start began in Initialize (this waits for it); one that failed is tried again here.
    if (m_pAudioCodec && !m_pAudioCodec->IsInitialized()) m_pAudioCodec->IniCodec();

    if (GetSettingWord(kWordMCUSoftwareUpdate)) {
        // The MCU waits for its update: only the update page is shown, no source and no CarPlay.
        SwitchPage(UI_CLASS_UPDATE, 0, 0, 0, nullptr, 0);
        return;
    }
    SetTimer(m_hUIWnd, TIMER_AUTO_OPEN_SRC, 200, nullptr);
    SetTimer(m_hUIWnd, TIMER_START_CARPLAY, 3000, nullptr);
}

CGUI_Quorel::~CGUI_Quorel() {
    StopTouchInput();
    PowerDownCommon();
    // Pages first: they hold the MCU link, the bars and the status bar.
    DeletePanels();
    // The codec sends through the MCU link: it goes first.
    delete m_pAudioCodec;
    m_pAudioCodec = nullptr;
    delete m_pCommander;
    m_pCommander = nullptr;
    delete m_pLED;
    m_pLED = nullptr;
    delete m_pVideoWindow;
    m_pVideoWindow = nullptr;
    delete m_pBarVolume;
    delete m_pBarPhone;
    delete m_pBarMedia;
    delete m_pBarDrop;
    delete m_pBarTopBanner;
    m_pBarVolume = nullptr;
    m_pBarPhone = nullptr;
    m_pBarMedia = nullptr;
    m_pBarDrop = nullptr;
    m_pBarTopBanner = nullptr;
    delete m_pStatusBar;
    m_pStatusBar = nullptr;
    delete m_pText;
    m_pText = nullptr;
    delete m_pSkin;
    m_pSkin = nullptr;
    delete m_pConfig;
    m_pConfig = nullptr;
    CloseIfValid(m_hEvent1);
    CloseIfValid(m_hEvent2);
    CloseIfValid(m_hEvent3);
    CloseIfValid(m_hEvent4);
    CloseIfValid(m_hTrackAngleEvent);
    CloseIfValid(m_hTouchEnableEvent);
    if (m_bComInitialized) CoUninitialize();
    // The logos' textures go while the GL context still exists.
    delete m_pLogo1;
    delete m_pLogo2;
    m_pLogo1 = m_pLogo2 = nullptr;
    m_smartBarList.RemoveAll();
    Destroy();
}

void CGUI_Quorel::OnActive(WPARAM wParam, LPARAM) {
    DebugPrintf(u"MSG:[CGUI_Quorel::OnActive]: fActive:%d,fMinimized:%d\r\n", static_cast<int>(LOWORD(wParam)),
                static_cast<int>(HIWORD(wParam)));
    m_bWindowActive = LOWORD(wParam);
}

void CGUI_Quorel::SetTouchArea(const TouchAreaRecord* area) {
    if (area) m_touchArea = *area;
}

DWORD CGUI_Quorel::GetSettingWord(int index) const { return m_pConfig ? m_pConfig->GetWord(index) : 0; }

void CGUI_Quorel::SetSettingWord(int index, DWORD value) {
    if (m_pConfig) m_pConfig->SetWord(index, value);
}

// The link's data callback: status frames reach the application as messages instead.
void McuDataNoop(const BYTE*, DWORD, void*) {}
