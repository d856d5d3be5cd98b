/*
 * Runs the waveOut and waveIn calls against in-memory devices on a virtual clock, so that the pace
 * of playing and recording can be checked to the millisecond. The fixture points device 0 at the
 * memory "spk" and device 2 at "mic". A test opens a device with Record as its callback, queues
 * headers and moves the clock on; finished headers come back through Record into a Calls list.
 * Played bytes are then read from the memory, and input is fed into it beforehand. A device has to
 * be drained or reset before it can be closed. The ALSA test at the end runs in real time instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Wave.h"

namespace {

// Every callback as it arrived, with the thread it came on.
struct Calls {
    // Guards the list, which the driver's thread fills through Record while the test reads it
    // through Of.
    std::mutex m;
    struct Call {
        UINT msg;
        WAVEHDR* hdr;
        DWORD thread;
        DWORD tick;
        // Taken at the moment of the callback, because the header's own flags change when it is
        // queued again.
        DWORD flags;
    };
    std::vector<Call> calls;
    // Returns a copy made under the lock, in order of arrival, so a test can look through it while
    // further callbacks come in.
    std::vector<Call> Of(UINT msg) {
        std::lock_guard<std::mutex> g(m);
        std::vector<Call> out;
        for (auto& c : calls)
            if (c.msg == msg) out.push_back(c);
        return out;
    }
};

// The instance value is the Calls pointer given at open, so that object must outlive the device. A
// p1 of 0 is stored as a null header with flags 0.
void Record(HANDLE, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR) {
    auto* calls = reinterpret_cast<Calls*>(inst);
    auto* h = reinterpret_cast<WAVEHDR*>(p1);
    std::lock_guard<std::mutex> g(calls->m);
    calls->calls.push_back({msg, h, GetCurrentThreadId(), GetTickCount(), h ? h->dwFlags : 0});
}

// Derives the block size and byte rate so that they agree, as the open call demands: 8000 Hz in
// stereo with 16 bits gives blocks of 4 bytes and 32000 bytes/s.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits = 16) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

// A header with its own buffer.
struct Buffer {
    // The header points into this vector. Resizing it could leave lpData dangling, and the header
    // of a copied Buffer would still point at the samples of the source.
    std::vector<int16_t> samples;
    WAVEHDR hdr{};
    // Fills the buffer with a rising ramp, so misplaced or repeated samples show up in a
    // comparison: Buffer(800, 1000) holds 1000 to 1799.
    explicit Buffer(size_t n, int16_t first = 0) : samples(n) {
        for (size_t i = 0; i < n; ++i)
            samples[i] = static_cast<int16_t>(first + static_cast<int16_t>(i));
        hdr.lpData = reinterpret_cast<LPSTR>(samples.data());
        // The length is in bytes, two for each sample: 800 samples give 1600.
        hdr.dwBufferLength = static_cast<DWORD>(n * 2);
    }
};

// Copies the bytes instead of casting the pointer; an odd last byte would be dropped by the
// division.
std::vector<int16_t> AsSamples(const std::vector<BYTE>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Gives each test empty wave memory and named memory devices, and puts the real clock and the
// device names back afterwards.
class Wave : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starting at 0 makes the ticks stored by Record plain milliseconds since the start of the
        // test.
        plat::UseVirtualClock(0);
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(0, "memory:spk");
        plat::SetWaveDeviceName(2, "memory:mic");
    }
    void TearDown() override {
        // A failure injected with a count of -1 lasts until it is cleared and would otherwise
        // reach into the next test.
        plat::ClearWaveFailures();
        plat::SetWaveDeviceName(0, "");
        plat::SetWaveDeviceName(2, "");
        plat::UseRealClock();
    }
    // Uses EXPECT because the ASSERT macros need a function returning void. A caller that cannot
    // go on without a device has to check the handle itself.
    HWAVEOUT OpenOut(Calls* calls, const WAVEFORMATEX& f) {
        HWAVEOUT h = nullptr;
        EXPECT_EQ(waveOutOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(&Record),
                              reinterpret_cast<DWORD_PTR>(calls), CALLBACK_FUNCTION),
                  static_cast<MMRESULT>(MMSYSERR_NOERROR));
        return h;
    }
    // Prepares before writing, since an unprepared header is refused. A header that is already
    // prepared may come through again, as in the volume test. The Buffer must stay alive until the
    // device has given it back.
    void Queue(HWAVEOUT h, Buffer& b) {
        ASSERT_EQ(waveOutPrepareHeader(h, &b.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
        ASSERT_EQ(waveOutWrite(h, &b.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    }
};

TEST_F(Wave, OutputPlaysAtRealTimePaceAndReturnsHeadersOnTheDriverThread) {
    Calls calls;
    const WAVEFORMATEX f = Pcm(8000, 1); // 16000 bytes/s: 800 samples = 100 ms
    HWAVEOUT h = OpenOut(&calls, f);
    Buffer a(800, 0), b(800, 1000);
    Queue(h, a);
    Queue(h, b);
    EXPECT_TRUE(a.hdr.dwFlags & WHDR_INQUEUE);
    EXPECT_FALSE(a.hdr.dwFlags & WHDR_DONE);

    // The first header ends after 800 / 8000 s = 100 ms, so this stops one millisecond short of
    // it.
    plat::AdvanceClock(99);
    EXPECT_TRUE(calls.Of(WOM_DONE).empty()) << "nothing is done before its time";
    plat::AdvanceClock(1);
    plat::AdvanceClock(100);
    auto done = calls.Of(WOM_DONE);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].hdr, &a.hdr);
    EXPECT_EQ(done[0].tick, 100u);
    EXPECT_EQ(done[1].hdr, &b.hdr);
    EXPECT_EQ(done[1].tick, 200u);
    // Handlers therefore run beside the thread that opened the device and need locking for what
    // they share with it.
    EXPECT_NE(done[0].thread, GetCurrentThreadId());
    // When the callback runs, the header is already marked done and out of the queue, so a handler
    // may queue it again.
    EXPECT_EQ(done[0].flags & (WHDR_DONE | WHDR_INQUEUE), static_cast<DWORD>(WHDR_DONE));
    EXPECT_EQ(calls.Of(WOM_OPEN).size(), 1u);

    std::vector<int16_t> expected = a.samples;
    expected.insert(expected.end(), b.samples.begin(), b.samples.end());
    EXPECT_EQ(AsSamples(plat::WaveMemoryPlayed("spk")), expected);
    // Two headers of 800 samples with 2 bytes each.
    EXPECT_EQ(plat::WaveMemoryConsumed("spk"), 3200u);

    // Only a is unprepared here; the close below succeeds although b is still prepared, since what
    // holds it back is a queued header.
    EXPECT_EQ(waveOutUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(calls.Of(WOM_CLOSE).size(), 1u);
}

TEST_F(Wave, ResetReturnsEveryQueuedHeaderAndCloseRefusesWhileHeadersAreQueued) {
    Calls calls;
    HWAVEOUT h = OpenOut(&calls, Pcm(8000, 1));
    Buffer bufs[3] = {Buffer(800), Buffer(800), Buffer(800)};
    for (auto& b : bufs)
        Queue(h, b);
    plat::AdvanceClock(150); // the first is done, the second half played
    ASSERT_EQ(calls.Of(WOM_DONE).size(), 1u);

    // A refused close leaves the handle usable: the calls below go on with it.
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveOutUnprepareHeader(h, &bufs[2].hdr, sizeof(WAVEHDR)),
              static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveOutReset(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    auto done = calls.Of(WOM_DONE); // all back when reset returns, not later
    ASSERT_EQ(done.size(), 3u);
    // The interrupted header comes back before the one that never started, so the order of the
    // queue is kept.
    EXPECT_EQ(done[1].hdr, &bufs[1].hdr);
    EXPECT_EQ(done[2].hdr, &bufs[2].hdr);
    for (auto& b : bufs)
        EXPECT_EQ(b.hdr.dwFlags & WHDR_INQUEUE, 0u);
    // The first header gave 1600 bytes; the second played for 50 ms at 16 bytes/ms, which adds
    // 800.
    EXPECT_EQ(plat::WaveMemoryPlayed("spk").size(), 1600u + 800u) << "the interrupted header played half";
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The header is still prepared, so the refusal comes from the closed handle alone.
    EXPECT_EQ(waveOutWrite(h, &bufs[0].hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST_F(Wave, PauseHoldsTheQueueUntilRestart) {
    Calls calls;
    HWAVEOUT h = OpenOut(&calls, Pcm(8000, 1));
    ASSERT_EQ(waveOutPause(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    Buffer a(800);
    Queue(h, a);
    // Five times the length of the header, so it would long be done if the queue were running.
    plat::AdvanceClock(500);
    EXPECT_TRUE(calls.Of(WOM_DONE).empty());
    waveOutRestart(h);
    // The paused time did not count: the header still has its full 100 ms to play.
    plat::AdvanceClock(100);
    EXPECT_EQ(calls.Of(WOM_DONE).size(), 1u);
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

// The rate resamples: input is consumed at rate x real time and the speaker gets fewer samples.
TEST_F(Wave, PlaybackRateChangesHowFastInputIsConsumed) {
    // The rate is a 16.16 fixed-point factor: 0x10000 is 1.0, 0x20000 is 2.0 and 0x8000 is 0.5.
    // 0x1199A is about 1.1, so a header of 1000 ms takes 1000 / 1.1 = 909 ms.
    struct Case {
        DWORD rate;
        DWORD doneAtMs; // a 1000 ms header
    } cases[] = {{0x10000, 1000}, {0x20000, 500}, {0x8000, 2000}, {0x1199A, 909}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The memory keeps adding up what is played, and the size check below needs the samples of
        // this rate alone.
        plat::WaveMemoryClear();
        Calls calls;
        HWAVEOUT h = OpenOut(&calls, Pcm(8000, 1));
        ASSERT_EQ(waveOutSetPlaybackRate(h, c.rate), static_cast<MMRESULT>(MMSYSERR_NOERROR));
        DWORD got = 0;
        waveOutGetPlaybackRate(h, &got);
        EXPECT_EQ(got, c.rate);
        Buffer b(8000);
        // The clock runs on from case to case, so the end is measured from here and not from 0.
        const DWORD start = GetTickCount();
        Queue(h, b);
        plat::AdvanceClock(c.doneAtMs - 1);
        EXPECT_TRUE(calls.Of(WOM_DONE).empty());
        plat::AdvanceClock(1);
        ASSERT_EQ(calls.Of(WOM_DONE).size(), 1u);
        EXPECT_EQ(calls.Of(WOM_DONE)[0].tick - start, c.doneAtMs);
        const auto played = AsSamples(plat::WaveMemoryPlayed("spk"));
        // At double rate 8000 input samples become 4000 at the speaker. The two samples of
        // tolerance leave room for rounding in the resampler.
        EXPECT_NEAR(static_cast<double>(played.size()), 8000.0 * 0x10000 / c.rate, 2.0);
        if (c.rate == 0x20000) {
            EXPECT_EQ(played[100], b.samples[200]) << "every second sample";
        }
        EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    }
    Calls calls;
    HWAVEOUT h = OpenOut(&calls, Pcm(8000, 1));
    EXPECT_EQ(waveOutSetPlaybackRate(h, 0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    waveOutClose(h);
}

TEST_F(Wave, VolumeScalesEachChannelInSoftware) {
    Calls calls;
    HWAVEOUT h = OpenOut(&calls, Pcm(8000, 2));
    ASSERT_EQ(waveOutSetVolume(h, 0x0000FFFF),
              static_cast<MMRESULT>(MMSYSERR_NOERROR)); // left full, right off
    // Four samples are two stereo frames, a quarter of a millisecond, so the 10 ms below are
    // ample.
    Buffer b(4);
    const int16_t frames[] = {1000, 1000, -2000, -2000};
    // Copies into the existing storage, so that the pointer in the header stays valid.
    std::copy(std::begin(frames), std::end(frames), b.samples.begin());
    Queue(h, b);
    plat::AdvanceClock(10);
    // Taking the samples also empties the memory, so the next comparison sees the second round
    // alone.
    EXPECT_EQ(AsSamples(plat::WaveMemoryTakePlayed("spk")), (std::vector<int16_t>{1000, 0, -2000, 0}));
    EXPECT_EQ(b.samples[1], 1000) << "the caller's buffer is left alone";
    // Both channels at 0x8000 of 0xFFFF, about one half: 1000 becomes 500 and -2000 becomes -1000.
    waveOutSetVolume(h, 0x80008000);
    Queue(h, b);
    plat::AdvanceClock(10);
    EXPECT_EQ(AsSamples(plat::WaveMemoryTakePlayed("spk")), (std::vector<int16_t>{500, 500, -1000, -1000}));
    DWORD v = 0;
    waveOutGetVolume(h, &v);
    EXPECT_EQ(v, 0x80008000u);
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

TEST_F(Wave, InputDeliversFedSamplesThenSilenceAtRealTimePace) {
    Calls calls;
    const WAVEFORMATEX f = Pcm(8000, 1);
    // 240 samples last 30 ms, less than the 40 ms the two headers record. The values run from 1 to
    // 240, so none can be taken for silence.
    std::vector<int16_t> fed(240);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = static_cast<int16_t>(i + 1);
    plat::WaveMemoryFeed("mic", fed.data(), fed.size() * 2);
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 2, &f, reinterpret_cast<DWORD_PTR>(&Record), reinterpret_cast<DWORD_PTR>(&calls),
                         CALLBACK_FUNCTION),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The ramp from 7 contains no zero either, so zeros found in b later were written by the
    // driver.
    Buffer a(160, 7), b(160, 7); // 20 ms each
    for (Buffer* x : {&a, &b}) {
        ASSERT_EQ(waveInPrepareHeader(h, &x->hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
        ASSERT_EQ(waveInAddBuffer(h, &x->hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    }
    plat::AdvanceClock(100);
    EXPECT_TRUE(calls.Of(WIM_DATA).empty()) << "nothing is recorded before waveInStart";
    ASSERT_EQ(waveInStart(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    plat::AdvanceClock(19);
    EXPECT_TRUE(calls.Of(WIM_DATA).empty());
    // With the 19 ms before, this makes 40 ms, which completes both headers.
    plat::AdvanceClock(21);
    auto data = calls.Of(WIM_DATA);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].hdr, &a.hdr);
    EXPECT_EQ(a.hdr.dwBytesRecorded, 320u);
    EXPECT_EQ(std::vector<int16_t>(a.samples.begin(), a.samples.end()),
              std::vector<int16_t>(fed.begin(), fed.begin() + 160));
    // The first header used up 160 of the 240 fed samples; the other 80 fill half of b.
    EXPECT_EQ(std::vector<int16_t>(b.samples.begin(), b.samples.begin() + 80),
              std::vector<int16_t>(fed.begin() + 160, fed.end()));
    EXPECT_EQ(b.samples[80], 0) << "silence once the fed samples are used up";
    EXPECT_EQ(b.samples[159], 0);

    // Reset hands back a queued header; close then succeeds.
    ASSERT_EQ(waveInAddBuffer(h, &a.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The header was queued again without a second prepare: being prepared outlasts a finished
    // recording.
    EXPECT_EQ(waveInClose(h), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    EXPECT_EQ(waveInReset(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The two recorded headers and the one that reset handed back.
    EXPECT_EQ(calls.Of(WIM_DATA).size(), 3u);
    EXPECT_EQ(waveInClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

TEST_F(Wave, EventCallbackIsSetForEachFinishedHeader) {
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT h = nullptr;
    const WAVEFORMATEX f = Pcm(8000, 1);
    // With CALLBACK_EVENT the callback argument is the event handle itself and there is no
    // instance value.
    ASSERT_EQ(waveOutOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(ev), 0, CALLBACK_EVENT),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // Lets the notification of the open arrive first. If it came later, the check below could take
    // it for a finished header.
    plat::SettleThreads();
    // The event resets itself when a wait succeeds, so this uses up the signal of the open.
    WaitForSingleObject(ev, 0); // WOM_OPEN
    // 80 samples last 10 ms.
    Buffer a(80);
    Queue(h, a);
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    plat::AdvanceClock(10);
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    CloseHandle(ev);
}

TEST_F(Wave, RefusesBadArgumentsAndReportsInjectedFailures) {
    Calls calls;
    WAVEFORMATEX bad = Pcm(8000, 1);
    // One channel of 16 bits needs blocks of 2 bytes.
    bad.nBlockAlign = 3;
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, 0, &bad, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT));
    const WAVEFORMATEX f = Pcm(8000, 1);
    EXPECT_EQ(waveOutOpen(&h, 9, &f, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    // Asking for a function callback without giving a function is refused.
    EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_FUNCTION), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

    // The numbers say how many calls pass first and how many then fail: 0 and 1 fail the next call
    // alone, 1 and 1 let one pass before, and -1 goes on until the failures are cleared.
    plat::InjectWaveFailure("waveOutOpen", 0, 1, MMSYSERR_ALLOCATED);
    EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
    h = OpenOut(&calls, f); // only once
    ASSERT_NE(h, nullptr);

    Buffer a(80), b(80);
    EXPECT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(WAVERR_UNPREPARED));
    plat::InjectWaveFailure("waveOutPrepareHeader", 1, 1, MMSYSERR_NOMEM);
    EXPECT_EQ(waveOutPrepareHeader(h, &a.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveOutPrepareHeader(h, &b.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NOMEM));
    // A failed prepare leaves no mark on the header, so it would still count as unprepared.
    EXPECT_EQ(b.hdr.dwFlags & WHDR_PREPARED, 0u);
    plat::InjectWaveFailure("waveOutWrite", 0, -1, MMSYSERR_ERROR);
    EXPECT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_ERROR));
    EXPECT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_ERROR)) << "for ever";
    // A failed write does not keep the header, so nothing has to be reset before the close.
    EXPECT_EQ(a.hdr.dwFlags & WHDR_INQUEUE, 0u);
    plat::ClearWaveFailures();
    plat::InjectWaveFailure("waveOutClose", 0, 1, MMSYSERR_ERROR);
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_ERROR));
    EXPECT_EQ(waveOutClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR)) << "the device stayed open";
}

TEST_F(Wave, DeviceNamesComeFromTheOverrideOrTheDefaults) {
    EXPECT_EQ(plat::GetWaveDeviceName(0), "memory:spk");
    EXPECT_EQ(plat::GetWaveDeviceName(1), "default");
    EXPECT_EQ(plat::GetWaveDeviceName(3), "memory:btlink");
    plat::SetWaveDeviceName(1, "null");
    EXPECT_EQ(plat::GetWaveDeviceName(1), "null");
    // TearDown resets devices 0 and 2 but not this one, so it is put back here.
    plat::SetWaveDeviceName(1, "");
    EXPECT_EQ(plat::GetWaveDeviceName(1), "default");
}

TEST_F(Wave, ToneInputGivesASineWave) {
    plat::SetWaveDeviceName(2, "tone:1000");
    Calls calls;
    const WAVEFORMATEX f = Pcm(8000, 1);
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 2, &f, reinterpret_cast<DWORD_PTR>(&Record), reinterpret_cast<DWORD_PTR>(&calls),
                         CALLBACK_FUNCTION),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // 16 samples last 2 ms, which is two periods of the tone.
    Buffer a(16);
    waveInPrepareHeader(h, &a.hdr, sizeof(WAVEHDR));
    waveInAddBuffer(h, &a.hdr, sizeof(WAVEHDR));
    waveInStart(h);
    plat::AdvanceClock(2);
    ASSERT_EQ(calls.Of(WIM_DATA).size(), 1u);
    // 1 kHz at 8 kHz: eight samples a period, peak 8000 two samples in.
    EXPECT_EQ(a.samples[0], 0);
    EXPECT_EQ(a.samples[2], 8000);
    // Sample 6 is three quarters through the first period, the trough; sample 10 is the peak of
    // the second, 8 samples after the first peak.
    EXPECT_EQ(a.samples[6], -8000);
    EXPECT_EQ(a.samples[10], 8000);
    EXPECT_EQ(waveInClose(h), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

// Real ALSA through its "null" PCM (present wherever alsa-lib is): real time, so run alone.
TEST(WaveAlsa, NullPcmPlaysAndCaptures) {
    // There is no fixture here: the test sets the device name itself and has to reset it at the
    // end.
    plat::SetWaveDeviceName(2, "alsa:null");
    Calls calls;
    const WAVEFORMATEX f = Pcm(8000, 1);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 2, &f, reinterpret_cast<DWORD_PTR>(&Record),
                          reinterpret_cast<DWORD_PTR>(&calls), CALLBACK_FUNCTION),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    Buffer a(160);
    waveOutPrepareHeader(out, &a.hdr, sizeof(WAVEHDR));
    waveOutWrite(out, &a.hdr, sizeof(WAVEHDR));
    // Waits at most 200 * 10 ms = 2 s and stops as soon as the header is back.
    for (int i = 0; i < 200 && calls.Of(WOM_DONE).empty(); ++i)
        Sleep(10);
    EXPECT_EQ(calls.Of(WOM_DONE).size(), 1u);
    EXPECT_EQ(waveOutClose(out), static_cast<MMRESULT>(MMSYSERR_NOERROR));

    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 2, &f, reinterpret_cast<DWORD_PTR>(&Record),
                         reinterpret_cast<DWORD_PTR>(&calls), CALLBACK_FUNCTION),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    Buffer b(160, 5);
    waveInPrepareHeader(in, &b.hdr, sizeof(WAVEHDR));
    waveInAddBuffer(in, &b.hdr, sizeof(WAVEHDR));
    waveInStart(in);
    for (int i = 0; i < 200 && calls.Of(WIM_DATA).empty(); ++i)
        Sleep(10);
    ASSERT_EQ(calls.Of(WIM_DATA).size(), 1u);
    EXPECT_EQ(b.hdr.dwBytesRecorded, 320u);
    EXPECT_EQ(waveInClose(in), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    plat::SetWaveDeviceName(2, "");

    plat::SetWaveDeviceName(2, "alsa:no-such-pcm");
    // A PCM that ALSA cannot open is reported by the open call itself, not later by a write.
    EXPECT_EQ(waveOutOpen(&out, 2, &f, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_NODRIVER));
    plat::SetWaveDeviceName(2, "");
}

} // namespace
