// A fresh virtual unit with the simulated CarPlay library installed where the program loads it
// from, "CPD1:" and "I2C1:", and an adapter of its own, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/SettingsStore.h"
#include "gl/SkinGL.h"
#include "platform/Kernel.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "projection/CarplayAdapter.h"
#include "sim/drivers/CarplayDataDriver.h"
#include "sim/drivers/I2cDriver.h"

#include <unistd.h>

namespace cptest {

// Copies the library named by the build's MIREVO_CARPLAY_API_SO into the unit's Windows directory.
// It must run before CCarplayApi loads it. The filesystem calls used here throw on failure.
inline void InstallLibrary(const plat::ScopedTempUnit& unit) {
    namespace fs = std::filesystem;
    fs::create_directories(unit.Host("Windows"));
    const std::string target = unit.Host("Windows/CarplayAPI.so");
    // copy_file without options fails when the target exists, so an old copy goes first. Removing
    // a missing file is no error.
    fs::remove(target);
    fs::copy_file(MIREVO_CARPLAY_API_SO, target);
}

// The messages the adapter posted to its window.
inline std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>>& Seen() {
    // One list for the whole process, because a window procedure has no fixture to write to. SetUp
    // clears it for each test.
    static std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> seen;
    return seen;
}

inline LRESULT RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // 0x8000 is WM_APP, so the system's own messages for the window stay out of the list. Sent and
    // posted messages are both recorded, in the order they are handled.
    if (m >= 0x8000) Seen().push_back({m, {w, l}});
    return DefWindowProc(h, m, w, l);
}

inline std::string Control(const std::string& line, int* status = nullptr) {
    using Fn = int (*)(const char*, char*, int);
    // Looked up by name on every call, so it works only once the library is loaded. Otherwise the
    // reply is "no library" and status is left untouched.
    auto fn = reinterpret_cast<Fn>(GetProcAddress(CCarplayApi::Get().Module(), "cpsim_control"));
    if (!fn) return "no library";
    std::string out(65536, '\0');
    const int r = fn(line.c_str(), out.data(), static_cast<int>(out.size()));
    if (status) *status = r;
    // Cuts the 64 KiB buffer at the first NUL, leaving just the reply.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

inline std::vector<PascdRecord> Records() {
    using Fn = int (*)(int, PascdRecord*);
    auto fn = reinterpret_cast<Fn>(GetProcAddress(CCarplayApi::Get().Module(), "cpsim_pascd"));
    std::vector<PascdRecord> v;
    // Called with a null record the export gives the number of records; the loop then fetches them
    // one by one.
    const int n = fn ? fn(0, nullptr) : 0;
    for (int i = 0; i < n; ++i) {
        PascdRecord r{};
        fn(i, &r);
        v.push_back(r);
    }
    return v;
}

// The library's calls whose line starts with prefix.
inline std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    const std::string log = Control("log");
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        // A last line without a newline ends at the end of the log. The step to nl + 1 then passes
        // the size and ends the loop.
        if (nl == std::string::npos) nl = log.size();
        std::string line = log.substr(at, nl - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = nl + 1;
    }
    return out;
}

// Returns "-" when the key or the value is missing, so absence can't be confused with an empty
// stored text.
inline std::u16string StoredMac() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\FunctionDrivers\\ncmfn\\", 0, KEY_READ, &key) != 0)
        return u"-";
    WCHAR buf[64] = {};
    // Offers one character less than the buffer has. The zeroed last one then terminates the text
    // even if the stored value has no terminator.
    DWORD size = sizeof buf - sizeof(WCHAR);
    const LONG r = RegQueryValueEx(key, u"MacAddress", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return r == 0 ? std::u16string(buf) : u"-";
}

class CarplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(10000);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        InstallLibrary(*m_unit);
        m_cpd = sim::RegisterCarplayDataDriver(m_unit->Host("state"));
        m_i2c = sim::RegisterI2cDriver();
        // If loading fails, googletest skips the test body but still runs TearDown. Control needs
        // the loaded module, so the reset follows.
        ASSERT_TRUE(CCarplayApi::Get().Load());
        Control("reset");
        // A window class can be registered under one name only once per process, while SetUp runs
        // for every test.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = RecordProc;
            wc.lpszClassName = u"CarplayTestUI";
            RegisterClass(&wc);
            registered = true;
        }
        m_hWnd = CreateWindow(u"CarplayTestUI", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        Seen().clear();
        m_skin = std::make_unique<CSkinGL>(nullptr, &m_store);
        // Only constructed here. Tests call Start themselves, which lets them prepare the device,
        // registry or library first.
        m_adapter = std::make_unique<CCarplayAdapter>();
    }
    void TearDown() override {
        Pump();           // lets a callback waiting on the window finish
        Control("reset"); // forgets the block before the adapter goes
        Pump();
        plat::AdvanceClock(10);
        Pump();
        // The adapter holds the skin and window given to Init, so it goes before both. The unit
        // goes after everything that uses it.
        m_adapter.reset();
        m_skin.reset();
        DestroyWindow(m_hWnd);
        m_unit.reset();
        plat::UseRealClock();
    }
    static void MacState(CGUI_Quorel* gui, BOOL valid) {
        // Start passes the address of m_macStates disguised as a CGUI_Quorel pointer, and this
        // casts it back. It works only as long as the adapter hands the pointer on without using
        // it as an object.
        reinterpret_cast<std::vector<int>*>(gui)->push_back(valid);
    }
    BOOL Start() {
        return m_adapter->Init(m_skin.get(), m_hWnd, &MacState, reinterpret_cast<CGUI_Quorel*>(&m_macStates));
    }
    // The messages posted so far, handled now.
    void Pump() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
    int CountSeen(UINT m) {
        // Pumps first so posted messages count too. The number covers everything since Seen() was
        // last cleared, not since the last call.
        Pump();
        int n = 0;
        for (auto& s : Seen())
            n += s.first == m;
        return n;
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::shared_ptr<sim::CCarplayDataDriver> m_cpd;
    std::shared_ptr<sim::CI2cDriver> m_i2c;
    HWND m_hWnd = nullptr;
    CSettingsStore m_store;
    std::unique_ptr<CSkinGL> m_skin;
    std::vector<int> m_macStates;
    std::unique_ptr<CCarplayAdapter> m_adapter;
};

} // namespace cptest
