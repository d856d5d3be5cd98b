// The exported Bluetooth adapter: the 48 BT_ functions the program (and any other module of the
// unit) calls to drive Bluetooth, over the stack library and the single CBtContext. Everything
// that happens is reported as numbered events (BtEventId) through the host callback of BT_Init.
#pragma once

#include "bluetooth/BcesdkApi.h"
#include "bluetooth/BtContext.h"

using BtEventCallback = void (*)(unsigned eventId, int param, void* data, int length);

#define BT_EXPORT extern "C" __attribute__((visibility("default")))

BT_EXPORT int BT_A2DPConnect(const WCHAR* deviceId, int vAction);
BT_EXPORT int BT_A2DPSoundControl(BOOL bState, int iVolume);
BT_EXPORT int BT_Answer();
BT_EXPORT int BT_AudioTransfer(int nMode);
BT_EXPORT int BT_ConnectPairedDevice(const WCHAR* deviceId, int vAction, int nType);
BT_EXPORT int BT_DTMF(WCHAR nKey);
BT_EXPORT int BT_DailLastCall();
BT_EXPORT int BT_DeInit();
BT_EXPORT int BT_DeletePairedDevice(const WCHAR* deviceId);
BT_EXPORT int BT_Dial(const WCHAR* number);
BT_EXPORT int BT_DownloadPB(int vAction);
BT_EXPORT int BT_EnableDebugLog(BOOL enable);
BT_EXPORT int BT_GetCallLog(int nMode);
BT_EXPORT int BT_GetIniSettingValue();
BT_EXPORT int BT_GetLocalAdress();
BT_EXPORT int BT_GetModuleInfo();
BT_EXPORT int BT_GetPairedDevices();
BT_EXPORT int BT_HFPConnect(const WCHAR* deviceId, int vAction);
BT_EXPORT int BT_HID_DeInit();
BT_EXPORT int BT_HID_Init();
BT_EXPORT int BT_HID_MouseCtrl();
BT_EXPORT int BT_HID_SendABSMC();
BT_EXPORT int BT_Hangup(int pIndex);
BT_EXPORT int BT_Init(BtEventCallback callback, const BtAudioConfig* config);
BT_EXPORT int BT_InquiryDevice(int vAction);
BT_EXPORT int BT_InstallMouseHook();
BT_EXPORT int BT_LoadFactory();
BT_EXPORT int BT_MicControl(int nState);
BT_EXPORT int BT_MultiCallsControl(int nType);
BT_EXPORT int BT_MusicControl(int ePlayCtlType);
BT_EXPORT int BT_PBAPConnect();
BT_EXPORT int BT_PBSearch();
BT_EXPORT int BT_PairDevice(const WCHAR* deviceId, int vAction);
BT_EXPORT int BT_RemoveMouseHook();
BT_EXPORT int BT_RingControl();
BT_EXPORT int BT_SearchServices();
BT_EXPORT int BT_SendKeyEvent();
BT_EXPORT int BT_SetIniSettingValue(int index, int value);
BT_EXPORT int BT_SetModuleName(const WCHAR* name);
BT_EXPORT int BT_SetPhoneData();
BT_EXPORT int BT_SetValidRect();
BT_EXPORT int BT_SoftwareReset();
BT_EXPORT int BT_SppConnect(const WCHAR* deviceId, int vAction);
BT_EXPORT int BT_SppWrite(const BYTE* data, int length);
BT_EXPORT int BT_Standby_Off();
BT_EXPORT int BT_Standby_On();
BT_EXPORT int BT_UpdatePlaybackInfo(int a, int b, int c);
BT_EXPORT int BT_VoiceRecognition(int vAction);

// ---- for the context and the callbacks ----
CBcesdkApi* BtApi();
CBtContext* BtCtx();
bool BtDebugLog(); // the adapter's debug flag (BtAudioLog.h), set by BT_EnableDebugLog
// Calls the host callback (when one is set).
void BtRaiseEvent(DWORD eventId, LONG param, const void* data, LONG length);
// A stack call through its slot; no library or an empty slot: a log line and BT_STATUS_FAIL.
template <typename Fn, typename... Args> int BtStackCall(BcesdkEntry e, Args... args) {
    CBcesdkApi* api = BtApi();
    if (!api) {
        DebugPrintfA("ERR:[CBcesdkApi]: no stack library for %s\r\n", CBcesdkApi::EntryName(e));
        return BT_STATUS_FAIL;
    }
    return api->Call<Fn>(e, args...);
}
#define BT_CALL(entry, Fn, ...) BtStackCall<Fn>(BCESDK_##entry __VA_OPT__(, ) __VA_ARGS__)

// "XX:XX:XX:XX:XX:XX" <-> the stack's 6 bytes (least significant first).
BOOL StringToBdAddr(const WCHAR* text, bt_bdaddr_t* out);
void BdAddrToString(const bt_bdaddr_t* addr, WCHAR out[18]);
bool BdAddrIsZero(const bt_bdaddr_t* addr);
// The 8-bit debug line "    ##address=[..]" (byte 5 first).
void BtLogAddressA(const bt_bdaddr_t* addr);

// Tests: the adapter as before the first BT_Init (the context is deleted, the library forgotten).
// The caller makes sure the stack is quiet first (its deinit).
void BtAdapterResetForTests();
