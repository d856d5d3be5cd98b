// The real engine library, loaded the way the program loads it, on a fresh unit with the test
// media, a window that collects the engine's events, and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "media/engine/CSRMedia.h"
#include "media/engine/EngineTesting.h"
#include "platform/Windows.h"

namespace enginetest {

constexpr UINT kEventMsg = 0x891F; // WM_MEDIA_PLAYER_EVENT

struct Got {
    HWND hwnd;
    int id;
    int parameter;
    LPARAM lParam;
};

class EngineTest : public ::testing::Test {
  public:
    void OnEvent(HWND h, CMEvent* e, LPARAM l);

  protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the library from \Windows\CSRMedia.dll (the .so beside it) and fetches its entries.
    void Load();
    HRESULT Create(ICMMedia** root) { return m_create(root); }
    void Faults(const char* list) { m_setFaults(list); }
    CSRMediaStats Stats(ICMPlayer* p) {
        CSRMediaStats s{};
        EXPECT_EQ(1, m_stats(p, &s));
        return s;
    }

    // A shown top-level window of the given client size that records events (and frees them).
    HWND MakeWindow(int w = 400, int h = 300, bool freeEvents = true, int x = 0, int y = 0);
    // Steps the virtual clock in 20 ms steps, handling posted messages after each.
    void Advance(DWORD ms);
    void Pump();
    // Steps until pred holds or limitMs of virtual time passed; true when it held.
    bool AdvanceUntil(const std::function<bool()>& pred, DWORD limitMs);
    int Count(int id, int parameter = -1, HWND hwnd = nullptr) const;

    // The player set up the way the media controller sets it up, with a file opened.
    struct Set {
        ICMPlayer* player = nullptr;
        ICMEventNotify* notify = nullptr;
        ICMVideoWindow* video = nullptr;
        ICMAudio* audio = nullptr;
        ICMTrackSelect* track = nullptr;
        void Release();
    };
    Set MakePlayer(HWND owner);

    static const WCHAR* Media(const char* name);

    ICMMedia* m_root = nullptr;
    std::vector<Got> m_events;
    std::vector<HWND> m_windows;

  private:
    HMODULE m_module = nullptr;
    PFN_CSRCreateMedia m_create = nullptr;
    PFN_CSRMediaSetFaults m_setFaults = nullptr;
    PFN_CSRMediaGetStats m_stats = nullptr;
    plat::ScopedTempUnit* m_unit = nullptr;
};

// The colour (0xRRGGBB) the X server shows at a point of a window, children included.
bool ScreenPixel(HWND hwnd, int x, int y, uint32_t* rgb);

// Runs fn on a platform thread (so that the virtual clock waits for it); Join waits.
class Background {
  public:
    explicit Background(std::function<void()> fn);
    ~Background();
    bool Done() const;
    void Join();

  private:
    std::function<void()> m_fn;
    HANDLE m_thread;
    HANDLE m_done;
    static DWORD Main(LPVOID self);
};

} // namespace enginetest
