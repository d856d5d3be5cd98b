/*
 * Owns the serial link from opening to closing. OpenPort configures the port, publishes its handle
 * in the atomic m_hPort and starts one reader thread; that thread waits for line events, drains
 * the received bytes and passes each batch to OnMcuData and then to the callback. Write and
 * ClosePort share m_csWrite, so the handle is not closed in the middle of a write.
 * INVALID_HANDLE_VALUE in m_hPort means closed, and it is also what ends the reader loop.
 */
#include "core/McuSerialPort.h"

#include <cstring>

#include "core/McuPacket.h"
#include "platform/Serial.h"


namespace {
// EV_RLSD can only end the first wait: once any event has arrived, ReaderLoop switches to
// kReaderMask, which leaves it out.
constexpr DWORD kReaderMaskFirst = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING; // 0x139
constexpr DWORD kReaderMask = EV_RXCHAR | EV_CTS | EV_DSR | EV_RING;               // 0x119
constexpr DWORD kWriteTimeoutMs = 50;
// How long closing waits for the reader before asking it to stop.
constexpr DWORD kReaderJoinMs = 1000;
} // namespace

CMcuSerialPort::CMcuSerialPort() {
    InitializeCriticalSection(&m_csWrite);
    std::memset(m_recvBuffer, 0, sizeof(m_recvBuffer));
    for (auto& b : m_valueCache) b.store(0xFF, std::memory_order_relaxed);
    // Created signalled, so a wait made before the first OpenPort returns at once.
    m_hClosedEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
}

CMcuSerialPort::~CMcuSerialPort() {
    // Has to precede DeleteCriticalSection, because ClosePort enters m_csWrite. A second call
    // after a subclass's own finds no handle and no thread and does nothing more than signal the
    // event again.
    ClosePort();
    if (m_hClosedEvent) CloseHandle(m_hClosedEvent);
    DeleteCriticalSection(&m_csWrite);
}

BOOL CMcuSerialPort::Open(McuDataCallback callback, void* user, LPCWSTR portName, DWORD baudRate,
                          HWND notifyWnd, int readerPriority) {
    m_pfnCallback = callback;
    m_pUser = user;
    m_hNotifyWnd = notifyWnd;
    return OpenPort(portName, baudRate, readerPriority);
}

BOOL CMcuSerialPort::OpenPort(LPCWSTR portName, DWORD baudRate, int readerPriority) {
    if (!portName) return FALSE;
    // The port is opened with share mode 0, so CreateFile would fail while this object still held
    // it.
    if (IsOpen() || m_hReaderThread != INVALID_HANDLE_VALUE) ClosePort();

    HANDLE h = CreateFile(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugPrintf(u"Open MCU Serial Port FAILED!(%s), err:0x%x\n", portName, GetLastError());
        return FALSE;
    }
    DebugPrintf(u"Open MCU Serial Port SUCCEED!(%s)\n", portName);

    DCB dcb;
    std::memset(&dcb, 0, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    // Read first so that the DCB fields not set below keep the driver's values.
    BOOL ok = GetCommState(h, &dcb);
    if (ok) {
        dcb.BaudRate = baudRate;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        ok = SetCommState(h, &dcb);
    }
    if (!ok) {
        MessageBox(nullptr, u"Unable to configure the serial port", u"Error", MB_OK);
        CloseHandle(h);
        return FALSE;
    }

    COMMTIMEOUTS to;
    std::memset(&to, 0, sizeof(to));
    ok = GetCommTimeouts(h, &to);
    if (ok) {
        // A read returns at once with whatever has arrived.
        to.ReadIntervalTimeout = MAXDWORD;
        // With MAXDWORD above, both totals must be 0 for a read to return without waiting;
        // ReaderLoop relies on that to see the end of a batch.
        to.ReadTotalTimeoutMultiplier = 0;
        to.ReadTotalTimeoutConstant = 0;
        to.WriteTotalTimeoutMultiplier = 0;
        to.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        ok = SetCommTimeouts(h, &to);
    }
    if (!ok) {
        MessageBox(nullptr, u"Unable to set the timeout parameters", u"Error", MB_OK);
        CloseHandle(h);
        return FALSE;
    }

    PurgeComm(h, PURGE_RXCLEAR);
    // Published only after configuration, since writers may use the port from here on, and before
    // CreateThread, since a reader that finds no handle quits.
    m_hPort.store(h);
    m_bEverOpened = true;
    if (m_hClosedEvent) ResetEvent(m_hClosedEvent);

    m_hReaderThread = CreateThread(nullptr, 0, ComProcessMCU, this, 0, nullptr);
    // CreateThread reports failure as null, while ClosePort knows "no thread" as
    // INVALID_HANDLE_VALUE.
    if (!m_hReaderThread) {
        m_hReaderThread = INVALID_HANDLE_VALUE;
        DebugPrintf(u"ERR:[CMcuSerialPort::OpenPort]: CreateThread failed, err:0x%x\r\n", GetLastError());
        ClosePort();
        return FALSE;
    }
    CeSetThreadPriority(m_hReaderThread, readerPriority);
    return TRUE;
}

void CMcuSerialPort::ClosePort() {
    if (!m_bEverOpened) return;
    // Under the write lock so no writer is inside WriteFile when the handle goes.
    EnterCriticalSection(&m_csWrite);
    HANDLE h = m_hPort.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h); // the reader's pending wait fails now
    LeaveCriticalSection(&m_csWrite);
    // Signalled before the join, so waiters need not sit through it.
    if (m_hClosedEvent) SetEvent(m_hClosedEvent);

    if (m_hReaderThread != INVALID_HANDLE_VALUE) {
        if (WaitForSingleObject(m_hReaderThread, kReaderJoinMs) != WAIT_OBJECT_0) {
            TerminateThread(m_hReaderThread, 0);
            // TerminateThread can return before the thread has ended.
            WaitForSingleObject(m_hReaderThread, kReaderJoinMs);
        }
        CloseHandle(m_hReaderThread);
        m_hReaderThread = INVALID_HANDLE_VALUE;
    }
    if (h != INVALID_HANDLE_VALUE) DebugPrintf(u"Close com.\n");
}

DWORD CMcuSerialPort::ComProcessMCU(LPVOID param) {
    static_cast<CMcuSerialPort*>(param)->ReaderLoop();
    return 0;
}

void CMcuSerialPort::ReaderLoop() {
    DebugPrintf(u"----ComProcessMCU enter...\n");
    HANDLE h = m_hPort.load();
    if (h != INVALID_HANDLE_VALUE && SetCommMask(h, kReaderMaskFirst)) {
        while ((h = m_hPort.load()) != INVALID_HANDLE_VALUE) {
            DWORD events = 0;
            if (!WaitCommEvent(h, &events, nullptr)) break;
            if (m_hPort.load() == INVALID_HANDLE_VALUE) break;
            if (!SetCommMask(h, kReaderMask)) break;
            m_dwRecvCount = 0;
            // Modem-line events go back to waiting. An empty batch therefore means EV_RXCHAR came
            // but no byte was left to read.
            if (!(events & EV_RXCHAR)) continue;
            // One byte per read: the batch is whatever the driver holds, up to a full buffer.
            while (m_dwRecvCount < RECV_BUFFER_SIZE) {
                DWORD got = 0;
                if (!ReadFile(h, m_recvBuffer + m_dwRecvCount, 1, &got, nullptr) || got == 0) break;
                m_dwRecvCount += got;
            }
            // Batches follow arrival timing, so a frame may be split over two of them. The buffer
            // is refilled on the next pass: receivers must copy what they keep.
            OnMcuData(m_recvBuffer, m_dwRecvCount);
            if (m_dwRecvCount != 0 && m_pfnCallback) m_pfnCallback(m_recvBuffer, m_dwRecvCount, m_pUser);
        }
    }
    DebugPrintf(u"----ComProcessMCU quit...\n");
}

BOOL CMcuSerialPort::Write(const BYTE* bytes, DWORD count) {
    if (!IsOpen()) return FALSE;
    if (!bytes && count) return FALSE;
    EnterCriticalSection(&m_csWrite);
    DWORD written = 0;
    BOOL ok = FALSE;
    // Loaded again under the lock, as ClosePort may have run since the IsOpen test.
    HANDLE h = m_hPort.load();
    if (h != INVALID_HANDLE_VALUE) ok = WriteFile(h, bytes, count, &written, nullptr);
    // Held across the sleep: at least 1 ms between any two frames from any thread.
    Sleep(1);
    LeaveCriticalSection(&m_csWrite);
    // A write that hits the 50 ms limit can succeed with, say, 3 of 5 bytes written.
    return ok && written == count;
}

BOOL CMcuSerialPort::SendValue(UINT id, UINT value, BOOL skipIfSame) {
    const bool cached = id < VALUE_CACHE_SIZE;
    // The whole UINT is compared with a stored byte: 0x105 is kept as 0x05, never matches and is
    // sent each time. Ids from VALUE_CACHE_SIZE up are not cached and always go out.
    if (skipIfSame && cached && m_valueCache[id].load(std::memory_order_relaxed) == value) return TRUE;
    BYTE frame[MCU_COMMAND_FRAME_SIZE];
    McuBuildCommandFrame(frame, sizeof(frame), id, value);
    if (!Write(frame, sizeof(frame))) return FALSE;
    // Only a frame that went out becomes the last value; a failed one is sent again next time.
    if (cached) m_valueCache[id].store(static_cast<BYTE>(value & 0xFF), std::memory_order_relaxed);
    return TRUE;
}
