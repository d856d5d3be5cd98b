// What the Bluetooth stack library and the program pass each other: the records of the callbacks,
// the callback tables in the order the stack expects them, and the entry points' types. Shared by
// the adapter and the simulated stack library, so both sides read the same layouts.
#pragma once

#include "platform/Types.h"

// 6 bytes, least significant byte first.
struct bt_bdaddr_t {
    // Reversed against the written form: 11:22:33:44:55:66 is held as 66 55 44 33 22 11, so making
    // the text means walking from address[5] down to address[0].
    BYTE address[6];
};

// Values of bt_property_t::type. They are agreed with the stack library, so they cannot be
// renumbered on one side alone.
enum : int {
    BT_PROPERTY_BDNAME = 1,
    BT_PROPERTY_BDADDR = 2,
    BT_PROPERTY_TYPE_OF_DEVICE = 5,
    BT_PROPERTY_ADAPTER_SCAN_MODE = 7,
};

// A tagged value: type decides what val points to and len how far it reaches. The name "Car" has
// len 4, so a conversion that wants characters only must leave the last byte out.
struct bt_property_t {
    int type;
    int len; // bytes, a name's terminating zero included
    void* val;
};

struct bt_device_found_t {
    bt_bdaddr_t addr;
    DWORD cod;
    // A name that fills the array has no zero, so reading it needs a limit of 249 bytes as well as
    // a stop at zero.
    char name[249]; // UTF-8, not necessarily terminated
    int rssi;
    // The array below has 16 places, which bounds a loop over it besides this count.
    int uuid16Count;
    WORD uuid16[16];
    int uuid128Count;
    // Points to whole 16-byte ids, so uuid128[2] starts 32 bytes in. The ids lie outside this
    // struct, and copying the struct copies only the pointer. BtDeviceRecord has room for three of
    // them, though its count may be higher.
    const BYTE (*uuid128)[16]; // uuid128Count ids of 16 bytes
};

struct bt_current_call_t {
    // BtCallRecord::index counts from 0 instead, so id 1 becomes index 0.
    int id;        // 1 for the first call
    // Finer than BtCallState: BtCallStateFromStack folds 1 and 2 into outgoing, and 5 and 7 into
    // held. As 0 becomes BT_CALL_OTHER there, a call that has ended is told apart only by the
    // value here.
    int state;     // 1, 2 outgoing, 3 incoming, 4 waiting, 5, 7 held, 6 active, 0 gone
    int direction; // 0 outgoing, 1 incoming
    // Longer than the 20 characters of BtCallRecord::number, which holds 19 and a zero.
    char number[64];
};

struct bt_element_attr_t {
    // BtTrackAttributes has places for 1, 2 and 4 but none for the album, so the id cannot serve
    // directly as an index into its texts.
    int id; // 1 title, 2 artist, 3 album, 4 the third text the program shows
    const char* text;
};

// One name part or one number; a contact is spread over several of these. Number fields are
// regrouped for PhoneNumberEntry::type: 12 becomes 2, 11 becomes 3, 16 becomes 4 and the other
// numbers become 1.
struct bt_pbap_field_t {
    int field; // 0 family, 1 given, 2 middle name; 10-24 numbers
    const char* text;
};

struct bt_pbap_date_t {
    // Runs from the small units to the large, the reverse of CallLogSortKey's parameters. All are
    // plain ints, so swapped values would compile without complaint.
    int timezone, second, minute, hour, day, month, year;
};

// fields points to fieldCount entries. The date belongs to call history alone, so code shared with
// phonebook downloads must not read it unconditionally.
struct bt_pbap_record_t {
    int fieldCount;
    const bt_pbap_field_t* fields;
    const bt_pbap_date_t* date; // call history only
};

// Stack states the callbacks report.
enum : int {
    // Several separate sets share this enum, so values repeat: 1 is on, connected, bonding or more
    // to come, depending on the callback that reports it. The compiler cannot tell a constant from
    // the wrong set.
    BT_STATE_OFF = 0,
    BT_STATE_ON = 1,
    BT_CONN_DISCONNECTED = 0,
    BT_CONN_CONNECTED = 1,
    // A test against BT_CONN_DISCONNECTED alone does not catch this ending of a connection.
    BT_CONN_LINK_LOSS = 3, // hands-free: the link went away without a disconnect
    BT_BOND_NONE = 0,
    BT_BOND_BONDING = 1,
    BT_BOND_BONDED = 2,
    BT_HF_AUDIO_CONNECTED = 1,
    // The hands-free and A2DP audio_state callbacks have the same signature but different numbers,
    // 1 for connected audio there and 2 for started audio here, so one handler cannot treat both
    // alike.
    BT_A2DP_AUDIO_STARTED = 2,
    // Zero is the finished download, not a failure, and BT_PBAP_MORE is the one that continues;
    // testing the status as true or false would mix up completion and abort.
    BT_PBAP_COMPLETE = 0,
    BT_PBAP_MORE = 1,
    BT_PBAP_ABORTED = 4,
    // The same numbering as bt_current_call_t::state, with only these two values named.
    BT_HF_CALL_NONE = 0,
    BT_HF_CALL_INCOMING = 3,
};

// Control codes of avrcp_control_request.
enum : int {
    // Requests, not states, and numbered differently from BtPlayStatus: pause is 2 here and 1
    // there, while play is 0 here and 2 there.
    BT_AVRCP_PLAY = 0,
    BT_AVRCP_STOP = 1,
    BT_AVRCP_PAUSE = 2,
    BT_AVRCP_NEXT = 3,
    BT_AVRCP_PREVIOUS = 4
};
// Actions of handle_call_action: 0 release the held or waiting calls, 1 release the call at an index,
// 2 hold the active call and take the other.
enum : int { BT_CALL_ACTION_RELEASE_HELD = 0, BT_CALL_ACTION_RELEASE = 1, BT_CALL_ACTION_SWAP = 2 };

using bt_addr_cb = void (*)(const bt_bdaddr_t* addr);
using bt_int2_cb = void (*)(int a, int b);

// The stack finds each callback by its position. Registration takes a const void pointer, so
// neither a wrong table nor a moved member is caught by the compiler; the stack would simply call
// through the wrong slot. No callback has a context parameter, so handlers have to be free or
// static functions that reach their object some other way.
struct bt_callbacks_t {
    void (*adapter_state_changed)(int state, int status);
    void (*adapter_properties)(int status, int count, const bt_property_t* properties);
    void (*remote_device_properties)(int status, const bt_bdaddr_t* addr, int count,
                                     const bt_property_t* properties);
    void (*device_found)(const bt_device_found_t* device);
    void (*discovery_state_changed)(int state);
    void (*pin_request)(const bt_bdaddr_t* addr, const char* name, DWORD cod);
    // PFN_bt_ssp_reply has parameters for the address, variant and passkey too, so a handler that
    // answers later, after asking the user, must keep them until then.
    void (*ssp_request)(const bt_bdaddr_t* addr, const char* name, DWORD cod, int variant, DWORD passkey);
    // State comes last, after a reason. In the profile tables below it comes first, and both are
    // ints, so the order needs care when handlers are written alike.
    void (*bond_state_changed)(int reason, const bt_bdaddr_t* addr, int state);
    void (*acl_state_changed)(int status, const bt_bdaddr_t* addr, int state);
    // Reports a single device with its index, not an array, so a list of paired devices has to be
    // gathered over several calls. Both the address and the name are pointers, to be copied if
    // kept.
    void (*pairied_device)(int index, DWORD cod, const bt_bdaddr_t* addr, const char* name);
};

struct bt_a2dp_callbacks_t {
    void (*connection_state)(int state, const bt_bdaddr_t* addr);
    bt_addr_cb service_connect_request;
    void (*audio_state)(int state, const bt_bdaddr_t* addr);
};

// The many two-int slots for browsing keep the table at the layout the stack expects. Removing
// one, even one with no use in the program, would shift those after it.
struct bt_avrcp_callbacks_t {
    void (*connection_state)(int state, const bt_bdaddr_t* addr);
    bt_addr_cb service_connect_request;
    bt_int2_cb get_capability;
    // These codes need BtPlayStatusFromStack before they are compared with BtPlayStatus: the
    // stack's 1 is playing and becomes 2, its 2 is paused and becomes 1.
    void (*play_status)(int status);
    // Position comes before total here, but BtPlayPosition stores total first; passing the values
    // on in the same order would swap them.
    void (*get_play_status)(int status, DWORD position, DWORD total);
    // Array first and count second, the opposite of adapter_properties.
    void (*get_element_attr)(const bt_element_attr_t* attributes, int count);
    bt_int2_cb get_support_player_application_setting_value;
    bt_int2_cb get_cur_player_application_setting_value;
    bt_int2_cb volume_changed;
    bt_int2_cb browser_connection_state;
    bt_int2_cb browser_support_feacture;
    bt_int2_cb browser_change_path_status;
    bt_int2_cb browser_play_item_status;
    bt_int2_cb browser_add_to_now_playing_status;
    bt_int2_cb browser_folder_item_changed;
    bt_int2_cb browser_total_folder_item_changed;
    bt_int2_cb browser_search_item_changed;
    bt_int2_cb browser_now_playing_list_changed;
    bt_int2_cb browser_item_attribute_changed;
};

struct bt_hfp_callbacks_t {
    void (*connection_state)(int state, const bt_bdaddr_t* addr);
    bt_addr_cb service_connect_request;
    void (*audio_state)(int state, const bt_bdaddr_t* addr);
    bt_int2_cb vr_cmd;
    void (*indicator)(int indicator, int value);
    void (*current_operator)(const char* name);
    // Carries a state and nothing else. Number, direction and id of a call are found in the
    // bt_current_call_t that current_calls passes.
    void (*call)(int state);
    void (*current_calls)(int count, const bt_current_call_t* call);
    bt_int2_cb volume_change;
    void (*subscriber_info)(const char* number, int type);
    void (*last_voice_tag_number)(const char* number);
    void (*ringtone)(int value);
};

struct bt_pbap_callbacks_t {
    void (*connection_state)(int state, const bt_bdaddr_t* addr);
    // Hands over one record at a time, so the receiver builds the list across calls, with the
    // BT_PBAP_ values in status telling whether it goes on.
    void (*download)(int status, int location, int listType, int current, int total,
                     const bt_pbap_record_t* record);
};

struct bt_spp_callbacks_t {
    void (*connection_state)(int state, const bt_bdaddr_t* addr);
    // Holds the second place so that data stays third.
    bt_int2_cb unused;
    // Raw bytes with no terminating zero; length is the only limit. They do not travel as event
    // records, since CreateBtEventMsg returns null for FLC_BT_EVENT_SPP_DATA.
    void (*data)(int channel, const BYTE* data, int length);
};

// The format given to open is what gives the bytes of data their meaning: at 44100 Hz, 2 channels
// and 16 bits a frame is 4 bytes and a second 176400. This table and the hands-free one are passed
// together through PFN_bt_register2.
struct bt_a2dp_audio_hooks_t {
    void (*open)(int sampleRate, int channels, int bits);
    void (*play)();
    void (*pause)();
    void (*stop)();
    void (*data)(const BYTE* pcm, int length);
};

// Unlike the A2DP hooks it has no data member, so call audio samples do not pass through this
// table; it tells only the format and when to start and stop.
struct bt_hfp_audio_hooks_t {
    void (*init)(int sampleRate, int channels, int bits);
    void (*start)();
    void (*stop)();
};

// The entry points the program calls (every other one is fetched and never called).
extern "C" {
using PFN_bt_init = int (*)(int mode, int profiles);
using PFN_bt_void = int (*)();
using PFN_bt_flag = int (*)(int flag);
using PFN_bt_register = int (*)(const void* table);
using PFN_bt_register2 = int (*)(const void* a2dpHooks, const void* hfpHooks);
using PFN_bt_set_property = int (*)(const bt_property_t* property);
using PFN_bt_addr = int (*)(const bt_bdaddr_t* addr);
using PFN_bt_create_bond = int (*)(const bt_bdaddr_t* addr, int timeoutMs);
using PFN_bt_ssp_reply = int (*)(const bt_bdaddr_t* addr, int variant, int accept, int passkey);
using PFN_bt_index = int (*)(int index);
using PFN_bt_version = int (*)(char* buffer, int size);
using PFN_bt_wave_devices = int (*)(int pcmIn, int pcmOut, int mic, int pcmOut2, int speaker);
using PFN_bt_spp_write = int (*)(const bt_bdaddr_t* addr, const BYTE* data, int length);
using PFN_bt_text = int (*)(const char* text);
using PFN_bt_call_action = int (*)(int action, int index);
using PFN_bt_char = int (*)(char key);
using PFN_bt_play_status = int (*)(int a, int b, int c);
using PFN_bt_download = int (*)(int location, int list, int maxEntries, int offset);
}

// Every entry point of the library in table order, under its export name (misspellings included).
#define BT_STACK_ENTRIES(X)                                                                                  \
    X(init)                                                                                                  \
    X(resigter_callback)                                                                                     \
    X(deinit)                                                                                                \
    X(enable) X(disable) X(get_adapter_properties) X(get_adapter_property) X(set_adapter_property) X(        \
        get_remote_device_properties) X(get_remote_device_property) X(set_remote_device_property)            \
        X(get_remote_service_record) X(get_remote_service) X(start_discovery) X(cancel_discovery) X(         \
            create_bond) X(remove_bond) X(cancel_bond) X(pin_reply) X(ssp_reply) X(get_sdk_version)          \
            X(config_hci_snoop_log) X(set_wave_device_num) X(remove_pairied_device) X(                       \
                resigter_a2dp_play_callback) X(set_car_mic_mute) X(enable_print_log) X(init_a2dp)            \
                X(register_a2dp_callback) X(connect_a2dp) X(disconnect_a2dp) X(accept_connect_a2dp) X(       \
                    reject_connect_a2dp) X(mute) X(deinit_a2dp) X(init_avrcp) X(register_avrcp_callback)     \
                    X(connect_avrcp) X(disconnect_avrcp) X(accept_connect_avrcp) X(reject_connect_avrcp) X(  \
                        get_capability) X(register_notification_rsp) X(unregister_notification_rsp)          \
                        X(avrcp_control_request) X(get_metadata) X(get_play_status) X(                       \
                            get_current_player_application_setting_value)                                    \
                            X(set_current_player_application_setting_value) X(set_volume) X(                 \
                                set_browser_player) X(change_path) X(get_folder_items)                       \
                                X(get_total_folder_item) X(get_item_attributes) X(browser_serach) X(         \
                                    get_now_playing_list) X(stop_get_current_browser_list)                   \
                                    X(add_to_now_playing) X(play_item) X(deinit_avrcp) X(init_hfp) X(        \
                                        register_hfp_callback) X(connect_hfp) X(disconnect_hfp)              \
                                        X(accept_connect_hfp) X(reject_connect_hfp) X(connect_audio) X(      \
                                            disconnect_audio) X(start_voice_recognition)                     \
                                            X(stop_voice_recognition) X(volume_control) X(dial) X(           \
                                                dial_memory) X(hangup_call) X(answer_call) X(reject_call)    \
                                                X(handle_call_action) X(query_current_calls) X(              \
                                                    query_current_operator_name) X(subscriber_number_info)   \
                                                    X(send_dtmf) X(request_last_voice_tag_number) X(         \
                                                        send_at_cmd) X(deinit_hfp) X(init_pbap)              \
                                                        X(register_pbap_callback) X(connect_pbap) X(         \
                                                            disconnect_pbap) X(start_download_pbap)          \
                                                            X(stop_download_pbap) X(deinit_pbap) X(          \
                                                                init_spp) X(register_spp_callback)           \
                                                                X(connect_spp) X(disconnect_spp) X(          \
                                                                    spp_write) X(add_uuid128b_eir)           \
                                                                    X(init_map) X(register_map_callback) X(  \
                                                                        connect_map) X(disconnect_map)       \
                                                                        X(start_download_message) X(         \
                                                                            stop_download_message)           \
                                                                            X(send_message) X(               \
                                                                                register_new_message_notify) \
                                                                                X(set_message_status) X(     \
                                                                                    get_message)             \
                                                                                    X(deinit_map) X(         \
                                                                                        get_pairied_device)
