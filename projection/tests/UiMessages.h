// What a projection page asked of the UI window, as its tests record and compare it: the message,
// its parameters, and for a page-switch request the target panel, animation and parameter (the
// request itself freed as the core would free it).
#pragma once

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"

namespace projtest {

struct Msg {
    UINT msg;
    WPARAM w;
    LPARAM l;
    int param = 0; // a switch request's iParam
    bool operator==(const Msg& o) const { return msg == o.msg && w == o.w && l == o.l && param == o.param; }
};

inline std::ostream& operator<<(std::ostream& os, const Msg& m) {
    os << std::hex << "{0x" << m.msg << ", 0x" << m.w << ", 0x" << m.l;
    if (m.param) os << ", param 0x" << m.param;
    return os << "}" << std::dec;
}

// A message as the window got it; a page switch as {WM_SWITCH_PAGE, animation, panel, iParam}.
inline Msg Recorded(UINT m, WPARAM w, LPARAM l) {
    Msg r{m, w, l};
    if (m == WM_SWITCH_PAGE) {
        if (PanelSwitchRequest* req = TakePanelSwitchRequest(l)) {
            r.w = static_cast<WPARAM>(req->idAni);
            r.l = static_cast<LPARAM>(MAKE_PANEL_ID(req->idClass, req->idPage));
            r.param = req->iParam;
            delete req;
        }
    }
    return r;
}

inline Msg Switch(DWORD panel, int ani = 0, int param = 0) {
    return {WM_SWITCH_PAGE, static_cast<WPARAM>(ani), static_cast<LPARAM>(panel), param};
}

inline std::vector<Msg> Only(std::vector<Msg> v, UINT msg) {
    std::erase_if(v, [&](const Msg& m) { return m.msg != msg; });
    return v;
}

inline std::vector<Msg> Without(std::vector<Msg> v, UINT msg) {
    std::erase_if(v, [&](const Msg& m) { return m.msg == msg; });
    return v;
}

} // namespace projtest
