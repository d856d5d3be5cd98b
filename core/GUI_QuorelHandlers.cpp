// Handlers of the application object whose subsystems are not built yet. Each does nothing and
// answers 0 until its own code replaces the line here.
#include "core/GUI_Quorel.h"

// Handlers defined in their own files, one line each: MIREVO_DEFINED_<name> expands to "~, 1".
#define MIREVO_DEFINED_OnSwitchPageMsg ~, 1
// The part after the prefix must match the handler's name in the lists letter for letter. A listed
// handler that has a body elsewhere but no line here is defined twice and fails at link time; a
// line here without a body leaves the handler undefined.
#define MIREVO_DEFINED_OnPanelChangeMsgA ~, 1
#define MIREVO_DEFINED_OnPanelChangeMsgB ~, 1
#define MIREVO_DEFINED_OnReturnPrevPanelMsg ~, 1
#define MIREVO_DEFINED_OnNaviUpdateText ~, 1
#define MIREVO_DEFINED_OnLoadModules ~, 1
#define MIREVO_DEFINED_OnMCUCmd ~, 1
#define MIREVO_DEFINED_OnKey ~, 1
#define MIREVO_DEFINED_OnTouchNotify ~, 1
#define MIREVO_DEFINED_OnCANKeyMsg ~, 1
#define MIREVO_DEFINED_OnUpdateDayNightTheme ~, 1
#define MIREVO_DEFINED_OnTimerStartCarPlay ~, 1
#define MIREVO_DEFINED_OnRearViewDoneTimerProc ~, 1
#define MIREVO_DEFINED_OnRadioCommand ~, 1
#define MIREVO_DEFINED_OnRadioNotify ~, 1
#define MIREVO_DEFINED_OnTimerRadioMain ~, 1
#define MIREVO_DEFINED_OnTimerRadioTA ~, 1
#define MIREVO_DEFINED_OnHomeNotify ~, 1
#define MIREVO_DEFINED_OnHomeVehicleNotify ~, 1
#define MIREVO_DEFINED_OnPlayRing ~, 1
#define MIREVO_DEFINED_OnMediaPlayerCommand ~, 1
#define MIREVO_DEFINED_OnAvailableSourceChanged ~, 1
#define MIREVO_DEFINED_OnShowMessageBox ~, 1
#define MIREVO_DEFINED_OnShowExplorer ~, 1
#define MIREVO_DEFINED_OnShowKeyboard ~, 1
#define MIREVO_DEFINED_OnMCUCanData ~, 1
#define MIREVO_DEFINED_OnVehicleSourceInfo ~, 1
#define MIREVO_DEFINED_OnVehicleRadioInfo ~, 1
#define MIREVO_DEFINED_OnVehicleTrackInfo ~, 1
#define MIREVO_DEFINED_OnVehicleInfoD ~, 1
#define MIREVO_DEFINED_OnTimerVehicleInfo ~, 1
#define MIREVO_DEFINED_OnSpeedVolume ~, 1
#define MIREVO_DEFINED_OnSmartBarCmd ~, 1
#define MIREVO_DEFINED_OnSmartBarShown ~, 1
// A timer handler is marked in the same way as a message handler. The value is only a flag, and
// the list in which the name stands decides which signature an empty body would get.
#define MIREVO_DEFINED_OnTimerCodecPoll ~, 1
#define MIREVO_DEFINED_OnMCUUpdateState ~, 1
#define MIREVO_DEFINED_OnMCUUpdateAck ~, 1
#define MIREVO_DEFINED_OnSwitchAudioSRC ~, 1
#define MIREVO_DEFINED_OnSwitchMediaClassSRC ~, 1
#define MIREVO_DEFINED_OnMuteMsg ~, 1
#define MIREVO_DEFINED_OnTouchKeyVolume ~, 1
#define MIREVO_DEFINED_OnVolumeSetting ~, 1
#define MIREVO_DEFINED_OnAudioParamChanged ~, 1
#define MIREVO_DEFINED_OnPlaySoundEffect ~, 1
#define MIREVO_DEFINED_QuickEnterEQSetting ~, 1
#define MIREVO_DEFINED_OnSpeechNotify ~, 1
#define MIREVO_DEFINED_OnSpeechEnableMsg ~, 1
#define MIREVO_DEFINED_OnSRMsg ~, 1
#define MIREVO_DEFINED_OnPhoneCallStateMsg ~, 1
#define MIREVO_DEFINED_OnRdsTAState ~, 1
#define MIREVO_DEFINED_OnCarPlayMsg ~, 1
#define MIREVO_DEFINED_OnCarPlayArrived ~, 1
#define MIREVO_DEFINED_OnCarPlayRemove ~, 1
#define MIREVO_DEFINED_OnAndroidAutoMsg ~, 1
#define MIREVO_DEFINED_OnSpeechTerminate ~, 1
#define MIREVO_DEFINED_OnTimerVolumeFade ~, 1
#define MIREVO_DEFINED_OnSystemPowerOperationReady ~, 1
#define MIREVO_DEFINED_OnTimerReleaseSpeech ~, 1
#define MIREVO_DEFINED_OnTimerMuteStatusAutoCheck ~, 1
#define MIREVO_DEFINED_OnTimerSmartBarHide ~, 1
#define MIREVO_DEFINED_OnPowerOperation ~, 1
#define MIREVO_DEFINED_OnSystemPrePowerState ~, 1
#define MIREVO_DEFINED_OnRearViewRequest ~, 1
#define MIREVO_DEFINED_OnTimerReverseSignal ~, 1
#define MIREVO_DEFINED_OnRearViewPreDoneTimerProc ~, 1
#define MIREVO_DEFINED_OnColorSignalChange ~, 1
#define MIREVO_DEFINED_OnMHLNotify ~, 1
#define MIREVO_DEFINED_OnUSBHubAttached ~, 1
#define MIREVO_DEFINED_OnSettingNotifyA ~, 1
#define MIREVO_DEFINED_OnSettingNotifyB ~, 1
#define MIREVO_DEFINED_OnSettingNotifyD ~, 1
#define MIREVO_DEFINED_OnSettingNotifyE ~, 1
#define MIREVO_DEFINED_OnBTStatusMsg ~, 1
#define MIREVO_DEFINED_OnPasswordNotify ~, 1
#define MIREVO_DEFINED_OnCarPlaySetting ~, 1
#define MIREVO_DEFINED_OnBTEventMsg ~, 1
#define MIREVO_DEFINED_OnBluetoothCommand ~, 1
#define MIREVO_DEFINED_OnIPodEventMsg ~, 1
#define MIREVO_DEFINED_OnIPodCommand ~, 1
#define MIREVO_DEFINED_OnImagePlayerCommand ~, 1
#define MIREVO_DEFINED_OnNativeNaviMsg ~, 1
#define MIREVO_DEFINED_OnAAPAutoLaunch ~, 1
#define MIREVO_DEFINED_OnParkingBrakeMsg ~, 1
#define MIREVO_DEFINED_OnFactoryCmd ~, 1
#define MIREVO_DEFINED_OnTimerCarPlay113 ~, 1
#define MIREVO_DEFINED_OnTimerCarPlay127 ~, 1
#define MIREVO_DEFINED_OnTimerCarPlay129 ~, 1
#define MIREVO_DEFINED_OnTimerStorageSettle ~, 1
#define MIREVO_DEFINED_OnTimer137 ~, 1
// The whole name is pasted after the prefix, so a handler whose name does not begin with On works
// as well.
#define MIREVO_DEFINED_AutoSwitchCarPlayScreen ~, 1
#define MIREVO_DEFINED_AutoRequestCarPlayScreen ~, 1

// The second of the arguments: 1 for a defined handler, else the 0 that follows the probe.
#define MIREVO_PROBE_SECOND(a, b, ...) b
// This extra step lets "~, 1" expand into two arguments before they are counted. Called directly,
// MIREVO_PROBE_SECOND would take the unexpanded name as its first argument and the 0 as its
// second, and each handler would count as undefined.
#define MIREVO_PROBE_SPLIT(...) MIREVO_PROBE_SECOND(__VA_ARGS__)
// For OnKey the arguments become ~, 1, 0, ~ and the second is 1. For a name without a line above
// they stay MIREVO_DEFINED_<name>, 0, ~ and the second is 0. The last ~ keeps the variadic part
// from being empty.
#define MIREVO_IS_DEFINED(name) MIREVO_PROBE_SPLIT(MIREVO_DEFINED_##name, 0, ~)
// The ## operator pastes its operands as written, without expanding them, which is why MIREVO_CAT
// stands in front of it.
#define MIREVO_CAT_(a, b) a##b
// Expands its arguments first, so the probe has become 0 or 1 before the paste. Without this level
// the result would be a name ending in MIREVO_IS_DEFINED, which is no macro.
#define MIREVO_CAT(a, b) MIREVO_CAT_(a, b)

// The body for a listed message without its own code. The parameters stay unnamed because nothing
// reads them.
#define MIREVO_EMPTY_MESSAGE_0(name)                                                                           \
    LRESULT CGUI_Quorel::name(WPARAM, LPARAM) { return 0; }
// Expands to nothing, which leaves the body in the handler's own file as the only definition.
#define MIREVO_EMPTY_MESSAGE_1(name)
// Builds the macro's name and then calls it: OnKey gives MIREVO_EMPTY_MESSAGE_1(OnKey), hence no
// text, while an unmarked name gives the _0 form and an empty handler.
#define MIREVO_EMPTY_MESSAGE_HANDLER(name) MIREVO_CAT(MIREVO_EMPTY_MESSAGE_, MIREVO_IS_DEFINED(name))(name)
// Runs the choice for the names in the message list, so a name newly added to the list links at
// once with an empty body.
MIREVO_GUI_MESSAGE_HANDLERS(MIREVO_EMPTY_MESSAGE_HANDLER)
#undef MIREVO_EMPTY_MESSAGE_HANDLER

#define MIREVO_EMPTY_TIMER_0(name)                                                                             \
    void CGUI_Quorel::name() {}
#define MIREVO_EMPTY_TIMER_1(name)
#define MIREVO_EMPTY_TIMER_HANDLER(name) MIREVO_CAT(MIREVO_EMPTY_TIMER_, MIREVO_IS_DEFINED(name))(name)
MIREVO_GUI_TIMER_HANDLERS(MIREVO_EMPTY_TIMER_HANDLER)
#undef MIREVO_EMPTY_TIMER_HANDLER


// Queries: the values the members hold until their owners' code exists.
BOOL CGUI_Quorel::IsManualMute() { return m_bManualMute; }
BOOL CGUI_Quorel::IsReverseMode() { return m_bOnReverseMode; }

