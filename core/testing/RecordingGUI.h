// A test double of the application object: every handler records its call and answers a value
// that tells handlers apart, so a test sees which handler a message reached and with what.
#pragma once

#include <string>
#include <vector>

#include "core/GUI_Quorel.h"

// Tests read calls after sending a message: the entry's name is the handler's own, and its
// arguments are stored as received. Queries are recorded too, so they count among the entries.
class CRecordingGUI : public CGUI_Quorel {
public:
    struct Call {
        std::string name;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Call> calls;
    // Answer of every handler: a per-name value unless set.
    static LRESULT AnswerOf(const std::string& name) {
        // The mask keeps 27 bits, so the value is never negative and survives the casts to DWORD
        // and BOOL below. For the name "A" it is 256 * 31 + 65 = 8001. Different names could in
        // principle collide.
        LRESULT h = 0x100;
        for (char c : name) h = (h * 31 + c) & 0x7FFFFFF;
        return h;
    }

#define MIREVO_RECORD_MESSAGE(name)                                                                            \
    LRESULT name(WPARAM wParam, LPARAM lParam) override {                                                      \
        calls.push_back({#name, wParam, lParam});                                                              \
        return AnswerOf(#name);                                                                                \
    }
    // The list macro expands to one override per handler, so a handler added to the list is
    // recorded without a change here. The override keyword stops the build if the base has no
    // matching virtual method.
    MIREVO_GUI_MESSAGE_HANDLERS(MIREVO_RECORD_MESSAGE)
#undef MIREVO_RECORD_MESSAGE
#define MIREVO_RECORD_TIMER(name)                                                                              \
    void name() override { calls.push_back({#name, 0, 0}); }
    MIREVO_GUI_TIMER_HANDLERS(MIREVO_RECORD_TIMER)
    MIREVO_RECORD_TIMER(OnAutoOpenSrc)
#undef MIREVO_RECORD_TIMER

    void OnTouchDown(POINT pt) override { calls.push_back({"OnTouchDown", WPARAM(pt.x), LPARAM(pt.y)}); }
    // The point is split into x as wParam and y as lParam. WPARAM is unsigned, so a negative x
    // must be cast back before comparing.
    void OnTouchUp(POINT pt) override { calls.push_back({"OnTouchUp", WPARAM(pt.x), LPARAM(pt.y)}); }
    void OnTouchMove(POINT pt) override { calls.push_back({"OnTouchMove", WPARAM(pt.x), LPARAM(pt.y)}); }
    // Answers 0 and not its name's value, unlike the handlers from the list.
    LRESULT OnGesture(WPARAM w, LPARAM l) override {
        calls.push_back({"OnGesture", w, l});
        return 0;
    }
    void OnKeyIdEvent(DWORD id) override { calls.push_back({"OnKeyIdEvent", id, 0}); }
    // The string is copied, so the caller's buffer may go afterwards. The name must not be null.
    void OnStorageArrived(LPCWSTR name) override {
        calls.push_back({"OnStorageArrived", 0, 0});
        storageNames.emplace_back(name);
    }
    void OnStorageRemoved(LPCWSTR name) override {
        calls.push_back({"OnStorageRemoved", 0, 0});
        storageNames.emplace_back(name);
    }
    DWORD GetCurrentAudioSRC() override {
        calls.push_back({"GetCurrentAudioSRC", 0, 0});
        return static_cast<DWORD>(AnswerOf("GetCurrentAudioSRC"));
    }
    // The BOOL queries answer a hash and not 1, so a test can tell whether the value was passed on
    // unchanged.
    BOOL GetSrcPlayingStatus() override {
        calls.push_back({"GetSrcPlayingStatus", 0, 0});
        return static_cast<BOOL>(AnswerOf("GetSrcPlayingStatus"));
    }
    BOOL IsAudioMuted() override {
        calls.push_back({"IsAudioMuted", 0, 0});
        return static_cast<BOOL>(AnswerOf("IsAudioMuted"));
    }
    BOOL IsManualMute() override {
        calls.push_back({"IsManualMute", 0, 0});
        return static_cast<BOOL>(AnswerOf("IsManualMute"));
    }
    BOOL IsReverseMode() override {
        calls.push_back({"IsReverseMode", 0, 0});
        return static_cast<BOOL>(AnswerOf("IsReverseMode"));
    }
    void RenderFrame() override { calls.push_back({"RenderFrame", 0, 0}); }

    // Arrivals and removals share this list in call order, so the n-th name belongs to the n-th
    // storage entry in calls.
    std::vector<std::u16string> storageNames;
};
