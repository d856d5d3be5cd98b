// The packet codec of one connection: frames commands onto the wire (IapFrame.h has the layout),
// reassembles received frames and runs the receive thread that turns each packet into a message
// for the dispatcher.
#pragma once

#include <atomic>
#include <mutex>

#include "ipod/iap/IapDispatcher.h"
#include "ipod/iap/IapFrame.h"
#include "ipod/iap/IapTransport.h"

class IapPacketCodec : public IapRefCounted {
  public:
    explicit IapPacketCodec(IapRefPtr<IapDispatcher> dispatcher);
    virtual void SetReader(IapRefPtr<IapReader> reader);
    virtual void Close();
    virtual int Send(const IapCommand& command);
    // Reads until one valid frame has been read; 0 when a read fails.
    virtual int ReceivePacket(std::vector<uint8_t>& packet);
    virtual int WriteFrame(const std::vector<uint8_t>& bytes);

    // The receive-side transaction-id rule; a 4- or 8-byte General acknowledgement turns ids off
    // for both directions.
    uint16_t StripTransactionId(std::vector<uint8_t>& packet);
    bool TransactionIdsInUse() const { return m_bTransactionIds; }
    void SetTransactionIdsInUse(bool on);
    IapRefPtr<IapDispatcher> GetDispatcher() const { return m_dispatcher; }

  private:
    IapRefPtr<IapReader> m_reader;
    IapRefPtr<IapDispatcher> m_dispatcher;
    std::atomic<bool> m_bTransactionIds{true};
    // The UI thread and the receive thread both send: each frame is built and written whole
    // under this lock, with the id flag read once for it.
    std::mutex m_sendLock;
    IapFrameScanner m_scanner; // receive thread only
};

// Makes the codec the process-wide instance and starts the receive thread.
void IapStartReceiver(IapRefPtr<IapPacketCodec> codec);
IapRefPtr<IapPacketCodec> IapGetCodec();
// Makes the codec the process-wide instance without a receive thread: messages are then handed
// to its dispatcher by the caller (the fuzz target). Null forgets the instance.
void IapSetCodec(IapRefPtr<IapPacketCodec> codec);
// The dispatcher of the process-wide codec (null without one): where handlers register.
IapRefPtr<IapDispatcher> IapGetDispatcher();
// Sends through the process-wide codec; 0 when there is none.
int IapSendCommand(const IapCommand& command);
// Builds one command (next transaction id) with the payload and sends it; its result.
int IapSendNew(IapLingoId lingo, uint16_t command, const char* name, std::vector<uint8_t> payload = {});
// Sends an answer under the id of the device's request it answers.
int IapSendAnswer(IapLingoId lingo, uint16_t command, const char* name, std::vector<uint8_t> payload,
                  uint16_t tid);
bool IapIsReceiving();
// Waits for the receive thread to end and forgets it (after Close; tests and IapManager::Stop).
void IapJoinReceiver();
DWORD IapReceiveThread(LPVOID);
