// What the settings pages' tests run on: the real skin on a pbuffer of the screen's size, a
// settings store as the skin's context, and a UI window that writes down what the pages ask of the
// application object (radio and Bluetooth commands, volume requests, the keyboard) and answers the
// volume requests as the test says. A recording codec stands in for the audio codec.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "devices/audio/AudioCodec.h"
#include "home/tests/HomeFixtures.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace settingstest {

struct Command {
    int command;
    intptr_t param;
    bool operator==(const Command& o) const { return command == o.command && param == o.param; }
};
inline std::ostream& operator<<(std::ostream& os, const Command& c) {
    return os << "{" << c.command << ", 0x" << std::hex << c.param << std::dec << "}";
}

// What the UI window heard.
struct UiRecord {
    std::vector<Command> radio;
    std::vector<Command> bluetooth;
    std::u16string bluetoothText; // the text of the last command 5
    std::vector<Command> volume;  // (which, level)
    BOOL acceptVolume = 1;
    std::vector<KeyboardRequest> keyboards;
    std::u16string keyboardTitle, keyboardText;
    int returnsToPrevious = 0;
    std::vector<Command> factory; // (type, command) of WM_FACTORY_CMD
};
inline UiRecord& Ui() {
    static UiRecord r;
    return r;
}

inline LRESULT RecordingUiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    UiRecord& r = Ui();
    switch (m) {
    case WM_RADIO_CMD:
        r.radio.push_back({int(w), l});
        return 0;
    case WM_BLUETOOTH_CMD:
        r.bluetooth.push_back({int(w), l});
        if (w == 5 && l) r.bluetoothText = reinterpret_cast<const char16_t*>(l);
        return 0;
    case WM_VOLUME_SETTING:
        r.volume.push_back({int(w), l});
        return r.acceptVolume;
    case WM_SHOW_KEYBOARD:
        if (auto* k = reinterpret_cast<const KeyboardRequest*>(l)) {
            r.keyboards.push_back(*k);
            r.keyboardTitle = k->pszTitle ? k->pszTitle : u"";
            r.keyboardText = k->pszText ? k->pszText : u"";
        }
        return 0;
    case WM_FACTORY_CMD:
        r.factory.push_back({int(w), l});
        return 0;
    case WM_RETURN_PREV_PANEL:
        ++r.returnsToPrevious;
        return 0;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

// Records each call the pages make on the codec as text, "loudness(1)", "eq(3,2.5,1.414)" ...
class CRecordingCodec : public CAudioCodec {
  public:
    CRecordingCodec() : CAudioCodec(nullptr, nullptr, ASP_TYPE_AK7738) {}
    ~CRecordingCodec() override { StopRamp(); }
    BOOL codec_Ini() override { return 1; }
    BOOL codec_IsCodecConfigFinished() override { return 1; }
    BOOL codec_MuteAMP(BOOL) override { return 1; }
    BOOL codec_MuteCodec(BOOL) override { return 1; }
    BOOL codec_SetMainVol(int) override { return 1; }
    BOOL codec_SetAltVol(int) override { return 1; }
    BOOL codec_MuteRearSpeakers() override { return 1; }
    BOOL codec_SetAGC() override { return 1; }
    BOOL codec_SetSampleRate() override { return 1; }
    BOOL codec_SetMicVolume() override { return 1; }
    BOOL codec_SetEQBand(int band, int level) override {
        return Say("band(" + N(band) + "," + N(level) + ")");
    }
    BOOL codec_SetEQActual(int band, float gain, float q) override {
        eq.push_back({band, gain, q});
        return Say("eq(" + N(band) + ")");
    }
    BOOL codec_SetEQPreset() override { return Say("preset"); }
    BOOL codec_SetBalFad(int b, int f) override {
        Say("balfad(" + N(b) + "," + N(f) + ")");
        return balFadResult;
    }
    BOOL codec_Set3DEffect() override { return 1; }
    BOOL codec_SetBalance(int) override { return 1; }
    BOOL codec_SetFade(int) override { return 1; }
    BOOL codec_SelectAudioSrc(int) override { return 1; }
    BOOL codec_SetLoudness(BOOL on) override { return Say("loudness(" + N(on) + ")"); }
    BOOL codec_SetSubwoofer(int level, int) override { return Say("subwoofer(" + N(level) + ")"); }
    BOOL codec_SetSubwooferFreq() override { return 1; }
    BOOL codec_SetBass(int) override { return Say("bass"); }
    BOOL codec_SetMid(int) override { return Say("mid"); }
    BOOL codec_SetTreble(int) override { return Say("treble"); }
    BOOL codec_SetMixerOn(BOOL, int) override { return 1; }
    BOOL codec_ChangeWorkMode(int) override { return 1; }
    BOOL codec_SetHFStatus(int) override { return 1; }
    BOOL codec_PlayBeep() override { return 1; }

    struct Band {
        int band;
        float gain, q;
    };
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        eq.clear();
        return out;
    }
    std::vector<std::string> calls;
    std::vector<Band> eq;
    BOOL balFadResult = 1;

  private:
    static std::string N(int v) { return std::to_string(v); }
    BOOL Say(const std::string& s) {
        calls.push_back(s);
        return 1;
    }
};

// A page of the settings screen on its own, placed where the screen places it.
class SettingPageTest : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"SettingPageTestUI", RecordingUiProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"SettingPageTestUI", 800, 480));
        Ui() = UiRecord{};
        ResetGlobalHelperState(); // the key click's 100 ms starts afresh
    }
    void TearDown() override {
        Switches();
        CloseScreen();
        m_unit.reset();
        Ui() = UiRecord{};
        plat::UseRealClock();
    }
    template <class Page> void Init(Page& page, int index) {
        ASSERT_TRUE(
            page.Initialize(index, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        page.SetPos(93, 0, 0, FALSE);
        page.OnEnterPanel(0, 0, nullptr);
        Clicks();
        Switches();
    }
    std::vector<hometest::Switch> Switches() {
        std::vector<hometest::Switch> out;
        TakeSwitches([&](const PanelSwitchRequest& r) {
            out.push_back({r.idClass, r.idPage, r.idAni, r.iParam, r.lpParam, r.dwParam});
        });
        return out;
    }
    // One frame drawn, then the clock moves on.
    void Frame(CPanelGL& page, DWORD ms = 30) {
        Clear();
        page.Render();
        plat::AdvanceClock(ms);
    }
    // The key click may come once per 100 ms: each control event gets its own.
    void Later() { plat::AdvanceClock(150); }
    static POINT At(int x, int y) { return POINT{x, y}; }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
};

inline const hometest::Switch kToSettings(int index) {
    return {UI_CLASS_SETTING, int(PANEL_PAGE_WRAPPER), 1, index, nullptr, 0};
}

} // namespace settingstest
