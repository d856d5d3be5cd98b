// Point-to-point message queues. A read handle and a write handle of the same name share one
// queue in the process. A named queue is also reachable from other processes of this user over a
// POSIX message queue of a name derived like shared memory's: a write with no reader in this
// process goes there, and while this process holds a read end a pump thread moves what arrives
// there into the local queue.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mqueue.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "KernelInternal.h"
#include "Threads.h"
#include "platform/detail/FileMapping.h"
#include "platform/detail/Wait.h"

namespace plat::detail {
namespace {

constexpr size_t kHeader = sizeof(DWORD);     // the message flags travel before the bytes
constexpr long kDefaultSystemQueueDepth = 10; // what an ordinary user may ask the system for

struct Message {
    std::vector<uint8_t> bytes;
    DWORD flags = 0;
};

struct Pump;

struct QueueCore {
    ~QueueCore() {
        if (mq != static_cast<mqd_t>(-1)) mq_close(mq);
        if (createdMq) mq_unlink(mqName.c_str());
    }
    DWORD maxMessages = 0; // 0: no limit
    DWORD cbMaxMessage = 0;
    std::deque<Message> messages; // under WaitLock()
    int localReaders = 0;         // under WaitLock()
    std::string mqName;           // empty: this process only
    mqd_t mq = static_cast<mqd_t>(-1);
    long mqMsgSize = 0;
    bool createdMq = false;
    std::shared_ptr<Pump> pump; // under WaitLock(); runs while localReaders > 0
};

struct Pump {
    std::weak_ptr<QueueCore> core;
    std::string mqName;
    bool stop = false; // under WaitLock()
};

class QueueHandle : public Waitable {
public:
    QueueHandle(std::shared_ptr<QueueCore> q, bool read) : q_(std::move(q)), read_(read) {}
    // Read end: a message is readable. Write end: there is room for one.
    bool IsSignaledLocked() const override {
        if (read_) return !q_->messages.empty();
        return q_->maxMessages == 0 || q_->messages.size() < q_->maxMessages;
    }
    void OnHandleClosed() override;
    std::shared_ptr<QueueCore> q_;
    bool read_;
};

void QueueHandle::OnHandleClosed() {
    if (!read_) return;
    std::lock_guard<std::mutex> g(WaitLock());
    if (--q_->localReaders == 0 && q_->pump) {
        q_->pump->stop = true;
        q_->pump.reset();
    }
}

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

long SystemMessageCap() {
    static const long cap = [] {
        long v = 8192;
        if (FILE* f = std::fopen("/proc/sys/fs/mqueue/msgsize_max", "re")) {
            if (std::fscanf(f, "%ld", &v) != 1 || v < static_cast<long>(kHeader) + 1) v = 8192;
            std::fclose(f);
        }
        return v;
    }();
    return cap;
}

// Opens (or creates) the system queue of a named queue. Without one (name too long, limits of
// the system) the queue stays in this process.
void OpenSystemQueue(QueueCore& q, const std::u16string& name) {
    std::string mqName = MsgQueueSystemName(name);
    if (mqName.size() > 250) return;
    mq_attr attr{};
    // The system caps a message (fs.mqueue.msgsize_max, 8192 by default): a larger queue still
    // reaches other processes, with messages up to the cap (a longer one is refused to its writer).
    attr.mq_msgsize = std::min<long>(static_cast<long>(q.cbMaxMessage + kHeader), SystemMessageCap());
    long depths[] = {q.maxMessages ? static_cast<long>(q.maxMessages) : 64, kDefaultSystemQueueDepth};
    mqd_t mq = static_cast<mqd_t>(-1);
    bool created = false;
    for (long depth : depths) {
        attr.mq_maxmsg = std::min<long>(depth, 1024);
        mq = mq_open(mqName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600, &attr);
        if (mq != static_cast<mqd_t>(-1)) {
            created = true;
            break;
        }
        if (errno == EEXIST) {
            mq = mq_open(mqName.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            break;
        }
        if (errno != EINVAL) break;
    }
    if (mq == static_cast<mqd_t>(-1)) return;
    struct stat st {};
    mq_attr actual{};
    // Someone else's queue is never trusted.
    if (fstat(mq, &st) != 0 || st.st_uid != geteuid() || mq_getattr(mq, &actual) != 0 ||
        actual.mq_msgsize < static_cast<long>(kHeader)) {
        mq_close(mq);
        if (created) mq_unlink(mqName.c_str());
        return;
    }
    // Our own queue left open to others (made by a process with a wide umask) is narrowed to its
    // owner before anything is read from it or written to it.
    if ((st.st_mode & 077) != 0 && fchmod(mq, 0600) != 0) {
        mq_close(mq);
        return;
    }
    q.mq = mq;
    q.mqName = mqName;
    q.mqMsgSize = actual.mq_msgsize;
    q.createdMq = created;
}

// Moves messages from the system queue into the local one while this process has a reader.
DWORD PumpMain(LPVOID arg) {
    std::shared_ptr<Pump> pump(*static_cast<std::shared_ptr<Pump>*>(arg));
    delete static_cast<std::shared_ptr<Pump>*>(arg);
    mqd_t mq = mq_open(pump->mqName.c_str(), O_RDONLY | O_CLOEXEC);
    if (mq == static_cast<mqd_t>(-1)) return 1;
    mq_attr attr{};
    mq_getattr(mq, &attr);
    std::vector<uint8_t> buf(static_cast<size_t>(attr.mq_msgsize > 0 ? attr.mq_msgsize : 1));
    for (;;) {
        ssize_t n;
        {
            std::lock_guard<std::mutex> g(WaitLock());
            if (pump->stop) break;
        }
        {
            plat::ExternalWaitScope blocked;
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until); // the system queue's own clock; a stop check
            until.tv_nsec += 100 * 1000000L;
            if (until.tv_nsec >= 1000000000L) {
                ++until.tv_sec;
                until.tv_nsec -= 1000000000L;
            }
            n = mq_timedreceive(mq, reinterpret_cast<char*>(buf.data()), buf.size(), nullptr, &until);
        }
        if (n < 0) continue;
        auto core = pump->core.lock();
        if (!core) break;
        // From another process: checked against its real length and our limit, else dropped.
        if (static_cast<size_t>(n) < kHeader || static_cast<size_t>(n) - kHeader > core->cbMaxMessage)
            continue;
        Message m;
        std::memcpy(&m.flags, buf.data(), kHeader);
        m.bytes.assign(buf.begin() + kHeader, buf.begin() + n);
        std::unique_lock<std::mutex> lk(WaitLock());
        auto room = std::make_shared<QueueHandle>(core, false);
        while (!room->IsSignaledLocked() && !pump->stop) {
            std::shared_ptr<Waitable> w = room;
            WaitForWaitablesLocked(lk, &w, 1, false, 100);
        }
        core->messages.push_back(std::move(m));
        NotifyWaitersLocked();
    }
    mq_close(mq);
    return 0;
}

// Sends to the system queue, waiting for room up to the deadline (the other process frees it,
// so there is nothing here to wait on but the clock).
BOOL SendToSystemQueue(QueueCore& q, const void* data, DWORD size, uint64_t deadline, DWORD flags) {
    if (static_cast<long>(size + kHeader) > q.mqMsgSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::vector<char> msg(size + kHeader);
    std::memcpy(msg.data(), &flags, kHeader);
    if (size) std::memcpy(msg.data() + kHeader, data, size);
    for (;;) {
        if (mq_send(q.mq, msg.data(), msg.size(), 0) == 0) return TRUE;
        if (errno != EAGAIN) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        uint64_t now = plat::NowMs();
        if (now >= deadline) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        Sleep(static_cast<DWORD>(std::min<uint64_t>(deadline - now, 5)));
        if (plat::ThreadStopRequested()) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
    }
}

} // namespace

std::string MsgQueueSystemName(const std::u16string& name) {
    std::string n = SharedMemoryName(name);
    return "/mirevo_q" + n.substr(std::strlen("/mirevo"));
}

} // namespace plat::detail

using namespace plat;
using namespace plat::detail;

namespace {

// A new handle for one end; the first read end starts the pump of a queue other processes reach.
HANDLE NewEnd(const std::shared_ptr<QueueCore>& q, bool read) {
    std::shared_ptr<Pump> start;
    {
        std::lock_guard<std::mutex> g(WaitLock());
        if (read && ++q->localReaders == 1 && !q->mqName.empty()) {
            q->pump = std::make_shared<Pump>();
            q->pump->core = q;
            q->pump->mqName = q->mqName;
            start = q->pump;
        }
    }
    if (start) {
        auto* arg = new std::shared_ptr<Pump>(start);
        if (!StartThread(&PumpMain, arg, false)) delete arg; // then it stays a local queue
    }
    return NewHandle(std::make_shared<QueueHandle>(q, read));
}

} // namespace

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
            if (lpszName && *lpszName) OpenSystemQueue(*q, lpszName);
        }
    }
    HANDLE h = NewEnd(q, lpOptions->bReadAccess != FALSE);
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
    return NewEnd(h->q_, lpOptions->bReadAccess != FALSE);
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
    if (h->q_->localReaders == 0 && !h->q_->mqName.empty()) {
        lk.unlock(); // the reader is in another process
        return SendToSystemQueue(*h->q_, lpBuffer, cbDataSize, deadline, dwFlags);
    }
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
