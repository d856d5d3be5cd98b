// The guidance test page (0x180000): tries out how a native navigation's voice guidance mixes with
// phone projection. It tells the projection side that a native navigation is shown, simulates a
// guidance voice that repeats, and plays short navigation notifications with or without
// permission to duck the other audio.
#pragma once

#include <atomic>
#include <mutex>

#include "gl/ButtonGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CPanelGuidanceTest : public CPanelGL {
  public:
    enum { IDC_BTN_SIMULATE = 0, IDC_BTN_DUCKING = 1, IDC_BTN_NO_DUCKING = 2 };
    static constexpr UINT kFirstRepeatMs = 3000;
    static constexpr UINT kRepeatMs = 10000;
    static constexpr UINT kNotificationMs = 2000;

    CPanelGuidanceTest() = default;
    ~CPanelGuidanceTest() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void Render() override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    // Type 3 with a non-zero value: the phone takes over navigation; the simulation stops.
    void OnAndroidAutoMsg(int type, int value);

    BOOL IsSimulating() const { return m_bSimulating.load(); }
    BOOL IsRepeatTimerSet();
    BOOL IsNotificationTimerSet();
    CButtonGL& GetButton(int id) { return m_btn[id]; }

  private:
    static void RepeatTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void NotificationTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    void ToggleSimulation();
    void StopSimulation(BOOL killTimer);
    void PlayNotification(BOOL allowDucking);
    HWND Target() const;

    std::atomic<BOOL> m_bSimulating{0};
    std::mutex m_timerLock; // the timer handles, written on the UI and the timer thread
    UINT m_uRepeatTimer = 0;
    UINT m_uNotificationTimer = 0;
    CButtonGL m_btn[3];
};
