// The application object's audio sources: the current source and the audio source kept in step
// with the MCU (command 2) and the codec's audio bus, the availability table, the MODE key's
// cycling, reopening the last source at start, storage devices coming and going, and the start of
// the CarPlay service.
#include <algorithm>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/GUI_Quorel.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/audio/AudioCodec.h"
#include "gl/PanelGL.h"
#include "home/PanelHome.h"
#include "home/SmartBar.h"
#include "ipod/PaneliPodWrapper.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"

using namespace Settings;

// A Bluetooth-audio or iPod source that start-up wanted before it was available (-1 none).
int g_idPendingAutoOpen = -1;

namespace {

constexpr DWORD kPanelBluetoothMusic = 0x40002;
constexpr DWORD kPanelCarPlay = 0xEFFFF;
// These numbers index m_sourceAvailable and are also the case values in OpenSourceByIndex, so both
// must change together.
constexpr int kSourceIPod = 6;
constexpr int kSourceBluetooth = 11;
constexpr int kSourceCarPlay = 16;
constexpr int kSourceAndroidAuto = 21;
constexpr DWORD kArrivalStartMs = 10000;
constexpr DWORD kRemovalStartMs = 15000;
constexpr DWORD kPowerQuietMs = 5000;
constexpr UINT kStorageSettleMs = 3000;

// A null name matches nothing, so the storage handlers need no check of their own.
bool Has(LPCWSTR name, const char16_t* part) {
    return name && wcsstr16(name, part) != nullptr;
}

// The CarPlay adapter's switch of the MAC-entry mode (0: only the MAC page may be shown).
void SetMacValidOf(CGUI_Quorel* gui, BOOL valid) {
    if (gui) gui->m_bMacValid = valid ? 1 : 0;
}

// The device-connect page's kind of a device name; -1 for a name it does not know.
int DeviceKind(LPCWSTR name) {
    // The first match wins. A disk name outside the listed ones, such as DSK1, gives -1 and opens
    // no connect page, though it still starts the settle timer.
    if (Has(name, u"DSK8")) return 3;
    if (Has(name, u"FRD1")) return 9;
    if (Has(name, u"DSK9")) return 2;
    if (Has(name, u"DSK2")) return 1;
    if (Has(name, u"DSK3")) return 7;
    if (Has(name, u"ZRV")) return 4;
    if (Has(name, u"VSA")) return 5;
    return -1;
}

} // namespace

// A phone call takes precedence and uses the Bluetooth volume, even in reverse. Otherwise reverse
// caps the media volume at 7: 15 becomes 7, 4 stays 4. The name only goes into the log line.
int CGUI_Quorel::SourceTargetVolume(const WCHAR* name) {
    if (m_bPhoneCallActive) return static_cast<int>(GetSettingWord(dwVolBluetooth));
    int media = static_cast<int>(GetSettingWord(dwVolMedia));
    if (m_bOnReverseMode) {
        media = std::min(media, 7);
        DebugPrintf(u"MSG:[%s]: m_bOnReverseMode=%d, SetMainVolumeTarget=%d \r\n", name, m_bOnReverseMode,
                    media);
    }
    return media;
}

// The value 255 is never switched to; as the current source it marks the first switch. Non-zero
// flags force the switch even when the source is already current. The result is 1 only if a switch
// took place, but the switch time and the record for the home page are updated either way.
LRESULT CGUI_Quorel::OnSwitchAudioSRC(WPARAM wParam, LPARAM lParam) {
    const DWORD code = static_cast<DWORD>(wParam);
    const DWORD flags = static_cast<DWORD>(lParam);
    m_dwLastSourceSwitchTime = GetTickCount();
    LRESULT result = 0;
    if (m_ePowerState == POWER_STATE_ON && m_pAudioCodec && code != 255 &&
        (flags != 0 || code != m_dwCurAudioSRC)) {
        const bool first = m_dwCurAudioSRC == 255;
        if (m_pCommander) {
            // Only the first switch is bracketed by _ARM_SRC_SWITCHING 1 and 0, so the closing 0
            // has to stay after the bus request.
            if (first) m_pCommander->SendValue(_ARM_SRC_SWITCHING, 1, FALSE);
            m_pCommander->SendValue(_ARM_AUDIO_SRC, code, TRUE);
        }
        // The volume goes to 0 before the new bus is requested, so the sources change over at zero
        // volume; the target for afterwards is set as the default only.
        m_pAudioCodec->SetMainVolume(0, 1);
        m_pAudioCodec->SetDefaultMainVolume(SourceTargetVolume(u"CGUI_Quorel::OnSwitchAudioSRC"), 0);
        m_iTargetVolume = m_pAudioCodec->GetMainVolume();
        // Bits 8 to 23 of the flags carry the fade time. Flags of 0x1F400 give 500, so 900 is
        // passed on; flags below 0x100 give just the 400.
        const int fade = static_cast<int>((flags >> 8) & 0xFFFF);
        m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, fade + 400, 5);
        // During a traffic announcement the tuner keeps the bus and the radio page is opened, yet
        // m_dwCurAudioSRC below still records the source that was asked for.
        if (m_bTrafficAnnouncement) {
            m_pAudioCodec->RequestAudioBus(AUDIO_BUS_TUNER, 0);
            SwitchPage(UI_CLASS_RADIO, 0, 0, 0, nullptr, 0);
        } else {
            m_pAudioCodec->RequestAudioBus(static_cast<int>(code), 0);
        }
        m_dwCurAudioSRC = code;
        if (first && m_pCommander) m_pCommander->SendValue(_ARM_SRC_SWITCHING, 0, FALSE);
        result = 1;
    }
    DWORD record[3] = {m_dwCurAudioSRC == AUDIO_BUS_TV ? 1u : 0u, 0, 0};
    ForwardToHome(69, 0, 12, record);
    return result;
}

// Records the chosen source in the settings and tells the panels. An id that is not an audio
// source panel is refused with 0 and changes nothing.
LRESULT CGUI_Quorel::OnSwitchMediaClassSRC(WPARAM wParam, LPARAM lParam) {
    const DWORD id = static_cast<DWORD>(wParam);
    if (!IsAudioSourcePanel(id)) return 0;
    DebugPrintf(u"MSG:[%s]: wParam:%X lParam:%X, idCurSRC:%X idPreSRC:%X\r\n",
                u"CGUI_Quorel::OnSwitchMediaClassSRC", static_cast<unsigned>(id),
                static_cast<unsigned>(lParam), static_cast<unsigned>(GetSettingWord(idCurSRC)),
                static_cast<unsigned>(GetSettingWord(idPreSRC)));
    // A source chosen now cancels the one start-up was still waiting for; otherwise that one would
    // take over when its device appeared.
    g_idPendingAutoOpen = -1;
    // The old source must be copied before idCurSRC is overwritten. All settings are written
    // before the panels are told, so a panel that reads them in OnSRCChanged gets the new source.
    SetSettingWord(idPreSRC, GetSettingWord(idCurSRC));
    m_idCurMediaSRC = id;
    SetSettingWord(idCurSRC, id);
    SetSettingWord(idCurSRCPara, static_cast<DWORD>(lParam));
    ForEachPanel([id](CPanelGL* p) { p->OnSRCChanged(id); });
    // For CarPlay the media bar is filled here with a fixed artist text and an empty title, and
    // marked as playing.
    if (GET_PANEL_CLASS_ID(id) == UI_CLASS_CARPLAY && m_pBarMedia) {
        m_pBarMedia->m_iKind = 6;
        m_pBarMedia->m_strTitle = CWString(u"");
        m_pBarMedia->m_strArtist = CWString(u"CarPlay");
        m_pBarMedia->m_bPlaying = 1;
        m_pBarMedia->m_bDirty = 1;
    }
    return 1;
}

// core/GUI_QuorelMedia.cpp
void MediaSourceAvailable(CGUI_Quorel* gui, int index, int value);

// An index outside the table is not stored, but it is still passed on to the controllers and the
// home page. Panels that do not exist, or are of another type, are skipped through the null result
// of dynamic_cast.
LRESULT CGUI_Quorel::OnAvailableSourceChanged(WPARAM wParam, LPARAM lParam) {
    const int index = static_cast<int>(wParam);
    const DWORD value = static_cast<DWORD>(lParam);
    if (index >= 0 && index < kSourceCount) {
        m_sourceAvailable[index] = value;
        if (index == kSourceAndroidAuto) m_bAndroidAutoConnected = value ? 1 : 0;
    }
    // The iPod and picture controllers take the table with their own pages.
    MediaSourceAvailable(this, index, static_cast<int>(value));
    if (auto* ipod = dynamic_cast<CPaneliPodWrapper*>(FindPanel(MAKE_PANEL_ID(UI_CLASS_IPOD, PANEL_PAGE_WRAPPER))))
        ipod->SetSourceAvailable(index, static_cast<intptr_t>(value));
    if (auto* home = dynamic_cast<CPanelHome*>(FindPanel(PANEL_ID_HOME)))
        home->OnAvailableSourceChanged(index, static_cast<int>(value));
    // Start-up may have wanted Bluetooth or iPod before it was there. Only the matching index
    // opens it: with Bluetooth music pending, index 11 does and index 6 does not. Before the
    // modules are loaded the id moves to g_idPendingAutoSource instead. Either way the pending id
    // is cleared, so a later reconnection does not switch pages again.
    if (value && g_idPendingAutoOpen != -1) {
        const DWORD pending = static_cast<DWORD>(g_idPendingAutoOpen);
        const DWORD cls = GET_PANEL_CLASS_ID(pending);
        if ((index == kSourceBluetooth && cls == UI_CLASS_BLUETOOTH) ||
            (index == kSourceIPod && cls == UI_CLASS_IPOD)) {
            if (m_bModulesLoaded) {
                DebugPrintf(u"==>[%s] Auto switch source to 0x%x after ACC on.\r\n",
                            u"CGUI_Quorel::OnAvailableSourceChanged", static_cast<unsigned>(pending));
                SwitchPage(static_cast<int>(cls), static_cast<int>(GET_PANEL_PAGE_ID(pending)), 1, 0, nullptr,
                           0);
            } else {
                g_idPendingAutoSource = static_cast<int>(pending);
            }
            g_idPendingAutoOpen = -1;
        }
    }
    return 0;
}

// The index is a position in m_sourceAvailable. Any index without a case of its own, 0 included,
// opens the radio.
void CGUI_Quorel::OpenSourceByIndex(int index) {
    switch (index) {
    case 2:
        SwitchPage(UI_CLASS_DISK, -1, 1, 2, nullptr, 0);
        break;
    case 6:
        SwitchPage(UI_CLASS_IPOD, 0, 1, 0, nullptr, 0);
        break;
    case 7:
        SwitchPage(UI_CLASS_AUX, -1, 1, 0, nullptr, 0);
        break;
    // Both indexes share one media page; the index passed as the parameter tells them apart.
    case 8:
    case 9:
        SwitchPage(UI_CLASS_MEDIA, 0, 1, index, nullptr, 0);
        break;
    // Bluetooth needs more than its page: the music source is selected and the media player gets a
    // command with the same index, 11.
    case 11:
        SwitchPage(UI_CLASS_BLUETOOTH, 2, 1, 0, nullptr, 0);
        SwitchMediaClassSRC(kPanelBluetoothMusic, 0);
        SendMediaPlayerCommand(2, 11);
        break;
    case 16:
        SwitchPage(UI_CLASS_CARPLAY, -1, 1, 0, nullptr, 0);
        break;
    case 17:
        SwitchPage(UI_CLASS_NUBREL, -1, 1, 0, nullptr, 0);
        break;
    case 18:
        PostMessage(m_hUIWnd, WM_SOURCE_CYCLED, 0, 0);
        SwitchPage(UI_CLASS_TV, -1, 1, 0, nullptr, 0);
        break;
    case 19:
        SwitchPage(UI_CLASS_DAB, 0, 1, 0, nullptr, 0);
        break;
    case 21:
        SwitchPage(UI_CLASS_ANDROID_AUTO, -1, 1, 0, nullptr, 0);
        break;
    case 22:
        SwitchPage(UI_CLASS_FERRIMO, -1, 1, 0, nullptr, 0);
        break;
    default:
        SwitchPage(UI_CLASS_RADIO, 0, 1, 0, nullptr, 0);
        break;
    }
}

// The search runs from the entry after the last one to the end of the table, then from 0 up to the
// entry before the last one. With 6, 8 and 11 available and 8 last, the key gives 11, then 6, then
// 8. If the last source is the only one available, nothing happens.
void CGUI_Quorel::NextSource() {
    if (!m_pConfig || !m_bManualPowerOn || m_bPowerOperationRunning) return;
    int found = -1;
    for (int i = m_iLastCycledSource + 1; i < kSourceCount && found < 0; ++i)
        if (m_sourceAvailable[i]) found = i;
    for (int i = 0; i < m_iLastCycledSource && found < 0; ++i)
        if (m_sourceAvailable[i]) found = i;
    if (found < 0) return;
    m_iLastCycledSource = found;
    OpenSourceByIndex(found);
}

// Reopens the source stored in idCurSRC, both at start and when reverse gear ends after a start in
// reverse. It brings up the codec if needed, picks a page, enters its panel, switches to it and
// then sets the volume.
void CGUI_Quorel::AutoOpenSRC() {
    const DWORD cur = GetSettingWord(idCurSRC);
    DebugPrintf(u"MSG:[CGUI_Quorel::AutoOpenSRC]: Switch to open SRC: 0x%x,para:0x%x............%d\r\n",
                static_cast<unsigned>(cur), static_cast<unsigned>(GetSettingWord(idCurSRCPara)),
                static_cast<int>(GetTickCount()));
    // A codec that is already running keeps its state. Otherwise mute and main volume 0 come
    // before MuteAMP(0), and the media level follows only at the end, after the page has been
    // opened.
    if (m_pAudioCodec && !m_pAudioCodec->IsInitialized()) {
        DebugPrintf(u"MSG:[%s]: => IniCodec \r\n", u"CGUI_Quorel::AutoOpenSRC");
        m_pAudioCodec->IniCodec();
        m_pAudioCodec->SetMute(1);
        m_pAudioCodec->SetMainVolume(0, 1);
        m_pAudioCodec->SetAltVolume(static_cast<int>(GetSettingWord(dwVolGPS)), 1);
        m_pAudioCodec->MuteAMP(0);
    }
    const DWORD cls = GET_PANEL_CLASS_ID(cur);
    // Home is the fallback; a case replaces it only when its source can be opened.
    DWORD page = PANEL_ID_HOME;
    switch (cls) {
    case UI_CLASS_BLUETOOTH:
        // If Bluetooth is not available yet, home opens and the page is remembered for
        // OnAvailableSourceChanged. The iPod case works the same way, while CarPlay and Android
        // Auto are not remembered.
        if (m_sourceAvailable[kSourceBluetooth])
            page = kPanelBluetoothMusic;
        else
            g_idPendingAutoOpen = static_cast<int>(kPanelBluetoothMusic);
        break;
    case UI_CLASS_MHL:
    case UI_CLASS_VELSOR:
    case UI_CLASS_FERRIMO:
    case UI_CLASS_NUBREL:
        DebugPrintf(
            u"MSG:[CGUI_Quorel::AutoOpenSRC]: invalid open source, switch to home page!!! idclass[%d]\r\n",
            static_cast<int>(cls));
        break;
    case UI_CLASS_IPOD:
        if (m_sourceAvailable[kSourceIPod])
            page = PANEL_ID_IPOD_MAIN;
        else
            g_idPendingAutoOpen = static_cast<int>(PANEL_ID_IPOD_MAIN);
        break;
    case UI_CLASS_CARPLAY:
        if (m_bCarPlayConnected) page = kPanelCarPlay;
        break;
    case UI_CLASS_ANDROID_AUTO:
        if (m_bAndroidAutoConnected) page = PANEL_ID_ANDROID_AUTO;
        break;
    // Every other class opens at its page 0, whatever page was last used.
    default:
        DebugPrintf(u"MSG:[CGUI_Quorel::AutoOpenSRC]: open source, idclass[%d]\r\n", static_cast<int>(cls));
        page = MAKE_PANEL_ID(cls, 0);
        break;
    }
    if (!CreatePanel(page)) page = PANEL_ID_HOME;
    CPanelGL* panel = FindPanel(page);
    // A page without a panel of its own is handled by the wrapper panel of its class.
    if (!panel) panel = FindPanel(MAKE_PANEL_ID(GET_PANEL_CLASS_ID(page), PANEL_PAGE_WRAPPER));
    if (panel) {
        // The enter parameter is read after OnEnterPanel, so a value the panel sets while entering
        // is the one stored with the source.
        panel->OnEnterPanel(0, 0, nullptr);
        if (IsAudioSourcePanel(page)) SwitchMediaClassSRC(page, panel->GetEnterParam());
        if (IsDirectSourcePanel(page)) OnMuteMsg(0x0100002B, 0x10190);
        SetSettingWord(idCurPanel, page);
    }
    const DWORD pageId = GET_PANEL_PAGE_ID(page);
    // The wrapper page goes to SwitchPage as -1, the same value OpenSourceByIndex passes for
    // CarPlay.
    SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(page)),
               pageId == PANEL_PAGE_WRAPPER ? -1 : static_cast<int>(pageId), 0, 0, nullptr, 0);
    if (m_pAudioCodec && m_pAudioCodec->IsInitialized()) {
        m_pAudioCodec->SetDefaultMainVolume(static_cast<int>(GetSettingWord(dwVolMedia)), 0);
        m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 500, 50);
    }
    SetTimer(m_hUIWnd, TIMER_LOAD_MODULES, 2000, nullptr);
    // The last source is open again: the start is over.
    if (!m_bStartupDone) {
        // Set once; a later call keeps the first time. Until then OnStorageArrived and
        // OnStorageRemoved do not open the device-connect page.
        m_bStartupDone = 1;
        m_dwStartupDoneTime = GetTickCount();
    }
}

// Each disk arrival or removal restarts the same timer, so the 3 seconds count from the last
// event, and m_iStorageSettleCode holds that event: 5 for arrival, 1 for removal.
void CGUI_Quorel::OnStorageArrived(LPCWSTR name) {
    if (Has(name, u"DSK")) {
        m_iStorageSettleCode = 5;
        SetTimer(m_hUIWnd, TIMER_STORAGE_SETTLE, kStorageSettleMs, nullptr);
    }
    // During a call nothing beyond the settle timer happens, so no page covers the call.
    if (m_bPhoneCallActive) return;
    if (Has(name, u"ZRV")) {
        OnAvailableSourceChanged(kSourceIPod, 1);
        m_bIPodTransport = 1;
        BOOL present = 1;
        ForwardToHome(70, 0, 16, &present);
    }
    const DWORD now = GetTickCount();
    // Devices already plugged in are reported around start and power changes, and must not open
    // the connect page. An arrival 8 seconds after the start is ignored, one after 12 seconds
    // passes if the power state has been steady for 5. The unsigned differences stay right when
    // the tick count wraps.
    if (m_ePowerState != POWER_STATE_ON || !m_bStartupDone || now - m_dwStartTime < kArrivalStartMs ||
        now - m_dwPowerStateTime < kPowerQuietMs)
        return;
    const int kind = DeviceKind(name);
    if (kind == 9) DebugPrintf(u"########### SwitchPage DEV_FERRIMO ################\r\n");
    if (kind < 0) {
        m_strArrivedDevice = CWString();
        return;
    }
    m_strArrivedDevice = CWString(name);
    m_iArrivedDeviceKind = kind;
    // The added 0x10000 marks an arrival; removal passes the plain kind. DSK9 gives 0x10002 here
    // and 2 there.
    SwitchPage(UI_CLASS_DEV_CONNECT, 0, 0, kind + 0x10000, nullptr, 0);
}

// Unlike arrival, removal is handled during a call too, and its quiet time after start is 15
// seconds instead of 10.
void CGUI_Quorel::OnStorageRemoved(LPCWSTR name) {
    if (Has(name, u"DSK")) {
        m_iStorageSettleCode = 1;
        SetTimer(m_hUIWnd, TIMER_STORAGE_SETTLE, kStorageSettleMs, nullptr);
    }
    if (Has(name, u"ZRV")) {
        OnAvailableSourceChanged(kSourceIPod, 0);
        m_bIPodTransport = 0;
        BOOL present = 0;
        ForwardToHome(70, 0, 16, &present);
    }
    // The panels are told before the time checks, because those hold back only the connect page; a
    // panel using the device must learn of its loss at any time.
    ForEachPanel([name](CPanelGL* p) { p->OnDeviceRemovedReady(name); });
    const DWORD now = GetTickCount();
    if (m_ePowerState != POWER_STATE_ON || !m_bStartupDone || now - m_dwStartTime < kRemovalStartMs ||
        now - m_dwPowerStateTime < kPowerQuietMs)
        return;
    const int kind = DeviceKind(name);
    if (kind < 0) {
        m_strArrivedDevice = CWString();
        return;
    }
    m_strArrivedDevice = CWString(name);
    m_iArrivedDeviceKind = kind;
    SwitchPage(UI_CLASS_DEV_CONNECT, 0, 0, kind, nullptr, 0);
}

DWORD CGUI_Quorel::GetCurrentAudioSRC() {
    return m_dwCurAudioSRC;
}

// Only the media and Bluetooth classes have a play state, taken from the media bar and 0 without
// one. Every other source counts as playing.
BOOL CGUI_Quorel::GetSrcPlayingStatus() {
    const DWORD cls = GET_PANEL_CLASS_ID(GetSettingWord(idCurSRC));
    if (cls == UI_CLASS_MEDIA || cls == UI_CLASS_BLUETOOTH) return m_pBarMedia ? m_pBarMedia->m_bPlaying : 0;
    return 1;
}

// The timer would repeat, so it is stopped first, and an initialized adapter is left alone. The
// power state is handed over before Init and the reverse mode after it. Through SetMacValidOf the
// adapter can make RenderFrame show nothing but the MAC page.
void CGUI_Quorel::OnTimerStartCarPlay() {
    KillTimer(m_hUIWnd, TIMER_START_CARPLAY);
    CCarplayAdapter* adapter = CCarplayAdapter::GetInstance();
    if (!adapter || adapter->IsInitialized()) return;
    DebugPrintf(u".....start CarPlay service.... \r\n");
    adapter->SetPowerState(m_ePowerState);
    adapter->Init(m_pSkin, m_hUIWnd, &SetMacValidOf, this);
    adapter->SetReverseMode(m_bOnReverseMode);
}
