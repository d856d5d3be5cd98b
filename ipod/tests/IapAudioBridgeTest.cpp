// The USB audio loop-through: configuration and ring sizes, the stretch, drift compensation over
// a simulated hour on a model of two devices with their own clocks, and the whole path from the
// simulated iPod's audio input to a wave output on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>

#include "ipod/IapAudioBridge.h"
#include "platform/Registry.h"
#include "sim/IpodAudio.h"
#include "sim/drivers/ZrvDriver.h"

namespace {

// SetConfig writes under this key and the fixture deletes it before and after each test, so one
// test's settings cannot reach the next.
constexpr WCHAR kKey[] = u"Drivers\\USB\\ClientDrivers\\Audio_Class";

// Writes the three settings the tests vary. It has to run before the bridge under test is opened.
// A failed ASSERT here leaves only this function, not the calling test.
void SetConfig(DWORD in, DWORD base, DWORD adjustment) {
    HKEY key = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, &disp),
              ERROR_SUCCESS);
    for (auto [name, v] : {std::pair{u"WaveInDevID", in}, {u"SampleRate", base}, {u"Adjustment", adjustment}})
        RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
}

// Two waveform devices on one model timeline (seconds): the input fills its queued buffers one
// after another at its own rate, the output plays its buffers at its rate. A device without a
// buffer when it needs one counts the time: lost input, or a gap in the output.
class ModelWave : public IapWaveApi {
  public:
    // State of one device. The front of q is the buffer being filled or played, and due is the
    // model time at which it completes, with -1 meaning the device is idle. idleSince is the
    // moment the last buffer ended, from which gaps and losses are measured. speed is the device's
    // true clock relative to its nominal rate.
    struct Dev {
        DWORD rate = 0;
        DWORD_PTR cb = 0, inst = 0;
        std::deque<WAVEHDR*> q;
        bool started = false;
        double due = -1;
        double idleSince = 0;
        double speed = 1.0;
    };
    // Error of the input's clock in parts per million, read only when the input is opened, so a
    // test sets it before Open. -500 gives a speed of 0.9995.
    double skewPpm = 0;
    double now = 0;
    // Gaps and losses are counted only while this is set, which lets a test leave out the
    // start-up.
    bool measuring = false;
    int gaps = 0, losses = 0, opens = 0;
    double gapSeconds = 0, lostSeconds = 0;
    Dev in, out;

    // Assigning a fresh Dev also empties the queue and marks the device idle and stopped. The skew
    // is applied here to the input alone; the output keeps speed 1.0 and serves as the reference
    // clock. Only input opens are counted.
    MMRESULT InOpen(HWAVEIN* h, UINT, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst) override {
        in = Dev{f->nSamplesPerSec, cb, inst};
        in.speed = 1.0 + skewPpm / 1e6;
        in.idleSince = now;
        ++opens;
        *h = reinterpret_cast<HWAVEIN>(uintptr_t(1));
        return MMSYSERR_NOERROR;
    }
    MMRESULT InPrepare(HWAVEIN, WAVEHDR* w) override { return Prepare(w); }
    MMRESULT InUnprepare(HWAVEIN, WAVEHDR* w) override { return Unprepare(w); }
    // A buffer added while another is being filled just waits in the queue. One added to a started
    // but idle input begins filling at once, and StartIn books the idle time as lost.
    MMRESULT InAdd(HWAVEIN, WAVEHDR* w) override {
        in.q.push_back(w);
        if (in.started && in.due < 0) StartIn(now);
        return MMSYSERR_NOERROR;
    }
    MMRESULT InStart(HWAVEIN) override {
        in.started = true;
        in.idleSince = now;
        if (in.due < 0 && !in.q.empty()) StartIn(now);
        return MMSYSERR_NOERROR;
    }
    // Stops the filling but leaves the buffers queued; InReset is what hands them back.
    MMRESULT InStop(HWAVEIN) override {
        in.started = false;
        in.due = -1;
        return MMSYSERR_NOERROR;
    }
    MMRESULT InReset(HWAVEIN) override { return Reset(in, WIM_DATA); }
    MMRESULT InClose(HWAVEIN) override { return MMSYSERR_NOERROR; }
    MMRESULT OutOpen(HWAVEOUT* h, UINT, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst) override {
        out = Dev{f->nSamplesPerSec, cb, inst};
        out.idleSince = now;
        *h = reinterpret_cast<HWAVEOUT>(uintptr_t(2));
        return MMSYSERR_NOERROR;
    }
    MMRESULT OutPrepare(HWAVEOUT, WAVEHDR* w) override { return Prepare(w); }
    MMRESULT OutUnprepare(HWAVEOUT, WAVEHDR* w) override { return Unprepare(w); }
    // Only a write to an idle output starts playback and can reveal a gap. A write made at the
    // same model time at which the last buffer ended is not a gap, because now equals idleSince;
    // the 1e-9 absorbs rounding.
    MMRESULT OutWrite(HWAVEOUT, WAVEHDR* w) override {
        out.q.push_back(w);
        if (out.due < 0) {
            if (measuring && now > out.idleSince + 1e-9) {
                ++gaps;
                gapSeconds += now - out.idleSince;
            }
            out.due = now + Seconds(out, w);
        }
        return MMSYSERR_NOERROR;
    }
    MMRESULT OutReset(HWAVEOUT) override { return Reset(out, WOM_DONE); }
    MMRESULT OutClose(HWAVEOUT) override { return MMSYSERR_NOERROR; }

    // Completes the next buffer; the wake it gives the loop (1 input, 2 output), or -1.
    int Step() {
        // The earlier completion wins, and the input goes first on a tie. With both devices idle
        // this picks the output, whose negative due then gives -1.
        const bool input = in.due >= 0 && (out.due < 0 || in.due <= out.due);
        Dev& d = input ? in : out;
        if (d.due < 0) return -1;
        now = d.due;
        WAVEHDR* h = d.q.front();
        d.q.pop_front();
        h->dwFlags |= WHDR_DONE;
        if (input) h->dwBytesRecorded = h->dwBufferLength;
        // The callback runs while due still holds the old time, so a buffer queued from inside it
        // is not started by InAdd or OutWrite. The code below starts the next one.
        Callback(d, input ? WIM_DATA : WOM_DONE, h);
        d.due = -1;
        d.idleSince = now;
        if (!d.q.empty()) {
            if (input)
                StartIn(now);
            else
                d.due = now + Seconds(d, d.q.front());
        }
        return input ? 1 : 2;
    }

  private:
    // Real duration of a buffer at 4 bytes a frame (16-bit stereo). 8192 bytes at 44100 last 46.44
    // ms, and about 23 microseconds longer on an input running 500 ppm slow.
    static double Seconds(const Dev& d, const WAVEHDR* h) {
        return h->dwBufferLength / (4.0 * d.rate * d.speed);
    }
    // Needs a non-empty queue. When Step calls it, t equals idleSince and nothing is lost; only a
    // late InAdd finds time that has passed.
    void StartIn(double t) {
        if (measuring && t > in.idleSince + 1e-9) {
            ++losses;
            lostSeconds += t - in.idleSince;
        }
        in.due = t + Seconds(in, in.q.front());
    }
    static MMRESULT Prepare(WAVEHDR* w) {
        w->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    static MMRESULT Unprepare(WAVEHDR* w) {
        w->dwFlags &= ~DWORD(WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    }
    static void Callback(const Dev& d, UINT msg, WAVEHDR* h) {
        reinterpret_cast<LPWAVECALLBACK>(d.cb)(nullptr, msg, d.inst, DWORD_PTR(h), 0);
    }
    // Returns the queued buffers through the callback in queue order. The queue is swapped out
    // first, so a callback that queues a buffer cannot disturb the loop.
    MMRESULT Reset(Dev& d, UINT msg) {
        std::deque<WAVEHDR*> q;
        q.swap(d.q);
        for (WAVEHDR* h : q)
            Callback(d, msg, h);
        d.due = -1;
        d.idleSince = now;
        return MMSYSERR_NOERROR;
    }
};

class IapAudioBridgeTest : public testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        RegDeleteKey(HKEY_LOCAL_MACHINE, kKey);
    }
    void TearDown() override {
        RegDeleteKey(HKEY_LOCAL_MACHINE, kKey);
        plat::UseRealClock();
    }
};

TEST_F(IapAudioBridgeTest, ConfigurationAndRingSizes) {
    ModelWave wave;
    {
        // With false the bridge has no loop thread, so the test plays that part itself by calling
        // Round.
        IapAudioBridge bridge(&wave, false);
        bridge.Open(44100);
        EXPECT_EQ(bridge.InputDevice(), 1u) << "defaults without the key";
        EXPECT_EQ(bridge.OutputDevice(), 0u);
        EXPECT_EQ(bridge.OutputRate(), 44100u);
        EXPECT_EQ(wave.out.rate, 44100u);
        EXPECT_EQ(bridge.PlaybackBytes(), 8276u);
        EXPECT_EQ(bridge.SlotStride() % 32, 0u);
        // A slot needs room for a wave header as well as the stretched data.
        EXPECT_GE(bridge.SlotStride(), 8276u + sizeof(WAVEHDR));
        bridge.Open(48000);
        EXPECT_EQ(wave.opens, 1) << "open on an open bridge does nothing";
        bridge.Stop();
        bridge.Stop(); // a closed bridge: nothing
        EXPECT_FALSE(bridge.IsOpen());
    }
    SetConfig(4, 48048, 0);
    IapAudioBridge bridge(&wave, false);
    bridge.Open(44100);
    EXPECT_EQ(bridge.InputDevice(), 4u);
    // The base rate scales the output only: 44100 x 48048 / 48000 is 44144.1, cut to 44144, while
    // the input stays at 44100.
    EXPECT_EQ(bridge.OutputRate(), 44144u) << "44100 x 48048 / 48000";
    EXPECT_EQ(wave.in.rate, 44100u);
    EXPECT_EQ(bridge.PlaybackBytes(), 8192u) << "adjustment 0";
    bridge.Stop();
}

TEST_F(IapAudioBridgeTest, StretchTakesTheNearestLowerFrame) {
    // Room for the stretched length, 8276 / 4 = 2069 frames, of which the first 2048 hold their
    // own index. The filler in the last 21 would show up if Stretch left any of them unwritten.
    std::vector<uint32_t> frames(2069, 0xDEADBEEF);
    for (uint32_t i = 0; i < 2048; ++i)
        frames[i] = i;
    IapAudioBridge::Stretch(reinterpret_cast<BYTE*>(frames.data()), 8192, 8276);
    // The 21 extra frames come from repeating source frames. Frames 0 and 1 both take source 0
    // (2048 / 2069 is below 1), frame 2 takes source 1, and frame 2068 takes 2047.
    for (uint32_t j = 0; j < 2069; ++j)
        ASSERT_EQ(frames[j], 2048u * j / 2069u) << j;
    EXPECT_EQ(frames.back(), 2047u);
    std::vector<uint32_t> same(2048);
    for (uint32_t i = 0; i < 2048; ++i)
        same[i] = i * 3;
    const auto copy = same;
    IapAudioBridge::Stretch(reinterpret_cast<BYTE*>(same.data()), 8192, 8192);
    EXPECT_EQ(same, copy) << "adjustment 0 changes nothing";
}

TEST_F(IapAudioBridgeTest, DriftCompensationOverAnHour) {
    struct Case {
        const char* name;
        double skewPpm;
        DWORD base, adjustment;
        bool gapsExpected; // the output runs dry again and again
        bool lossExpected; // the input finds no free buffer
    };
    // Over an hour 500 ppm adds up to 1.8 s of audio missing or left over, far more than the ring
    // can hide. Base 48096 runs the output 0.2 % fast, 2000 ppm against the iPod's 500, so a fast
    // iPod turns into a shortage that the stretch can fill. Stretching only adds audio, so at
    // equal rates it cannot help against a surplus.
    const Case cases[] = {
        {"iPod slow, stretched", -500, 48000, 100, false, false},
        {"iPod slow, no stretch", -500, 48000, 0, true, false},
        {"iPod fast, output kept faster", 500, 48096, 100, false, false},
        {"iPod fast, same rates", 500, 48000, 100, false, true},
        {"same clocks", 0, 48000, 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetConfig(1, c.base, c.adjustment);
        ModelWave wave;
        wave.skewPpm = c.skewPpm;
        IapAudioBridge bridge(&wave, false);
        const auto t0 = std::chrono::steady_clock::now();
        bridge.Open(44100);
        ASSERT_TRUE(bridge.IsOpen());
        // The loop's first pass, before either device has completed anything.
        bridge.Round(0);
        int maxPlaying = 0, minPlaying = IapAudioBridge::kSlots, switches = 0, rounds = 0;
        bool was = false;
        while (wave.now < 3600.0) {
            // The first five seconds are left out, so opening and priming do not count as gaps or
            // losses.
            if (!wave.measuring && wave.now > 5.0) wave.measuring = true;
            const int w = wave.Step();
            // With both devices idle the model time would stand still and this loop would never
            // end.
            ASSERT_GE(w, 0) << "both devices stopped at " << wave.now;
            bridge.Round(w);
            ++rounds;
            if (!wave.measuring) continue;
            const int playing = bridge.Count(IAP_SLOT_PLAYING);
            maxPlaying = std::max(maxPlaying, playing);
            minPlaying = std::min(minPlaying, playing);
            if (bridge.Compensating() != was) ++switches;
            was = bridge.Compensating();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("[ drift    ] %-30s rounds %d, gaps %d (%.3f s), lost %d (%.3f s), playing %d..%d, "
                    "switches %d, %.0f ms\n",
                    c.name, rounds, wave.gaps, wave.gapSeconds, wave.losses, wave.lostSeconds, minPlaying,
                    maxPlaying, switches, ms);
        EXPECT_EQ(bridge.State(), IapAudioBridge::Running);
        EXPECT_LE(maxPlaying, IapAudioBridge::kSlots) << "the queue is the ring";
        if (c.gapsExpected) {
            // Once the ring has run empty, nearly every output buffer ends a few microseconds
            // before the next is ready. The gaps are tiny but number in the thousands.
            EXPECT_GT(wave.gaps, 1000) << "without a stretch the output runs dry";
        } else {
            EXPECT_EQ(wave.gaps, 0);
            EXPECT_GE(minPlaying, 1) << "the output always has a buffer queued";
        }
        if (c.lossExpected) {
            // Of the 1.8 s surplus the ring can absorb only a little, so more than a second must
            // be lost.
            EXPECT_GT(wave.lostSeconds, 1.0);
        } else {
            EXPECT_EQ(wave.losses, 0);
        }
        if (c.skewPpm < 0 && c.adjustment) {
            EXPECT_GT(switches, 10) << "the stretch goes on and off";
        }
        bridge.Stop();
    }
}

TEST_F(IapAudioBridgeTest, ClosedBridgeIgnoresRateAndResume) {
    ModelWave wave;
    IapAudioBridge bridge(&wave, false);
    bridge.Resume();
    bridge.SetRate(48000);
    bridge.SetRate(48000);
    EXPECT_FALSE(bridge.IsOpen()) << "a rate change does not open a closed bridge";
    EXPECT_EQ(wave.opens, 0);
    bridge.Open(44100);
    bridge.Round(0);
    bridge.SetRate(44100); // same rate without a loop thread: returns at once
    EXPECT_EQ(wave.opens, 1);
    // A different rate on an open bridge closes and reopens the devices, which the second input
    // open shows.
    bridge.SetRate(22050);
    EXPECT_EQ(wave.opens, 2);
    EXPECT_EQ(wave.in.rate, 22050u);
    bridge.Stop();
}

// The whole path on the virtual clock: the simulated iPod's input on device 4, a memory output.
class IapAudioPathTest : public IapAudioBridgeTest {
  protected:
    // The base class deletes the registry key, so it has to run before the simulated audio device
    // is installed.
    void SetUp() override {
        IapAudioBridgeTest::SetUp();
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(0, "memory:ipodout");
        zrv = std::make_shared<sim::CZrvDriver>();
        ipod = std::make_shared<sim::CIpodSimulator>(zrv);
        audio = std::make_unique<sim::CIpodAudioDevice>(ipod);
        audio->Install();
    }
    // The base class goes last because it switches back to the real clock, and the simulated
    // devices are taken down before that.
    void TearDown() override {
        audio.reset();
        ipod.reset();
        plat::SetWaveDeviceName(0, "");
        plat::SetWaveDeviceName(sim::IPOD_AUDIO_WAVE_ID, "");
        IapAudioBridgeTest::TearDown();
    }
    // Runs fn on a platform thread while the clock steps (the bridge waits for its loop).
    void WhileClockRuns(void (*fn)(IapAudioBridge*), IapAudioBridge* b) {
        struct Job {
            void (*fn)(IapAudioBridge*);
            IapAudioBridge* b;
        } job{fn, b};
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* j = static_cast<Job*>(p);
                j->fn(j->b);
                return 0;
            },
            &job, 0, nullptr);
        // Polls with a zero timeout, because a blocking wait would stop this thread from advancing
        // the clock that the other one depends on. The limit is 2000 steps of 5 ms, ten virtual
        // seconds.
        for (int i = 0; i < 2000 && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; ++i)
            plat::AdvanceClock(5);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    std::shared_ptr<sim::CZrvDriver> zrv;
    std::shared_ptr<sim::CIpodSimulator> ipod;
    std::unique_ptr<sim::CIpodAudioDevice> audio;
};

TEST_F(IapAudioPathTest, IpodMusicReachesTheOutputAfterSilence) {
    ipod->SetClockSkewPpm(-300);
    ipod->PressPlay();
    IapRefPtr<IapAudioBridge> bridge(new IapAudioBridge);
    bridge->Open(44100);
    ASSERT_TRUE(bridge->IsOpen());
    EXPECT_EQ(bridge->InputDevice(), sim::IPOD_AUDIO_WAVE_ID);
    plat::AdvanceClock(3000);
    EXPECT_EQ(bridge->State(), IapAudioBridge::Running);
    const std::vector<BYTE> played = plat::WaveMemoryPlayed("ipodout");
    // Primed with ten silent buffers, then the tone.
    const size_t silent = 10 * IapAudioBridge::kCaptureBytes;
    // Asserted rather than expected, since the iterators below would run past the end of a shorter
    // recording.
    ASSERT_GT(played.size(), silent + 44100);
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + long(silent), [](BYTE b) { return b == 0; }));
    EXPECT_TRUE(std::any_of(played.begin() + long(silent), played.end(), [](BYTE b) { return b != 0; }));
    // One second is 176400 bytes, so three virtual seconds make about 529200. The limits of 352800
    // and 564480 leave room for a late start but not for a stalled or runaway output.
    EXPECT_GT(played.size(), size_t(2.0 * 44100 * 4)) << "about real time";
    EXPECT_LT(played.size(), size_t(3.2 * 44100 * 4));

    // The same rate pauses and resumes without reopening; another reopens at it.
    WhileClockRuns([](IapAudioBridge* b) { b->SetRate(44100); }, bridge.Get());
    EXPECT_EQ(bridge->DeviceOpens(), 1);
    plat::AdvanceClock(1000);
    EXPECT_EQ(bridge->State(), IapAudioBridge::Running);
    WhileClockRuns([](IapAudioBridge* b) { b->SetRate(48000); }, bridge.Get());
    EXPECT_EQ(bridge->DeviceOpens(), 2);
    EXPECT_EQ(bridge->Rate(), 48000u);
    plat::AdvanceClock(1000);
    EXPECT_EQ(bridge->State(), IapAudioBridge::Running);
    WhileClockRuns([](IapAudioBridge* b) { b->Stop(); }, bridge.Get());
    EXPECT_FALSE(bridge->IsOpen());
    // The length is taken after Stop has returned, so any growth in the next 500 ms would come
    // from a device still playing.
    const size_t after = plat::WaveMemoryPlayed("ipodout").size();
    plat::AdvanceClock(500);
    EXPECT_EQ(plat::WaveMemoryPlayed("ipodout").size(), after) << "stopped: nothing more plays";
}

} // namespace
