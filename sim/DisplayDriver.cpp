/*
 * Answers the display escapes from state kept in the driver object and passes the gamma ramp on to
 * the screenshots. A ramp is clamped, stored under m_gammaLock and converted by ShownLevels before
 * it is handed over, while GammaRamp still returns the stored one. The pixel clock and the
 * counters are atomics and need no lock.
 */
#include "sim/DisplayDriver.h"

#include <cmath>
#include <cstring>

#include "core/GlobalHelpers.h"
#include "platform/Log.h"
#include "platform/Screenshots.h"
#include "platform/Windows.h"

// Returns 1 when done, 0 for an unknown escape and -1 for a wrong size or value. Values are copied
// with memcpy since the caller's buffers need not be aligned.
int CDisplayDriver::Escape(int escape, const void* in, int inSize, void* out, int outSize) {
    switch (escape) {
    case QUERYESCSUPPORT: {
        if (!in || inSize < static_cast<int>(sizeof(DWORD))) return 0;
        DWORD which;
        std::memcpy(&which, in, sizeof(which));
        return (which == ESC_SET_PIXEL_CLOCK || which == ESC_GET_PIXEL_CLOCK || which == ESC_SET_GAMMA_RAMP)
                   ? 1
                   : 0;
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
    case ESC_SET_GAMMA_RAMP: {
        if (!in || inSize != GAMMA_RAMP_BYTES) {
            DebugPrintfA("ERR:[sim]: gamma ramp of %d bytes refused\n", inSize);
            return -1;
        }
        std::array<uint16_t, 768> ramp;
        std::memcpy(ramp.data(), in, GAMMA_RAMP_BYTES);
        for (uint16_t& v : ramp)
            if (v > 255) v = 255; // the panel's LUT holds 8-bit levels
        {
            std::lock_guard<std::mutex> g(m_gammaLock);
            m_gamma = ramp;
            m_bGammaSet = true;
        }
        m_nGammaSets.fetch_add(1);
        std::array<uint16_t, 768> shown;
        ShownLevels(ramp.data(), shown.data());
        plat::SetScreenGammaRamp(shown.data());
        DebugPrintfA("MSG:[sim]: display gamma ramp, level 128 -> %u\n", unsigned(ramp[128]));
        return 1;
    }
    default:
        return 0;
    }
}

// With an identity ramp, level 128 gives x = 255 * (128/255)^(1/1.30), about 150.07, and shows as
// 150, brighter than drawn. With the factory ramp, entries 150 and 151 hold 128 and 129, so
// interpolation gives 128.07 and 128 shows as 128.
void CDisplayDriver::ShownLevels(const uint16_t* ramp, uint16_t* shown) {
    for (int c = 0; c < 3; ++c) {
        const uint16_t* in = ramp + 256 * c;
        for (int p = 0; p < 256; ++p) {
            // The input level the factory ramp would have turned into p, then this ramp at it.
            const double x = 255.0 * std::pow(p / 255.0, 1.0 / kPanelGamma);
            const int lo = static_cast<int>(x);
            // At p = 255 lo is already the last entry, and lo + 1 would read into the next colour
            // or past the ramp.
            const int hi = lo < 255 ? lo + 1 : 255;
            const double v = in[lo] + (in[hi] - in[lo]) * (x - lo);
            const long r = std::lround(v);
            shown[256 * c + p] = static_cast<uint16_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        }
    }
}

std::array<uint16_t, 768> CDisplayDriver::GammaRamp() const {
    std::lock_guard<std::mutex> g(m_gammaLock);
    if (m_bGammaSet) return m_gamma;
    std::array<uint16_t, 768> identity;
    for (int i = 0; i < 768; ++i)
        identity[i] = static_cast<uint16_t>(i % 256);
    return identity;
}

std::shared_ptr<CDisplayDriver> InstallDisplayDriver() {
    auto d = std::make_shared<CDisplayDriver>();
    // The handler holds only a weak pointer, so the caller must keep the returned one; once it is
    // gone, escapes return 0.
    std::weak_ptr<CDisplayDriver> weak = d;
    plat::SetDisplayEscapeHandler([weak](int escape, const void* in, int inSize, void* out, int outSize) {
        auto drv = weak.lock();
        return drv ? drv->Escape(escape, in, inSize, out, outSize) : 0;
    });
    return d;
}
