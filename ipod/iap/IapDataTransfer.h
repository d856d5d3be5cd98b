// Data sessions that an iPod application opens with the accessory over the General lingo: the
// iPod's session and data messages are acknowledged and reported, and data goes back to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ipod/iap/IapDispatcher.h"

class IapDataTransferCallback {
  public:
    virtual ~IapDataTransferCallback() = default;
    virtual void onOpenDataSession(uint16_t sessionId) {}
    virtual void onCloseDataSession(uint16_t sessionId) {}
    // payload is the message payload (the 2-byte session id, then the data) of length bytes;
    // it is valid only during the call.
    virtual void onDataTransfer(const uint8_t* payload, size_t length, uint16_t sessionId) {}
};

class IapDataTransfer : public IapRefCounted {
  public:
    // Sends GeneralAccessoryDataTransfer whose payload is exactly these bytes (the caller puts
    // the session id first); the send's result.
    virtual int SendData(const uint8_t* bytes, size_t length) = 0;
    // Null leaves the current listener.
    virtual void SetListener(IapDataTransferCallback* listener) = 0;
};

class IapDataTransferHandler : public IapDataTransfer {
  public:
    IapDataTransferHandler();
    ~IapDataTransferHandler() override;
    int SendData(const uint8_t* bytes, size_t length) override;
    void SetListener(IapDataTransferCallback* listener) override;

    void OnOpenSession(IapRefPtr<IapMessage> m);
    void OnCloseSession(IapRefPtr<IapMessage> m);
    void OnDeviceData(IapRefPtr<IapMessage> m);
    void OnDeviceNotification(IapRefPtr<IapMessage> m);

  private:
    std::atomic<IapDataTransferCallback*> m_listener;
};
