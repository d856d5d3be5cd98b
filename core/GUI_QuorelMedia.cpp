// What the application object does for the media subsystem: the ring tone, media commands, the
// storage notices and the availability of the media sources.
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "media/PanelMediaWrapper.h"
#include "media/SndPlayer.h"

namespace {

constexpr PanelId kMediaWrapper = MAKE_PANEL_ID(UI_CLASS_MEDIA, PANEL_PAGE_WRAPPER);
constexpr int kSourceCount = 23;
int g_sourceAvailable[kSourceCount] = {};
CSndPlayer* g_pRing = nullptr;

CPanelMediaWrapper* MediaWrapper(CGUI_Quorel* gui) {
    return static_cast<CPanelMediaWrapper*>(gui->FindPanel(kMediaWrapper));
}

// The stream device of a storage notice and its media type.
int StorageIdOf(LPCWSTR name) {
    if (!name) return 0;
    if (wcsicmp16(name, u"DSK2:") == 0) return 8;
    if (wcsicmp16(name, u"DSK9:") == 0) return 9;
    if (wcsicmp16(name, u"DSK3:") == 0) return 14;
    return 0;
}

} // namespace

int GetSourceAvailability(int index) {
    return index >= 0 && index < kSourceCount ? g_sourceAvailable[index] : 0;
}

LRESULT CGUI_Quorel::OnPlayRing(WPARAM wParam, LPARAM) {
    if (wParam == 1) {
        if (!g_pRing) {
            CPanelMediaWrapper* media = MediaWrapper(this);
            if (!media) return 0;
            g_pRing = new CSndPlayer(m_hInstance, media->GetEngineRoot(),
                                     u"\\ResidentFlash\\MirevoUI\\Ring\\Ring.wav", 1, 1, 0xFFFFFFFF);
        }
        g_pRing->Play();
    } else if (wParam == 0 && g_pRing) {
        g_pRing->Stop();
    }
    return 0;
}

LRESULT CGUI_Quorel::OnMediaPlayerCommand(WPARAM wParam, LPARAM lParam) {
    CPanelMediaWrapper* media = MediaWrapper(this);
    return media ? media->OnMediaPlayerCommand(static_cast<int>(wParam), lParam) : 0;
}

LRESULT CGUI_Quorel::OnAvailableSourceChanged(WPARAM wParam, LPARAM lParam) {
    if (wParam >= kSourceCount) {
        DebugPrintf(u"WAR:[CGUI_Quorel::OnAvailableSourceChanged]: no source %u\r\n",
                    static_cast<unsigned>(wParam));
        return 0;
    }
    g_sourceAvailable[wParam] = static_cast<int>(lParam);
    if (CPanelMediaWrapper* media = MediaWrapper(this))
        media->SetSourceAvailable(static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
}

void CGUI_Quorel::OnStorageArrived(LPCWSTR name) {
    m_strArrivedDevice.SetText(name);
    if (CPanelMediaWrapper* media = MediaWrapper(this)) media->OnDeviceArrivedReady(name);
}

void CGUI_Quorel::OnStorageRemoved(LPCWSTR name) {
    const int id = StorageIdOf(name);
    if (id && m_hUIWnd) PostMessage(m_hUIWnd, WM_SOURCE_AVAILABLE, static_cast<WPARAM>(id), 0);
    if (CPanelMediaWrapper* media = MediaWrapper(this)) media->OnDeviceRemovedReady(name);
}
