#include "bluetooth/WaveIn.h"

#include <cstring>

#include "platform/Log.h"

namespace {
void LogFailed(const char16_t* call, MMRESULT code) {
    DebugPrintf(u"%s() FAILED, %x\r\n", call, code);
}
} // namespace

CWaveIn::CWaveIn(UINT device, DWORD size, DWORD count) : m_uDevice(device), m_dwCount(count) {
    m_hSem = CreateSemaphore(nullptr, 0, static_cast<LONG>(count), nullptr);
    m_pHeaders = new WAVEHDR[count]();
    m_pBuffers = new BufferDesc[count]();
    for (DWORD i = 0; i < count; ++i)
        m_pBuffers[i] = {new BYTE[size](), size};
    m_queue.SetSize(count);
}

CWaveIn::~CWaveIn() {
    if (m_hWaveIn && !Close()) {
        // The driver may still fill or report these headers: they stay allocated.
        DebugPrintf(u"CWaveIn: device %u still open, %u buffers kept\r\n", m_uDevice, m_dwCount);
        if (m_hSem) CloseHandle(m_hSem);
        return;
    }
    for (DWORD i = 0; i < m_dwCount; ++i)
        delete[] m_pBuffers[i].data;
    delete[] m_pBuffers;
    delete[] m_pHeaders;
    if (m_hSem) CloseHandle(m_hSem);
}

BOOL CWaveIn::Open(const WAVEFORMATEX* format) {
    MMRESULT r = waveInOpen(&m_hWaveIn, m_uDevice, format, reinterpret_cast<DWORD_PTR>(&CWaveIn::WaveInProc),
                            reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        m_hWaveIn = nullptr;
        LogFailed(u"waveInOpen", r);
        return FALSE;
    }
    // Running before the first buffer goes in: the driver may fill it at once.
    m_bRunning = TRUE;
    DWORD added = 0;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        WAVEHDR* h = &m_pHeaders[i];
        std::memset(h, 0, sizeof(*h));
        h->lpData = reinterpret_cast<LPSTR>(m_pBuffers[i].data);
        h->dwBufferLength = m_pBuffers[i].size;
        r = waveInPrepareHeader(m_hWaveIn, h, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            LogFailed(u"waveInPrepareHeader", r);
            break;
        }
        r = waveInAddBuffer(m_hWaveIn, h, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            LogFailed(u"waveInAddBuffer", r);
            break;
        }
        ++added;
    }
    if (added < m_dwCount) {
        m_bRunning = FALSE;
        return FALSE;
    }
    r = waveInStart(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        m_bRunning = FALSE;
        LogFailed(u"waveInStart", r);
        return FALSE;
    }
    return TRUE;
}

void CWaveIn::WaveInProc(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (msg != WIM_DATA || !param1) return;
    reinterpret_cast<CWaveIn*>(instance)->OnData(reinterpret_cast<WAVEHDR*>(param1));
}

void CWaveIn::OnData(WAVEHDR* header) {
    if (!m_bRunning) return;
    m_queue.PutBuf(header);
    LONG prev = 0;
    if (!ReleaseSemaphore(m_hSem, 1, &prev))
        DebugPrintf(u"ReleaseSemaphore() FAILED, errno %d,semCount:%d\r\n", GetLastError(), prev);
}

WAVEHDR* CWaveIn::Wait(DWORD timeout) {
    if (!m_hSem || !m_bRunning) return nullptr; // a device that never started must not block its caller
    DWORD r = WaitForSingleObject(m_hSem, timeout == static_cast<DWORD>(-1) ? INFINITE : timeout);
    if (r != WAIT_OBJECT_0) {
        DebugPrintf(u"%d buffers in wavein queue\r\n", m_queue.Depth());
        return nullptr;
    }
    if (!m_bRunning) return nullptr;
    // A header the driver still has queued is not handed out: it goes back and the next is tried.
    for (DWORD tries = 0; tries < m_dwCount; ++tries) {
        auto* h = static_cast<WAVEHDR*>(m_queue.GetBuf());
        if (!h) return nullptr;
        if (!(h->dwFlags & WHDR_INQUEUE)) return h;
        DebugPrintf(u"CWaveIn::Wait, pwh->dwFlags = 0x%X\r\n", h->dwFlags);
        m_queue.PutBuf(h);
    }
    ReleaseSemaphore(m_hSem, 1, nullptr);
    return nullptr;
}

BOOL CWaveIn::AddBuffer(WAVEHDR* header) {
    if (!header) return FALSE;
    MMRESULT r = waveInUnprepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveInUnprepareHeader", r);
        return FALSE;
    }
    r = waveInPrepareHeader(m_hWaveIn, header, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveInPrepareHeader", r);
        return FALSE;
    }
    r = waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveInAddBuffer", r);
        return FALSE;
    }
    return TRUE;
}

BOOL CWaveIn::PreStop() {
    if (!m_bRunning) return TRUE;
    m_bRunning = FALSE;
    LONG prev = 0;
    if (!ReleaseSemaphore(m_hSem, 2, &prev)) {
        DebugPrintf(u"CWaveIn::PreStop ReleaseSemaphore() FAILED, Line %d, semCount: %d\r\n", 131, prev);
        return FALSE;
    }
    return TRUE;
}

BOOL CWaveIn::Close() {
    m_bRunning = FALSE;
    if (!m_hWaveIn) return TRUE;
    MMRESULT r = waveInStop(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveInStop", r);
        return FALSE;
    }
    r = waveInReset(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveInReset", r);
        return FALSE;
    }
    m_queue.Clear();
    r = waveInClose(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveInClose", r);
        return FALSE;
    }
    m_hWaveIn = nullptr;
    return TRUE;
}
