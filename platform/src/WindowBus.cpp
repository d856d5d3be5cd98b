// The window bus server: a Unix seqpacket socket, one bus thread accepting peers of this user and
// one thread per connection that turns records into posted or sent messages of this process.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "WindowInternal.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "platform/WindowBus.h"

namespace plat {

// The uid must match exactly, so with ownUid 1000 a root peer (uid 0) is refused too. A pid of 0
// is what the kernel reports for a peer whose process is not visible in this pid namespace, and it
// is refused as well.
bool BusPeerAllowed(const BusPeerCredential& peer, uint32_t ownUid) {
    return peer.pid > 0 && peer.uid == ownUid;
}

DWORD GetBusSenderPid() {
    return win::CurrentPeerPid();
}

// An empty directory gives "./windowbus.sock", which depends on the working directory; "/run/a"
// gives "/run/a/windowbus.sock".
std::string WindowBusPath(const std::string& unitDir) {
    return (unitDir.empty() ? std::string(".") : unitDir) + "/windowbus.sock";
}

namespace {

constexpr size_t kMaxConnections = 16;
constexpr size_t kMaxRemoteWindows = 8; // windows one client program may make known

// This is a plain conversion with no check. A token read from a record must still pass IsWindow or
// be found in the connection's own list before it is used.
HWND ToHwnd(uint64_t token) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(token));
}

uint64_t ToToken(HWND h) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
}

// Keeps "not given" apart from "given but empty": the flag decides, not the length of the string.
// The pointer is valid only as long as the record that holds s.
const WCHAR* OrNull(bool given, const std::u16string& s) {
    return given ? s.c_str() : nullptr;
}

// What a WM_COPYDATA handler's lParam points at: the bus's own copy of the bytes.
struct CopyPayload {
    // cds.lpData points into bytes, so the vector must not change once cds has been filled.
    COPYDATASTRUCT cds{};
    std::vector<uint8_t> bytes;
};

// A peer that does not read its replies loses its connection instead of stalling the bus.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    for (;;) {
        // A seqpacket send passes on a whole record or nothing, so there is no partial write to
        // resume. MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE, and
        // MSG_DONTWAIT turns a full socket buffer into an immediate failure.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(bytes.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// The outward direction: what the program posts or sends to a client's window is written to the
// client's connection without waiting. A client that stops reading loses messages (logged), never
// the sender's time.
class RemoteLink : public win::RemoteSink {
  public:
    RemoteLink(int fd, DWORD pid) : m_fd(fd), m_pid(pid) {}
    // False means the message was not written: it was too large to encode, the link is closed, or
    // the send failed. True means only that the socket took it, not that the client has handled
    // it.
    bool Deliver(HWND target, UINT msg, const std::u16string& name, WPARAM wParam, LPARAM lParam,
                 uintptr_t dwData, const void* data, size_t size) override {
        bus::Record r;
        r.kind = bus::kDeliver;
        r.window = ToToken(target);
        r.message = msg;
        r.wParam = static_cast<uint64_t>(wParam);
        r.lParam = static_cast<uint64_t>(lParam);
        r.dwData = dwData;
        // A non-empty name marks the message as named, so that the client can look it up on its
        // side; the number in r.message is sent along in either case.
        if (!name.empty()) {
            r.flags |= bus::kByName;
            r.name = name;
        }
        if (size) {
            const auto* p = static_cast<const uint8_t*>(data);
            r.data.assign(p, p + size);
        }
        std::vector<uint8_t> bytes;
        if (!bus::EncodeRecord(r, &bytes)) {
            DebugPrintfA("MSG:[WindowBus]: message 0x%X for pid %u dropped: too large\r\n", msg,
                         static_cast<unsigned>(m_pid));
            return false;
        }
        // Encoding is done before this point, so the lock covers just the descriptor check and the
        // non-blocking send. Holding it across the send means Close cannot return while a write to
        // m_fd is under way.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_fd < 0) return false;
        if (!SendAll(m_fd, bytes)) {
            // Once per stall, not once per message.
            if (!m_bStalled)
                DebugPrintfA(
                    "MSG:[WindowBus]: message 0x%X for pid %u dropped: the program does not read\r\n", msg,
                    static_cast<unsigned>(m_pid));
            m_bStalled = true;
            return false;
        }
        m_bStalled = false;
        return true;
    }
    void Close() {
        std::lock_guard<std::mutex> g(m_lock);
        // The descriptor is borrowed, so it is forgotten here and closed by the server later.
        // Anyone still holding the link then gets false from Deliver instead of writing to a
        // descriptor number the system may have reused.
        m_fd = -1;
    }

  private:
    std::mutex m_lock;
    int m_fd;
    DWORD m_pid;
    bool m_bStalled = false;
};

} // namespace

// Must be owned by a shared_ptr, because Start calls shared_from_this to keep the object alive for
// the accept thread. The lock guards the connections list; path, scalar and the descriptors are
// set in Start before the threads that use them exist.
struct WindowBusServer::Impl : std::enable_shared_from_this<WindowBusServer::Impl> {
    // Each one lives on the heap behind a unique_ptr, so the raw pointer given to its thread stays
    // valid when the vector grows. It may be freed only after that thread has been joined.
    struct Connection {
        Impl* server = nullptr;
        int fd = -1;
        BusPeerCredential peer;
        HANDLE thread = nullptr;
        // Set by the connection's thread as its last access to this object; ReapLocked reads it to
        // find threads it can join without a long wait.
        std::atomic<bool> finished{false};
        std::shared_ptr<RemoteLink> link; // made with the first window the peer registers
        std::vector<HWND> windows;        // the peer's windows, owned by this connection's thread
    };

    mutable std::mutex lock;
    std::string path;
    ino_t inode = 0;
    int listenFd = -1;
    // An eventfd that Stop writes once and nobody reads. It therefore stays readable, and that one
    // write wakes the accept thread and every connection thread, however late they reach poll.
    int wakeFd = -1;
    HANDLE acceptThread = nullptr;
    std::atomic<bool> running{false};
    std::set<UINT> scalar;
    uint32_t ownUid = static_cast<uint32_t>(::geteuid());
    std::vector<std::unique_ptr<Connection>> connections;

    bool Start(const std::string& p, std::span<const UINT> messages);
    void Stop();
    void AcceptLoop();
    void Serve(Connection* c);
    bool Handle(Connection* c, const bus::Record& in, bus::Record* out);
    bool ResolveTarget(const bus::Record& in, HWND* target);
    void ReapLocked();

    // Waits until fd is readable or the bus stops; false when it stops.
    bool WaitReadable(int fd) {
        for (;;) {
            if (!running.load()) return false;
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            int rc;
            {
                ExternalWaitScope blocked;
                rc = ::poll(fds, 2, -1);
            }
            if (rc < 0 && errno == EINTR) continue;
            // The wake descriptor is checked before fd, so a peer that keeps sending cannot hold
            // off a stop.
            if (rc < 0 || (fds[0].revents & POLLIN) || !running.load()) return false;
            // Any event counts, not just POLLIN: a hang-up or error also returns true, and the
            // following accept or recvmsg then finds out what happened.
            if (fds[1].revents) return true;
        }
    }
};

namespace {

DWORD AcceptThreadProc(LPVOID p) {
    auto* self = static_cast<std::shared_ptr<WindowBusServer::Impl>*>(p);
    // The reference moves to this thread's stack before the heap cell is freed, so the Impl
    // outlives AcceptLoop even if the other owners let go.
    std::shared_ptr<WindowBusServer::Impl> impl = std::move(*self);
    delete self;
    impl->AcceptLoop();
    return 0;
}

// The argument is the connection itself, which the server owns: a thread stopped before it ran
// leaves nothing to free. Stop joins every connection thread before the server can go.
DWORD ServeThreadProc(LPVOID p) {
    auto* c = static_cast<WindowBusServer::Impl::Connection*>(p);
    c->server->Serve(c);
    c->finished.store(true);
    return 0;
}

} // namespace

bool WindowBusServer::Impl::Start(const std::string& p, std::span<const UINT> messages) {
    sockaddr_un addr{};
    std::string temp = p + ".new";
    // Testing the longer temporary name covers both names and leaves room for the closing zero.
    // With the 108 bytes of sun_path on Linux, temp may have 107 characters and p therefore 103.
    if (temp.size() >= sizeof(addr.sun_path)) {
        DebugPrintfA("MSG:[WindowBus]: socket path too long: %s\r\n", p.c_str());
        return false;
    }
    // Another program already serving here keeps its socket.
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            DebugPrintfA("MSG:[WindowBus]: %s exists and is not a socket\r\n", p.c_str());
            return false;
        }
        // A socket file can outlive its server, so its presence proves nothing. Connecting tells
        // the cases apart: success means a live server, while a stale file refuses and is replaced
        // by the rename below.
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, p.c_str(), p.size());
        bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        if (probe >= 0) ::close(probe);
        if (alive) {
            DebugPrintfA("MSG:[WindowBus]: another program serves %s\r\n", p.c_str());
            return false;
        }
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        DebugPrintfA("MSG:[WindowBus]: socket failed: %s\r\n", strerror(errno));
        return false;
    }
    // Bound under a temporary name, narrowed to 0600, then renamed into place: the socket is never
    // reachable with a wider mode.
    ::unlink(temp.c_str());
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, temp.c_str(), temp.size());
    // The order matters: listening comes before the rename, so a client that finds the final name
    // can connect at once. The rename also replaces a stale socket in one step, without a moment
    // where the name is missing.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::chmod(temp.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 || ::rename(temp.c_str(), p.c_str()) != 0) {
        DebugPrintfA("MSG:[WindowBus]: cannot listen on %s: %s\r\n", p.c_str(), strerror(errno));
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    struct stat mine {};
    // Remembered so that Stop removes the file only while it is still this socket, not one that
    // another server has since renamed over it.
    inode = ::stat(p.c_str(), &mine) == 0 ? mine.st_ino : 0;
    wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        ::unlink(p.c_str());
        return false;
    }
    listenFd = fd;
    path = p;
    scalar.clear();
    scalar.insert(messages.begin(), messages.end());
    // Set before the thread is created, because WaitReadable returns false at once when running is
    // false and the accept loop would end immediately. The scalar set is complete by now and is
    // read without a lock from here on.
    running.store(true);
    auto* arg = new std::shared_ptr<Impl>(shared_from_this());
    acceptThread = CreateThread(nullptr, 0, &AcceptThreadProc, arg, 0, nullptr);
    if (!acceptThread) {
        // The thread procedure frees this cell, so it must be freed here when no thread was made.
        // The rest of the branch undoes the earlier steps, and a later Start can try again.
        delete arg;
        running.store(false);
        ::close(listenFd);
        ::close(wakeFd);
        listenFd = wakeFd = -1;
        ::unlink(p.c_str());
        return false;
    }
    DebugPrintfA("MSG:[WindowBus]: listening on %s\r\n", p.c_str());
    return true;
}

void WindowBusServer::Impl::Stop() {
    // Only the caller that flips running from true to false does the shutdown. A stop before any
    // start, or a second stop, returns here without touching the descriptors.
    if (!running.exchange(false)) return;
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd, &one, sizeof(one));
    (void)ignored;
    // The accept thread is joined first, so no connection can be added after the list has been
    // taken below.
    WaitForSingleObject(acceptThread, INFINITE);
    CloseHandle(acceptThread);
    acceptThread = nullptr;
    std::vector<std::unique_ptr<Connection>> conns;
    {
        std::lock_guard<std::mutex> g(lock);
        conns.swap(connections);
    }
    // A connection thread waiting for a handler is woken by the stop request; one not yet started
    // is withdrawn from the window's queue.
    for (auto& c : conns)
        TerminateThread(c->thread, 0);
    // All stop requests go out before the first wait, so the threads wind down side by side. A
    // descriptor is closed only after its thread has ended, since Serve uses it until the end.
    for (auto& c : conns) {
        WaitForSingleObject(c->thread, INFINITE);
        CloseHandle(c->thread);
        ::close(c->fd);
    }
    ::close(listenFd);
    listenFd = -1;
    struct stat st {};
    // If the path now names something else, the inode differs and the file is left alone.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode) ::unlink(path.c_str());
    ::close(wakeFd);
    wakeFd = -1;
}

// The caller holds lock. This runs when an accepted peer has passed the uid check, so a finished
// connection keeps its descriptor and thread handle until then; its peer has already been told by
// the shutdown at the end of Serve.
void WindowBusServer::Impl::ReapLocked() {
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->finished.load()) {
            WaitForSingleObject((*it)->thread, INFINITE);
            CloseHandle((*it)->thread);
            ::close((*it)->fd);
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void WindowBusServer::Impl::AcceptLoop() {
    while (WaitReadable(listenFd)) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred cred{};
        socklen_t len = sizeof(cred);
        // The kernel supplies these credentials for the connected socket, so they do not depend on
        // anything the peer writes in its records.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
            DebugPrintfA("MSG:[WindowBus]: peer credentials unavailable, connection closed\r\n");
            ::close(fd);
            continue;
        }
        BusPeerCredential peer{cred.pid, cred.uid, cred.gid};
        if (!BusPeerAllowed(peer, ownUid)) {
            DebugPrintfA("MSG:[WindowBus]: refused pid %d of user %u\r\n", peer.pid, peer.uid);
            ::close(fd);
            continue;
        }
        std::lock_guard<std::mutex> g(lock);
        // Finished connections are removed before the count is tested, so only those still being
        // served use up the 16 places.
        ReapLocked();
        if (connections.size() >= kMaxConnections) {
            DebugPrintfA("MSG:[WindowBus]: too many connections, pid %d refused\r\n", peer.pid);
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->server = this;
        c->fd = fd;
        c->peer = peer;
        // The thread may run, or even finish, before the connection is in the list. That is
        // harmless, as it works through its own pointer and the entry is reaped later like any
        // other.
        c->thread = CreateThread(nullptr, 0, &ServeThreadProc, c.get(), 0, nullptr);
        if (!c->thread) {
            ::close(fd);
            continue;
        }
        connections.push_back(std::move(c));
    }
}

void WindowBusServer::Impl::Serve(Connection* c) {
    // With the extra byte, a record one over the limit still arrives whole and goes to
    // DecodeRecord; MSG_TRUNC appears from kMaxRecord + 2 bytes on.
    std::vector<uint8_t> buf(bus::kMaxRecord + 1);
    while (WaitReadable(c->fd)) {
        iovec iov{buf.data(), buf.size()};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        // One call takes one whole record. What does not fit is discarded by the kernel, so after
        // a truncated record the next read starts at a record boundary.
        ssize_t n = ::recvmsg(c->fd, &mh, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break; // the peer closed
        bus::Record in;
        bus::Record out;
        out.kind = bus::kReply;
        std::string why;
        if (mh.msg_flags & MSG_TRUNC) {
            DebugPrintfA("MSG:[WindowBus]: record from pid %d dropped: larger than %u bytes\r\n", c->peer.pid,
                         static_cast<unsigned>(bus::kMaxRecord));
            out.status = bus::kBadRecord;
        } else if (!bus::DecodeRecord(buf.data(), static_cast<size_t>(n), &in, &why)) {
            DebugPrintfA("MSG:[WindowBus]: record of %d bytes from pid %d dropped: %s\r\n",
                         static_cast<int>(n), c->peer.pid, why.c_str());
            out.status = bus::kBadRecord;
        } else if (in.kind == bus::kReply) {
            DebugPrintfA("MSG:[WindowBus]: reply record from pid %d dropped\r\n", c->peer.pid);
            out.status = bus::kBadRecord;
        } else {
            // Handle's return value is not used here: the status it leaves in out is what the peer
            // sees. Every record received gets a reply, including those that are dropped.
            out.seq = in.seq;
            Handle(c, in, &out);
        }
        // The sequence is read straight from bytes 8 to 11, lowest first, because a record that
        // failed to decode left nothing usable in in.seq. Bytes 2A 01 00 00 give 0x12A, or 298.
        // The cast on the top byte keeps a value of 0x80 or more from shifting into the sign of an
        // int.
        if (out.status == bus::kBadRecord && n >= 12) // answer with the sequence the peer waits for
            out.seq = static_cast<uint32_t>(buf[8] | (buf[9] << 8) | (buf[10] << 16) |
                                            (static_cast<uint32_t>(buf[11]) << 24));
        std::vector<uint8_t> reply;
        bus::EncodeRecord(out, &reply);
        if (!SendAll(c->fd, reply)) break; // one packet each: never interleaved with a delivery
    }
    // The peer's windows go with its connection.
    if (c->link) c->link->Close();
    // Runs on the thread that created these windows. The link is closed beforehand, so nothing
    // sent to them during their destruction reaches the socket.
    for (HWND h : c->windows)
        DestroyWindow(h);
    c->windows.clear();
    ::shutdown(c->fd, SHUT_RDWR);
}

// A target is named either by token or by class and title. A token is checked with IsWindow, since
// the window may have gone since the peer learned of it.
bool WindowBusServer::Impl::ResolveTarget(const bus::Record& in, HWND* target) {
    if (in.flags & bus::kToWindow) {
        HWND h = ToHwnd(in.window);
        if (!IsWindow(h)) return false;
        *target = h;
        return true;
    }
    *target = ::FindWindow(OrNull(in.flags & bus::kClassGiven, in.className),
                           OrNull(in.flags & bus::kTitleGiven, in.title));
    return *target != nullptr;
}

// Kinds that look up or manage windows are answered inside the switch. The others go on to the
// code below it, which first needs an existing target window. Each path sets out->status before it
// returns.
bool WindowBusServer::Impl::Handle(Connection* c, const bus::Record& in, bus::Record* out) {
    const DWORD pid = static_cast<DWORD>(c->peer.pid);
    switch (in.kind) {
    case bus::kFindWindow: {
        // Finding nothing is not an error here: the reply is kOk with a window of 0.
        out->window = ToToken(::FindWindow(OrNull(in.flags & bus::kClassGiven, in.className),
                                           OrNull(in.flags & bus::kTitleGiven, in.title)));
        out->status = bus::kOk;
        return true;
    }
    case bus::kFindChild: {
        HWND parent = ToHwnd(in.window);
        if (!IsWindow(parent)) {
            out->status = bus::kNoWindow;
            return false;
        }
        out->window = ToToken(win::FindChildWindow(parent, OrNull(in.flags & bus::kClassGiven, in.className),
                                                   OrNull(in.flags & bus::kTitleGiven, in.title)));
        out->status = bus::kOk;
        return true;
    }
    case bus::kRegisterWindow: {
        if (!(in.flags & bus::kClassGiven) || in.className.empty()) {
            out->status = bus::kBadRecord;
            return false;
        }
        // The ninth window is refused while eight exist; unregistering one makes room again.
        if (c->windows.size() >= kMaxRemoteWindows) {
            DebugPrintfA("MSG:[WindowBus]: pid %d has too many windows\r\n", c->peer.pid);
            out->status = bus::kRefused;
            return false;
        }
        // All windows of a connection share one link, so the stall state, and with it the log
        // line, is kept per peer and not per window.
        if (!c->link) c->link = std::make_shared<RemoteLink>(c->fd, pid);
        HWND h = win::CreateRemoteWindow(in.className, in.title, pid, c->link);
        c->windows.push_back(h);
        out->window = ToToken(h);
        out->status = bus::kOk;
        return true;
    }
    case bus::kUnregisterWindow: {
        HWND h = ToHwnd(in.window);
        // Searching the connection's own list, instead of asking IsWindow, keeps a peer from
        // destroying the program's windows or those of another peer.
        auto it = std::find(c->windows.begin(), c->windows.end(), h);
        if (it == c->windows.end()) { // only its own
            out->status = bus::kNoWindow;
            return false;
        }
        c->windows.erase(it);
        DestroyWindow(h);
        out->status = bus::kOk;
        return true;
    }
    // Deliveries travel only from this process to a client, so one coming in is answered as a bad
    // record, as Serve does with replies.
    case bus::kDeliver:
        out->status = bus::kBadRecord;
        return false;
    default:
        break;
    }

    HWND target = nullptr;
    if (!ResolveTarget(in, &target)) {
        out->status = bus::kNoWindow;
        return false;
    }
    // The peer's wish is capped, so a handler that hangs cannot hold this connection's thread
    // without end: 0xFFFFFFFF becomes kMaxSendTimeoutMs.
    const DWORD timeout = std::min<DWORD>(in.timeoutMs, bus::kMaxSendTimeoutMs);
    if (in.kind == bus::kCopyData) {
        // Shared ownership lets the payload be passed along with the raw pointer in lp, so the
        // bytes need not die with this call when the send times out. This kind skips the scalar
        // check because the pointer is built here and not taken from the peer.
        auto payload = std::make_shared<CopyPayload>();
        payload->bytes = in.data;
        payload->cds.dwData = static_cast<ULONG_PTR>(in.dwData);
        payload->cds.cbData = static_cast<DWORD>(payload->bytes.size());
        // Taken after the bytes were copied, since the assignment allocates the buffer. Empty data
        // gives a null pointer with cbData 0.
        payload->cds.lpData = payload->bytes.empty() ? nullptr : payload->bytes.data();
        LPARAM lp = reinterpret_cast<LPARAM>(&payload->cds);
        bool delivered = false;
        // wParam would name the sender's window, which means nothing in this process.
        LRESULT r = win::SendFromPeer(target, WM_COPYDATA, 0, lp, timeout, pid, payload, &delivered);
        out->status = delivered ? bus::kOk : bus::kTimeout;
        out->lParam = static_cast<uint64_t>(r);
        return delivered;
    }

    UINT message = in.message;
    if (in.flags & bus::kByName) {
        // The name is turned into this program's own number and in.message is ignored. The scalar
        // set is not consulted on this path, so handlers of registered messages must treat wParam
        // and lParam as plain values.
        message = win::LookupRegisteredMessage(in.name.c_str());
        if (!message) {
            DebugPrintfA("MSG:[WindowBus]: pid %d named a message this program has not registered\r\n",
                         c->peer.pid);
            out->status = bus::kUnknownName;
            return false;
        }
    } else if (scalar.count(message) == 0) {
        // Everything else may carry a pointer in wParam or lParam: it never reaches a handler.
        DebugPrintfA("MSG:[WindowBus]: message 0x%X from pid %d refused: not a scalar message\r\n", message,
                     c->peer.pid);
        out->status = bus::kRefused;
        return false;
    }
    const auto wp = static_cast<WPARAM>(in.wParam);
    const auto lp = static_cast<LPARAM>(in.lParam);
    if (in.kind == bus::kPost) {
        // A post is answered as soon as it has been queued or refused; no handler result is
        // returned.
        bool ok = win::PostFromPeer(target, message, wp, lp, pid);
        out->status = ok ? bus::kOk : bus::kNoWindow;
        return ok;
    }
    bool delivered = false;
    // What remains is a send, which holds this thread until the handler answers or the time runs
    // out, so later records of the same peer wait. There is no payload to keep alive, hence the
    // nullptr.
    LRESULT r = win::SendFromPeer(target, message, wp, lp, timeout, pid, nullptr, &delivered);
    out->status = delivered ? bus::kOk : bus::kTimeout;
    // The handler's result travels back in lParam; the status tells whether it is one.
    out->lParam = static_cast<uint64_t>(r);
    return delivered;
}

// ---- the public face ------------------------------------------------------------------------------------
WindowBusServer::WindowBusServer() : m_impl(std::make_shared<Impl>()) {}

WindowBusServer::~WindowBusServer() {
    Stop();
}

bool WindowBusServer::Start(const std::string& path, std::span<const UINT> scalarMessages) {
    // A running server is left as it is, and its message set does not change.
    if (m_impl->running.load()) return false;
    return m_impl->Start(path, scalarMessages);
}

void WindowBusServer::Stop() {
    m_impl->Stop();
}

bool WindowBusServer::IsRunning() const {
    // Turns false at the start of a stop, before the threads have been joined.
    return m_impl->running.load();
}

std::string WindowBusServer::SocketPath() const {
    // Empty until a start has got as far as opening the socket, and kept after a stop.
    return m_impl->path;
}

void WindowBusServer::SetOwnUidForTest(uint32_t uid) {
    // To be called before Start, as the accept thread reads the value without a lock.
    m_impl->ownUid = uid;
}

namespace {

struct ProgramBus {
    std::mutex lock;
    std::unique_ptr<WindowBusServer> server;
};

ProgramBus& TheBus() {
    // Never deleted, so the mutex still exists when StopWindowBus runs during exit, whatever the
    // order in which statics are destroyed.
    static ProgramBus* b = new ProgramBus; // used from atexit
    return *b;
}

} // namespace

bool StartWindowBus(std::span<const UINT> scalarMessages) {
    ProgramBus& b = TheBus();
    std::lock_guard<std::mutex> g(b.lock);
    // A repeated call succeeds without doing anything; its scalarMessages are not added to the
    // running server.
    if (b.server) return true;
    static bool atExit = false;
    // Guarded by b.lock. The handler is registered once per process, even if the bus is stopped
    // and started again or the start below fails.
    if (!atExit) {
        atExit = true;
        std::atexit(StopWindowBus);
    }
    auto server = std::make_unique<WindowBusServer>();
    if (!server->Start(WindowBusPath(UnitDir()), scalarMessages)) return false;
    b.server = std::move(server);
    return true;
}

void StopWindowBus() {
    ProgramBus& b = TheBus();
    std::unique_ptr<WindowBusServer> server;
    {
        std::lock_guard<std::mutex> g(b.lock);
        // The server is taken out under the lock but stopped outside it, so joining its threads
        // does not block other callers. A second call meanwhile finds null and returns without
        // waiting for the first.
        server = std::move(b.server);
    }
    if (server) server->Stop();
}

} // namespace plat
