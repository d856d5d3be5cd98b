/*
 * Plays through the waveOut functions with a fixed set of buffers. Open puts them all in the ready
 * queue, the writer takes one with Wait, fills it and passes it to Write, and the driver's
 * callback returns it through OnDataDone once played. A buffer taken but not written does not come
 * back by itself.
 */
#include "bluetooth/WaveOut.h"

#include "platform/Log.h"

namespace {
const CWaveRing::Texts kTexts = [] {
    CWaveRing::Texts t{};
    t.preStopFailed = u"CWaveOut::PreStop ReleaseSemaphore() FAILED, Line %d, semCount: %d\r\n";
    t.preStopLine = 116;
    t.depth = u"%d buffers in waveout queue\r\n";
    t.emptyRing = u"GetBuf failed Line = %d\r\n";
    t.emptyRingLine = 176;
    t.stillQueued = u"pwh->dwFlags = 0x%X\r\n";
    return t;
}();
} // namespace

// All buffers are free to fill from the start, so count is passed where CWaveIn passes 0.
CWaveOut::CWaveOut(UINT device, DWORD size, DWORD count, DWORD_PTR tag)
    : CWaveRing(device, size, count, static_cast<LONG>(count), kTexts), m_tag(tag) {}

CWaveOut::~CWaveOut() {
    if (m_hWaveOut && !Close()) {
        // The driver may still write into or report these headers: they stay allocated.
        DebugPrintf(u"CWaveOut: device %u still open, %u buffers kept\r\n", m_uDevice, m_dwCount);
        KeepBuffers();
    }
}

BOOL CWaveOut::Open(const WAVEFORMATEX* format) {
    if (!Ok(waveOutOpen(&m_hWaveOut, m_uDevice, format, reinterpret_cast<DWORD_PTR>(&CWaveOut::WaveOutProc),
                        reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION),
            u"waveOutOpen")) {
        m_hWaveOut = nullptr;
        return FALSE;
    }
    DWORD prepared = 0;
    // After the first refusal no further header is prepared, but the loop goes on so that every
    // buffer still reaches the queue.
    bool preparing = true;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        WAVEHDR* h = ResetHeader(i, m_tag);
        if (preparing) {
            if (Ok(waveOutPrepareHeader(m_hWaveOut, h, sizeof(WAVEHDR)), u"waveOutPrepareHeader"))
                ++prepared;
            else
                preparing = false;
        }
        m_queue.PutBuf(h); // Write prepares again, so an unprepared header is still usable
    }
    if (prepared < m_dwCount)
        DebugPrintf(u"CWaveOut::Open: %u of %u buffers prepared\r\n", prepared, m_dwCount);
    m_bRunning = TRUE;
    return TRUE;
}

void CWaveOut::WaveOutProc(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    // Opening and closing are reported here as well; WOM_DONE alone brings a header back.
    if (msg != WOM_DONE || !param1) return;
    reinterpret_cast<CWaveOut*>(instance)->OnDataDone(reinterpret_cast<WAVEHDR*>(param1));
}

void CWaveOut::OnDataDone(WAVEHDR* header) {
    Returned(header, u"CWaveOut::OnDataDone ReleaseSemaphore() FAILED, Line %d, semCount: %d\r\n", 150);
}

BOOL CWaveOut::Write(WAVEHDR* header) {
    if (!header) return FALSE;
    RestoreLength(header);
    // Unpreparing a header that was not prepared succeeds without effect, so this sequence serves
    // both a fresh buffer and one that has been played.
    return Ok(waveOutUnprepareHeader(m_hWaveOut, header, sizeof(WAVEHDR)), u"waveOutUnprepareHeader") &&
           Ok(waveOutPrepareHeader(m_hWaveOut, header, sizeof(WAVEHDR)), u"waveOutPrepareHeader") &&
           Ok(waveOutWrite(m_hWaveOut, header, sizeof(WAVEHDR)), u"waveOutWrite");
}

void CWaveOut::SetVolume(DWORD value) {
    if (m_hWaveOut) waveOutSetVolume(m_hWaveOut, value);
}

// Gives the 16.16 fixed-point form that waveOutSetPlaybackRate takes. For 1.5 the whole part is
// 0x10000 and the fraction 0.5 x 65535 is cut to 0x7FFF, giving 0x17FFF. Scaling by 65535 keeps
// the fraction from carrying into the whole part. The rate must not be negative and must stay
// below 65536.
DWORD CWaveOut::RateToFixed(double rate) {
    const auto whole = static_cast<DWORD>(rate);
    return (whole << 16) + static_cast<DWORD>((rate - whole) * 65535.0);
}

BOOL CWaveOut::SetPlaybackRate(double rate) {
    // A refusal is logged; callers still see success, as on the unit.
    if (m_hWaveOut) Ok(waveOutSetPlaybackRate(m_hWaveOut, RateToFixed(rate)), u"waveOutSetPlaybackRate");
    return TRUE;
}

BOOL CWaveOut::Close() {
    m_bRunning = FALSE;
    if (!m_hWaveOut) return TRUE;
    // The reset ends playback and hands queued buffers back, which waveOutClose requires. The
    // handle is cleared only after a successful close, so CWaveLinger can call this again on a
    // device that refused.
    if (!Ok(waveOutPause(m_hWaveOut), u"waveOutPause") || !Ok(waveOutReset(m_hWaveOut), u"waveOutReset"))
        return FALSE;
    m_queue.Clear();
    if (!Ok(waveOutClose(m_hWaveOut), u"waveOutClose")) return FALSE;
    m_hWaveOut = nullptr;
    return TRUE;
}
