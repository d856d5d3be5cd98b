// The UI window's procedure: every private message, timer, touch and paint of the program.
#include <cstring>

#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "platform/WindowBus.h"

// Set by WM_LBUTTONDOWN and cleared by WM_LBUTTONUP. WM_MOUSEMOVE reaches the GUI object only
// while it is 1, so movement without a press is dropped. It is kept up to date even while g_pGUI
// is null.
int g_iTouchDown = 0;
// The record that OnTouchNotify reads. It is static storage rather than the sender's buffer, and
// the next WM_TOUCH_NOTIFY overwrites it, so a handler that needs older packets has to keep its
// own copy.
BYTE g_touchCopy[TOUCH_SHARE_MEM_SIZE];

namespace {

using Handler = LRESULT (CGUI_Quorel::*)(WPARAM, LPARAM);

// One dispatch rule. The table is scanned from the top and the first row with a matching msg ends
// the search, so a second row for the same message would not run.
struct MessageRow {
    UINT msg;
    Handler handler;
    bool result; // the handler's result goes back to the sender
};

// Private messages with a plain handler; the rest is in UIWndProc itself.
const MessageRow kMessages[] = {
    {WM_SPEECH_NOTIFY, &CGUI_Quorel::OnSpeechNotify, false},
    {WM_MHL_NOTIFY, &CGUI_Quorel::OnMHLNotify, false},
    {WM_CARPLAY_ARRIVED, &CGUI_Quorel::OnCarPlayArrived, false},
    {WM_CARPLAY_REMOVED, &CGUI_Quorel::OnCarPlayRemove, false},
    {WM_SR_NOTIFY, &CGUI_Quorel::OnSRMsg, false},
    {WM_USB_HUB_ATTACHED, &CGUI_Quorel::OnUSBHubAttached, false},
    {WM_SETTING_NOTIFY_A, &CGUI_Quorel::OnSettingNotifyA, false},
    {WM_SETTING_NOTIFY_B, &CGUI_Quorel::OnSettingNotifyB, false},
    {WM_SWITCH_PAGE, &CGUI_Quorel::OnSwitchPageMsg, true},
    {WM_SET_NAVI_PATH, &CGUI_Quorel::OnSetNaviPath, false},
    {WM_PARKING_BRAKE, &CGUI_Quorel::OnParkingBrakeMsg, false},
    {WM_MCU_CMD, &CGUI_Quorel::OnMCUCmd, false},
    {WM_SHOW_MESSAGE_BOX, &CGUI_Quorel::OnShowMessageBox, false},
    {WM_SHOW_EXPLORER, &CGUI_Quorel::OnShowExplorer, false},
    {WM_SHOW_KEYBOARD, &CGUI_Quorel::OnShowKeyboard, false},
    {WM_BT_EVENT, &CGUI_Quorel::OnBTEventMsg, false},
    {WM_IPOD_EVENT, &CGUI_Quorel::OnIPodEventMsg, false},
    {WM_PANEL_CHANGE_A, &CGUI_Quorel::OnPanelChangeMsgA, false},
    {WM_PANEL_CHANGE_B, &CGUI_Quorel::OnPanelChangeMsgB, true}, // a sender learns whether the page is shown
    {WM_SETTING_NOTIFY_C, &CGUI_Quorel::OnSettingNotifyC, false},
    {WM_SETTING_NOTIFY_D, &CGUI_Quorel::OnSettingNotifyD, false},
    {WM_POWER_OPERATION, &CGUI_Quorel::OnPowerOperation, false},
    {WM_MCU_CAN_DATA, &CGUI_Quorel::OnMCUCanData, false},
    {WM_PHONE_CALL_STATE, &CGUI_Quorel::OnPhoneCallStateMsg, false},
    {WM_MUTE_MSG, &CGUI_Quorel::OnMuteMsg, false},
    {WM_CAN_KEY, &CGUI_Quorel::OnCANKeyMsg, false},
    {WM_HOME_NOTIFY, &CGUI_Quorel::OnHomeNotify, false},
    {WM_SOURCE_AVAILABLE, &CGUI_Quorel::OnAvailableSourceChanged, false},
    {WM_VEHICLE_SOURCE_INFO, &CGUI_Quorel::OnVehicleSourceInfo, false},
    {WM_VEHICLE_RADIO_INFO, &CGUI_Quorel::OnVehicleRadioInfo, false},
    {WM_VEHICLE_TRACK_INFO, &CGUI_Quorel::OnVehicleTrackInfo, false},
    {WM_VEHICLE_INFO_D, &CGUI_Quorel::OnVehicleInfoD, false},
    {WM_MCU_UPDATE_STATE, &CGUI_Quorel::OnMCUUpdateState, false},
    {WM_MCU_UPDATE_ACK, &CGUI_Quorel::OnMCUUpdateAck, false},
    {WM_NATIVE_NAVI, &CGUI_Quorel::OnNativeNaviMsg, false},
    {WM_MUTE_MSG_B, &CGUI_Quorel::OnMuteMsg, false},
    {WM_SPEECH_ENABLE, &CGUI_Quorel::OnSpeechEnableMsg, false},
    {WM_HOME_VEHICLE_NOTIFY, &CGUI_Quorel::OnHomeVehicleNotify, false},
    {WM_SPEED_VOLUME, &CGUI_Quorel::OnSpeedVolume, false},
    {WM_PRE_POWER_STATE, &CGUI_Quorel::OnSystemPrePowerState, false},
    {WM_SMARTBAR_CMD, &CGUI_Quorel::OnSmartBarCmd, false},
    {WM_SMARTBAR_SHOWN, &CGUI_Quorel::OnSmartBarShown, false},
    {WM_BT_STATUS, &CGUI_Quorel::OnBTStatusMsg, false},
    {WM_PLAY_RING, &CGUI_Quorel::OnPlayRing, false},
    {WM_PLAY_SOUND_EFFECT, &CGUI_Quorel::OnPlaySoundEffect, true},
    {WM_MEDIA_PLAYER_CMD, &CGUI_Quorel::OnMediaPlayerCommand, false},
    {WM_BLUETOOTH_CMD, &CGUI_Quorel::OnBluetoothCommand, false},
    {WM_IMAGE_PLAYER_CMD, &CGUI_Quorel::OnImagePlayerCommand, true},
    {WM_RADIO_CMD, &CGUI_Quorel::OnRadioCommand, false},
    {WM_SWITCH_AUDIO_SRC, &CGUI_Quorel::OnSwitchAudioSRC, true},
    {WM_VOLUME_SETTING, &CGUI_Quorel::OnVolumeSetting, true},
    {WM_SWITCH_MEDIA_CLASS_SRC, &CGUI_Quorel::OnSwitchMediaClassSRC, true},
    {WM_IPOD_CMD, &CGUI_Quorel::OnIPodCommand, false},
    {WM_CARPLAY_MSG, &CGUI_Quorel::OnCarPlayMsg, false},
    {WM_RDS_TA_STATE, &CGUI_Quorel::OnRdsTAState, false},
    {WM_AUDIO_PARAM_CHANGED, &CGUI_Quorel::OnAudioParamChanged, false},
    {WM_FACTORY_CMD, &CGUI_Quorel::OnFactoryCmd, false},
    {WM_SHOW_PASSWORD_BOX, &CGUI_Quorel::OnShowPasswordBox, false},
    {WM_PASSWORD_NOTIFY, &CGUI_Quorel::OnPasswordNotify, false},
    {WM_RADIO_NOTIFY, &CGUI_Quorel::OnRadioNotify, false},
    {WM_SETTING_NOTIFY_E, &CGUI_Quorel::OnSettingNotifyE, false},
    {WM_KEY, &CGUI_Quorel::OnKey, false},
    {WM_QUICK_EQ, &CGUI_Quorel::QuickEnterEQSetting, false},
    {WM_CARPLAY_SETTING, &CGUI_Quorel::OnCarPlaySetting, false},
    {WM_ANDROID_AUTO_MSG, &CGUI_Quorel::OnAndroidAutoMsg, false},
    {WM_AAP_AUTO_LAUNCH, &CGUI_Quorel::OnAAPAutoLaunch, false},
    {WM_TOUCH_KEY_VOLUME, &CGUI_Quorel::OnTouchKeyVolume, false},
    {WM_NAVI_UPDATE_TEXT, &CGUI_Quorel::OnNaviUpdateText, false},
    {WM_RETURN_PREV_PANEL, &CGUI_Quorel::OnReturnPrevPanelMsg, false},
};

// Messages of the table that reach no handler (they still return 0, never DefWindowProc).
bool IsSilent(UINT msg) {
    // WM_GESTURE_NOTIFY is dropped here although the notification thread sends it; gestures reach
    // OnGesture through the separate WM_GESTURE message. The reserved range includes both of its
    // ends.
    return msg == WM_GESTURE_NOTIFY || msg == WM_MSG_8912 || msg == WM_MCU_DATA_7C || msg == WM_VEHICLE_NOTIFY_NOP ||
           (msg >= WM_RESERVED_FIRST && msg <= WM_RESERVED_LAST) || msg == WM_RESERVED_896E ||
           msg == WM_RESERVED_8970;
}

using TimerHandler = void (CGUI_Quorel::*)();
// Timer handlers take no arguments, so one that serves several timers could not tell from the call
// which id fired.
struct TimerRow {
    UINT_PTR id;
    TimerHandler handler;
};
// An id without a row is ignored. Unlike the message table, the scan does not stop at a match, so
// two rows with the same id would both run, in table order.
const TimerRow kTimers[] = {
    {TIMER_CARPLAY_113, &CGUI_Quorel::OnTimerCarPlay113},
    {TIMER_DAY_NIGHT_THEME, &CGUI_Quorel::OnUpdateDayNightTheme},
    {TIMER_REQUEST_CARPLAY_SCREEN, &CGUI_Quorel::AutoRequestCarPlayScreen},
    {TIMER_START_CARPLAY, &CGUI_Quorel::OnTimerStartCarPlay},
    {TIMER_CARPLAY_127, &CGUI_Quorel::OnTimerCarPlay127},
    {TIMER_SWITCH_CARPLAY_SCREEN, &CGUI_Quorel::AutoSwitchCarPlayScreen},
    {TIMER_CARPLAY_129, &CGUI_Quorel::OnTimerCarPlay129},
    {TIMER_SPEECH_END, &CGUI_Quorel::OnSpeechTerminate},
    {TIMER_AUTO_OPEN_SRC, &CGUI_Quorel::OnAutoOpenSrc},
    {TIMER_LOAD_MODULES, &CGUI_Quorel::OnLoadModules},
    {TIMER_VEHICLE_INFO, &CGUI_Quorel::OnTimerVehicleInfo},
    {TIMER_VOLUME_FADE, &CGUI_Quorel::OnTimerVolumeFade},
    {TIMER_STORAGE_SETTLE, &CGUI_Quorel::OnTimerStorageSettle},
    {TIMER_REVERSE_SIGNAL, &CGUI_Quorel::OnTimerReverseSignal},
    {TIMER_137, &CGUI_Quorel::OnTimer137},
    {TIMER_RADIO_MAIN, &CGUI_Quorel::OnTimerRadioMain},
    {TIMER_RADIO_TA_MONITOR, &CGUI_Quorel::OnTimerRadioTA},
    {TIMER_REARVIEW_PRE_DONE, &CGUI_Quorel::OnRearViewPreDoneTimerProc},
    {TIMER_REARVIEW_DONE, &CGUI_Quorel::OnRearViewDoneTimerProc},
    {TIMER_CODEC_POLL, &CGUI_Quorel::OnTimerCodecPoll},
    {TIMER_POWER_OP_READY, &CGUI_Quorel::OnSystemPowerOperationReady},
    {TIMER_RELEASE_SPEECH, &CGUI_Quorel::OnTimerReleaseSpeech},
    {TIMER_MUTE_CHECK, &CGUI_Quorel::OnTimerMuteStatusAutoCheck},
    {TIMER_SMARTBAR_HIDE, &CGUI_Quorel::OnTimerSmartBarHide},
};

// Unpacks a mouse position: x from the low word, y from the high word. For example, lParam
// 0x00640032 gives x = 50 and y = 100. The words are read as unsigned, so each coordinate lies
// between 0 and 65535.
POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
}

// Private message rows handled here rather than through the plain table. Returns false when msg
// is not one of them.
bool Special(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Used without a null test because UIWndProc has already returned when g_pGUI is null. The
    // result starts at 0, so the cases that only act, such as WM_MCU_KEY, answer 0 to the sender.
    CGUI_Quorel* gui = g_pGUI;
    *result = 0;
    switch (msg) {
    case WM_TOUCH_NOTIFY:
        // The driver may rewrite the shared record at any time: the handler reads a copy, the one
        // the notification thread took when the event came (lParam) or else one taken now.
        if (lParam)
            std::memcpy(g_touchCopy, reinterpret_cast<const void*>(lParam), TOUCH_SHARE_MEM_SIZE);
        else if (g_pTouchView)
            std::memcpy(g_touchCopy, g_pTouchView, TOUCH_SHARE_MEM_SIZE);
        // The handler gets the address of the static copy, not the lParam that came in. The
        // incoming pointer refers to a buffer on the notification thread's stack, which that
        // thread reuses for the next packet once its SendMessage returns.
        gui->OnTouchNotify(wParam, reinterpret_cast<LPARAM>(g_touchCopy));
        return true;
    case WM_MSG_REARVIEW:
        DebugPrintf(u"WM_MSG_REARVIEW: wParam:%x\r\n", static_cast<unsigned>(wParam));
        gui->OnRearViewRequest(wParam, lParam);
        return true;
    case WM_COLOR_SIGNAL_CHANGE:
        DebugPrintf(u"The Current colorsignal is :%d\r\n", static_cast<int>(wParam));
        gui->OnColorSignalChange(wParam, lParam);
        return true;
    case WM_MCU_KEY: gui->OnKeyIdEvent(static_cast<DWORD>(wParam)); return true;
    // This and the four cases below are queries: they take no input and hand a value back through
    // result. A sender in another thread thus gets its answer from the UI thread instead of
    // reading the GUI object itself.
    case WM_GET_AUDIO_SRC: *result = static_cast<LRESULT>(gui->GetCurrentAudioSRC()); return true;
    case WM_GET_SRC_PLAYING: *result = gui->GetSrcPlayingStatus(); return true;
    case WM_GET_MUTE_STATE: *result = gui->IsAudioMuted(); return true;
    case WM_GET_MANUAL_MUTE: *result = gui->IsManualMute(); return true;
    case WM_GET_REVERSE_MODE: *result = gui->IsReverseMode(); return true;
    default: return false;
    }
}

// Decides whether a message belongs to the program or goes to DefWindowProc. It does not touch
// g_pGUI, so private messages are recognised before the GUI object exists and after it is deleted.
bool IsPrivate(UINT msg) {
    if (IsSilent(msg)) return true;
    // These cases must match those in Special. A message added only there would be passed to
    // DefWindowProc before Special is asked.
    switch (msg) {
    case WM_TOUCH_NOTIFY:
    case WM_MSG_REARVIEW:
    case WM_COLOR_SIGNAL_CHANGE:
    case WM_MCU_KEY:
    case WM_GET_AUDIO_SRC:
    case WM_GET_SRC_PLAYING:
    case WM_GET_MUTE_STATE:
    case WM_GET_MANUAL_MUTE:
    case WM_GET_REVERSE_MODE: return true;
    default: break;
    }
    // Rows of the table need no second entry here: adding one to kMessages is enough for it to be
    // recognised.
    for (const MessageRow& r : kMessages)
        if (r.msg == msg) return true;
    return false;
}

} // namespace

// Window messages are settled in the switch; what is left passes IsPrivate, the test for a missing
// GUI object or a silent message, Special and finally the table. The window is created before
// g_pGUI is set and messages can still come after it is cleared, which is why the branches that
// use the object test it first.
LRESULT UIWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Returning 0 from WM_CREATE lets the creation of the window go on; -1 would cancel it.
    case WM_CREATE:
    case WM_SETCURSOR:
    case WM_COMMAND: return 0;
    // Ends the loop in WinMain: the quit message makes GetMessage return 0, and its wParam of 0
    // becomes the exit code of the process.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without a GUI object because they mark the area as
        // painted. If they were skipped, WM_PAINT would be delivered again and again.
        BeginPaint(hWnd, &ps);
        if (g_pGUI) g_pGUI->RenderFrame();
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_COPYDATA: {
        DebugPrintf(u"UIWndProc WM_COPYDATA - : %d \r\n", static_cast<int>(lParam));
        // The navigation-update path comes only this way: its text inside the message.
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // dwData carries the message number to tell this payload from others. The same number sent
        // as a plain message takes the table row to OnNaviUpdateText instead. The copied data is
        // valid only during this call, so the handler must not keep the pointer.
        if (cds && cds->dwData == WM_NAVI_UPDATE_TEXT && g_pGUI)
            return g_pGUI->OnNaviUpdateCopyData(cds->lpData, cds->cbData, plat::GetBusSenderPid());
        return 0;
    }
    case WM_LBUTTONDOWN:
        g_iTouchDown = 1;
        if (g_pGUI) g_pGUI->OnTouchDown(PointOf(lParam));
        return 0;
    case WM_MOUSEMOVE:
        if (g_iTouchDown == 1 && g_pGUI) g_pGUI->OnTouchMove(PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        g_iTouchDown = 0;
        if (g_pGUI) g_pGUI->OnTouchUp(PointOf(lParam));
        return 0;
    case WM_GESTURE:
        if (g_pGUI) g_pGUI->OnGesture(wParam, lParam);
        return 0;
    case WM_TIMER:
        // For example, a wParam of TIMER_MUTE_CHECK runs OnTimerMuteStatusAutoCheck. The object is
        // tested once, before the scan.
        if (g_pGUI)
            for (const TimerRow& r : kTimers)
                if (r.id == wParam) (g_pGUI->*r.handler)();
        return 0;
    default: break;
    }
    // Must come before the test of g_pGUI: system messages need their default handling during
    // window creation too, when there is no GUI object yet.
    if (!IsPrivate(message)) return DefWindowProc(hWnd, message, wParam, lParam);
    if (!g_pGUI || IsSilent(message)) {
        // lParam carries a request that the receiver has to release. Without a GUI object
        // OnSwitchPageMsg does not run, so returning here without this call would leak it.
        if (message == WM_SWITCH_PAGE) FreePanelSwitchRequest(lParam); // nobody else will
        return 0;
    }
    LRESULT result = 0;
    // WM_GET_MUTE_STATE, for example, is answered here, while WM_PLAY_RING makes Special return
    // false and goes on to the table.
    if (Special(message, wParam, lParam, &result)) return result;
    for (const MessageRow& r : kMessages) {
        if (r.msg != message) continue;
        result = (g_pGUI->*r.handler)(wParam, lParam);
        // The flag in the row decides what the sender sees: WM_SWITCH_AUDIO_SRC returns what
        // OnSwitchAudioSRC gave, while WM_KEY answers 0 whatever OnKey returned.
        return r.result ? result : 0;
    }
    return 0;
}
