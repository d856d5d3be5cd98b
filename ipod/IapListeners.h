// The listeners of the iAP handlers: each notification becomes WM_IPOD_EVENT to the UI window, sent
// when the value points at the handler's data (the receive thread waits until the controller has
// copied it) and posted when it is a plain number. They run on the iAP receive thread.
#pragma once

#include <atomic>

#include "ipod/IapEvents.h"
#include "ipod/iap/IapBrowser.h"
#include "ipod/iap/IapDataTransfer.h"
#include "ipod/iap/IapGeneral.h"
#include "ipod/iap/IapPlayer.h"
#include "ipod/iap/IapRemoteControl.h"
#include "platform/Windows.h"

class CPaneliPodWrapper;

// What every listener holds: the window it reports to and the controller page (kept, not used).
class IapUiReporter {
  public:
    IapUiReporter(HWND hWnd, CPaneliPodWrapper* owner) : m_hWnd(hWnd), m_pOwner(owner) {}
    static constexpr UINT kSendLimitMs = 5000;
    HWND Window() const { return m_hWnd; }
    CPaneliPodWrapper* Owner() const { return m_pOwner; }

  protected:
    void Send(int code, LPARAM value) const;
    void Post(int code, LPARAM value) const;

  private:
    HWND m_hWnd;
    CPaneliPodWrapper* m_pOwner;
};

// The authentication result of the General lingo (code 1, posted).
class IapGeneralUiListener : public IapGeneralListener, public IapUiReporter {
  public:
    using IapUiReporter::IapUiReporter;
    void onNotifyAuthentication(int result) override;
};

// The playback handler's notifications (codes 3 to 14 and 26, all sent).
class IapPlayerListener : public IapPlayerCallback, public IapUiReporter {
  public:
    using IapUiReporter::IapUiReporter;
    void onNotifyPlayStatus(uint32_t status) override;
    void onNotifyTrackLength(uint32_t seconds) override;
    void onNotifyTrackPosition(uint32_t seconds) override;
    void onNotifyTrackIndex(int32_t index) override;
    void onNotifyTrackTitle(const std::u16string& text) override;
    void onNotifyTrackArtist(const std::u16string& text) override;
    void onNotifyTrackAlbum(const std::u16string& text) override;
    void onNotifyTrackArtwork(IapRefPtr<ArtworkImage> image) override;
    void onNotifyArtworkAvailable(int available) override;
    void onNotifyTrackLyric(IapRefPtr<LyricsBuffer> lyrics) override;
    void onNotifyShuffle(const uint8_t* mode) override;
    void onNotifyRepeat(const uint8_t* mode) override;
    void onNofityPlayingTrackNum(uint32_t count) override;
};

// The browser's lists (codes 20 to 25): it counts the entries of each list and reports the end of
// the list once the announced number has arrived.
class IapBrowserListener : public IapBrowserCallback, public IapUiReporter {
  public:
    using IapUiReporter::IapUiReporter;
    void onNotifyTopItem(uint32_t index, uint32_t category) override;
    void onNotifyRootItem(uint32_t index, uint32_t value) override;
    void onNotifyRecord(uint32_t index, const std::u16string& name) override;
    void onNotifyRecordCount(uint32_t count) override;
    void onNotifyExtendedMode(int mode) override;
    void onApplicationLaunched(int launched) override;

    int Received() const { return m_nReceived; }
    int Expected() const { return m_nExpected; }

  private:
    void Counted();
    // The browser reports root and top lists from the UI thread, records from the receive thread.
    std::atomic<int> m_nReceived{0};
    std::atomic<int> m_nExpected{0};
};

// The remote-control handler's notifications are only logged.
class IapRemoteControlListener : public IapRemoteControlCallback, public IapUiReporter {
  public:
    using IapUiReporter::IapUiReporter;
    void onNotifyAccessoryRegisterHID(int succeed, int index) override;
    void onNotifyAccessoryUnregisterHID(int succeed) override;
    void onNotifyiPodHIDReport(int report) override;
    void onNotifyVoiceOverparameter(int volume, int speakingRate) override;
    void onNotifyVoiceOverItemProperty(int command) override;
    void onNotifyVoiceOverStatus(int enable) override;
};

// Data sessions are not used: every notification is dropped.
class IapNullDataTransferListener : public IapDataTransferCallback {};
