// The virtual unit's USB audio class input of the iPod: a waveform input ("source:ipod" on device
// 4) that carries the simulated iPod's PCM at the iPod's own clock (its skew is set with
// `unitctl ipod skew PPM`), with the class driver's registry values pointing the loop-through at it.
#pragma once

#include <memory>

#include "sim/IpodSimulator.h"

namespace sim {

constexpr UINT IPOD_AUDIO_WAVE_ID = 4;

class CIpodAudioDevice {
  public:
    explicit CIpodAudioDevice(std::shared_ptr<CIpodSimulator> ipod);
    ~CIpodAudioDevice();
    CIpodAudioDevice(const CIpodAudioDevice&) = delete;
    CIpodAudioDevice& operator=(const CIpodAudioDevice&) = delete;
    // Names the wave device and writes HKLM "Drivers\USB\ClientDrivers\Audio_Class" "WaveInDevID"
    // as the USB audio class driver does when an iPod attaches.
    void Install();

  private:
    std::shared_ptr<CIpodSimulator> m_ipod;
};

} // namespace sim
