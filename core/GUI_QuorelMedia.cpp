// What the application object does for the media subsystem: the ring tone, media commands and the
// availability of the media sources.
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "media/PanelImageWrapper.h"
#include "media/PanelMediaWrapper.h"
#include "media/SndPlayer.h"

namespace {

constexpr PanelId kMediaWrapper = MAKE_PANEL_ID(UI_CLASS_MEDIA, PANEL_PAGE_WRAPPER);
CSndPlayer* g_pRing = nullptr;

CPanelMediaWrapper* MediaWrapper(CGUI_Quorel* gui) {
    return static_cast<CPanelMediaWrapper*>(gui->FindPanel(kMediaWrapper));
}

} // namespace

// The media controller hears the availability table (the core keeps it with the audio sources).
void MediaSourceAvailable(CGUI_Quorel* gui, int index, int value) {
    if (CPanelMediaWrapper* media = MediaWrapper(gui)) media->SetSourceAvailable(index, value);
    if (auto* image = dynamic_cast<CPanelImageWrapper*>(
            gui->FindPanel(MAKE_PANEL_ID(UI_CLASS_IMAGE, PANEL_PAGE_WRAPPER))))
        image->SetSourceAvailable(static_cast<unsigned>(index), value);
}

// CarPlay (kind 0) and Android Auto (kind 1) notices that take the screen from a video.
void MediaProjectionMsg(CGUI_Quorel* gui, int kind, int type, int value) {
    if (CPanelMediaWrapper* media = MediaWrapper(gui)) {
        if (kind == 0)
            media->OnCarPlayMsg(type, value);
        else
            media->OnAndroidAutoMsg(type, value);
    }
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
