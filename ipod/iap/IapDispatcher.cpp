/*
 * Finds the handler for an incoming message in one map guarded by a mutex. Registration stores a
 * handler under lingo, command and sub; Dispatch builds a key from the message with MakeKey, and
 * an entry matches only when the three parts agree. Sub is zero except for acknowledgements, where
 * it tells apart handlers that share one acknowledgement command.
 */
#include "ipod/iap/IapDispatcher.h"

void IapDispatcher::Add(IapDispatchKey key, IapHandler handler) {
    handler.key = key;
    std::lock_guard<std::mutex> g(m_lock);
    m_handlers.emplace(key, std::move(handler)); // an existing entry stays
}

void IapDispatcher::Remove(IapDispatchKey key) {
    std::lock_guard<std::mutex> g(m_lock);
    m_handlers.erase(key);
}

void IapDispatcher::Register(IapLingoId lingo, uint16_t command, IapHandler handler) {
    Add({lingo, command, 0}, std::move(handler));
}

void IapDispatcher::Unregister(IapLingoId lingo, uint16_t command) {
    Remove({lingo, command, 0});
}

// The acknowledgement arrives as General command 0x02, so the command it answers goes into sub.
void IapDispatcher::RegisterGeneralAck(uint16_t command, IapHandler handler) {
    Add({IAP_LINGO_GENERAL, 0x02, command}, std::move(handler));
}

void IapDispatcher::RegisterExtendedAck(uint16_t command, IapHandler handler) {
    Add({IAP_LINGO_EXTENDED, 0x0001, command}, std::move(handler));
}

void IapDispatcher::UnregisterExtendedAck(uint16_t command) {
    Remove({IAP_LINGO_EXTENDED, 0x0001, command});
}

void IapDispatcher::RegisterDisplayRemoteAck(uint16_t command, IapHandler handler) {
    Add({IAP_LINGO_DISPLAY_REMOTE, 0x00, command}, std::move(handler));
}

void IapDispatcher::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_handlers.clear();
}

size_t IapDispatcher::Size() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_handlers.size();
}

bool IapDispatcher::MakeKey(const IapMessage& message, IapDispatchKey* key) {
    key->lingo = message.Lingo();
    key->command = message.packet.command;
    key->sub = 0;
    if (key->lingo == IAP_LINGO_GENERAL && message.Command() == 0x02) {
        // Byte 2 is the status and byte 3 the acknowledged command: 00 02 00 38 gives sub 0x38.
        if (message.Data().size() < 4) return false;
        key->sub = message.Byte(3);
    } else if (key->lingo == IAP_LINGO_EXTENDED && message.Command() == 0x0001) {
        // With a two-byte command the status is byte 3 and the acknowledged command bytes 4 and 5:
        // 04 00 01 00 00 29 gives sub 0x29.
        if (message.Data().size() < 6) return false;
        // Extended command ids acknowledged here all lie below 0x100.
        key->sub = message.Byte(5);
    }
    return true;
}

bool IapDispatcher::Dispatch(const IapRefPtr<IapMessage>& message) {
    if (!message) return false;
    IapDispatchKey key;
    if (!MakeKey(*message, &key)) return false;
    std::function<void(IapRefPtr<IapMessage>)> call;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_handlers.find(key);
        if (it == m_handlers.end()) return false;
        // Copied because the entry may be erased once the lock is released, even by the handler
        // itself while it runs.
        call = it->second.call;
    }
    // Called outside the lock: handlers register and remove entries from inside their calls.
    call(message);
    return true;
}
