// What the easy-connect and web-link pages share: both mirror a phone through a client program,
// show a waiting picture until it draws, take the Bluetooth audio as their source, and resume the
// phone's music once after entry. Log lines carry the page's own class name.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

// A full-width white line of text of the mirroring pages, centred, at y.
void InitCaptionLine(CButtonGL& line, CPanelGL* page, float y);

class CPanelPhoneClient : public CPanelGL {
  public:
    explicit CPanelPhoneClient(const WCHAR* className) : m_szClass(className) {}

    void OnSpeechStart() override { m_bNativeSpeech = 1; }
    void OnSpeechTerminate() override { m_bNativeSpeech = 0; }
    void OnGestureMsg(WPARAM gesture) override;
    void OnBack() override;

    // The auto-resume timer's tick: retried until the resume is done or given up.
    void OnAutoResumeTimer();
    virtual BOOL AutoResume() = 0;
    int GetAutoResumeAttempts() const { return m_iResumeAttempts; }
    BOOL IsAutoResumeTimerOn() const { return m_bResumeTimer; }

    static constexpr UINT_PTR kTimerAutoResume = 101;

  protected:
    virtual BOOL IsFullyShown() { return IsActive(); }
    // The window whose timer runs the auto-resume.
    virtual HWND TimerWindow() const = 0;
    DWORD Word(int index) const;
    void GoHome(int animation = 1);

    // The picture, the hint and the spinner shown until the client draws.
    void InitWaitingScreen(CSkinGL* skin);
    void RenderWaitingScreen(BOOL spin);
    // Entry takes the Bluetooth audio, shows the cable hint and arms the resume; quit disarms it.
    void EnterClientPage(int param, int type, CObjectGL* reference);
    void QuitClientPage(int param, int type, CObjectGL* reference);
    // Plays the phone's music when Bluetooth audio is connected and nothing plays; ends the resume.
    void ResumePhoneMusic();
    // The music keys every mirroring page handles alike.
    void OnMusicKey(DWORD code, DWORD event);
    // The page's own source mutes through the phone's volume.
    void MuteWhenSource(UINT uiClass, BOOL mute);

    const WCHAR* m_szClass;
    BOOL m_bLeaving = 0;
    BOOL m_bResumeArmed = 0;
    BOOL m_bResumeTimer = 0;
    int m_iResumeAttempts = 0;
    DWORD m_dwEnterTime = 0;
    BOOL m_bNativeSpeech = 0;
    float m_fSpin = 0.0f;
    CButtonGL m_btnText;
    CImageGL m_image;
    CImageGL m_spinner;
};
