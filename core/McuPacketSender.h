// Queued senders of the MCU link: a FIFO with its own worker that sends one packet at a time in
// its envelope and waits for the acknowledgement the receive side signals by a named event.
#pragma once

#include <atomic>

#include "core/McuPacket.h"
#include "core/McuSerialPort.h"

class CMcuPacketSender {
public:
    static constexpr int WORKER_PRIORITY = 251;

    CMcuPacketSender();
    virtual ~CMcuPacketSender();
    CMcuPacketSender(const CMcuPacketSender&) = delete;
    CMcuPacketSender& operator=(const CMcuPacketSender&) = delete;

    // Called by the worker only.
    virtual BOOL Send(McuPacket* packet) = 0;

    void SetPort(CMcuSerialPort* port) { m_pPort.store(port); }
    CMcuSerialPort* GetPort() const { return m_pPort.load(); }

    BOOL Enqueue(int key, const BYTE* data, DWORD length, DWORD delay);
    void CancelByKey(int key);
    // 1 at once with an empty queue; otherwise waits until the queue is worked off and returns the
    // last packet's result. Also ends (with 0) when the sender stops or the link closes.
    int WaitDone();
    // Ends the worker and frees what is still queued. Subclasses call it first in their destructor.
    void Stop();

    DWORD GetCount();

protected:
    BYTE m_frame[MCU_MAX_FRAME_SIZE + 8];

private:
    static DWORD WorkerThread(LPVOID param);
    void WorkerLoop();
    void FreeQueue();

    std::atomic<CMcuSerialPort*> m_pPort{nullptr};
    McuPacket* m_pHead = nullptr;
    McuPacket* m_pTail = nullptr;
    DWORD m_dwCount = 0;
    DWORD m_dwNextSeq = 0;
    CRITICAL_SECTION m_csQueue;
    HANDLE m_hWorkEvent = nullptr;
    HANDLE m_hDoneEvent = nullptr;
    HANDLE m_hStopEvent = nullptr; // manual reset: set once by Stop, ends every WaitDone
    HANDLE m_hWorker = nullptr;
    std::atomic<bool> m_bStop{false};
    bool m_bStopped = false;
};

// CAN-box frames in the envelope F8 7D; acknowledged through "CAN_BUS_ACK_EVENT".
class CCanBusSender : public CMcuPacketSender {
public:
    static constexpr DWORD ACK_TIMEOUT_MS = 200;
    CCanBusSender();
    ~CCanBusSender() override;
    BOOL Send(McuPacket* packet) override;
    BOOL WaitAck(BYTE* out, DWORD timeout);

private:
    HANDLE m_hAckEvent = nullptr;
};

// MCU firmware chunks in the envelope F8 5F; acknowledged through "MCU_UPDATE_ACK_EVENT".
class CMcuUpdateSender : public CMcuPacketSender {
public:
    static constexpr DWORD ACK_TIMEOUT_MS = 2000;
    CMcuUpdateSender();
    ~CMcuUpdateSender() override;
    BOOL Send(McuPacket* packet) override;
    BOOL WaitAck(BYTE* out, DWORD timeout);

private:
    HANDLE m_hAckEvent = nullptr;
};
