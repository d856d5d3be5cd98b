// The whole program under a long seeded mix of what a driver does (taps, drags, keys, pages, a
// stick, the phone, the CAN box, reverse gear): once every page has been built, what it holds
// stays put.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

struct Memory {
    long long heap = -1;        // bytes handed out by the allocator and not given back
    long long resident = -1;    // bytes
    long long anon = -1;        // of them anonymous (the rest are pages of files: libraries, fonts)
    long long textures = -1;    // bytes of GL texture storage
    long long heapReturns = -1; // rounds of the program's periodic return of free heap pages
};

Memory ReadMemory(const std::string& unit) {
    const std::string r = Control(unit, "memory");
    Memory m;
    if (r.rfind("0\n", 0) != 0) return m;
    const size_t h = r.find("heap "), res = r.find("resident "), t = r.find(" bytes ");
    if (h == std::string::npos || res == std::string::npos || t == std::string::npos) return m;
    m.heap = std::atoll(r.c_str() + h + 5);
    m.resident = std::atoll(r.c_str() + res + 9);
    m.textures = std::atoll(r.c_str() + t + 7);
    const size_t a = r.find(" anon ");
    if (a != std::string::npos) m.anon = std::atoll(r.c_str() + a + 6);
    const size_t hr = r.find("heap returns ");
    if (hr != std::string::npos) m.heapReturns = std::atoll(r.c_str() + hr + 13);
    return m;
}

// The pages a driver reaches (not the update, navigation, power or test screens).
constexpr int kClasses[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 17, 21, 22, 23, 29, 30};
constexpr const char* kKeys[] = {"voldown", "volup", "mute", "prev",  "next",   "band",     "call",
                                 "hangup",  "mode",  "home", "setup", "phone",  "radio",    "display",
                                 "play",    "pause", "stop", "back",  "knobup", "knobdown", "voice"};

class Monkey {
  public:
    Monkey(std::string unit, std::string stick, unsigned seed)
        : m_unit(std::move(unit)), m_stick(std::move(stick)), m_rng(seed) {}

    // One action of the mix; the reply of the request, which must start with a status.
    std::string Step() {
        const int pick = Uniform(100);
        if (pick < 12)
            return Touch("touch " + std::to_string(Uniform(800)) + " " + std::to_string(Uniform(480)));
        if (pick < 16)
            return Touch("touch drag " + std::to_string(Uniform(800)) + " " + std::to_string(Uniform(480)) +
                         " " + std::to_string(Uniform(800)) + " " + std::to_string(Uniform(480)) + " 150");
        if (pick < 46) return Do(std::string("mcu key ") + kKeys[Uniform(std::size(kKeys))]);
        if (pick < 60) return Do("page " + std::to_string(kClasses[Uniform(std::size(kClasses))]));
        if (pick < 72) return Phone();
        if (pick < 90) return Can();
        if (pick < 96) return Reverse(!m_reverse);
        return Stick(!m_stickIn);
    }

    // Back to one state before a measurement: the home page, no reverse, no stick, no call, no
    // phone music, and the moves a page makes by itself a moment later (back from the idle page,
    // the media page after a source change) done.
    void Settle() {
        Reverse(false);
        Stick(false);
        Do("phone hangup");
        Do("phone music pause");
        PollUntil([&] { return Control(m_unit, "touch queue").rfind("0\nqueued 0", 0) == 0; });
        for (int i = 0; i < 2; ++i) {
            Do("page 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the page's own later moves
        }
    }

    std::string Reverse(bool on) {
        m_reverse = on;
        return Do(std::string("mcu reverse ") + (on ? "on" : "off"));
    }
    std::string Stick(bool in) {
        m_stickIn = in;
        return Do(in ? "storage insert usb " + m_stick : "storage remove usb");
    }

  private:
    int Uniform(size_t n) { return static_cast<int>(std::uniform_int_distribution<size_t>(0, n - 1)(m_rng)); }
    std::string Do(const std::string& line) { return Control(m_unit, line); }
    // A tap waits while the touch driver's queue is full: every tap of the mix is played.
    std::string Touch(const std::string& line) {
        std::string r;
        PollUntil([&] {
            r = Do(line);
            return r.rfind("1\ntouch queue full", 0) != 0;
        });
        return r;
    }
    std::string Phone() {
        switch (Uniform(6)) {
        case 0:
            return Do("phone ring 0301234");
        case 1:
            return Do("phone answer");
        case 2:
            return Do("phone hangup");
        case 3:
            return Do(Uniform(2) ? "phone music play" : "phone music pause");
        case 4:
            return Do("phone music next");
        default:
            return Do("phone battery " + std::to_string(Uniform(6)));
        }
    }
    std::string Can() {
        switch (Uniform(4)) {
        case 0:
            return Do("can key " + std::to_string(1 + Uniform(20)));
        case 1:
            return Do(std::string("can doors ") + (Uniform(2) ? "fl,trunk" : "none"));
        case 2:
            return Do("can drive rpm=" + std::to_string(800 + Uniform(4000)) +
                      " speed=" + std::to_string(Uniform(160)));
        default:
            return Do("can radar rear " + std::to_string(Uniform(11)) + " " + std::to_string(Uniform(11)) +
                      " " + std::to_string(Uniform(11)) + " " + std::to_string(Uniform(11)));
        }
    }

    std::string m_unit, m_stick;
    std::mt19937 m_rng;
    bool m_reverse = false, m_stickIn = false;
};

// The lowest of a few samples a moment apart, taken just after the program has given its free heap
// pages back (it does so every 5 s): between two returns the resident size also holds what was
// freed since the last one, and where in that period a reading falls is chance. A frame being drawn
// or a message in flight holds a little for a moment; what the program keeps is there in each.
Memory Measure(const std::string& unit) {
    const Memory first = ReadMemory(unit);
    if (first.heap < 0) return first;
    if (first.heapReturns >= 0)
        PollUntil([&] { return ReadMemory(unit).heapReturns > first.heapReturns; },
                  std::chrono::milliseconds(8000));
    Memory low;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(100)); // between samples of a running program
        const Memory m = ReadMemory(unit);
        if (m.heap < 0) return m;
        if (low.heap < 0 || m.heap < low.heap) low.heap = m.heap;
        if (low.resident < 0 || m.resident < low.resident) low.resident = m.resident;
        if (low.anon < 0 || m.anon < low.anon) low.anon = m.anon;
        if (low.textures < 0 || m.textures < low.textures) low.textures = m.textures;
    }
    return low;
}

// Done, or understood but not possible now (an answer with no call ringing); not a usage error or
// a unit that stopped answering.
bool Understood(const std::string& reply) {
    return reply.rfind("0\n", 0) == 0 || reply.rfind("1\n", 0) == 0;
}

// The stick in, each of its files played in turn from the first the unit chooses, the stick out.
// A file that does not start is reported, not failed: the warm-up only makes the measurement fair.
void PlayEachFile(const std::string& unit, const std::string& stick, const std::vector<std::string>& files) {
    Control(unit, "storage insert usb " + stick);
    std::vector<std::string> left = files;
    for (size_t turn = 0; turn < files.size() && !left.empty(); ++turn) {
        if (turn > 0) Control(unit, "media next");
        std::string playing;
        PollUntil(
            [&] {
                const std::string state = Control(unit, "media");
                if (state.find("state playing") == std::string::npos) return false;
                for (const std::string& f : left)
                    if (state.find("file ") != std::string::npos && state.find(f) != std::string::npos) {
                        playing = f;
                        return true;
                    }
                return false;
            },
            std::chrono::milliseconds(30000));
        if (playing.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // a second of decoding
        left.erase(std::find(left.begin(), left.end(), playing));
    }
    for (const std::string& f : left)
        std::printf("warm-up: %s did not play\n", f.c_str());
    Control(unit, "storage remove usb");
}

int ActionsFromEnvironment(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

} // namespace

// After a warm-up that builds every page, 10,000 seeded actions leave the program's heap (the
// sanitizer's own count of what is allocated) within 2 MB of where it started, textures aside, and
// the textures stop growing; in the build without the sanitizer the resident size, too, stays
// within 2 MB (scripts/memory-growth.sh, which scripts/test.sh runs last). The sanitizer's quarantine is off
// for this child so that freed blocks are freed. The warm-up also fills the bounded records of the serial
// ports and the MCU (a few thousand frames each, and each small block weighs more under the sanitizer). The
// run takes about four minutes in the sanitizer build; MIREVO_MEMORY_WARMUP and MIREVO_MEMORY_ACTIONS change
// it.
TEST_F(ProgramTest, ASeededMixOfActionsAfterAWarmUpKeepsTheHeapBounded) {
    const std::string stick = Root() + "/stick";
    std::filesystem::create_directories(stick + "/Music");
    const std::string media = MIREVO_TEST_MEDIA_DIR;
    for (const char* f : {"tagged.mp3", "v1only.mp3", "plain.mp3"})
        std::filesystem::copy_file(media + "/" + f, stick + "/Music/" + f);
    std::filesystem::copy_file(media + "/video.mp4", stick + "/video.mp4");
    // A stick with no music, so that its video plays.
    const std::string videoStick = Root() + "/video-stick";
    std::filesystem::create_directories(videoStick);
    std::filesystem::copy_file(media + "/video.mp4", videoStick + "/video.mp4");

    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved = old ? old : "";
    setenv("ASAN_OPTIONS",
           (saved + (saved.empty() ? "" : ":") +
            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=500")
               .c_str(),
           1);
    ProgramRun run(UnitDir(), Root() + "/run");
    const auto startedAt = Clock::now();
    const bool started = run.Start();
    if (old)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_GE(ReadMemory(UnitDir()).heap, 0) << Control(UnitDir(), "memory");
    Control(UnitDir(), "phone power on");
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelBluetoothWrapper::OnIniStatus]: bSucc:1",
                               std::chrono::milliseconds(30000)))
        << run.Log();
    Control(UnitDir(), "phone connect");

    Monkey monkey(UnitDir(), stick, 48);
    // Warm-up: every page once, each file of the sticks played (the decoders' library pages are
    // resident from their first use on), the stick and reverse once, then the mix.
    for (const int c : kClasses)
        Control(UnitDir(), "page " + std::to_string(c));
    // The unit takes a stick's arrival as the user's choice of it only from 10 s after its start.
    std::this_thread::sleep_until(startedAt + std::chrono::milliseconds(12000));
    PlayEachFile(UnitDir(), stick, {"tagged.mp3", "v1only.mp3", "plain.mp3"});
    PlayEachFile(UnitDir(), videoStick, {"video.mp4"});
    monkey.Stick(true);
    monkey.Reverse(true);
    const int warmUp = ActionsFromEnvironment("MIREVO_MEMORY_WARMUP", 3000);
    const int actions = ActionsFromEnvironment("MIREVO_MEMORY_ACTIONS", 10000);
    for (int i = 0; i < warmUp; ++i) {
        const std::string r = monkey.Step();
        ASSERT_TRUE(Understood(r)) << "warm-up action " << i << ": " << r;
    }
    monkey.Settle();
    Memory before = Measure(UnitDir());
    ASSERT_GE(before.heap, 0);
    ASSERT_GE(before.textures, 0);
    // MIREVO_MEMORY_PROFILE=1: the live heap by allocation stack before the rounds and after them,
    // in the run's stderr file, to see what a growth is made of.
    const bool profile = std::getenv("MIREVO_MEMORY_PROFILE") != nullptr;
    if (profile) Control(UnitDir(), "memory profile 100");
    // MIREVO_MEMORY_SMAPS=DIR: the program's memory map before the rounds and after each, as
    // DIR/smaps-0 .. smaps-4, to see which mappings a resident growth is in, the run's log as
    // DIR/log and its error output (where the heap profiles go) as DIR/stderr.
    const char* smapsEnv = std::getenv("MIREVO_MEMORY_SMAPS");
    const char* smapsDir = smapsEnv && *smapsEnv ? smapsEnv : nullptr;
    auto keepMap = [&](int n) {
        if (smapsDir)
            WriteFileText(std::string(smapsDir) + "/smaps-" + std::to_string(n),
                          ReadFileText("/proc/" + std::to_string(run.Pid()) + "/smaps"));
    };
    keepMap(0);

    // Four rounds, each measured in the settled state. A page or a stream caught in a state of its
    // own holds about 2 MB at one measurement but not at the next; what the program keeps is in both
    // of the last two, so the lower of those is what the run left.
    const auto t0 = Clock::now();
    std::vector<Memory> rounds;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < actions / 4; ++i) {
            const std::string r = monkey.Step();
            ASSERT_TRUE(Understood(r)) << "round " << round << ", action " << i << ": " << r;
        }
        monkey.Settle();
        rounds.push_back(Measure(UnitDir()));
        ASSERT_GE(rounds.back().heap, 0);
        keepMap(round + 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (profile) Control(UnitDir(), "memory profile 100");
    if (smapsDir) {
        WriteFileText(std::string(smapsDir) + "/log", run.Log());
        WriteFileText(std::string(smapsDir) + "/stderr", run.Stderr());
    }
    // Texture storage (the software renderer keeps it on the heap) is judged on its own: pictures
    // made for what a page shows may come and go, but it must stop growing; everything else must
    // stay put.
    auto rest = [](const Memory& m) { return m.heap - m.textures; };
    // The same for the start: the lower of the measurements before and after the first round.
    if (rest(rounds[0]) < rest(before)) before = rounds[0];
    const Memory after = rest(rounds[2]) < rest(rounds[3]) ? rounds[2] : rounds[3];
    // Resident size the same way: the lower at each end.
    const long long residentBefore = std::min(before.resident, rounds[0].resident);
    const long long residentAfter = std::min(rounds[2].resident, rounds[3].resident);
    const long long anonBefore = std::min(before.anon, rounds[0].anon);
    std::string trail;
    for (const Memory& m : rounds)
        trail += " " + std::to_string((rest(m) - rest(before)) / 1024) + " KB (textures " +
                 std::to_string((m.textures - before.textures) / 1024) + " KB, resident " +
                 std::to_string((m.resident - residentBefore) / 1024) + " KB, of it anonymous " +
                 std::to_string((m.anon - anonBefore) / 1024) + " KB)";

    const double mb = 1024.0 * 1024.0;
    const double restGrowth = static_cast<double>(rest(after) - rest(before)) / mb;
    // Over the second half of the run, when every state has come round many times.
    const double lateTextureGrowth = static_cast<double>(rounds[3].textures - rounds[1].textures) / mb;
    std::printf(
        "%d actions in %.1f s: heap %.2f -> %.2f MB, of it textures %.2f -> %.2f MB; the rest %+.2f MB "
        "(%+.3f MB per 1,000); resident %.1f -> %.1f MB; the rest, textures and resident after each "
        "round:%s\n",
        actions, seconds, static_cast<double>(before.heap) / mb, static_cast<double>(after.heap) / mb,
        static_cast<double>(before.textures) / mb, static_cast<double>(after.textures) / mb, restGrowth,
        restGrowth * 1000.0 / actions, static_cast<double>(residentBefore) / mb,
        static_cast<double>(residentAfter) / mb, trail.c_str());
    EXPECT_LE(restGrowth, 2.0) << "the heap besides textures grew over " << actions
                               << " actions; after each round:" << trail;
    EXPECT_LE(lateTextureGrowth, 2.0) << "textures kept growing over the second half of the run:" << trail;
    // Resident size is the program's own only without the sanitizer, whose shadow and allocator
    // regions follow every block ever touched; scripts/memory-growth.sh runs this in that build.
    const double residentGrowth = static_cast<double>(residentAfter - residentBefore) / mb;
    if (!kSanitizerBuild)
        EXPECT_LE(residentGrowth, 2.0)
            << "resident memory grew over " << actions << " actions; after each round:" << trail;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
