// The virtual unit's display driver: the pixel-clock escapes of ExtEscape (support query, set
// 100013 and get 100014, each with a 4-byte value) and the LCD gamma ramp (100040, 1536 bytes:
// 256 16-bit levels of red, green and blue), which the screenshots then show. The simulated panel
// is calibrated for the factory gamma 1.30: with that ramp a pixel shows as drawn, and any other
// ramp shows how it differs from it.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <memory>

#include "platform/Types.h"

class CDisplayDriver {
  public:
    static constexpr DWORD kDefaultPixelClock = 33000000; // 800 x 480 panel, Hz
    static constexpr double kPanelGamma = 1.30;

    // What the panel shows for each drawn level under a ramp (768 entries in, 768 out).
    static void ShownLevels(const uint16_t* ramp, uint16_t* shown);

    int Escape(int escape, const void* in, int inSize, void* out, int outSize);
    DWORD PixelClock() const { return m_dwPixelClock.load(); }
    int SetCount() const { return m_nSets.load(); }
    // The last ramp taken (red, green, blue; identity before any) and how many were taken.
    std::array<uint16_t, 768> GammaRamp() const;
    int GammaSetCount() const { return m_nGammaSets.load(); }

  private:
    std::atomic<DWORD> m_dwPixelClock{kDefaultPixelClock};
    std::atomic<int> m_nSets{0};
    mutable std::mutex m_gammaLock;
    std::array<uint16_t, 768> m_gamma{};
    bool m_bGammaSet = false;
    std::atomic<int> m_nGammaSets{0};
};

// Creates the driver and installs it as the display's escape handler.
std::shared_ptr<CDisplayDriver> InstallDisplayDriver();
