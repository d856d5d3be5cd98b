// One-shot timers of the UI window: each handler kills its own timer, so a timer that the rest of
// its handler does not need yet still fires once and no more.
#include "core/GUI_Quorel.h"
#include "core/Messages.h"

// Timer 116: the day/night theme is checked once after power-on or an MCU light change.
void CGUI_Quorel::OnUpdateDayNightTheme() {
    DebugPrintf(u"MSG:[%s] \r\n", u"CGUI_Quorel::OnUpdateDayNightTheme");
    if (m_bNightRequested && !m_bNightThemeActive)
        ChangeTheme(1);
    else if (!m_bNightRequested && m_bNightThemeActive)
        ChangeTheme(0);
    KillTimer(m_hUIWnd, TIMER_DAY_NIGHT_THEME);
}
