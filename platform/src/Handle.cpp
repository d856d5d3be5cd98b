/*
 * Maps handle values to shared kernel objects through one process-wide table guarded by its own
 * mutex. A handle encodes its slot index, and a closed slot goes on a free list, so a later handle
 * can have the same value. Lookup returns a shared_ptr, which keeps the object alive even if
 * another thread closes the handle meanwhile.
 */
#include "platform/detail/Handle.h"

#include <condition_variable>
#include <vector>

#include "platform/Kernel.h"

namespace plat {
namespace {

// Handle values start high enough that 0, small integers and INVALID_HANDLE_VALUE never collide,
// and step by 4 as kernel handles do.
constexpr uintptr_t kHandleBase = 0x10000;
constexpr uintptr_t kHandleStep = 4;

struct HandleTable {
    std::mutex lock;
    std::vector<std::shared_ptr<KernelObject>> slots;
    std::vector<size_t> freeSlots;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // never destroyed: handles may be closed at exit
    return *table;
}

bool SlotOf(HANDLE h, size_t* slot) {
    auto v = reinterpret_cast<uintptr_t>(h);
    // The base test comes first because the unsigned subtraction would wrap. 0x1000C gives 0xC / 4
    // = slot 3; 0x1000E is off the step and rejected.
    if (v < kHandleBase || (v - kHandleBase) % kHandleStep != 0) return false;
    *slot = (v - kHandleBase) / kHandleStep;
    return true;
}

} // namespace

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    size_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
        t.slots[slot] = std::move(object);
    } else {
        slot = t.slots.size();
        t.slots.push_back(std::move(object));
    }
    return reinterpret_cast<HANDLE>(kHandleBase + slot * kHandleStep);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
    size_t slot;
    if (SlotOf(h, &slot)) {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        if (slot < t.slots.size() && t.slots[slot]) return t.slots[slot];
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool ReleaseHandle(HANDLE h) {
    size_t slot;
    if (!SlotOf(h, &slot)) return false;
    std::shared_ptr<KernelObject> obj;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        if (slot >= t.slots.size() || !t.slots[slot]) return false;
        obj = std::move(t.slots[slot]);
        t.freeSlots.push_back(slot);
    }
    // Called without the table lock, so the object may use handles here without deadlocking. The
    // slot is already empty, so of two racing closes only one gets this far.
    obj->OnHandleClosed();
    return true; // obj is released outside the table lock
}

// Never destroyed, so it stays usable during exit.
std::mutex& WaitLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

} // namespace plat

BOOL CloseHandle(HANDLE hObject) {
    if (!plat::ReleaseHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
