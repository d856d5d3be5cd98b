// One attached iPod end to end through the iAP library: identification, authentication, the
// sample-rate exchange, playback with texts, positions and artwork, and its music through the
// USB audio loop-through to the wave output.
#include "ipod/IapAudioBridge.h"
#include "ipod/iap/tests/IapPlayerRecorder.h"
#include "ipod/iap/tests/IapSimFixture.h"
#include "platform/Registry.h"
#include "sim/IpodAudio.h"

namespace {

// The result starts at -1, so a poll can tell "no answer yet" from a failed authentication, and it
// is atomic because the callback may run on another thread than the one polling.
struct AuthResult : IapGeneralListener {
    std::atomic<int> result{-1};
    void onNotifyAuthentication(int r) override { result = r; }
};

class IapSessionTest : public IapSimFixture {
  protected:
    void SetUp() override {
        IapSimFixture::SetUp();
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(0, "memory:session");
        audioDevice = std::make_unique<sim::CIpodAudioDevice>(ipod);
        audioDevice->Install();
        bridge = IapRefPtr<IapAudioBridge>(new IapAudioBridge);
        bridge->Open(44100); // the stream transport opens the loop-through before the player
        general = IapRefPtr<IapGeneral>(new IapGeneral(IAP_TRANSPORT_USB));
        general->AddListener(&auth);
        player = IapRefPtr<IapPlayer>(new IapPlayer(bridge.Get()));
        player->SetListener(&rec);
    }
    // The player and the general part go first because the player was built on the bridge's raw
    // pointer; the bridge follows once it has stopped, and the simulated device comes last.
    void Destroy() override {
        player.Reset();
        general.Reset();
        // Stop gets a thread of its own so that this one can keep the simulated clock moving until
        // it returns.
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                static_cast<IapAudioBridge*>(p)->Stop();
                return 0;
            },
            bridge.Get(), 0, nullptr);
        // A wait of 0 ms only polls. The loop gives Stop up to 400 steps of 5 ms, which is 2000 ms
        // of simulated time.
        for (int i = 0; i < 400 && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; ++i)
            plat::AdvanceClock(5);
        CloseHandle(h);
        bridge.Reset();
        audioDevice.reset();
        plat::SetWaveDeviceName(0, "");
        plat::SetWaveDeviceName(sim::IPOD_AUDIO_WAVE_ID, "");
        RegDeleteKey(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\ClientDrivers\\Audio_Class");
    }
    std::unique_ptr<sim::CIpodAudioDevice> audioDevice;
    IapRefPtr<IapAudioBridge> bridge;
    IapRefPtr<IapGeneral> general;
    IapRefPtr<IapPlayer> player;
    AuthResult auth;
    PlayerRecorder rec;
};

TEST_F(IapSessionTest, IdentifiesAuthenticatesAndPlays) {
    general->StartIdentification();
    ASSERT_TRUE(Until([&] { return auth.result >= 0 && ipod->Playback().audioAcks == 1; }));
    EXPECT_EQ(auth.result, 1);
    EXPECT_EQ(ipod->Playback().acceptedRates, (std::vector<uint32_t>{32000, 44100, 48000}));

    player->Start();
    ASSERT_TRUE(Until([&] { return player->ArtworkFormatCount() == 2 && rec.Has("shuffle 0"); }));
    player->PlayItem(0, 1);
    ASSERT_TRUE(Until([&] { return rec.Has("index 1") && bridge->Rate() == 48000 && bridge->IsOpen(); }));
    EXPECT_EQ(ipod->Playback().state, 1);
    EXPECT_EQ(player->GetSampleRate(), 48000u);
    // The first open is SetUp's at 44100, the second the track's at 48000.
    EXPECT_EQ(bridge->DeviceOpens(), 2) << "reopened at the track's rate";

    player->RequestTrackTitle(1);
    player->RequestTrackArtist(1);
    player->RequestTrackAlbum(1);
    ASSERT_TRUE(Until([&] {
        return rec.Has("title Night Signal") && rec.Has("artist Carrier Wave") && rec.Has("album Open Road");
    }));
    // The position record counts seconds, so 3000 ms of clock yield "position 3".
    plat::AdvanceClock(3000);
    ASSERT_TRUE(Until([&] { return rec.Has("position 3"); }));
    player->RequestArtwork(1, player->GetArtworkFormatId(0));
    ASSERT_TRUE(Until([&] { return rec.Has("artwork 128x128"); }));

    const std::vector<BYTE> played = plat::WaveMemoryPlayed("session");
    // The first ten capture buffers are left out of the search for sound. The size check comes
    // first, so that begin() + silent stays inside the data with more than 48000 bytes after it.
    const size_t silent = 10 * IapAudioBridge::kCaptureBytes;
    ASSERT_GT(played.size(), silent + 48000);
    EXPECT_TRUE(std::any_of(played.begin() + long(silent), played.end(), [](BYTE b) { return b != 0; }))
        << "the iPod's music reaches the output";
    EXPECT_EQ(ipod->Violations(), 0);
}

} // namespace
