// The window bus: how other processes (client programs, tools, the virtual unit's fake programs)
// reach this program's windows. A Unix seqpacket socket "<unit>/windowbus.sock" (mode 0600) takes
// one record per packet; only peers of the same user are served, and every handler can ask which
// process sent the message it handles. Pointers never cross: a message is delivered only when its
// number is on the program's list of scalar messages, or it is a registered message named by its
// text, or WM_COPYDATA, whose bytes travel inside the record and reach the handler as a copy.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace plat {

// ---- wire form ------------------------------------------------------------------------------------
// Every record: a 72-byte little-endian header, then the class, title and message-name texts
// (UTF-16LE, lengths in characters, no terminator), then dataLen bytes of WM_COPYDATA data.
namespace bus {

constexpr uint32_t kMagic = 0x3142574Du; // "MWB1"
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 72;
constexpr size_t kMaxText = 256;           // characters of a class, title or message name
constexpr size_t kMaxCopyData = 64 * 1024; // bytes of WM_COPYDATA data
constexpr size_t kMaxRecord = kHeaderSize + 3 * kMaxText * 2 + kMaxCopyData;
constexpr DWORD kMaxSendTimeoutMs = 10000; // a longer wait asked for is cut to this

enum Kind : uint16_t {
    kFindWindow = 1, // top-level window by class and/or title -> window
    kFindChild = 2,  // descendant of `window` by class and/or title -> window
    kPost = 3,
    kSend = 4,     // waits up to timeoutMs for the handler to start -> result
    kCopyData = 5, // WM_COPYDATA sent with the record's data and dwData -> result
    // The outward direction: a client program makes a top-level window of its own (class and
    // title) known to the program -> window; the program's messages to it come back as kDeliver.
    kRegisterWindow = 6,
    kUnregisterWindow = 7, // `window`, one of this connection's
    kReply = 0x80,
    // Program to client, unasked: a message for `window` (message, wParam, lParam; a registered
    // message with kByName and its name; WM_COPYDATA with dwData and the data). No reply.
    kDeliver = 0x81,
};

enum Flags : uint32_t {
    kClassGiven = 1u << 0, // the class text is part of the search (else any class)
    kTitleGiven = 1u << 1, // the title text is part of the search (else any title)
    kByName = 1u << 2,     // the message is the registered message named by the name text
    kToWindow = 1u << 3,   // the target is `window` (from a find), not the class/title search
};

enum Status : uint16_t {
    kOk = 0,
    kBadRecord = 1,
    kNoWindow = 2,
    kRefused = 3, // not a scalar message
    kTimeout = 4, // the handler did not start in time
    kUnknownName = 5,
    kFailed = 6,
};

struct Record {
    uint16_t kind = 0;
    uint32_t seq = 0;
    uint32_t flags = 0;
    uint32_t message = 0;
    uint32_t timeoutMs = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0; // in a reply: the handler's result
    uint64_t window = 0; // a window token (found window, or the target with kToWindow)
    uint64_t dwData = 0;
    uint16_t status = 0; // replies only
    std::u16string className;
    std::u16string title;
    std::u16string name;
    std::vector<uint8_t> data;
};

// Appends the record's bytes; false when a text or the data is over its limit.
bool EncodeRecord(const Record& record, std::vector<uint8_t>* out);
// Reads one record of exactly `size` bytes; every length is checked against them. False with the
// reason in *why (for the log line) when the bytes are not one well-formed record.
bool DecodeRecord(const uint8_t* bytes, size_t size, Record* record, std::string* why);

} // namespace bus

// ---- server ---------------------------------------------------------------------------------------
// The peer as the kernel reports it for a connection (SO_PEERCRED).
struct BusPeerCredential {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
};
// Is a peer with this credential served by a bus that runs as ownUid? Only the same user is.
bool BusPeerAllowed(const BusPeerCredential& peer, uint32_t ownUid);

class WindowBusServer {
  public:
    WindowBusServer();
    ~WindowBusServer(); // stops
    WindowBusServer(const WindowBusServer&) = delete;
    WindowBusServer& operator=(const WindowBusServer&) = delete;

    // Listens on path (mode 0600, any stale socket there replaced); scalarMessages are the message
    // numbers other processes may post or send with plain wParam/lParam. False with a log line
    // when the socket cannot be made or another server already listens there.
    bool Start(const std::string& path, std::span<const UINT> scalarMessages);
    // Closes the socket and every connection, ends the bus threads; a send still waiting for its
    // handler is withdrawn.
    void Stop();
    bool IsRunning() const;
    std::string SocketPath() const;
    // Tests: serve as if the program ran as this user (a real peer of another user is refused).
    void SetOwnUidForTest(uint32_t uid);

    struct Impl;

  private:
    std::shared_ptr<Impl> m_impl;
};

// The program's one bus: "<unit>/windowbus.sock" of the open unit (plat::UnitDir()).
bool StartWindowBus(std::span<const UINT> scalarMessages);
void StopWindowBus();
std::string WindowBusPath(const std::string& unitDir);

// During a window procedure: the process id of the peer that sent the message over the window bus,
// 0 for a message from this process.
DWORD GetBusSenderPid();

// ---- client ---------------------------------------------------------------------------------------
// A connection to a program's window bus. Windows are named by tokens that only this bus knows.
// Every call waits for the program's answer (bounded on the platform clock); false when the
// connection failed or the answer was not kOk (LastStatus() tells which).
class BusClient {
  public:
    BusClient() = default;
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    bool Connect(const std::string& socketPath);
    // The bus of the unit directory unitDir.
    bool ConnectUnit(const std::string& unitDir);
    void Close();
    bool IsConnected() const { return m_fd >= 0; }

    // FindWindow: by class and/or title (null matches any); 0 when none.
    uint64_t FindWindow(LPCWSTR className, LPCWSTR title);
    // A descendant of a found window by class and/or title; 0 when none.
    uint64_t FindChildWindow(uint64_t parent, LPCWSTR className, LPCWSTR title);

    bool PostMessage(uint64_t window, UINT message, uint64_t wParam, uint64_t lParam);
    bool SendMessage(uint64_t window, UINT message, uint64_t wParam, uint64_t lParam, DWORD timeoutMs,
                     int64_t* result);
    // A registered message named by its text (RegisterWindowMessage in the program).
    bool PostRegisteredMessage(uint64_t window, LPCWSTR name, uint64_t wParam, uint64_t lParam);
    bool SendRegisteredMessage(uint64_t window, LPCWSTR name, uint64_t wParam, uint64_t lParam,
                               DWORD timeoutMs, int64_t* result);
    bool SendCopyData(uint64_t window, uint64_t dwData, const void* data, size_t size, DWORD timeoutMs,
                      int64_t* result);

    // The outward direction: makes a top-level window of this client known to the program under a
    // class and title (found there by FindWindow, shown, hidden and raised there); 0 on failure.
    // Messages the program posts or sends to it arrive through WaitDelivery. The window lasts as
    // long as the connection or until UnregisterWindow.
    uint64_t RegisterWindow(LPCWSTR className, LPCWSTR title);
    bool UnregisterWindow(uint64_t window);
    // The next message the program sent to one of this client's windows (kDeliver), waiting up to
    // waitMs on the platform clock; false when none came or the connection ended (IsConnected).
    bool WaitDelivery(bus::Record* delivered, DWORD waitMs);

    // Sends any record and waits for its reply (tools, tests). False when the connection failed.
    bool Transact(bus::Record request, bus::Record* reply, DWORD waitMs);
    uint16_t LastStatus() const { return m_lastStatus; }

  private:
    bool Call(bus::Record request, DWORD waitMs, bus::Record* reply);
    // Reads one record within waitMs: 1 read, 0 nothing in time, -1 the connection ended.
    int ReadOne(bus::Record* record, uint64_t deadline);

    int m_fd = -1;
    std::deque<bus::Record> m_delivered; // arrived while a call waited for its reply
    uint32_t m_seq = 0;
    uint16_t m_lastStatus = bus::kOk;
};

} // namespace plat
