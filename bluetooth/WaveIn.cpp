/*
 * Records through the waveIn functions with a fixed set of buffers that circulate. Open gives them
 * all to the driver, the driver's callback passes each filled one through OnData to the ready
 * queue, and the reader takes it with Wait and returns it with AddBuffer. Close has to succeed
 * before the buffers can be freed.
 */
#include "bluetooth/WaveIn.h"

#include "platform/Log.h"

namespace {
const CWaveRing::Texts kTexts = [] {
    CWaveRing::Texts t{};
    t.preStopFailed = u"CWaveIn::PreStop ReleaseSemaphore() FAILED, Line %d, semCount: %d\r\n";
    t.preStopLine = 131;
    t.depth = u"%d buffers in wavein queue\r\n";
    t.emptyRing = nullptr;
    t.stillQueued = u"CWaveIn::Wait, pwh->dwFlags = 0x%X\r\n";
    return t;
}();
} // namespace

// No buffer is ready at first, hence the 0: they become ready as the driver fills them.
CWaveIn::CWaveIn(UINT device, DWORD size, DWORD count) : CWaveRing(device, size, count, 0, kTexts) {}

CWaveIn::~CWaveIn() {
    if (m_hWaveIn && !Close()) {
        // The driver may still fill or report these headers: they stay allocated.
        DebugPrintf(u"CWaveIn: device %u still open, %u buffers kept\r\n", m_uDevice, m_dwCount);
        KeepBuffers();
    }
}

// If a step after waveInOpen fails, the handle stays set, so Close can still take back the buffers
// already added.
BOOL CWaveIn::Open(const WAVEFORMATEX* format) {
    if (!Ok(waveInOpen(&m_hWaveIn, m_uDevice, format, reinterpret_cast<DWORD_PTR>(&CWaveIn::WaveInProc),
                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION),
            u"waveInOpen")) {
        m_hWaveIn = nullptr;
        return FALSE;
    }
    // Running before the first buffer goes in: the driver may fill it at once.
    m_bRunning = TRUE;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        WAVEHDR* h = ResetHeader(i, 0);
        if (!Ok(waveInPrepareHeader(m_hWaveIn, h, sizeof(WAVEHDR)), u"waveInPrepareHeader") ||
            !Ok(waveInAddBuffer(m_hWaveIn, h, sizeof(WAVEHDR)), u"waveInAddBuffer")) {
            m_bRunning = FALSE;
            return FALSE;
        }
    }
    if (!Ok(waveInStart(m_hWaveIn), u"waveInStart")) {
        m_bRunning = FALSE;
        return FALSE;
    }
    return TRUE;
}

void CWaveIn::WaveInProc(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    // The driver also calls this when the device opens and closes, and those messages carry no
    // header.
    if (msg != WIM_DATA || !param1) return;
    reinterpret_cast<CWaveIn*>(instance)->OnData(reinterpret_cast<WAVEHDR*>(param1));
}

void CWaveIn::OnData(WAVEHDR* header) {
    Returned(header, u"ReleaseSemaphore() FAILED, errno %d,semCount:%d\r\n", -1);
}

// The header must be prepared before it is queued again. The chain stops at the first refusal, and
// the buffer then stays out of circulation.
BOOL CWaveIn::AddBuffer(WAVEHDR* header) {
    if (!header) return FALSE;
    return Ok(waveInUnprepareHeader(m_hWaveIn, header, sizeof(WAVEHDR)), u"waveInUnprepareHeader") &&
           Ok(waveInPrepareHeader(m_hWaveIn, header, sizeof(WAVEHDR)), u"waveInPrepareHeader") &&
           Ok(waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR)), u"waveInAddBuffer");
}

BOOL CWaveIn::Close() {
    m_bRunning = FALSE;
    if (!m_hWaveIn) return TRUE;
    // The reset makes the driver give back its pending buffers, without which waveInClose would
    // refuse. The queue is cleared afterwards so that it covers those too. On failure the handle
    // is kept and Close can be called again.
    if (!Ok(waveInStop(m_hWaveIn), u"waveInStop") || !Ok(waveInReset(m_hWaveIn), u"waveInReset"))
        return FALSE;
    m_queue.Clear();
    if (!Ok(waveInClose(m_hWaveIn), u"waveInClose")) return FALSE;
    m_hWaveIn = nullptr;
    return TRUE;
}
