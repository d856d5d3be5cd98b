// The sound backends behind the waveform devices.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/Wave.h"

namespace plat::detail {

// What a backend may consult while it blocks: the device's wake event and whether the current
// transfer is to be abandoned (reset, close).
struct WaveWaitContext {
    HANDLE wake = nullptr;
    const std::atomic<bool>* abort = nullptr;
    bool Aborted() const { return abort && abort->load(); }
};

class WaveBackend {
  public:
    virtual ~WaveBackend() = default;
    // Plays the bytes (whole frames); returns once they are played or the transfer is aborted.
    virtual void Play(const BYTE* data, size_t size, const WaveWaitContext& ctx) = 0;
    // Fills size bytes of capture; returns the number filled (less when aborted).
    virtual size_t Capture(BYTE* data, size_t size, const WaveWaitContext& ctx) = 0;
    // The device went idle (reset, stop, pause): forget buffered sound and the pace.
    virtual void Drop() = 0;
    // Nothing is queued: the next sound starts a new stream.
    virtual void Idle() {}
};

// An ALSA PCM; null with a reason when ALSA cannot open it with this format.
std::unique_ptr<WaveBackend> OpenAlsaBackend(const std::string& pcmName, const WAVEFORMATEX& fmt, bool output,
                                             std::string* error);

} // namespace plat::detail
