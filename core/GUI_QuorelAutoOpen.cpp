// Timer 131 of the application object: keep asking for the MCU until its first status package,
// then bring up the first page once.
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"

void CGUI_Quorel::OnAutoOpenSrc() {
    if (m_bMCUUpdateMode) return;
    m_mcuWatchdog.OnTick(m_pCommander, m_bMCUConnected, m_hUIWnd, McuDataNoop, this, GetTickCount(),
                         &m_bPortOpen);
    OpenFirstSourceWhenReady();
}

void CGUI_Quorel::OpenFirstSourceWhenReady() {
    if (m_bMCUUpdateMode) return;
    if (!m_bMCUConnected || !m_bManualPowerOn || m_bOpenSRC || !m_bStarted) return;
    if (m_bScreenOff) ScreenOn();
    if (m_bOnReverseMode) {
        // The last source opens when reverse ends, not under the rear picture.
        m_bReverseAtStart = 1;
        DebugPrintf(u"MSG:[CGUI_Quorel::OnAutoOpenSrc]: rearview on, switch home page\r\n");
        m_pCurPanel = FindPanel(0x1FFFF);
        SwitchPage(UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
    } else {
        AutoOpenSRC();
    }
    m_dwSourceOpenTime = GetTickCount();
    m_bOpenSRC = 1;
    KillTimer(m_hUIWnd, TIMER_AUTO_OPEN_SRC);
}
