// The power-state page (0x210000): the black cover shown while the application object carries out
// a power operation it started itself (power on, idle). A thread of its own hands the operation
// back to the application object: the pre-power notice after 50 ms, the power operation after
// 1200 ms.
#pragma once

#include <atomic>

#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CPanelPowerState : public CPanelGL {
  public:
    CPanelPowerState() = default;
    ~CPanelPowerState() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void Render() override;
    // The power manager thread allows the change away once it posted the power operation.
    BOOL CanQuit() override { return m_bQuitAllowed.load(); }

    BOOL StartPowerManager();
    static DWORD PowerManagerThreadPro(LPVOID page);
    // One step of the sequence: 1 when the power operation was posted (the run is over).
    int PowerManagerRun();

    HANDLE GetPowerManagerThread() const { return m_hPowerManagerThread; }

  private:
    // Ends a run still going (one run at a time) and waits for its thread.
    void EndRunningManager();
    HWND Target() const;

    DWORD m_dwStartTime = 0;
    std::atomic<BOOL> m_bPrePowerPending{0};
    std::atomic<BOOL> m_bPowerPending{0};
    std::atomic<BOOL> m_bPowerManagerEnd{0};
    std::atomic<BOOL> m_bQuitAllowed{1};
    HANDLE m_hPowerManagerEndEvt = nullptr;
    HANDLE m_hPowerManagerThread = nullptr;
};
