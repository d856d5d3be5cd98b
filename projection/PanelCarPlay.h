// The CarPlay page (UI class 14, 0xEFFFF). While a session runs the library's own video window
// shows the phone's picture; the page is what the head unit shows around it (the last CarPlay
// picture or a waiting animation) and the place where the session's state becomes head-unit
// behaviour: it asks the phone for its UI when the user opens CarPlay and takes the screen back
// when the user leaves, follows the phone's modes (call, Siri, main audio, screen, navigation)
// with page switches, source switches and notices, lends the screen for the rear view and the
// audio for traffic announcements, and passes media and telephony keys, Siri and night mode on.
//
// Threads: everything here runs on the UI thread. The adapter's callbacks arrive as
// WM_CARPLAY_MSG, which the application object hands to OnCarPlayMsg first; timers 113, 127 and
// 129 are UI-window timers the core routes back to AutoQuitSiri, OnScreenCheckTimer and
// AutoSwitchNativeUI (128 brings the page up from the core).
#pragma once

#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"
#include "projection/CarplayApi.h"

class CCarplayAdapter;
class CTextureGL;
class CSmartBarVolume;
class CSmartBarMedia;

class CPanelCarPlay : public CPanelGL {
  public:
    CPanelCarPlay();
    ~CPanelCarPlay() override;

    // The volume bar and the media bar the application object hands over at creation.
    void SetBars(CSmartBarVolume* volume, CSmartBarMedia* media);
    // The adapter whose modes the page reads (the program's one unless a test gives its own).
    void SetAdapter(CCarplayAdapter* adapter) { m_pAdapter = adapter; }

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnSystemPowerStateDone(int state) override;
    void OnSRCChanged(DWORD source) override;
    void OnReverseModeChange(BOOL reverse) override;
    void OnSpeechStart() override;
    void OnSpeechTerminate() override;
    void OnPhoneCallState(BOOL active, LPARAM state) override;
    void OnParkingBrakeChange(BOOL engaged) override;
    void OnGestureMsg(WPARAM) override {}
    BOOL OnKey(DWORD code, DWORD event) override;
    BOOL CanQuit() override;

    // Called by the application object.
    void OnCarPlayMsg(int code, int value);
    void StartCarPlay();
    void StopCarPlay();
    void OnNotifyRdsTAStatus(BOOL ta);
    void SetNightMode(BOOL night);
    void AutoQuitSiri();       // timer 113
    void AutoSwitchNativeUI(); // timer 129
    void OnScreenCheckTimer(); // timer 127

    // State the tests read.
    int GetSessionState() const { return m_iSessionState; }
    int GetControlStatus() const { return m_iControlStatus; }
    BOOL IsVideoConnected() const { return m_bVideoConnected; }
    BOOL IsSiriActive() const { return m_bSiriActive; }
    BOOL IsPhoneCallActive() const { return m_bPhoneCallActive; }
    BOOL IsNavigation() const { return m_bNavigation; }
    BOOL IsAudioTaken() const { return m_bAudioTaken; }
    BOOL IsNight() const { return m_bNight; }
    BOOL IsTrafficAnnouncement() const { return m_bTrafficAnnouncement; }
    BOOL IsStarted() const { return m_bStarted; }
    BOOL IsUIRequested() const { return m_bUIRequested; }
    BOOL IsRequestUI() const { return m_bRequestUI; }
    BOOL HasSnapshot() const { return m_bSnapshot; }
    BOOL IsBorrowedForPower() const { return m_bBorrowedForPower; }
    DWORD GetPageToRestore() const { return m_dwPageToRestore; }
    DWORD GetSourceBeforeAudio() const { return m_dwSourceBeforeAudio; }
    int GetStatus3() const { return m_iStatus3; }
    int GetStatus4() const { return m_iStatus4; }
    BYTE GetButtonMask() const { return m_byButtons; }
    DWORD GetPhoneKeyMask() const { return m_dwPhoneKeys; }
    const CarplayModes& GetModesCopy() const { return m_modes; }

  private:
    const CarplayModes* LiveModes() const;
    DWORD Word(int index) const;
    void SetWord(int index, DWORD value);
    BOOL IsShown() const;
    BOOL IsConnected() const { return m_iControlStatus != 0; }
    BOOL CurrentSourceIsCarPlay() const;
    CTextureGL* SnapshotTexture();
    void FitSnapshot();
    void GoHome();
    void SwitchToPanel(DWORD panel, int param = 0);
    void SwitchToCurrentSource();
    void OnModes();
    void ResetMediaBar(BOOL stateWord);
    void EndSessionStates();

    CCarplayAdapter* m_pAdapter = nullptr;
    CSmartBarVolume* m_pBarVolume = nullptr;
    CSmartBarMedia* m_pBarMedia = nullptr;
    HANDLE m_hSessionEvent = nullptr;
    CImageGL m_snapshot;
    CImageGL m_waiting;
    CImageGL m_spinner;
    float m_fSpinnerAngle = 0.0f;

    int m_iSessionState = 0;
    int m_iControlStatus = 0;
    BOOL m_bVideoConnected = 0;
    BOOL m_bNight = 0;
    BOOL m_bSiriActive = 0;
    BOOL m_bPhoneCallActive = 0;
    int m_iStatus3 = 0;
    int m_iStatus4 = 0;
    BOOL m_bNavigation = 0;
    DWORD m_dwPageToRestore = 0;
    BOOL m_bAudioTaken = 0;
    DWORD m_dwSourceBeforeAudio = 0;
    DWORD m_dwCallEndTime = 0;
    DWORD m_dwVideoConnectTime = 0;
    DWORD m_dwSiriChangeTime = 0;
    DWORD m_dwScreenChangeTime = 0;
    DWORD m_dwEnterTime = 0;
    BOOL m_bSnapshot = 0;
    BOOL m_bNativeSpeech = 0;
    BOOL m_bNativePhoneCall = 0;
    BOOL m_bStarted = 0;
    BOOL m_bRequestUI = 0;
    BOOL m_bUIRequested = 0;
    BOOL m_bTrafficAnnouncement = 0;
    BOOL m_bBorrowedForPower = 0;
    int m_iScreenCheckTicks = 0;
    CarplayModes m_modes{};
    BYTE m_byButtons = 0;
    DWORD m_dwPhoneKeys = 0;
};
