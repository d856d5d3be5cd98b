#include "sim/PageControl.h"

#include <cstdio>
#include <cstdlib>

#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "platform/Window.h"
#include "sim/ControlServer.h"

namespace sim {
namespace {

bool ParseNumber(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 12) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (!end || *end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

} // namespace

int RunPageCommand(const std::vector<std::string>& a, std::string* reply) {
    long idClass = 0, page = PANEL_PAGE_WRAPPER, param = 0;
    if (a.empty() || a.size() > 3 || !ParseNumber(a[0], 1, UI_CLASS_LAST, &idClass) ||
        (a.size() >= 2 && !ParseNumber(a[1], 0, 0xFFFF, &page)) ||
        (a.size() == 3 && !ParseNumber(a[2], 0, 0x7FFFFFFF, &param))) {
        *reply = "usage: page CLASS [PAGE [PARAM]]   (CLASS 1-" + std::to_string(UI_CLASS_LAST) +
                 ", PAGE 0-0xFFFF, default 0xFFFF: the class's wrapper)\n";
        return CTL_USAGE;
    }
    // The program's UI window (a test window of the touch test may lie over it).
    HWND ui = g_hUIWnd ? g_hUIWnd : WindowFromPoint(POINT{1, 1});
    if (!ui || !IsWindow(ui)) {
        *reply = "no UI window\n";
        return CTL_FAILED;
    }
    const DWORD id = MAKE_PANEL_ID(static_cast<DWORD>(idClass), static_cast<DWORD>(page));
    PostMessage(ui, WM_PANEL_CHANGE_B, id, param);
    char text[64];
    std::snprintf(text, sizeof(text), "page 0x%lx asked for\n", static_cast<unsigned long>(id));
    *reply = text;
    return CTL_OK;
}

} // namespace sim
