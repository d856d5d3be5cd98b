// The handler registry of one connection: each incoming message goes to at most one handler,
// chosen by lingo, command and, for acknowledgements, the acknowledged command.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "ipod/iap/IapMessage.h"

struct IapDispatchKey {
    uint8_t lingo = 0;
    IapCommandId command;
    IapCommandId sub;
    friend bool operator<(const IapDispatchKey& a, const IapDispatchKey& b) {
        if (a.lingo != b.lingo) return a.lingo < b.lingo;
        if (!(a.command == b.command)) return a.command < b.command;
        return a.sub < b.sub;
    }
};

// A bound handler: an object and one of its member functions taking the message.
struct IapHandler {
    IapDispatchKey key;
    std::function<void(IapRefPtr<IapMessage>)> call;

    template <class T> static IapHandler Bind(T* object, void (T::*fn)(IapRefPtr<IapMessage>)) {
        IapHandler h;
        h.call = [object, fn](IapRefPtr<IapMessage> m) { (object->*fn)(std::move(m)); };
        return h;
    }
};

class IapDispatcher : public IapRefCounted {
  public:
    // Adding keeps the first entry of a key; removing an absent key does nothing.
    void Register(IapLingoId lingo, uint16_t command, IapHandler handler);
    void Unregister(IapLingoId lingo, uint16_t command);
    void RegisterGeneralAck(uint16_t command, IapHandler handler);
    void RegisterExtendedAck(uint16_t command, IapHandler handler);
    void UnregisterExtendedAck(uint16_t command);
    void RegisterDisplayRemoteAck(uint16_t command, IapHandler handler);
    void Clear();
    // Calls the handler of the message's key on this thread; a message without one is dropped.
    // False when no handler took it.
    bool Dispatch(const IapRefPtr<IapMessage>& message);

    // False for an acknowledgement too short to name the command it acknowledges.
    static bool MakeKey(const IapMessage& message, IapDispatchKey* key);
    size_t Size() const;

  private:
    void Add(IapDispatchKey key, IapHandler handler);
    void Remove(IapDispatchKey key);

    // Handlers register from the UI thread while the receive thread looks keys up.
    mutable std::mutex m_lock;
    std::map<IapDispatchKey, IapHandler> m_handlers;
};
