// Who gets each input: mouse messages and gestures of the UI window, raw packets of the touch
// controller (through the touch-key manager) and key ids of the MCU and the CAN box.
#include <cstring>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "devices/TouchManager.h"
#include "media/PanelImageMain.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"

using namespace Settings;

namespace {

constexpr DWORD kMacPanelId = 0x260000;
constexpr DWORD kImageMainPanel = 0x110000;
constexpr UINT kTouchModelType = 5;
// Measured from the moment the media bar was shown, not from the press.
constexpr DWORD kMediaBarTapMs = 1000;

bool IsRawRelease(BYTE t) {
    return t == TOUCH_TYPE_RELEASE || t == TOUCH_TYPE_RELEASE_2 || t == TOUCH_TYPE_RELEASE_3;
}

bool Shown(const CSmartBar* bar) {
    return bar && bar->m_bShown;
}

} // namespace

// ---- start --------------------------------------------------------------------------------------------
void CGUI_Quorel::StartTouchInput() {
    // One area covers the whole screen and asks for raw data; doTouchData later handles bars and
    // pages only for packets of this area.
    TouchObjectDescriptor area{};
    area.id = 0;
    area.bArea = TOUCH_AREA_SCREEN;
    area.bFlags = TOUCH_FLAG_RAW_DATA;
    area.right = GetSystemMetrics(SM_CXSCREEN);
    area.bottom = GetSystemMetrics(SM_CYSCREEN);
    SetTouchArea(&area);

    CTouchManager& mgr = CTouchManager::GetInstance();
    mgr.Init(m_hUIWnd, WM_TOUCH_KEY_VOLUME, kTouchModelType);
    // A second start runs Init again but must not register a second listener, or each packet would
    // be handled twice.
    if (!m_pTouchListener) {
        m_pTouchListener = new CTouchListenerObject(this);
        mgr.Register(m_pTouchListener);
    }
}

void CGUI_Quorel::StopTouchInput() {
    if (!m_pTouchListener) return;
    // Unregistered before the delete, so the manager never holds a dead pointer. The null
    // afterwards lets StartTouchInput register a new listener.
    CTouchManager::GetInstance().Unregister(m_pTouchListener);
    delete m_pTouchListener;
    m_pTouchListener = nullptr;
}

LRESULT CGUI_Quorel::OnTouchNotify(WPARAM, LPARAM lParam) {
    // lParam: the UI window's copy of the shared record, TOUCH_SHARE_MEM_SIZE bytes.
    if (!lParam) return 0;
    TouchShareData packet;
    // The copy lives only until OnTouchMsg returns, so a receiver that needs the packet later must
    // copy it.
    std::memcpy(&packet, reinterpret_cast<const void*>(lParam), sizeof(packet));
    CTouchManager::GetInstance().OnTouchMsg(&packet);
    return 0;
}

CPanelGL* CGUI_Quorel::GetMacPanel() {
    // Created on first use and then cached. If creation fails the member stays null and the next
    // touch tries again.
    if (!m_pMacPanel) {
        CreatePanel(kMacPanelId);
        m_pMacPanel = FindPanel(kMacPanelId);
    }
    return m_pMacPanel;
}

// ---- mouse messages of the UI window ----------------------------------------------------------------
void CGUI_Quorel::OnTouchDown(POINT pt) {
    if (!m_bStarted) return;
    // Until m_bMacValid is set, this panel gets the touch alone, even when the power state is not
    // on or the hardware mute is active. OnTouchUp and OnTouchMove begin with the same checks.
    if (!m_bMacValid) {
        if (CPanelGL* mac = GetMacPanel()) mac->OnTouchDown(pt);
        return;
    }
    if (m_ePowerState != POWER_STATE_ON || m_bOnHWMute) return;

    // Decides whether the rest of this touch counts: OnTouchUp and OnTouchMove drop their messages
    // while it is 0. The two early exits below clear it, so a page never gets the release of a
    // press it did not see.
    m_bTouchActive = 1;
    if (m_bScreenOff) {
        m_bTouchActive = 0; // the raw path turns the screen on
        return;
    }
    if (m_bManualMute && m_pBarVolume && !m_pBarVolume->m_bShown) m_pBarVolume->Show(TRUE, -1);
    if (Shown(m_pBarMedia)) {
        m_bTouchActive = 0; // the bar takes the touch through the raw path
        return;
    }
    if (m_pStatusBar && m_pCurPanel && m_pCurPanel->IsStatusBarShown()) m_pStatusBar->OnTouchDown(pt);
    BeginFrameLimit();
    // A page still in its transition gets no touch; the same test guards the up and move messages.
    if (m_pCurPanel && m_pCurPanel->IsTransformDone()) m_pCurPanel->OnTouchDown(pt);
}

void CGUI_Quorel::OnTouchUp(POINT pt) {
    if (!m_bStarted) return;
    if (!m_bMacValid) {
        if (CPanelGL* mac = GetMacPanel()) mac->OnTouchUp(pt);
        return;
    }
    if (m_ePowerState != POWER_STATE_ON || m_bOnHWMute) return;
    if (m_bScreenOff || !m_bTouchActive) return;

    // On the idle page a release just leaves the page and is not passed to it.
    if (GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel)) == UI_CLASS_IDLE) {
        PanelId prev = GetSettingWord(idPrePanel);
        PanelId src = GetSettingWord(idCurSRC);
        // If the previous page belonged to an audio source that is no longer the current one,
        // returning would show the wrong source. With a previous class of 1 and a current source
        // of class 2, the page of class 2 opens; otherwise the previous page returns.
        if (IsAudioSourcePanel(prev) && GET_PANEL_CLASS_ID(src) != GET_PANEL_CLASS_ID(prev))
            SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(src)), static_cast<int>(GET_PANEL_PAGE_ID(src)), 0,
                       0, nullptr, 0);
        else
            ReturnToPrevPanel(0);
        PlaySoundEffect(0);
        return;
    }
    if (m_pStatusBar && m_pCurPanel && m_pCurPanel->IsStatusBarShown()) m_pStatusBar->OnTouchUp(pt);
    EndFrameLimit();
    if (m_pCurPanel && m_pCurPanel->IsTransformDone()) m_pCurPanel->OnTouchUp(pt);
}

void CGUI_Quorel::OnTouchMove(POINT pt) {
    if (!m_bStarted) return;
    if (!m_bMacValid) {
        if (CPanelGL* mac = GetMacPanel()) mac->OnTouchMove(pt);
        return;
    }
    if (m_ePowerState != POWER_STATE_ON || m_bOnHWMute) return;
    if (m_bScreenOff || !m_bTouchActive) return;
    RequestRedraw();
    if (m_pCurPanel && m_pCurPanel->IsTransformDone()) m_pCurPanel->OnTouchMove(pt);
}

LRESULT CGUI_Quorel::OnGesture(WPARAM, LPARAM lParam) {
    GESTUREINFO gi{};
    // GetGestureInfo fails unless the size is filled in first.
    gi.cbSize = sizeof(gi);
    if (!GetGestureInfo(reinterpret_cast<HGESTUREINFO>(lParam), &gi)) return 0;
    if (m_pCurPanel) m_pCurPanel->OnGesture(&gi);
    return 1;
}

// ---- raw packets of the touch controller ------------------------------------------------------------------
void CGUI_Quorel::doTouchData(const TouchShareData* packet) {
    if (!m_bStarted) {
        DebugPrintf(u"System is not ready.\r\n");
        return;
    }
    if (m_bOnHWMute) return;
    if (!packet) {
        DebugPrintf(u"ERR:[%s]: pTouchEnsemble is NULL\r\n", u"CGUI_Quorel::doTouchData");
        return;
    }
    // This state outlives the packet: the start, the moves and the release of one contact arrive
    // in separate calls.
    RawTouchState& s = m_rawTouch;
    const BYTE type = packet->bType;
    s.ptLast = packet->Point();
    const bool nonZero = packet->x != 0 || packet->y != 0;

    BYTE effType = type;
    // A contact may begin without a press packet. If the first one is a plain contact at (120,
    // 80), it is treated as a press; at (0, 0) it keeps its type, because a zero point is not
    // taken as a position here.
    if (!s.bContactStarted) {
        s.bContactStarted = 1;
        if (type != TOUCH_TYPE_RELEASE && type != TOUCH_TYPE_PRESS && type != TOUCH_TYPE_RELEASE_3 &&
            type != TOUCH_TYPE_NONE && nonZero)
            effType = TOUCH_TYPE_PRESS;
    }

    if (effType == TOUCH_TYPE_PRESS || (effType == TOUCH_TYPE_CONTACT && !s.bPressRecorded)) {
        s.ptPress = s.ptLast;
        s.bPressRecorded = 1;
        s.bContactStarted = 1;
        s.dwPressTime = GetTickCount();
        // Remembers which volume was in force and its value when the finger came down. These kinds
        // are numbered differently from those in SettingsVolumeOfNotice: media is 1, Bluetooth 2
        // and GPS 3, and 0 means no contact.
        if (m_bPhoneCallActive) {
            s.iVolumeKind = 2;
            s.dwVolumeAtPress = GetSettingWord(dwVolBluetooth);
        } else if (m_bSpeechOn || m_bVoiceRecognition) {
            s.iVolumeKind = 3;
            s.dwVolumeAtPress = GetSettingWord(dwVolGPS);
        } else {
            s.iVolumeKind = 1;
            s.dwVolumeAtPress = GetSettingWord(dwVolMedia);
        }
        s.ptCurrent = s.ptLast;
    } else if (effType != TOUCH_TYPE_RELEASE && effType != TOUCH_TYPE_RELEASE_3 &&
               effType != TOUCH_TYPE_NONE && nonZero) {
        s.ptCurrent = s.ptLast;
    }

    if (packet->bArea != TOUCH_AREA_SCREEN) return; // the touch-key manager handles the key areas

    // beep asks for one sound at the end; skipRest marks a release already used up by a bar, which
    // has played its own sound, so neither the other bars nor the picture page act on it.
    bool beep = false;
    bool skipRest = false;
    if (IsRawRelease(effType)) {
        if (m_ePowerState == POWER_STATE_ON) {
            if (m_bScreenOff) {
                // The screen comes on at the release, not at the press.
                ScreenOn();
                beep = true;
                if (Shown(m_pBarMedia)) m_pBarMedia->OnTouchUp(s.ptCurrent);
            } else if (!m_bManualMute && Shown(m_pBarVolume) && m_bVolumeBarTouch) {
                m_pBarVolume->Show(FALSE, 5000);
                PlaySoundEffect(0);
                skipRest = true;
            } else if (Shown(m_pBarMedia) && GetTickCount() - m_pBarMedia->m_dwShowTime > kMediaBarTapMs) {
                DebugPrintf(u"##### HIDE SMART BAR MEDIA ######\r\n");
                // A button held past the second releases its key first, or its repeat would run on.
                m_pBarMedia->OnTouchUp(s.ptCurrent);
                // Example: with the bar shown at tick 5000, a release at 5600 only goes to its
                // buttons, while one at 6200 also closes it.
                m_pBarMedia->Show(FALSE, 0);
                PlaySoundEffect(0);
                skipRest = true;
            } else if (Shown(m_pBarMedia)) {
                m_pBarMedia->OnTouchUp(s.ptCurrent);
            }
            if (!skipRest) {
                if (Shown(m_pBarPhone)) m_pBarPhone->OnTouchUp(s.ptCurrent);
                if (Shown(m_pBarDrop)) m_pBarDrop->OnTouchUp(s.ptCurrent);
                if (Shown(m_pBarTopBanner)) m_pBarTopBanner->OnTouchUp(s.ptCurrent);
            }
        }
    } else if (effType != TOUCH_TYPE_NONE) {
        HWND fg = GetForegroundWindow();
        // A press beeps here when another window is in front and there is no manual mute. A
        // pending beep is played for any packet that is not a release or empty, and is cleared so
        // that it sounds once.
        if ((fg != m_hMainWnd && !m_bManualMute && effType == TOUCH_TYPE_PRESS) || IsTouchBeepPending()) {
            beep = true;
            SetTouchBeepPending(0);
        }
        if (effType == TOUCH_TYPE_PRESS) {
            if (Shown(m_pBarMedia)) m_pBarMedia->OnTouchDown(s.ptPress);
            if (Shown(m_pBarPhone)) m_pBarPhone->OnTouchDown(s.ptPress);
            if (Shown(m_pBarDrop)) m_pBarDrop->OnTouchDown(s.ptPress);
            if (Shown(m_pBarTopBanner)) m_pBarTopBanner->OnTouchDown(s.ptPress);
        }
    }
    if (!skipRest) {
        if (GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel)) == UI_CLASS_IMAGE) {
            // The picture page moves its picture from the raw packets.
            if (auto* image = dynamic_cast<CPanelImageMain*>(FindPanel(kImageMainPanel)))
                image->OnTouchData(packet);
        }
        if (beep) PlaySoundEffect(0);
    }

    // Must stay last, since the bars above still need the final position. It also runs after
    // skipRest; otherwise the next contact would not be recorded as a new press.
    if (IsRawRelease(effType)) {
        s.bContactStarted = 0;
        s.bPressRecorded = 0;
        s.ptCurrent = POINT{-1, -1};
        s.iVolumeKind = 0;
    }
}

// ---- key ids
// ------------------------------------------------------------------------------------------------
void CGUI_Quorel::OnKeyIdEvent(DWORD id) {
    // The release code does not say which key was let go, so the id of the last press is used.
    if (id == MCU_KEY_RELEASE) {
        CKeyEventManager::GetInstance().OnRelease(m_dwLastMcuKeyId, 0);
        return;
    }
    m_dwLastMcuKeyId = id;
    CKeyEventManager::GetInstance().OnPress(id);
}

LRESULT CGUI_Quorel::OnCANKeyMsg(WPARAM wParam, LPARAM lParam) {
    DWORD id = static_cast<DWORD>(wParam);
    // 1 is a press and 0 a release; other values are ignored. A release uses the remembered id and
    // not wParam. The id is kept apart from the MCU's, so keys from the two sources do not
    // overwrite each other.
    if (lParam == 1) {
        m_dwLastCanKeyId = id;
        CKeyEventManager::GetInstance().OnPress(id);
    } else if (lParam == 0) {
        CKeyEventManager::GetInstance().OnRelease(m_dwLastCanKeyId, 0);
    }
    return 0;
}
