// The entry object of the iAP library: its user chooses the transport and the authentication
// chip, starts a session with five listeners, fetches the five lingo handlers it then drives,
// and stops it. A lost link ends the session; the next Start begins a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ipod/iap/IapBrowser.h"
#include "ipod/iap/IapDataTransfer.h"
#include "ipod/iap/IapGeneral.h"
#include "ipod/iap/IapPlayer.h"
#include "ipod/iap/IapRemoteControl.h"
#include "ipod/iap/IapTransport.h"

// Transport kinds (IAP_TRANSPORT_SERIAL and IAP_TRANSPORT_USB of IapGeneral.h).
inline int IapSerialTransportKind() {
    return IAP_TRANSPORT_SERIAL;
}
inline int IapStreamTransportKind() {
    return IAP_TRANSPORT_USB;
}

constexpr char kIapLibraryVersion[] = "iAP_lib version 1.10";

// Also the link listener of its stream device: a lost link stops the audio loop-through and
// marks the session stopped (stream reading thread).
class IapManager : public IapLinkListener {
  public:
    // A manager whose stream sessions run the USB audio loop-through through audio (may be
    // null: no loop-through). Null when memory runs out.
    static std::unique_ptr<IapManager> Create(IapAudioControl* audio = nullptr);
    // Ends a running session first (transport closed, receive thread joined), then releases
    // the handlers.
    ~IapManager() override = default;

    // The coprocessor's bus device ("I2C1:"), its read and write addresses and bus speed.
    virtual void SetAuthChip(const std::u16string& device, uint16_t readAddress, uint16_t writeAddress,
                             uint32_t speed) = 0;
    virtual void UseStreamDevice(const std::u16string& device) = 0;
    virtual void UseSerialPort(const std::u16string& port, uint32_t baud, uint32_t dataBits,
                               uint32_t stopBits, uint32_t parity) = 0;
    // 1 when the session started, 0 when the transport could not be opened (the previous
    // session's handlers are then kept). Waits first, in 10 ms steps, for an earlier session's
    // receive thread to end. Listeners must outlive the manager; null ones get the handlers'
    // built-in listeners.
    virtual int Start(IapGeneralListener* general, IapBrowserCallback* browser, IapPlayerCallback* player,
                      IapDataTransferCallback* dataTransfer, IapRemoteControlCallback* remote) = 0;
    // Silences and pauses the player, then closes the transport; the receive thread ends on its
    // next read. The handlers stay.
    virtual void Stop() = 0;
    // 1 while no session runs (at creation, after a lost link), 0 while one does.
    virtual int GetState() const = 0;
    // The handlers of the latest session (null before the first start); no reference added.
    virtual IapGeneral* GetGeneral() const = 0;
    virtual IapBrowser* GetBrowser() const = 0;
    virtual IapPlayer* GetPlayer() const = 0;
    virtual IapDataTransfer* GetDataTransfer() const = 0;
    virtual IapRemoteControl* GetRemote() const = 0;
};
