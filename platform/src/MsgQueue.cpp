// Point-to-point message queues. A read handle and a write handle of the same name share one
// queue. Queues are in-process: the program's own peers all live in this process so far; queues
// to other processes (POSIX mqueues) are not built yet.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "KernelInternal.h"
#include "platform/detail/Wait.h"

namespace plat::detail {
namespace {

struct Message {
    std::vector<uint8_t> bytes;
    DWORD flags = 0;
};

struct QueueCore {
    DWORD maxMessages = 0; // 0: no limit
    DWORD cbMaxMessage = 0;
    std::deque<Message> messages; // under WaitLock()
};

class QueueHandle : public Waitable {
public:
    QueueHandle(std::shared_ptr<QueueCore> q, bool read) : q_(std::move(q)), read_(read) {}
    // Read end: a message is readable. Write end: there is room for one.
    bool IsSignaledLocked() const override {
        if (read_) return !q_->messages.empty();
        return q_->maxMessages == 0 || q_->messages.size() < q_->maxMessages;
    }
    std::shared_ptr<QueueCore> q_;
    bool read_;
};

std::map<std::u16string, std::weak_ptr<QueueCore>>& Names() {
    static auto* names = new std::map<std::u16string, std::weak_ptr<QueueCore>>;
    return *names;
}

bool ValidOptions(const MSGQUEUEOPTIONS* o) {
    return o && o->dwSize >= sizeof(MSGQUEUEOPTIONS);
}

// Waits (under lk) until h is signalled or the deadline passes; false with last error on failure.
bool WaitForEnd(std::unique_lock<std::mutex>& lk, const std::shared_ptr<QueueHandle>& h, uint64_t deadline) {
    uint64_t now = plat::NowMs();
    DWORD timeout = deadline == kNever ? INFINITE : (deadline > now ? static_cast<DWORD>(deadline - now) : 0);
    std::shared_ptr<Waitable> w = h;
    DWORD r = WaitForWaitablesLocked(lk, &w, 1, false, timeout);
    if (r == WAIT_OBJECT_0) return true;
    SetLastError(r == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED);
    return false;
}

} // namespace
} // namespace plat::detail

using namespace plat;
using namespace plat::detail;

HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
    if (!ValidOptions(lpOptions) || lpOptions->cbMaxMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<QueueCore> q;
    bool existed = false;
    {
        std::lock_guard<std::mutex> g(WaitLock());
        if (lpszName && *lpszName) {
            auto& names = Names();
            for (auto it = names.begin(); it != names.end();)
                it = it->second.expired() ? names.erase(it) : std::next(it);
            auto& slot = names[lpszName];
            q = slot.lock();
            existed = q != nullptr;
            if (!q) {
                q = std::make_shared<QueueCore>();
                slot = q;
            }
        } else {
            q = std::make_shared<QueueCore>();
        }
        if (!existed) {
            q->maxMessages = lpOptions->dwMaxMessages;
            q->cbMaxMessage = lpOptions->cbMaxMessage;
        }
    }
    HANDLE h = NewHandle(std::make_shared<QueueHandle>(q, lpOptions->bReadAccess != FALSE));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenMsgQueue(HANDLE, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    if (!ValidOptions(lpOptions)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto h = LookupHandleAs<QueueHandle>(hMsgQ);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return NewHandle(std::make_shared<QueueHandle>(h->q_, lpOptions->bReadAccess != FALSE));
}

BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                  DWORD dwTimeout, DWORD* pdwFlags) {
    auto h = LookupHandleAs<QueueHandle>(hMsgQ);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!h->read_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!lpBuffer || !lpNumberOfBytesRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t deadline = DeadlineAfter(dwTimeout);
    std::unique_lock<std::mutex> lk(WaitLock());
    while (h->q_->messages.empty()) {
        if (!WaitForEnd(lk, h, deadline)) return FALSE;
    }
    Message& m = h->q_->messages.front();
    if (m.bytes.size() > cbBufferSize) {
        // The message stays queued for a reader with room for it.
        *lpNumberOfBytesRead = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!m.bytes.empty()) std::memcpy(lpBuffer, m.bytes.data(), m.bytes.size());
    *lpNumberOfBytesRead = static_cast<DWORD>(m.bytes.size());
    if (pdwFlags) *pdwFlags = m.flags;
    h->q_->messages.pop_front();
    NotifyWaitersLocked(); // room for a waiting writer
    return TRUE;
}

BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags) {
    auto h = LookupHandleAs<QueueHandle>(hMsgQ);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (h->read_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!lpBuffer && cbDataSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (cbDataSize > h->q_->cbMaxMessage) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    uint64_t deadline = DeadlineAfter(dwTimeout);
    std::unique_lock<std::mutex> lk(WaitLock());
    while (!h->IsSignaledLocked()) {
        if (!WaitForEnd(lk, h, deadline)) return FALSE;
    }
    Message m;
    auto* p = static_cast<const uint8_t*>(lpBuffer);
    m.bytes.assign(p, p + cbDataSize);
    m.flags = dwFlags;
    h->q_->messages.push_back(std::move(m));
    NotifyWaitersLocked();
    return TRUE;
}

BOOL CloseMsgQueue(HANDLE hMsgQ) {
    if (!LookupHandleAs<QueueHandle>(hMsgQ)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(hMsgQ);
}
