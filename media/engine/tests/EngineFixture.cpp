/*
 * Gives engine tests a window procedure, a clock they step by hand and helpers for players,
 * threads and screen pixels. An engine event arrives as a posted message; Pump dispatches it to
 * Proc, which reaches the running fixture through g_current, and OnEvent records it in m_events
 * for Count to search. Nothing is recorded until something pumps, so Advance and AdvanceUntil pump
 * after each clock step. SetUp must come before any of this, and TearDown undoes it.
 */
#include "EngineFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>

namespace enginetest {
namespace {

EngineTest* g_current = nullptr;
const WCHAR kClass[] = u"EngineTestWindow";

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kEventMsg && g_current) {
        auto* e = reinterpret_cast<CMEvent*>(w);
        g_current->OnEvent(h, e, l);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

} // namespace

// Copies the id and parameter before FreeEvent, since the event must not be read afterwards. A
// window made with freeEvents false leaves its events unfreed here.
void EngineTest::OnEvent(HWND h, CMEvent* e, LPARAM l) {
    m_events.push_back({h, e->id, e->parameter, l});
    if (GetWindowLongPtr(h, GWL_USERDATA) == 1) {
        EXPECT_GE(m_root->FreeEvent(e), 0);
    }
}

void EngineTest::SetUp() {
    plat::UseVirtualClock();
    m_unit = new plat::ScopedTempUnit;
    namespace fs = std::filesystem;
    fs::create_directories(m_unit->Host("Windows"));
    fs::copy_file(MIREVO_CSRMEDIA_SO, m_unit->Host("Windows/CSRMedia.so"),
                  fs::copy_options::overwrite_existing);
    fs::create_directories(m_unit->Host("ResidentFlash/Media"));
    for (const auto& f : fs::directory_iterator(MIREVO_TEST_MEDIA))
        fs::copy_file(f.path(), m_unit->Host("ResidentFlash/Media/" + f.path().filename().string()));
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    g_current = this;
    // A fatal assertion in Load returns from Load alone; this wrapper ends SetUp as well.
    ASSERT_NO_FATAL_FAILURE(Load());
}

void EngineTest::Load() {
    m_module = LoadLibrary(CSR_MEDIA_LIBRARY);
    ASSERT_NE(nullptr, m_module) << "error " << GetLastError();
    m_create = reinterpret_cast<PFN_CSRCreateMedia>(GetProcAddress(m_module, CSR_MEDIA_ENTRY));
    m_setFaults = reinterpret_cast<PFN_CSRMediaSetFaults>(GetProcAddress(m_module, "CSRMediaSetFaults"));
    m_stats = reinterpret_cast<PFN_CSRMediaGetStats>(GetProcAddress(m_module, "CSRMediaGetStats"));
    ASSERT_TRUE(m_create && m_setFaults && m_stats);
    m_setFaults("");
}

// Runs even when SetUp failed, hence the null checks. The root goes before FreeLibrary because its
// Release is code inside the library.
void EngineTest::TearDown() {
    if (m_root) m_root->Release();
    m_root = nullptr;
    // A test may already have destroyed one of its windows.
    for (HWND h : m_windows)
        if (IsWindow(h)) DestroyWindow(h);
    Pump();
    g_current = nullptr;
    if (m_setFaults) m_setFaults("");
    if (m_module) FreeLibrary(m_module);
    UnregisterClass(kClass, nullptr);
    delete m_unit;
    plat::UseRealClock();
}

HWND EngineTest::MakeWindow(int w, int h, bool freeEvents, int x, int y) {
    HWND hwnd =
        CreateWindowEx(0, kClass, u"engine test", WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, hwnd);
    SetWindowLongPtr(hwnd, GWL_USERDATA, freeEvents ? 1 : 0);
    m_windows.push_back(hwnd);
    return hwnd;
}

void EngineTest::Pump() {
    plat::SettleThreads();
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
}

void EngineTest::Advance(DWORD ms) {
    Pump();
    for (DWORD done = 0; done < ms; done += 20) {
        // The last step is cut to what remains: 50 ms go as 20, 20 and 10.
        plat::AdvanceClock(ms - done < 20 ? ms - done : 20);
        Pump();
    }
}

bool EngineTest::AdvanceUntil(const std::function<bool()>& pred, DWORD limitMs) {
    Pump();
    // The condition is checked before the limit, so success on the last step counts. Steps are
    // whole: a limit of 50 checks at 0, 20, 40 and 60 ms before giving up.
    for (DWORD t = 0; !pred(); t += 20) {
        if (t >= limitMs) return false;
        plat::AdvanceClock(20);
        Pump();
    }
    return true;
}

int EngineTest::Count(int id, int parameter, HWND hwnd) const {
    int n = 0;
    for (const Got& g : m_events)
        if (g.id == id && (parameter < 0 || g.parameter == parameter) && (!hwnd || g.hwnd == hwnd)) ++n;
    return n;
}

// Uses EXPECT because ASSERT needs a function returning void. No file is opened here; each
// interface holds its own reference until Set::Release.
EngineTest::Set EngineTest::MakePlayer(HWND owner) {
    Set s;
    EXPECT_GE(m_root->CreatePlayer(&s.player), 0);
    if (!s.player) return s;
    EXPECT_GE(s.player->QueryInterface(IID_ICMEventNotify, reinterpret_cast<void**>(&s.notify)), 0);
    EXPECT_GE(s.notify->SetNotifyWindow(nullptr, 0, 0), 0);
    EXPECT_GE(s.player->QueryInterface(IID_ICMVideoWindow, reinterpret_cast<void**>(&s.video)), 0);
    if (owner) {
        EXPECT_GE(s.video->SetOwner(owner), 0);
    }
    EXPECT_GE(s.video->SetKeepAspect(1), 0);
    EXPECT_GE(s.player->QueryInterface(IID_ICMAudio, reinterpret_cast<void**>(&s.audio)), 0);
    EXPECT_GE(s.audio->EnableOutput(1), 0);
    EXPECT_GE(s.player->QueryInterface(IID_ICMTrackSelect, reinterpret_cast<void**>(&s.track)), 0);
    return s;
}

void EngineTest::Set::Release() {
    // The controller's order: track selection, audio, video window, notification, player.
    if (track) track->Release();
    if (audio) audio->Release();
    if (video) video->Release();
    if (notify) notify->Release();
    if (player) player->Release();
    *this = Set{};
}

const WCHAR* EngineTest::Media(const char* name) {
    static std::u16string s;
    // The next call overwrites this string, so use one result before asking for another.
    s = u"\\ResidentFlash\\Media\\" + plat::FromUtf8(name);
    return s.c_str();
}

Background::Background(std::function<void()> fn) : m_fn(std::move(fn)) {
    // Manual reset, so Done can be asked repeatedly; made before the thread, which signals it.
    m_done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, &Background::Main, this, 0, nullptr);
}

Background::~Background() {
    // The thread uses this object and its handles, so it must end before they go.
    Join();
    CloseHandle(m_thread);
    CloseHandle(m_done);
}

DWORD Background::Main(LPVOID self) {
    auto* b = static_cast<Background*>(self);
    b->m_fn();
    SetEvent(b->m_done);
    return 0;
}

bool Background::Done() const {
    plat::SettleThreads();
    return WaitForSingleObject(m_done, 0) == WAIT_OBJECT_0;
}

void Background::Join() {
    WaitForSingleObject(m_thread, INFINITE);
}

bool ScreenPixel(HWND hwnd, int x, int y, uint32_t* rgb) {
    Display* d = plat::X11Display();
    unsigned long xw = plat::X11WindowOf(hwnd);
    if (!d || !xw) return false;
    // Lets the server finish the requests already sent on this connection before the pixel is
    // read.
    XSync(d, False);
    XImage* img = XGetImage(d, xw, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    *rgb = static_cast<uint32_t>(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
}

} // namespace enginetest
