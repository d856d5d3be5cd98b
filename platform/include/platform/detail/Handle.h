// Inside the platform layer: the handle table and the waitable-object protocol shared by every
// kind of kernel handle (events, semaphores, threads, processes, files, drivers, mappings, queues).
#pragma once

#include <memory>
#include <mutex>

#include "platform/Types.h"

namespace plat {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called by CloseHandle when the handle is closed (the object may live on while others hold it).
    virtual void OnHandleClosed() {}
};

// Registers an object and gives it a new handle value. Handles are small table indexes, never
// pointers, so a stale or forged handle is found out (ERROR_INVALID_HANDLE) instead of crashing.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (and last error ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
// Removes the handle from the table; false when it was not there.
bool ReleaseHandle(HANDLE h);

// Every object that WaitForSingleObject/WaitForMultipleObjects accept. All signal state is read and
// changed under WaitLock(); whoever changes it calls NotifyWaitersLocked() while holding the lock.
class Waitable : public KernelObject {
public:
    // Is the object signalled now?
    virtual bool IsSignaledLocked() const = 0;
    // Take the signal as a satisfied wait does (auto-reset event resets, semaphore count - 1).
    virtual void ConsumeLocked() {}
    // For objects whose state depends on who waits (a mutex its owner may take again).
    virtual bool IsSignaledForLocked(DWORD threadId) const { return IsSignaledLocked(); }
    virtual void ConsumeForLocked(DWORD threadId) { ConsumeLocked(); }
};
std::mutex& WaitLock();
void NotifyWaitersLocked();

} // namespace plat
