// The MCU update page against the virtual unit's MCU over the real pseudo-terminal: the request,
// the file check, the chunks with their indexes and the image the MCU took, a lost
// acknowledgement and its resend, a checksum in lower case, and the worker ending with the page.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <new>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/UnitFiles.h"
#include "devices/update/PanelUpdate.h"
#include "devices/tests/PageSkin.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Kernel.h"
#include "platform/Serial.h"
#include "platform/Unit.h"
#include "sim/McuSimulator.h"

namespace {

constexpr char16_t kPort[] = u"COM3:";
using Bytes = std::vector<BYTE>;

// What the application object does for the page: MCU frames and acknowledgements to it, the page's
// update states kept.
CPanelUpdate* g_page = nullptr;
std::vector<WPARAM> g_states;

LRESULT CoreProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_MCU_CMD && g_page) {
        g_page->OnMCUCmd(w, reinterpret_cast<CCommanderEx*>(l));
        return 0;
    }
    if (m == WM_MCU_UPDATE_ACK && g_page) {
        g_page->OnUpdateAck(BYTE(w));
        return 0;
    }
    if (m == WM_MCU_UPDATE_STATE) {
        g_states.push_back(w);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

bool Pump(HWND hwnd, const std::function<bool()>& done, DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (!done() && GetTickCount() - start < ms) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        Sleep(5);
    }
    return done();
}

class McuUpdatePage : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseRealClock();
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::SetVolumePresent(u"USB Disk", true);
        ASSERT_NO_FATAL_FAILURE(devtest::LoadPageSkin(m_gl, m_skin, m_text));
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = CoreProc;
            wc.lpszClassName = u"McuUpdateCore";
            RegisterClass(&wc);
            registered = true;
        }
        m_hwnd = CreateWindow(u"McuUpdateCore", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_mcu.Start());
        plat::BindSerialPort(kPort, m_mcu.SlavePath());
        ASSERT_TRUE(m_link.Open(nullptr, nullptr, kPort, 115200, m_hwnd, 248));
        m_page = std::make_unique<CPanelUpdate>();
        ASSERT_TRUE(m_page->Initialize(0x220000, nullptr, m_skin.get(), &m_text, m_hwnd, nullptr, nullptr,
                                       nullptr, 0));
        m_page->SetCommander(&m_link);
        g_page = m_page.get();
        g_states.clear();
    }
    void TearDown() override {
        g_page = nullptr;
        m_page.reset();
        plat::BindSerialPort(kPort, "");
        if (m_hwnd) DestroyWindow(m_hwnd);
    }
    void Stick(const Bytes& image, const std::string& checksumText) {
        std::ofstream(m_unit->Host("USB Disk/MCU.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        std::ofstream(m_unit->Host("USB Disk/Checksum_MCU.txt"), std::ios::binary) << checksumText;
    }
    static std::string Crc(const Bytes& b) {
        char s[16];
        std::snprintf(s, sizeof s, "%08X", unsigned(Crc32(0, b.data(), b.size())));
        return s;
    }
    // The update chunks the MCU received: index and data length of each.
    std::vector<std::pair<int, int>> Chunks() {
        std::vector<std::pair<int, int>> out;
        for (const auto& f : m_mcu.ReceivedFrames())
            if (f.bytes.size() > 4 && f.bytes[1] == 0x5F) out.emplace_back(f.bytes[3], int(f.bytes[2]) - 2);
        return out;
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    gltest::GlTestContext m_gl;
    std::unique_ptr<CSkinGL> m_skin;
    CTextGL m_text;
    HWND m_hwnd = nullptr;
    sim::McuSimulator m_mcu;
    CCommanderEx m_link;
    std::unique_ptr<CPanelUpdate> m_page;
};

Bytes Image(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = BYTE(i * 31 + 7);
    return b;
}

TEST_F(McuUpdatePage, StreamsTheFileInChunksAndTheMcuHoldsTheImage) {
    const Bytes image = Image(300);
    Stick(image, "MCU firmware\r\nversion 2\r\nCRC32: " + Crc(image));
    m_page->OnEnterPanel(1, 0, nullptr); // the about page's entry once the MCU reported status 2
    EXPECT_TRUE(m_page->IsThreadStarted());
    ASSERT_TRUE(Pump(
        m_hwnd, [&] { return !g_states.empty() && g_states.back() == 1; }, 20000));
    EXPECT_EQ((std::vector<WPARAM>{2, 1}), g_states);
    EXPECT_EQ(image, m_mcu.UpdateImage());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 128}, {1, 128}, {2, 44}}), Chunks());
    EXPECT_EQ(MCU_UPDATE_PROGRESS_MAX, m_page->GetProgress());
    EXPECT_EQ(std::u16string(GetResourceString(230)), m_page->GetStatusText().GetText());
    EXPECT_EQ(0, m_mcu.LastCommand(_ARM_MCU_UPDATE)) << "the update was closed with 255 = 0";
    EXPECT_TRUE(m_page->CanQuit());
}

TEST_F(McuUpdatePage, AFailedAcknowledgementIsResentWithTheNextIndex) {
    const Bytes image = Image(300);
    Stick(image, "CRC32: " + Crc(image));
    m_mcu.SetUpdateAckPolicy(sim::McuUpdateAck::Fail, 1);
    m_page->OnEnterPanel(1, 0, nullptr);
    ASSERT_TRUE(Pump(
        m_hwnd, [&] { return !g_states.empty() && g_states.back() == 1; }, 25000));
    EXPECT_EQ(image, m_mcu.UpdateImage());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 128}, {1, 128}, {2, 128}, {3, 44}}), Chunks());
}

TEST_F(McuUpdatePage, AChecksumInLowerCaseNeverMatchesAndTheWorkerEndsWithThePage) {
    const Bytes image = Image(200);
    std::string crc = Crc(image);
    for (char& c : crc)
        c = char(std::tolower(c));
    Stick(image, "CRC32: " + crc);
    m_page->OnEnterPanel(1, 0, nullptr);
    ASSERT_TRUE(Pump(
        m_hwnd,
        [&] {
            return std::u16string(m_page->GetMessageText().GetText() ? m_page->GetMessageText().GetText()
                                                                     : u"") == GetResourceString(229);
        },
        15000));
    EXPECT_FALSE(m_page->CanQuit());
    EXPECT_TRUE(Chunks().empty());
    const DWORD start = GetTickCount();
    m_page->StopUpdateThread(5000);
    EXPECT_LT(GetTickCount() - start, 1000u) << "the worker's waits end at once";
    EXPECT_FALSE(m_page->IsThreadStarted());
}

// A power-down in the middle of the stream stops the worker but not the update: the page still
// cannot be left, the core is not told it ended, and the power-on runs the update again from the
// start until the MCU holds the whole image.
TEST_F(McuUpdatePage, APowerDownMidwayStartsTheUpdateAgainAtThePowerOn) {
    const Bytes image = Image(128 * 40);
    Stick(image, "CRC32: " + Crc(image));
    m_page->OnEnterPanel(1, 0, nullptr);
    ASSERT_TRUE(Pump(
        m_hwnd, [&] { return Chunks().size() >= 2; }, 20000));
    m_page->OnSystemPowerStatePrepare(3);
    EXPECT_FALSE(m_page->IsThreadStarted());
    EXPECT_FALSE(m_page->CanQuit()) << "the update is not over";
    EXPECT_EQ((std::vector<WPARAM>{2}), g_states);
    const size_t sent = Chunks().size();
    Pump(
        m_hwnd, [] { return false; }, 1500);
    EXPECT_EQ(sent, Chunks().size()) << "nothing streams while the unit is down";

    m_mcu.ClearUpdateImage(); // the MCU takes a new request from its start
    m_page->OnSystemPowerStatePrepare(1);
    EXPECT_TRUE(m_page->IsThreadStarted());
    ASSERT_TRUE(Pump(
        m_hwnd, [&] { return !g_states.empty() && g_states.back() == 1; }, 40000));
    EXPECT_EQ((std::vector<WPARAM>{2, 2, 1}), g_states);
    EXPECT_EQ(image, m_mcu.UpdateImage());
    EXPECT_TRUE(m_page->CanQuit());
    // Power states after the end start nothing.
    m_page->OnSystemPowerStatePrepare(3);
    m_page->OnSystemPowerStatePrepare(1);
    EXPECT_FALSE(m_page->IsThreadStarted());
}

// Memory running out for MCU.bin is a failed read: the worker goes on (and the program with it),
// shows that no valid file was found and takes the file once memory is there again.
TEST_F(McuUpdatePage, MemoryRunningOutForTheImageIsAFailedRead) {
    static std::atomic<int> refusals{0};
    const CPanelUpdate::ImageAllocator normal = CPanelUpdate::s_pfnAllocImage.load();
    CPanelUpdate::s_pfnAllocImage = [](size_t) -> BYTE* {
        ++refusals;
        throw std::bad_alloc();
    };
    const Bytes image = Image(300);
    Stick(image, "CRC32: " + Crc(image));
    m_page->OnEnterPanel(1, 0, nullptr);
    const bool failed = Pump(
        m_hwnd,
        [&] {
            const CWString text = m_page->GetMessageText();
            return refusals > 0 &&
                   std::u16string(text.GetText() ? text.GetText() : u"") == GetResourceString(229);
        },
        15000);
    CPanelUpdate::s_pfnAllocImage = normal;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(m_page->IsThreadStarted());
    EXPECT_FALSE(m_page->CanQuit());
    ASSERT_TRUE(Pump(
        m_hwnd, [&] { return !g_states.empty() && g_states.back() == 1; }, 20000));
    EXPECT_EQ(image, m_mcu.UpdateImage());
}

// The worker retries a bad stick without end; leaving the page, a power-down or the program's end
// must still end it at once.
TEST_F(McuUpdatePage, QuitPowerDownAndTheProgramsEndStopTheRetryingWorker) {
    const Bytes image = Image(200);
    Stick(image, "CRC32: 00000000"); // never matches: the worker keeps retrying
    const struct {
        const char* what;
        std::function<void(std::unique_ptr<CPanelUpdate>&)> stop;
    } rows[] = {
        {"page quit", [](std::unique_ptr<CPanelUpdate>& p) { p->OnQuitPanel(0, 0, nullptr); }},
        {"power-down", [](std::unique_ptr<CPanelUpdate>& p) { p->OnSystemPowerStatePrepare(3); }},
        {"program end",
         [](std::unique_ptr<CPanelUpdate>& p) {
             g_page = nullptr;
             p.reset();
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (!m_page) {
            m_page = std::make_unique<CPanelUpdate>();
            ASSERT_TRUE(m_page->Initialize(0x220000, nullptr, m_skin.get(), &m_text, m_hwnd, nullptr, nullptr,
                                           nullptr, 0));
            m_page->SetCommander(&m_link);
            g_page = m_page.get();
        }
        m_page->OnEnterPanel(1, 0, nullptr);
        ASSERT_TRUE(Pump(
            m_hwnd,
            [&] {
                const CWString text = m_page->GetMessageText();
                return std::u16string(text.GetText() ? text.GetText() : u"") == GetResourceString(229);
            },
            15000));
        const DWORD start = GetTickCount();
        r.stop(m_page);
        EXPECT_LT(GetTickCount() - start, 1000u) << "the worker ends at once";
        if (m_page) {
            EXPECT_FALSE(m_page->IsThreadStarted());
            m_page.reset();
            g_page = nullptr;
        }
    }
    EXPECT_TRUE(Chunks().empty());
}

} // namespace
