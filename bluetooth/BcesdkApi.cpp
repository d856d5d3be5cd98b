/*
 * Loads the Bluetooth stack library and looks up its entry points by name into m_slots.
 * BT_STACK_ENTRIES generates both the enum and the name table, so an entry's number, name and slot
 * agree. Call goes through a slot and falls to Missing when it is empty.
 */
#include "bluetooth/BcesdkApi.h"

#include <cstring>

namespace {
const char* const kNames[] = {
#define BT_ENTRY_NAME(name) #name,
    BT_STACK_ENTRIES(BT_ENTRY_NAME)
#undef BT_ENTRY_NAME
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == BCESDK_ENTRY_COUNT);
} // namespace

const WCHAR* BtStatusName(int status) {
    static const WCHAR* const names[] = {
        u"BT_STATUS_SUCCESS", u"BT_STATUS_DONE",         u"BT_STATUS_FAIL",         u"BT_STATUS_NOT_READY",
        u"BT_STATUS_NOMEM",   u"BT_STATUS_BUSY",         u"BT_STATUS_UNSUPPORTED",  u"BT_STATUS_PARM_INVALID",
        u"BT_STATUS_TIMEOUT", u"BT_STATUS_AUTH_FAILURE", u"BT_STATUS_RMT_DEV_DOWN",
    };
    // The bound is the last code, so a new status needs a name above and a new bound.
    if (status < 0 || status > BT_STATUS_RMT_DEV_DOWN) return u"UNKNOWN BT_STATUS";
    return names[status];
}

CBcesdkApi::CBcesdkApi() {
    Load();
}

// Loaded once for the process; its threads may still call back, so it is never unloaded here.
CBcesdkApi::~CBcesdkApi() = default;

const char* CBcesdkApi::EntryName(BcesdkEntry e) {
    return e >= 0 && e < BCESDK_ENTRY_COUNT ? kNames[e] : "?";
}

BOOL CBcesdkApi::Load() {
    // Emptied first, so after a failed load each Call ends in Missing with BT_STATUS_FAIL.
    std::memset(m_slots, 0, sizeof m_slots);
    m_hModule = LoadLibraryW(BT_LIBRARY_PATH);
    if (!m_hModule) {
        DebugPrintf(u"==>Load <%s> failed! \r\n", BT_LIBRARY_PATH);
        return 0;
    }
    DebugPrintf(u"==>Load <%s> succeed! \r\n", BT_LIBRARY_PATH);
    for (int i = 0; i < BCESDK_ENTRY_COUNT; ++i) {
        m_slots[i] = GetProcAddress(m_hModule, kNames[i]);
        // A missing entry does not fail the load.
        if (!m_slots[i]) DebugPrintfA("[BCESDK][API][Load()]BCESDK_%s Miss\n", kNames[i]);
    }
    return 1;
}

int CBcesdkApi::Missing(BcesdkEntry e) const {
    DebugPrintfA("ERR:[CBcesdkApi]: %s is not in the stack library\r\n", EntryName(e));
    return BT_STATUS_FAIL;
}
