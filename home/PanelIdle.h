// The idle-clock page (0x100000): the screen saver, an analogue clock or a large digital clock with
// date and weekday.
#pragma once

#include "gl/ClockGL.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

// What the digital face shows at a local time.
struct IdleClockTexts {
    WCHAR time[16];
    const WCHAR* meridiem; // u"AM" or u"PM" in 12-hour mode, else null
    WCHAR date[24];
    int weekdayStringId; // 33 (Sunday) .. 39 (Saturday)
};
IdleClockTexts MakeIdleClockTexts(const SYSTEMTIME& st, bool twelveHour);

class CPanelIdle : public CPanelGL {
  public:
    CPanelIdle() = default;
    ~CPanelIdle() override = default;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void Render() override;

    int GetClockMode() const { return m_iMode; }
    CClockGL& GetClock() { return m_clock; }
    const SYSTEMTIME& GetShownTime() const { return m_time; }

  private:
    void RenderDigital();
    void DrawCentred(const WCHAR* text, int size, float scale, float y, const GLfloat* colour);
    void DrawAt(const WCHAR* text, int size, float scale, float x, float y, const GLfloat* colour);

    int m_iMode = 2;
    CClockGL m_clock; // the analogue face, read-only
    SYSTEMTIME m_time{};
    DWORD m_dwLastRead = 0;
    BOOL m_bTimeRead = 0;
};
