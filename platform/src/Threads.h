// Thread objects inside the platform layer (the timer thread is one without a handle).
#pragma once

#include "KernelInternal.h"

namespace plat::detail {

class ThreadObject : public Waitable {
public:
    ~ThreadObject() override;
    bool IsSignaledLocked() const override;

    ThreadCtx ctx_;
    LPTHREAD_START_ROUTINE start_ = nullptr;
    LPVOID param_ = nullptr;
    bool finished_ = false; // under WaitLock()
    bool terminated_ = false;
    DWORD terminateCode_ = 0;
    DWORD exitCode_ = STILL_ACTIVE;
};

// Starts a counted, detached thread running start(param); null when the system refused.
std::shared_ptr<ThreadObject> StartThread(LPTHREAD_START_ROUTINE start, LPVOID param, bool suspended);

} // namespace plat::detail
