#include "bluetooth/WaveOut.h"

#include <cstring>

#include "platform/Log.h"

namespace {
void LogFailed(const char16_t* call, MMRESULT code) {
    DebugPrintf(u"%s() FAILED, %x\r\n", call, code);
}
} // namespace

CWaveOut::CWaveOut(UINT device, DWORD size, DWORD count, DWORD_PTR tag)
    : m_uDevice(device), m_dwCount(count), m_tag(tag) {
    m_hSem = CreateSemaphore(nullptr, static_cast<LONG>(count), static_cast<LONG>(count), nullptr);
    m_pHeaders = new WAVEHDR[count]();
    m_pBuffers = new BufferDesc[count]();
    for (DWORD i = 0; i < count; ++i)
        m_pBuffers[i] = {new BYTE[size](), size};
    m_queue.SetSize(count);
}

CWaveOut::~CWaveOut() {
    if (m_hWaveOut && !Close()) {
        // The driver may still write into or report these headers: they stay allocated.
        DebugPrintf(u"CWaveOut: device %u still open, %u buffers kept\r\n", m_uDevice, m_dwCount);
        if (m_hSem) CloseHandle(m_hSem);
        return;
    }
    for (DWORD i = 0; i < m_dwCount; ++i)
        delete[] m_pBuffers[i].data;
    delete[] m_pBuffers;
    delete[] m_pHeaders;
    if (m_hSem) CloseHandle(m_hSem);
}

BOOL CWaveOut::Open(const WAVEFORMATEX* format) {
    MMRESULT r =
        waveOutOpen(&m_hWaveOut, m_uDevice, format, reinterpret_cast<DWORD_PTR>(&CWaveOut::WaveOutProc),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        m_hWaveOut = nullptr;
        LogFailed(u"waveOutOpen", r);
        return FALSE;
    }
    DWORD prepared = 0;
    bool preparing = true;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        WAVEHDR* h = &m_pHeaders[i];
        std::memset(h, 0, sizeof(*h));
        h->lpData = reinterpret_cast<LPSTR>(m_pBuffers[i].data);
        h->dwBufferLength = m_pBuffers[i].size;
        h->dwUser = m_tag;
        if (preparing) {
            r = waveOutPrepareHeader(m_hWaveOut, h, sizeof(WAVEHDR));
            if (r != MMSYSERR_NOERROR) {
                LogFailed(u"waveOutPrepareHeader", r);
                preparing = false;
            } else {
                ++prepared;
            }
        }
        m_queue.PutBuf(h); // Write prepares again, so an unprepared header is still usable
    }
    if (prepared < m_dwCount)
        DebugPrintf(u"CWaveOut::Open: %u of %u buffers prepared\r\n", prepared, m_dwCount);
    m_bRunning = TRUE;
    return TRUE;
}

void CWaveOut::WaveOutProc(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (msg != WOM_DONE || !param1) return;
    reinterpret_cast<CWaveOut*>(instance)->OnDataDone(reinterpret_cast<WAVEHDR*>(param1));
}

void CWaveOut::OnDataDone(WAVEHDR* header) {
    if (!m_bRunning) return;
    m_queue.PutBuf(header);
    LONG prev = 0;
    if (!ReleaseSemaphore(m_hSem, 1, &prev))
        DebugPrintf(u"CWaveOut::OnDataDone ReleaseSemaphore() FAILED, Line %d, semCount: %d\r\n", 150, prev);
}

WAVEHDR* CWaveOut::Wait(DWORD timeout) {
    if (!m_hSem || !m_bRunning) return nullptr; // a device that never opened must not block its caller
    DWORD r = WaitForSingleObject(m_hSem, timeout == static_cast<DWORD>(-1) ? INFINITE : timeout);
    if (r != WAIT_OBJECT_0) {
        DebugPrintf(u"%d buffers in waveout queue\r\n", m_queue.Depth());
        return nullptr;
    }
    if (!m_bRunning) return nullptr;
    // A header the driver still has queued is never handed out to be refilled: it goes back to
    // the ring and the next one is tried.
    for (DWORD tries = 0; tries < m_dwCount; ++tries) {
        auto* h = static_cast<WAVEHDR*>(m_queue.GetBuf());
        if (!h) {
            DebugPrintf(u"GetBuf failed Line = %d\r\n", 176);
            return nullptr;
        }
        if (!(h->dwFlags & WHDR_INQUEUE)) return h;
        DebugPrintf(u"pwh->dwFlags = 0x%X\r\n", h->dwFlags);
        m_queue.PutBuf(h);
    }
    ReleaseSemaphore(m_hSem, 1, nullptr); // no header was taken
    return nullptr;
}

BOOL CWaveOut::Write(WAVEHDR* header) {
    if (!header) return FALSE;
    for (DWORD i = 0; i < m_dwCount; ++i)
        if (header == &m_pHeaders[i]) header->dwBufferLength = m_pBuffers[i].size;
    MMRESULT r = waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveOutUnprepareHeader", r);
        return FALSE;
    }
    r = waveOutPrepareHeader(m_hWaveOut, header, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveOutPrepareHeader", r);
        return FALSE;
    }
    r = waveOutWrite(m_hWaveOut, header, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveOutWrite", r);
        return FALSE;
    }
    return TRUE;
}

void CWaveOut::SetVolume(DWORD value) {
    if (m_hWaveOut) waveOutSetVolume(m_hWaveOut, value);
}

DWORD CWaveOut::RateToFixed(double rate) {
    const auto whole = static_cast<DWORD>(rate);
    return (whole << 16) + static_cast<DWORD>((rate - whole) * 65535.0);
}

BOOL CWaveOut::SetPlaybackRate(double rate) {
    if (m_hWaveOut) {
        MMRESULT r = waveOutSetPlaybackRate(m_hWaveOut, RateToFixed(rate));
        if (r != MMSYSERR_NOERROR) LogFailed(u"waveOutSetPlaybackRate", r); // callers still see 1
    }
    return TRUE;
}

BOOL CWaveOut::PreStop() {
    if (!m_bRunning) return TRUE;
    m_bRunning = FALSE;
    LONG prev = 0;
    if (!ReleaseSemaphore(m_hSem, 2, &prev)) {
        DebugPrintf(u"CWaveOut::PreStop ReleaseSemaphore() FAILED, Line %d, semCount: %d\r\n", 116, prev);
        return FALSE;
    }
    return TRUE;
}

BOOL CWaveOut::Close() {
    m_bRunning = FALSE;
    if (!m_hWaveOut) return TRUE;
    MMRESULT r = waveOutPause(m_hWaveOut);
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveOutPause", r);
        return FALSE;
    }
    r = waveOutReset(m_hWaveOut);
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveOutReset", r);
        return FALSE;
    }
    m_queue.Clear();
    r = waveOutClose(m_hWaveOut);
    if (r != MMSYSERR_NOERROR) {
        LogFailed(u"waveOutClose", r);
        return FALSE;
    }
    m_hWaveOut = nullptr;
    return TRUE;
}
