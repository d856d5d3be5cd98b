// The General tab's pages under test: a skinned screen on a fresh unit with the built-in files and
// the built-in "Time Zones" part, and a UI window that writes down the requests the pages send it
// (message and password boxes, Bluetooth commands, the wallpaper choice) and keeps what they post.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/UnitFiles.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Registry.h"
#include "platform/TimeZone.h"
#include "platform/Unit.h"
#include "settings/PanelSettingTimeZone.h"

namespace generaltest {

struct Sent {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    int id = 0;           // the box's result id
    std::u16string text1; // the box's texts, the wallpaper path
    std::u16string text2;
};

inline std::vector<Sent>& SentToUi() {
    static std::vector<Sent> sent;
    return sent;
}

inline std::u16string Copy(const WCHAR* t) {
    return t ? std::u16string(t) : std::u16string();
}

inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Sent s{m, w, l};
    switch (m) {
    case WM_SHOW_MESSAGE_BOX:
        if (auto* r = reinterpret_cast<const MessageBoxRequest*>(l)) {
            s.id = r->idControl;
            s.text1 = Copy(r->pszText1);
            s.text2 = Copy(r->pszText2);
        }
        break;
    case WM_SHOW_PASSWORD_BOX:
        if (auto* r = reinterpret_cast<const PasswordBoxRequest*>(l)) {
            s.id = static_cast<int>(r->idCaller);
            s.text1 = Copy(reinterpret_cast<const WCHAR*>(r->params[0]));
            s.text2 = Copy(reinterpret_cast<const WCHAR*>(r->params[1]));
        }
        break;
    case WM_SETTING_NOTIFY_A:
        s.text1 = Copy(reinterpret_cast<const WCHAR*>(l));
        break;
    case WM_BLUETOOTH_CMD:
        break;
    default:
        return DefWindowProc(h, m, w, l);
    }
    SentToUi().push_back(s);
    return 0;
}

inline SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    return t;
}

class GeneralPagesTest : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"GeneralPagesUI", RecordingProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        ASSERT_TRUE(RegisterBuiltInRegistryParts());
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"GeneralPagesUI", 800, 480));
        SentToUi().clear();
        g_dwLanguageBase = 0;
    }
    void TearDown() override {
        Posted(0);
        SentToUi().clear();
        CloseScreen();
        m_unit.reset();
        plat::UnregisterRegistryPart("Time Zones");
        plat::UseRealClock();
    }

    template <class Page> std::unique_ptr<Page> Make() {
        auto page = std::make_unique<Page>();
        EXPECT_TRUE(page->Initialize(page->GetIndex(), nullptr, m_skin.get(), &m_text, m_hWnd, nullptr,
                                     nullptr, nullptr, 0));
        return page;
    }
    // Messages of one kind posted to the UI window since the last call (0: all of them dropped).
    std::vector<MSG> Posted(UINT msg) {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, msg, msg, PM_REMOVE))
            if (msg) out.push_back(m);
        if (!msg) out.clear();
        return out;
    }
    std::vector<hometest::Switch> Switches() {
        std::vector<hometest::Switch> out;
        TakeSwitches([&](const PanelSwitchRequest& r) {
            out.push_back({r.idClass, r.idPage, r.idAni, r.iParam, r.lpParam, r.dwParam});
        });
        return out;
    }
    // The switch back to the General tab that the pages ask for.
    static hometest::Switch ToGeneral() { return {UI_CLASS_SETTING, 0xFFFF, 1, 1, nullptr, 0}; }

    static SYSTEMTIME Local() {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        return t;
    }
    // The unit's zone from the built-in part, by key.
    static void UseZone(const WCHAR* key) {
        HKEY k = nullptr;
        std::u16string path = std::u16string(u"Time Zones\\") + key;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        TIME_ZONE_INFORMATION z{};
        ASSERT_TRUE(CPanelSettingTimeZone::ReadZone(k, &z));
        RegCloseKey(k);
        ASSERT_TRUE(SetTimeZoneInformation(&z));
    }
    static DWORD AutoDst() {
        HKEY k = nullptr;
        DWORD v = 0xFFFFFFFF, size = 4, type = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Clock", 0, KEY_READ, &k) != ERROR_SUCCESS)
            return v;
        RegQueryValueEx(k, u"AutoDST", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return v;
    }
    void Frames(CPanelGL& page, int n, DWORD ms = 40) {
        for (int i = 0; i < n; ++i) {
            Clear();
            page.Render();
            plat::AdvanceClock(ms);
        }
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
};

} // namespace generaltest
