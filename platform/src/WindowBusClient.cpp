// The window bus client: one record out, its reply back, waits on the platform clock.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/WindowBus.h"

namespace plat {
namespace {

// A poll slice while the answer's deadline (possibly on the virtual clock) is pending.
constexpr int kSliceMs = 5;
// Beyond the program's own wait for a handler: the time its handler may run.
constexpr DWORD kReplyGraceMs = 5000;
// Deliveries kept while a call waits; a flood beyond this is dropped.
constexpr size_t kMaxQueuedDeliveries = 256;

// A null argument leaves its flag clear, while an empty string sets the flag with an empty text,
// so the receiver can tell "not given" from "given as empty".
void SetTarget(bus::Record* r, LPCWSTR className, LPCWSTR title) {
    if (className) {
        r->flags |= bus::kClassGiven;
        r->className = className;
    }
    if (title) {
        r->flags |= bus::kTitleGiven;
        r->title = title;
    }
}

} // namespace

BusClient::~BusClient() {
    Close();
}

bool BusClient::Connect(const std::string& socketPath) {
    // An existing connection is dropped first, even when the new path turns out to be too long or
    // the connect fails.
    Close();
    sockaddr_un addr{};
    // The path must be shorter than sun_path: addr starts zeroed, so at least one byte after the
    // copied path stays 0 and ends it.
    if (socketPath.size() >= sizeof(addr.sun_path)) return false;
    // A sequenced packet socket keeps message boundaries: one send arrives as one recv, which is
    // why ReadOne can decode each packet as a whole record.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool BusClient::ConnectUnit(const std::string& unitDir) {
    return Connect(WindowBusPath(unitDir));
}

void BusClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Returns false in two different states: after a timeout the connection stays open for further
// calls, after a send or receive error it is closed. reply is written only on success.
bool BusClient::Transact(bus::Record request, bus::Record* reply, DWORD waitMs) {
    if (m_fd < 0) return false;
    // The number ties the answer to this call; the reply loop below accepts no other.
    request.seq = ++m_seq;
    std::vector<uint8_t> bytes;
    if (!bus::EncodeRecord(request, &bytes)) return false;
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return here instead of a SIGPIPE that
        // would end the process.
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(bytes.size())) break;
        if (n < 0 && errno == EINTR) continue;
        Close();
        return false;
    }
    const uint64_t deadline = NowMs() + waitMs;
    for (;;) {
        bus::Record r;
        int got = ReadOne(&r, deadline);
        if (got == 0) return false;
        if (got < 0) break;
        // Deliveries share the socket with replies, so one may arrive ahead of the answer. It is
        // kept for WaitDelivery rather than lost.
        if (r.kind == bus::kDeliver) {
            if (m_delivered.size() < kMaxQueuedDeliveries) m_delivered.push_back(std::move(r));
            continue;
        }
        // A late answer to an earlier call that gave up is skipped.
        if (r.kind == bus::kReply && r.seq == request.seq) {
            *reply = std::move(r);
            return true;
        }
    }
    Close();
    return false;
}

// Returns 1 with a decoded record, 0 when the deadline passed, -1 when the connection failed. The
// deadline is looked at only after a poll that found nothing, so a record that has already arrived
// is still returned after it.
int BusClient::ReadOne(bus::Record* record, uint64_t deadline) {
    // The spare byte lets a packet longer than kMaxRecord show up as too long instead of being cut
    // to exactly the permitted size.
    std::vector<uint8_t> buf(bus::kMaxRecord + 1);
    for (;;) {
        pollfd fd{m_fd, POLLIN, 0};
        int rc;
        {
            ExternalWaitScope blocked;
            // The wait is cut into slices because poll counts real time while the deadline is
            // compared with NowMs(), which may move differently.
            rc = ::poll(&fd, 1, kSliceMs);
        }
        if (rc < 0 && errno != EINTR) return -1;
        if (rc > 0) {
            ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A result of 0 is taken as the peer having closed its end.
            if (n <= 0) return -1;
            if (bus::DecodeRecord(buf.data(), static_cast<size_t>(n), record, nullptr)) return 1;
            // A packet that does not decode is dropped and reading goes on; it does not end the
            // connection.
            continue;
        }
        if (NowMs() >= deadline) return 0;
    }
}

uint64_t BusClient::RegisterWindow(LPCWSTR className, LPCWSTR title) {
    if (!className || !*className) return 0;
    bus::Record r;
    r.kind = bus::kRegisterWindow;
    SetTarget(&r, className, title);
    bus::Record reply;
    return Call(std::move(r), kReplyGraceMs, &reply) ? reply.window : 0;
}

bool BusClient::UnregisterWindow(uint64_t window) {
    bus::Record r;
    r.kind = bus::kUnregisterWindow;
    r.window = window;
    bus::Record reply;
    return Call(std::move(r), kReplyGraceMs, &reply);
}

bool BusClient::WaitDelivery(bus::Record* delivered, DWORD waitMs) {
    // Kept deliveries come first, in arrival order, and before the descriptor is checked, so they
    // can still be fetched after the connection has closed.
    if (!m_delivered.empty()) {
        *delivered = std::move(m_delivered.front());
        m_delivered.pop_front();
        return true;
    }
    if (m_fd < 0) return false;
    const uint64_t deadline = NowMs() + waitMs;
    for (;;) {
        bus::Record r;
        int got = ReadOne(&r, deadline);
        if (got == 0) return false;
        if (got < 0) {
            Close();
            return false;
        }
        // Any other kind read here is discarded. No call is waiting at this point, so a reply can
        // only belong to one that gave up.
        if (r.kind == bus::kDeliver) {
            *delivered = std::move(r);
            return true;
        }
    }
}

bool BusClient::Call(bus::Record request, DWORD waitMs, bus::Record* reply) {
    // Set before the exchange, so a transport failure or timeout reports kFailed and not the
    // status of an earlier call.
    m_lastStatus = bus::kFailed;
    if (!Transact(std::move(request), reply, waitMs)) return false;
    m_lastStatus = reply->status;
    return reply->status == bus::kOk;
}

uint64_t BusClient::FindWindow(LPCWSTR className, LPCWSTR title) {
    bus::Record r;
    r.kind = bus::kFindWindow;
    SetTarget(&r, className, title);
    bus::Record reply;
    return Call(std::move(r), kReplyGraceMs, &reply) ? reply.window : 0;
}

uint64_t BusClient::FindChildWindow(uint64_t parent, LPCWSTR className, LPCWSTR title) {
    bus::Record r;
    r.kind = bus::kFindChild;
    r.window = parent;
    SetTarget(&r, className, title);
    bus::Record reply;
    return Call(std::move(r), kReplyGraceMs, &reply) ? reply.window : 0;
}

bool BusClient::PostMessage(uint64_t window, UINT message, uint64_t wParam, uint64_t lParam) {
    bus::Record r;
    r.kind = bus::kPost;
    r.flags = bus::kToWindow;
    r.window = window;
    r.message = message;
    r.wParam = wParam;
    r.lParam = lParam;
    bus::Record reply;
    return Call(std::move(r), kReplyGraceMs, &reply);
}

bool BusClient::PostRegisteredMessage(uint64_t window, LPCWSTR name, uint64_t wParam, uint64_t lParam) {
    bus::Record r;
    r.kind = bus::kPost;
    r.flags = bus::kToWindow | bus::kByName;
    r.window = window;
    // A null name travels as an empty text, since a u16string cannot be built from a null pointer.
    r.name = name ? name : u"";
    r.wParam = wParam;
    r.lParam = lParam;
    bus::Record reply;
    return Call(std::move(r), kReplyGraceMs, &reply);
}

bool BusClient::SendRegisteredMessage(uint64_t window, LPCWSTR name, uint64_t wParam, uint64_t lParam,
                                      DWORD timeoutMs, int64_t* result) {
    bus::Record r;
    r.kind = bus::kSend;
    r.flags = bus::kToWindow | bus::kByName;
    r.window = window;
    r.name = name ? name : u"";
    r.wParam = wParam;
    r.lParam = lParam;
    r.timeoutMs = timeoutMs;
    bus::Record reply;
    // The clamp comes before the addition: INFINITE (0xFFFFFFFF) plus 5000 would wrap to 4999. A
    // timeoutMs of 1000, if within the maximum, waits 6000 ms for the reply.
    bool ok = Call(std::move(r), std::min(timeoutMs, bus::kMaxSendTimeoutMs) + kReplyGraceMs, &reply);
    // The handler's result comes back in the reply's lParam. On failure *result keeps the caller's
    // value.
    if (ok && result) *result = static_cast<int64_t>(reply.lParam);
    return ok;
}

bool BusClient::SendMessage(uint64_t window, UINT message, uint64_t wParam, uint64_t lParam, DWORD timeoutMs,
                            int64_t* result) {
    bus::Record r;
    r.kind = bus::kSend;
    r.flags = bus::kToWindow;
    r.window = window;
    r.message = message;
    r.wParam = wParam;
    r.lParam = lParam;
    r.timeoutMs = timeoutMs;
    bus::Record reply;
    // As in SendRegisteredMessage, the reply is awaited longer than the handler's start, so that
    // the bus can still report its own timeout.
    bool ok = Call(std::move(r), std::min(timeoutMs, bus::kMaxSendTimeoutMs) + kReplyGraceMs, &reply);
    if (ok && result) *result = static_cast<int64_t>(reply.lParam);
    return ok;
}

bool BusClient::SendCopyData(uint64_t window, uint64_t dwData, const void* data, size_t size, DWORD timeoutMs,
                             int64_t* result) {
    // A null pointer is accepted only with size 0; the limit is checked here, before any bytes are
    // copied.
    if (size > bus::kMaxCopyData || (size && !data)) return false;
    bus::Record r;
    r.kind = bus::kCopyData;
    r.flags = bus::kToWindow;
    r.window = window;
    r.dwData = dwData;
    r.timeoutMs = timeoutMs;
    const auto* p = static_cast<const uint8_t*>(data);
    r.data.assign(p, p + size);
    bus::Record reply;
    bool ok = Call(std::move(r), std::min(timeoutMs, bus::kMaxSendTimeoutMs) + kReplyGraceMs, &reply);
    if (ok && result) *result = static_cast<int64_t>(reply.lParam);
    return ok;
}

} // namespace plat
