/*
 * Registers the simulated iPod as the wave source "ipod" for as long as the device object lives,
 * and Install ties a wave device number to that source. The callbacks hold weak pointers, so the
 * wave layer does not keep the simulator alive.
 */
#include "sim/IpodAudio.h"

#include "platform/Registry.h"
#include "platform/Wave.h"

namespace sim {

CIpodAudioDevice::CIpodAudioDevice(std::shared_ptr<CIpodSimulator> ipod) : m_ipod(std::move(ipod)) {
    std::weak_ptr<CIpodSimulator> weak = m_ipod;
    plat::WaveSource source;
    source.fill = [weak](BYTE* data, size_t size, const WAVEFORMATEX& f) {
        auto ipod = weak.lock();
        if (!ipod || f.wBitsPerSample != 16 || f.nChannels != 2) return;
        // One 16-bit stereo frame is 4 bytes, so 1764 bytes are 441 frames, 10 ms at 44100 Hz.
        ipod->FillPcm(reinterpret_cast<int16_t*>(data), size / 4, f.nSamplesPerSec);
    };
    source.skewPpm = [weak] {
        auto ipod = weak.lock();
        return ipod ? ipod->ClockSkewPpm() : 0;
    };
    plat::SetWaveSource("ipod", std::move(source));
}

CIpodAudioDevice::~CIpodAudioDevice() {
    plat::SetWaveSource("ipod", {});
}

void CIpodAudioDevice::Install() {
    plat::SetWaveDeviceName(IPOD_AUDIO_WAVE_ID, "source:ipod");
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\ClientDrivers\\Audio_Class", 0, nullptr, 0, 0,
                       nullptr, &key, &disposition) != ERROR_SUCCESS)
        return;
    const DWORD id = IPOD_AUDIO_WAVE_ID;
    RegSetValueEx(key, u"WaveInDevID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
    RegCloseKey(key);
}

} // namespace sim
