// The manager over the simulated iPod: the start sequence and its order, stop, a start that
// waits for the previous session's receive thread, failed starts, the serial transport without
// the loop-through, and link loss at each stage of identification, browsing and playback followed
// by a replug that runs a new session. ASan runs these: a handler, device or registry entry left
// pointing into a freed session shows up here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "IapPlayerRecorder.h"
#include "ipod/iap/IapAuthChip.h"
#include "ipod/iap/IapManager.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Driver.h"
#include "platform/Text.h"
#include "sim/ControlServer.h"
#include "sim/IpodSimulator.h"
#include "sim/drivers/I2cDriver.h"

namespace {

struct GeneralRecorder : IapGeneralListener {
    std::atomic<int> calls{0};
    std::atomic<int> result{-1};
    void onNotifyAuthentication(int r) override {
        result = r;
        ++calls;
    }
};

struct BrowserCounter : IapBrowserCallback {
    std::atomic<int> extended{-1};
    std::atomic<int> counts{0};
    std::atomic<int> lastCount{-1};
    void onNotifyExtendedMode(int m) override { extended = m; }
    void onNotifyRecordCount(uint32_t n) override {
        lastCount = int(n);
        ++counts;
    }
    void onNotifyRecord(uint32_t i, const std::u16string& name) override {
        std::lock_guard<std::mutex> g(lock);
        records.push_back(std::to_string(i) + " " + plat::ToUtf8(name));
    }
    std::vector<std::string> Records() {
        std::lock_guard<std::mutex> g(lock);
        return records;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        records.clear();
        lastCount = -1;
    }
    std::mutex lock;
    std::vector<std::string> records;
};

// The loop-through, noting what the manager had built when it was opened.
struct OrderedAudio : AudioRecorder {
    IapManager* manager = nullptr;
    std::atomic<int> openedInOrder{0}; // opens that came after the browser and before the player
    void Open(DWORD rate) override {
        AudioRecorder::Open(rate);
        if (manager && manager->GetDataTransfer() && manager->GetGeneral() && manager->GetBrowser() &&
            !manager->GetPlayer() && !manager->GetRemote())
            ++openedInOrder;
    }
};

// Runs fn on a platform thread while the virtual clock steps: closing waits in 10 ms sleeps.
bool WhileClockRuns(const std::function<void()>& fn, int steps = 2000) {
    std::function<void()> copy = fn;
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        &copy, 0, nullptr);
    for (int i = 0; i < steps && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; ++i)
        plat::AdvanceClock(5);
    const bool done = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    if (!done) WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return done;
}

class IapManagerTest : public testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        IapGetLinkParams() = IapLinkParams{};
        IapResetCertificateTransfer();
        zrv = sim::RegisterZrvDriver();
        bus = sim::RegisterI2cDriver();
        ipod = std::make_shared<sim::CIpodSimulator>(zrv);
        ipod->SetAuthChip(bus->AuthChip());
        ipod->Plug();
        manager = IapManager::Create(&audio);
        ASSERT_TRUE(manager);
        audio.manager = manager.get();
        manager->SetAuthChip(u"I2C1:", 0x23, 0x22, 100000);
        manager->UseStreamDevice(u"ZRV1:");
    }
    void TearDown() override {
        EXPECT_TRUE(WhileClockRuns([this] { manager.reset(); })) << "the manager ends its session";
        EXPECT_FALSE(IapIsReceiving());
        IapAuthChip::GetInstance().SetDevice({});
        ipod.reset();
        plat::UnregisterStreamDriver(u"ZRV1:");
        plat::UnregisterStreamDriver(u"I2C1:");
        plat::UseRealClock();
    }
    bool Until(const std::function<bool()>& done, int steps = 2000) {
        for (int i = 0; i < steps && !done(); ++i)
            plat::AdvanceClock(5);
        return done();
    }
    int Start() { return manager->Start(&general, &browser, &player, &data, &remote); }
    // What the iPod controller does with a started session: identify, then on the accepted
    // authentication start browsing and playback.
    void Identify() {
        general.calls = 0;
        manager->GetGeneral()->StartIdentification();
    }
    bool Authenticated() {
        return Until([&] { return general.calls > 0; }) && general.result == 1;
    }
    void StartBrowsingAndPlayback() {
        manager->GetBrowser()->Start();
        manager->GetPlayer()->Start();
    }
    size_t Registered() const {
        IapRefPtr<IapDispatcher> d = IapGetDispatcher();
        return d ? d->Size() : 0;
    }

    std::shared_ptr<sim::CZrvDriver> zrv;
    std::shared_ptr<sim::CI2cDriver> bus;
    std::shared_ptr<sim::CIpodSimulator> ipod;
    OrderedAudio audio;
    GeneralRecorder general;
    BrowserCounter browser;
    PlayerRecorder player;
    IapDataTransferCallback data;
    IapRemoteControlCallback remote;
    std::unique_ptr<IapManager> manager;
};

TEST_F(IapManagerTest, StartBuildsTheSessionInOrder) {
    EXPECT_EQ(manager->GetState(), 1);
    EXPECT_EQ(manager->GetPlayer(), nullptr);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Start(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("iAP_lib version 1.10\n"), std::string::npos);
    EXPECT_EQ(manager->GetState(), 0);
    EXPECT_EQ(zrv->Opens(), 1);
    EXPECT_TRUE(IapIsReceiving());
    ASSERT_NE(manager->GetGeneral(), nullptr);
    ASSERT_NE(manager->GetBrowser(), nullptr);
    ASSERT_NE(manager->GetPlayer(), nullptr);
    ASSERT_NE(manager->GetDataTransfer(), nullptr);
    ASSERT_NE(manager->GetRemote(), nullptr);
    // Data transfer, General, browser, then the loop-through at 44100 Hz, then player and remote.
    EXPECT_EQ(audio.Opens(), (std::vector<DWORD>{44100}));
    EXPECT_EQ(audio.openedInOrder, 1);
    // The five handlers' standing registrations: data 4, General 14, browser 11, player 13,
    // remote 5.
    EXPECT_EQ(Registered(), 4u + 14u + 11u + 13u + 5u);

    // The coprocessor was handed over: identification and authentication pass through it, and
    // the listeners given reach the handlers.
    Identify();
    ASSERT_TRUE(Authenticated());
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Passed);
    StartBrowsingAndPlayback();
    ASSERT_TRUE(Until([&] { return browser.extended == 1; }));
    manager->GetPlayer()->Play();
    ASSERT_TRUE(Until([&] { return player.Has("status 1"); }));
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapManagerTest, StopSilencesAndPausesThePlayerThenClosesTheLink) {
    ASSERT_EQ(Start(), 1);
    Identify();
    ASSERT_TRUE(Authenticated());
    StartBrowsingAndPlayback();
    manager->GetPlayer()->Play();
    ASSERT_TRUE(Until([&] { return ipod->Playback().state == 1; }));
    IapPlayer* before = manager->GetPlayer();
    player.Clear();
    const size_t controls = ipod->Playback().playControls.size();
    ASSERT_TRUE(WhileClockRuns([&] { manager->Stop(); }));
    ASSERT_TRUE(Until([] { return !IapIsReceiving(); }));
    // The pause reached the iPod (the older firmware toggles with code 1); the player's listener
    // heard nothing of it.
    const auto pc = ipod->Playback().playControls;
    ASSERT_EQ(pc.size(), controls + 1);
    EXPECT_EQ(pc.back(), 0x01);
    EXPECT_TRUE(player.Events().empty());
    EXPECT_EQ(manager->GetPlayer(), before) << "the handlers stay";
    EXPECT_EQ(manager->GetState(), 1);
    EXPECT_EQ(audio.stops, 0) << "a stop is no lost link";
    EXPECT_EQ(Registered(), 0u) << "the ended session keeps no registrations";
    ipod->PressNext(); // nothing listens any more
    Until([] { return false; }, 20);
}

TEST_F(IapManagerTest, FailedStartsKeepThePreviousSession) {
    ASSERT_EQ(Start(), 1);
    IapPlayer* player1 = manager->GetPlayer();
    IapBrowser* browser1 = manager->GetBrowser();
    ipod->Unplug();
    ASSERT_TRUE(Until([&] { return manager->GetState() == 1 && !IapIsReceiving(); }));
    // Unplugged: the device does not open.
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(manager->GetState(), 1);
    EXPECT_EQ(manager->GetPlayer(), player1);
    EXPECT_EQ(manager->GetBrowser(), browser1);
    EXPECT_EQ(audio.Opens().size(), 1u);
    // A manager without a transport never starts.
    auto bare = IapManager::Create(&audio);
    EXPECT_EQ(bare->Start(&general, &browser, &player, &data, &remote), 0);
    EXPECT_EQ(bare->GetState(), 1);
    EXPECT_EQ(bare->GetGeneral(), nullptr);
    // A stream device that does not exist.
    ipod->Plug();
    manager->UseStreamDevice(u"ZRV9:");
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(manager->GetPlayer(), player1);
}

TEST_F(IapManagerTest, SecondStartWaitsForTheOldReceiveThread) {
    ASSERT_EQ(Start(), 1);
    std::atomic<int> result{-1};
    std::function<void()> second = [&] { result = Start(); };
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        &second, 0, nullptr);
    // The first session still reads: the second start waits, 10 ms at a time, opening nothing.
    for (int i = 0; i < 40; ++i)
        plat::AdvanceClock(5);
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(zrv->Opens(), 1);
    // The link goes and comes back before the waiting start looks again (the clock stands).
    ipod->Unplug();
    ipod->Plug();
    ASSERT_TRUE(Until([&] { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }));
    CloseHandle(h);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(zrv->Opens(), 2);
    EXPECT_EQ(manager->GetState(), 0);
    Identify();
    EXPECT_TRUE(Authenticated());
}

TEST_F(IapManagerTest, LinkLossAtEachStageEndsTheSessionAndReplugStartsANewOne) {
    struct Row {
        const char* name;
        uint8_t lingo;
        uint16_t command;   // the accessory command the iPod is pulled out on
        bool browseAndPlay; // the stage comes after authentication
        bool midFrame = false;
    };
    const Row rows[] = {
        {"StartIDPS", 0, 0x38, false},
        {"maximum payload asked", 0, 0x11, false},
        {"FID tokens", 0, 0x39, false},
        {"EndIDPS", 0, 0x3B, false},
        {"certificate section", 0, 0x15, false},
        {"signature", 0, 0x18, false},
        {"accessory information", 0, 0x28, false},
        {"event notification list", 0, 0x4F, true},
        {"UI mode", 0, 0x37, true},
        {"play status notifications", 4, 0x0026, true},
        {"play", 4, 0x0029, true},
        {"an iPod frame cut during identification", 0, 0, false, true},
        {"an iPod frame cut during playback", 0, 0, true, true},
    };
    int sessions = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.midFrame) ipod->UnplugOn(r.lingo, r.command);
        ASSERT_EQ(Start(), 1);
        ++sessions;
        EXPECT_EQ(zrv->Opens(), sessions);
        EXPECT_EQ(manager->GetState(), 0);
        // Cut in identification: the answer to StartIDPS ends halfway.
        if (r.midFrame && !r.browseAndPlay) ipod->SetFault({.unplugMidFrame = true});
        Identify();
        if (r.browseAndPlay) {
            ASSERT_TRUE(Authenticated());
            StartBrowsingAndPlayback();
            manager->GetPlayer()->Play();
        }
        if (r.midFrame && r.browseAndPlay) {
            ASSERT_TRUE(Until([&] { return ipod->Playback().state == 1; }));
            ipod->SetFault({.unplugMidFrame = true});
            ipod->PressNext();
        }
        ASSERT_TRUE(Until([&] { return !zrv->Plugged(); }));
        ASSERT_TRUE(Until([&] { return manager->GetState() == 1 && !IapIsReceiving(); }));
        ipod->SetFault({});
        EXPECT_EQ(audio.stops, sessions) << "the loop-through stops with the link";
        EXPECT_EQ(Registered(), 0u) << "the lost session keeps no registrations";
        // The UI thread may still call the handlers it holds: they send into the void.
        manager->GetPlayer()->Pause();
        manager->GetBrowser()->Select(0);
        manager->GetRemote()->EnablePreference22();
        EXPECT_EQ(manager->GetState(), 1);
        ipod->Plug();
    }
    // After all of that a whole session still runs.
    ASSERT_EQ(Start(), 1);
    Identify();
    ASSERT_TRUE(Authenticated());
    StartBrowsingAndPlayback();
    ASSERT_TRUE(Until([&] { return browser.extended == 1; }));
    EXPECT_EQ(audio.Opens().size(), size_t(sessions + 1));
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapManagerTest, LibraryFromAFileIsWalkedAgainAfterUnplugAndReplug) {
    const std::string path = testing::TempDir() + "iap-library-" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream f(path);
        f << "# the iPod of the test\nSong A|Night Owls|Late|Jazz\nSong B|Early Birds|Dawn|Pop\n"
             "Song C|Night Owls|Later|Jazz\n";
    }
    std::string reply;
    ASSERT_EQ(sim::RunIpodCommand(*ipod, {"library", path}, &reply), sim::CTL_OK) << reply;
    std::remove(path.c_str());
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        ASSERT_EQ(Start(), 1);
        Identify();
        ASSERT_TRUE(Authenticated());
        StartBrowsingAndPlayback();
        ASSERT_TRUE(Until([&] { return browser.extended == 1; }));
        IapBrowser* b = manager->GetBrowser();
        browser.Clear();
        b->Select(0); // audio: the top list
        ASSERT_TRUE(Until([&] { return browser.lastCount == 8; }));
        browser.Clear();
        b->Select(1); // artists
        ASSERT_TRUE(Until([&] { return browser.lastCount == 2; }));
        b->RequestItems(0, 2);
        ASSERT_TRUE(Until([&] { return browser.Records().size() == 2; }));
        EXPECT_EQ(browser.Records(), (std::vector<std::string>{"0 Night Owls", "1 Early Birds"}));
        browser.Clear();
        b->Select(0); // Night Owls' albums
        ASSERT_TRUE(Until([&] { return browser.lastCount == 2; }));
        b->RequestItems(0, 2);
        ASSERT_TRUE(Until([&] { return browser.Records().size() == 2; }));
        EXPECT_EQ(browser.Records(), (std::vector<std::string>{"0 Late", "1 Later"}));
        // Pulled out as unitctl does it; the next session starts on the replug.
        ASSERT_EQ(sim::RunIpodCommand(*ipod, {"unplug"}, &reply), sim::CTL_OK);
        ASSERT_TRUE(Until([&] { return manager->GetState() == 1 && !IapIsReceiving(); }));
        ASSERT_EQ(sim::RunIpodCommand(*ipod, {"plug"}, &reply), sim::CTL_OK);
    }
    EXPECT_EQ(zrv->Opens(), 2);
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapManagerTest, SerialTransportRunsWithoutTheLoopThrough) {
    auto serial = std::make_shared<sim::CIpodSerialLink>();
    ASSERT_TRUE(serial->Start());
    ipod->AttachSerial(serial);
    plat::BindSerialPort(u"COM1:", serial->SlavePath());
    manager->UseSerialPort(u"COM1:", 19200, 8, 0, 0);
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(audio.Opens().empty());
    EXPECT_EQ(serial->LineBaud(), 19200u);
    manager->GetGeneral()->StartIdentification();
    // The serial read polls a real pseudo-terminal: bounded in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ipod->AuthState() != sim::IpodAuth::Passed && std::chrono::steady_clock::now() < deadline)
        plat::AdvanceClock(5);
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Passed);
    EXPECT_TRUE(WhileClockRuns([this] { manager.reset(); }));
    EXPECT_FALSE(IapIsReceiving());
    manager = IapManager::Create(&audio); // for the common tear-down
    plat::BindSerialPort(u"COM1:", "");
    serial->Stop();
}

} // namespace
