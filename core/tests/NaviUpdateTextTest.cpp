// The navigation-update program's path from other programs: only as UTF-16 text inside a
// WM_COPYDATA message that came over the window bus, and only for a file on a unit volume. The old
// pointer form and in-process copies are refused; every refusal leaves the path as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "GuiWindowFixture.h"
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "devices/update/PanelNaviUpdate.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "platform/WindowBus.h"

namespace {

// Installed straight through SetProgramPath, past the checks on incoming messages, so a refused
// request can be told by Path() still being equal to it.
const WCHAR kStart[] = u"\\ResidentFlash\\NaviUpdate\\start.exe";

class NaviUpdateText : public ::testing::Test {
  protected:
    // The window comes before the GUI object because its handle goes into g_hUIWnd and m_hUIWnd.
    // The bus starts last, when the page that receives the path exists and holds kStart.
    void SetUp() override {
        plat::UseRealClock();
        plat::SetHeadless(true);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::SetVolumePresent(u"USB Disk", true);
        // Makes the folder the accepted rows name. Nothing here creates update.exe in it, so those
        // rows need the folder to exist but not the file, while the row with the folder Missing is
        // refused.
        std::filesystem::create_directories(m_unit->Host("USB Disk/Navi"));
        m_hWnd = guitest::CreateGuiTestWindow();
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        gui = std::make_unique<CGUI_Quorel>();
        gui->m_hUIWnd = m_hWnd;
        g_pGUI = gui.get();
        ASSERT_TRUE(gui->CreatePanel(MAKE_PANEL_ID(UI_CLASS_NAVI_UPDATE, 0)));
        Page()->SetProgramPath(kStart);
        ASSERT_TRUE(plat::StartWindowBus(kBusScalarMessages));
    }
    // Runs in the reverse order of SetUp: the bus stops first, so no client request can reach a
    // GUI object that is being destroyed, and g_pGUI is cleared before that object goes. gtest
    // calls this also after a failed ASSERT in SetUp, hence the IsWindow check.
    void TearDown() override {
        plat::StopWindowBus();
        g_pGUI = nullptr;
        gui.reset();
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        g_hUIWnd = nullptr;
        m_unit.reset();
    }
    // Null when the page is not registered. The callers use the result unchecked and rely on the
    // ASSERT on CreatePanel in SetUp.
    CPanelNaviUpdate* Page() {
        return static_cast<CPanelNaviUpdate*>(gui->FindPanel(MAKE_PANEL_ID(UI_CLASS_NAVI_UPDATE, 0)));
    }
    std::u16string Path() {
        const CWString p = Page()->GetProgramPath();
        // A null text becomes an empty string, because a std::u16string must not be built from a
        // null pointer.
        return p.GetText() ? p.GetText() : u"";
    }
    // Another program's WM_COPYDATA over the bus; this thread handles it. The handler's result.
    int64_t OverTheBus(const void* bytes, size_t size, uint64_t dwData = WM_NAVI_UPDATE_TEXT) {
        // The client needs its own thread: this thread owns the window and has to dispatch the
        // message while the client waits for the answer. Only done is atomic, as the loop reads it
        // while the client runs; result and sent are read after the join.
        std::atomic<bool> done{false};
        // Stays -1 if nothing was delivered, which matches neither 1 (taken) nor 0 (refused).
        int64_t result = -1;
        bool sent = false;
        std::thread client([&] {
            plat::BusClient c;
            if (c.ConnectUnit(plat::UnitDir())) {
                const uint64_t w = c.FindWindow(guitest::kGuiTestClass, nullptr);
                sent = w && c.SendCopyData(w, dwData, bytes, size, 5000, &result);
            }
            done = true;
        });
        // The 10 s limit is longer than the 5 s the client allows the send, so the client normally
        // gives up first and the join below does not hang on a message nobody dispatches.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < end) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a poll step
        }
        client.join();
        EXPECT_TRUE(sent) << "the bus delivered it";
        return result;
    }
    // Two bytes for each UTF-16 unit and no terminator added. size() also counts an embedded zero,
    // so the row with a tail sends the text behind its terminator too.
    int64_t OverTheBus(const std::u16string& text) { return OverTheBus(text.data(), text.size() * 2); }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<CGUI_Quorel> gui;
    HWND m_hWnd = nullptr;
};

TEST_F(NaviUpdateText, PathsOverTheBusAreCheckedAgainstTheVolumes) {
    const struct {
        std::u16string text;
        bool taken;
    } rows[] = {
        {u"\\USB Disk\\Navi\\update.exe", true},
        {u"\\usb disk\\NAVI\\update.exe", true},                                  // FAT names, any case
        {u"\\USB Disk\\Navi\\up.exe" + std::u16string(1, u'\0') + u"tail", true}, // ends at the terminator
        {u"\\USB Disk\\..\\..\\etc\\passwd", false},
        {u"\\USB Disk\\Navi\\.\\update.exe", false},
        {u"\\USB Disk\\\\update.exe", false},
        {u"/usr/bin/xterm", false},
        {u"\\usr\\bin\\xterm", false}, // not a volume
        {u"\\USB Disk", false},        // no file
        {u"\\USB Disk\\Missing\\update.exe", false},
        {u"\\USB Disk\\Navi/update.exe", false},
        {u"\\USB Disk\\Navi\\up\ndate.exe", false},
        {u"\\USB Disk\\" + std::u16string(300, u'a'), false},
        {u"", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(plat::ToUtf8(r.text));
        // Put back for each row; otherwise a path taken by the row before would still be there
        // when a refusal is checked.
        Page()->SetProgramPath(kStart);
        plat::LogCapture log;
        const int64_t result = OverTheBus(r.text);
        EXPECT_EQ(result, r.taken ? 1 : 0);
        if (r.taken) {
            EXPECT_EQ(Path(), r.text.substr(0, r.text.find(u'\0')));
            EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnNaviUpdateText]: "));
        } else {
            EXPECT_EQ(Path(), kStart) << "a refusal keeps the path";
            EXPECT_TRUE(log.Contains("WAR:[CGUI_Quorel::OnNaviUpdateText]: refused from process"));
        }
    }
}

TEST_F(NaviUpdateText, OddBytesOtherDataAndNonBusFormsAreRefused) {
    const char odd[] = "\\USB Disk\\Navi\\x";
    // 15 bytes are seven UTF-16 units and one byte over.
    EXPECT_EQ(OverTheBus(odd, 15), 0) << "not whole UTF-16 units";
    EXPECT_EQ(Path(), kStart);
    const std::u16string good = u"\\USB Disk\\Navi\\update.exe";
    // The same text is taken when it comes with the default dwData, so the number alone causes
    // this refusal.
    EXPECT_EQ(OverTheBus(good.data(), good.size() * 2, 0x1234), 0) << "another dwData is not this message";
    EXPECT_EQ(Path(), kStart);

    // In this process: no bus sender to vouch for it.
    COPYDATASTRUCT cds{WM_NAVI_UPDATE_TEXT, static_cast<DWORD>(good.size() * 2),
                       const_cast<char16_t*>(good.data())};
    plat::LogCapture log;
    // SendMessage to a window of the calling thread runs its procedure at once, so no message loop
    // is needed and the result is the handler's own.
    EXPECT_EQ(SendMessage(m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    EXPECT_TRUE(log.Contains("refused from process 0: no sender the window bus vouches for"));
    // The old form with a pointer to the text.
    EXPECT_EQ(SendMessage(m_hWnd, WM_NAVI_UPDATE_TEXT, 0, reinterpret_cast<LPARAM>(good.c_str())), 0);
    EXPECT_TRUE(log.Contains("refused: the path comes only as WM_COPYDATA"));
    // One check for both in-process forms above: neither may have changed the path.
    EXPECT_EQ(Path(), kStart);
}

} // namespace
