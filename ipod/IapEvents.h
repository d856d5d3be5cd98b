// What the iAP listeners hand the UI window (WM_IPOD_EVENT: wParam the code, lParam the value) and
// what the iPod pages and the media tile ask the controller (WM_IPOD_CMD: wParam the type).
#pragma once

#include <cstdint>
#include <string>

enum IapEventCode : int {
    IPOD_EVT_AUTHENTICATION = 1, // 1 accepted, 0 refused (posted)
    IPOD_EVT_PLAY_STATUS = 3,    // 0 stopped, 1 playing, 2 paused, 3 fast forward, 4 rewind, 255
    IPOD_EVT_ALBUM = 4,          // const char16_t*, zero-terminated
    IPOD_EVT_ARTIST = 5,         // const char16_t*
    IPOD_EVT_ARTWORK = 6,        // const ArtworkImage*
    IPOD_EVT_TITLE = 7,          // const char16_t*
    IPOD_EVT_TRACK_INDEX = 9,    // 0-based
    IPOD_EVT_TRACK_LENGTH = 10,  // seconds
    IPOD_EVT_REPEAT = 11,        // 0 off, 1 one track, 2 all
    IPOD_EVT_SHUFFLE = 12,       // the iPod's byte 0 -> 0, 1 -> 2, 2 -> 1
    IPOD_EVT_POSITION = 13,      // seconds
    IPOD_EVT_ARTWORK_AVAILABLE = 14,
    IPOD_EVT_EXTENDED_MODE = 20, // posted
    IPOD_EVT_RECORD_COUNT = 21,  // posted
    IPOD_EVT_ROOT_ITEM = 22,     // const IapIndexValue*
    IPOD_EVT_TOP_ITEM = 23,      // const IapIndexValue* {index, category}
    IPOD_EVT_RECORD = 24,        // const IapRecordEntry*
    IPOD_EVT_LIST_END = 25,      // 0
    IPOD_EVT_PLAYING_TRACKS = 26,
};

enum IpodCommandType : int {
    IPOD_CMD_SELECT_ITEM = 1, // item index
    IPOD_CMD_KEY = 2,         // press kind << 24 | key
    IPOD_CMD_BACK = 4,
    IPOD_CMD_PLAY_MODE = 5, // 0 off, 1 repeat all, 2 repeat one, 3 shuffle
};

// Keys of IPOD_CMD_KEY, and the press kinds of its top byte.
enum IpodCommandKey : int {
    IPOD_KEY_CLEAR = 0,
    IPOD_KEY_PLAY = 1,
    IPOD_KEY_PAUSE = 2,
    IPOD_KEY_NEXT = 3,
    IPOD_KEY_PREVIOUS = 4,
};
enum IpodPressKind : int {
    IPOD_PRESS_CLICK = 1,
    IPOD_PRESS_LONG = 2,
    IPOD_PRESS_RELEASE = 8,
};
constexpr int IpodKeyParam(int kind, int key) {
    return int(uint32_t(kind) << 24 | uint32_t(key));
}

// Records of codes 22 and 23, and of code 24; they live on the listener's stack while it sends.
struct IapIndexValue {
    int32_t index;
    int32_t value;
};
struct IapRecordEntry {
    int32_t index;
    std::u16string name;
};
