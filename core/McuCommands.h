// MCU command ids (host to MCU, byte 2 of the F8 50 frame) and status ids (MCU to host, the
// status table), plus the values the core sends with them.
#pragma once

#include "platform/Types.h"

// ---- commands ------------------------------------------------------------------------------------
enum McuCommandId : UINT {
    _ARM_POWER_CMD = 1,
    _ARM_AUDIO_SRC = 2,
    _ARM_RADIO_REGION = 31,
    _ARM_TUNER_35 = 35,
    _ARM_AGING_TEST = 37,
    _ARM_FACTORY_38 = 38,
    _ARM_SRC_SWITCHING = 42,
    _ARM_MUTE_ALL = 43,
    _ARM_LOUDNESS = 44,
    _ARM_AUDIO_45 = 45,
    _ARM_AUDIO_46 = 46,
    _ARM_MAIN_VOLUME = 47,
    _ARM_BALANCE = 48,
    _ARM_FADER = 49,
    _ARM_AUDIO_50 = 50,
    _ARM_AUDIO_51 = 51,
    _ARM_SUBWOOFER = 52,
    _ARM_TUNER_53 = 53,
    _ARM_TUNER_54 = 54,
    _ARM_TUNER_55 = 55,
    _ARM_TUNER_57 = 57,
    _ARM_TUNER_58 = 58,
    _ARM_TUNER_59 = 59,
    _ARM_TUNER_60 = 60,
    _ARM_TUNER_61 = 61,
    _ARM_AF_FREQ_MHZ = 62,
    _ARM_AF_FREQ_10KHZ = 63,
    _ARM_TUNER_SWITCH = 64,
    _ARM_AF_MODE = 65,
    _ARM_QUERY_SIGNAL_STATUS = 66,
    _ARM_QUERY_SIGNAL_DATA = 67,
    _ARM_TUNER_69 = 69,
    _ARM_TUNER_70 = 70,
    _ARM_TUNER_71 = 71,
    _ARM_TUNER_72 = 72,
    _ARM_GET_RDS_BLOCK = 73,
    _ARM_RDS_REQUEST = 74,
    _ARM_GET_RDS_STATUS = 75,
    _ARM_MIXER = 88,
    _ARM_ALT_VOLUME = 89,
    _ARM_SET_REARVIEW_DELAY = 94,
    _ARM_SET_POWEROFF_DELAY = 97,
    _ARM_FACTORY_CMD = 102,
    _ARM_STW_LEARN_109 = 109,
    _ARM_STW_LEARN_110 = 110,
    _ARM_STW_LEARN_111 = 111,
    _ARM_STW_LEARN_112 = 112,
    _ARM_STW_LEARN_113 = 113,
    _ARM_SOUND_EFFECT = 117,
    _ARM_STW_LEARN_KEY = 183,
    _ARM_STW_VALUE = 184,
    _ARM_STW_NET = 186,
    _ARM_MCU_UPDATE = 255,
    // The steering-wheel exchange's names of the same commands.
    _ARM_STW_KEY_NUM = 109,
    _ARM_STW_KEY_VALUE = 110,
    _ARM_STW_KEY_LINE = 111,
    _ARM_STW_RESISTANCE = 112,
    _ARM_STW_STATUS = 113,
    _ARM_STW_QUERY_KEY = 184,
};

// Values of _ARM_POWER_CMD (also SystemPowerState values 0, 2, 3, 4, 5).
enum McuPowerCmdValue : UINT {
    MCU_POWER_CMD_OFF = 0,
    MCU_POWER_CMD_ON = 1,
    MCU_POWER_CMD_SOFT_RESET = 2,
    MCU_POWER_CMD_IDLE = 3,
    MCU_POWER_CMD_HARD_RESET = 4,
    MCU_POWER_CMD_SOFT_RESTART = 5,
};

// Values of _ARM_AUDIO_SRC.
enum AudioSrcCode : UINT {
    AUDIO_SRC_TUNER = 0,
    AUDIO_SRC_HEAD_UNIT = 1,
    AUDIO_SRC_DISC = 2,
    AUDIO_SRC_TV = 4,
    AUDIO_SRC_AUX = 5,
    AUDIO_SRC_DAB = 7,
    AUDIO_SRC_MHL = 8,
    AUDIO_SRC_NONE = 255,
};

// Values of _ARM_MUTE_ALL.
constexpr UINT MCU_MUTE_ALL_OFF = 16;
constexpr UINT MCU_MUTE_ALL_ON = 17;
// Highest value of _ARM_MAIN_VOLUME (volumes are 0..32 everywhere).
constexpr UINT MCU_MAX_VOLUME = 32;

// ---- status ids ----------------------------------------------------------------------------------
enum McuStatusId : UINT {
    MCU_POWER_REQUEST = 3,
    MCU_POWER_STATE = 5,
    MCU_PARKING_BRAKE = 6,
    MCU_REVERSE_STATE = 7,
    MCU_VERSION_LOW = 8,
    MCU_RADIO_STATE = 9,
    MCU_VERSION_HIGH = 11,
    MCU_STUDY_KEY_AND_VERSION_NEW = 12,
    MCU_AUX_IN_DETECT = 26,
    MCU_VOLUME = 45,
    MCU_AUDIO_BALANCE = 46,
    MCU_AUDIO_FADER = 47,
    MCU_AUDIO_SUBWOOFER = 50,
    MCU_STATUS_51 = 51,
    MCU_AUDIO_LOUDNESS = 52,
    MCU_MUTE_MODE = 53,
    MCU_FM_STOP_LEVEL = 54,
    MCU_AM_STOP_LEVEL = 55,
    MCU_TUNER_FREQ_57 = 57,
    MCU_TUNER_FREQ_58 = 58,
    MCU_TUNER_FREQ_59 = 59,
    MCU_ALT_VOLUME = 65,
    MCU_HW_MUTE = 66,
    MCU_MUTE_STATUS = 67,
    MCU_UART_TEST = 68,
    MCU_STEER_ANGLE_LOW = 70,
    MCU_STEER_ANGLE_HIGH = 71,
    MCU_CUR_BAND = 129,
    MCU_CUR_FREQU = 132,
    MCU_LONG_STATUS_8F = 0x8F,
    MCU_LONG_STATUS_90 = 0x90,
    MCU_LONG_STATUS_91 = 0x91,
    MCU_LONG_STATUS_92 = 0x92,
    MCU_LONG_STATUS_93 = 0x93,
    MCU_LONG_STATUS_94 = 0x94,
    MCU_LONG_STATUS_95 = 0x95,
    MCU_LONG_STATUS_96 = 0x96,
    MCU_LONG_STATUS_98 = 0x98,
    MCU_LONG_STATUS_99 = 0x99,
    MCU_CODEC_ACK = 0x9F,
    MCU_HANDBRAKE_TEST = 22,
    MCU_ILLUMINATION_CONTROL = 23,
    MCU_KEY_STUDY_RESISTANCE = 180,
    MCU_STW_KEY_VALUE = 184,
    MCU_SCREEN_BRIGHTNESS = 181,
    MCU_KEY = 182,
    MCU_STATUS_185 = 185,
    MCU_STW_NET_READY = 186,
    MCU_UPDATE_STATUS = 255,
};

// The commands the audio codec sends; the MCU acknowledges each with status MCU_CODEC_ACK.
constexpr bool McuIsCodecCommand(UINT id) {
    return id == _ARM_MUTE_ALL || id == _ARM_LOUDNESS || id == _ARM_MAIN_VOLUME || id == _ARM_BALANCE ||
           id == _ARM_FADER || id == _ARM_SUBWOOFER || id == _ARM_MIXER || id == _ARM_ALT_VOLUME;
}
// The radio's names of the tuner's commands and statuses (the same ids as above where both exist).
enum McuRadioId : UINT {
    _ARM_FM_SEEK_QUALITY = 53,
    _ARM_AM_SEEK_QUALITY = 54,
    _ARM_RESET_SEEK_QUALITY = 55,
    _ARM_RADIO_BAND = 58,
    _ARM_RADIO_SCAN = 59,
    _ARM_RADIO_SEEK = 60,
    _ARM_RADIO_STEP = 61,
    _ARM_TUNE_FREQ_HIGH = 62,
    _ARM_TUNE_FREQ_LOW = 63,
    _ARM_RADIO_PAUSE = 64,
    _ARM_TUNE_ACTION = 65,
    _ARM_QUERY_RDS_QUALITY = 74,

    MCU_RADIO_REGION = 16,
    MCU_RADIO_STEREO = 19,
    MCU_RADIO_LOCAL = 20,
    MCU_RADIO_SIGNAL_LEVEL = 56,
    MCU_SCAN_FREQ_HIGH = 58,
    MCU_SCAN_FREQ_LOW = 59,
    MCU_RADIO_PAUSED = 60,
    MCU_RADIO_BAND = 129,
    MCU_RADIO_PRESET = 130,
    MCU_CUR_FREQ_HIGH = 131,
    MCU_RDS_PI = 148,
    MCU_SIGNAL_DATA = 149,
    MCU_RDS_BLOCKS = 150,
    MCU_RDS_QUALITY = 151,
    MCU_RDS_STATUS = 152,
    MCU_RDS_STATUS_GROUP = 153,
};
// Values of _ARM_TUNE_ACTION (62 and 63 follow it with the frequency).
enum McuTuneAction : UINT {
    MCU_TUNE_ACTION_TUNE = 1,
    MCU_TUNE_ACTION_SIGNAL_QUERY = 3,
    MCU_TUNE_ACTION_AF_JUMP = 4,
    MCU_TUNE_ACTION_AF_CHECK = 5,
};
// Directions of _ARM_RADIO_SEEK and _ARM_RADIO_STEP.
constexpr BYTE MCU_RADIO_UP = 225;
constexpr BYTE MCU_RADIO_DOWN = 224;
// MCU_RADIO_STATE values: the radio tests 3 (scanning the band) and 4 (seeking).
constexpr BYTE MCU_RADIO_STATE_IDLE = 0;
constexpr BYTE MCU_RADIO_STATE_SCAN = 3;
constexpr BYTE MCU_RADIO_STATE_SEEK = 4;
// MCU_RDS_STATUS bits that together announce a new group.
constexpr WORD MCU_RDS_STATUS_NEW_GROUP = 0x8200;

// MCU_KEY value that releases the last pressed key.
constexpr BYTE MCU_KEY_RELEASE = 50;
// MCU_UPDATE_STATUS value: the MCU waits for an update.
constexpr BYTE MCU_UPDATE_STATUS_WAITING = 2;
// MCU_SCREEN_BRIGHTNESS values.
constexpr BYTE MCU_SCREEN_OFF = 0;
constexpr BYTE MCU_SCREEN_NIGHT = 1;
constexpr BYTE MCU_SCREEN_DAY = 2;
