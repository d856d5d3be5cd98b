// Pages that stand in every slot of the settings screen in its tests and write down each call the
// screen makes on them as "index:call(arguments)", in order, in one shared record.
#pragma once

#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "settings/PanelSettingPage.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/SettingPages.h"

namespace settingstest {

// The static inside an inline function is one object for the whole program, so pages and tests
// built from different sources share the same record.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
// The record since the last call, emptied.
inline std::vector<std::string> TakeCalls() {
    // Swapping with an empty vector hands over the entries and clears the record in one step, so
    // no entry is returned twice.
    std::vector<std::string> out;
    out.swap(Calls());
    return out;
}

// Drawing leaves no entry in the record: Render just counts in m_nFrames and IsAnimationDone
// answers from m_bAnimating, so a test may draw many frames without burying the calls it checks.
class CRecordingPage : public CPanelSettingPage {
  public:
    explicit CRecordingPage(int index) : CPanelSettingPage(index) {}
    void Render() override { ++m_nFrames; }
    BOOL IsAnimationDone() override { return !m_bAnimating; }
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        // The base class still does its own work on entering, so the panel's state stays that of a
        // real page; the reference object is passed on but not written down.
        CPanelGL::OnEnterPanel(param, type, reference);
        Say("enter(" + std::to_string(param) + "," + std::to_string(type) + ")");
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        CPanelGL::OnQuitPanel(param, type, reference);
        Say("quit(" + std::to_string(param) + ")");
    }
    void OnWrapperSetUp(CPanelSettingWrapper* wrapper) override {
        // Kept so that a test can reach the screen from its page; the page does not own it.
        m_pWrapper = wrapper;
        Say("setup");
    }
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE a,
                    HINSTANCE b, LPWSTR c, int d) override {
        // Written before the base class runs, so the attempt is in the record even if the base
        // returns failure.
        Say("init(" + std::to_string(id) + ")");
        return CPanelGL::Initialize(id, parent, skin, text, hWnd, a, b, c, d);
    }
    void OnPhoneCallState(BOOL active, LPARAM kind) override {
        Say("call(" + std::to_string(active) + "," + std::to_string(kind) + ")");
    }
    // The device path is not recorded here or on removal, so a test can check that the page was
    // told, not which device it was.
    void OnDeviceArrivedReady(const WCHAR*) override { Say("arrived"); }
    void OnDeviceRemovedReady(const WCHAR*) override { Say("removed"); }
    // Only the first argument is recorded. In the same way OnFactoryCmd writes its type and leaves
    // out the command.
    void OnResumeMainUI(WPARAM a, LPARAM b) override { Say("resume(" + std::to_string(a) + ")"); }
    void OnMCUCmd(WPARAM w, CCommanderEx*) override { Say("mcu(" + std::to_string(w) + ")"); }
    void OnFactoryCmd(DWORD type, DWORD cmd) override { Say("factory(" + std::to_string(type) + ")"); }
    // Down and up both answer FALSE while OnGesture answers TRUE, so what the screen does next
    // depends on these fixed answers. The point is not recorded.
    BOOL OnTouchDown(POINT) override {
        Say("down");
        return FALSE;
    }
    BOOL OnTouchUp(POINT) override {
        Say("up");
        return FALSE;
    }
    BOOL OnGesture(const void*) override {
        Say("gesture");
        return TRUE;
    }

    void SetAudioCodec(CAudioCodec* codec) override { Say("codec(" + Ptr(codec) + ")"); }
    void OnHeadlightOn(BOOL night) override { Say("headlight(" + std::to_string(night) + ")"); }
    void OnThemeChanged() override { Say("theme"); }
    void OnLcdBrightnessChanged() override { Say("lcd"); }
    void OnLedChanged() override { Say("led"); }
    void OnVolumeChanged(int which, int value) override {
        Say("volume(" + std::to_string(which) + "," + std::to_string(value) + ")");
    }
    void OnDeviceChanged() override { Say("device"); }
    void OnMACChanged() override { Say("mac"); }
    void OnCarPlayMsg(int type, int value) override {
        Say("carplay(" + std::to_string(type) + "," + std::to_string(value) + ")");
    }
    void SetBluetoothPageFlag(int value) override { Say("btflag(" + std::to_string(value) + ")"); }
    void OnBluetoothStatus(int item, LPARAM value) override {
        Say("btstatus(" + std::to_string(item) + "," + std::to_string(value) + ")");
    }
    void OnCameraTypeChange(int type) override { Say("camera(" + std::to_string(type) + ")"); }
    void OnRearColorSignalChange(int signal) override { Say("colour(" + std::to_string(signal) + ")"); }
    // The text is recorded by its address, not its content, so a test can check that the very same
    // pointer was handed on. ShowPasswordBox does the same with its request.
    void OnBackgroundChanged(int type, const WCHAR* text) override {
        Say("background(" + std::to_string(type) + "," + Ptr(text) + ")");
    }
    void ShowPasswordBox(const PasswordBoxRequest* r) override { Say("password(" + Ptr(r) + ")"); }
    void SetPasswordBoxState(int command, LPARAM value) override {
        Say("passwordstate(" + std::to_string(command) + "," + std::to_string(value) + ")");
    }

    // Writes the address as a decimal number: a null pointer becomes "0" and address 0x10 becomes
    // "16".
    static std::string Ptr(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

    int m_nFrames = 0;
    // A test sets this to make the page report an unfinished animation.
    BOOL m_bAnimating = 0;
    CPanelSettingWrapper* m_pWrapper = nullptr;

  private:
    // The slot index leads each entry, so page 5 entered with 0 and 1 gives "5:enter(0,1)" and the
    // order of calls across pages can be compared.
    void Say(const std::string& what) { Calls().push_back(std::to_string(GetIndex()) + ":" + what); }
};

// Has the form SetSettingPageMaker takes; the new page belongs to whoever called the maker.
inline CPanelSettingPage* MakeRecordingPage(int index) {
    return new CRecordingPage(index);
}

// Every slot holds a recording page while it lives.
class RecordingSlots {
  public:
    // Must exist before the screen makes its pages, since a maker set later cannot change pages
    // already made.
    RecordingSlots() {
        for (const SettingPageSlot& s : kSettingPagesByMember)
            SetSettingPageMaker(s.index, &MakeRecordingPage);
    }
    ~RecordingSlots() {
        for (const SettingPageSlot& s : kSettingPagesByMember)
            SetSettingPageMaker(s.index, nullptr);
        // Leaves nothing for the next test. Calls made on pages after this are recorded again, so
        // the screen should be destroyed before this object.
        Calls().clear();
    }
};

} // namespace settingstest
