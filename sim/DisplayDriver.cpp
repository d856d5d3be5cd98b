#include "sim/DisplayDriver.h"

#include <cstring>

#include "core/GlobalHelpers.h"
#include "platform/Windows.h"

int CDisplayDriver::Escape(int escape, const void* in, int inSize, void* out, int outSize) {
    switch (escape) {
    case QUERYESCSUPPORT: {
        if (!in || inSize < static_cast<int>(sizeof(DWORD))) return 0;
        DWORD which;
        std::memcpy(&which, in, sizeof(which));
        return (which == ESC_SET_PIXEL_CLOCK || which == ESC_GET_PIXEL_CLOCK) ? 1 : 0;
    }
    case ESC_SET_PIXEL_CLOCK: {
        if (!in || inSize != static_cast<int>(sizeof(DWORD))) return -1;
        DWORD v;
        std::memcpy(&v, in, sizeof(v));
        if (v == 0) return -1;
        m_dwPixelClock.store(v);
        m_nSets.fetch_add(1);
        DebugPrintfA("MSG:[sim]: display pixel clock %u\n", v);
        return 1;
    }
    case ESC_GET_PIXEL_CLOCK: {
        if (!out || outSize != static_cast<int>(sizeof(DWORD))) return -1;
        DWORD v = m_dwPixelClock.load();
        std::memcpy(out, &v, sizeof(v));
        return 1;
    }
    default:
        return 0;
    }
}

std::shared_ptr<CDisplayDriver> InstallDisplayDriver() {
    auto d = std::make_shared<CDisplayDriver>();
    std::weak_ptr<CDisplayDriver> weak = d;
    plat::SetDisplayEscapeHandler([weak](int escape, const void* in, int inSize, void* out, int outSize) {
        auto drv = weak.lock();
        return drv ? drv->Escape(escape, in, inSize, out, outSize) : 0;
    });
    return d;
}
