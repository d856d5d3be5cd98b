// The single application object: owns the render surface, the panel registry, the MCU link, the
// bars and the settings proxy; every private message of the UI window lands in one of its handlers.
#pragma once

#include <vector>

#include "gl/KeyedList.h"
#include "gl/StillCacheGL.h"
#include "core/McuConnectWatchdog.h"
#include "core/RenderSurfaceGL.h"
#include "devices/TouchObject.h"
#include "gl/WString.h"
#include "platform/Windows.h"

// The MCU link's data callback of the application object (frames arrive as messages).
void McuDataNoop(const BYTE* bytes, DWORD count, void* user);

class CCommanderEx;
class CPanelGL;
class CObjectGL;
class CImageGL;
class CStatusBarEx;
class CSmartBar;
class CSmartBarVolume;
class CSmartBarPhone;
class CSmartBarMedia;
class CSmartBarDrop;
class CSmartBarTopBanner;
class CAppConfigProxy;
class CSkinGL;
class CTextGL;
class CVideoWindow;
class CLED;
class CAudioCodec;

// -1 none, 0 off, 1 on, 2 soft reset, 3 idle, 4 hard reset, 5 soft restart.
enum SystemPowerState : int {
    POWER_STATE_NONE = -1,
    POWER_STATE_OFF = 0,
    POWER_STATE_ON = 1,
    POWER_STATE_SOFT_RESET = 2,
    POWER_STATE_IDLE = 3,
    POWER_STATE_HARD_RESET = 4,
    POWER_STATE_SOFT_RESTART = 5,
};

// The touch listener's area is a touch object descriptor; the listener interface is the second
// base of the application object.
using TouchAreaRecord = TouchObjectDescriptor;

// Handlers that take the message's two parameters and give its result.
#define MIREVO_GUI_MESSAGE_HANDLERS(X)                                                                         \
    X(OnSpeechNotify)                                                                                          \
    X(OnTouchNotify)                                                                                           \
    X(OnMHLNotify)                                                                                             \
    X(OnRearViewRequest)                                                                                       \
    X(OnCarPlayArrived)                                                                                        \
    X(OnCarPlayRemove)                                                                                         \
    X(OnSRMsg)                                                                                                 \
    X(OnColorSignalChange)                                                                                     \
    X(OnUSBHubAttached)                                                                                        \
    X(OnSettingNotifyA)                                                                                        \
    X(OnSettingNotifyB)                                                                                        \
    X(OnSwitchPageMsg)                                                                                         \
    X(OnSetNaviPath)                                                                                           \
    X(OnParkingBrakeMsg)                                                                                       \
    X(OnMCUCmd)                                                                                                \
    X(OnShowMessageBox)                                                                                        \
    X(OnShowExplorer)                                                                                          \
    X(OnShowKeyboard)                                                                                          \
    X(OnBTEventMsg)                                                                                            \
    X(OnIPodEventMsg)                                                                                          \
    X(OnPanelChangeMsgA)                                                                                       \
    X(OnPanelChangeMsgB)                                                                                       \
    X(OnSettingNotifyC)                                                                                        \
    X(OnSettingNotifyD)                                                                                        \
    X(OnPowerOperation)                                                                                        \
    X(OnMCUCanData)                                                                                            \
    X(OnPhoneCallStateMsg)                                                                                     \
    X(OnMuteMsg)                                                                                               \
    X(OnCANKeyMsg)                                                                                             \
    X(OnHomeNotify)                                                                                            \
    X(OnAvailableSourceChanged)                                                                                \
    X(OnVehicleSourceInfo)                                                                                     \
    X(OnVehicleRadioInfo)                                                                                      \
    X(OnVehicleTrackInfo)                                                                                      \
    X(OnVehicleInfoD)                                                                                          \
    X(OnMCUUpdateState)                                                                                        \
    X(OnMCUUpdateAck)                                                                                          \
    X(OnNativeNaviMsg)                                                                                         \
    X(OnSpeechEnableMsg)                                                                                       \
    X(OnHomeVehicleNotify)                                                                                     \
    X(OnSpeedVolume)                                                                                           \
    X(OnSystemPrePowerState)                                                                                   \
    X(OnSmartBarCmd)                                                                                           \
    X(OnSmartBarShown)                                                                                         \
    X(OnBTStatusMsg)                                                                                           \
    X(OnPlayRing)                                                                                              \
    X(OnPlaySoundEffect)                                                                                       \
    X(OnMediaPlayerCommand)                                                                                    \
    X(OnBluetoothCommand)                                                                                      \
    X(OnImagePlayerCommand)                                                                                    \
    X(OnRadioCommand)                                                                                          \
    X(OnSwitchAudioSRC)                                                                                        \
    X(OnVolumeSetting)                                                                                         \
    X(OnSwitchMediaClassSRC)                                                                                   \
    X(OnIPodCommand)                                                                                           \
    X(OnCarPlayMsg)                                                                                            \
    X(OnRdsTAState)                                                                                            \
    X(OnAudioParamChanged)                                                                                     \
    X(OnFactoryCmd)                                                                                            \
    X(OnShowPasswordBox)                                                                                       \
    X(OnPasswordNotify)                                                                                        \
    X(OnRadioNotify)                                                                                           \
    X(OnSettingNotifyE)                                                                                        \
    X(OnKey)                                                                                                   \
    X(QuickEnterEQSetting)                                                                                     \
    X(OnCarPlaySetting)                                                                                        \
    X(OnAndroidAutoMsg)                                                                                        \
    X(OnAAPAutoLaunch)                                                                                         \
    X(OnTouchKeyVolume)                                                                                        \
    X(OnNaviUpdateText)                                                                                        \
    X(OnReturnPrevPanelMsg)                                                                                    \
    X(OnResumeMainUI)

// Handlers of the UI window's timers.
#define MIREVO_GUI_TIMER_HANDLERS(X)                                                                           \
    X(OnTimerCarPlay113)                                                                                       \
    X(OnUpdateDayNightTheme)                                                                                   \
    X(AutoRequestCarPlayScreen)                                                                                \
    X(OnTimerStartCarPlay)                                                                                     \
    X(OnTimerCarPlay127)                                                                                       \
    X(AutoSwitchCarPlayScreen)                                                                                 \
    X(OnTimerCarPlay129)                                                                                       \
    X(OnSpeechTerminate)                                                                                       \
    X(OnLoadModules)                                                                                           \
    X(OnTimerVehicleInfo)                                                                                      \
    X(OnTimerVolumeFade)                                                                                       \
    X(OnTimerStorageSettle)                                                                                    \
    X(OnTimerReverseSignal)                                                                                    \
    X(OnTimer137)                                                                                              \
    X(OnTimerRadioMain)                                                                                        \
    X(OnTimerRadioTA)                                                                                          \
    X(OnRearViewPreDoneTimerProc)                                                                              \
    X(OnRearViewDoneTimerProc)                                                                                 \
    X(OnTimerCodecPoll)                                                                                        \
    X(OnSystemPowerOperationReady)                                                                             \
    X(OnTimerReleaseSpeech)                                                                                    \
    X(OnTimerMuteStatusAutoCheck)                                                                              \
    X(OnTimerSmartBarHide)

class CGUI_Quorel : public CRenderSurfaceGL, public TouchDataListener {
public:
    CGUI_Quorel();
    ~CGUI_Quorel() override;

    // ---- primary operations ------------------------------------------------------------------------
    virtual BOOL Initialize(HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow,
                            int nRenderPriority);
    BOOL IsSourceOpened() override { return m_bOpenSRC; }
    void RenderFrame() override;
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt) override;
    void OnTouchMove(POINT pt) override;
    LRESULT OnGesture(WPARAM wParam, LPARAM lParam) override;
    void OnKeyIdEvent(DWORD id) override;
    void ForwardToHome(DWORD type, DWORD id, DWORD op, void* data) override;
    BOOL IsCurPanelVisible() override;
    // What the next normal frame would show, when it can be told without drawing it (see
    // CPanelGL::AddStillFrameKey); FALSE when it must be drawn.
    BOOL StillFrameKey(CFrameKeyGL& key);
    void InitGLState() override;
    void OnSurfaceCreated() override {}

    // ---- touch listener ----------------------------------------------------------------------------
    void SetTouchArea(const TouchAreaRecord* area) override;
    const TouchAreaRecord* GetTouchArea() override { return &m_touchArea; }
    void doTouchData(const TouchShareData* packet) override;

    // ---- start and messages ------------------------------------------------------------------------
    virtual void Start();
    // WM_ACTIVATE of the hidden window.
    virtual void OnActive(WPARAM wParam, LPARAM lParam);
    virtual void OnStorageArrived(LPCWSTR name);
    virtual void OnStorageRemoved(LPCWSTR name);
    // Queries whose answer is the message's result.
    virtual DWORD GetCurrentAudioSRC();
    virtual BOOL GetSrcPlayingStatus();
    virtual BOOL IsAudioMuted();
    virtual BOOL IsManualMute();
    virtual BOOL IsReverseMode();
    // The camera video window the MHL page and the power-down step use (null before Initialize).
    CVideoWindow* GetVideoWindow() const { return m_pVideoWindow; }

#define MIREVO_DECLARE_MESSAGE_HANDLER(name) virtual LRESULT name(WPARAM wParam, LPARAM lParam);
    MIREVO_GUI_MESSAGE_HANDLERS(MIREVO_DECLARE_MESSAGE_HANDLER)
#undef MIREVO_DECLARE_MESSAGE_HANDLER
#define MIREVO_DECLARE_TIMER_HANDLER(name) virtual void name();
    MIREVO_GUI_TIMER_HANDLERS(MIREVO_DECLARE_TIMER_HANDLER)
#undef MIREVO_DECLARE_TIMER_HANDLER
    // Timer 131: the MCU connection watchdog, then the first source once the MCU answered.
    virtual void OnAutoOpenSrc();
    // The first page opens once the MCU answered, the unit is on and the program started; called by
    // timer 131 and at once when the status package arrives, so the first page does not wait a tick.
    void OpenFirstSourceWhenReady();
    // Opens the last source (audio sources); the home page until that exists.
    virtual void AutoOpenSRC();

    // ---- shared operations --------------------------------------------------------------------------
    // The panel factory: 1 when the panel of id is registered afterwards (or its class needs none).
    virtual BOOL CreatePanel(DWORD idPanel);
    // WM_COPYDATA with dwData WM_NAVI_UPDATE_TEXT: the navigation-update program's new path as
    // UTF-16 text carried in the message, from a sender the window bus names (senderPid, 0 when the
    // message did not come over the bus). TRUE when the page took it.
    BOOL OnNaviUpdateCopyData(const void* data, DWORD size, DWORD senderPid);
    // The page change: 1 switched (or already shown), 0 refused.
    virtual int OnPanelChange(DWORD idPanel, int iParam, int idAni, void* lpParam, int dwParam);
    virtual void ReturnToPrevPanel(int idAni);
    // The origin tile of the home page for the zoom transitions, null without one.
    virtual CObjectGL* GetHomeWidget(int code);
    // Factory helpers: Initialize with the application's skin, text, window and start arguments;
    // append to the registry; first panel under id.
    BOOL InitPanel(CPanelGL* panel, DWORD idPanel);
    void RegisterPanel(CPanelGL* panel, DWORD idPanel);
    CPanelGL* FindPanel(DWORD idPanel) const;
    // Deletes every registered panel in registry order.
    void DeletePanels();
    // A start-up logo from the file at path, 800 x 480; empty when the file does not load.
    CImageGL* NewLogo(const WCHAR* path);
    // The power-down step common to every power operation but on and idle.
    virtual void PowerDownCommon();
    // A settings word, 0 while the settings proxy is absent.
    DWORD GetSettingWord(int index) const;
    void SetSettingWord(int index, DWORD value);

    // ---- members shared with the other parts of the core (declaration order kept) ----------------------
    HANDLE m_hEvent1 = nullptr;
    HANDLE m_hEvent2 = nullptr;
    HANDLE m_hEvent3 = nullptr;
    HANDLE m_hEvent4 = nullptr;
    BOOL m_bMacValid = 1;
    BOOL m_bCarPlayActive = 0;
    BOOL m_bNightRequested = 0;
    BOOL m_bNightThemeActive = 0;
    int m_iFrameCost = 10;
    // The key of the last frame presented on a still page (none: what the screen shows is not
    // known to be any key's), and the normal frames presented and left out as unchanged.
    CFrameKeyGL m_shownFrameKey;
    BOOL m_bShownFrameKnown = 0;
    int m_nFramesPresented = 0;
    int m_nFramesUnchanged = 0;
    CCommanderEx* m_pCommander = nullptr;
    BOOL m_bPortOpen = 0;
    // Set by the MCU status handling: a status package has arrived / the MCU reports update mode.
    BOOL m_bMCUConnected = 0;
    BOOL m_bMCUUpdateMode = 0;
    CMcuConnectWatchdog m_mcuWatchdog;
    BOOL m_bStarted = 0;
    DWORD m_dwStartTime = 0;
    BOOL m_bOpenSRC = 0;
    CKeyedList m_panelList;
    CKeyedList m_smartBarList;
    CPanelGL* m_pCurPanel = nullptr;
    DWORD m_dwSourceOpenTime = 0;
    BOOL m_bModulesLoaded = 0;
    CPanelGL* m_pMacPanel = nullptr;
    DWORD m_dwCurAudioSRC = 255;
    DWORD m_dwPreAudioSRC = 255;
    DWORD m_dwPrePreAudioSRC = 255;
    CAppConfigProxy* m_pConfig = nullptr;
    CSkinGL* m_pSkin = nullptr;
    CTextGL* m_pText = nullptr;
    CStatusBarEx* m_pStatusBar = nullptr;
    CVideoWindow* m_pVideoWindow = nullptr;
    CSmartBarVolume* m_pBarVolume = nullptr;
    CSmartBarPhone* m_pBarPhone = nullptr;
    CSmartBarMedia* m_pBarMedia = nullptr;
    CSmartBarDrop* m_pBarDrop = nullptr;
    CSmartBarTopBanner* m_pBarTopBanner = nullptr;
    CLED* m_pLED = nullptr;
    SystemPowerState m_ePowerState = POWER_STATE_ON;
    BOOL m_bManualPowerOn = 1;
    BOOL m_bManualMute = 0;
    BOOL m_bOnReverseMode = 0;
    BOOL m_bRenderStopped = 0;
    int m_iParkingBrake = 1;
    int m_iReverseSignal = 0;
    BOOL m_bRearViewAllowed = 1;
    BOOL m_bWindowActive = 1;
    int m_iMcuUpdateState = 0;
    int m_iPendingStorageChanges = 0;
    BOOL m_bWindowsShown = 0;
    float m_fLogoAlpha1 = 1.0f;
    float m_fLogoAlpha2 = 1.0f;
    BOOL m_bLogoAnimating = 0;
    // The two start-up logos (empty when their files did not load).
    CImageGL* m_pLogo1 = nullptr;
    CImageGL* m_pLogo2 = nullptr;
    DWORD m_dwLogoStartTime = 0;
    int m_idLogoShowStyle = 0;
    CAudioCodec* m_pAudioCodec = nullptr;
    HANDLE m_hTrackAngleEvent = nullptr;
    HANDLE m_hTouchEnableEvent = nullptr;
    BOOL m_bComInitialized = 0;
    TouchAreaRecord m_touchArea{};
    HWND m_hUIWnd = nullptr;
    HWND m_hMainWnd = nullptr;
    BOOL m_bPhoneCallActive = 0;
    CWString m_strArrivedDevice; // the storage device that arrived last

#include "core/GUI_QuorelInput.inc"
#include "core/GUI_QuorelAudio.inc"
#include "core/GUI_QuorelPower.inc"
#include "core/GUI_QuorelForward.inc"
};

// Process-wide values of the application object.
extern CGUI_Quorel* g_pGUI;
extern DWORD g_dwLanguageBase; // settings word 0 x 1000
extern BOOL g_bKeyBeep;        // settings word 113
