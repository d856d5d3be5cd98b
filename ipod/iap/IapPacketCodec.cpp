/*
 * Carries iAP packets between the reader and the dispatcher of one connection. An outgoing command
 * is framed under a lock and written through the reader; incoming bytes run through the frame
 * scanner until a packet is complete, lose their transaction id, become a message and are
 * dispatched on the receive thread. One codec is held for the whole process behind g_codecLock,
 * and the free send functions go through it. The reader has to be set before IapStartReceiver,
 * because a receive without one fails at once and ends the thread.
 */
#include "ipod/iap/IapPacketCodec.h"

#include "platform/Log.h"

namespace {

std::mutex g_codecLock;
IapRefPtr<IapPacketCodec> g_codec;
std::atomic<bool> g_receiving{false};
HANDLE g_hReceiveThread = nullptr;

} // namespace

IapPacketCodec::IapPacketCodec(IapRefPtr<IapDispatcher> dispatcher) : m_dispatcher(std::move(dispatcher)) {}

void IapPacketCodec::SetReader(IapRefPtr<IapReader> reader) {
    m_reader = std::move(reader);
}

void IapPacketCodec::Close() {
    if (m_reader) m_reader->Close();
}

void IapPacketCodec::SetTransactionIdsInUse(bool on) {
    if (m_bTransactionIds.exchange(on) != on)
        DebugPrintfA("###<IapPacketCodec::SetTransactionIdsInUse> transaction ids %s\r\n", on ? "on" : "off");
}

int IapPacketCodec::Send(const IapCommand& command) {
    const IapPacket& p = command.packet;
    std::lock_guard<std::mutex> g(m_sendLock);
    WriteFrame(IapBuildFrame(p.lingo, p.command.Value(), m_bTransactionIds, p.transactionId, p.data.data(),
                             p.data.size()));
    return 1;
}

int IapPacketCodec::WriteFrame(const std::vector<uint8_t>& bytes) {
    if (m_reader) m_reader->Write(bytes, bytes.size()); // the result is not examined
    return 1;
}

int IapPacketCodec::ReceivePacket(std::vector<uint8_t>& packet) {
    if (!m_reader) return 0;
    std::vector<uint8_t> bytes;
    for (;;) {
        // The scanner asks for one byte while syncing and the whole body at once.
        if (!m_reader->ReadBytes(bytes, m_scanner.Need())) {
            // A partly collected frame must not be joined to bytes that arrive after the failed
            // read.
            m_scanner.Reset();
            return 0;
        }
        size_t pos = 0;
        // Feed may take only part of the bytes; used moves pos on and the rest is offered again.
        while (pos < bytes.size()) {
            size_t used = 0;
            const auto r = m_scanner.Feed(bytes.data() + pos, bytes.size() - pos, &used, &packet);
            pos += used;
            if (r == IapFrameScanner::Result::Packet) return 1;
        }
    }
}

uint16_t IapPacketCodec::StripTransactionId(std::vector<uint8_t>& packet) {
    bool on = m_bTransactionIds;
    const uint16_t id = IapStripTransactionId(packet, &on);
    // The rule works on a local copy of the flag. Only a change to off is stored, so a received
    // packet cannot turn ids back on.
    if (!on) SetTransactionIdsInUse(false);
    return id;
}

void IapStartReceiver(IapRefPtr<IapPacketCodec> codec) {
    IapJoinReceiver(); // the previous connection's thread ended with its transport
    {
        // The codec is stored before the thread is created, because the thread fetches it from
        // here when it starts.
        std::lock_guard<std::mutex> g(g_codecLock);
        g_codec = std::move(codec);
    }
    // Set before CreateThread: set afterwards, it could overwrite the false of a thread that has
    // already ended.
    g_receiving = true;
    HANDLE h = CreateThread(nullptr, 0, IapReceiveThread, nullptr, 0, nullptr);
    if (!h) g_receiving = false;
    std::lock_guard<std::mutex> g(g_codecLock);
    g_hReceiveThread = h;
}

void IapSetCodec(IapRefPtr<IapPacketCodec> codec) {
    std::lock_guard<std::mutex> g(g_codecLock);
    g_codec = std::move(codec);
}

IapRefPtr<IapPacketCodec> IapGetCodec() {
    std::lock_guard<std::mutex> g(g_codecLock);
    return g_codec;
}

IapRefPtr<IapDispatcher> IapGetDispatcher() {
    IapRefPtr<IapPacketCodec> codec = IapGetCodec();
    return codec ? codec->GetDispatcher() : IapRefPtr<IapDispatcher>();
}

int IapSendCommand(const IapCommand& command) {
    IapRefPtr<IapPacketCodec> codec = IapGetCodec();
    return codec ? codec->Send(command) : 0;
}

int IapSendNew(IapLingoId lingo, uint16_t command, const char* name, std::vector<uint8_t> payload) {
    IapRefPtr<IapCommand> c(new IapCommand(lingo, command, name));
    c->packet.data = std::move(payload);
    return IapSendCommand(*c);
}

int IapSendAnswer(IapLingoId lingo, uint16_t command, const char* name, std::vector<uint8_t> payload,
                  uint16_t tid) {
    IapRefPtr<IapCommand> c(new IapCommand(lingo, command, name));
    c->packet.transactionId = tid;
    c->packet.data = std::move(payload);
    return IapSendCommand(*c);
}

bool IapIsReceiving() {
    return g_receiving;
}

void IapJoinReceiver() {
    HANDLE h;
    {
        // Taking the handle out under the lock lets only one caller wait on it and close it. The
        // wait itself is outside the lock, since the receive thread needs the same lock in
        // IapGetCodec.
        std::lock_guard<std::mutex> g(g_codecLock);
        h = g_hReceiveThread;
        g_hReceiveThread = nullptr;
    }
    if (!h) return;
    // Calling this on the receive thread would wait for itself forever.
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

DWORD IapReceiveThread(LPVOID) {
    g_receiving = true;
    IapRefPtr<IapPacketCodec> codec = IapGetCodec();
    std::vector<uint8_t> packet;
    while (codec && codec->ReceivePacket(packet)) {
        const uint16_t id = codec->StripTransactionId(packet);
        // The id is stripped before parsing and put back as a field below, so payload offsets are
        // the same with and without ids.
        IapRefPtr<IapMessage> message = IapMessage::FromPacket(packet);
        if (!message) continue; // too short for its lingo's command field
        message->packet.transactionId = id;
        if (IapRefPtr<IapDispatcher> d = codec->GetDispatcher()) d->Dispatch(message);
    }
    // The session is over: its registry lets go of the handlers, so nothing of it can call into
    // them once they are released.
    if (codec)
        if (IapRefPtr<IapDispatcher> d = codec->GetDispatcher()) d->Clear();
    g_receiving = false;
    return 0;
}
