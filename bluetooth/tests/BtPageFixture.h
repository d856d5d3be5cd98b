// The Bluetooth pages over the simulated stack library on the virtual clock, drawn into a pbuffer
// with the real skin. The UI window of the test records what the pages send it (Bluetooth and media
// commands, keyboard and message-box requests with copies of their texts) and answers the core's
// queries; posted messages (page switches, key clicks, Bluetooth status) are read back by peeking.
// The test plays the controller: it hands the pages copies of the stack's lists as events arrive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/BtPageSettings.h"
#include "bluetooth/tests/BtStackFixture.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/UnitFiles.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/testing/WindowTest.h"

namespace btpagetest {

struct Sent {
    UINT msg;
    WPARAM w;
    LPARAM l;
    // Copies of a request's texts and words (keyboard, message box).
    int id = 0;
    void* callback = nullptr;
    void* user = nullptr;
    int mode = 0;
    std::u16string text1, text2;
    int words[3] = {};
};

struct UiState {
    std::vector<Sent> sent;
    DWORD audioSource = 255;
    BOOL muted = 0;
    int streaming = 0;
};
inline UiState& Ui() {
    static UiState s;
    return s;
}

inline std::u16string Copy(const WCHAR* t) {
    return t ? std::u16string(t) : std::u16string();
}

inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
    Sent s{m, w, l};
    if (m == WM_SHOW_KEYBOARD && l) {
        const auto* r = reinterpret_cast<const KeyboardRequest*>(l);
        s.id = r->idControl;
        s.callback = reinterpret_cast<void*>(r->pfnNotify);
        s.user = r->lpUserPara;
        s.mode = r->iMode;
        s.text1 = Copy(r->pszTitle);
        s.text2 = Copy(r->pszText);
        s.words[0] = r->iMaxLength;
        s.words[1] = r->bReturnAfterOK;
    } else if (m == WM_SHOW_MESSAGE_BOX && l) {
        const auto* r = reinterpret_cast<const MessageBoxRequest*>(l);
        s.id = r->idControl;
        s.callback = reinterpret_cast<void*>(r->pfnNotify);
        s.user = r->lpUserPara;
        s.mode = r->iStyle;
        s.text1 = Copy(r->pszText1);
        s.text2 = Copy(r->pszText2);
        s.words[0] = r->iWithIcon;
        s.words[1] = int(r->dwAutoCloseMs);
        s.words[2] = r->bCloseOnAnswer;
    }
    Ui().sent.push_back(s);
    switch (m) {
    case WM_GET_AUDIO_SRC:
        return LRESULT(Ui().audioSource);
    case WM_GET_MUTE_STATE:
        return Ui().muted;
    case WM_BLUETOOTH_CMD:
        if (w == 9 && l) *reinterpret_cast<int*>(l) = Ui().streaming;
        return 0;
    default:
        return 0;
    }
}

struct Switch {
    int idClass, idPage, idAni, iParam;
    bool operator==(const Switch& o) const {
        return idClass == o.idClass && idPage == o.idPage && idAni == o.idAni && iParam == o.iParam;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << "{" << s.idClass << ", " << s.idPage << ", ani " << s.idAni << ", param " << s.iParam << "}";
}

class BtPageTest : public bttest::BtStackTest, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"BtPageTestUI", RecordingProc));
        RegisterBuiltInUnitFiles();
        bttest::BtStackTest::SetUp();
        ResetGlobalHelperState();
        Ui() = UiState{};
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"BtPageTestUI", 800, 480));
        SetBtPageSettingsStore(m_settings.get());
    }
    void TearDown() override {
        Switches();
        SetBtPageSettingsStore(nullptr);
        CloseScreen();
        bttest::BtStackTest::TearDown();
    }

    std::vector<Switch> Switches() {
        std::vector<Switch> out;
        TakeSwitches([&](const PanelSwitchRequest& r) {
            out.push_back({r.idClass, r.idPage, r.idAni, r.iParam});
        });
        return out;
    }
    // Posted messages of one kind as (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> Posted(UINT msg) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, msg, msg, PM_REMOVE))
            out.emplace_back(m.wParam, m.lParam);
        return out;
    }
    // Sent messages of one kind; the record is cleared for the next check.
    std::vector<Sent> Take(UINT msg) {
        std::vector<Sent> out, rest;
        for (const Sent& s : Ui().sent)
            (s.msg == msg ? out : rest).push_back(s);
        Ui().sent.swap(rest);
        return out;
    }
    // Bluetooth commands (command, parameter) since the last call.
    std::vector<std::pair<int, int>> Commands() {
        std::vector<std::pair<int, int>> out;
        for (const Sent& s : Take(WM_BLUETOOTH_CMD))
            out.emplace_back(int(s.w), s.w == 9 ? -1 : int(s.l));
        return out;
    }
    // Stack calls that start with a prefix, since the start of the test.
    std::vector<std::string> StackCalls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : StackLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // One drawn frame of a page and a step of the clock.
    template <typename Page> void Frame(Page& page, DWORD ms = 30) {
        Clear();
        page.Render();
        plat::AdvanceClock(ms);
    }
};

} // namespace btpagetest
