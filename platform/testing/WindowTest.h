// Test helpers for window code: headless windows on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/Kernel.h"
#include "platform/Window.h"

namespace plattest {

// No X display, the virtual clock at 0, and the test's window class registered (once per process:
// classes outlive the test). Call inside ASSERT_NO_FATAL_FAILURE.
inline void StartWindowTest(const WCHAR* className, WNDPROC proc, HBRUSH background = nullptr) {
    plat::SetHeadless(true);
    plat::UseVirtualClock(0);
    static std::set<std::u16string> registered;
    if (registered.count(className)) return;
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    wc.hbrBackground = background;
    ASSERT_NE(RegisterClass(&wc), 0);
    registered.insert(className);
}

// What a window DC drew, read back.
struct WindowPixelsRead {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    bool Read(HWND h) { return plat::WindowPixels(h, rgba, &width, &height); }
    COLORREF At(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return RGB(p[0], p[1], p[2]);
    }
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += At(x, y) == c ? 1 : 0;
        return n;
    }
    // True when there are pixels and every one has colour c.
    bool All(COLORREF c) const { return width > 0 && height > 0 && Count(c) == width * height; }
};

// The window's client area filled with one colour through its window DC.
inline void FillClient(HWND h, COLORREF c) {
    HDC dc = GetDC(h);
    RECT rc{};
    GetClientRect(h, &rc);
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &rc, b);
    DeleteObject(b);
    ReleaseDC(h, dc);
}

// Every message still queued for this thread removed, handed to its window procedure where asked.
inline void DrainMessages(bool dispatch) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (dispatch) DispatchMessage(&m);
}

} // namespace plattest
