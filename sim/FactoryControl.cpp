/*
 * Turns a "factory" command into a WM_FACTORY_CMD message to the main window and waits for it to
 * be handled. The two touch words are short forms for type 7 with value 2 (buttons) or 1 (draw);
 * anything else must be two numbers. The touch window is hidden before the message goes out.
 */
#include "sim/FactoryControl.h"

#include <cstdio>
#include <cstdlib>

#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Window.h"
#include "sim/ControlServer.h"

namespace sim {
namespace {

constexpr DWORD kTypeTouch = 7;
constexpr DWORD kTouchDraw = 1;
constexpr DWORD kTouchButtons = 2;
constexpr UINT kSendTimeoutMs = 5000;

bool ParseWord(const std::string& s, unsigned long* out) {
    if (s.empty() || s.size() > 12) return false;
    char* end = nullptr;
    // Base 0 takes "16", "0x10" and "020" as the same number. strtoul would accept "-1" and wrap
    // it to a huge value, hence the test for a leading minus.
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (!end || *end != 0 || v > 0xFFFFFFFFul || s[0] == '-') return false;
    *out = v;
    return true;
}

const char kUsage[] = "usage: factory TYPE VALUE | factory touch buttons|draw\n";

} // namespace

int RunFactoryCommand(const std::vector<std::string>& a, std::string* reply) {
    unsigned long type = 0, value = 0;
    bool hideTouchWindow = false;
    if (a.size() == 2 && a[0] == "touch" && (a[1] == "buttons" || a[1] == "draw")) {
        type = kTypeTouch;
        value = a[1] == "buttons" ? kTouchButtons : kTouchDraw;
        hideTouchWindow = value == kTouchButtons;
    } else if (a.size() != 2 || !ParseWord(a[0], &type) || !ParseWord(a[1], &value)) {
        *reply = kUsage;
        return CTL_USAGE;
    }
    HWND ui = g_hUIWnd;
    if (!ui || !IsWindow(ui)) {
        *reply = "no UI window\n";
        return CTL_FAILED;
    }
    // The button stage lies on the page under the drawing window: the controller hides the window.
    if (hideTouchWindow)
        if (HWND touch = FindWindow(u"TouchWindow", u"Touch Wnd")) ShowWindow(touch, SW_HIDE);
    DWORD_PTR result = 0;
    // A zero return covers both a failed send and a window that did not answer within 5 s. The
    // window's own result is not reported.
    if (!SendMessageTimeout(ui, WM_FACTORY_CMD, type, static_cast<LPARAM>(value), SMTO_NORMAL, kSendTimeoutMs,
                            &result)) {
        *reply = "the program did not take the factory command\n";
        return CTL_FAILED;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "factory command %lu %lu sent\n", type, value);
    *reply = text;
    return CTL_OK;
}

} // namespace sim
