// The simulated Bluetooth stack's entry points for the adapter: start and stop, callbacks, the
// adapter's properties, discovery, pairing and the paired list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sim/bluetooth/SimStackInternal.h"

using namespace btsim;

// ---- entry points --------------------------------------------------------------------------------------

SIM_EXPORT int init(int mode, int profiles) {
    // Returns 0 when started, 1 when already running, which leaves the running stack untouched,
    // and 2 when a thread could not be created.
    ENTRY_LOG("init %d 0x%X", mode, profiles);
    Stack& s = S();
    Lock g(&s.cs);
    if (s.running) return 1; // already
    s.jobs.clear();
    s.log.clear();
    // std::to_string writes decimal only, so the small lambda makes the hex part: mode 0 and
    // profiles 31 give "init 0 0x1F".
    s.log.emplace_back("init " + std::to_string(mode) + " 0x" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%X", profiles);
        return std::string(b);
    }());
    // The phones are built anew at each start, so range, contacts and other settings made by the
    // control commands do not outlive a restart.
    s.phones = DefaultPhones();
    s.current = 0;
    // -1 means that no phone holds the link; other values index s.phones.
    s.hfPhone = s.a2dpPhone = s.avrcpPhone = s.pbapPhone = s.sppPhone = -1;
    s.sco = s.a2dpStreaming = s.discovering = false;
    ClearCalls(s);
    LoadFiles(s);
    s.running = true;
    // wake resets itself after releasing one wait. stop is a manual-reset event, so once set it
    // stays set for every thread that looks at it.
    s.wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    s.stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The threads are created last, with the phones, the flags and both events already in place
    // for them to use.
    s.worker = CreateThread(nullptr, 0, WorkerProc, nullptr, 0, nullptr);
    s.streams = CreateThread(nullptr, 0, StreamProc, nullptr, 0, nullptr);
    // On 2 running stays true, so deinit can still end the one thread that did start and close the
    // events.
    return s.worker && s.streams ? 0 : 2;
}

SIM_EXPORT int deinit() {
    ENTRY_LOG("deinit");
    Stack& s = S();
    // The thread handles are moved to locals under the lock and waited for outside it. A job that
    // needs the lock to finish could not end if deinit held it while waiting.
    HANDLE w, st;
    {
        Lock g(&s.cs);
        // A second deinit is harmless to the caller and also returns 0.
        if (!s.running) return 0;
        s.running = false;
        s.enabled = false;
        w = s.worker;
        st = s.streams;
        s.worker = s.streams = nullptr;
        s.jobs.clear();
    }
    SetEvent(s.wake);
    SetEvent(s.stop);
    for (HANDLE h : {w, st}) {
        if (h) {
            // Each thread gets up to 10 seconds, so deinit can block for 20 in the worst case. A
            // handle is null if its thread was never created.
            WaitForSingleObject(h, 10000);
            CloseHandle(h);
        }
    }
    Lock g(&s.cs);
    // The events are closed and the callback tables forgotten only after the waits, because the
    // threads use them until they end. After a deinit the caller has to register its tables again;
    // init does not clear them, so they may be registered before it.
    CloseHandle(s.wake);
    CloseHandle(s.stop);
    s.wake = s.stop = nullptr;
    s.adapter = nullptr;
    s.a2dp = nullptr;
    s.avrcp = nullptr;
    s.hfp = nullptr;
    s.pbap = nullptr;
    s.spp = nullptr;
    s.a2dpAudio = nullptr;
    s.hfpAudio = nullptr;
    return 0;
}

// Makes one exported function that keeps the caller's pointer, not a copy, so the table must stay
// alive until deinit or until another replaces it. A null pointer is stored too, which ends the
// callbacks through that table, and 7 is returned.
#define REGISTER(name, member, type)                                                                         \
    SIM_EXPORT int name(const void* t) {                                                                     \
        ENTRY_LOG(#name);                                                                                    \
        Lock g(&S().cs);                                                                                     \
        S().member = static_cast<const type*>(t);                                                            \
        return t ? 0 : 7;                                                                                    \
    }
// The spelling is the exported name the program looks up, so it must stay as it is.
REGISTER(resigter_callback, adapter, bt_callbacks_t)

SIM_EXPORT int enable() {
    ENTRY_LOG("enable");
    // Returns before the adapter is on; the caller learns of that from adapter_state_changed. The
    // table pointer is read under the lock but called after its release, so a callback can call an
    // entry point without this job holding the lock.
    Post(300, [] {
        Stack& s = S();
        const bt_callbacks_t* cb;
        {
            Lock g(&s.cs);
            s.enabled = true;
            cb = s.adapter;
        }
        if (cb && cb->adapter_state_changed) cb->adapter_state_changed(BT_STATE_ON, 0);
    });
    return 0;
}

SIM_EXPORT int disable() {
    ENTRY_LOG("disable");
    Post(50, [] {
        Stack& s = S();
        // One phone often holds several links, and each phone must be taken down once: with
        // hands-free, music and remote control all on phone 1 and the rest at -1, the list is just
        // 1.
        std::vector<int> up;
        {
            Lock g(&s.cs);
            for (int p : {s.hfPhone, s.a2dpPhone, s.avrcpPhone, s.sppPhone, s.pbapPhone})
                if (p >= 0 && std::find(up.begin(), up.end(), p) == up.end()) up.push_back(p);
            // Makes the jobs of a running search stale, so no more phones are reported from it.
            ++s.discoveryGen;
        }
        // Done while the adapter still counts as enabled and outside the lock, so the links are
        // down before BT_STATE_OFF is reported.
        for (int p : up)
            LinkDown(p, false);
        const bt_callbacks_t* cb;
        {
            Lock g(&s.cs);
            s.enabled = false;
            s.discovering = false;
            cb = s.adapter;
        }
        if (cb && cb->adapter_state_changed) cb->adapter_state_changed(BT_STATE_OFF, 0);
    });
    return 0;
}

SIM_EXPORT int enable_print_log(int flag) {
    // The flag is logged and otherwise ignored.
    ENTRY_LOG("enable_print_log %d", flag);
    return 0;
}

SIM_EXPORT int get_adapter_properties() {
    ENTRY_LOG("get_adapter_properties");
    REQUIRE_ON();
    Post(20, [] {
        Stack& s = S();
        std::string name;
        BYTE addr[6];
        const bt_callbacks_t* cb;
        {
            Lock g(&s.cs);
            name = s.localName;
            std::memcpy(addr, s.localAddr, 6);
            cb = s.adapter;
        }
        if (!cb || !cb->adapter_properties) return;
        // The length counts the closing zero: "Car" is sent with 4. The name and address are
        // locals of the job, so the receiver may use the pointers only during the call.
        bt_property_t pn{BT_PROPERTY_BDNAME, static_cast<int>(name.size() + 1), name.data()};
        cb->adapter_properties(0, 1, &pn);
        bt_property_t pa{BT_PROPERTY_BDADDR, 6, addr};
        cb->adapter_properties(0, 1, &pa);
    });
    return 0;
}

SIM_EXPORT int set_adapter_property(const bt_property_t* p) {
    // Only the adapter's name can be set, with a length of 1 to 249 bytes; everything else gets 7.
    if (!p || p->type != BT_PROPERTY_BDNAME || !p->val || p->len <= 0 || p->len > 249) {
        ENTRY_LOG("set_adapter_property refused");
        return 7;
    }
    // The length may or may not count a closing zero: "Car" with 3 or with 4 gives the same name,
    // since strnlen stops at whichever comes first.
    std::string name(static_cast<const char*>(p->val),
                     strnlen(static_cast<const char*>(p->val), static_cast<size_t>(p->len)));
    ENTRY_LOG("set_adapter_property name %s", name.c_str());
    {
        Stack& s = S();
        Lock g(&s.cs);
        s.localName = name;
        SaveFiles(s);
    }
    Post(20, [name] {
        const bt_callbacks_t* cb = Table(&Stack::adapter);
        // The captured name is const inside the job and the property takes a plain pointer, hence
        // the cast.
        bt_property_t pn{BT_PROPERTY_BDNAME, static_cast<int>(name.size() + 1),
                         const_cast<char*>(name.c_str())};
        if (cb && cb->adapter_properties) cb->adapter_properties(0, 1, &pn);
    });
    return 0;
}

#ifndef BTSIM_PARTIAL
// Left out of a BTSIM_PARTIAL build, as is set_wave_device_num, so such a build lacks both
// exports.
SIM_EXPORT int get_sdk_version(char* buffer, int size) {
    ENTRY_LOG("get_sdk_version");
    if (!buffer || size <= 0) return 7;
    std::snprintf(buffer, static_cast<size_t>(size), "MirevoSim-BT 1.0");
    return 0;
}
#endif

#ifndef BTSIM_PARTIAL
SIM_EXPORT int set_wave_device_num(int a, int b, int c, int d, int e) {
    // The five values are only logged; nothing in the simulation changes.
    ENTRY_LOG("set_wave_device_num %d %d %d %d %d", a, b, c, d, e);
    return 0;
}
#endif

SIM_EXPORT int start_discovery() {
    ENTRY_LOG("start_discovery");
    REQUIRE_ON();
    uint64_t gen;
    {
        Lock g(&S().cs);
        // Each start, cancel or disable raises this number, and the search's jobs carry the one
        // they began with. A job whose number is no longer current returns silently, so an old
        // search cannot mix its results into a new one.
        gen = ++S().discoveryGen;
        S().discovering = true;
    }
    Post(50, [gen] {
        const bt_callbacks_t* cb;
        // Phones are copied, so the result is fixed when the search begins: one made discoverable
        // later is not found until the next search.
        std::vector<VirtualPhone> found;
        {
            Lock g(&S().cs);
            if (S().discoveryGen != gen) return;
            cb = S().adapter;
            for (const VirtualPhone& p : S().phones)
                if (p.discoverable && p.inRange) found.push_back(p);
        }
        if (cb && cb->discovery_state_changed) cb->discovery_state_changed(1);
        // Phones turn up one at a time, the first after 800, the second after 1600, and so on.
        DWORD at = 800;
        for (const VirtualPhone& p : found) {
            Post(at, [gen, p] {
                const bt_callbacks_t* c2;
                {
                    Lock g(&S().cs);
                    if (S().discoveryGen != gen) return;
                    c2 = S().adapter;
                }
                // Zeroed first, so fields not set below reach the callback as 0.
                bt_device_found_t d{};
                std::memcpy(d.addr.address, p.addr, 6);
                d.cod = p.cod;
                std::snprintf(d.name, sizeof d.name, "%s", p.name.c_str());
                d.rssi = -60;
                d.uuid16Count = 2;
                d.uuid16[0] = 0x111E;
                d.uuid16[1] = 0x110A;
                // The 128-bit ids are laid end to end, 16 bytes each, since the callback expects
                // an array: two ids make 32 bytes. The buffer lives until this job ends, so the
                // pointer is good only during the call.
                std::vector<BYTE> ids;
                for (const auto& u : p.uuid128)
                    ids.insert(ids.end(), u.begin(), u.end());
                d.uuid128Count = static_cast<int>(p.uuid128.size());
                d.uuid128 = reinterpret_cast<const BYTE(*)[16]>(ids.data());
                if (c2 && c2->device_found) c2->device_found(&d);
            });
            at += 800;
        }
        // The end of the search is timed apart from the finds. At 800 apart, twelve phones are
        // reported before it, the last at 9600; a thirteenth would come at 10400.
        Post(10000, [gen] {
            const bt_callbacks_t* c2;
            {
                Lock g(&S().cs);
                if (S().discoveryGen != gen || !S().discovering) return;
                S().discovering = false;
                c2 = S().adapter;
            }
            if (c2 && c2->discovery_state_changed) c2->discovery_state_changed(0);
        });
    });
    return 0;
}

SIM_EXPORT int cancel_discovery() {
    ENTRY_LOG("cancel_discovery");
    bool was;
    {
        Lock g(&S().cs);
        ++S().discoveryGen;
        // Remembered so that the end is reported only if a search was running; a cancel without
        // one returns 0 and calls nothing back.
        was = S().discovering;
        S().discovering = false;
    }
    if (was)
        Post(20, [] {
            const bt_callbacks_t* cb = Table(&Stack::adapter);
            if (cb && cb->discovery_state_changed) cb->discovery_state_changed(0);
        });
    return 0;
}

SIM_EXPORT int create_bond(const bt_bdaddr_t* addr, int timeoutMs) {
    ENTRY_LOG("create_bond %s %d", AddrArg(addr).c_str(), timeoutMs);
    REQUIRE_ON();
    int p;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        // A phone out of range is treated like an unknown address.
        if (p >= 0 && !S().phones[static_cast<size_t>(p)].inRange) p = -1;
    }
    if (p < 0) {
        // The address is copied because the job outlives the call. The failure comes only after
        // the timeout, as with a phone that never answers, and after at least 1000: a timeout of
        // 200 becomes 1000, one of 12000 stays.
        const bt_bdaddr_t a = addr ? *addr : bt_bdaddr_t{};
        Post(static_cast<DWORD>(std::max(timeoutMs, 1000)), [a] {
            const bt_callbacks_t* cb = Table(&Stack::adapter);
            if (cb && cb->bond_state_changed) cb->bond_state_changed(4, &a, BT_BOND_NONE);
        });
        return 0;
    }
    // A timeout of 0 or less becomes 30000, the same as the phone's own "pair" command uses.
    StartPairing(p, static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 30000));
    return 0;
}

SIM_EXPORT int ssp_reply(const bt_bdaddr_t* addr, int variant, int accept, int) {
    ENTRY_LOG("ssp_reply %s %d %s", AddrArg(addr).c_str(), variant, accept ? "accept" : "reject");
    int p;
    uint64_t gen;
    {
        Lock g(&S().cs);
        p = FindPhone(S(), addr);
        // Only the phone whose pairing is waiting can be answered. pendingBond is cleared right
        // after, so a second reply to the same request gets 7.
        if (p < 0 || S().pendingBond != p) return 7;
        S().pendingBond = -1;
        // A new number makes jobs holding an older one stale; this reply's own job likewise gives
        // up if the number has moved on before it runs.
        gen = ++S().bondGen;
    }
    Post(400, [p, accept, gen] {
        Stack& s = S();
        const bt_callbacks_t* cb;
        bt_bdaddr_t a;
        {
            Lock g(&s.cs);
            if (s.bondGen != gen) return;
            cb = s.adapter;
            a = Addr(s, p);
            // A rejection stores nothing, and an existing bond with the phone is left in place.
            if (accept) {
                Bond b{};
                std::memcpy(b.addr, a.address, 6);
                b.name = s.phones[static_cast<size_t>(p)].name;
                std::random_device rd;
                for (BYTE& k : b.linkKey)
                    k = static_cast<BYTE>(rd());
                // Pairing again replaces the old entry where it stands, so the phone keeps its
                // index in the paired list and is never listed twice.
                const int at = BondIndex(s, b.addr);
                if (at >= 0)
                    s.bonds[static_cast<size_t>(at)] = b;
                else
                    s.bonds.push_back(b);
                SaveFiles(s);
            }
        }
        // Reported after the bond has been saved and the lock released: 0 with BT_BOND_BONDED, or
        // 9 with BT_BOND_NONE.
        if (cb && cb->bond_state_changed)
            cb->bond_state_changed(accept ? 0 : 9, &a, accept ? BT_BOND_BONDED : BT_BOND_NONE);
    });
    return 0;
}

SIM_EXPORT int get_pairied_device() {
    ENTRY_LOG("get_pairied_device");
    Post(20, [] {
        std::vector<Bond> bonds;
        const bt_callbacks_t* cb;
        // Runs parallel to bonds: cods[i] belongs to bonds[i]. Both are gathered in one hold of
        // the lock so that they match.
        std::vector<DWORD> cods;
        {
            Lock g(&S().cs);
            bonds = S().bonds;
            cb = S().adapter;
            for (const Bond& b : bonds) {
                bt_bdaddr_t a{};
                std::memcpy(a.address, b.addr, 6);
                const int p = FindPhone(S(), &a);
                // A saved bond may belong to no current virtual phone; it is still listed, with 0
                // as its class.
                cods.push_back(p >= 0 ? S().phones[static_cast<size_t>(p)].cod : 0);
            }
        }
        // One call for each bond, with the index that remove_pairied_device expects. An empty list
        // makes no call at all.
        for (size_t i = 0; i < bonds.size(); ++i) {
            bt_bdaddr_t a{};
            std::memcpy(a.address, bonds[i].addr, 6);
            if (cb && cb->pairied_device)
                cb->pairied_device(static_cast<int>(i), cods[i], &a, bonds[i].name.c_str());
        }
    });
    return 0;
}

SIM_EXPORT int remove_pairied_device(int index) {
    ENTRY_LOG("remove_pairied_device %d", index);
    int p = -1;
    {
        Stack& s = S();
        Lock g(&s.cs);
        if (index < 0 || static_cast<size_t>(index) >= s.bonds.size()) return 7;
        bt_bdaddr_t a{};
        std::memcpy(a.address, s.bonds[static_cast<size_t>(index)].addr, 6);
        p = FindPhone(s, &a);
        // Later entries move down one: after removing 0 from three bonds, the former 1 is 0. A
        // caller holding old indexes must fetch the list again before removing another.
        s.bonds.erase(s.bonds.begin() + index);
        SaveFiles(s);
    }
    // The bond is gone at once, and the link follows from a job as a clean disconnect. A bond
    // without a virtual phone has no link to take down.
    if (p >= 0) Post(50, [p] { LinkDown(p, false); });
    return 0;
}

// One table for each profile, under the same rules as resigter_callback: each replaces only its
// own pointer, and deinit clears them all.
REGISTER(register_hfp_callback, hfp, bt_hfp_callbacks_t)
REGISTER(register_a2dp_callback, a2dp, bt_a2dp_callbacks_t)
REGISTER(register_avrcp_callback, avrcp, bt_avrcp_callbacks_t)
REGISTER(register_pbap_callback, pbap, bt_pbap_callbacks_t)
REGISTER(register_spp_callback, spp, bt_spp_callbacks_t)

SIM_EXPORT int resigter_a2dp_play_callback(const void* a2dpHooks, const void* hfpHooks) {
    ENTRY_LOG("resigter_a2dp_play_callback");
    Lock g(&S().cs);
    // Both audio tables are set together, so passing null for one drops its earlier hooks. Unlike
    // the REGISTER functions this returns 0 even for null, and the pointers are kept without
    // copying.
    S().a2dpAudio = static_cast<const bt_a2dp_audio_hooks_t*>(a2dpHooks);
    S().hfpAudio = static_cast<const bt_hfp_audio_hooks_t*>(hfpHooks);
    return 0;
}

// Entry points the program fetches and never calls: they answer "unsupported".
#define UNUSED_ENTRY(name)                                                                                   \
    SIM_EXPORT int name() {                                                                                  \
        ENTRY_LOG(#name);                                                                                    \
        return 6;                                                                                            \
    }
// For calls that must succeed but have nothing to do, since init has already started the threads
// and reset the state of every profile.
#define INIT_ENTRY(name)                                                                                     \
    SIM_EXPORT int name() {                                                                                  \
        ENTRY_LOG(#name);                                                                                    \
        return 0;                                                                                            \
    }
// A name that gets real behaviour has to leave these lists, or the function would be defined
// twice.
INIT_ENTRY(init_hfp)
INIT_ENTRY(init_a2dp)
INIT_ENTRY(init_avrcp)
INIT_ENTRY(init_pbap)
INIT_ENTRY(init_spp)
UNUSED_ENTRY(get_adapter_property)
UNUSED_ENTRY(get_remote_device_properties)
UNUSED_ENTRY(get_remote_device_property)
UNUSED_ENTRY(set_remote_device_property)
UNUSED_ENTRY(get_remote_service_record)
UNUSED_ENTRY(get_remote_service)
UNUSED_ENTRY(remove_bond)
UNUSED_ENTRY(cancel_bond)
UNUSED_ENTRY(pin_reply)
UNUSED_ENTRY(config_hci_snoop_log)
UNUSED_ENTRY(set_car_mic_mute)
UNUSED_ENTRY(accept_connect_a2dp)
UNUSED_ENTRY(reject_connect_a2dp)
UNUSED_ENTRY(mute)
UNUSED_ENTRY(deinit_a2dp)
UNUSED_ENTRY(accept_connect_avrcp)
UNUSED_ENTRY(reject_connect_avrcp)
UNUSED_ENTRY(get_capability)
UNUSED_ENTRY(register_notification_rsp)
UNUSED_ENTRY(unregister_notification_rsp)
UNUSED_ENTRY(get_metadata)
UNUSED_ENTRY(get_current_player_application_setting_value)
UNUSED_ENTRY(set_current_player_application_setting_value)
UNUSED_ENTRY(set_volume)
UNUSED_ENTRY(set_browser_player)
UNUSED_ENTRY(change_path)
UNUSED_ENTRY(get_folder_items)
UNUSED_ENTRY(get_total_folder_item)
UNUSED_ENTRY(get_item_attributes)
UNUSED_ENTRY(browser_serach)
UNUSED_ENTRY(get_now_playing_list)
UNUSED_ENTRY(stop_get_current_browser_list)
UNUSED_ENTRY(add_to_now_playing)
UNUSED_ENTRY(play_item)
UNUSED_ENTRY(deinit_avrcp)
UNUSED_ENTRY(accept_connect_hfp)
UNUSED_ENTRY(reject_connect_hfp)
UNUSED_ENTRY(volume_control)
UNUSED_ENTRY(query_current_calls)
UNUSED_ENTRY(query_current_operator_name)
UNUSED_ENTRY(subscriber_number_info)
UNUSED_ENTRY(request_last_voice_tag_number)
UNUSED_ENTRY(send_at_cmd)
UNUSED_ENTRY(deinit_hfp)
UNUSED_ENTRY(deinit_pbap)
UNUSED_ENTRY(add_uuid128b_eir)
UNUSED_ENTRY(init_map)
UNUSED_ENTRY(register_map_callback)
UNUSED_ENTRY(connect_map)
UNUSED_ENTRY(disconnect_map)
UNUSED_ENTRY(start_download_message)
UNUSED_ENTRY(stop_download_message)
UNUSED_ENTRY(send_message)
UNUSED_ENTRY(register_new_message_notify)
UNUSED_ENTRY(set_message_status)
UNUSED_ENTRY(get_message)
UNUSED_ENTRY(deinit_map)
