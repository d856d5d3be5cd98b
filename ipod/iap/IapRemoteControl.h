// The Simple Remote lingo: a HID report descriptor registered with the iPod, HID reports both
// ways, the VoiceOver volume, speaking rate and state, and the iPod preference of class 22.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ipod/iap/IapDispatcher.h"

// Input of RegisterHidDescriptor, which copies the descriptor into its payload, so the request
// need not outlive the call.
struct HidDescriptorRequest {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::vector<uint8_t> descriptor; // the HID report descriptor
};

// The callbacks have empty bodies, so a listener overrides just those it needs. They run inside
// the dispatch of an iPod message, on the thread that dispatches it.
class IapRemoteControlCallback {
  public:
    virtual ~IapRemoteControlCallback() = default;
    // The iPod acknowledged RegisterDescriptor: succeed 1 for status 0; index is always 1.
    virtual void onNotifyAccessoryRegisterHID(int succeed, int index) {}
    // succeed is 1 when the iPod answered UnregisterDescriptor with status 0, otherwise 0.
    virtual void onNotifyAccessoryUnregisterHID(int succeed) {}
    virtual void onNotifyiPodHIDReport(int report) {}
    // Receives the cached pair, so the value that did not change is repeated.
    virtual void onNotifyVoiceOverparameter(int volume, int speakingRate) {}
    virtual void onNotifyVoiceOverItemProperty(int command) {}
    virtual void onNotifyVoiceOverStatus(int enable) {}
};

// Flags of SetVoiceOverParameters.
constexpr uint8_t IAP_VOICEOVER_VOLUME = 0x01;
// A separate bit from IAP_VOICEOVER_VOLUME; both together are 0x11.
constexpr uint8_t IAP_VOICEOVER_RATE = 0x10;

// Reference-counted interface, to be held through IapRefPtr: the count starts at 0 and the last
// Release deletes the object.
class IapRemoteControl : public IapRefCounted {
  public:
    virtual void EnablePreference22() = 0;
    virtual void DisablePreference22() = 0;
    virtual void RegisterHidDescriptor(const HidDescriptorRequest& request) = 0;
    virtual void SendHidReport(const std::vector<uint8_t>& report) = 0;
    // Pass 1 to remove what RegisterHidDescriptor registered, as it uses that index.
    virtual void UnregisterHidDescriptor(uint8_t index) = 0;
    virtual void GetVoiceOverParameters(uint8_t* volume, uint8_t* speakingRate) const = 0;
    virtual void SetVoiceOverParameters(uint8_t flags, uint8_t volume, uint8_t speakingRate) = 0;
    // Null restores the built-in listener that does nothing.
    virtual void SetListener(IapRemoteControlCallback* listener) = 0;
    virtual int IsVoiceOverEnabled() const = 0;
};

// Binds its On methods to the dispatcher on construction, and keeps the last values the iPod
// reported.
class IapRemoteControlHandler : public IapRemoteControl {
  public:
    IapRemoteControlHandler();
    ~IapRemoteControlHandler() override;
    void EnablePreference22() override;
    void DisablePreference22() override;
    void RegisterHidDescriptor(const HidDescriptorRequest& request) override;
    void SendHidReport(const std::vector<uint8_t>& report) override;
    void UnregisterHidDescriptor(uint8_t index) override;
    void GetVoiceOverParameters(uint8_t* volume, uint8_t* speakingRate) const override;
    void SetVoiceOverParameters(uint8_t flags, uint8_t volume, uint8_t speakingRate) override;
    void SetListener(IapRemoteControlCallback* listener) override;
    int IsVoiceOverEnabled() const override;

    void OnIpodAck(IapRefPtr<IapMessage> m);
    void OnAccessoryHidReport(IapRefPtr<IapMessage> m);
    void OnRetVoiceOverParameter(IapRefPtr<IapMessage> m);
    void OnRetItemProperty(IapRefPtr<IapMessage> m);
    void OnVoiceOverParameterChanged(IapRefPtr<IapMessage> m);

  private:
    IapRemoteControlCallback* Listener() const { return m_listener.load(); }

    // Not owned: a listener must stay alive until SetListener has replaced it and callbacks in
    // progress have returned. It is never null, since the constructor and SetListener put the
    // silent listener in its place.
    std::atomic<IapRemoteControlCallback*> m_listener;
    // Each value is atomic by itself, so readers need no lock, but volume and rate read together
    // may come from different messages.
    std::atomic<uint8_t> m_voiceOverEnabled{0};
    std::atomic<uint8_t> m_volume{0};
    std::atomic<uint8_t> m_speakingRate{0};
};
