// Window enumeration for the navigation-update launcher: the visible windows of one process.
#pragma once

#include "platform/Windows.h"

struct AppWindowList {
    DWORD dwProcessId;
    int iCount;
    HWND hWnd[15];
};

// EnumWindows callback; always 1 (continue).
BOOL CollectProcessWindows(HWND hWnd, LPARAM lParam);
