/*
 * Collects one process's visible windows without duplicates; the caller must set dwProcessId and
 * zero iCount first, and windows beyond 15 are ignored.
 */
#include "home/AppWindowList.h"

BOOL CollectProcessWindows(HWND hWnd, LPARAM lParam) {
    auto* list = reinterpret_cast<AppWindowList*>(lParam);
    if (!list) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    if (pid != list->dwProcessId) return 1;
    if (list->iCount < 0 || list->iCount >= 15) return 1;
    for (int i = 0; i < list->iCount; ++i)
        if (list->hWnd[i] == hWnd) return 1;
    if (!IsWindowVisible(hWnd)) return 1;
    list->hWnd[list->iCount++] = hWnd;
    return 1;
}
