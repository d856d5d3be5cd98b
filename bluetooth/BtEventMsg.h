// The Bluetooth vocabulary: the event record posted to the UI window (WM_BT_EVENT), the event ids,
// and the device, phonebook, call-history and payload records. Texts are UTF-16, zero-terminated
// inside fixed arrays; a longer text is cut at the array size less one.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Windows.h"

#include "core/Messages.h" // WM_BT_EVENT

enum BtEventId : DWORD {
    FLC_BT_EVENT_ADAPTER_ON = 1,
    FLC_BT_EVENT_ADAPTER_OFF = 2,
    FLC_BT_EVENT_SIGNAL = 3,
    FLC_BT_EVENT_BATTERY = 4,
    FLC_BT_EVENT_HFP_CONNECT_STATE = 5,
    FLC_BT_EVENT_A2DPCONNECT_STATE = 6,
    FLC_BT_EVENT_AVRCP_CONNECT_STATE = 12,
    FLC_BT_EVENT_OPERATOR = 13,
    FLC_BT_EVENT_SERVICE = 14,
    FLC_BT_EVENT_RING_TONE = 15,
    FLC_BT_EVENT_INQUIRY_DEVICE = 16,
    FLC_BT_EVENT_PAIR_REQUEST = 17,
    FLC_BT_EVENT_PAIR_RESULT = 18,
    FLC_BT_EVENT_PAIRED_LIST = 19,
    FLC_BT_EVENT_LOCAL_ADDRESS = 21,
    FLC_BT_EVENT_DISCOVERY_STARTED = 23,
    FLC_BT_EVENT_DEVICE_FOUND = 24,
    FLC_BT_EVENT_CALL_COUNT = 32,
    FLC_BT_EVENT_CALL_STATUS = 33,
    FLC_BT_EVENT_AUDIO_TRANSFER = 34,
    FLC_BT_EVENT_MICROPHONE = 35,
    FLC_BT_EVENT_PB_SYNC = 48,
    FLC_BT_EVENT_PHONEBOOK = 49,
    FLC_BT_EVENT_CALL_HISTORY = 51,
    FLC_BT_EVENT_AUDIO_SOURCE_STATE = 64, // the on/off state travels in length
    FLC_BT_EVENT_PLAY_STATUS = 65,
    FLC_BT_EVENT_TRACK_ATTRIBUTES = 66,
    FLC_BT_EVENT_PLAY_POSITION = 67,
    FLC_BT_EVENT_MODULE_INFO = 80,
    FLC_BT_EVENT_LOCAL_NAME = 81,
    FLC_BT_EVENT_SETTINGS = 82,
    FLC_BT_EVENT_SPP_CONNECT_STATE = 112,
    FLC_BT_EVENT_SPP_DATA = 113,
};

// One event in flight. Owned data (ownsData 1) is always a BYTE array (texts included).
struct BtEventMsg {
    DWORD eventId; // a BtEventId
    LONG param;
    BYTE* data;
    LONG length; // characters for texts, bytes for records, number of records for lists
    BOOL ownsData;
};

// The host callback's copy rules: texts (5, 13, 21, 80, 81) are copied as length characters plus
// a zero, byte records (17, 33, 66, 67, 82, and 112's service ids, at most three) as length bytes,
// lists (16, 19, 24 devices, 49 phonebook, 51 call history) as length records; all only when data
// is given and length > 0. Every posted record therefore owns its data: the UI thread never reads
// a list the stack's threads change. Every other id keeps the pointer (null for all of them). Id
// 113 makes no record (null).
BtEventMsg* CreateBtEventMsg(DWORD eventId, LONG param, const void* data, LONG length);
bool BtEventCarriesText(DWORD eventId);
bool BtEventCarriesBytes(DWORD eventId);
bool BtEventCarriesList(DWORD eventId);

// Frees the record and, when it owns it, its data (a list with its records' own parts).
void FreeBtEventMsg(BtEventMsg* msg);
// Takes the data out of a record (the caller frees it with FreeBtEventData(eventId, data)).
BYTE* TakeBtEventData(BtEventMsg* msg);
void FreeBtEventData(DWORD eventId, BYTE* data);

enum BtPlayStatus : DWORD {
    BT_PLAY_STOPPED = 0,
    BT_PLAY_PAUSED = 1,
    BT_PLAY_PLAYING = 2,
    BT_PLAY_SEEK_FORWARD = 3,
    BT_PLAY_SEEK_BACKWARD = 4,
};
// The stack's codes 0-4 (its 1 and 2 are playing and paused); others pass through.
BtPlayStatus BtPlayStatusFromStack(int stackStatus);

enum BtCallState : DWORD {
    BT_CALL_ACTIVE = 0,
    BT_CALL_HELD = 1,
    BT_CALL_OUTGOING = 2,
    BT_CALL_INCOMING = 3,
    BT_CALL_WAITING = 4,
    BT_CALL_OTHER = 5,
};
BtCallState BtCallStateFromStack(int stackState);

// Copies a text into a fixed array, cut at size - 1, always terminated.
void BtCopyText(WCHAR* dst, size_t size, const WCHAR* src);
template <size_t N> void BtCopyText(WCHAR (&dst)[N], const WCHAR* src) {
    BtCopyText(dst, N, src);
}

struct BtDeviceRecord {
    WCHAR id[5]; // "I%d" found, "P%d" paired
    WCHAR name[32];
    WCHAR addr[18]; // "XX:XX:XX:XX:XX:XX"
    DWORD reserved;
    BOOL hfp;
    BOOL a2dp;
    BOOL spp;
    BYTE uuid128[3][16];
    BYTE uuid128Count; // as reported, even above three
};

struct PhoneNumberEntry {
    LONG type; // 2, 3, 4 for the stack's fields 12, 11, 16; 1 for the others
    WCHAR number[20];
};
static_assert(sizeof(PhoneNumberEntry) == 44);
static_assert(offsetof(PhoneNumberEntry, number) == 4);

// The stored part of a contact (the phonebook file's first 140 bytes).
struct PhonebookEntryFields {
    LONG id;
    WCHAR name[32];
    WCHAR name2[32];
    DWORD numberCount;
    DWORD reserved;
};
static_assert(sizeof(PhonebookEntryFields) == 140);
static_assert(offsetof(PhonebookEntryFields, name) == 4);
static_assert(offsetof(PhonebookEntryFields, name2) == 68);
static_assert(offsetof(PhonebookEntryFields, numberCount) == 132);
static_assert(offsetof(PhonebookEntryFields, reserved) == 136);

struct PhonebookEntry : PhonebookEntryFields {
    std::vector<PhoneNumberEntry> numbers; // owned; numberCount is set from it before storing
};

struct CallLogEntry {
    DWORD reserved;
    LONG type; // 3, 1, 2 for call-history lists 1, 2, 3
    WCHAR number[20];
    WCHAR date[14]; // "%02d/%02d/%02d" year (in full), month, day
    WCHAR time[14]; // "%02d:%02d:%02d"
    WCHAR name[32];
    LONG sortKey; // the list is kept in descending order
};
// ((((((year - 1990) x 12 + month) x 31 + day) x 24 + hour) x 60 + minute) x 60 + second
LONG CallLogSortKey(int year, int month, int day, int hour, int minute, int second);

struct BtPairRequest {
    WCHAR id[5];
    WCHAR name[32];
    WCHAR addr[18];
    WCHAR passkey[10]; // "%d"
};
static_assert(sizeof(BtPairRequest) == 130);
static_assert(offsetof(BtPairRequest, name) == 10);
static_assert(offsetof(BtPairRequest, addr) == 74);
static_assert(offsetof(BtPairRequest, passkey) == 110);

struct BtCallRecord {
    DWORD index; // the stack's call id less 1
    DWORD state; // BtCallState
    WCHAR name[32];
    WCHAR number[20];
};
static_assert(sizeof(BtCallRecord) == 112);
static_assert(offsetof(BtCallRecord, name) == 8);
static_assert(offsetof(BtCallRecord, number) == 72);

struct BtTrackAttributes {
    WCHAR title[30];
    WCHAR artist[30];
    WCHAR third[30]; // attribute 4
    DWORD reserved;
};
static_assert(sizeof(BtTrackAttributes) == 184);
static_assert(offsetof(BtTrackAttributes, artist) == 60);
static_assert(offsetof(BtTrackAttributes, third) == 120);
static_assert(offsetof(BtTrackAttributes, reserved) == 180);

struct BtPlayPosition {
    DWORD total;    // ms
    DWORD position; // ms
    DWORD status;   // BtPlayStatus
};
static_assert(sizeof(BtPlayPosition) == 12);

struct BtSetup {
    BOOL bAutoConnect;
    BOOL bAutoAnswer;
    BOOL bAutoSyncPB;
    DWORD reserved1[3]; // 0
    DWORD reserved2;    // 1
    DWORD reserved3;    // 0
    BOOL bVcardFamilyNameFirst;
};
static_assert(sizeof(BtSetup) == 36);
static_assert(offsetof(BtSetup, bVcardFamilyNameFirst) == 32);

// The record as the unit's 32-bit code lays it out (pointers are 4 bytes there).
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BtEventMsg) == 20);
static_assert(offsetof(BtEventMsg, length) == 12);
#endif
