/*
 * Acknowledges the iPod's data session messages and passes them on to one listener. The
 * constructor binds four General lingo commands in the current dispatcher. From then on an open,
 * close or data message is acknowledged first, then its session id is read and the listener is
 * called on the dispatching thread. A message too short for the id is still acknowledged but not
 * reported. Outgoing data goes through SendData and keeps no session state.
 */
#include "ipod/iap/IapDataTransfer.h"

#include "ipod/iap/IapFields.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Log.h"

namespace {

// Fills m_listener until SetListener is called, so the handlers can call through the pointer
// without a null test.
IapDataTransferCallback g_silentListener;

constexpr size_t kPayload = 2; // General lingo: lingo and command byte come first

// The acknowledgement goes back under the id of the iPod's command it answers.
void Acknowledge(const IapMessage& m, uint8_t command) {
    IapSendAnswer(IAP_LINGO_GENERAL, 0x41, "GeneralAccessoryAck-0x41", {0x00, command}, m.TransactionId());
}

} // namespace

IapDataTransferHandler::IapDataTransferHandler() : m_listener(&g_silentListener) {
    IapRefPtr<IapDispatcher> d = IapGetDispatcher();
    if (!d) {
        DebugPrintfA("###<IapDataTransfer::IapDataTransfer> no codec: nothing registered\r\n");
        return;
    }
    d->Register(IAP_LINGO_GENERAL, 0x3F, IapHandler::Bind(this, &IapDataTransferHandler::OnOpenSession));
    d->Register(IAP_LINGO_GENERAL, 0x40, IapHandler::Bind(this, &IapDataTransferHandler::OnCloseSession));
    d->Register(IAP_LINGO_GENERAL, 0x43, IapHandler::Bind(this, &IapDataTransferHandler::OnDeviceData));
    d->Register(IAP_LINGO_GENERAL, 0x4A,
                IapHandler::Bind(this, &IapDataTransferHandler::OnDeviceNotification));
}

IapDataTransferHandler::~IapDataTransferHandler() {
    if (IapRefPtr<IapDispatcher> d = IapGetDispatcher()) d->Clear();
}

int IapDataTransferHandler::SendData(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> payload;
    // A null pointer or a zero length sends the command with an empty payload.
    if (bytes && length) payload.assign(bytes, bytes + length);
    return IapSendNew(IAP_LINGO_GENERAL, 0x42, "GeneralAccessoryDataTransfer-0x42", std::move(payload));
}

// The pointer is atomic, so it can be swapped while a handler runs on another thread. The listener
// is not owned and must outlive its use here.
void IapDataTransferHandler::SetListener(IapDataTransferCallback* listener) {
    if (listener) m_listener = listener;
}

void IapDataTransferHandler::OnOpenSession(IapRefPtr<IapMessage> m) {
    Acknowledge(*m, 0x3F);
    uint16_t session;
    if (!IapReadU16(*m, kPayload, &session)) {
        DebugPrintfA("###<IapDataTransfer::OnOpenSession> no session id\r\n");
        return;
    }
    m_listener.load()->onOpenDataSession(session);
}

void IapDataTransferHandler::OnCloseSession(IapRefPtr<IapMessage> m) {
    Acknowledge(*m, 0x40);
    uint16_t session;
    if (!IapReadU16(*m, kPayload, &session)) {
        DebugPrintfA("###<IapDataTransfer::OnCloseSession> no session id\r\n");
        return;
    }
    m_listener.load()->onCloseDataSession(session);
}

void IapDataTransferHandler::OnDeviceData(IapRefPtr<IapMessage> m) {
    Acknowledge(*m, 0x43);
    uint16_t session;
    if (!IapReadU16(*m, kPayload, &session)) {
        DebugPrintfA("###<IapDataTransfer::OnDeviceData> no session id\r\n");
        return;
    }
    // The id was read, so there are at least 4 bytes and the subtraction cannot wrap. Data 00 43
    // 00 05 AA BB reports 00 05 AA BB, length 4, session 5.
    const std::vector<uint8_t>& d = m->Data();
    m_listener.load()->onDataTransfer(d.data() + kPayload, d.size() - kPayload, session);
}

void IapDataTransferHandler::OnDeviceNotification(IapRefPtr<IapMessage>) {
    // Taken so that it reaches no other handler; not acknowledged.
}
