// A settings page on its own in the settings screen's tests: the skinned screen with a one-colour
// wallpaper, the UI window whose timers the test runs by stepping the virtual clock, and a record
// of the answers the pages send to their requesters.
#pragma once

#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "gl/testing/Wallpaper.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Kernel.h"

namespace settingstest {

struct Answer {
    int id, code, value;
    void* user;
    bool operator==(const Answer& o) const {
        return id == o.id && code == o.code && value == o.value && user == o.user;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.id << ", " << a.code << ", " << a.value << ", " << a.user << "}";
}
inline std::vector<Answer>& Answers() {
    static std::vector<Answer> answers;
    return answers;
}
inline void RecordAnswer(int id, int code, int value, void*, void* user) {
    Answers().push_back({id, code, value, user});
}
inline std::vector<Answer> TakeAnswers() {
    std::vector<Answer> out;
    out.swap(Answers());
    return out;
}

class SettingsPageTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        if (HasFatalFailure()) return;
        gltest::AddUniformWallpaper(*m_skin, 38, 52, 84);
        Answers().clear();
    }
    void TearDown() override {
        Answers().clear();
        g_dwLanguageBase = 0;
        HomeTest::TearDown();
    }
    // Steps the clock and runs the timers of the thread's windows that came due.
    void Run(DWORD ms) {
        for (DWORD step = 0; step < ms;) {
            const DWORD d = ms - step < 50 ? ms - step : 50;
            plat::AdvanceClock(d);
            step += d;
            MSG m;
            while (PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
                DispatchMessage(&m);
        }
    }
    void UseLanguage(int language) {
        m_settings->SetWord(Settings::idLanguage, DWORD(language));
        g_dwLanguageBase = DWORD(language) * 1000;
        m_text.SetShapingDisabled(language == LANGUAGE_PERSIAN ? 0 : 1);
    }
};

} // namespace settingstest
