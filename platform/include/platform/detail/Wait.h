// Inside the platform layer: waiting on Waitable objects directly (for objects that have no handle
// of their own, such as a thread's window-message queue), under the one clock.
#pragma once

#include <memory>
#include <mutex>

#include "platform/detail/Handle.h"

namespace plat {

// Same results as WaitForMultipleObjects: WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED when
// the calling thread was asked to stop. n may be 0 (then it is a plain timed wait).
DWORD WaitForWaitables(const std::shared_ptr<Waitable>* objects, DWORD n, bool waitAll, DWORD timeoutMs);
// The same with WaitLock() already held through lk (check state and wait without a gap).
DWORD WaitForWaitablesLocked(std::unique_lock<std::mutex>& lk, const std::shared_ptr<Waitable>* objects,
                             DWORD n, bool waitAll, DWORD timeoutMs);

} // namespace plat
