// The program's binding to the Bluetooth stack library "\ResidentFlash\BT\aud2_sdk.dll": its entry
// points fetched by name into one table of slots.
#pragma once

#include "bluetooth/BtStackTypes.h"
#include "platform/Windows.h"

#define BT_LIBRARY_PATH u"\\ResidentFlash\\BT\\aud2_sdk.dll"

enum BcesdkEntry : int {
#define BT_ENTRY_ENUM(name) BCESDK_##name,
    BT_STACK_ENTRIES(BT_ENTRY_ENUM)
#undef BT_ENTRY_ENUM
        BCESDK_ENTRY_COUNT
};

// Stack status codes.
enum : int {
    BT_STATUS_SUCCESS = 0,
    BT_STATUS_DONE = 1,
    BT_STATUS_FAIL = 2,
    BT_STATUS_NOT_READY = 3,
    BT_STATUS_NOMEM = 4,
    BT_STATUS_BUSY = 5,
    BT_STATUS_UNSUPPORTED = 6,
    BT_STATUS_PARM_INVALID = 7,
    BT_STATUS_TIMEOUT = 8,
    BT_STATUS_AUTH_FAILURE = 9,
    BT_STATUS_RMT_DEV_DOWN = 10,
};
const WCHAR* BtStatusName(int status);
inline bool BtStatusOk(int status) {
    return status == BT_STATUS_SUCCESS || status == BT_STATUS_DONE;
}

class CBcesdkApi {
  public:
    CBcesdkApi(); // loads
    ~CBcesdkApi();
    CBcesdkApi(const CBcesdkApi&) = delete;
    CBcesdkApi& operator=(const CBcesdkApi&) = delete;

    BOOL Load();
    bool IsLoaded() const { return m_hModule != nullptr; }
    bool Has(BcesdkEntry e) const { return m_slots[e] != nullptr; }
    static const char* EntryName(BcesdkEntry e);

    // Calls through a slot; an empty slot is not called: it logs and gives BT_STATUS_FAIL.
    template <typename Fn, typename... Args> int Call(BcesdkEntry e, Args... args) const {
        if (!m_slots[e]) return Missing(e);
        return reinterpret_cast<Fn>(m_slots[e])(args...);
    }

    HMODULE m_hModule = nullptr;
    FARPROC m_slots[BCESDK_ENTRY_COUNT] = {};

  private:
    int Missing(BcesdkEntry e) const;
};
