// Call and device records as the stack's events carry them, for the tests to hand the controller
// and the pages.
#pragma once

#include "bluetooth/BtEventMsg.h"

namespace bttest {

inline BtCallRecord Call(DWORD index, DWORD state, const char16_t* number, const char16_t* name = u"") {
    BtCallRecord r{};
    r.index = index;
    r.state = state;
    BtCopyText(r.number, number);
    BtCopyText(r.name, name);
    return r;
}

inline BtDeviceRecord Device(const char16_t* id, const char16_t* name, const char16_t* addr, BOOL hfp = 0,
                             BOOL a2dp = 0, BOOL spp = 0) {
    BtDeviceRecord r{};
    BtCopyText(r.id, id);
    BtCopyText(r.name, name);
    BtCopyText(r.addr, addr);
    r.hfp = hfp;
    r.a2dp = a2dp;
    r.spp = spp;
    return r;
}

} // namespace bttest
