// A call record as the controller hands it to the in-call page.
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

} // namespace bttest
