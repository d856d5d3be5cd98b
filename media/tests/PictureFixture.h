// The picture viewer's tests: a pbuffer of the screen's size with the UI projection, a fresh unit
// with the built-in skin on the virtual clock, "USB Disk" inserted, and the three pages of the
// class made and linked as the panel factory links them. The UI window runs picture commands on the
// controller (they are sent) and keeps what else the pages post: page switches, clicks, availability.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/UnitFiles.h"
#include "core/WinMain.h"
#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "home/tests/SkinnedScreen.h"
#include "media/PanelImageLibrary.h"
#include "media/PanelImageMain.h"
#include "media/PanelImageWrapper.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace picturetest {

struct Switch {
    int idClass, idPage, idAni;
    bool operator==(const Switch& o) const {
        return idClass == o.idClass && idPage == o.idPage && idAni == o.idAni;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << "{" << s.idClass << ", " << s.idPage << ", " << s.idAni << "}";
}

struct Posted {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

inline CPanelImageWrapper*& Controller() {
    static CPanelImageWrapper* c = nullptr;
    return c;
}
inline std::vector<std::pair<int, LPARAM>>& Commands() {
    static std::vector<std::pair<int, LPARAM>> c;
    return c;
}

inline LRESULT PictureUiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_IMAGE_PLAYER_CMD) {
        Commands().emplace_back(int(w), l);
        return Controller() ? Controller()->OnImagePlayerCommand(int(w), l) : 0;
    }
    return DefWindowProc(h, m, w, l);
}

inline std::string U8(const WCHAR* w) {
    return w ? plat::ToUtf8(w) : std::string();
}

// A picture: four quadrants (top left red, top right green, bottom left blue, bottom right white).
inline gltest::Image Quadrants(int w, int h) {
    gltest::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const uint32_t c = !bottom ? (right ? 0x00FF00u : 0xFF0000u) : (right ? 0xFFFFFFu : 0x0000FFu);
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 255;
        }
    return img;
}

inline std::string JpegBytes(const gltest::Image& img, int quality = 90) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(img.width);
    c.image_height = JDIMENSION(img.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(img.width) * 3);
    while (c.next_scanline < c.image_height) {
        const uint8_t* src = &img.rgba[size_t(c.next_scanline) * size_t(img.width) * 4];
        for (int x = 0; x < img.width; ++x)
            for (int k = 0; k < 3; ++k)
                row[size_t(x) * 3 + size_t(k)] = src[x * 4 + k];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A 24-bit BMP header that declares width x height, with only `body` bytes of pixels after it.
inline std::string BmpHeader(int32_t width, int32_t height, size_t body) {
    std::string b(54, '\0');
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(54 + body));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    b[26] = 1;
    b[28] = 24;
    b += std::string(body, '\x7f');
    return b;
}

class PictureTest : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"PictureTestUI", PictureUiProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"PictureTestUI", 800, 480));
        Commands().clear();
        std::filesystem::create_directories(m_unit->Host("USB Disk"));
        std::filesystem::create_directories(m_unit->Host("USB Disk2"));
        std::filesystem::create_directories(m_unit->Host("MEDIA CARD"));
    }
    void TearDown() override {
        DestroyPages();
        Drain();
        CloseScreen();
        for (const char16_t* v : {u"USB Disk", u"USB Disk2", u"MEDIA CARD"})
            plat::SetVolumePresent(v, false);
        m_unit.reset();
        plat::UseRealClock();
    }

    // The class as the factory makes it; the availability table then goes to the controller.
    void MakePages(std::initializer_list<unsigned> available = {8}) {
        m_lib = new CPanelImageLibrary;
        ASSERT_TRUE(m_lib->Initialize(0x110001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                      nullptr, 0));
        m_main = new CPanelImageMain;
        ASSERT_TRUE(m_main->Initialize(0x110000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        m_ctl = new CPanelImageWrapper;
        ASSERT_TRUE(m_ctl->Initialize(0x11FFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                      nullptr, 0));
        Controller() = m_ctl;
        m_ctl->SetPanels(m_main, m_lib);
        for (unsigned id : available) {
            plat::SetVolumePresent(id == 8 ? u"USB Disk" : id == 14 ? u"USB Disk2" : u"MEDIA CARD", true);
            m_ctl->SetSourceAvailable(id, 1);
        }
    }
    void DestroyPages() {
        // A walk sleeps on the virtual clock before it ends: let it end first.
        if (m_lib) {
            EXPECT_TRUE(WalkDone());
        }
        Controller() = nullptr;
        delete m_ctl;
        delete m_main;
        delete m_lib;
        m_ctl = nullptr;
        m_main = nullptr;
        m_lib = nullptr;
    }

    // A file on a volume folder (folders made on the way); its unit path.
    std::u16string Put(const std::string& relative, const std::string& bytes,
                       const std::string& volume = "USB Disk") {
        const std::filesystem::path p = m_unit->Host(volume + "/" + relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        std::string unit = "\\" + volume + "\\" + relative;
        for (char& c : unit)
            if (c == '/') c = '\\';
        return plat::FromUtf8(unit);
    }
    std::u16string PutPng(const std::string& relative, int w, int h, const std::string& volume = "USB Disk") {
        const std::string tmp = m_unit->Host("tmp.png");
        EXPECT_TRUE(gltest::WritePng(tmp, Quadrants(w, h)));
        return Put(relative, FileBytes(tmp), volume);
    }

    // Posted messages handled: timers run, page switches, clicks and the rest are kept.
    void Drain() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_SWITCH_PAGE) {
                if (PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam)) {
                    m_switches.push_back({r->idClass, r->idPage, r->idAni});
                    delete r;
                }
            } else if (m.message == WM_PLAY_SOUND_EFFECT) {
                ++m_clicks;
            } else if (m.message >= 0x8900 && m.message < 0x8A00) {
                m_posted.push_back({m.message, m.wParam, m.lParam});
            } else {
                DispatchMessage(&m);
            }
        }
    }
    // The virtual clock in 10 ms steps, handling this thread's messages after each.
    void Advance(DWORD ms) {
        for (DWORD t = 0; t < ms; t += 10) {
            plat::AdvanceClock(std::min<DWORD>(10, ms - t));
            Drain();
        }
    }
    // Also lets other threads run: real time is the bound (the walk reads a real folder).
    bool AdvanceUntil(const std::function<bool()>& pred, int limitMs = 10000) {
        for (int i = 0; i < limitMs; ++i) {
            if (pred()) return true;
            plat::AdvanceClock(10);
            Drain();
            Sleep(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    bool WalkDone() {
        return AdvanceUntil([this] { return !m_lib->IsBrowsing(); });
    }
    std::vector<Switch> Switches() {
        Drain();
        std::vector<Switch> s;
        s.swap(m_switches);
        return s;
    }
    int Clicks() {
        Drain();
        const int n = m_clicks;
        m_clicks = 0;
        return n;
    }
    // One raw packet to the picture page, as the application object hands it on.
    void Touch(BYTE type, int x, int y) {
        const TouchShareData p = MakeTouchPacket(type, TOUCH_AREA_SCREEN, x, y);
        m_main->OnTouchData(&p);
    }
    void Touch2(BYTE type, int x, int y, int x2, int y2) {
        const TouchShareData p = MakeTouchPacket2(type, TOUCH_AREA_SCREEN, x, y, x2, y2);
        m_main->OnTouchData(&p);
    }
    // What the picture page draws.
    gltest::Image Draw() {
        Clear();
        m_main->Render();
        return m_gl.ReadImage();
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    CPanelImageLibrary* m_lib = nullptr;
    CPanelImageMain* m_main = nullptr;
    CPanelImageWrapper* m_ctl = nullptr;
    std::vector<Switch> m_switches;
    std::vector<Posted> m_posted;
    int m_clicks = 0;
};

} // namespace picturetest
