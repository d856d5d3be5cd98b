// The factory touch-screen test (page 0x240000): a plain native window over the whole screen on
// which every stroke of the finger is drawn as a line, and a button stage on the GL page where
// five buttons must be pressed one after another before the drawing window comes back.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CPanelTouch : public CPanelGL {
  public:
    enum TestState { TOUCH_TEST_DRAWING = 0, TOUCH_TEST_BUTTON = 1, TOUCH_TEST_BUTTON_DONE = 2 };
    static constexpr int IDC_TOUCH_TEST_FIRST = 1190;
    static constexpr int TEST_BUTTONS = 5;
    static constexpr DWORD FACTORY_TYPE_TOUCH = 7;
    static constexpr DWORD FACTORY_TOUCH_BUTTONS = 2;
    // After the fifth button: the buttons go after 500 ms, the drawing window comes 500 ms later.
    static constexpr UINT TIMER_HIDE_BUTTONS = 0x2401;
    static constexpr UINT TIMER_RELAUNCH = 0x2402;
    static constexpr UINT STEP_MS = 500;

    CPanelTouch();
    ~CPanelTouch() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnFactoryCmd(DWORD dwType, DWORD dwCmd) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    BOOL LaunchTouchPro();
    BOOL CreateTouchWindow(const WCHAR* className);
    void ShowWindow(BOOL bShow);

    int GetTestState() const { return m_iTestState; }
    DWORD GetFactoryType() const { return m_dwFactoryType; }
    DWORD GetFactoryValue() const { return m_dwFactoryValue; }
    HWND GetTouchWindow() const { return m_hTouchWnd; }
    BOOL IsTopmost() const { return m_bTopmost; }
    // Test button i (0..4, control id 1190 + i).
    CButtonGL& GetTestButton(int i) { return m_buttons[1 + i]; }

  private:
    static LRESULT TouchWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void StepTimerProc(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);
    LRESULT OnTouchWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

    CButtonGL m_buttons[1 + TEST_BUTTONS]; // a title, then the five test buttons
    DWORD m_dwFactoryType = 0;
    DWORD m_dwFactoryValue = 1;
    int m_iTestState = TOUCH_TEST_DRAWING;
    HWND m_hTouchWnd = nullptr;
    POINT m_ptLast{0, 0};
    BOOL m_bPenDown = FALSE;
    BOOL m_bTopmost = FALSE;
};
