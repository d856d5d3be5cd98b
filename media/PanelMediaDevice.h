// The media class's list of the storage devices present (0x20002). Never shown: the media
// controller asks it which devices exist, picks the first, and every rebuild announces each device
// found to the core as available.
#pragma once

#include "gl/PanelGL.h"
#include "gl/ListBoxGL.h"

class CPanelMediaDevice : public CPanelGL {
  public:
    CPanelMediaDevice();
    ~CPanelMediaDevice() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        FadeInOnEnter(param, type, reference);
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        FadeOutOnQuit(param, type, reference);
    }
    void Render() override {}

    void RefreshDeviceList();
    int GetFirstAvailableDevice();
    BOOL IsDeviceAvailable(int id);
    CListBoxGL& GetList() { return m_list; }
    // Where WM_SOURCE_AVAILABLE goes (the UI window; tests give their own).
    void SetNotifyWindow(HWND hwnd) { m_hNotifyWnd = hwnd; }

    static constexpr int kListId = 126;

  private:
    CListBoxGL m_list;
    CRITICAL_SECTION m_cs; // two rebuilds (UI and open thread) stay apart
    HWND m_hNotifyWnd = nullptr;
};
