// The MCU connection retry of the application object's automatic start (timer 131): until the
// first status package arrives, the start frame is repeated every 3000 ms, and a port that did not
// open is opened again first.
#pragma once

#include "core/CommanderEx.h"

class CMcuConnectWatchdog {
public:
    static constexpr DWORD RETRY_MS = 3000;

    // now: the start time (tick count) of the application.
    void Start(DWORD now);
    // One tick of timer 131. connected: a status package has arrived (the application's
    // MCU-connected flag). Retries when more than RETRY_MS passed since the start and since the last
    // retry; *pbPortOpen follows the port. Returns TRUE when it retried.
    BOOL OnTick(CCommanderEx* link, BOOL connected, HWND notifyWnd, McuDataCallback callback, void* user,
                DWORD now, BOOL* pbPortOpen);

private:
    DWORD m_dwStart = 0;
    DWORD m_dwLastRetry = 0;
};
