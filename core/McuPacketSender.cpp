/*
 * Runs a linked queue of packets through one worker thread, which hands each uncancelled packet to
 * the subclass's Send and unlinks it only afterwards. Enqueue copies the data, appends under
 * m_csQueue and wakes the worker; GetCount therefore includes the packet in flight. Both
 * subclasses build their frame in m_frame, clear their acknowledgement event, write to the port
 * and wait for the reply byte, which arrives as the event's data. Stop has to run while the
 * subclass still exists, because the worker calls its Send.
 */
#include "core/McuPacketSender.h"

#include <cstring>
#include <new>

CMcuPacketSender::CMcuPacketSender() {
    std::memset(m_frame, 0, sizeof(m_frame));
    InitializeCriticalSection(&m_csQueue);
    m_hWorkEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hDoneEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The thread starts before the subclass is constructed, but it first blocks on m_hWorkEvent,
    // so the virtual Send is not reached until a packet has been enqueued.
    m_hWorker = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
    if (m_hWorker) CeSetThreadPriority(m_hWorker, WORKER_PRIORITY);
    else DebugPrintf(u"ERR:[CMcuPacketSender::CMcuPacketSender]: CreateThread failed, err:0x%x\r\n", GetLastError());
}

CMcuPacketSender::~CMcuPacketSender() {
    Stop();
    if (m_hWorkEvent) CloseHandle(m_hWorkEvent);
    if (m_hDoneEvent) CloseHandle(m_hDoneEvent);
    if (m_hStopEvent) CloseHandle(m_hStopEvent);
    DeleteCriticalSection(&m_csQueue);
}

void CMcuPacketSender::Stop() {
    if (m_bStopped) return;
    m_bStopped = true;
    // The flag comes before the events: a worker woken by them must already see it, or it would go
    // back to waiting.
    m_bStop.store(true);
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    if (m_hWorkEvent) SetEvent(m_hWorkEvent);
    if (m_hWorker) {
        // Bounded by the packet in flight: its acknowledgement time-out.
        WaitForSingleObject(m_hWorker, INFINITE);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    // Only after the worker has ended, since it uses the head packet outside the lock.
    FreeQueue();
}

void CMcuPacketSender::FreeQueue() {
    EnterCriticalSection(&m_csQueue);
    McuPacket* p = m_pHead;
    m_pHead = m_pTail = nullptr;
    m_dwCount = 0;
    LeaveCriticalSection(&m_csQueue);
    while (p) {
        McuPacket* next = p->pNext;
        delete p;
        p = next;
    }
}

BOOL CMcuPacketSender::Enqueue(int key, const BYTE* data, DWORD length, DWORD delay) {
    if (!data || length == 0 || length > MCU_PACKET_MAX_DATA) return FALSE;
    if (m_bStop.load()) return FALSE;
    auto* p = new (std::nothrow) McuPacket;
    if (!p) return FALSE;
    std::memset(p, 0, sizeof(*p));
    std::memcpy(p->data, data, length);
    p->dwLength = length;
    p->dwDelay = delay;
    p->iKey = key;
    EnterCriticalSection(&m_csQueue);
    // Numbered under the lock, so the numbers follow the queue order; CMcuUpdateSender derives the
    // chunk index from them.
    p->dwSeq = m_dwNextSeq++;
    if (m_pTail) m_pTail->pNext = p;
    else m_pHead = p;
    m_pTail = p;
    ++m_dwCount;
    // Reset under the lock: the worker sets it under the same lock when the queue runs empty.
    ResetEvent(m_hDoneEvent);
    LeaveCriticalSection(&m_csQueue);
    SetEvent(m_hWorkEvent);
    return TRUE;
}

void CMcuPacketSender::CancelByKey(int key) {
    EnterCriticalSection(&m_csQueue);
    // Cancelled packets stay linked and counted until the worker reaches and deletes them. A
    // packet already in Send is not interrupted.
    for (McuPacket* p = m_pHead; p; p = p->pNext)
        if (p->iKey == key) p->bCancelled = TRUE;
    LeaveCriticalSection(&m_csQueue);
}

DWORD CMcuPacketSender::GetCount() {
    EnterCriticalSection(&m_csQueue);
    DWORD n = m_dwCount;
    LeaveCriticalSection(&m_csQueue);
    return n;
}

int CMcuPacketSender::WaitDone() {
    if (GetCount() == 0) return 1;
    HANDLE waits[4];
    DWORD n = 0;
    waits[n++] = m_hDoneEvent;
    waits[n++] = m_hStopEvent;
    if (m_hWorker) waits[n++] = m_hWorker;
    CMcuSerialPort* port = m_pPort.load();
    if (port && port->GetClosedEvent()) waits[n++] = port->GetClosedEvent();
    DWORD r = WaitForMultipleObjects(n, waits, FALSE, INFINITE);
    // The done event is first in the array, so it wins when several handles are signalled
    // together.
    if (r == WAIT_OBJECT_0) return static_cast<int>(GetEventData(m_hDoneEvent));
    return 0;
}

DWORD CMcuPacketSender::WorkerThread(LPVOID param) {
    static_cast<CMcuPacketSender*>(param)->WorkerLoop();
    return 0;
}

void CMcuPacketSender::WorkerLoop() {
    while (!m_bStop.load()) {
        if (WaitForSingleObject(m_hWorkEvent, INFINITE) != WAIT_OBJECT_0) break;
        // A cancelled packet leaves this unchanged, so WaitDone gets the result of the last packet
        // sent since the wake, or FALSE if there was none.
        BOOL result = FALSE;
        // The auto-reset work event holds one signal however many packets were added, so each wake
        // must empty the queue.
        while (!m_bStop.load()) {
            EnterCriticalSection(&m_csQueue);
            McuPacket* p = m_pHead;
            const bool cancelled = p && p->bCancelled;
            LeaveCriticalSection(&m_csQueue);
            if (!p) break;
            if (!cancelled) {
                // The delay ends early when the sender stops.
                if (p->dwDelay) WaitForSingleObject(m_hStopEvent, p->dwDelay);
                // p stays valid without the lock: Enqueue only appends, CancelByKey only marks,
                // and Stop frees the queue after this thread has ended.
                if (!m_bStop.load()) result = Send(p);
            }
            EnterCriticalSection(&m_csQueue);
            // pNext is read now and under the lock, so a packet appended during Send is not lost.
            m_pHead = p->pNext;
            if (!m_pHead) {
                m_pTail = nullptr;
                // The data goes in before the signal, so a woken waiter reads this result.
                SetEventData(m_hDoneEvent, static_cast<DWORD>(result));
                SetEvent(m_hDoneEvent);
            }
            --m_dwCount;
            LeaveCriticalSection(&m_csQueue);
            delete p;
            Sleep(0);
        }
    }
}

// ---- CAN box ---------------------------------------------------------------------------------------

CCanBusSender::CCanBusSender() {
    m_hAckEvent = CreateEvent(nullptr, FALSE, FALSE, u"CAN_BUS_ACK_EVENT");
}

CCanBusSender::~CCanBusSender() {
    Stop(); // the worker may be waiting on the event below
    if (m_hAckEvent) CloseHandle(m_hAckEvent);
}

BOOL CCanBusSender::Send(McuPacket* packet) {
    CMcuSerialPort* port = GetPort();
    // Enqueue accepts up to 320 bytes, but a CAN-box packet over 64 fails here before anything is
    // written.
    if (!port || !packet || packet->dwLength == 0 || packet->dwLength > MCU_CAN_PACKET_MAX_DATA) return FALSE;
    const size_t n = McuBuildCanEnvelope(m_frame, sizeof(m_frame), packet->data, packet->dwLength);
    if (n == 0) return FALSE;
    // Drops a late acknowledgement of an earlier packet. Done after the write, it could erase the
    // answer to this one.
    if (m_hAckEvent) ResetEvent(m_hAckEvent);
    if (!port->Write(m_frame, static_cast<DWORD>(n))) return FALSE;
    BYTE ack = 0;
    if (!WaitAck(&ack, ACK_TIMEOUT_MS)) {
        DebugPrintf(u"++++canbus WaitACK timeout, id:0x%x----\r\n", packet->data[0]);
        return FALSE;
    }
    return ack == CAN_BOX_ACK_OK;
}

BOOL CCanBusSender::WaitAck(BYTE* out, DWORD timeout) {
    if (!m_hAckEvent || WaitForSingleObject(m_hAckEvent, timeout) != WAIT_OBJECT_0) return FALSE;
    if (out) *out = static_cast<BYTE>(GetEventData(m_hAckEvent) & 0xFF);
    return TRUE;
}

// ---- MCU update ------------------------------------------------------------------------------------

CMcuUpdateSender::CMcuUpdateSender() {
    m_hAckEvent = CreateEvent(nullptr, FALSE, FALSE, u"MCU_UPDATE_ACK_EVENT");
}

CMcuUpdateSender::~CMcuUpdateSender() {
    Stop();
    if (m_hAckEvent) CloseHandle(m_hAckEvent);
}

BOOL CMcuUpdateSender::Send(McuPacket* packet) {
    CMcuSerialPort* port = GetPort();
    if (!port || !packet || packet->dwLength == 0 || packet->dwLength > MCU_PACKET_MAX_DATA) return FALSE;
    // Modulo 255 keeps the index within 0..254, because WaitAck takes 0xFF as a failure. Packet
    // 254 gets 254 and packet 255 starts again at 0.
    const BYTE index = static_cast<BYTE>(packet->dwSeq % 255);
    const size_t n = McuBuildUpdateEnvelope(m_frame, sizeof(m_frame), index, packet->data, packet->dwLength);
    if (n == 0) return FALSE;
    if (m_hAckEvent) ResetEvent(m_hAckEvent);
    if (!port->Write(m_frame, static_cast<DWORD>(n))) return FALSE;
    BYTE ack = 0xFF;
    const BOOL got = WaitAck(&ack, ACK_TIMEOUT_MS);
    if (got && ack == index) return TRUE;
    if (got) {
        DebugPrintf(u"++++MCU push pack FAILED!----index: %d,size:%d,ack:%d\r\n", packet->dwSeq, packet->dwLength,
                    ack);
    } else {
        DebugPrintf(u"++++MCU push pack WaitACK timeout----index: %d,size:%d\r\n", packet->dwSeq, packet->dwLength);
    }
    return FALSE;
}

BOOL CMcuUpdateSender::WaitAck(BYTE* out, DWORD timeout) {
    if (!m_hAckEvent || WaitForSingleObject(m_hAckEvent, timeout) != WAIT_OBJECT_0) return FALSE;
    const BYTE b = static_cast<BYTE>(GetEventData(m_hAckEvent) & 0xFF);
    if (out) *out = b;
    // A reply of 0xFF returns FALSE just as a time-out does, although *out has been set.
    return b != 0xFF;
}
