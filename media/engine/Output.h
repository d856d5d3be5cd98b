// Where decoded media goes: the sound output (an ALSA device, or a sink paced by the platform
// clock where no device exists) and the picture drawn into the owner window.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}
struct SwsContext;

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Windows.h"

namespace csr {

constexpr int kOutRate = 48000; // stereo 16-bit at this rate

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual int Kind() const = 0; // 1 ALSA, 2 clock-paced
    // Frames the output has taken so far (since the last Reset).
    virtual int64_t Written() = 0;
    // Frames that have been heard (since the last Reset); the playback clock.
    virtual int64_t Played() = 0;
    virtual void Write(const int16_t* samples, int frames) = 0;
    virtual void SetRunning(bool running) = 0;
    // Drops what is buffered; both counters restart at 0.
    virtual void Reset() = 0;
};

// The device from the setting HKLM "SOFTWARE\CSRMedia" "AudioDevice" ("default" when missing);
// the clock-paced sink when it cannot be opened, when the setting is "clock" or "null" (ALSA's null
// device swallows everything at once, so it would lose the timing), and whenever the
// platform clock is virtual (tests). unpaced: the clock sink plays as fast as it is fed.
std::unique_ptr<AudioSink> OpenAudioSink(bool unpaced);

// The picture in the owner's client area: an X child window of the owner where the owner has an
// X window; converted (libswscale) either way, so a headless run counts the same frames.
class VideoOut {
  public:
    ~VideoOut();
    void SetOwner(HWND owner);
    HWND Owner();
    void SetKeepAspect(bool keep);
    // Reads the owner's size and visibility again.
    void Update();
    // Draws one picture when the owner is visible; true when drawn.
    bool Present(const AVFrame* frame);
    uint64_t Frames();
    void LastSize(int* w, int* h);

  private:
    void DestroyX();
    std::mutex m_lock;
    HWND m_owner = nullptr;
    bool m_visible = false;
    bool m_keepAspect = true;
    int m_w = 0, m_h = 0;
    unsigned long m_parentX = 0, m_win = 0;
    void* m_gc = nullptr;
    void* m_image = nullptr;
    int m_imageW = 0, m_imageH = 0;
    SwsContext* m_sws = nullptr;
    std::vector<uint32_t> m_pixels;
    uint64_t m_frames = 0;
    int m_lastW = 0, m_lastH = 0;
};

} // namespace csr
