// Transport half of the MCU link: opens and configures the serial port, runs the reader thread
// that hands each batch of received bytes to the link's parser, serialises writes, and sends the
// five-byte command frames.
#pragma once

#include <atomic>

#include "platform/Windows.h"

// Called after the parser for each non-empty batch.
using McuDataCallback = void (*)(const BYTE* bytes, DWORD count, void* user);

class CMcuSerialPort {
public:
    static constexpr DWORD RECV_BUFFER_SIZE = 4096;
    static constexpr DWORD VALUE_CACHE_SIZE = 4096;

    CMcuSerialPort();
    virtual ~CMcuSerialPort();
    CMcuSerialPort(const CMcuSerialPort&) = delete;
    CMcuSerialPort& operator=(const CMcuSerialPort&) = delete;

    // Receive operation: called by the reader thread with each batch (also an empty one).
    virtual void OnMcuData(const BYTE* bytes, DWORD count) = 0;
    virtual BYTE GetMcuStatus(UINT id) = 0;

    BOOL Open(McuDataCallback callback, void* user, LPCWSTR portName, DWORD baudRate, HWND notifyWnd,
              int readerPriority);
    BOOL OpenPort(LPCWSTR portName, DWORD baudRate, int readerPriority);
    // 1 when all count bytes were written; at least 1 ms passes between any two writes.
    BOOL Write(const BYTE* bytes, DWORD count);
    // F8 50 id value checksum; with skipIfSame a value equal to the last one written is not sent.
    // Virtual so that a test can stand another MCU in for the port.
    virtual BOOL SendValue(UINT id, UINT value, BOOL skipIfSame);

    BOOL IsOpen() const { return m_hPort.load() != INVALID_HANDLE_VALUE; }
    HWND GetNotifyWindow() const { return m_hNotifyWnd; }
    // Set while the port is closed (manual reset): lets waiters on the link give up.
    HANDLE GetClosedEvent() const { return m_hClosedEvent; }

protected:
    // Closes the port and ends the reader. A subclass calls it first in its destructor, so the
    // reader never runs the parser of a half-destroyed object.
    void ClosePort();

private:
    static DWORD ComProcessMCU(LPVOID param);
    void ReaderLoop();

    McuDataCallback m_pfnCallback = nullptr;
    void* m_pUser = nullptr;
    CRITICAL_SECTION m_csWrite;
    std::atomic<HANDLE> m_hPort{INVALID_HANDLE_VALUE};
    HANDLE m_hReaderThread = INVALID_HANDLE_VALUE;
    HWND m_hNotifyWnd = nullptr;
    DWORD m_dwRecvCount = 0;
    BYTE m_recvBuffer[RECV_BUFFER_SIZE];
    // Value of the last command frame written per id. Atomic bytes: several threads send.
    std::atomic<BYTE> m_valueCache[VALUE_CACHE_SIZE];
    HANDLE m_hClosedEvent = nullptr;
    bool m_bEverOpened = false;
};
