/*
 * Moves bytes between the iPod link and the packet codec. A transport wraps a serial port or a
 * stream driver, IapQueuedTransport can put a reader thread and a ring in front of one, and a
 * reader turns its partial reads into exact byte counts. Calls return 1 for success and 0 for
 * failure, and a read that succeeds with zero bytes means nothing has arrived yet. Close may come
 * from another thread than the one reading, and the resulting failed read is what ends the loops
 * above it.
 */
#include "ipod/iap/IapTransport.h"

#include <algorithm>
#include <cstring>

#include "platform/Driver.h"
#include "platform/Files.h"
#include "platform/Log.h"

// ---- serial port ----------------------------------------------------------------------------

IapSerialPort::IapSerialPort(std::u16string port, DWORD baud, BYTE byteSize, BYTE stopBits, BYTE parity)
    : m_port(std::move(port)), m_baud(baud), m_byteSize(byteSize), m_stopBits(stopBits), m_parity(parity) {}

IapSerialPort::~IapSerialPort() {
    Close();
}

// The interval is the longest gap allowed between two bytes and shrinks as the line gets faster,
// from 2000 ms at 1200 baud to 100 ms for rates not listed, such as 115200. The constant is the
// fixed part of the total read time.
void IapSerialPort::TimeoutsFor(DWORD baud, DWORD* interval, DWORD* constant) {
    switch (baud) {
    case 1200:
        *interval = 2000, *constant = 100;
        break;
    case 2400:
        *interval = 1500, *constant = 100;
        break;
    case 4800:
        *interval = 1000, *constant = 100;
        break;
    case 9600:
        *interval = 500, *constant = 500;
        break;
    case 19200:
        *interval = 300, *constant = 500;
        break;
    case 38400:
        *interval = 200, *constant = 500;
        break;
    default:
        *interval = 100, *constant = 500;
        break;
    }
}

int IapSerialPort::Open() {
    if (IsOpen()) return 0;
    m_hPort = CreateFile(m_port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hPort == INVALID_HANDLE_VALUE) {
        DebugPrintfA("###<IapSerialPort::Open> Can not open the port, please check if the port is already be "
                     "occupied!\r\n");
        return 0;
    }
    // Shared exit for setup errors: it closes the handle and resets m_hPort, so IsOpen() is false
    // again and Open can be retried.
    auto fail = [this](const char* text) {
        DebugPrintfA("###<IapSerialPort::Open> %s", text);
        PurgeComm(m_hPort, PURGE_TXCLEAR | PURGE_RXCLEAR);
        CloseHandle(m_hPort);
        m_hPort = INVALID_HANDLE_VALUE;
        return 0;
    };
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the driver's current settings, so fields not assigned below keep their values.
    GetCommState(m_hPort, &dcb);
    dcb.fParity = 0;
    dcb.fDtrControl = 0;
    dcb.fTXContinueOnXoff = 0;
    // With XON/XOFF off in both directions, the bytes 0x11 and 0x13 pass as ordinary data, which a
    // binary protocol needs.
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = 0;
    dcb.fBinary = 1;
    dcb.BaudRate = m_baud;
    dcb.ByteSize = m_byteSize;
    dcb.Parity = m_parity;
    dcb.StopBits = m_stopBits;
    if (!SetCommState(m_hPort, &dcb))
        return fail("Can not setup the port with current parameter, please check it!\r\n");
    SetCommMask(m_hPort, EV_RXCHAR);
    SetupComm(m_hPort, 4096, 4096);
    GetCommTimeouts(m_hPort, &m_timeouts);
    TimeoutsFor(m_baud, &m_timeouts.ReadIntervalTimeout, &m_timeouts.ReadTotalTimeoutConstant);
    // One extra millisecond per requested byte: at 115200 baud a 4096-byte read ends after at most
    // 4096 + 500 = 4596 ms, or sooner once bytes have come and a gap exceeds 100 ms.
    m_timeouts.ReadTotalTimeoutMultiplier = 1;
    // Zero for both write values means that writes have no timeout.
    m_timeouts.WriteTotalTimeoutMultiplier = 0;
    m_timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(m_hPort, &m_timeouts)) return fail("Can not setup the overtime parameter!\r\n");
    PurgeComm(m_hPort, PURGE_TXCLEAR | PURGE_RXCLEAR);
    return 1;
}

void IapSerialPort::Close() {
    // The exchange lets one caller take the handle, so a second Close, such as the destructor's,
    // finds nothing to do and the handle is closed once.
    const HANDLE h = m_hPort.exchange(INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) return;
    SetCommMask(h, 0);
    PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR);
    CloseHandle(h); // a read still pending on it returns
}

// A timeout is still a success, with *read at 0; IapPortReader::ReadBytes waits and tries again.
int IapSerialPort::Read(uint8_t* buffer, DWORD size, DWORD* read) {
    *read = 0;
    return ReadFile(m_hPort, buffer, size, read, nullptr) ? 1 : 0;
}

int IapSerialPort::Write(const uint8_t* buffer, DWORD size) {
    DWORD written = 0;
    return WriteFile(m_hPort, buffer, size, &written, nullptr) ? 1 : 0;
}

// ---- stream device --------------------------------------------------------------------------

IapStreamDevice::IapStreamDevice(std::u16string device) : m_device(std::move(device)) {}

IapStreamDevice::~IapStreamDevice() {
    Close();
}

// Opening an open device succeeds without a change. m_bClosing is cleared once a new handle
// exists, since Read refuses to run while it is set.
int IapStreamDevice::Open() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_hDevice != INVALID_HANDLE_VALUE) return 1;
    m_hDevice = CreateFile(m_device.c_str(), GENERIC_READ | GENERIC_WRITE | 0x100, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (m_hDevice == INVALID_HANDLE_VALUE) return 0;
    m_bClosing = false;
    return 1;
}

// Runs in two locked steps with the cancel request between them, unlocked, so that Read and Write
// can still take the lock. m_bClosing is set before the cancel, so the reader it wakes does not
// mistake the empty read for a lost link.
void IapStreamDevice::Close() {
    HANDLE h;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_hDevice == INVALID_HANDLE_VALUE) return;
        m_bClosing = true;
        h = m_hDevice;
    }
    // The pending read returns before the handle goes.
    DeviceIoControl(h, IOCTL_IAP_CANCEL_READ, nullptr, 0, nullptr, 0, nullptr, nullptr);
    std::lock_guard<std::mutex> g(m_lock);
    // Checked again because another Close may have finished while the lock was free.
    if (m_hDevice != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hDevice);
        m_hDevice = INVALID_HANDLE_VALUE;
    }
}

int IapStreamDevice::Read(uint8_t* buffer, DWORD size, DWORD* read) {
    *read = 0;
    if (m_bClosing) return 0;
    HANDLE h;
    {
        // The lock covers just the copy of the handle. Held across ReadFile, it would block Close,
        // which has to take it before it can cancel that read.
        std::lock_guard<std::mutex> g(m_lock);
        h = m_hDevice;
    }
    if (h == INVALID_HANDLE_VALUE) return 0;
    const BOOL ok = ReadFile(h, buffer, size, read, nullptr);
    if (!ok) DebugPrintfA("###<IapStreamDevice::Read> \nZRV Read return false.");
    if (*read > 0) return ok ? 1 : 0;
    if (m_bClosing) return 0; // our own Close, not a lost link
    // Runs on the reading thread, without m_lock held and before the handle is closed.
    NotifyLinkLost();
    Close();
    return 0;
}

int IapStreamDevice::Write(const uint8_t* buffer, DWORD size) {
    HANDLE h;
    {
        std::lock_guard<std::mutex> g(m_lock);
        h = m_hDevice;
    }
    DWORD written = 0;
    return h != INVALID_HANDLE_VALUE && WriteFile(h, buffer, size, &written, nullptr) ? 1 : 0;
}

// ---- queued transport -----------------------------------------------------------------------

IapQueuedTransport::IapQueuedTransport(IapRefPtr<IapTransport> inner) : m_inner(std::move(inner)) {}

// The thread uses the ring and both semaphores, so it must have ended before they are emptied and
// closed. Chunks never delivered are freed here, with any partly read one.
IapQueuedTransport::~IapQueuedTransport() {
    Close();
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    while (void* p = m_ring.GetBuf())
        delete static_cast<Chunk*>(p);
    delete m_pCurrent;
    if (m_hData) CloseHandle(m_hData);
    if (m_hFree) CloseHandle(m_hFree);
}

int IapQueuedTransport::Open() {
    if (!m_inner->Open()) return 0;
    m_ring.SetSize(IAP_QUEUE_CHUNKS);
    // m_hFree counts empty ring slots and m_hData filled ones. They start at 500 and 0 and are
    // kept when the transport is opened again.
    if (!m_hFree) m_hFree = CreateSemaphore(nullptr, IAP_QUEUE_CHUNKS, IAP_QUEUE_CHUNKS, nullptr);
    if (!m_hData) m_hData = CreateSemaphore(nullptr, 0, IAP_QUEUE_CHUNKS, nullptr);
    if (m_hThread) { // a previous run's thread has ended (its device closed)
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    // Set before the thread starts: a Read right after Open must not see a stopped transport, and
    // the thread's own reset to false must not be overwritten.
    m_bRunning = true;
    m_hThread = CreateThread(nullptr, 0, ReaderThread, this, 0, nullptr);
    if (!m_hThread) m_bRunning = false;
    return m_hThread ? 1 : 0;
}

// Fills one chunk at a time and passes its ownership through the ring to Read. It ends when the
// inner read fails, which is how closing the inner transport stops it.
DWORD IapQueuedTransport::ReaderThread(LPVOID param) {
    auto* self = static_cast<IapQueuedTransport*>(param);
    CeSetThreadPriority(GetCurrentThread(), 80);
    auto* chunk = new Chunk;
    for (;;) {
        DWORD got = 0;
        if (!self->m_inner->Read(chunk->bytes, IAP_CHUNK_BYTES, &got)) break;
        // Nothing arrived, so the same chunk is used again.
        if (got == 0) continue;
        chunk->count = uint16_t(got);
        // Waits for an empty slot before storing and signals afterwards, so a full ring holds the
        // thread back and a signalled chunk is already in the ring.
        WaitForSingleObject(self->m_hFree, INFINITE);
        self->m_ring.PutBuf(chunk);
        ReleaseSemaphore(self->m_hData, 1, nullptr);
        chunk = new Chunk;
    }
    delete chunk;
    self->m_bRunning = false;
    return 0;
}

int IapQueuedTransport::Read(uint8_t* buffer, DWORD size, DWORD* read) {
    *read = 0;
    if (size == 0) return 1;
    // A partly read chunk is served first, even after the reader thread has stopped.
    if (!m_pCurrent) {
        for (;;) {
            if (!m_bRunning) return 0; // chunks still queued are not delivered
            // The 5 ms limit lets the loop notice that the reader thread has ended, as nothing
            // signals m_hData then.
            if (WaitForSingleObject(m_hData, 5) == WAIT_OBJECT_0) break;
        }
        m_pCurrent = static_cast<Chunk*>(m_ring.GetBuf(true));
        // The slot is empty as soon as the chunk is out, so the reader thread may fill it while
        // this chunk is still being copied.
        ReleaseSemaphore(m_hFree, 1, nullptr);
        m_nCurrentPos = 0;
        if (!m_pCurrent) return 1;
    }
    // The caller's size is honoured; the rest of the chunk waits for the next read.
    const DWORD n = std::min<DWORD>(size, m_pCurrent->count - m_nCurrentPos);
    std::memcpy(buffer, m_pCurrent->bytes + m_nCurrentPos, n);
    m_nCurrentPos += n;
    if (m_nCurrentPos >= m_pCurrent->count) {
        delete m_pCurrent;
        m_pCurrent = nullptr;
    }
    *read = n;
    return 1;
}

// Closing the inner transport makes the thread's read fail; the loop then gives the thread up to
// about 100 ms to finish.
void IapQueuedTransport::Close() {
    m_inner->Close();
    for (int i = 0; i < 10 && m_bRunning; ++i)
        Sleep(10);
    if (m_bRunning && m_hThread) {
        // The driver keeps its read pending: stop waiting for the thread.
        DebugPrintfA("###<IapQueuedTransport::Close> reader thread still running\r\n");
    }
}

int IapQueuedTransport::Write(const uint8_t* buffer, DWORD size) {
    return m_inner->Write(buffer, size);
}

// ---- readers --------------------------------------------------------------------------------

void IapReader::Close() {
    m_transport->Close();
}

// *b is written on success alone.
int IapReader::ReadByte(uint8_t* b) {
    std::vector<uint8_t> v;
    if (!ReadBytes(v, 1) || v.size() != 1) return 0;
    *b = v[0];
    return 1;
}

// n is capped at the vector's size, and an empty vector is refused without reaching the transport.
int IapReader::Write(const std::vector<uint8_t>& v, size_t n) {
    if (v.empty()) return 0;
    return m_transport->Write(v.data(), DWORD(std::min(n, v.size())));
}

// Reads straight into v until n bytes are there: for n = 6, reads of 4, 0 and 2 bytes complete it.
// On failure v still has n elements, zero where nothing arrived, so the result must be checked.
int IapPortReader::ReadBytes(std::vector<uint8_t>& v, size_t n) {
    v.assign(n, 0);
    size_t have = 0;
    int result = 1;
    while (have < n) {
        DWORD got = 0;
        result = m_transport->Read(v.data() + have, DWORD(n - have), &got);
        if (!result) break;
        if (got == 0) {
            Sleep(5); // empty reads are normal on a serial port
            continue;
        }
        have += std::min<size_t>(got, n - have);
    }
    return result;
}

// Asks for whole chunks and keeps the surplus: if 10 bytes arrive for n = 1, the other 9 serve
// later calls without a read. On failure v is untouched and the bytes gathered so far stay in
// m_deque.
int IapBufferedReader::ReadBytes(std::vector<uint8_t>& v, size_t n) {
    uint8_t buffer[IAP_CHUNK_BYTES];
    while (m_deque.size() < n) {
        DWORD got = 0;
        if (!m_transport->Read(buffer, sizeof buffer, &got)) return 0;
        m_deque.insert(m_deque.end(), buffer, buffer + std::min<DWORD>(got, sizeof buffer));
    }
    v.assign(m_deque.begin(), m_deque.begin() + long(n));
    m_deque.erase(m_deque.begin(), m_deque.begin() + long(n));
    return 1;
}
