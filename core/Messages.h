// Private window messages of the UI window and the hidden window, and the UI window's timer ids.
// The numbers are fixed: other programs and the libraries' callbacks send them by number.
#pragma once

#include "platform/Window.h"

// ---- UI window ---------------------------------------------------------------------------------------
#define WM_SPEECH_NOTIFY 0x8900
// These numbers lie in the WM_APP range, 0x8000 to 0xBFFF, clear of the system's own messages and
// of RegisterWindowMessage results, which start at 0xC000. Two macros with one value compile
// silently unless both are cases of one switch, so check a new number against the whole list.
#define WM_TOUCH_NOTIFY 0x8901
#define WM_MHL_NOTIFY 0x8902
#define WM_MSG_REARVIEW 0x8903
#define WM_GESTURE_NOTIFY 0x8904
#define WM_CARPLAY_ARRIVED 0x8905
#define WM_CARPLAY_REMOVED 0x8906
#define WM_SR_NOTIFY 0x8907
#define WM_COLOR_SIGNAL_CHANGE 0x8908
// The sequence has gaps, here after 0x8908. A number that looks free may belong to the hidden
// window: 0x8929, 0x8982 and 0x8983 are defined further down.
#define WM_USB_HUB_ATTACHED 0x890B
// The WM_SETTING_NOTIFY numbers are scattered, from 0x890F to 0x8972 with other messages among
// them, so a range test cannot pick them out. B, D and E are in kBusScalarMessages; A and C are
// not.
#define WM_SETTING_NOTIFY_A 0x890F
#define WM_SETTING_NOTIFY_B 0x8910
#define WM_SWITCH_PAGE 0x8911
#define WM_MSG_8912 0x8912
#define WM_MCU_KEY 0x8913
#define WM_SET_NAVI_PATH 0x8914
#define WM_PARKING_BRAKE 0x8917
#define WM_MCU_CMD 0x891A
#define WM_SHOW_MESSAGE_BOX 0x891B
#define WM_SHOW_EXPLORER 0x891C
#define WM_SHOW_KEYBOARD 0x891D
#define WM_MCU_DATA_7C 0x891E
#define WM_BT_EVENT 0x8920
#define WM_IPOD_EVENT 0x8923
#define WM_PANEL_CHANGE_A 0x8925
#define WM_PANEL_CHANGE_B 0x8926
#define WM_SETTING_NOTIFY_C 0x8928
#define WM_SETTING_NOTIFY_D 0x892A
#define WM_POWER_OPERATION 0x892D
#define WM_MCU_CAN_DATA 0x892E
#define WM_PHONE_CALL_STATE 0x892F
// Not in kBusScalarMessages, unlike WM_MUTE_MSG_B.
#define WM_MUTE_MSG 0x8930
#define WM_CAN_KEY 0x8931
#define WM_HOME_NOTIFY 0x8932
#define WM_SOURCE_AVAILABLE 0x8933
#define WM_VEHICLE_SOURCE_INFO 0x8934
#define WM_VEHICLE_RADIO_INFO 0x8936
#define WM_VEHICLE_TRACK_INFO 0x8937
// The only WM_VEHICLE_ message in kBusScalarMessages.
#define WM_VEHICLE_INFO_D 0x8938
#define WM_MCU_UPDATE_STATE 0x8939
#define WM_MCU_UPDATE_ACK 0x893A
#define WM_NATIVE_NAVI 0x893B
#define WM_MUTE_MSG_B 0x893C
#define WM_SPEECH_ENABLE 0x893D
#define WM_HOME_VEHICLE_NOTIFY 0x893F
#define WM_VEHICLE_NOTIFY_NOP 0x8940
#define WM_SPEED_VOLUME 0x8941
#define WM_PRE_POWER_STATE 0x8942
#define WM_SMARTBAR_CMD 0x8943
#define WM_SMARTBAR_SHOWN 0x8944
#define WM_BT_STATUS 0x8946
#define WM_PLAY_RING 0x8947
#define WM_PLAY_SOUND_EFFECT 0x8948
#define WM_MEDIA_PLAYER_CMD 0x8950
#define WM_BLUETOOTH_CMD 0x8951
#define WM_IMAGE_PLAYER_CMD 0x8952
#define WM_RADIO_CMD 0x8953
#define WM_SWITCH_AUDIO_SRC 0x8955
#define WM_VOLUME_SETTING 0x8956
#define WM_SWITCH_MEDIA_CLASS_SRC 0x8957
#define WM_IPOD_CMD 0x8959
#define WM_CARPLAY_MSG 0x895A
#define WM_GET_AUDIO_SRC 0x895B
#define WM_GET_SRC_PLAYING 0x895C
#define WM_RDS_TA_STATE 0x895D
#define WM_GET_MUTE_STATE 0x895E
#define WM_AUDIO_PARAM_CHANGED 0x895F
// Both ends belong to the range: 0x8960 to 0x8969 is ten numbers, and no other macro here uses one
// of them.
#define WM_RESERVED_FIRST 0x8960
#define WM_RESERVED_LAST 0x8969
#define WM_FACTORY_CMD 0x896B
#define WM_SHOW_PASSWORD_BOX 0x896C
#define WM_PASSWORD_NOTIFY 0x896D
#define WM_RESERVED_896E 0x896E
// DefWindowProc answers 0 to a message it does not know, so SendMessage returns 0 for this one.
#define WM_MCU_STRING_7E 0x896F // no handler: DefWindowProc
#define WM_RESERVED_8970 0x8970
#define WM_RADIO_NOTIFY 0x8971
#define WM_SETTING_NOTIFY_E 0x8972
#define WM_KEY 0x8973
#define WM_QUICK_EQ 0x8976
#define WM_CARPLAY_SETTING 0x8977
#define WM_ANDROID_AUTO_MSG 0x8978
#define WM_AAP_AUTO_LAUNCH 0x8979
#define WM_TOUCH_KEY_VOLUME 0x8981
// A pointer has meaning only in the address space it was made in, so this number must not join
// kBusScalarMessages.
#define WM_NAVI_UPDATE_TEXT 0x8984
#define WM_RETURN_PREV_PANEL 0x8985
#define WM_SOURCE_CYCLED 0x8988 // no handler: DefWindowProc
#define WM_GET_MANUAL_MUTE 0x8995
#define WM_GET_REVERSE_MODE 0x8996

// ---- hidden top-level window ------------------------------------------------------------------------------
#define WM_BACKLIGHT_LEVEL 0x8929
// This and the next number fill the gap between WM_TOUCH_KEY_VOLUME and WM_NAVI_UPDATE_TEXT. Both
// are open to the bus, WM_BACKLIGHT_LEVEL is not.
#define WM_POWER_OPERATION_EXT 0x8982
#define WM_RESUME_MAIN_UI 0x8983

// What other programs may send over the window bus: messages whose wParam and lParam are plain
// values. WM_NAVI_UPDATE_TEXT (a text pointer) stays out; WM_COPYDATA and registered messages named
// by their text always pass.
inline constexpr UINT kBusScalarMessages[] = {
    WM_POWER_OPERATION_EXT, WM_RESUME_MAIN_UI, WM_SETTING_NOTIFY_B, WM_SETTING_NOTIFY_D, WM_HOME_NOTIFY,
    WM_VEHICLE_INFO_D,      WM_MUTE_MSG_B,     WM_SPEED_VOLUME,     WM_RADIO_NOTIFY,     WM_SETTING_NOTIFY_E,
    WM_QUICK_EQ,            WM_GET_REVERSE_MODE,
    0x7001, // the easy-connect client's events (its page checks the sender)
};

// WM_MSG_REARVIEW requests (wParam).
#define REARVIEW_REQUEST_1 0x1111
// Requests are whole values, not flags: 0x1111 and 0x2222 ORed together would give 0x3333, a
// different request.
#define REARVIEW_REQUEST_2 0x2222
#define REARVIEW_REQUEST_3 0x3333
#define REARVIEW_REQUEST_4 0x4444

// ---- UI window timers ---------------------------------------------------------------------------------------
#define TIMER_CARPLAY_113 113
// Timer ids arrive as the wParam of WM_TIMER, a number space apart from the messages above.
// SetTimer with an id already running on the same window replaces that timer, so two uses must not
// share an id.
#define TIMER_DAY_NIGHT_THEME 116
#define TIMER_REQUEST_CARPLAY_SCREEN 117
#define TIMER_START_CARPLAY 118
#define TIMER_CARPLAY_127 127
#define TIMER_SWITCH_CARPLAY_SCREEN 128
#define TIMER_CARPLAY_129 129
#define TIMER_SPEECH_END 130
#define TIMER_AUTO_OPEN_SRC 131
#define TIMER_LOAD_MODULES 132
#define TIMER_VEHICLE_INFO 133
#define TIMER_VOLUME_FADE 134
#define TIMER_STORAGE_SETTLE 135
#define TIMER_REVERSE_SIGNAL 136
#define TIMER_137 137
#define TIMER_RADIO_MAIN 138
#define TIMER_RADIO_TA_MONITOR 162
#define TIMER_REARVIEW_PRE_DONE 164
#define TIMER_REARVIEW_DONE 165
#define TIMER_CODEC_POLL 191
#define TIMER_POWER_OP_READY 197
#define TIMER_RELEASE_SPEECH 199
#define TIMER_MUTE_CHECK 200
#define TIMER_SMARTBAR_HIDE 203
