/*
 * Turns the host's exported BT_ calls into calls of the stack library and passes news back as
 * events. AdapterState holds what they share: the host's callback, the context with device lists
 * and link state, and the loaded library. BT_Init creates these and must come first; until then
 * BtCtx and BtApi give null. A device id is looked up in the context's lists, its text address is
 * parsed into bytes, and the library gets that address.
 */
#include "bluetooth/BtAdapter.h"

#include <atomic>
#include <cstring>
#include <string>

#include "bluetooth/BtAudioLog.h"
#include "bluetooth/BtCallbacks.h"
#include "platform/Files.h"
#include "platform/Text.h"

#define AD_LOG(fmt, ...) DebugPrintf(u"[BT_ADAPTER] <%S>" fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Atomic, since the library's own threads can call back while the host is in a call. The context
// and the library are owned here and outlive BT_DeInit; only BtAdapterResetForTests deletes them.
struct AdapterState {
    std::atomic<BtEventCallback> callback{nullptr};
    std::atomic<CBtContext*> context{nullptr};
    std::atomic<CBcesdkApi*> api{nullptr};
    std::atomic<BYTE> initialised{0};
};

AdapterState& S() {
    static AdapterState s;
    return s;
}

int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A device id of either list, as the callers pass it.
bool FoundDevice(const WCHAR* id, BtDeviceRecord* rec, bt_bdaddr_t* addr) {
    CBtContext* c = BtCtx();
    // A record whose text address does not parse counts as not found. Success also proves that the
    // context exists, on which the callers rely.
    return c && id && c->findInquiredDeviceById(id, rec) && StringToBdAddr(rec->addr, addr);
}
bool PairedDevice(const WCHAR* id, BtDeviceRecord* rec, bt_bdaddr_t* addr) {
    CBtContext* c = BtCtx();
    return c && id && c->findPairedDeviceById(id, rec) && StringToBdAddr(rec->addr, addr);
}
// Profile calls take a device of the paired list, or one just found.
bool AnyDevice(const WCHAR* id, bt_bdaddr_t* addr) {
    BtDeviceRecord rec{};
    return PairedDevice(id, &rec, addr) || FoundDevice(id, &rec, addr);
}

// Called before pairing or connecting, since an inquiry competes with them for the radio.
void CancelDiscoveryIfRunning(const char* who) {
    CBtContext* c = BtCtx();
    if (c && c->m_bDiscovering) {
        DebugPrintf(u"[BT_ADAPTER] <%S> , cancel device searching....\r\n", who);
        BT_CALL(cancel_discovery, PFN_bt_void);
    }
}

// Keeps an entry point that logs its name and reports 0 without calling the library.
#define LOG_ONLY(name)                                                                                       \
    BT_EXPORT int name() {                                                                                   \
        DebugPrintf(u"[BT_ADAPTER] <%S> ++\r\n", #name);                                                     \
        return 0;                                                                                            \
    }

} // namespace

CBcesdkApi* BtApi() {
    return S().api.load();
}
CBtContext* BtCtx() {
    return S().context.load();
}

// The pointer is loaded once, so the test and the call see the same value; with no callback the
// event is dropped. data is only lent: callers here pass their own locals, so the host must copy
// what it keeps.
void BtRaiseEvent(DWORD eventId, LONG param, const void* data, LONG length) {
    if (BtEventCallback cb = S().callback.load()) cb(eventId, param, const_cast<void*>(data), length);
}

// Reads six pairs of hex digits, with or without colons or dashes, and stores them backwards:
// "00:11:22:33:44:55" puts 0x55 in address[0] and 0x00 in address[5]. Text after the sixth pair is
// ignored. On failure out is left untouched, because the bytes gather in a local array first.
BOOL StringToBdAddr(const WCHAR* text, bt_bdaddr_t* out) {
    if (!text || !out) return 0;
    BYTE bytes[6];
    const WCHAR* p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            while (*p == u':' || *p == u'-')
                ++p;
        while (*p == u' ' || *p == u'\t')
            ++p;
        const int hi = HexDigit(p[0]);
        if (hi < 0) return 0;
        // p[1] is read only after p[0] proved a digit, so a text ending here is not overrun.
        const int lo = HexDigit(p[1]);
        if (lo < 0) return 0;
        bytes[i] = static_cast<BYTE>(hi << 4 | lo);
        p += 2;
    }
    for (int i = 0; i < 6; ++i)
        out->address[i] = bytes[5 - i];
    return 1;
}

void BdAddrToString(const bt_bdaddr_t* a, WCHAR out[18]) {
    if (!a) {
        out[0] = 0;
        return;
    }
    const BYTE* b = a->address;
    swprintf_s16(out, 18, u"%02X:%02X:%02X:%02X:%02X:%02X", b[5], b[4], b[3], b[2], b[1], b[0]);
}

bool BdAddrIsZero(const bt_bdaddr_t* a) {
    static const bt_bdaddr_t zero{};
    return !a || std::memcmp(a, &zero, sizeof zero) == 0;
}

void BtLogAddressA(const bt_bdaddr_t* a) {
    if (!a) return;
    const BYTE* b = a->address;
    DebugPrintfA("    ##address=[%02X %02X %02X %02X %02X %02X]\r\n", b[5], b[4], b[3], b[2], b[1], b[0]);
}

// ---- life ---------------------------------------------------------------------------------------

BT_EXPORT int BT_Init(BtEventCallback callback, const BtAudioConfig* config) {
    // A first call builds everything, a later one only enables the adapter again, as after
    // BT_DeInit. If init, the adapter callbacks or enable fail, initialised stays 0 while the
    // context and the library are kept, so the next call repeats the start from init with the same
    // objects, and config is no longer read.
    AdapterState& s = S();
    AD_LOG(u", already ini=%d\r\n", s.initialised.load());
    int status = BT_STATUS_SUCCESS;
    if (s.initialised) {
        status = BT_CALL(enable, PFN_bt_void);
        if (!BtStatusOk(status)) DebugPrintfA("ERR: BCESDK_enable failed! \r\n");
    } else {
        DebugPrintf(u"##BtAdapter version: V1.3.4_%S_%S\r\n", __DATE__, __TIME__);
        if (!s.context) s.context = new CBtContext(config);
        BtEventCallback none = nullptr;
        s.callback.compare_exchange_strong(none, callback); // the first host callback stays
        if (!s.api) s.api = new CBcesdkApi();
        status = BT_CALL(init, PFN_bt_init, 1, 0x3F);
        if (!BtStatusOk(status)) {
            DebugPrintfA("ERR: BCESDK_init failed! \r\n");
        } else {
            BT_CALL(enable_print_log, PFN_bt_flag, 0);
            status = BT_CALL(resigter_callback, PFN_bt_register, BtAdapterCallbacks());
            if (!BtStatusOk(status)) {
                DebugPrintfA("ERR: BCESDK_resigter_callback failed! \r\n");
            } else {
                // Asked for first, so a library without this entry is passed over instead of being
                // logged as an error.
                if (s.api.load()->Has(BCESDK_set_wave_device_num))
                    BT_CALL(set_wave_device_num, PFN_bt_wave_devices, 3, 1, 1, 3, 1);
                // Results of the profile steps are not checked, so one profile that fails does not
                // stop the others or the start. enable comes last, with the callbacks already in
                // place for what it sets off.
                BT_CALL(init_hfp, PFN_bt_void);
                BT_CALL(register_hfp_callback, PFN_bt_register, BtHfpCallbacks());
                BT_CALL(init_a2dp, PFN_bt_void);
                BT_CALL(register_a2dp_callback, PFN_bt_register, BtA2dpCallbacks());
                BT_CALL(init_avrcp, PFN_bt_void);
                BT_CALL(register_avrcp_callback, PFN_bt_register, BtAvrcpCallbacks());
                BT_CALL(init_pbap, PFN_bt_void);
                BT_CALL(register_pbap_callback, PFN_bt_register, BtPbapCallbacks());
                BT_CALL(init_spp, PFN_bt_void);
                BT_CALL(register_spp_callback, PFN_bt_register, BtSppCallbacks());
                BT_CALL(resigter_a2dp_play_callback, PFN_bt_register2, BtA2dpAudioHooks(), BtHfpAudioHooks());
                status = BT_CALL(enable, PFN_bt_void);
                if (BtStatusOk(status))
                    s.initialised = 1;
                else
                    DebugPrintfA("ERR: BCESDK_enable failed! \r\n");
            }
        }
    }
    AD_LOG(u" ret=%d(%s)\r\n", status, BtStatusName(status));
    return status;
}

BT_EXPORT int BT_DeInit() {
    // Only disables the adapter. initialised stays 1 and the callbacks stay registered, so the
    // next BT_Init goes straight to enable. initialised also guarantees the context, which is why
    // c is not tested.
    AD_LOG(u" ++\r\n");
    if (!S().initialised) return 0;
    CBtContext* c = BtCtx();
    c->stopAutoConnect();
    if (c->m_bDownloading) {
        AD_LOG(u" , cancel phonebook downloading....\r\n");
        BT_CALL(stop_download_pbap, PFN_bt_void);
        Sleep(100);
    }
    return BT_CALL(disable, PFN_bt_void);
}

BT_EXPORT int BT_EnableDebugLog(BOOL enable) {
    AD_LOG(u" ++\r\n");
    SetBtDebugLog(enable != 0);
    return BT_CALL(enable_print_log, PFN_bt_flag, enable != 0 ? 1 : 0);
}

void BtAdapterResetForTests() {
    AdapterState& s = S();
    delete s.context.exchange(nullptr);
    delete s.api.exchange(nullptr);
    s.callback = nullptr;
    s.initialised = 0;
    SetBtDebugLog(false);
}

// ---- adapter ------------------------------------------------------------------------------------

BT_EXPORT int BT_GetModuleInfo() {
    AD_LOG(u" ++\r\n");
    char version[64] = {};
    const int status = BT_CALL(get_sdk_version, PFN_bt_version, version, 64);
    version[63] = 0;
    WCHAR wide[64] = {};
    // The cast to BYTE keeps characters above 0x7F from sign-extending: 0xE9 becomes 0x00E9, not
    // 0xFFE9. The loop stops before index 63, so wide keeps its final zero.
    for (int i = 0; i < 63 && version[i]; ++i)
        wide[i] = static_cast<BYTE>(version[i]);
    if (CBtContext* c = BtCtx()) c->setModuleInfo(wide);
    AD_LOG(u" :%s\r\n", wide);
    // Sent whatever the status, with an empty text if nothing was written. The length counts
    // characters, not bytes.
    BtRaiseEvent(FLC_BT_EVENT_MODULE_INFO, 0, wide, static_cast<LONG>(wcslen16(wide)));
    return status;
}

BT_EXPORT int BT_GetLocalAdress() {
    const int status = BT_CALL(get_adapter_properties, PFN_bt_void);
    AD_LOG(u" ret=%d(%s)\r\n", status, BtStatusName(status));
    return status;
}

BT_EXPORT int BT_SetModuleName(const WCHAR* name) {
    AD_LOG(u" : %s++\r\n", name ? name : u"");
    std::string utf8 = plat::ToUtf8(name);
    // At most 127 bytes and a zero, cut on a character boundary.
    if (utf8.size() > 127) {
        // If byte 127 continues a character, step back to its first byte and drop it whole: one of
        // three bytes at 126 to 128 leaves 126 bytes.
        size_t n = 127;
        while (n > 0 && (static_cast<BYTE>(utf8[n]) & 0xC0) == 0x80)
            --n;
        utf8.resize(n);
    }
    // The length includes the zero. p points into utf8, which must live until the call returns.
    bt_property_t p{BT_PROPERTY_BDNAME, static_cast<int>(utf8.size() + 1), utf8.data()};
    return BT_CALL(set_adapter_property, PFN_bt_set_property, &p);
}

BT_EXPORT int BT_SetIniSettingValue(int index, int value) {
    AD_LOG(u", index=%d, nvalue=%d\r\n", index, value);
    CBtContext* c = BtCtx();
    if (!c) return 0;
    c->setSetupValue(index, value);
    // Setting 0 acts at once: 1 starts the automatic connect with no given address, other values
    // stop it.
    if (index == 0) {
        if (value == 1)
            c->startAutoConnect(nullptr, FALSE);
        else
            c->stopAutoConnect();
    }
    const BtSetup s = c->getSetup();
    BtRaiseEvent(FLC_BT_EVENT_SETTINGS, 0, &s, sizeof s);
    return 1;
}

BT_EXPORT int BT_LoadFactory() {
    AD_LOG(u" ++\r\n");
    if (CBtContext* c = BtCtx()) c->setPrimaryDevice(nullptr);
    DeleteFile(u"\\ResidentFlash\\BT\\BTTemp\\BtDynamic.ini");
    DeleteFile(u"\\ResidentFlash\\BT\\BTTemp\\btinfo.dat");
    return 1;
}

// ---- devices ------------------------------------------------------------------------------------

BT_EXPORT int BT_InquiryDevice(int vAction) {
    if (CBtContext* c = BtCtx()) c->stopAutoConnect();
    const int status =
        vAction == 1 ? BT_CALL(start_discovery, PFN_bt_void) : BT_CALL(cancel_discovery, PFN_bt_void);
    AD_LOG(u" vAction=%d, ret=%d(%s)\r\n", vAction, status, BtStatusName(status));
    return status;
}

BT_EXPORT int BT_PairDevice(const WCHAR* deviceId, int vAction) {
    BtDeviceRecord rec{};
    bt_bdaddr_t addr{};
    // Only devices found by inquiry can be paired here. For another id the host learns of it
    // through the event, not through the 0 returned.
    const bool known = FoundDevice(deviceId, &rec, &addr);
    AD_LOG(u" DeviceID=%s, vAction=%d, dev=0x%x\r\n", deviceId ? deviceId : u"", vAction, known ? 1u : 0u);
    if (!known) {
        BtRaiseEvent(FLC_BT_EVENT_PAIR_RESULT, 0, nullptr, 0);
        return 0;
    }
    // 0 starts pairing; 1 and 2 both send ssp_reply and differ only in the argument that is 1 or
    // 0.
    switch (vAction) {
    case 0:
        CancelDiscoveryIfRunning(__func__);
        return BT_CALL(create_bond, PFN_bt_create_bond, &addr, 30000);
    case 1:
        return BT_CALL(ssp_reply, PFN_bt_ssp_reply, &addr, 2, 1, 0);
    case 2:
        return BT_CALL(ssp_reply, PFN_bt_ssp_reply, &addr, 2, 0, 0);
    default:
        return 0;
    }
}

BT_EXPORT int BT_GetPairedDevices() {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    if (!c) return BT_STATUS_FAIL;
    // Emptied before asking, so devices from an earlier query do not linger. The call returns a
    // status, not the list.
    c->emptyPairedList();
    return BT_CALL(get_pairied_device, PFN_bt_void);
}

BT_EXPORT int BT_DeletePairedDevice(const WCHAR* deviceId) {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    if (!c) return 0;
    const BOOL r = c->deletePairedDeviceById(deviceId);
    c->refreshPairedList();
    c->onDeviceListChanged();
    return r;
}

BT_EXPORT int BT_ConnectPairedDevice(const WCHAR* deviceId, int vAction, int nType) {
    BtDeviceRecord rec{};
    bt_bdaddr_t addr{};
    const bool known = PairedDevice(deviceId, &rec, &addr);
    AD_LOG(u" , DeviceID=%s, dev=0x%x, vAction=%d, nType=%d\r\n", deviceId ? deviceId : u"", known ? 1u : 0u,
           vAction, nType);
    if (!known) {
        BtRaiseEvent(FLC_BT_EVENT_HFP_CONNECT_STATE, 0, nullptr, 0);
        return 0;
    }
    CBtContext* c = BtCtx();
    if (vAction == 1) {
        CancelDiscoveryIfRunning(__func__);
        c->startAutoConnect(&addr, FALSE);
    } else {
        // Automatic connecting goes first, or it could bring back a link just closed.
        // disconnectAll gets no address, so the id only has to name a paired device.
        c->stopAutoConnect();
        c->disconnectAll();
    }
    return 1;
}

// ---- profiles -----------------------------------------------------------------------------------

BT_EXPORT int BT_HFPConnect(const WCHAR* deviceId, int vAction) {
    AD_LOG(u" ++\r\n");
    bt_bdaddr_t addr{};
    if (!AnyDevice(deviceId, &addr)) return 0;
    if (vAction == 1) {
        BtCtx()->m_dwLastConnectTick = GetTickCount();
        return BT_CALL(connect_hfp, PFN_bt_addr, &addr);
    }
    return BT_CALL(disconnect_hfp, PFN_bt_addr, &addr);
}

BT_EXPORT int BT_A2DPConnect(const WCHAR* deviceId, int vAction) {
    AD_LOG(u" ++\r\n");
    bt_bdaddr_t addr{};
    if (!AnyDevice(deviceId, &addr)) return 0;
    if (vAction == 1) {
        // Sound first, remote control 100 ms later, and the same order when disconnecting. The
        // caller gets the AVRCP status; the A2DP one is not passed on.
        BT_CALL(connect_a2dp, PFN_bt_addr, &addr);
        Sleep(100);
        return BT_CALL(connect_avrcp, PFN_bt_addr, &addr);
    }
    BT_CALL(disconnect_a2dp, PFN_bt_addr, &addr);
    Sleep(100);
    return BT_CALL(disconnect_avrcp, PFN_bt_addr, &addr);
}

BT_EXPORT int BT_SppConnect(const WCHAR* deviceId, int vAction) {
    AD_LOG(u" ++\r\n");
    bt_bdaddr_t addr{};
    if (!AnyDevice(deviceId, &addr)) return 0;
    return vAction == 1 ? BT_CALL(connect_spp, PFN_bt_addr, &addr)
                        : BT_CALL(disconnect_spp, PFN_bt_addr, &addr);
}

BT_EXPORT int BT_SppWrite(const BYTE* data, int length) {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    if (!c || !c->m_bSpp || !data || length <= 0) return 0;
    const bt_bdaddr_t peer = c->sppPeer();
    return BT_CALL(spp_write, PFN_bt_spp_write, &peer, data, length);
}

// ---- calls --------------------------------------------------------------------------------------

BT_EXPORT int BT_Dial(const WCHAR* number) {
    AD_LOG(u", number=%s\r\n", number ? number : u"");
    if (!number) return 0;
    // The ANSI form of a dial string: only 8-bit characters convert.
    char text[256];
    size_t n = 0;
    for (; number[n]; ++n) {
        // 255 characters fit beside the zero. A longer number, or one with a wider character, is
        // refused whole, since a cut or altered one could reach someone else.
        if (n >= 255 || number[n] > 0xFF) return 0;
        text[n] = static_cast<char>(number[n]);
    }
    text[n] = 0;
    return BT_CALL(dial, PFN_bt_text, text);
}

BT_EXPORT int BT_DTMF(WCHAR nKey) {
    AD_LOG(u", nKey='%c'\r\n", nKey);
    return BT_CALL(send_dtmf, PFN_bt_char, static_cast<char>(nKey));
}

BT_EXPORT int BT_Answer() {
    AD_LOG(u" ++\r\n");
    return BT_CALL(answer_call, PFN_bt_void);
}

BT_EXPORT int BT_Hangup(int pIndex) {
    CBtContext* c = BtCtx();
    const int calls = c ? static_cast<int>(c->m_nCallCount.load()) : 0;
    AD_LOG(u", pIndex=%d, CallNum=%d\r\n", pIndex, calls);
    // pIndex counts only with two or more calls; a single one is hung up without it.
    if (calls > 1) return BT_CALL(handle_call_action, PFN_bt_call_action, BT_CALL_ACTION_RELEASE, pIndex);
    return BT_CALL(hangup_call, PFN_bt_void);
}

BT_EXPORT int BT_DailLastCall() {
    AD_LOG(u" ++\r\n");
    return BT_CALL(dial_memory, PFN_bt_index, 0);
}

BT_EXPORT int BT_MultiCallsControl(int nType) {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    const int calls = c ? static_cast<int>(c->m_nCallCount.load()) : 0;
    // Types 1 to 3 need two calls; with fewer, 1 and 2 hang up and 3 answers. With two, 0 and 3
    // both send action 2, so they differ only when there are fewer.
    switch (nType) {
    case 0:
        return BT_CALL(handle_call_action, PFN_bt_call_action, 2, 0);
    case 1:
        return calls < 2 ? BT_Hangup(0) : BT_CALL(handle_call_action, PFN_bt_call_action, 1, 0);
    case 2:
        return calls < 2 ? BT_Hangup(0) : BT_CALL(handle_call_action, PFN_bt_call_action, 0, 0);
    case 3:
        return calls < 2 ? BT_Answer() : BT_CALL(handle_call_action, PFN_bt_call_action, 2, 0);
    default:
        return 0;
    }
}

BT_EXPORT int BT_AudioTransfer(int nMode) {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    if (!c) return BT_STATUS_FAIL;
    const bt_bdaddr_t peer = c->hfPeer();
    return nMode == 1 ? BT_CALL(connect_audio, PFN_bt_addr, &peer)
                      : BT_CALL(disconnect_audio, PFN_bt_addr, &peer);
}

BT_EXPORT int BT_MicControl(int nState) {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    // nState is microphone on, while hfpMicMute takes mute, hence the negation: 1 becomes mute 0.
    // The event goes out only if hfpMicMute returns nonzero; the caller gets 1 either way.
    if (c && c->hfpMicMute(!nState)) BtRaiseEvent(FLC_BT_EVENT_MICROPHONE, nState, nullptr, 0);
    return 1;
}

BT_EXPORT int BT_VoiceRecognition(int vAction) {
    AD_LOG(u" ++\r\n");
    return vAction == 1 ? BT_CALL(start_voice_recognition, PFN_bt_void)
                        : BT_CALL(stop_voice_recognition, PFN_bt_void);
}

// ---- phonebook ----------------------------------------------------------------------------------

BT_EXPORT int BT_DownloadPB(int vAction) {
    AD_LOG(u" ++\r\n");
    CBtContext* c = BtCtx();
    if (!c) return BT_STATUS_FAIL;
    const bt_bdaddr_t peer = c->hfPeer();
    if (vAction == 1) {
        // Type and flag are set before connect_pbap, since its callbacks may arrive before it
        // returns. Only the connection is asked for here, not the download itself; BT_GetCallLog
        // does the same with type 1.
        c->m_nDownloadType = 0;
        c->m_bDownloading = 1;
        return BT_CALL(connect_pbap, PFN_bt_addr, &peer);
    }
    BT_CALL(stop_download_pbap, PFN_bt_void);
    return BT_CALL(disconnect_pbap, PFN_bt_addr, &peer);
}

BT_EXPORT int BT_GetCallLog(int nMode) {
    AD_LOG(u" nMode=%d\r\n", nMode);
    CBtContext* c = BtCtx();
    if (!c) return BT_STATUS_FAIL;
    c->m_nDownloadType = 1;
    c->m_bDownloading = 1;
    const bt_bdaddr_t peer = c->hfPeer();
    return BT_CALL(connect_pbap, PFN_bt_addr, &peer);
}

// ---- music --------------------------------------------------------------------------------------

BT_EXPORT int BT_MusicControl(int ePlayCtlType) {
    AD_LOG(u" ePlayCtlType=%d\r\n", ePlayCtlType);
    // Indexed by ePlayCtlType: 0 play, 1 pause, 2 stop, 3 next, 4 previous. The check below must
    // follow the size of the table.
    static const int codes[] = {BT_AVRCP_PLAY, BT_AVRCP_PAUSE, BT_AVRCP_STOP, BT_AVRCP_NEXT,
                                BT_AVRCP_PREVIOUS};
    if (ePlayCtlType < 0 || ePlayCtlType > 4) return 0;
    return BT_CALL(avrcp_control_request, PFN_bt_flag, codes[ePlayCtlType]);
}

BT_EXPORT int BT_A2DPSoundControl(BOOL bState, int iVolume) {
    AD_LOG(u" bState=%d, iVolume=%d\r\n", bState, iVolume);
    // bState alone takes effect; iVolume goes only to the log.
    if (CBtContext* c = BtCtx()) c->a2dpEnableOutput(bState);
    return 0;
}

BT_EXPORT int BT_UpdatePlaybackInfo(int a, int b, int cc) {
    AD_LOG(u" ++\r\n");
    return BT_CALL(get_play_status, PFN_bt_play_status, a, b, cc);
}

// ---- log only -----------------------------------------------------------------------------------

LOG_ONLY(BT_Standby_On)
LOG_ONLY(BT_Standby_Off)
LOG_ONLY(BT_SearchServices)
LOG_ONLY(BT_PBAPConnect)
LOG_ONLY(BT_RingControl)
LOG_ONLY(BT_PBSearch)
LOG_ONLY(BT_GetIniSettingValue)
LOG_ONLY(BT_HID_DeInit)
LOG_ONLY(BT_HID_MouseCtrl)
LOG_ONLY(BT_HID_SendABSMC)
LOG_ONLY(BT_SendKeyEvent)
LOG_ONLY(BT_SetValidRect)
LOG_ONLY(BT_InstallMouseHook)
LOG_ONLY(BT_RemoveMouseHook)
LOG_ONLY(BT_SetPhoneData)
LOG_ONLY(BT_SoftwareReset)

BT_EXPORT int BT_HID_Init() {
    // Written out apart from LOG_ONLY because it returns 1, not 0.
    DebugPrintf(u"[BT_ADAPTER] <%S> ++\r\n", __func__);
    return 1;
}
