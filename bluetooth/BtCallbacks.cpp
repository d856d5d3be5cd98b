/*
 * Translates the Bluetooth stack's callbacks into changes of the shared CBtContext and numbered
 * events for the host. The constant tables at the end hold the functions, and the accessors below
 * them give the tables out. A typical callback logs its arguments, fetches the context and returns
 * if there is none, updates flags or lists, then raises an event. The connection callbacks of four
 * profiles finish by setting that profile's event handle. A phonebook transfer spans several
 * callbacks: the connection starts a download, records arrive one by one, and completion starts
 * the next list or disconnects. The audio hooks pass stream formats and samples to the context's
 * players.
 */
#include "bluetooth/BtCallbacks.h"

#include <algorithm>
#include <cstring>

#include "bluetooth/BtAdapter.h"
#include "gl/CodePage.h"
#include "platform/Format.h"
#include "platform/Text.h"

// The source length comes last here but second in the helper. Callers holding a counted buffer
// pass its size, because such text need not end in a zero.
int BtUtf8ToWide(const char* text, WCHAR* out, int n, int srcLen) {
    return Utf8ToWideReplacing(text, srcLen, out, n);
}

namespace {

// ---- debug lines --------------------------------------------------------------------------------

bool Dbg() {
    return BtDebugLog();
}
// %S prints an 8-bit string inside the wide format, which is what __func__ supplies.
void Enter(const char* name) {
    if (Dbg()) DebugPrintf(u"==>[BT_CALLBACK]%S()\r\n", name);
}
void ArgInt(const char* label, int v) {
    if (Dbg()) DebugPrintf(u"    ##%S=[%d]\r\n", label, v);
}
// A null address is skipped here, so callbacks can log the address before they check it. Byte 5 is
// printed first because the stack stores the least significant byte first.
void ArgAddr(const bt_bdaddr_t* a) {
    if (!Dbg() || !a) return;
    const BYTE* b = a->address;
    DebugPrintf(u"    ##address=[%02X %02X %02X %02X %02X %02X]\r\n", b[5], b[4], b[3], b[2], b[1], b[0]);
}
// The flag is tested before the conversion, so the scratch buffer and the decoding cost nothing in
// normal running.
void ArgText(const char* label, const char* text, int srcLen = -1) {
    if (!Dbg()) return;
    WCHAR scratch[250];
    BtUtf8ToWide(text, scratch, 250, srcLen);
    DebugPrintf(u"    ##%S=[%s]\r\n", label, scratch);
}

CBtContext* Ctx() {
    return BtCtx();
}

// The 18 characters are six pairs of digits, five colons and the closing zero.
void AddrText(const bt_bdaddr_t* a, WCHAR out[18]) {
    BdAddrToString(a, out);
}

// The length is counted in 16-bit characters without the closing zero, so "abc" is sent with
// length 3.
void RaiseText(DWORD id, const WCHAR* text) {
    BtRaiseEvent(id, 0, text, static_cast<LONG>(wcslen16(text)));
}

// ---- adapter table --------------------------------------------------------------------------------

void bt_adapter_state_changed_callback(int state, int status) {
    Enter(__func__);
    ArgInt("state", state);
    ArgInt("status", status);
    CBtContext* c = Ctx();
    if (!c || status != 0) return;
    // Any state other than BT_STATE_ON counts as off, and a report with a non-zero status has
    // already been dropped.
    const BYTE on = state == BT_STATE_ON;
    // The exchange returns the previous value, so the context is told only about real changes. A
    // second "on" report gets 1 back, equal to the new value, and does nothing more.
    if (c->m_bAdapterOn.exchange(on) != on) c->onAdapterStatusChanged();
}

void bt_adapter_properties_callback(int status, int count, const bt_property_t* p) {
    Enter(__func__);
    ArgInt("status", status);
    ArgInt("count", count);
    CBtContext* c = Ctx();
    // The value is read through an untyped pointer below, so a missing or empty one is turned away
    // first.
    if (!c || count < 1 || !p || !p->val || p->len <= 0) return;
    switch (p->type) {
    case BT_PROPERTY_BDNAME: {
        WCHAR name[128];
        // The name is a counted value, so its length goes along with it.
        BtUtf8ToWide(static_cast<const char*>(p->val), name, 128, p->len);
        c->setLocalName(name);
        RaiseText(FLC_BT_EVENT_LOCAL_NAME, name);
        break;
    }
    case BT_PROPERTY_BDADDR: {
        // The address is read as six bytes, so a shorter value is dropped without an event.
        if (p->len < 6) return;
        WCHAR addr[18];
        AddrText(static_cast<const bt_bdaddr_t*>(p->val), addr);
        c->setLocalAddress(addr);
        // Unlike the name event, this length of 18 includes the closing zero.
        BtRaiseEvent(FLC_BT_EVENT_LOCAL_ADDRESS, 0, addr, 18);
        break;
    }
    case BT_PROPERTY_TYPE_OF_DEVICE:
        // The value is read as an int for the log line only, hence the check for four bytes.
        if (Dbg() && p->len >= 4)
            DebugPrintf(u"    ## device_type=[%d]\r\n", *static_cast<const int*>(p->val));
        break;
    case BT_PROPERTY_ADAPTER_SCAN_MODE:
        if (Dbg() && p->len >= 4) DebugPrintf(u"    ##scan mode=[%d]\r\n", *static_cast<const int*>(p->val));
        break;
    default:
        break;
    }
}

void bt_remote_device_properties_callback(int status, const bt_bdaddr_t* addr, int, const bt_property_t*) {
    Enter(__func__);
    ArgInt("status", status);
    ArgAddr(addr);
}

void bt_device_found_callback(const bt_device_found_t* d) {
    Enter(__func__);
    CBtContext* c = Ctx();
    if (!c || !d) return;
    ArgAddr(&d->addr);
    ArgText("name", d->name, sizeof d->name);
    BtDeviceRecord r{};
    // The id comes from the current list size before the device is added: "I0" for an empty list,
    // "I1" for the next. The field holds four characters and the zero.
    swprintf_s16(r.id, 5, u"I%d", c->inquiredCount());
    BtUtf8ToWide(d->name, r.name, 32, sizeof d->name);
    AddrText(&d->addr, r.addr);
    // The record stores the reported count, held to 0-255 so that it fits a byte, but has room for
    // only three ids of 16 bytes. A device reporting five gets count 5 and 48 copied bytes, so
    // readers must limit the count to three themselves.
    const int count = std::max(0, d->uuid128Count);
    r.uuid128Count = static_cast<BYTE>(std::min(count, 255));
    if (d->uuid128) std::memcpy(r.uuid128, d->uuid128, 16 * static_cast<size_t>(std::min(count, 3)));
    c->addInquiredDevice(&r);
    c->raiseListEvent(FLC_BT_EVENT_DEVICE_FOUND);
}

void bt_discovery_state_changed_callback(int state) {
    Enter(__func__);
    ArgInt("state", state);
    CBtContext* c = Ctx();
    if (!c) return;
    // State 1 means the search is running, and any other value is treated as its end. The old
    // results are emptied before the start event, so a host that reacts to it does not meet
    // devices from the last search. The end event carries the collected list.
    c->m_bDiscovering = state == 1;
    if (state == 1) {
        c->emptyInquiredList();
        BtRaiseEvent(FLC_BT_EVENT_DISCOVERY_STARTED, 0, nullptr, 0);
    } else {
        c->raiseListEvent(FLC_BT_EVENT_INQUIRY_DEVICE);
    }
}

void bt_pin_request_callback(const bt_bdaddr_t* addr, const char*, DWORD) {
    Enter(__func__);
    ArgAddr(addr); // PIN pairing is not answered
}

void bt_ssp_request_callback(const bt_bdaddr_t* addr, const char* name, DWORD cod, int variant,
                             DWORD passkey) {
    Enter(__func__);
    ArgAddr(addr);
    ArgText("name", name);
    ArgInt("variant", variant); // the passkey goes to the user's box only
    CBtContext* c = Ctx();
    if (!c || !addr) return;
    // Pairing can be requested by a device that no search has found, so it is entered in the
    // inquired list first, with its address standing in for the name. The request is then filled
    // from the record the list returns, which keeps its id, name and address in step with the
    // list. If the lookup still fails, the host gets no request.
    BtDeviceRecord r{};
    swprintf_s16(r.id, 5, u"I%d", c->inquiredCount());
    AddrText(addr, r.addr);
    BtCopyText(r.name, r.addr);
    c->addInquiredDevice(&r);
    BtDeviceRecord found{};
    if (!c->findInquiredDeviceByBdAddr(addr, &found)) return;
    BtPairRequest req{};
    BtCopyText(req.id, found.id);
    BtCopyText(req.name, found.name);
    BtCopyText(req.addr, found.addr);
    swprintf_s16(req.passkey, 10, u"%d", static_cast<int>(passkey));
    BtRaiseEvent(FLC_BT_EVENT_PAIR_REQUEST, 0, &req, sizeof req);
}

void bt_bond_state_changed_callback(int reason, const bt_bdaddr_t* addr, int state) {
    Enter(__func__);
    ArgInt("reason", reason);
    ArgAddr(addr);
    ArgInt("state", state);
    CBtContext* c = Ctx();
    if (!c) return;
    switch (state) {
    case BT_BOND_BONDED:
        // The parameter gives the outcome: 1 for bonded, 0 for no bond. The intermediate bonding
        // state raises nothing.
        BtRaiseEvent(FLC_BT_EVENT_PAIR_RESULT, 1, nullptr, 0);
        c->refreshPairedList();
        // The tick is stored before the automatic connection starts, so code started by that call
        // already sees the new time. The FALSE argument sets this case apart from the reconnection
        // after a lost link, which passes TRUE.
        c->m_dwLastConnectTick = GetTickCount();
        if (addr) c->startAutoConnect(addr, FALSE);
        break;
    case BT_BOND_NONE:
        BtRaiseEvent(FLC_BT_EVENT_PAIR_RESULT, 0, nullptr, 0);
        c->refreshPairedList();
        break;
    case BT_BOND_BONDING:
        break;
    default:
        c->refreshPairedList();
        break;
    }
}

void bt_acl_state_changed_callback(int status, const bt_bdaddr_t* addr, int state) {
    Enter(__func__);
    ArgInt("status", status);
    ArgAddr(addr);
    ArgInt("state", state);
}

void bt_pairied_device_callback(int index, DWORD cod, const bt_bdaddr_t* addr, const char* name) {
    if (Dbg()) DebugPrintf(u"[BT_CALLBACK]%S()\r\n", __func__);
    ArgInt("index", index);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c || !addr) return;
    BtDeviceRecord r{};
    AddrText(addr, r.addr);
    // Paired devices are numbered like inquired ones but with the letter P, again from the list
    // size before adding: the third device becomes "P2".
    swprintf_s16(r.id, 5, u"P%d", c->pairedCount());
    BtUtf8ToWide(name, r.name, 32);
    // A device without a name is shown by its address, so the list has no blank row.
    if (!r.name[0]) BtCopyText(r.name, r.addr);
    // The profile flags in the context belong to no particular address. They are copied only into
    // the record whose six bytes equal the hands-free peer, and other records keep their zeros.
    const bt_bdaddr_t peer = c->hfPeer();
    if (std::memcmp(&peer, addr, sizeof peer) == 0) {
        r.hfp = c->m_bHfp != 0;
        r.a2dp = c->m_bA2dp != 0;
        r.spp = c->m_bSpp != 0;
    }
    BtDeviceRecord found{};
    // This callback receives no service ids, so they are taken from the last search when the
    // device was found there. Otherwise the count stays 0. The serial port callback later sends
    // these ids to the host.
    if (c->findInquiredDeviceByAddress(r.addr, &found)) {
        std::memcpy(r.uuid128, found.uuid128, sizeof r.uuid128);
        r.uuid128Count = found.uuid128Count;
    }
    c->addPairedDevice(&r);
    c->onDeviceListChanged();
}

// ---- A2DP and AVRCP -----------------------------------------------------------------------------

void a2dp_connection_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c) return;
    // The attempt is over whatever its result, so the connecting flag is cleared for every state.
    // The handle is set last, so that a thread waiting on it finds the flags already updated.
    c->m_bConnectingA2dp = 0;
    c->m_bA2dp = state == BT_CONN_CONNECTED;
    BtRaiseEvent(FLC_BT_EVENT_A2DPCONNECT_STATE, state == BT_CONN_CONNECTED, nullptr, 0);
    c->refreshPairedList();
    SetEvent(c->m_hA2dpEvent);
}

void a2dp_service_connect_request(const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgAddr(addr);
}

void a2dp_audio_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c) return;
    // The source event carries its on/off value in the length, with no data: 1 when the stream
    // starts, 0 for any other state. The parameter 3 marks this source, while hands-free audio
    // uses 2.
    if (state == BT_A2DP_AUDIO_STARTED) {
        BtRaiseEvent(FLC_BT_EVENT_AUDIO_SOURCE_STATE, 3, nullptr, 1);
        c->a2dpStart();
    } else {
        BtRaiseEvent(FLC_BT_EVENT_AUDIO_SOURCE_STATE, 3, nullptr, 0);
        c->a2dpStop();
    }
}

void avrcp_connection_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c) return;
    // Same order as for A2DP: flags first, then the event, and the handle last.
    c->m_bConnectingAvrcp = 0;
    c->m_bAvrcp = state == BT_CONN_CONNECTED;
    BtRaiseEvent(FLC_BT_EVENT_AVRCP_CONNECT_STATE, state == BT_CONN_CONNECTED, nullptr, 0);
    SetEvent(c->m_hAvrcpEvent);
}

void avrcp_play_status_callback(int status) {
    Enter(__func__);
    ArgInt("status", status);
    // Only 0-4 are passed to the conversion. A value outside that range raises no event.
    if (status < 0 || status > 4) return;
    BtRaiseEvent(FLC_BT_EVENT_PLAY_STATUS, static_cast<LONG>(BtPlayStatusFromStack(status)), nullptr, 0);
}

void avrcp_get_play_status(int status, DWORD position, DWORD total) {
    Enter(__func__);
    ArgInt("status", status);
    // The record takes the total before the position, the reverse of the callback's parameters. An
    // unknown status becomes 0 instead of dropping the event, because the times are still of use
    // to the host.
    BtPlayPosition pos{total, position, status >= 0 && status <= 4 ? BtPlayStatusFromStack(status) : 0u};
    BtRaiseEvent(FLC_BT_EVENT_PLAY_POSITION, 0, &pos, sizeof pos);
}

void avrcp_get_element_attr_callback(const bt_element_attr_t* attrs, int count) {
    Enter(__func__);
    ArgInt("count", count);
    if (!attrs || count <= 0) return;
    // The record starts zeroed, so attributes the player leaves out reach the host as empty
    // strings.
    BtTrackAttributes t{};
    bool any = false;
    for (int i = 0; i < count; ++i) {
        // Ids 1, 2 and 4 have a place in the record and others are passed over. A reply holding
        // only id 3, for example, leaves "any" false and raises no event.
        WCHAR* dst = attrs[i].id == 1   ? t.title
                     : attrs[i].id == 2 ? t.artist
                     : attrs[i].id == 4 ? t.third
                                        : nullptr;
        if (!dst) continue;
        BtUtf8ToWide(attrs[i].text, dst, 30);
        any = true;
    }
    if (any) BtRaiseEvent(FLC_BT_EVENT_TRACK_ATTRIBUTES, 0, &t, sizeof t);
}

// Generates callbacks that only write their two numbers to the debug log. Because __func__ is
// expanded inside each generated function, every log line shows that function's own name.
#define LOG_ONLY_INT2(name)                                                                                  \
    void name(int a, int b) {                                                                                \
        Enter(__func__);                                                                                     \
        ArgInt("a", a);                                                                                      \
        ArgInt("b", b);                                                                                      \
    }
LOG_ONLY_INT2(avrcp_get_capability_callback)
LOG_ONLY_INT2(avrcp_get_support_player_application_setting_value)
LOG_ONLY_INT2(avrcp_get_cur_player_application_setting_value)
LOG_ONLY_INT2(avrcp_volume_changed)
LOG_ONLY_INT2(avrcp_browser_connection_state_callback)
LOG_ONLY_INT2(avrcp_browser_support_feacture)
LOG_ONLY_INT2(avrcp_browser_change_path_status)
LOG_ONLY_INT2(avrcp_browser_play_item_status)
LOG_ONLY_INT2(avrcp_browser_add_to_now_playing_status)
LOG_ONLY_INT2(avrcp_browser_folder_item_changed)
LOG_ONLY_INT2(avrcp_browser_total_folder_item_changed)
LOG_ONLY_INT2(avrcp_browser_search_item_changed)
LOG_ONLY_INT2(avrcp_browser_now_playing_list_changed)
LOG_ONLY_INT2(avrcp_browser_item_attribute_changed)
LOG_ONLY_INT2(hf_vr_cmd_callback)
LOG_ONLY_INT2(hf_volume_change_callback)
LOG_ONLY_INT2(spp_unused_callback)

void avrcp_service_connect_request(const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgAddr(addr);
}

// ---- hands-free ---------------------------------------------------------------------------------

void hf_connection_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c || !addr) return;
    // The peer is stored for every state, disconnection included, and before the paired list is
    // refreshed, because the paired-device callback compares addresses with it.
    c->setHfPeer(addr);
    const bool connected = state == BT_CONN_CONNECTED;
    BtDeviceRecord rec{};
    // The length 5 covers the whole id field with its closing zero. A device that is not in the
    // paired list is still reported, but without an id.
    if (c->findPairedDeviceByBdAddr(addr, &rec))
        BtRaiseEvent(FLC_BT_EVENT_HFP_CONNECT_STATE, connected, rec.id, 5);
    else
        BtRaiseEvent(FLC_BT_EVENT_HFP_CONNECT_STATE, connected, nullptr, 0);
    c->m_bConnectingHfp = 0;
    // The flag is set before the refresh so that rebuilt records show the new state.
    c->m_bHfp = connected;
    c->refreshPairedList();
    if (connected) {
        // The setting decides whether contacts are fetched on connection. Type 0 selects the
        // phonebook, while the end of a call uses type 1 for the history.
        if (c->getSetup().bAutoSyncPB) {
            DebugPrintf(
                u"==>[BT_CALLBACK]hf_connection_state_callback, connected, auto download phonebook...\r\n");
            c->startDownloadPB(0, 1000);
        }
        c->setPrimaryDevice(addr);
    } else if (state == BT_CONN_DISCONNECTED || state == BT_CONN_LINK_LOSS) {
        // The calls went with the link; the next phone must not meet them as phantom calls.
        c->clearCalls();
        // The exchange resets the count and returns the old one, so the host hears of zero calls
        // only if it was last told of some.
        if (c->m_nCallCount.exchange(0) != 0) BtRaiseEvent(FLC_BT_EVENT_CALL_COUNT, 0, nullptr, 0);
        // After a lost link the same phone is tried again, so its contacts and call log stay. An
        // ordinary disconnection empties both, so the next phone does not show them.
        if (state == BT_CONN_LINK_LOSS) {
            c->startAutoConnect(addr, TRUE);
        } else {
            c->emptyPhonebookList();
            c->emptyCallLogList();
        }
    }
    SetEvent(c->m_hHfpEvent);
}

void hf_service_connect_request(const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgAddr(addr);
}

void hf_audio_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    const bool on = state == BT_HF_AUDIO_CONNECTED;
    // Two events report one change: the first carries on/off in its length, the second in its
    // parameter.
    BtRaiseEvent(FLC_BT_EVENT_AUDIO_SOURCE_STATE, 2, nullptr, on ? 1 : 0);
    BtRaiseEvent(FLC_BT_EVENT_AUDIO_TRANSFER, on ? 1 : 0, nullptr, 0);
}

void hf_indicator_callback(int indicator, int value) {
    Enter(__func__);
    ArgInt("indicator", indicator);
    ArgInt("value", value);
    // Indicators 0, 2 and 3 have events of their own and pass their value on unchanged. The rest
    // appear only in the debug log.
    switch (indicator) {
    case 0:
        BtRaiseEvent(FLC_BT_EVENT_SERVICE, value, nullptr, 0);
        break;
    case 2:
        BtRaiseEvent(FLC_BT_EVENT_SIGNAL, value, nullptr, 0);
        break;
    case 3:
        BtRaiseEvent(FLC_BT_EVENT_BATTERY, value, nullptr, 0);
        break;
    default:
        break;
    }
}

void hf_current_operator_callback(const char* name) {
    Enter(__func__);
    // The text is converted here in any case for the event, so the log line uses it directly
    // instead of converting it again through ArgText.
    WCHAR text[250];
    BtUtf8ToWide(name, text, 250);
    if (Dbg()) DebugPrintf(u"    ##name=[%s]\r\n", text);
    RaiseText(FLC_BT_EVENT_OPERATOR, text);
}

void hf_call_callback(int state) {
    Enter(__func__);
    ArgInt("state", state);
    CBtContext* c = Ctx();
    if (!c) return;
    if (state == BT_HF_CALL_NONE) {
        // Unlike a lost connection, the end of a call raises the zero count even if it was zero
        // already. The calls are cleared before the event, and the history download follows so
        // that the finished call can appear in the log.
        c->m_nCallCount = 0;
        c->clearCalls();
        BtRaiseEvent(FLC_BT_EVENT_CALL_COUNT, 0, nullptr, 0);
        DebugPrintf(u"==>[BT_CALLBACK]hangup, auto download call history...\r\n");
        c->startDownloadPB(1, 3000);
    } else if (state == BT_HF_CALL_INCOMING) {
        // An incoming call is otherwise left to the host, and the other call states cause no
        // action here.
        if (c->getSetup().bAutoAnswer) c->startAutoAnswer();
    }
}

void hf_current_calls(int count, const bt_current_call_t* call) {
    Enter(__func__);
    ArgInt("count", count);
    CBtContext* c = Ctx();
    if (!c || !call) return;
    ArgInt("id", call->id);
    ArgInt("state", call->state);
    // Each callback describes one call. Its state must be stored before the calls are counted, so
    // that the total already reflects this change. An id the table refuses stops here and raises
    // neither event.
    if (!c->setCallState(call->id, call->state)) {
        DebugPrintf(u"ERR:[hf_current_calls]: call id %d is outside 1-16, dropped\r\n", call->id);
        return;
    }
    const int n = c->countCalls();
    c->m_nCallCount = n;
    BtRaiseEvent(FLC_BT_EVENT_CALL_COUNT, n, nullptr, 0);
    BtCallRecord r{};
    // The stack numbers calls from 1 and the host from 0, so ids 1-16 become 0-15. The check above
    // matters here: id 0 would wrap round to the largest DWORD.
    r.index = static_cast<DWORD>(call->id - 1);
    r.state = BtCallStateFromStack(call->state);
    BtUtf8ToWide(call->number, r.number, 20, sizeof call->number);
    BtRaiseEvent(FLC_BT_EVENT_CALL_STATUS, 0, &r, sizeof r);
}

void hf_subscriber_info_callback(const char* number, int type) {
    Enter(__func__);
    ArgText("number", number);
    ArgInt("type", type);
}

void hf_last_voice_tag_number_callback(const char* number) {
    Enter(__func__);
    ArgText("number", number);
}

void hf_ringtone_callback(int value) {
    Enter(__func__);
    ArgInt("value", value);
    BtRaiseEvent(FLC_BT_EVENT_RING_TONE, value, nullptr, 0);
}

// ---- phonebook ----------------------------------------------------------------------------------

void pbap_connection_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c) return;
    c->m_bPbap = state == BT_CONN_CONNECTED;
    if (state == BT_CONN_CONNECTED) {
        // The download type chosen before the connection decides what is fetched: zero for
        // contacts, anything else for the call history, which begins with list 1. The matching
        // list is emptied first so that new entries are not added to old ones.
        if (c->m_nDownloadType != 0) {
            c->emptyCallLogList();
            BT_CALL(start_download_pbap, PFN_bt_download, 0, 1, 100, 0);
        } else {
            c->emptyPhonebookList();
            BT_CALL(start_download_pbap, PFN_bt_download, 0, 0, 10000, 0);
        }
        BtRaiseEvent(FLC_BT_EVENT_PB_SYNC, 1, nullptr, 0);
    } else {
        // The stop event is sent only if the link drops during a transfer. A finished download
        // clears the flag before it disconnects, so its own disconnection passes silently.
        if (c->m_bDownloading) BtRaiseEvent(FLC_BT_EVENT_PB_SYNC, 0, nullptr, 0);
        c->m_bDownloading = 0;
    }
}

void JoinName(WCHAR* out, size_t cch, std::initializer_list<const WCHAR*> parts) {
    // The buffer must start empty because the parts are appended. Empty parts are skipped along
    // with their space, so "Ann", "" and "Lee" give "Ann Lee". The size passed is that of the
    // whole buffer, not the room left.
    out[0] = 0;
    for (const WCHAR* p : parts) {
        if (!p || !p[0]) continue;
        if (out[0]) wcscat_s16(out, cch, u" ");
        wcscat_s16(out, cch, p);
    }
}

int NumberType(int field) {
    // The result is both a type and a test: 0 means the field is not a number and the caller skips
    // it. Field 12 gives 2, field 20 gives 1, and field 25 gives 0.
    switch (field) {
    case 12:
        return 2;
    case 11:
        return 3;
    case 16:
        return 4;
    case 10:
    case 13:
    case 14:
    case 15:
        return 1;
    default:
        return field >= 17 && field <= 24 ? 1 : 0;
    }
}

void pbap_download_callback(int status, int location, int listType, int current, int total,
                            const bt_pbap_record_t* record) {
    Enter(__func__);
    ArgInt("status", status);
    ArgInt("type", listType);
    ArgInt("current", current);
    ArgInt("total", total);
    CBtContext* c = Ctx();
    if (!c) return;
    // The type is read once at the start because the completion code below changes it. The record
    // is stored before the status is looked at, so an entry that arrives together with the
    // completion is not lost.
    const int type = c->m_nDownloadType;
    const bool history = type != 0;
    if (record && record->fields && record->fieldCount > 0) {
        // Each name part holds up to 31 characters, so three parts and two spaces need at most 95
        // of the 128.
        WCHAR family[32] = {}, given[32] = {}, middle[32] = {}, full[128] = {};
        PhonebookEntry pb{};
        CallLogEntry log{};
        log.type = 1;
        for (int i = 0; i < record->fieldCount; ++i) {
            const bt_pbap_field_t& f = record->fields[i];
            if (f.field == 0)
                BtUtf8ToWide(f.text, family, 32);
            else if (f.field == 1)
                BtUtf8ToWide(f.text, given, 32);
            else if (f.field == 2)
                BtUtf8ToWide(f.text, middle, 32);
            else if (const int t = NumberType(f.field)) {
                // A history entry has one number, so a later number field replaces an earlier one.
                // A contact keeps every number in field order, each with its type.
                if (history) {
                    BtUtf8ToWide(f.text, log.number, 20);
                } else {
                    PhoneNumberEntry num{};
                    num.type = t;
                    BtUtf8ToWide(f.text, num.number, 20);
                    pb.numbers.push_back(num);
                }
            }
        }
        // The setting matters only when both names are present. With given "Ann", middle "May" and
        // family "Lee" the result is "Lee May Ann" if the family name goes first, else "Ann May
        // Lee".
        if (given[0] && family[0]) {
            if (c->getSetup().bVcardFamilyNameFirst)
                JoinName(full, 128, {family, middle, given});
            else
                JoinName(full, 128, {given, middle, family});
        } else if (family[0]) {
            JoinName(full, 128, {middle, family});
        } else if (given[0]) {
            JoinName(full, 128, {given, middle});
        } else {
            // A nameless history entry shows its number. In a contact download log.number stays
            // empty, so the entry is called "Unknown".
            BtCopyText(full, log.number[0] ? log.number : u"Unknown");
        }
        // Cuts the joined name to 31 characters before it is copied into the entry.
        full[31] = 0;
        if (history) {
            BtCopyText(log.name, full);
            // History entries are kept only with a date, because the sort key is built from it. A
            // four-digit year gives ten characters, as in "2024/03/09", which fits the field of
            // 14.
            if (record->date) {
                const bt_pbap_date_t& d = *record->date;
                swprintf_s16(log.date, 14, u"%02d/%02d/%02d", d.year, d.month, d.day);
                swprintf_s16(log.time, 14, u"%02d:%02d:%02d", d.hour, d.minute, d.second);
                // The lists and the log number their kinds differently: list 1 becomes type 3,
                // list 2 type 1 and list 3 type 2. The list number comes from the callback, not
                // from the stored download type.
                log.type = listType == 1 ? 3 : listType == 2 ? 1 : listType == 3 ? 2 : 1;
                log.sortKey = CallLogSortKey(d.year, d.month, d.day, d.hour, d.minute, d.second);
                c->addCallLog(log);
            }
        } else {
            BtCopyText(pb.name, full);
            // The count must be taken before the entry is moved away on the next line.
            pb.numberCount = static_cast<DWORD>(pb.numbers.size());
            c->addPhonebookEntry(std::move(pb));
        }
    }
    switch (status) {
    case BT_PBAP_COMPLETE:
        // Contacts come as a single list, so completion delivers them at once. The downloading
        // flag is cleared before the disconnect call, which keeps the connection callback from
        // reporting a broken transfer.
        if (!history) {
            c->raiseListEvent(FLC_BT_EVENT_PHONEBOOK);
            c->m_bDownloading = 0;
            const bt_bdaddr_t peer = c->hfPeer();
            BT_CALL(disconnect_pbap, PFN_bt_addr, &peer);
        } else {
            if (Dbg()) DebugPrintf(u"[BT_ADAPTER] <%S>, DownloadType=%d\r\n", __func__, type);
            // The history is three lists fetched in turn over one connection, with the stored type
            // going 1, 2, 3 and back to 0. Each step stores the new type before starting its
            // download, so that the next callbacks read the right one. The host gets a single
            // event, after the third list.
            if (type == 1) {
                c->m_nDownloadType = 2;
                BT_CALL(start_download_pbap, PFN_bt_download, 0, 2, 100, 0);
            } else if (type == 2) {
                c->m_nDownloadType = 3;
                BT_CALL(start_download_pbap, PFN_bt_download, 0, 3, 100, 0);
            } else {
                c->m_nDownloadType = 0;
                c->raiseListEvent(FLC_BT_EVENT_CALL_HISTORY);
                c->m_bDownloading = 0;
                // The peer is copied into a local because the call needs its address and hfPeer
                // returns a value.
                const bt_bdaddr_t peer = c->hfPeer();
                BT_CALL(disconnect_pbap, PFN_bt_addr, &peer);
            }
        }
        break;
    case BT_PBAP_MORE:
        break;
    case BT_PBAP_ABORTED:
        // Clearing the flag here also prevents a second stop event when the link closes
        // afterwards.
        BtRaiseEvent(FLC_BT_EVENT_PB_SYNC, 0, nullptr, 0);
        c->m_bDownloading = 0;
        break;
    default:
        c->m_bDownloading = 0;
        break;
    }
    (void)location;
}

// ---- serial port ----------------------------------------------------------------------------------

void spp_connection_state_callback(int state, const bt_bdaddr_t* addr) {
    Enter(__func__);
    ArgInt("state", state);
    ArgAddr(addr);
    CBtContext* c = Ctx();
    if (!c || !addr) return;
    // As with hands-free, peer and flag are updated before the lookup and the refresh. The event
    // goes out only for a device in the paired list, as its data are the service ids kept there.
    c->setSppPeer(addr);
    c->m_bSpp = state == BT_CONN_CONNECTED;
    BtDeviceRecord rec{};
    if (c->findPairedDeviceByBdAddr(addr, &rec)) {
        if (Dbg()) DebugPrintf(u"uuid_128b_num=%d\r\n", rec.uuid128Count);
        // Only three ids are held, whatever count the device reported.
        const LONG held = 16 * std::min<LONG>(rec.uuid128Count, 3);
        // A reported count of 5 is cut to 3 and sends 48 bytes. A count of 0 sends a null pointer
        // with length 0.
        BtRaiseEvent(FLC_BT_EVENT_SPP_CONNECT_STATE, state == BT_CONN_CONNECTED, held ? rec.uuid128 : nullptr,
                     held);
    }
    c->refreshPairedList();
    SetEvent(c->m_hSppEvent);
}

void spp_data_callback(int channel, const BYTE* data, int length) {
    Enter(__func__);
    ArgInt("channel", channel);
    ArgInt("length", length);
    // The length is in bytes here, and the data are passed on as received, without conversion.
    BtRaiseEvent(FLC_BT_EVENT_SPP_DATA, 0, data, length);
}

// ---- audio hooks ----------------------------------------------------------------------------------

void app_a2dp_open(int rate, int channels, int bits) {
    DebugPrintf(u"[BT_ADAPTER] <%S>, sample=%d, chn=%d, bits=%d\r\n", __func__, rate, channels, bits);
    // The hook receives channels before bits, but the context takes bits before channels. Both are
    // WORDs, so the compiler would not notice a swap.
    if (CBtContext* c = Ctx())
        c->a2dpSetup(1, static_cast<DWORD>(rate), static_cast<WORD>(bits), static_cast<WORD>(channels));
}
void app_a2dp_play() {
    // The play, pause and stop hooks only log. The player is started and stopped by
    // a2dp_audio_state_callback.
    DebugPrintf(u"[BT_ADAPTER] <%S>\r\n", __func__);
}
void app_a2dp_pause() {
    DebugPrintf(u"[BT_ADAPTER] <%S>\r\n", __func__);
}
void app_a2dp_stop() {
    DebugPrintf(u"[BT_ADAPTER] <%S>\r\n", __func__);
}
void app_a2dp_data(const BYTE* pcm, int length) {
    // The length must be positive because the cast to DWORD would turn -1 into 4294967295. Nothing
    // is logged here, as this runs for every block of sound.
    if (CBtContext* c = Ctx(); c && length > 0) c->a2dpWrite(pcm, static_cast<DWORD>(length));
}
void app_hfp_init(int rate, int channels, int bits) {
    DebugPrintfA("[app_hfp_init]sample[%d]channel[%d]bitpool[%d]\r\n", rate, channels, bits);
    // Bits and channels change places here too.
    if (CBtContext* c = Ctx())
        c->hfpSetup(static_cast<DWORD>(rate), static_cast<WORD>(bits), static_cast<WORD>(channels));
}
void app_hfp_start() {
    DebugPrintfA("[APP][app_hfp_start]\r\n");
    if (CBtContext* c = Ctx()) c->hfpStart();
}
void app_hfp_stop() {
    DebugPrintfA("[APP][app_hfp_stop]\r\n");
    if (CBtContext* c = Ctx()) c->hfpStop();
    // The microphone event follows the stop and is raised even if there is no context.
    BtRaiseEvent(FLC_BT_EVENT_MICROPHONE, 1, nullptr, 0);
}

// The entries are matched to the structure by position, so their order must follow its
// declaration.
const bt_callbacks_t kAdapter = {
    bt_adapter_state_changed_callback,
    bt_adapter_properties_callback,
    bt_remote_device_properties_callback,
    bt_device_found_callback,
    bt_discovery_state_changed_callback,
    bt_pin_request_callback,
    bt_ssp_request_callback,
    bt_bond_state_changed_callback,
    bt_acl_state_changed_callback,
    bt_pairied_device_callback,
};
const bt_a2dp_callbacks_t kA2dp = {a2dp_connection_state_callback, a2dp_service_connect_request,
                                   a2dp_audio_state_callback};
// Many of these functions share the signature (int, int), so two exchanged entries would compile
// and merely log under the wrong name.
const bt_avrcp_callbacks_t kAvrcp = {
    avrcp_connection_state_callback,
    avrcp_service_connect_request,
    avrcp_get_capability_callback,
    avrcp_play_status_callback,
    avrcp_get_play_status,
    avrcp_get_element_attr_callback,
    avrcp_get_support_player_application_setting_value,
    avrcp_get_cur_player_application_setting_value,
    avrcp_volume_changed,
    avrcp_browser_connection_state_callback,
    avrcp_browser_support_feacture,
    avrcp_browser_change_path_status,
    avrcp_browser_play_item_status,
    avrcp_browser_add_to_now_playing_status,
    avrcp_browser_folder_item_changed,
    avrcp_browser_total_folder_item_changed,
    avrcp_browser_search_item_changed,
    avrcp_browser_now_playing_list_changed,
    avrcp_browser_item_attribute_changed,
};
const bt_hfp_callbacks_t kHfp = {
    hf_connection_state_callback,
    hf_service_connect_request,
    hf_audio_state_callback,
    hf_vr_cmd_callback,
    hf_indicator_callback,
    hf_current_operator_callback,
    hf_call_callback,
    hf_current_calls,
    hf_volume_change_callback,
    hf_subscriber_info_callback,
    hf_last_voice_tag_number_callback,
    hf_ringtone_callback,
};
const bt_pbap_callbacks_t kPbap = {pbap_connection_state_callback, pbap_download_callback};
// The middle slot is filled with a function that only logs, so the stack finds no null pointer
// there.
const bt_spp_callbacks_t kSpp = {spp_connection_state_callback, spp_unused_callback, spp_data_callback};
const bt_a2dp_audio_hooks_t kA2dpAudio = {app_a2dp_open, app_a2dp_play, app_a2dp_pause, app_a2dp_stop,
                                          app_a2dp_data};
const bt_hfp_audio_hooks_t kHfpAudio = {app_hfp_init, app_hfp_start, app_hfp_stop};

} // namespace

// The accessors return pointers to constants that live as long as the program, so a caller may
// keep them and must not free them.
const bt_callbacks_t* BtAdapterCallbacks() {
    return &kAdapter;
}
const bt_a2dp_callbacks_t* BtA2dpCallbacks() {
    return &kA2dp;
}
const bt_avrcp_callbacks_t* BtAvrcpCallbacks() {
    return &kAvrcp;
}
const bt_hfp_callbacks_t* BtHfpCallbacks() {
    return &kHfp;
}
const bt_pbap_callbacks_t* BtPbapCallbacks() {
    return &kPbap;
}
const bt_spp_callbacks_t* BtSppCallbacks() {
    return &kSpp;
}
const bt_a2dp_audio_hooks_t* BtA2dpAudioHooks() {
    return &kA2dpAudio;
}
const bt_hfp_audio_hooks_t* BtHfpAudioHooks() {
    return &kHfpAudio;
}
