/*
 * Passes a level to the backlight driver through one handle, opened on first use and kept for
 * later calls. A level is remembered only once the driver has accepted it and the caller wants it
 * notified, so a failed write can simply be asked for again.
 */
#include "devices/display/Backlight.h"

#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Windows.h"

namespace {
// UI thread only, as every caller.
HANDLE g_hBacklight = INVALID_HANDLE_VALUE;
int g_iLastNotified = -1;
} // namespace

void SetBacklightLevel(int level, BOOL bForce, BOOL bNotify) {
    // Compares with the last notified level, not the last one written: after a notified 50 and an
    // unnotified 80, going back to 50 needs bForce.
    if (level == g_iLastNotified && !bForce) return;
    if (g_hBacklight == INVALID_HANDLE_VALUE || !g_hBacklight) {
        g_hBacklight = CreateFile(u"bkl1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, 0, nullptr);
        if (g_hBacklight == INVALID_HANDLE_VALUE || !g_hBacklight) {
            g_hBacklight = INVALID_HANDLE_VALUE;
            return;
        }
    }
    DWORD in = static_cast<DWORD>(level);
    if (!DeviceIoControl(g_hBacklight, IOCTL_BACKLIGHT_SET, &in, sizeof(in), nullptr, 0, nullptr, nullptr)) {
        DebugPrintf(u"Failed DeviceIoControl IOCTL_BACKLIGHT_SET -- error = 0x%x\r\n", GetLastError());
        return;
    }
    if (bNotify) {
        // Stored before SendMessage, which returns only when the window has handled it, so a
        // handler asking for the same level again stops at the first check.
        g_iLastNotified = level;
        if (g_hMainWnd) SendMessage(g_hMainWnd, WM_BACKLIGHT_LEVEL, static_cast<WPARAM>(level), 0);
    }
}

namespace backlight {
int LastNotifiedLevel() {
    return g_iLastNotified;
}
void Reset() {
    if (g_hBacklight != INVALID_HANDLE_VALUE && g_hBacklight) CloseHandle(g_hBacklight);
    g_hBacklight = INVALID_HANDLE_VALUE;
    g_iLastNotified = -1;
}
} // namespace backlight
