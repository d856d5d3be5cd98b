/*
 * Parses a class, page and parameter, packs class and page into one panel id and sends it to the
 * UI window as a panel change. The call blocks until the window answers or the wait runs out, so
 * the reply tells what really happened. Bad numbers give CTL_USAGE; a missing window, a timeout or
 * a refusal gives CTL_FAILED.
 */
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

// Base 0 accepts hex and octal, so "0x10" is 16 and "010" is 8. The whole text must be a number
// within lo to hi, so "12x" is refused, and *out is written only on success.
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
    long idClass = 0, page = 0, param = 0;
    if (a.empty() || a.size() > 3 || !ParseNumber(a[0], 1, UI_CLASS_LAST, &idClass) ||
        (a.size() >= 2 && !ParseNumber(a[1], 0, 0xFFFF, &page)) ||
        (a.size() == 3 && !ParseNumber(a[2], -1, 0x7FFFFFFF, &param))) {
        *reply = "usage: page CLASS [PAGE [PARAM]]   (CLASS 1-" + std::to_string(UI_CLASS_LAST) +
                 ", PAGE 0-0xFFFF; CLASS alone opens the class's main page as its home tile does)\n";
        return CTL_USAGE;
    }
    // Without a page, the class supplies its own page and parameter; "CLASS 0" instead asks for
    // page 0 explicitly.
    if (a.size() == 1) {
        DWORD mainPage = 0;
        int mainParam = 0;
        GetClassMainPage(static_cast<DWORD>(idClass), &mainPage, &mainParam);
        page = static_cast<long>(mainPage);
        param = mainParam;
    }
    // The program's UI window (a test window of the touch test may lie over it).
    HWND ui = g_hUIWnd ? g_hUIWnd : WindowFromPoint(POINT{1, 1});
    if (!ui || !IsWindow(ui)) {
        *reply = "no UI window\n";
        return CTL_FAILED;
    }
    const DWORD id = MAKE_PANEL_ID(static_cast<DWORD>(idClass), static_cast<DWORD>(page));
    // Sent, so that the answer says whether the page is on the screen now.
    DWORD_PTR result = 0;
    char text[160];
    // Waits up to 3000 ms, so a stuck UI thread cannot hold this command forever.
    if (!SendMessageTimeout(ui, WM_PANEL_CHANGE_B, id, static_cast<LPARAM>(param), 0, 3000, &result)) {
        std::snprintf(text, sizeof(text), "page 0x%lx: the UI window does not answer\n",
                      static_cast<unsigned long>(id));
        *reply = text;
        return CTL_FAILED;
    }
    if (result != PANEL_CHANGE_SHOWN) {
        std::snprintf(text, sizeof(text), "page 0x%lx refused: %s\n", static_cast<unsigned long>(id),
                      DescribePanelChangeResult(static_cast<LRESULT>(result)));
        *reply = text;
        return CTL_FAILED;
    }
    std::snprintf(text, sizeof(text), "page 0x%lx shown (parameter %ld)\n", static_cast<unsigned long>(id),
                  param);
    *reply = text;
    return CTL_OK;
}

} // namespace sim
