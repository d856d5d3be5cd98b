// "WAV1:" of the virtual unit: the wave driver's control path. It answers the navigation-voice
// message (IOCTL_WAV_MESSAGE, message 501) and records the newest messages it received.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/GlobalHelpers.h"
#include "platform/Driver.h"
#include "sim/drivers/RecentLog.h"

class CWaveDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CWaveDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;

    // A 20-byte message; FALSE (ERROR_INVALID_PARAMETER) for any other size.
    BOOL OnMessage(const void* in, DWORD inSize);

    std::vector<WavMessage> Messages() const;
    // The navigation voice's volume word and enable flag as last set (0 before any).
    DWORD NaviVolume() const;
    BOOL NaviEnabled() const;
    int OpenCount() const;

  private:
    mutable std::mutex m_lock;
    sim::CRecentLog<WavMessage> m_messages;
    DWORD m_dwNaviVolume = 0;
    BOOL m_bNaviEnabled = 0;
    int m_nOpens = 0;
};

// Creates the driver and registers it as "WAV1:".
std::shared_ptr<CWaveDriver> RegisterWaveDriver();
