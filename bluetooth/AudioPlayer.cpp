/*
 * Takes PCM in blocks of any length, cuts it into fixed chunks and plays them from a thread of its
 * own. write copies into a chunk being filled and moves full ones to a linked queue; playbackproc
 * copies the head chunk into a device buffer, hands it over and then frees the chunk. m_lock
 * guards the queue, the fill chunk and the device pointer. start builds the device and the event
 * before the thread, and teardown takes them down only once the thread has ended.
 */
#include "bluetooth/AudioPlayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bluetooth/BtAudioLog.h"

AudioPlayer::AudioPlayer(int label, UINT device, DWORD sampleRate, WORD bits, WORD channels)
    : m_nLabel(label), m_uDevice(device), m_dwSampleRate(sampleRate), m_wBits(bits), m_wChannels(channels) {}

AudioPlayer::~AudioPlayer() {
    teardown();
}

WAVEFORMATEX AudioPlayer::Format() const {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = m_wChannels;
    f.nSamplesPerSec = m_dwSampleRate;
    f.nAvgBytesPerSec = m_wChannels * m_wBits * m_dwSampleRate / 8;
    f.nBlockAlign = static_cast<WORD>(m_wChannels * m_wBits / 8);
    f.wBitsPerSample = m_wBits;
    f.cbSize = 0;
    return f;
}

void AudioPlayer::setup(UINT device, DWORD sampleRate, WORD bits, WORD channels) {
    BtAudioLog("@@<%s>, type=%d, waveID=%d, samplingRate=%d, numBits=%d, numChannels=%d",
               "AudioPlayer::setup", device, m_nLabel, sampleRate, bits, channels);
    m_uDevice = device;
    m_dwSampleRate = sampleRate;
    m_wBits = bits;
    m_wChannels = channels;
}

void AudioPlayer::init() {
    const DWORD frame = std::max<DWORD>(1, m_wChannels * m_wBits / 8);
    // Play time of one chunk, for the log: 8192 bytes in 4-byte frames are 2048 frames, 46 ms at
    // 44100 Hz. A zero format gives 0 instead of a division by zero.
    const DWORD ft = m_dwSampleRate ? (kChunkSize / frame) * 1000 / m_dwSampleRate : 0;
    BtAudioLog("@@<%s>, type=%d, waveid: %d, sampleRate=%d, chn=%d, bits=%d, bufSize=%d, ft=%dms, cnt=%d",
               "AudioPlayer::init", m_nLabel, m_uDevice, m_dwSampleRate, m_wChannels, m_wBits, kChunkSize, ft,
               kTargetCount);
    auto* wo = new CWaveOut(m_uDevice, kChunkSize, kTargetCount, kWaveTag);
    const WAVEFORMATEX f = Format();
    wo->Open(&f); // a device that does not open leaves the player silent until stop
    wo->SetVolume(m_bOutputEnabled ? 0xFFFFFFFF : 0);
    m_hDataEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Published only after the open and with the event made: from here on Append accepts data and
    // enableOutput reaches the device.
    CCritLockGuard g(m_lock);
    m_pWaveOut = wo;
    m_bInitialised = true;
}

void AudioPlayer::start() {
    BtAudioLog("@@<%s>, type=%d ++", "AudioPlayer::start", m_nLabel);
    if (m_pThread) {
        teardown();
        // Still set when Join failed: the old thread may be using the device and the event, so no
        // second one is started.
        if (m_pThread) {
            BtAudioLog("@@<%s>, type=%d --", "AudioPlayer::start", m_nLabel);
            return;
        }
    }
    m_linger.Retry();
    init();
    m_bKeepRunning = true;
    m_dwUnderruns = 0;
    m_nAccumulatedError = 0;
    m_pThread = new PlaybackThread(this);
    if (m_pThread->Start()) {
        m_pThread->SetPriority(249);
    } else {
        delete m_pThread;
        m_pThread = nullptr;
    }
    BtAudioLog("@@<%s>, type=%d --", "AudioPlayer::start", m_nLabel);
}

void AudioPlayer::stop() {
    BtAudioLog("@@<%s>, type=%d ++", "AudioPlayer::stop", m_nLabel);
    teardown();
    BtAudioLog("@@<%s>, type=%d --", "AudioPlayer::stop", m_nLabel);
}

void AudioPlayer::FreeChunk(Chunk* c) {
    if (!c) return;
    delete[] c->data;
    delete c;
}

void AudioPlayer::teardown() {
    BtAudioLog("@@<%s>, type=%d ++", "AudioPlayer::teardown", m_nLabel);
    {
        // Shut first, so that a concurrent write adds nothing to the queue emptied below.
        CCritLockGuard g(m_lock);
        m_bInitialised = false;
    }
    m_nAccumulatedError = 0;
    if (m_pThread) {
        // The flag is cleared before the wake-ups, because a thread woken earlier would see it
        // still set and wait again. The thread can be held either by the device or by the event,
        // so both are signalled before Join.
        m_bKeepRunning = false;
        if (m_pWaveOut) m_pWaveOut->PreStop();
        if (m_hDataEvent) SetEvent(m_hDataEvent); // ends the pre-buffering wait at once
        if (m_pThread->Join()) {
            delete m_pThread;
            m_pThread = nullptr;
        }
    }
    // Device and event go only when the thread is gone; after a failed Join they stay for it, and
    // a later teardown tries again.
    if (!m_pThread) {
        CWaveOut* wo;
        {
            CCritLockGuard g(m_lock);
            // Detached under the lock, so enableOutput cannot reach a device about to be closed.
            wo = m_pWaveOut;
            m_pWaveOut = nullptr;
        }
        m_linger.CloseAndDelete(wo);
        if (m_hDataEvent) CloseHandle(m_hDataEvent);
        m_hDataEvent = nullptr;
    }
    CCritLockGuard g(m_lock);
    int left = 0;
    while (m_pHead) {
        Chunk* c = m_pHead;
        m_pHead = c->next;
        FreeChunk(c);
        ++left;
    }
    if (BtDebugLog()) BtAudioLog("@@<%s>, remove left_cnt=%d", "AudioPlayer::teardown", left);
    FreeChunk(m_pFill);
    m_pFill = nullptr;
    m_dwFill = 0;
    m_pTail = nullptr;
    m_nQueued = 0;
    BtAudioLog("@@<%s>, type=%d --", "AudioPlayer::teardown", m_nLabel);
}

// The caller holds m_lock and m_pFill is full. Ownership passes to the queue, and the next byte
// needs a new fill chunk.
void AudioPlayer::QueueFilledLocked() {
    m_pFill->length = kChunkSize;
    m_pFill->next = nullptr;
    if (m_pTail) {
        m_pTail->next = m_pFill;
    } else {
        m_pHead = m_pFill;
    }
    m_pTail = m_pFill;
    ++m_nQueued;
    m_pFill = nullptr;
    m_dwFill = 0;
}

void AudioPlayer::write(const void* data, DWORD length) {
    bool queued = false;
    {
        CCritLockGuard g(m_lock);
        queued = Append(data, length);
    }
    // Woken after the lock is free, so the playback thread does not wake into a held lock.
    if (queued && m_hDataEvent) SetEvent(m_hDataEvent);
}

// A block of 20000 bytes into an empty player queues two chunks of 8192 and leaves 3616 in
// m_pFill; a block of exactly 8192 queues none until more data comes. At stop a partly filled
// chunk is freed unplayed.
bool AudioPlayer::Append(const void* data, DWORD length) {
    if (!m_bInitialised) return false;
    bool queued = false;
    if (BtDebugLog())
        BtAudioLog("@@<%s>, len=%d, buffCnt=%d", "AudioPlayer::write", length, m_nQueued.load());
    const auto* src = static_cast<const BYTE*>(data);
    // Any block length: it is cut into as many chunks as it fills. A chunk filled to the brim is
    // queued by the next write.
    while (length > 0) {
        if (m_pFill && m_dwFill == kChunkSize) {
            QueueFilledLocked();
            queued = true;
        }
        if (!m_pFill) {
            auto* c = new (std::nothrow) Chunk{new (std::nothrow) BYTE[kChunkSize], 0, nullptr};
            if (!c || !c->data) {
                if (c) delete c;
                return queued; // no memory: the rest of the block is dropped
            }
            m_pFill = c;
            m_dwFill = 0;
        }
        const DWORD n = std::min(length, kChunkSize - m_dwFill);
        if (src) {
            std::memcpy(m_pFill->data + m_dwFill, src, n);
            src += n;
        } else {
            std::memset(m_pFill->data + m_dwFill, 0, n);
        }
        m_dwFill += n;
        length -= n;
    }
    return queued;
}

void AudioPlayer::enableOutput(BOOL enable) {
    BtAudioLog("@@<%s>, type=%d, enable=%d", "AudioPlayer::enableOutput", m_nLabel, enable);
    // Kept in the flag as well, so that init gives a device opened later the same setting.
    m_bOutputEnabled = enable;
    CCritLockGuard g(m_lock);
    if (m_pWaveOut) m_pWaveOut->SetVolume(enable ? 0xFFFFFFFF : 0);
}

int AudioPlayer::QueuedChunks() {
    return m_nQueued;
}

// A longer queue than the target speeds playback up, a shorter one slows it down. With 20 queued
// and a zero sum, e is 4 and the rate 1.006; still 20 at the next step, the sum is 8 and the rate
// 1.008. The sum itself is not clamped, only the rate.
double AudioPlayer::NextRate(int queued, int* accumulatedError) {
    const int e = queued - kTargetCount;
    *accumulatedError += e;
    return std::clamp(1.0 + 0.001 * e + 0.0005 * *accumulatedError, 0.9, 1.1);
}

void AudioPlayer::PaceWithoutDevice() {
    // No buffer to be had: wait about a chunk's time instead of spinning.
    const DWORD frame = std::max<DWORD>(1, m_wChannels * m_wBits / 8);
    const DWORD ms = m_dwSampleRate ? std::max<DWORD>(1, (kChunkSize / frame) * 1000 / m_dwSampleRate) : 46;
    if (m_bKeepRunning && m_hDataEvent) WaitForSingleObject(m_hDataEvent, ms);
}

void AudioPlayer::playbackproc() {
    BtAudioLog("@@<%s>, type=%d, start...", "AudioPlayer::playbackproc", m_nLabel);
    CWaveOut* wo = m_pWaveOut; // lives as long as this thread
    // Collects 16 chunks before playing, to ride out uneven delivery. The event resets itself, and
    // the 100 ms limit makes the loop look again even without a signal.
    while (m_bKeepRunning && QueuedChunks() < kTargetCount)
        WaitForSingleObject(m_hDataEvent, 100);

    for (int i = 0; i < kTargetCount && m_bKeepRunning; ++i) {
        WAVEHDR* h = wo ? wo->Wait(static_cast<DWORD>(-1)) : nullptr;
        if (!h) continue;
        std::memset(h->lpData, 0, h->dwBufferLength);
        wo->Write(h);
    }
    BtAudioLog("@@<%s>, type=%d, fill silence, buff_size=%d, cnt=%d", "AudioPlayer::playbackproc", m_nLabel,
               kChunkSize, kTargetCount);

    bool rated = false;
    DWORD lastRate = 0;
    while (m_bKeepRunning) {
        if (QueuedChunks() <= 1) {
            // One chunk always stays in reserve.
            WAVEHDR* h = wo ? wo->Wait(static_cast<DWORD>(-1)) : nullptr;
            BtAudioLog("@@noData,noDataCnt=%d", m_dwUnderruns.load());
            if (h) {
                std::memset(h->lpData, 0, h->dwBufferLength);
                wo->Write(h);
            } else {
                PaceWithoutDevice();
            }
            ++m_dwUnderruns;
            continue;
        }
        WAVEHDR* h = wo ? wo->Wait(static_cast<DWORD>(-1)) : nullptr;
        if (h) {
            // The lock keeps teardown from freeing the head chunk during the copy; an empty queue
            // gives a buffer of silence.
            CCritLockGuard g(m_lock);
            const DWORD n = m_pHead ? std::min(m_pHead->length, kChunkSize) : 0;
            if (n) std::memcpy(h->lpData, m_pHead->data, n);
            if (n < h->dwBufferLength) std::memset(h->lpData + n, 0, h->dwBufferLength - n);
        } else if (BtDebugLog()) {
            BtAudioLog(wo ? "@@<%s>, who=NULL" : "@@<%s>, m_pWaveOut=NULL", "AudioPlayer::playbackproc");
        }
        if (h) wo->Write(h);
        if (!m_bKeepRunning) break;

        const DWORD now = GetTickCount();
        // The first pass sets a rate at once, later ones after 5000 ms. The unsigned difference
        // stays right when the tick count wraps.
        if (!rated || now - lastRate >= kRateIntervalMs) {
            rated = true;
            lastRate = now;
            const int queued = QueuedChunks();
            const double rate = NextRate(queued, &m_nAccumulatedError);
            m_dLastRate = rate;
            if (wo) wo->SetPlaybackRate(rate);
            BtAudioLog("@@revCnt=%d, noDataCnt=%d, rate=%f", queued, m_dwUnderruns.load(), rate);
        }
        {
            CCritLockGuard g(m_lock);
            // Removed even when there was no device buffer, so the queue keeps draining at about
            // play speed.
            Chunk* c = m_pHead;
            if (c) {
                m_pHead = c->next;
                if (!m_pHead) m_pTail = nullptr;
                --m_nQueued;
            }
            FreeChunk(c);
        }
        if (!h) PaceWithoutDevice();
    }
    BtAudioLog("@@<%s>, type=%d, quit....", "AudioPlayer::playbackproc", m_nLabel);
}
