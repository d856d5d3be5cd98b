/*
 * Takes the wave driver's control messages for "WAV1:" and keeps what they set for others to read.
 * RegisterWaveDriver makes the driver, and each open gives a CWaveHandle that passes
 * IOCTL_WAV_MESSAGE on to OnMessage, which logs the message and updates the navigation voice
 * state. One mutex guards the log, that state and the open count, so handles and readers may sit
 * on different threads.
 */
#include "sim/WaveDriver.h"

#include <cstring>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "sim/IoctlHandle.h"

namespace {

class CWaveHandle : public CIoctlHandle {
  public:
    explicit CWaveHandle(std::shared_ptr<CWaveDriver> driver) : m_driver(std::move(driver)) {}
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void*, DWORD, DWORD* returned) override {
        if (returned) *returned = 0;
        if (code != IOCTL_WAV_MESSAGE) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return m_driver->OnMessage(in, inSize);
    }

  private:
    // Shared ownership keeps the driver alive for as long as a handle is open.
    std::shared_ptr<CWaveDriver> m_driver;
};

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CWaveDriver::Open(DWORD, DWORD, DWORD) {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nOpens;
    // shared_from_this works only on an object already owned by a shared_ptr, as
    // RegisterWaveDriver makes it.
    return std::make_unique<CWaveHandle>(shared_from_this());
}

BOOL CWaveDriver::OnMessage(const void* in, DWORD inSize) {
    if (!in || inSize != sizeof(WavMessage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WavMessage m;
    // Copied because the caller's buffer need not be aligned for WavMessage.
    std::memcpy(&m, in, sizeof(m));
    std::lock_guard<std::mutex> g(m_lock);
    m_messages.Add(m);
    if (m.uMsg == WAV_MSG_NAVI_SPEECH_VOLUME) {
        m_dwNaviVolume = m.dwParam1;
        m_bNaviEnabled = m.dwParam2 ? 1 : 0;
        DebugPrintfA("MSG:[sim]: WAV1: navigation voice volume 0x%x, enabled %d\n", m.dwParam1, m.dwParam2);
    }
    return TRUE;
}

std::vector<WavMessage> CWaveDriver::Messages() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_messages.Copy();
}
DWORD CWaveDriver::NaviVolume() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dwNaviVolume;
}
BOOL CWaveDriver::NaviEnabled() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bNaviEnabled;
}
int CWaveDriver::OpenCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nOpens;
}

std::shared_ptr<CWaveDriver> RegisterWaveDriver() {
    auto d = std::make_shared<CWaveDriver>();
    plat::RegisterStreamDriver(u"WAV1:", d);
    return d;
}
