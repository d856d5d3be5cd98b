/*
 * Each tick compares the given tick count with two stamps, both set by Start, and once both are
 * more than RETRY_MS old runs IniMCU again, opening the port first if it is closed.
 */
#include "core/McuConnectWatchdog.h"

void CMcuConnectWatchdog::Start(DWORD now) {
    m_dwStart = now;
    m_dwLastRetry = now;
}

BOOL CMcuConnectWatchdog::OnTick(CCommanderEx* link, BOOL connected, HWND notifyWnd, McuDataCallback callback,
                                 void* user, DWORD now, BOOL* pbPortOpen) {
    if (!link || connected) return FALSE;
    // Unsigned differences stay right across the tick count's wrap.
    if (now - m_dwStart <= RETRY_MS || now - m_dwLastRetry <= RETRY_MS) return FALSE;
    // Stamped before the attempt, so a failed open also waits another 3000 ms.
    m_dwLastRetry = now;
    DebugPrintf(u"#### Connect to MCU Failed! re-connect... ###\r\n");
    if (link->IsOpen()) {
        link->IniMCU();
    } else {
        DebugPrintf(u"APP:MSG:OnAutoOpenSrc: Initialize COM3 CBR_115200.\r\n");
        if (link->Open(callback, user, u"COM3:", CBR_115200, notifyWnd, 248)) link->IniMCU();
    }
    if (pbPortOpen) *pbPortOpen = link->IsOpen() ? TRUE : FALSE;
    return TRUE;
}
