// ALSA backend of the waveform devices: a non-blocking PCM polled in short waits, so a reset or
// close is seen within one poll.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "WaveInternal.h"

namespace plat::detail {
namespace {

constexpr int kPollMs = 20;

// ALSA prints its own diagnostics to stderr; the wave layer logs one line of its own instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaBackend : public WaveBackend {
  public:
    AlsaBackend(snd_pcm_t* pcm, size_t frameBytes) : m_pcm(pcm), m_frame(frameBytes) {}
    ~AlsaBackend() override { snd_pcm_close(m_pcm); }

    void Play(const BYTE* data, size_t size, const WaveWaitContext& ctx) override {
        snd_pcm_uframes_t left = size / m_frame;
        while (left > 0 && !ctx.Aborted()) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, left);
            if (n == -EAGAIN) {
                WaitReady();
                continue;
            }
            if (n < 0) {
                if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) return; // device gone: drop the rest
                continue;
            }
            data += static_cast<size_t>(n) * m_frame;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
    }

    size_t Capture(BYTE* data, size_t size, const WaveWaitContext& ctx) override {
        if (!m_started) {
            snd_pcm_start(m_pcm);
            m_started = true;
        }
        size_t done = 0;
        snd_pcm_uframes_t left = size / m_frame;
        while (left > 0 && !ctx.Aborted()) {
            snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, data + done, left);
            if (n == -EAGAIN) {
                WaitReady();
                continue;
            }
            if (n < 0) {
                if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) break;
                continue;
            }
            done += static_cast<size_t>(n) * m_frame;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
        return done;
    }

    void Drop() override {
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        m_started = false;
    }

  private:
    void WaitReady() {
        ExternalWaitScope outside; // blocked in ALSA, not in a platform wait
        snd_pcm_wait(m_pcm, kPollMs);
    }

    snd_pcm_t* m_pcm;
    size_t m_frame;
    bool m_started = false;
};

} // namespace

std::unique_ptr<WaveBackend> OpenAlsaBackend(const std::string& pcmName, const WAVEFORMATEX& fmt, bool output,
                                             std::string* error) {
    snd_pcm_format_t format;
    switch (fmt.wBitsPerSample) {
    case 8:
        format = SND_PCM_FORMAT_U8;
        break;
    case 16:
        format = SND_PCM_FORMAT_S16_LE;
        break;
    case 32:
        format = SND_PCM_FORMAT_S32_LE;
        break;
    default:
        *error = "unsupported sample size";
        return nullptr;
    }
    static const bool quiet = (snd_lib_error_set_handler(QuietAlsa), true);
    (void)quiet;
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, pcmName.c_str(), output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                          SND_PCM_NONBLOCK);
    if (rc < 0) {
        *error = snd_strerror(rc);
        return nullptr;
    }
    // 100 ms of device buffer: a returned header is then at most that far from the speaker.
    rc = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, fmt.nChannels, fmt.nSamplesPerSec, 1,
                            100000);
    if (rc < 0) {
        *error = snd_strerror(rc);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaBackend>(pcm, std::max<size_t>(1, fmt.nBlockAlign));
}

} // namespace plat::detail
