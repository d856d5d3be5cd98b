// The media tests: a fresh unit on the virtual clock with "USB Disk" inserted, a settings store,
// a UI window that records what the media code sends the core, and the controller with the
// library page wired as the panel factory wires them, over the scripted engine or the real one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/SettingsStore.h"
#include "media/MediaEngine.h"
#include "media/MediaMessages.h"
#include "media/PanelMediaDevice.h"
#include "media/PanelMediaLibrary.h"
#include "media/PanelMediaMain.h"
#include "media/PanelMediaWrapper.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace mediatest {

struct Sent {
    UINT msg;
    WPARAM w;
    LPARAM l;
    std::u16string title, text;     // message box requests
    int cls = 0, page = 0, ani = 0; // page switches
    KeyboardRequest keyboard{};     // keyboard requests (texts not kept)
};

std::vector<Sent>& Record();
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l);

class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A file on the stick (folders made on the way); returns its unit path.
    std::u16string Put(const std::string& relative, const std::string& bytes = "x");
    // The controller and the library page, wired; real: over the engine library. The engine is
    // asked for as entering the media page asks for it, unless m_askEngine is cleared first.
    void MakeController(bool real = false);
    void DestroyController();
    // 20 ms steps of the virtual clock, handling this thread's messages after each.
    void Advance(DWORD ms);
    bool AdvanceUntil(const std::function<bool()>& pred, DWORD limitMs);
    int Count(UINT msg) const;
    std::vector<Sent> Of(UINT msg) const;
    static std::u16string U(const std::string& s) { return plat::FromUtf8(s); }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<CSettingsStore> m_settings;
    HWND m_ui = nullptr;
    CPanelMediaWrapper* m_ctl = nullptr;
    CPanelMediaLibrary* m_lib = nullptr;
    CPanelMediaMain* m_main = nullptr;
    CPanelMediaDevice* m_dev = nullptr;
    fake::Engine* m_fake = nullptr;
    bool m_askEngine = true;
};

} // namespace mediatest
