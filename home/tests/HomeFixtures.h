// The home screen's tests: a pbuffer of the screen's size with the UI projection, a fresh unit
// with the built-in files (the real skin and wallpaper), a settings store as the skin's context, a
// text object, and a UI window whose page-switch requests and key clicks the tests read back.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/UnitFiles.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace hometest {

struct Switch {
    int idClass, idPage, idAni, iParam;
    void* lpParam;
    int dwParam;
    bool operator==(const Switch& o) const {
        return idClass == o.idClass && idPage == o.idPage && idAni == o.idAni && iParam == o.iParam &&
               lpParam == o.lpParam && dwParam == o.dwParam;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << "{" << s.idClass << ", " << s.idPage << ", ani " << s.idAni << ", param " << s.iParam << ", "
              << s.lpParam << ", " << s.dwParam << "}";
}

inline LRESULT QuietProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

class HomeTest : public ::testing::Test, protected SkinnedScreen {
  protected:
    // Screen size of the fixture; a derived fixture may change it before SetUp.
    int m_width = 800;
    int m_height = 480;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"HomeTestUI", QuietProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"HomeTestUI", m_width, m_height));
    }
    void TearDown() override {
        Switches();
        CloseScreen();
        m_unit.reset();
        plat::UseRealClock();
    }

    // The page switches requested since the last call, in order.
    std::vector<Switch> Switches() {
        std::vector<Switch> out;
        TakeSwitches([&](const PanelSwitchRequest& r) {
            out.push_back({r.idClass, r.idPage, r.idAni, r.iParam, r.lpParam, r.dwParam});
        });
        return out;
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
};

// A home fixture on a screen of another size.
template <class Fixture, int Width, int Height> class AtScreenSize : public Fixture {
  protected:
    void SetUp() override {
        this->m_width = Width;
        this->m_height = Height;
        Fixture::SetUp();
    }
};

// The three languages whose pages are kept as reference pictures, by the name's ending: "en",
// "fa" (right to left) and "zh"; nullptr for every other language.
inline const char* ReferenceLanguage(int lang) {
    return lang == LANGUAGE_ENGLISH              ? "en"
           : lang == LANGUAGE_PERSIAN            ? "fa"
           : lang == LANGUAGE_CHINESE_SIMPLIFIED ? "zh"
                                                 : nullptr;
}

} // namespace hometest
