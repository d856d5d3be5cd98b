// The playback handler of an attached iPod (Extended Interface lingo, a few Display Remote
// commands, the Digital Audio lingo): play control, the play status and its notifications, the
// playing track's texts, shuffle and repeat, artwork formats and images, track capabilities and
// lyrics, and the sample-rate exchange that keeps the USB audio loop-through at the iPod's rate.
// Operations run on the UI thread; the message handlers run on the receive thread and report
// through the listener.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ipod/iap/IapDispatcher.h"

// 0 stopped, 1 playing, 2 paused, 3 fast forward, 4 rewind, 255 none of these.
constexpr uint32_t IAP_PLAY_STOPPED = 0;
constexpr uint32_t IAP_PLAY_PLAYING = 1;
constexpr uint32_t IAP_PLAY_PAUSED = 2;
constexpr uint32_t IAP_PLAY_FAST_FORWARD = 3;
constexpr uint32_t IAP_PLAY_REWIND = 4;
constexpr uint32_t IAP_PLAY_UNKNOWN = 255;

// Artwork pixel formats the iPod offers.
constexpr uint8_t IAP_PIXEL_MONO2 = 0x01;     // 2 bits per pixel, greyscale
constexpr uint8_t IAP_PIXEL_RGB565_LE = 0x02; // 16 bits, little-endian
constexpr uint8_t IAP_PIXEL_RGB565_BE = 0x03; // 16 bits, big-endian
// An image or a lyrics text larger than this is not collected.
constexpr size_t IAP_MAX_ARTWORK_BYTES = 4u << 20;
constexpr size_t IAP_MAX_LYRICS_BYTES = 256u << 10;

struct ArtworkFormat {
    uint16_t formatId = 0;
    uint8_t pixelFormat = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

class ArtworkImage : public IapRefCounted {
  public:
    uint8_t pixelFormat = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t topLeftX = 0, topLeftY = 0, bottomRightX = 0, bottomRightY = 0;
    uint32_t rowSize = 0;
    std::vector<uint8_t> data;

    // Bits per pixel of a known format, 0 for any other.
    static int BitsPerPixel(uint8_t pixelFormat);
    // Whether the descriptor describes an image that can be read: a known format, width and
    // height above 0, rows at least as long as width pixels, the whole within the cap.
    bool DescriptorValid() const;
    size_t ExpectedBytes() const { return size_t(height) * rowSize; }
    // The pixels as 16-bit RGB565 in host order, width x height, each row copied from its own
    // offset (row size may exceed the pixels' bytes). False for an image that is not complete
    // and valid.
    bool ToRgb565(std::vector<uint16_t>* pixels) const;
};

class LyricsBuffer : public IapRefCounted {
  public:
    uint32_t totalLength = 0;
    std::vector<uint8_t> text;
    bool truncated = false; // bytes past the cap were dropped
};

class IapPlayerCallback {
  public:
    virtual ~IapPlayerCallback() = default;
    virtual void onNotifyPlayStatus(uint32_t) {}
    virtual void onNotifyTrackLength(uint32_t) {}
    virtual void onNotifyTrackPosition(uint32_t) {}
    virtual void onNotifyTrackIndex(int32_t) {}
    virtual void onNotifyTrackTitle(const std::u16string&) {}
    virtual void onNotifyTrackArtist(const std::u16string&) {}
    virtual void onNotifyTrackAlbum(const std::u16string&) {}
    virtual void onNotifyTrackArtwork(IapRefPtr<ArtworkImage>) {}
    virtual void onNotifyArtworkAvailable(int) {}
    virtual void onNotifyTrackLyric(IapRefPtr<LyricsBuffer>) {}
    virtual void onNotifyShuffle(const uint8_t*) {}
    virtual void onNotifyRepeat(const uint8_t*) {}
    virtual void onNofityPlayingTrackNum(uint32_t) {}
};

// What the library asks of the USB audio loop-through: the manager opens it for a stream session
// and stops it when the link is lost; the player resumes it and follows the iPod's rate.
class IapAudioControl {
  public:
    virtual ~IapAudioControl() = default;
    virtual void Open(DWORD rate) = 0;
    virtual void Stop() = 0;
    virtual void Resume() = 0;
    virtual void SetRate(uint32_t rate) = 0;
};

class IapPlayer : public IapRefCounted {
  public:
    // Registers the standing handlers with the dispatcher of the process-wide codec. audio may
    // be null (no loop-through).
    explicit IapPlayer(IapAudioControl* audio = nullptr);
    ~IapPlayer() override;

    virtual void Start();
    virtual void PlayItem(int kind, uint32_t index);
    virtual void Play();
    virtual void Pause();
    virtual void Stop();
    virtual void NextTrack();
    virtual void PreviousTrack();
    virtual void StartFastForward();
    virtual void StartRewind();
    virtual void EndFastForwardRewind();
    virtual void SetPosition(uint32_t seconds);
    virtual uint32_t GetPlayStatus() const { return m_playStatus; }
    virtual void SetPlayStatus(uint32_t status) { m_playStatus = status; }
    virtual uint32_t GetPosition() const { return m_position; }
    virtual int32_t GetTrackIndex() const { return m_trackIndex; }
    virtual void GetShuffle(uint8_t* mode) const { *mode = m_shuffle; }
    virtual void SetShuffle(uint8_t mode);
    virtual void GetRepeat(uint8_t* mode) const { *mode = m_repeat; }
    virtual void SetRepeat(uint8_t mode);
    virtual uint16_t GetArtworkFormatId(size_t n) const;
    virtual bool GetArtworkFormatSize(size_t n, uint16_t* width, uint16_t* height) const;
    virtual void RequestTrackTitle(uint32_t index);
    virtual void RequestTrackArtist(uint32_t index);
    virtual void RequestTrackAlbum(uint32_t index);
    virtual void RequestArtwork(uint32_t index, uint16_t formatId);
    virtual void RequestTrackCapabilities(uint32_t index);
    virtual void RequestLyrics(uint32_t index);
    virtual void RequestTrackIndex();
    virtual void RequestPlayStatus();
    virtual void RequestNumPlayingTracks();
    virtual void SetCurrentPlayingTrack(uint32_t index);
    virtual void SetListener(IapPlayerCallback* listener);

    uint32_t GetTrackLength() const { return m_length; }
    uint32_t GetSampleRate() const { return m_sampleRate; }
    bool OneByteNotifications() const { return m_bOneByte; }
    size_t ArtworkFormatCount() const;

    // Message handlers (receive thread).
    void OnPlayStatusNotification(IapRefPtr<IapMessage> m);
    void OnReturnPlayStatus(IapRefPtr<IapMessage> m);
    void OnReturnTrackIndex(IapRefPtr<IapMessage> m);
    void OnReturnNumPlayingTracks(IapRefPtr<IapMessage> m);
    void OnReturnTitle(IapRefPtr<IapMessage> m);
    void OnReturnArtist(IapRefPtr<IapMessage> m);
    void OnReturnAlbum(IapRefPtr<IapMessage> m);
    void OnReturnShuffle(IapRefPtr<IapMessage> m);
    void OnReturnRepeat(IapRefPtr<IapMessage> m);
    void OnRemoteEvent(IapRefPtr<IapMessage> m);
    void OnIgnored(IapRefPtr<IapMessage> m);
    void OnNotificationAck(IapRefPtr<IapMessage> m);
    void OnSampleRateCaps(IapRefPtr<IapMessage> m);
    void OnNewAudioAttributes(IapRefPtr<IapMessage> m);
    void OnArtworkFormats(IapRefPtr<IapMessage> m);
    void OnArtworkData(IapRefPtr<IapMessage> m);
    void OnArtworkAck(IapRefPtr<IapMessage> m);
    void OnTrackInfo(IapRefPtr<IapMessage> m);

    // The event table of the extended status byte of notification type 6.
    static uint32_t PlayStatusFromEvent(uint8_t value);

  private:
    void PlayControl(uint8_t code);
    void UpdatePlayStatus(uint32_t status);
    void SendPlayControl(uint8_t code);
    IapPlayerCallback* Listener() const { return m_listener.load(); }

    std::atomic<IapPlayerCallback*> m_listener;
    std::atomic<uint32_t> m_playStatus{IAP_PLAY_STOPPED};
    std::atomic<uint32_t> m_length{0};
    std::atomic<uint32_t> m_position{0};
    std::atomic<int32_t> m_trackIndex{-1};
    uint8_t m_shuffle = 0;
    uint8_t m_repeat = 0;
    std::atomic<bool> m_bOneByte{false};
    std::atomic<uint32_t> m_sampleRate{44100};
    IapAudioControl* m_audio;

    // The UI thread replaces the current image and lyrics while the receive thread fills them.
    mutable std::mutex m_lock;
    std::vector<ArtworkFormat> m_formats;
    bool m_bFormatsKnown = false;
    IapRefPtr<ArtworkImage> m_image;
    IapRefPtr<LyricsBuffer> m_lyrics;
};
