// The iPod controller's hold on the iAP session: the manager with its chip and transport, the
// listeners it starts every session with, and the handlers of the running session. Every call
// goes to the session's handler, or does nothing (queries answer "unknown") while no session has
// started or after a reset. The forwarding calls are virtual so that a test can watch them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Windows.h"

class IapManager;
class IapGeneral;
class IapPlayer;
class IapBrowser;
class IapRemoteControl;
class IapGeneralListener;
class IapBrowserCallback;
class IapPlayerCallback;
class IapDataTransferCallback;
class IapRemoteControlCallback;

class CIPodController {
  public:
    CIPodController();
    virtual ~CIPodController();

    // Stores the listeners; the first call creates the manager and configures it: the
    // coprocessor on "I2C1:", then the stream device "ZRV1:" (transport 0) or "COM1:" at 19200.
    virtual BOOL Setup(int transport, IapGeneralListener* general, IapBrowserCallback* browser,
                       IapPlayerCallback* player, IapDataTransferCallback* dataTransfer,
                       IapRemoteControlCallback* remote);
    // Starts a session and takes its handlers; FALSE without a manager or when the start failed.
    virtual BOOL Connect();
    // Forgets the session's handlers (the listeners stay).
    virtual void ClearHandlers();
    // Non-zero while no session runs: never started, or the link was lost.
    virtual BOOL IsStopped();
    // Artwork of a track in the iPod's first format, when it announced one.
    virtual void RequestArtwork(uint32_t index);

    // General.
    virtual void StartIdentification();
    // Browser.
    virtual void BrowserStart();
    virtual void BrowserSelect(uint32_t index);
    virtual void BrowserBack();
    virtual void BrowserResetToRoot();
    virtual void BrowserRequestItems(uint32_t first, uint32_t count);
    virtual int BrowserIsAtLeaf();
    virtual int BrowserIsAtTracks();
    virtual int BrowserGetHierarchy();
    // Player.
    virtual void PlayerStart();
    virtual void PlayItem(int kind, uint32_t index);
    virtual void Play();
    virtual void Pause();
    virtual void NextTrack();
    virtual void PreviousTrack();
    virtual void StartFastForward();
    virtual void StartRewind();
    virtual void EndFastForwardRewind();
    virtual uint32_t GetPlayStatus(); // 255 without a session
    virtual void SetShuffle(uint8_t mode);
    virtual void SetRepeat(uint8_t mode);
    virtual void RequestTrackTitle(uint32_t index);
    virtual void RequestTrackArtist(uint32_t index);
    virtual void RequestTrackAlbum(uint32_t index);
    virtual void RequestTrackIndex();
    virtual void RequestPlayStatus();
    virtual void RequestNumPlayingTracks();
    virtual uint16_t GetArtworkFormatId(size_t n); // 0 without a session

    IapManager* GetManager() const { return m_pManager.get(); }
    BOOL HasSession() const { return m_pPlayer != nullptr; }

  private:
    std::unique_ptr<IapManager> m_pManager;
    IapGeneral* m_pGeneral = nullptr;
    IapPlayer* m_pPlayer = nullptr;
    IapBrowser* m_pBrowser = nullptr;
    IapRemoteControl* m_pRemote = nullptr;
    IapGeneralListener* m_pGeneralListener = nullptr;
    IapBrowserCallback* m_pBrowserListener = nullptr;
    IapPlayerCallback* m_pPlayerListener = nullptr;
    IapDataTransferCallback* m_pDataListener = nullptr;
    IapRemoteControlCallback* m_pRemoteListener = nullptr;
};
