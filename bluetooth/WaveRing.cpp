/*
 * Headers circulate between the driver and the caller: Returned queues a finished one and raises
 * the semaphore, and TakeReady waits on that semaphore before taking from the queue. The semaphore
 * count and the queue must therefore move together. Clearing m_bRunning closes both paths, and
 * PreStop also releases the semaphore so that blocked callers notice.
 */
#include "bluetooth/WaveRing.h"

#include <cstring>

#include "platform/Log.h"

CWaveRing::CWaveRing(UINT device, DWORD size, DWORD count, LONG initiallyReady, const Texts& texts)
    : m_uDevice(device), m_dwCount(count), m_texts(texts) {
    m_hSem = CreateSemaphore(nullptr, initiallyReady, static_cast<LONG>(count), nullptr);
    m_pHeaders = new WAVEHDR[count]();
    m_pBuffers = new BufferDesc[count]();
    for (DWORD i = 0; i < count; ++i)
        m_pBuffers[i] = {new BYTE[size](), size};
    m_queue.SetSize(count);
}

CWaveRing::~CWaveRing() {
    if (m_hSem) CloseHandle(m_hSem);
    if (m_bKeep) return;
    for (DWORD i = 0; i < m_dwCount; ++i)
        delete[] m_pBuffers[i].data;
    delete[] m_pBuffers;
    delete[] m_pHeaders;
}

bool CWaveRing::Ok(MMRESULT r, const char16_t* call) {
    if (r == MMSYSERR_NOERROR) return true;
    DebugPrintf(u"%s() FAILED, %x\r\n", call, r);
    return false;
}

WAVEHDR* CWaveRing::ResetHeader(DWORD i, DWORD_PTR user) {
    WAVEHDR* h = &m_pHeaders[i];
    // This wipes the flags too, including the prepared state, so the driver must not hold the
    // header at this point.
    std::memset(h, 0, sizeof(*h));
    h->lpData = reinterpret_cast<LPSTR>(m_pBuffers[i].data);
    h->dwBufferLength = m_pBuffers[i].size;
    h->dwUser = user;
    return h;
}

void CWaveRing::RestoreLength(WAVEHDR* header) {
    for (DWORD i = 0; i < m_dwCount; ++i)
        if (header == &m_pHeaders[i]) header->dwBufferLength = m_pBuffers[i].size;
}

void CWaveRing::Returned(WAVEHDR* header, const char16_t* releaseFailed, int line) {
    if (!m_bRunning) return;
    // Queue first, then release: a waiter can run as soon as the count rises and must find the
    // header there.
    m_queue.PutBuf(header);
    LONG prev = 0;
    if (ReleaseSemaphore(m_hSem, 1, &prev)) return;
    if (line >= 0)
        DebugPrintf(releaseFailed, line, prev);
    else
        DebugPrintf(releaseFailed, GetLastError(), prev);
}

WAVEHDR* CWaveRing::TakeReady(DWORD timeout) {
    if (!m_hSem || !m_bRunning) return nullptr; // a device that never started must not block its caller
    DWORD r = WaitForSingleObject(m_hSem, timeout == static_cast<DWORD>(-1) ? INFINITE : timeout);
    if (r != WAIT_OBJECT_0) {
        DebugPrintf(m_texts.depth, m_queue.Depth());
        return nullptr;
    }
    // Checked again because the wake-up may have come from PreStop, which brings no header.
    if (!m_bRunning) return nullptr;
    // A header the driver still has queued is never handed out: it goes back to the ring and the
    // next one is tried.
    for (DWORD tries = 0; tries < m_dwCount; ++tries) {
        auto* h = static_cast<WAVEHDR*>(m_queue.GetBuf());
        if (!h) {
            if (m_texts.emptyRing) DebugPrintf(m_texts.emptyRing, m_texts.emptyRingLine);
            return nullptr;
        }
        if (!(h->dwFlags & WHDR_INQUEUE)) return h;
        DebugPrintf(m_texts.stillQueued, h->dwFlags);
        m_queue.PutBuf(h);
    }
    // The wait used up one count but every header tried went back, so the count is restored.
    ReleaseSemaphore(m_hSem, 1, nullptr); // no header was taken
    return nullptr;
}

BOOL CWaveRing::PreStop() {
    if (!m_bRunning) return TRUE;
    m_bRunning = FALSE;
    LONG prev = 0;
    // The release fails as a whole above the maximum: with 4 buffers and 3 ready, 3 + 2 exceeds 4,
    // nothing is added and FALSE is returned, with m_bRunning already cleared.
    if (!ReleaseSemaphore(m_hSem, 2, &prev)) {
        DebugPrintf(m_texts.preStopFailed, m_texts.preStopLine, prev);
        return FALSE;
    }
    return TRUE;
}
