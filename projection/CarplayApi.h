// The CarPlay library ("CarplayAPI.dll"): its entry points, the start-up block of callbacks,
// modes and resources, and the records it exchanges. The program and the virtual unit's library
// share these definitions. On the unit every pointer is 32 bits and the block is 380 bytes; on a
// 64-bit host the pointer fields grow and the field order and values still hold.
#pragma once

#include <cstddef>

#include "platform/Types.h"

// {screen, main audio, phone call, speech, speech mode, navigation}: 1 the phone owns the
// resource (or the state is active), 2 the head unit owns it, 0 none.
struct CarplayModes {
    int screen;
    int mainAudio;
    int phoneCall;
    int speech;
    int speechMode;
    int navigation;
};
using CarPlayModes = CarplayModes;
static_assert(sizeof(CarplayModes) == 24);

// The answer to the library's initial-modes question: transfer types 1 take, 3 borrow;
// priorities 100 / 500; constraints 100 / 500 / 1000; the last three 1 (the phone has it) or -1.
struct CarPlayInitialModes {
    int screenType, screenPriority, screenTakeConstraint, screenBorrowConstraint;
    int audioType, audioPriority, audioTakeConstraint, audioBorrowConstraint;
    int phoneCall, speech, navigation;
};
static_assert(sizeof(CarPlayInitialModes) == 44);

// Library callbacks; the context (the adapter) comes first where the block gives one.
using CpStatusProc = void (*)(void* ctx, int status);
using CpStatus3Proc = void (*)(void* ctx, int first, int second, int third);
using CpModesProc = void (*)(void* ctx, const CarplayModes* modes);
using CpVoidProc = void (*)(void* ctx);
using CpDuckProc = void (*)(void* ctx, double duration, double level);
using CpAddressProc = void (*)(void* ctx, const BYTE* address);
using CpFlagsProc = void (*)(void* ctx, const BYTE* flags);
using CpIntPtrProc = void (*)(void* ctx, int* value);
using CpInitialModesProc = void (*)(void* ctx, CarPlayInitialModes* modes, void* unused);
using CpIdQueryProc = void (*)(void* ctx, BYTE** ids, int capacity, int* count);
using CpEchoProc = void* (*)(void* ctx);
using CpTimeProc = void (*)(void* ctx, DWORD secondsLow, DWORD secondsHigh);
using CpTextProc = void (*)(void* ctx, const char* text);
using CpBytesProc = void (*)(void* ctx, const BYTE* bytes, int length);
using CpBusProc = int (*)();
using CpBusIoProc = int (*)(BYTE reg, BYTE* buffer, int length);

struct CarPlayInitBlock {
    const WCHAR* servicePath; // 0
    const WCHAR* clientPath;  // 4
    DWORD on8[6];             // 8..28: 1 each
    DWORD zero32[2];          // 32, 36
    DWORD on40[2];            // 40, 44: 1 each
    CpStatusProc controlStatus;
    void* controlStatusCtx; // 48 / 52
    CpStatus3Proc status3;
    void* status3Ctx; // 56 / 60
    CpStatusProc connectState;
    void* connectStateCtx; // 64 / 68
    CpStatusProc iap2ConnectState;
    void* iap2ConnectStateCtx; // 72 / 76
    CpModesProc modesChanged;
    void* modesChangedCtx; // 80 / 84
    CpVoidProc nativeUI;
    void* nativeUICtx; // 88 / 92
    CpDuckProc duck;
    void* duckCtx; // 96 / 100
    CpVoidProc unduck;
    void* unduckCtx; // 104 / 108
    CpAddressProc disableBluetooth;
    void* disableBluetoothCtx; // 112 / 116
    CpFlagsProc positionStart;
    void* positionStartCtx; // 120 / 124
    CpVoidProc positionStop;
    void* positionStopCtx; // 128 / 132
    DWORD zero136[6];      // 136..159
    CpStatusProc phoneAudioFormat;
    void* phoneAudioFormatCtx; // 160 / 164
    CpStatusProc siriAudioFormat;
    void* siriAudioFormatCtx; // 168 / 172
    CpIntPtrProc rightHandDrive;
    void* rightHandDriveCtx; // 176 / 180
    DWORD zero184[2];        // 184, 188
    CpInitialModesProc initialModes;
    void* initialModesCtx; // 192 / 196
    CpIdQueryProc bluetoothIds;
    void* bluetoothIdsCtx; // 200 / 204
    CpEchoProc echo;
    void* echoCtx; // 208 / 212
    CpTimeProc timeUpdate;
    void* timeUpdateCtx; // 216 / 220
    CpTextProc deviceUUID;
    void* deviceUUIDCtx; // 224 / 228
    CpBytesProc macAddress;
    void* macAddressCtx; // 232 / 236
    CpStatusProc phoneCallStatus;
    void* phoneCallStatusCtx; // 240 / 244
    CpBusProc busOpen;        // 248
    CpBusProc busClose;       // 252
    CpBusIoProc busWrite;     // 256
    CpBusIoProc busRead;      // 260
    CpTextProc iperfOutput;
    void* iperfOutputCtx; // 264 / 268
    CpTextProc iperfResult;
    void* iperfResultCtx; // 272 / 276
    DWORD widthPixels;    // 280: 800
    DWORD heightPixels;   // 284: 480
    DWORD widthMm;        // 288: 154
    DWORD heightMm;       // 292: 86
    DWORD zero296;
    BYTE byte300; // 15
    BYTE pad301[3];
    const char* huVersion; // 304
    const char* version2;  // 308
    DWORD zero312;
    const WCHAR* huName;           // 316
    const WCHAR* const* languages; // 320
    WORD languageCount;            // 324
    WORD zero326;
    const char* productName; // 328
    const char* model;       // 332
    DWORD on336[2];          // 336, 340
    const char* icons[4];    // 344..356
    DWORD on360[3];          // 360..368
    const char* menuLabel;   // 372
    BYTE byte376;            // 0x1F
    BYTE pad377[3];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CarPlayInitBlock) == 380);
static_assert(offsetof(CarPlayInitBlock, controlStatus) == 48);
static_assert(offsetof(CarPlayInitBlock, phoneAudioFormat) == 160);
static_assert(offsetof(CarPlayInitBlock, busOpen) == 248);
static_assert(offsetof(CarPlayInitBlock, widthPixels) == 280);
static_assert(offsetof(CarPlayInitBlock, languageCount) == 324);
static_assert(offsetof(CarPlayInitBlock, menuLabel) == 372);
#endif

// The vehicle-position record: 817 bytes, packed, little-endian, handed to the library as is.
#pragma pack(push, 1)
struct PascdSample {
    double offset; // seconds since the batch start
    double speed;  // as given by the caller
};
struct PascdRecord {
    double startTime; // seconds of the tick counter
    char gear;        // 'D', 'N', 'P', 'R' or 'U'
    DWORD zero;
    DWORD count; // 0..50
    PascdSample samples[50];
};
#pragma pack(pop)
static_assert(sizeof(PascdRecord) == 817);
static_assert(offsetof(PascdRecord, count) == 13 && offsetof(PascdRecord, samples) == 17);

// The failure codes of the projection libraries and the adapter.
constexpr int kCpErrFailure = -6700;
constexpr int kCpErrFileMissing = -6704;
constexpr int kCpErrBadArgument = -6705;
constexpr int kCpErrMalformed = -6742;
constexpr int kCpErrRead = -6746;
constexpr int kCpErrWrite = -6747;
constexpr int kCpErrOpen = -6755;

// Every entry point of the library: X(name, parameter list, argument names, result when missing).
#define CARPLAY_API_ENTRIES(X)                                                                               \
    X(CarplayAPIGetVersion, (char* buffer, int size), (buffer, size), kCpErrFailure)                         \
    X(CarplayAPIInit, (CarPlayInitBlock * block), (block), 0)                                                \
    X(CarplayAPIWaitServerInit, (int timeout, DWORD* ready, int reserved1, int reserved2),                   \
      (timeout, ready, reserved1, reserved2), kCpErrFailure)                                                 \
    X(CarplayAPILimitedUI, (int flag, int reserved), (flag, reserved), kCpErrFailure)                        \
    X(CarplayAPISetNightMode, (int flag, int reserved), (flag, reserved), kCpErrFailure)                     \
    X(CarplayAPIChangeResourceMode,                                                                          \
      (int resource, int type, int priority, int takeConstraint, int borrowConstraint, int reserved),        \
      (resource, type, priority, takeConstraint, borrowConstraint, reserved), kCpErrFailure)                 \
    X(CarplayAPIChangeAppState, (int a, int b, int c, const char* reason), (a, b, c, reason), kCpErrFailure) \
    X(CarplayAPIRequestUI, (const char* url), (url), kCpErrFailure)                                          \
    X(CarplayAPIShowWindow, (int show), (show), kCpErrFailure)                                               \
    X(CarplayAPIRequestSiri, (int action, int button), (action, button), kCpErrFailure)                      \
    X(CarplayAPIButtonKey, (BYTE mask), (mask), kCpErrFailure)                                               \
    X(CarplayAPIPhoneKey, (DWORD mask), (mask), kCpErrFailure)                                               \
    X(CarplayAPISendPASCD, (const PascdRecord* record), (record), kCpErrFailure)                             \
    X(CarplayAPISwitchHost, (int port), (port), kCpErrFailure)                                               \
    X(CarplayAPISwitchDevice, (int port), (port), kCpErrFailure)                                             \
    X(CarplayAPITestMode, (int mode), (mode), kCpErrFailure)                                                 \
    X(CarplayAPISetTestMode, (int port, int a, int b), (port, a, b), kCpErrFailure)                          \
    X(CarplayAPIRestart, (), (), kCpErrFailure)                                                              \
    X(CarplayAPIConnectTester, (char* buffer, int size), (buffer, size), kCpErrFailure)                      \
    X(CarplayAPIStartH264Test, (const char* avccPath, const char* h264Path), (avccPath, h264Path),           \
      kCpErrFailure)                                                                                         \
    X(CarplayAPIGetSessionAddress, (char* buffer, int size), (buffer, size), kCpErrFailure)                  \
    X(CarplayAPIGetServerAddress, (char* buffer, int size), (buffer, size), kCpErrFailure)                   \
    X(CarplayAPIStringToSockAddr, (const char* text, void* sockAddr, int size, int* length),                 \
      (text, sockAddr, size, length), kCpErrFailure)                                                         \
    X(CarplayAPIIperfStart, (int count, const WCHAR* const* args, HANDLE* handle), (count, args, handle),    \
      kCpErrFailure)                                                                                         \
    X(CarplayAPIIperfStop, (HANDLE handle), (handle), kCpErrFailure)

// The library the program loads: every entry point looked up once; a missing one fails its call.
class CCarplayApi {
  public:
    static CCarplayApi& Get();
    // "CarplayAPI.dll" (the unit's shared object beside that name); true once loaded.
    BOOL Load();
    BOOL IsLoaded() const { return m_hModule != nullptr; }
    HMODULE Module() const { return m_hModule; }

#define CARPLAY_API_METHOD(name, params, args, missing)                                                      \
    using name##Fn = int(*) params;                                                                          \
    int name params {                                                                                        \
        return m_##name ? m_##name args : (Missing(#name), missing);                                         \
    }
    CARPLAY_API_ENTRIES(CARPLAY_API_METHOD)
#undef CARPLAY_API_METHOD

  private:
    CCarplayApi() = default;
    static void Missing(const char* name);
    HMODULE m_hModule = nullptr;
#define CARPLAY_API_SLOT(name, params, args, missing) name##Fn m_##name = nullptr;
    CARPLAY_API_ENTRIES(CARPLAY_API_SLOT)
#undef CARPLAY_API_SLOT
};
