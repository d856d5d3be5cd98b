// The interface of the Android Auto library ("AndroidAutoAPI.dll"): the library object the page
// drives and the callback interface the library calls on threads of its own. Across the module
// boundary the library exports three C functions (create, destroy, version); everything else goes
// through the virtual tables below, so the program and the library share only this header.
//
// Threads: the library object is called from the page's start thread once (the start-up calls and
// init) and from the UI thread afterwards; it must take calls from both. Callbacks arrive on the
// library's threads and must not block on the UI thread.
#pragma once

#include <cstdint>

namespace AndroidAutoAPI {

class IAndroidAutoAPICallback {
  public:
    virtual void connectCallback(bool connect) = 0;
    virtual void audioFocusRequestCallback(int request) = 0;
    virtual void videoFocusCallback(int focus, int reason) = 0;
    virtual void naviFocusCallback(int type) = 0;
    // The phone's Bluetooth address as text ("00:11:22:33:44:55"), owned by the library.
    virtual void onPairingRequest(const char* phoneAddress) = 0;
    virtual void microphoneRequestCallback(bool open, bool ancEnabled, bool ecEnabled, int maxUnacked) = 0;
    virtual void voiceSessionNotificationCallback(int status) = 0;
    virtual void audioPlaybackStartCallback(int type) = 0;
    virtual void audioPlaybackStopCallback(int type) = 0;
    virtual void vedioPlaybackStartCallback() = 0;
    virtual void vedioPlaybackStopCallback() = 0;
    virtual void unrecoverableErrorCallback(int err) = 0;

  protected:
    ~IAndroidAutoAPICallback() = default;
};

class CAndroidAutoAPI {
  public:
    virtual ~CAndroidAutoAPI() = default;

    virtual int setIdentityInfo(const char* make, const char* model, const char* year, const char* id) = 0;
    virtual int setHeadUnitInfo(const char* make, const char* model, const char* build,
                                const char* version) = 0;
    virtual int setDriverPosition(bool rightHand) = 0;
    virtual int setVideoParameters(int width, int height, int density, int margin, int pixelAspect,
                                   int fps) = 0;
    virtual int setGPSPort(int port) = 0;
    virtual int setAutoStart(bool enable) = 0;
    virtual int addKeycode(const int* codes, int count) = 0;
    virtual int addAudioIDs(int stream, int id) = 0;
    virtual int setAudioSourceID(int id) = 0;
    virtual int setBluetoothAddress(const char* address) = 0;
    // Starts the session side; reports through callback from then on. 0 is success.
    virtual int init(IAndroidAutoAPICallback* callback, const char* folder) = 0;

    virtual int setAudioFocus(int state, bool unsolicited) = 0;
    virtual int setVideoFocus(int mode, bool unsolicited) = 0;
    virtual int setNaviFocus(int type) = 0;
    virtual int onKeyEvent(int code, bool down) = 0;
    virtual int setVolume(int stream, int value) = 0;
    virtual int setMicGain(float gain) = 0;
    virtual int reportParkingBrakeData(bool engaged) = 0;
    virtual int reportDrivingStatusData(int status) = 0;
    virtual int reportNightModeData(bool night) = 0;
    virtual int onReadyForPairing(bool alreadyPaired) = 0;
    virtual int requestDelayedPairing() = 0;
    // The Bluetooth pairing code, 8-bit text.
    virtual int sendAuthData(const char* data) = 0;
};

// What the version export answers: the fixed part of a version resource.
struct VersionInfo {
    uint32_t signature;        // kVersionSignature when filled
    uint32_t productVersionMS; // major << 16 | minor
    uint32_t productVersionLS; // build << 16 | revision
    char productVersion[32];   // "ProductVersion", terminated
};
constexpr uint32_t kVersionSignature = 0xFEEF04BD;

} // namespace AndroidAutoAPI

// The library's exports, by these names.
extern "C" {
typedef AndroidAutoAPI::CAndroidAutoAPI* (*PFN_AndroidAutoAPI_Create)();
typedef void (*PFN_AndroidAutoAPI_Destroy)(AndroidAutoAPI::CAndroidAutoAPI* api);
typedef const AndroidAutoAPI::VersionInfo* (*PFN_AndroidAutoAPI_Version)();
}
#define ANDROID_AUTO_API_CREATE "AndroidAutoAPI_Create"
#define ANDROID_AUTO_API_DESTROY "AndroidAutoAPI_Destroy"
#define ANDROID_AUTO_API_VERSION "AndroidAutoAPI_Version"
