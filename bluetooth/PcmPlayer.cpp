/*
 * Runs call audio on one router thread that start creates and stop ends. The thread opens the four
 * wave devices, queues silence on both outputs, then alternates between microphone to PCM out and
 * PCM in to speaker until the running flag drops or a transfer fails. The device pointers are
 * shared with stop under m_devLock, which lets stop wake a router blocked in a wait. Format and
 * device numbers are read when the router starts, so setup and SetDevices have to come before
 * start.
 */
#include "bluetooth/PcmPlayer.h"

#include <algorithm>
#include <cstring>

#include "bluetooth/BtAudioLog.h"
#include "platform/Log.h"

PcmPlayer::~PcmPlayer() {
    stop();
}

void PcmPlayer::setup(DWORD sampleRate, WORD bits, WORD channels) {
    BtAudioLog("@@<%s>, samplingRate=%d, numBits=%d, numChannels=%d", "PcmPlayer::setup", sampleRate, bits,
               channels);
    m_dwSampleRate = sampleRate;
    m_wBits = bits;
    m_wChannels = channels;
}

void PcmPlayer::SetDevices(UINT pcmIn, UINT pcmOut, UINT mic, UINT speaker) {
    m_uPcmIn = pcmIn;
    m_uPcmOut = pcmOut;
    m_uMic = mic;
    m_uSpeaker = speaker;
}

void PcmPlayer::start() {
    BtAudioLog("@@<%s> ++", "PcmPlayer::start");
    // A router still present is stopped first. If it does not end within the join limit its object
    // stays, and start gives up rather than run two routers on the same members.
    if (m_pThread) {
        stop();
        if (m_pThread) {
            BtAudioLog("@@<%s> --", "PcmPlayer::start");
            return;
        }
    }
    // Devices whose close failed in an earlier run get another try before the new router opens the
    // same device numbers.
    m_lingerOut.Retry();
    m_lingerIn.Retry();
    // Set before the thread exists: a router that read false would skip its loops and quit at
    // once.
    m_bRunning = true;
    m_pThread = new RouterThread(this);
    if (m_pThread->Start()) {
        m_pThread->SetPriority(249);
    } else {
        delete m_pThread;
        m_pThread = nullptr;
        m_bRunning = false;
    }
    BtAudioLog("@@<%s> --", "PcmPlayer::start");
}

void PcmPlayer::stop() {
    BtAudioLog("@@<%s> ++", "PcmPlayer::stop");
    if (m_pThread) {
        // The flag has to drop before the waits are woken, or the router could go round again and
        // block in the next wait.
        m_bRunning = false;
        {
            // The lock keeps the router from deleting a device while PreStop runs on it. It is
            // released before Join, because the router takes it too on its way out.
            CCritLockGuard g(m_devLock);
            if (m_pMic) m_pMic->PreStop();
            if (m_pSpeaker) m_pSpeaker->PreStop();
            if (m_pPcmIn) m_pPcmIn->PreStop();
            if (m_pPcmOut) m_pPcmOut->PreStop();
        }
        // After a timeout the thread may still be using its object, so the object is kept and a
        // later stop can join it.
        if (m_pThread->Join()) {
            delete m_pThread;
            m_pThread = nullptr;
        }
    }
    m_bUplinkMute = FALSE;
    m_bDownlinkMute = FALSE;
    BtAudioLog("@@<%s> --", "PcmPlayer::stop");
}

// Moves one buffer from in to out, waiting without limit for a recorded buffer and then for a free
// one. FALSE ends the router's loop, for both directions.
BOOL PcmPlayer::RouteBuffer(CWaveIn* in, CWaveOut* out, BOOL mute) {
    WAVEHDR* hin = in->Wait(static_cast<DWORD>(-1));
    if (!hin) return FALSE;
    WAVEHDR* hout = out->Wait(static_cast<DWORD>(-1));
    if (!hout) return FALSE;
    if (mute) {
        std::memset(hout->lpData, 0, hout->dwBufferLength);
    } else {
        // A short recording is padded: with 200 bytes recorded and a 320-byte output buffer, 200
        // are copied and 120 set to zero, which is silence in 16-bit samples.
        const DWORD n = std::min(hin->dwBytesRecorded, hout->dwBufferLength);
        std::memcpy(hout->lpData, hin->lpData, n);
        std::memset(hout->lpData + n, 0, hout->dwBufferLength - n);
    }
    // A buffer that cannot go back to its driver is lost to the pool: the call audio ends here
    // instead of running dry buffer by buffer.
    if (!out->Write(hout)) return FALSE;
    return in->AddBuffer(hin);
}

void PcmPlayer::playbackproc() {
    BtAudioLog("@@<%s><threadid=0x%x>, start, AEC=0, speakerID=%d,micID=%d, pcmOutID=%d, pcmInID=%d",
               "PcmPlayer::playbackproc", GetCurrentThreadId(), m_uSpeaker, m_uMic, m_uPcmOut, m_uPcmIn);
    const DWORD size = BufferSize();
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = m_wChannels;
    f.nSamplesPerSec = m_dwSampleRate;
    // With the defaults, 1 channel x 16 bits x 8000 / 8 gives 16000 bytes a second, a block is 2
    // bytes and BufferSize is 320 bytes, or 20 ms.
    f.nAvgBytesPerSec = m_wChannels * m_wBits * m_dwSampleRate / 8;
    f.nBlockAlign = static_cast<WORD>(m_wChannels * m_wBits / 8);
    f.wBitsPerSample = m_wBits;

    auto* speaker = new CWaveOut(m_uSpeaker, size, kBufferCount, kWaveTag);
    auto* pcmOut = new CWaveOut(m_uPcmOut, size, kBufferCount, kWaveTag);
    auto* mic = new CWaveIn(m_uMic, size, kBufferCount);
    auto* pcmIn = new CWaveIn(m_uPcmIn, size, kBufferCount);
    // A device that does not open gives no buffers, which ends the routing below.
    speaker->Open(&f);
    pcmOut->Open(&f);
    mic->Open(&f);
    pcmIn->Open(&f);
    {
        CCritLockGuard g(m_devLock);
        m_pSpeaker = speaker;
        m_pPcmOut = pcmOut;
        m_pMic = mic;
        m_pPcmIn = pcmIn;
    }
    // A stop that came before the devices were published could not wake them: the running flag
    // is read again from here on.
    for (DWORD i = 0; i < kBufferCount && m_bRunning; ++i) {
        if (WAVEHDR* h = speaker->Wait(static_cast<DWORD>(-1))) {
            std::memset(h->lpData, 0, h->dwBufferLength);
            speaker->Write(h);
        }
        if (WAVEHDR* h = pcmOut->Wait(static_cast<DWORD>(-1))) {
            std::memset(h->lpData, 0, h->dwBufferLength);
            pcmOut->Write(h);
        }
    }
    BtAudioLog("@@<%s>, fill silence, buff_size=%d, cnt=%d", "PcmPlayer::playbackproc", size, kBufferCount);
    DebugPrintf(u"add try catch\r\n");

    while (m_bRunning) {
        if (!RouteBuffer(mic, pcmOut, m_bUplinkMute)) break;
        if (!RouteBuffer(pcmIn, speaker, m_bDownlinkMute)) break;
    }

    // Each device is forgotten (so stop no longer signals it) before it is closed and deleted.
    auto forget = [this](auto*& slot) {
        CCritLockGuard g(m_devLock);
        auto* d = slot;
        slot = nullptr;
        return d;
    };
    // The lock covers just the pointer swap, so closing a slow device does not hold up stop. A
    // device that fails to close goes to the linger list for the next start.
    m_lingerOut.CloseAndDelete(forget(m_pSpeaker));
    m_lingerIn.CloseAndDelete(forget(m_pMic));
    m_lingerOut.CloseAndDelete(forget(m_pPcmOut));
    m_lingerIn.CloseAndDelete(forget(m_pPcmIn));
    BtAudioLog("@@<%s>, quit....", "PcmPlayer::playbackproc");
}
