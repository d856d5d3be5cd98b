/*
 * Builds, hands over and frees the event records sent to the UI, and turns the stack's numbers
 * into the program's own. CreateBtEventMsg asks the three id predicates in turn which copy rule
 * applies, and FreeBtEventMsg or TakeBtEventData ends the record's ownership of the copy. The
 * event id stands in for the lost type of the data, so creation and release have to agree on what
 * each id carries.
 */
#include "bluetooth/BtEventMsg.h"

#include <cstring>

bool BtEventCarriesText(DWORD id) {
    switch (id) {
    case FLC_BT_EVENT_HFP_CONNECT_STATE:
    case FLC_BT_EVENT_OPERATOR:
    case FLC_BT_EVENT_LOCAL_ADDRESS:
    case FLC_BT_EVENT_MODULE_INFO:
    case FLC_BT_EVENT_LOCAL_NAME:
        return true;
    default:
        return false;
    }
}

bool BtEventCarriesBytes(DWORD id) {
    switch (id) {
    case FLC_BT_EVENT_PAIR_REQUEST:
    case FLC_BT_EVENT_CALL_STATUS:
    case FLC_BT_EVENT_TRACK_ATTRIBUTES:
    case FLC_BT_EVENT_PLAY_POSITION:
    case FLC_BT_EVENT_SETTINGS:
    case FLC_BT_EVENT_SPP_CONNECT_STATE:
        return true;
    default:
        return false;
    }
}

bool BtEventCarriesList(DWORD id) {
    switch (id) {
    case FLC_BT_EVENT_INQUIRY_DEVICE:
    case FLC_BT_EVENT_PAIRED_LIST:
    case FLC_BT_EVENT_DEVICE_FOUND:
    case FLC_BT_EVENT_PHONEBOOK:
    case FLC_BT_EVENT_CALL_HISTORY:
        return true;
    default:
        return false;
    }
}

namespace {
// Copies element by element because PhonebookEntry holds a vector: a raw byte copy would leave two
// entries owning one buffer. The BYTE pointer is only a carrier, and the array must be deleted as
// T again.
template <typename T> BYTE* CopyList(const void* data, LONG count) {
    const T* src = static_cast<const T*>(data);
    T* copy = new T[static_cast<size_t>(count)];
    for (LONG i = 0; i < count; ++i)
        copy[i] = src[i];
    return reinterpret_cast<BYTE*>(copy);
}
} // namespace

void FreeBtEventData(DWORD eventId, BYTE* data) {
    if (!data) return;
    // Each list id must be deleted as the type CopyList allocated, or the vectors inside phonebook
    // entries would not be destroyed. A new list id needs its place here, in BtEventCarriesList
    // and in CreateBtEventMsg.
    switch (eventId) {
    case FLC_BT_EVENT_INQUIRY_DEVICE:
    case FLC_BT_EVENT_PAIRED_LIST:
    case FLC_BT_EVENT_DEVICE_FOUND:
        delete[] reinterpret_cast<BtDeviceRecord*>(data);
        break;
    case FLC_BT_EVENT_PHONEBOOK:
        delete[] reinterpret_cast<PhonebookEntry*>(data);
        break;
    case FLC_BT_EVENT_CALL_HISTORY:
        delete[] reinterpret_cast<CallLogEntry*>(data);
        break;
    default:
        delete[] data;
        break;
    }
}

void FreeBtEventMsg(BtEventMsg* msg) {
    if (!msg) return;
    if (msg->ownsData) FreeBtEventData(msg->eventId, msg->data);
    delete msg;
}

BYTE* TakeBtEventData(BtEventMsg* msg) {
    if (!msg || !msg->ownsData) return nullptr;
    BYTE* d = msg->data;
    // Clearing both fields lets the record still go to FreeBtEventMsg without deleting the data
    // taken. The caller needs the event id later, so it must be read before the record is freed.
    msg->data = nullptr;
    msg->ownsData = FALSE;
    return d;
}

BtEventMsg* CreateBtEventMsg(DWORD eventId, LONG param, const void* data, LONG length) {
    if (eventId == FLC_BT_EVENT_SPP_DATA) return nullptr;
    auto* msg = new BtEventMsg{eventId, param, nullptr, length, FALSE};
    if (BtEventCarriesText(eventId)) {
        if (data && length > 0) {
            const size_t bytes = static_cast<size_t>(length) * sizeof(WCHAR);
            // A text of 3 characters takes 6 bytes plus 2 for the zero; msg->length stays 3.
            msg->data = new BYTE[bytes + sizeof(WCHAR)];
            std::memcpy(msg->data, data, bytes);
            std::memset(msg->data + bytes, 0, sizeof(WCHAR));
            msg->ownsData = TRUE;
        }
    } else if (BtEventCarriesList(eventId)) {
        if (data && length > 0) {
            if (eventId == FLC_BT_EVENT_PHONEBOOK)
                msg->data = CopyList<PhonebookEntry>(data, length);
            else if (eventId == FLC_BT_EVENT_CALL_HISTORY)
                msg->data = CopyList<CallLogEntry>(data, length);
            else
                msg->data = CopyList<BtDeviceRecord>(data, length);
            msg->ownsData = TRUE;
        } else {
            // With no copy made, the count drops to 0 so that a loop over length never touches the
            // null data. Texts and byte records keep the length they were given.
            msg->length = 0;
        }
    } else if (BtEventCarriesBytes(eventId)) {
        // Three ids of 16 bytes make 48. Five ids arrive as 80 bytes and are cut to 48 in both
        // variables, so the record states what was copied.
        if (eventId == FLC_BT_EVENT_SPP_CONNECT_STATE && length > 48) length = msg->length = 48;
        if (data && length > 0) {
            msg->data = new BYTE[static_cast<size_t>(length)];
            std::memcpy(msg->data, data, static_cast<size_t>(length));
            msg->ownsData = TRUE;
        }
    } else {
        // Borrowed, not copied: ownsData stays FALSE and FreeBtEventMsg leaves the pointer alone.
        msg->data = static_cast<BYTE*>(const_cast<void*>(data));
    }
    return msg;
}

BtPlayStatus BtPlayStatusFromStack(int s) {
    switch (s) {
    case 1:
        return BT_PLAY_PLAYING;
    case 2:
        return BT_PLAY_PAUSED;
    default:
        return static_cast<BtPlayStatus>(s);
    }
}

BtCallState BtCallStateFromStack(int s) {
    switch (s) {
    case 1:
    case 2:
        return BT_CALL_OUTGOING;
    case 3:
        return BT_CALL_INCOMING;
    case 4:
        return BT_CALL_WAITING;
    case 5:
    case 7:
        return BT_CALL_HELD;
    case 6:
        return BT_CALL_ACTIVE;
    // The stack's 0, a call that is gone, ends here as well.
    default:
        return BT_CALL_OTHER;
    }
}

void BtCopyText(WCHAR* dst, size_t size, const WCHAR* src) {
    if (!dst || size == 0) return;
    // Stopping at i + 1 < size keeps room for the zero: size 5 and "ABCDEFG" give "ABCD". A null
    // src leaves i at 0, so dst becomes empty.
    size_t i = 0;
    if (src)
        for (; i + 1 < size && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = 0;
}

LONG CallLogSortKey(int year, int month, int day, int hour, int minute, int second) {
    // Orders times but does not measure them, as each month counts as 31 days. 1 January 1990,
    // 00:00:00 gives (1 * 31 + 1) * 86400 = 2764800. Results fit 32 bits through the year 2055.
    return (((((year - 1990) * 12 + month) * 31 + day) * 24 + hour) * 60 + minute) * 60 + second;
}
