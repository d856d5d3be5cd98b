/*
 * Sends Simple Remote commands to the iPod and takes in the iPod's messages. Outgoing methods
 * build a payload and return nothing; an outcome arrives later through the dispatcher, in the On
 * methods bound by the constructor. Those methods update the cached VoiceOver values, call the
 * listener or answer the iPod. The dispatcher must exist before the handler is constructed,
 * because registration happens there and is not retried.
 */
#include "ipod/iap/IapRemoteControl.h"

#include "ipod/iap/IapFields.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Log.h"

namespace {

// Used whenever no listener is set. Its inherited callbacks do nothing, so the On methods can call
// Listener() without a null test.
IapRemoteControlCallback g_silentListener;

// Offset of the payload in a message: one lingo byte and one command byte come before it.
constexpr size_t kPayload = 2;
constexpr uint8_t kDescriptorIndex = 1;
constexpr uint8_t kPreferenceClass = 22;

void SendSimple(uint8_t command, const char* name, std::vector<uint8_t> payload) {
    IapSendNew(IAP_LINGO_SIMPLE_REMOTE, command, name, std::move(payload));
}

void SendPreference(uint8_t setting) {
    IapSendNew(IAP_LINGO_GENERAL, 0x2B, "SetiPodPreferences-0x2B", {kPreferenceClass, setting, 0x00});
}

} // namespace

IapRemoteControlHandler::IapRemoteControlHandler() : m_listener(&g_silentListener) {
    IapRefPtr<IapDispatcher> d = IapGetDispatcher();
    if (!d) {
        DebugPrintfA("###<IapRemoteControl::IapRemoteControl> no codec: nothing registered\r\n");
        return;
    }
    DebugPrintfA("registeriPodAck\r\n");
    d->Register(IAP_LINGO_SIMPLE_REMOTE, 0x01, IapHandler::Bind(this, &IapRemoteControlHandler::OnIpodAck));
    d->Register(IAP_LINGO_SIMPLE_REMOTE, 0x11,
                IapHandler::Bind(this, &IapRemoteControlHandler::OnAccessoryHidReport));
    d->Register(IAP_LINGO_SIMPLE_REMOTE, 0x15,
                IapHandler::Bind(this, &IapRemoteControlHandler::OnRetVoiceOverParameter));
    d->Register(IAP_LINGO_SIMPLE_REMOTE, 0x18,
                IapHandler::Bind(this, &IapRemoteControlHandler::OnRetItemProperty));
    d->Register(IAP_LINGO_SIMPLE_REMOTE, 0x1A,
                IapHandler::Bind(this, &IapRemoteControlHandler::OnVoiceOverParameterChanged));
}

IapRemoteControlHandler::~IapRemoteControlHandler() {
    if (IapRefPtr<IapDispatcher> d = IapGetDispatcher()) d->Clear();
}

void IapRemoteControlHandler::EnablePreference22() {
    SendPreference(1);
}

void IapRemoteControlHandler::DisablePreference22() {
    SendPreference(0);
}

// The payload is the index, vendor id, product id, a zero country code and then the descriptor, so
// 50 descriptor bytes make 56. The result comes back in OnIpodAck as command 0x0F.
void IapRemoteControlHandler::RegisterHidDescriptor(const HidDescriptorRequest& request) {
    std::vector<uint8_t> p{kDescriptorIndex};
    IapPutU16(&p, request.vendorId);
    IapPutU16(&p, request.productId);
    p.push_back(0x00); // country code
    p.insert(p.end(), request.descriptor.begin(), request.descriptor.end());
    SendSimple(0x0F, "RegisterDescriptor-0x0F", std::move(p));
}

void IapRemoteControlHandler::SendHidReport(const std::vector<uint8_t>& report) {
    std::vector<uint8_t> p{kDescriptorIndex, 0x00};
    p.insert(p.end(), report.begin(), report.end());
    SendSimple(0x10, "iPodHIDReport-0x10", std::move(p));
}

void IapRemoteControlHandler::UnregisterHidDescriptor(uint8_t index) {
    SendSimple(0x12, "UnregisterDescriptor-0x12", {index});
}

// Gives the cached values without asking the iPod; they are 0 until it has reported some. Either
// pointer may be null.
void IapRemoteControlHandler::GetVoiceOverParameters(uint8_t* volume, uint8_t* speakingRate) const {
    if (volume) *volume = m_volume;
    if (speakingRate) *speakingRate = m_speakingRate;
}

// Sends one command per flag, so flags 0x11 send two. The cache is left alone and changes when the
// iPod reports a value.
void IapRemoteControlHandler::SetVoiceOverParameters(uint8_t flags, uint8_t volume, uint8_t speakingRate) {
    if (flags & IAP_VOICEOVER_VOLUME) SendSimple(0x16, "SetVoiceOverParameter-0x16", {0x00, volume});
    if (flags & IAP_VOICEOVER_RATE) SendSimple(0x16, "SetVoiceOverParameter-0x16", {0x01, speakingRate});
}

void IapRemoteControlHandler::SetListener(IapRemoteControlCallback* listener) {
    m_listener = listener ? listener : &g_silentListener;
}

int IapRemoteControlHandler::IsVoiceOverEnabled() const {
    return m_voiceOverEnabled;
}

// The payload is a status, then the command it answers: {0x00, 0x0F} reports a successful
// registration, {0x02, 0x12} a failed removal. Short messages and acknowledgements of other
// commands are dropped.
void IapRemoteControlHandler::OnIpodAck(IapRefPtr<IapMessage> m) {
    uint8_t status, command;
    if (!IapReadU8(*m, kPayload, &status) || !IapReadU8(*m, kPayload + 1, &command)) return;
    if (command == 0x0F)
        Listener()->onNotifyAccessoryRegisterHID(status == 0 ? 1 : 0, kDescriptorIndex);
    else if (command == 0x12)
        Listener()->onNotifyAccessoryUnregisterHID(status == 0 ? 1 : 0);
}

// Acknowledges with status 0 for command 0x11, under the transaction id of the report being
// answered.
void IapRemoteControlHandler::OnAccessoryHidReport(IapRefPtr<IapMessage> m) {
    IapSendAnswer(IAP_LINGO_SIMPLE_REMOTE, 0x81, "AccessoryAck-0x81", {0x00, 0x11}, m->TransactionId());
}

// Updates the cache silently; the listener hears of values through command 0x1A instead.
void IapRemoteControlHandler::OnRetVoiceOverParameter(IapRefPtr<IapMessage> m) {
    uint8_t type, value;
    if (!IapReadU8(*m, kPayload, &type) || !IapReadU8(*m, kPayload + 1, &value)) return;
    if (type == 0) m_volume = value;
    if (type == 1) m_speakingRate = value;
}

void IapRemoteControlHandler::OnRetItemProperty(IapRefPtr<IapMessage>) {}

void IapRemoteControlHandler::OnVoiceOverParameterChanged(IapRefPtr<IapMessage> m) {
    uint8_t type, value;
    if (!IapReadU8(*m, kPayload, &type) || !IapReadU8(*m, kPayload + 1, &value)) return;
    // Type 2 carries the on/off state: {2, 1} stores 1 and reports it, leaving volume and rate
    // alone.
    if (type == 2) {
        m_voiceOverEnabled = value != 0 ? 1 : 0;
        Listener()->onNotifyVoiceOverStatus(m_voiceOverEnabled);
        return;
    }
    if (type == 0) m_volume = value;
    if (type == 1) m_speakingRate = value;
    // Both values are passed though one message changes at most one: {0, 5} reports volume 5 with
    // the cached rate.
    Listener()->onNotifyVoiceOverparameter(m_volume, m_speakingRate);
}
