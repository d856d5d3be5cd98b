// The virtual unit's display driver: the pixel-clock escapes of ExtEscape (support query, set
// 100013 and get 100014, each with a 4-byte value).
#pragma once

#include <atomic>
#include <memory>

#include "platform/Types.h"

class CDisplayDriver {
  public:
    static constexpr DWORD kDefaultPixelClock = 33000000; // 800 x 480 panel, Hz

    int Escape(int escape, const void* in, int inSize, void* out, int outSize);
    DWORD PixelClock() const { return m_dwPixelClock.load(); }
    int SetCount() const { return m_nSets.load(); }

  private:
    std::atomic<DWORD> m_dwPixelClock{kDefaultPixelClock};
    std::atomic<int> m_nSets{0};
};

// Creates the driver and installs it as the display's escape handler.
std::shared_ptr<CDisplayDriver> InstallDisplayDriver();
