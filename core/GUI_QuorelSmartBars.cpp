// The application object's side of the smart bars: commands on behalf of a bar, and the touch
// driver told which part of the screen the shown bars cover.
#include <algorithm>

#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "home/SmartBar.h"

// A wParam that matches no registered bar is ignored. The bar is shown or hidden with its own
// timeout, not one from the message.
LRESULT CGUI_Quorel::OnSmartBarCmd(WPARAM wParam, LPARAM lParam) {
    auto* bar = static_cast<CSmartBar*>(m_smartBarList.Lookup(static_cast<int>(wParam)));
    if (bar) bar->Show(lParam ? TRUE : FALSE, static_cast<int>(bar->m_dwTimeout));
    return 0;
}

// Packs the rectangle around all shown bars into one DWORD, a byte each for left, top, right and
// bottom, scaled to 0..255. On a 1024x600 screen a bar at 0,500 sized 1024x100 gives 0, 212, 255,
// 255, or 0x00D4FFFF. With no bar shown the value is 0.
LRESULT CGUI_Quorel::OnSmartBarShown(WPARAM wParam, LPARAM lParam) {
    bool any = false;
    LONG l = 0, t = 0, r = 0, b = 0;
    for (KeyedListNode* n = m_smartBarList.GetHead(); n; n = n->pNext) {
        const auto* bar = static_cast<const CSmartBar*>(n->pData);
        if (!bar || !bar->m_bShown) continue;
        const RECT& s = bar->m_rect; // x, y, width, height
        if (!any) {
            l = s.left;
            t = s.top;
            r = s.left + s.right;
            b = s.top + s.bottom;
            any = true;
        } else {
            l = std::min(l, s.left);
            t = std::min(t, s.top);
            r = std::max(r, s.left + s.right);
            b = std::max(b, s.top + s.bottom);
        }
    }
    const LONG w = std::max(1, GetSystemMetrics(SM_CXSCREEN)), h = std::max(1, GetSystemMetrics(SM_CYSCREEN));
    auto scale = [](LONG v, LONG full) {
        // The clamp keeps a bar that reaches past the screen edge from spilling into the
        // neighbouring byte.
        return static_cast<DWORD>(std::clamp<LONG>(v * 255 / full, 0, 255));
    };
    const DWORD data = scale(l, w) << 24 | scale(t, h) << 16 | scale(r, w) << 8 | scale(b, h);
    if (m_hTouchEnableEvent) {
        SetEventData(m_hTouchEnableEvent, data);
        SetEvent(m_hTouchEnableEvent);
    }
    if (m_pCurPanel) {
        // On the navigation page the drop bar shows exactly when the media bar is hidden;
        // elsewhere a shown media bar only hides it. Changes of other bars post nothing, so the
        // two cannot trigger each other endlessly.
        const bool navi = GET_PANEL_CLASS_ID(GetSettingWord(Settings::idCurPanel)) == UI_CLASS_NAVI;
        if (navi && wParam == SMARTBAR_MEDIA)
            PostMessage(m_hUIWnd, WM_SMARTBAR_CMD, SMARTBAR_DROP, lParam ? 0 : 1);
        else if (!navi && wParam == SMARTBAR_MEDIA && lParam)
            PostMessage(m_hUIWnd, WM_SMARTBAR_CMD, SMARTBAR_DROP, 0);
    }
    return 0;
}
