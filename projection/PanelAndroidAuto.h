// The Android Auto page (UI class 23, 0x17FFFF) and the receiver of every callback of the Android
// Auto library ("AndroidAutoAPI.dll"). The phone draws its own picture; the page asks for the video
// focus while it is shown, turns the phone's audio, navigation and voice requests into source
// switches, speech notices and page switches, passes keys, driving state, night mode and the
// Bluetooth pairing handshake, and identifies the car to the library.
//
// Threads: the page lives on the UI thread. Its start thread runs StartClient once (the start-up
// calls and init). The library calls back on its own threads: each callback only logs and posts a
// record to the page's own message window, so every reaction, every timer (window timers on the
// one clock) and every field below belongs to the UI thread alone. The library object takes calls
// from both threads; the start thread is joined before the library goes.
#pragma once

#include <atomic>
#include <string>

#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"
#include "projection/AndroidAutoAPI.h"

class CPanelBluetoothWrapper;

// The library's version, read through its version export (the module's version resource).
class CFileVersionInfo {
  public:
    // True when the module (loaded already, or loaded for the question) carries a version whose
    // signature is 0xFEEF04BD.
    BOOL Open(const WCHAR* path);
    DWORD GetProductVersionMS() const { return m_info.productVersionMS; }
    DWORD GetProductVersionLS() const { return m_info.productVersionLS; }
    // "ProductVersion" as wide text; empty for another name or before Open.
    std::u16string QueryValue(const WCHAR* name) const;

  private:
    AndroidAutoAPI::VersionInfo m_info{};
};

class CPanelAndroidAuto : public CPanelGL, public AndroidAutoAPI::IAndroidAutoAPICallback {
  public:
    CPanelAndroidAuto();
    ~CPanelAndroidAuto() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    BOOL CanQuit() override;
    void OnSRCChanged(DWORD source) override;
    void OnPhoneCallState(BOOL active, LPARAM state) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnSystemPowerStateDone(int state) override;
    void OnParkingBrakeChange(BOOL engaged) override;
    void OnReverseModeChange(BOOL reverse) override;
    void OnSpeechStart() override;
    void OnSpeechTerminate() override;
    BOOL OnKey(DWORD code, DWORD event) override;

    // Called by the application object.
    void SetNightMode(BOOL night);
    void SetBluetoothWrapper(CPanelBluetoothWrapper* wrapper);
    void OnNativeNaviMsg(int type, int value);
    void SetAutoStart(BOOL flag);
    void SetRdsTAStatus(BOOL on);
    BOOL IsMediaPlaying();

    // The library's callbacks (its threads): logged and handed to the UI thread.
    void connectCallback(bool connect) override;
    void audioFocusRequestCallback(int request) override;
    void videoFocusCallback(int focus, int reason) override;
    void naviFocusCallback(int type) override;
    void onPairingRequest(const char* phoneAddress) override;
    void microphoneRequestCallback(bool open, bool ancEnabled, bool ecEnabled, int maxUnacked) override;
    void voiceSessionNotificationCallback(int status) override;
    void audioPlaybackStartCallback(int type) override;
    void audioPlaybackStopCallback(int type) override;
    void vedioPlaybackStartCallback() override;
    void vedioPlaybackStopCallback() override;
    void unrecoverableErrorCallback(int err) override;

    // The library's start-up calls (the start thread); the result of init.
    int StartClient();
    // "VehicleID" under HKLM "Ident\": made once and kept.
    static void GenerateId();
    // 36 characters of the 62-character alphabet with dashes at 8, 13, 18 and 23.
    static std::string MakeIdText();

    // State the tests read.
    BOOL HasLibrary() const { return m_pApi != nullptr; }
    AndroidAutoAPI::CAndroidAutoAPI* GetLibrary() const { return m_pApi; }
    BOOL IsConnected() const { return m_bConnected; }
    int GetAudioFocusState() const { return m_iAudioFocusState; }
    int GetVideoFocusState() const { return m_iVideoFocusState; }
    DWORD GetLastMediaClass() const { return m_dwLastMediaClass; }
    BOOL IsVoiceMode() const { return m_bVoiceMode; }
    BOOL IsSourceModeEntered() const { return m_bSourceModeEntered; }
    BOOL IsVideoPlaying() const { return m_bVideoPlaying; }
    BOOL IsPairingPending() const { return m_bPairingPending; }
    const WCHAR* GetPairingAddress() const { return m_szPairAddr; }
    BOOL IsHintShown() const { return m_bShowHint; }
    // Waits for the start thread (tests; the destructor does the same).
    void JoinStartThread();

  protected:
    // Where the library comes from (tests point elsewhere).
    virtual const WCHAR* LibraryPath() const { return u"AndroidAutoAPI.dll"; }

  private:
    struct Event;
    static LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static DWORD StartThreadProc(LPVOID self);
    void Post(int kind, int a = 0, int b = 0, const char* text = nullptr);
    void OnEvent(const Event& e);
    void OnTimer(UINT id);
    void StartTimer(UINT id, UINT ms);
    void StopTimer(UINT id);
    BOOL IsTimerPending(UINT id) const;

    BOOL LoadAndCheckLibrary();
    DWORD Word(int index) const;
    void SetWord(int index, DWORD value);
    BOOL AutoLaunch() const;
    BOOL IsShown() const { return IsActive(); }
    void Show();

    void OnConnect(BOOL connect);
    void OnAudioFocusRequest(int request);
    void OnVideoFocus(int focus, int reason);
    void OnNaviFocus(int type);
    void OnPairing(const char* address);
    void AnswerPairing();
    void OnVoiceSession(int status);
    void OnPlaybackStart(int type);
    void OnPlaybackStop(int type);
    void OnVideoStart();
    void RememberCurrentSource();
    BOOL EnterAASourceMode();
    void QuitAASourceMode();
    void EnterVoiceMode();
    void QuitVoiceMode();
    void LeaveVoiceMode();
    void ResumeAfterCall(int step);
    static void PairRequestProc(const WCHAR* address, const WCHAR* passkey, void* user);
    void OnBluetoothPairRequest(const WCHAR* address, const WCHAR* passkey);
    void Key(int code, bool down);

    AndroidAutoAPI::CAndroidAutoAPI* m_pApi = nullptr;
    HMODULE m_hLibrary = nullptr;
    PFN_AndroidAutoAPI_Destroy m_pfnDestroy = nullptr;
    HANDLE m_hStartThread = nullptr;
    HWND m_hEventWnd = nullptr;
    CPanelBluetoothWrapper* m_pBluetooth = nullptr;
    CImageGL m_image;
    DWORD m_timersPending = 0; // bit per timer id

    BOOL m_bConnected = 0;
    DWORD m_dwLastMediaClass = 0xFFFFFFFF;
    BOOL m_bLastPlaying = 0;
    BOOL m_bAAIsSource = 0;
    std::atomic<int> m_iAudioFocusState{4}; // also logged by the library's thread
    int m_iFocusBeforePower = 4;
    int m_iFocusBeforeCall = 4;
    BOOL m_bMediaBeforeCall = 0;
    BOOL m_bTrafficAnnouncement = 0;
    BOOL m_bVoiceOn = 0;
    WCHAR m_szPairAddr[20] = {};
    BOOL m_bGuidancePlaying = 0;
    BOOL m_bMediaPlaying = 0;
    BOOL m_bVoiceMode = 0;
    BOOL m_bPhoneCall = 0;
    BOOL m_bVideoPlaying = 0;
    BOOL m_bShowHint = 1;
    BOOL m_bPairingPending = 0;
    BOOL m_bReverseSeen = 0;
    BOOL m_bNight = 0;
    int m_iVideoFocusState = 2;
    BOOL m_bSourceModeEntered = 0;
    BOOL m_bNativeSpeech = 0;
    BYTE m_bProjectedRequested = 0;
    DWORD m_dwEnterTime = 0;
    BOOL m_bEnteredAnimated = 0;
    // Settings the start thread uses, read on the UI thread before it starts.
    BOOL m_bStartRightHand = 0;
    BOOL m_bStartAutoLaunch = 0;
};
