// The media playing page (0x20000). Here only the state the controller's device, category and
// video handling set on it; the page's drawing and buttons come with the playing page itself.
#pragma once

#include <vector>

#include "core/GlobalHelpers.h"
#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CPanelMediaMain : public CPanelGL {
  public:
    CPanelMediaMain() = default;
    ~CPanelMediaMain() override = default;

    void Render() override {}
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        FadeInOnEnter(param, type, reference);
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        FadeOutOnQuit(param, type, reference);
        // The video layout leaves no picture over the next page.
        if (m_bVideoMode) SendMediaPlayerCommand(5, 0);
    }

    // 1 no supported file, 2 invalid file, 3 loading (also plays on the next entry), 4 ready.
    void SetStatusText(int status) {
        m_iStatus = status;
        if (status == 3) m_bAutoPlayOnEntry = 1;
    }
    int GetStatus() const { return m_iStatus; }
    // 0 shows "No Media Device"; 20 (the factory test) is shown as 8.
    void SetDevice(int id) {
        m_idDevice = id == 20 ? 8 : id;
        ApplyCoverArt();
    }
    int GetDevice() const { return m_idDevice; }
    void SetVideoMode(BOOL video) { m_bVideoMode = video; }
    BOOL GetVideoMode() const { return m_bVideoMode; }
    // The play controls stop notifying while the device is walked.
    void SetBrowsing(BOOL browsing) {
        m_bBrowsing = browsing;
        if (browsing) m_iStatus = 3;
    }
    BOOL IsBrowsing() const { return m_bBrowsing; }
    void SetCoverArt(const BYTE* data, int size) {
        m_cover.assign(data, data && size > 0 ? data + size : data);
        m_bCoverChanged = 1;
    }
    void ApplyCoverArt() {
        if (!m_bCoverChanged) return;
        m_bCoverChanged = 0;
        m_bCoverLoaded = !m_cover.empty();
        m_cover.clear();
    }
    BOOL IsCoverLoaded() const { return m_bCoverLoaded; }
    // Kept in the video layout only.
    void SetFullScreen(BOOL full) {
        if (m_bVideoMode) m_bFullScreen = full;
    }
    BOOL IsFullScreen() const { return m_bFullScreen; }
    // Set while the parking brake is released: the video layout shows its warning.
    void SetDrivingWarning(BOOL warning) { m_bDrivingWarning = warning; }
    BOOL IsDrivingWarning() const { return m_bDrivingWarning; }
    // Ends a held button when a call or reverse gear interrupts it.
    void StopPlayNextFFStatus() {
        DebugPrintf(u"MSG:[%s]\r\n", u"CPanelMediaMain::StopPlayNextFFStatus");
        ++m_nHoldsReleased;
    }
    int GetHoldsReleased() const { return m_nHoldsReleased; }

  private:
    int m_iStatus = 0;
    BOOL m_bBrowsing = 0;
    int m_idDevice = 0;
    BOOL m_bDrivingWarning = 0;
    BOOL m_bVideoMode = 1, m_bAutoPlayOnEntry = 1, m_bFullScreen = 0;
    std::vector<BYTE> m_cover;
    BOOL m_bCoverChanged = 0, m_bCoverLoaded = 0;
    int m_nHoldsReleased = 0;
};
