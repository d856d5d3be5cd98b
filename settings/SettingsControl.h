// The settings record as text, for looking at it and changing it from outside the program
// ("unitctl settings"): each value by word number and registry name, and a word set as a page sets
// it (in memory; the registry gets it when the core saves the record).
//
// The record's strings belong to the UI thread, so another thread reaches the record only through
// the settings screen's control window, which runs the request on the UI thread: SendMessage of
// SETTINGS_CTL_DESCRIBE or SETTINGS_CTL_SET with a SettingsControlRequest on the sender's stack.
#pragma once

#include <string>

#include "core/SettingsStore.h"
#include "platform/Windows.h"

// wParam 0, lParam -> SettingsControlRequest; the answer is non-zero when done.
constexpr UINT SETTINGS_CTL_DESCRIBE = WM_USER + 0x140; // word null: every value
constexpr UINT SETTINGS_CTL_SET = WM_USER + 0x141;

struct SettingsControlRequest {
    const std::string* word;  // a word number or a value name; null for every value
    const std::string* value; // the new value (SETTINGS_CTL_SET)
    std::string* reply;       // the lines printed, or why the request failed
};

// The value that starts at a word number, or of a name (without regard to case): the saved values
// and the words the core keeps in memory only (4, 5, 6); null when none.
const SettingValue* FindSettingValue(const std::string& wordOrName);
// "  3 idCurSRC = 65535 (0xffff)\n": the number, the name and the value as its type prints.
std::string DescribeSettingValue(const CSettingsStore& store, const SettingValue& value);
// Sets a value from text as its type reads it (numbers in decimal or 0x hex, floats, UTF-8 text,
// binary as hex bytes of the value's length); false with the reason in *error.
bool SetSettingValueFromText(CSettingsStore& store, const SettingValue& value, const std::string& text,
                             std::string* error);
// Runs a request on the calling thread (the control window's procedure calls it on the UI thread).
BOOL RunSettingsControlRequest(CSettingsStore* store, UINT msg, SettingsControlRequest* request);

// The window that runs the requests: made on the UI thread by the settings screen.
class CSettingsControlWindow {
  public:
    CSettingsControlWindow() = default;
    ~CSettingsControlWindow();
    CSettingsControlWindow(const CSettingsControlWindow&) = delete;
    CSettingsControlWindow& operator=(const CSettingsControlWindow&) = delete;

    BOOL Create(HINSTANCE instance, CSettingsStore* store);
    void Destroy();
    HWND GetWindow() const { return m_hWnd; }
    // The window of the running settings screen, null before it exists; any thread.
    static HWND Current();

  private:
    static LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = nullptr;
    CSettingsStore* m_pStore = nullptr;
};
