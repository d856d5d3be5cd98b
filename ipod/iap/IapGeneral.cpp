/*
 * Identifies the accessory to the iPod and answers its authentication requests, as a chain of
 * handlers in which one answer triggers the next request. StartIdentification sends 0x38. If that
 * is accepted, options queries for two lingoes lead to the token values in 0x39 and then to 0x3B;
 * if it is refused with status 4, identification goes through 0x13 first. Certificate and
 * signature requests are answered as they arrive, and the verdict goes to the listeners. Link
 * values reported by the iPod are stored in the shared link parameters, while the certificate's
 * progress is kept in two file-wide variables.
 */
#include "ipod/iap/IapGeneral.h"

#include <algorithm>

#include "ipod/iap/IapAuthChip.h"
#include "ipod/iap/IapFields.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Log.h"

namespace {

constexpr size_t kMaxTextBytes = 200; // a token's length byte must hold the text, its type and zero
constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusBadParameter = 4;

// The certificate transfer outlives one handler: the device may ask again after a reconnect.
uint8_t g_sectionIndex = 0;
// Certificate bytes still to be sent; zero makes the next request start a new transfer.
uint16_t g_remaining = 0;

IapRefPtr<IapDispatcher> Dispatcher() {
    IapRefPtr<IapPacketCodec> codec = IapGetCodec();
    return codec ? codec->GetDispatcher() : IapRefPtr<IapDispatcher>();
}

void PutText(std::vector<uint8_t>* v, const std::string& s) {
    v->insert(v->end(), s.begin(), s.end());
    v->push_back(0);
}

void SendOptionsForLingo(uint8_t lingo) {
    IapSendNew(IAP_LINGO_GENERAL, 0x4B, "GeneralGetiPodOptionsForLingo-0x4B", {lingo});
}

} // namespace

// Clamped before it is narrowed, so a value beyond 16 bits gives the upper limit and not its low
// half.
uint16_t IapClampMaxPayload(uint32_t reported) {
    return uint16_t(std::clamp<uint32_t>(reported, IAP_MIN_MAX_PAYLOAD, IAP_MAX_MAX_PAYLOAD));
}

// Makes the next certificate request start at section 0 even if an earlier transfer stopped half
// way.
void IapResetCertificateTransfer() {
    g_sectionIndex = 0;
    g_remaining = 0;
}

// The codec must exist by now: without it nothing is registered, and registration is not tried
// again later.
IapGeneral::IapGeneral(int transportKind, IapRefPtr<IapDataTransfer> dataTransfer)
    : m_transport(transportKind), m_dataTransfer(std::move(dataTransfer)) {
    IapRefPtr<IapDispatcher> d = Dispatcher();
    if (!d) {
        DebugPrintfA("###<IapGeneral::IapGeneral> no codec: nothing registered\r\n");
        return;
    }
    d->RegisterGeneralAck(0x38, IapHandler::Bind(this, &IapGeneral::OnStartIdpsAck));
    d->Register(0, 0x12, IapHandler::Bind(this, &IapGeneral::OnReturnMaxPayloadSize));
    d->Register(0, 0x3A, IapHandler::Bind(this, &IapGeneral::OnAckFidTokenValues));
    d->RegisterGeneralAck(0x13, IapHandler::Bind(this, &IapGeneral::OnIdentifyLingosAck));
    d->Register(0, 0x14, IapHandler::Bind(this, &IapGeneral::SendCertificateSection));
    // The acknowledgement of a section fetches the next one, so the same method serves the first
    // request and the continuations.
    d->RegisterGeneralAck(0x15, IapHandler::Bind(this, &IapGeneral::SendCertificateSection));
    d->Register(0, 0x17, IapHandler::Bind(this, &IapGeneral::OnGetAuthenticationSignature));
    d->Register(0, 0x19, IapHandler::Bind(this, &IapGeneral::OnAckAuthenticationSignature));
    d->Register(0, 0x27, IapHandler::Bind(this, &IapGeneral::OnGetAccessoryInfo));
    d->Register(0, 0x4C, IapHandler::Bind(this, &IapGeneral::OnRetiPodOptionsForLingo));
    d->RegisterGeneralAck(0x4B, IapHandler::Bind(this, &IapGeneral::OnOptionsForLingoAck));
    d->Register(0, 0x10, IapHandler::Bind(this, &IapGeneral::OnReturnLingoProtocolVersion));
    d->Register(0, 0x25, IapHandler::Bind(this, &IapGeneral::OnConsumed));
    d->RegisterGeneralAck(0x24, IapHandler::Bind(this, &IapGeneral::OnConsumed));
}

IapGeneral::~IapGeneral() {
    if (IapRefPtr<IapDispatcher> d = Dispatcher()) d->Clear();
}

void IapGeneral::StartIdentification() {
    IapSendNew(IAP_LINGO_GENERAL, 0x38, "GeneralStartIDPS-0x38");
}

void IapGeneral::AddListener(IapGeneralListener* listener) {
    m_listeners.push_back(listener);
}

// The values are read when the tokens are built or the iPod asks for them, so set them before
// StartIdentification.
void IapGeneral::SetAccessoryInfo(const std::string& name, const std::array<uint8_t, 3>& firmware,
                                  const std::array<uint8_t, 3>& hardware, const std::string& manufacturer,
                                  const std::string& model) {
    // At most 200 bytes of text keep a token's length byte, size + 4, at 204 or below.
    m_name = name.substr(0, kMaxTextBytes);
    m_firmware = firmware;
    m_hardware = hardware;
    m_manufacturer = manufacturer.substr(0, kMaxTextBytes);
    m_model = model.substr(0, kMaxTextBytes);
}

void IapGeneral::OnStartIdpsAck(IapRefPtr<IapMessage> m) {
    uint8_t status;
    if (!IapReadU8(*m, 2, &status)) return;
    // Set before the requests below go out, because a frame carries a transaction id only while
    // ids are in use.
    if (IapRefPtr<IapPacketCodec> codec = IapGetCodec()) codec->SetTransactionIdsInUse(status == kStatusOk);
    IapSendNew(IAP_LINGO_GENERAL, 0x11, "GeneralRequestTransportMaxPayloadSize-0x11");
    if (status == kStatusOk) {
        m_bOptionsStage = true;
        SendOptionsForLingo(0);
    } else if (status == kStatusBadParameter) {
        DebugPrintfA("###<IapGeneral::OnStartIdpsAck> IDPS refused: identifying by lingoes\r\n");
        // The same layout as the later 0x13: a lingo mask with bit 0 alone, then zero options and
        // a zero device id. Its acknowledgement makes OnIdentifyLingosAck send the full mask.
        IapSendNew(IAP_LINGO_GENERAL, 0x13, "GeneralIdentifyLingosClear-0x13",
                   {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    }
}

void IapGeneral::OnReturnMaxPayloadSize(IapRefPtr<IapMessage> m) {
    uint16_t reported;
    if (!IapReadU16(*m, 2, &reported)) return;
    const uint16_t used = IapClampMaxPayload(reported);
    if (used != reported)
        DebugPrintfA("###<IapGeneral::OnReturnMaxPayloadSize> maximum payload %u taken as %u\r\n", reported,
                     used);
    // SendCertificateSection derives its section size from this value.
    IapGetLinkParams().maxPayloadSize = used;
}

void IapGeneral::OnAckFidTokenValues(IapRefPtr<IapMessage>) {
    IapSendNew(IAP_LINGO_GENERAL, 0x3B, "GeneralEndIDPS-0x3B", {0x00});
}

// Serves two acknowledgements of 0x13. The first answers the clearing request and sends the real
// lingo mask; the second finds m_bIdentifyStage set and goes on to the options queries.
void IapGeneral::OnIdentifyLingosAck(IapRefPtr<IapMessage>) {
    if (m_bIdentifyStage) {
        m_bOptionsStage = true;
        SendOptionsForLingo(0);
        return;
    }
    uint8_t major = 0, minor = 0;
    uint32_t deviceId = 0;
    IapAuthChip::GetInstance().ReadInfo(&major, &minor, &deviceId);
    std::vector<uint8_t> p;
    // The mask has one bit for each lingo: 1 + 8 + 0x10 + 0x400 = 0x419.
    IapPutU32(&p, 0x419); // lingoes 0, 3, 4 and 10
    IapPutU32(&p, 2);     // authenticate at once
    IapPutU32(&p, deviceId);
    IapSendNew(IAP_LINGO_GENERAL, 0x13, "GeneralIdentifyLingos-0x13", std::move(p));
    m_bIdentifyStage = true;
}

void IapGeneral::OnOptionsForLingoAck(IapRefPtr<IapMessage> m) {
    uint8_t status;
    if (!IapReadU8(*m, 2, &status) || status != kStatusBadParameter) return;
    // The first refusal during identification clears the flag and falls back to 0x24. A refusal
    // with the flag clear asks for the Extended lingo's protocol version instead.
    if (m_bOptionsStage) {
        m_bOptionsStage = false;
        IapSendNew(IAP_LINGO_GENERAL, 0x24, "GetiPodOptions-0x24");
    } else {
        IapSendNew(IAP_LINGO_GENERAL, 0x0F, "GeneralRequestLingoProtocalVersion-0x0F", {IAP_LINGO_EXTENDED});
    }
}

void IapGeneral::OnRetiPodOptionsForLingo(IapRefPtr<IapMessage> m) {
    uint8_t lingo;
    if (!IapReadU8(*m, 2, &lingo)) return;
    switch (lingo) {
    case IAP_LINGO_EXTENDED: {
        uint8_t last;
        // The field is big-endian, so byte 10 is its lowest byte and the masks below test bits 0
        // and 6.
        if (!IapReadU8(*m, 10, &last)) return; // the 64-bit field is bytes 3 to 10
        IapGetLinkParams().extendedOptionA = (last & 0x01) != 0;
        IapGetLinkParams().extendedOptionB = (last & 0x40) != 0;
        return;
    }
    case IAP_LINGO_GENERAL:
        // The queries run one after another: the answer for General asks about Simple Remote, and
        // that answer sends the tokens.
        SendOptionsForLingo(IAP_LINGO_SIMPLE_REMOTE);
        return;
    case IAP_LINGO_SIMPLE_REMOTE:
        SendFidTokenValues();
        return;
    default:
        return;
    }
}

void IapGeneral::OnReturnLingoProtocolVersion(IapRefPtr<IapMessage> m) {
    uint8_t lingo, major, minor;
    // The three bytes are read before anything is stored, so a short message leaves the known
    // version as it was.
    if (!IapReadU8(*m, 2, &lingo) || !IapReadU8(*m, 3, &major) || !IapReadU8(*m, 4, &minor)) return;
    if (lingo != IAP_LINGO_EXTENDED) return;
    IapGetLinkParams().extendedMajor = major;
    IapGetLinkParams().extendedMinor = minor;
}

// Bound so that Dispatch finds a handler for these messages and reports them as taken.
void IapGeneral::OnConsumed(IapRefPtr<IapMessage>) {}

std::vector<uint8_t> IapGeneral::FidTokens(uint32_t deviceId) const {
    const bool usb = m_transport == IAP_TRANSPORT_USB;
    // Number of tokens that follow: the 0x0F, 0x0A and 0x07 ones, three texts and two versions
    // make 8, and USB adds three more. Change it together with the tokens below.
    std::vector<uint8_t> p{uint8_t(usb ? 11 : 8)};
    // A token starts with its length, not counting that byte itself. Here 0x0F covers these 3
    // bytes, the 4 below, the value 2 and the device id.
    p.insert(p.end(), {0x0F, 0x00, 0x00, 0x04});
    if (usb)
        p.insert(p.end(), {0x00, 0x03, 0x04, 0x0A});
    else
        p.insert(p.end(), {0x00, 0x02, 0x03, 0x04});
    IapPutU32(&p, 2);
    IapPutU32(&p, deviceId);
    p.insert(p.end(), {0x0A, 0x00, 0x01});
    if (usb)
        p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0x15});
    else
        p.insert(p.end(), {0, 0, 0, 0, 0, 0x84, 0, 0});
    auto text = [&p](uint8_t type, const std::string& s) {
        // The 4 stands for 00, 02, the type and the closing zero, so a 3-byte name gives length 7.
        p.insert(p.end(), {uint8_t(s.size() + 4), 0x00, 0x02, type});
        PutText(&p, s);
    };
    auto version = [&p](uint8_t type, const std::array<uint8_t, 3>& v) {
        p.insert(p.end(), {0x06, 0x00, 0x02, type});
        p.insert(p.end(), v.begin(), v.end());
    };
    text(0x01, m_name);
    version(0x04, m_firmware);
    version(0x05, m_hardware);
    text(0x06, m_manufacturer);
    text(0x07, m_model);
    p.insert(p.end(), {0x07, 0x00, 0x02, 0x0C, 0, 0, 0, 0});
    if (usb)
        for (uint8_t cls : {0x00, 0x03, 0x08})
            p.insert(p.end(), {0x05, 0x00, 0x03, cls, 0x01, 0x01});
    return p;
}

void IapGeneral::SendFidTokenValues() {
    uint8_t major = 0, minor = 0;
    uint32_t deviceId = 0;
    IapAuthChip::GetInstance().ReadInfo(&major, &minor, &deviceId);
    IapSendNew(IAP_LINGO_GENERAL, 0x39, "GeneralSetFIDTokenValues-0x39", FidTokens(deviceId));
}

// Sends one section per call and reads the certificate anew. The position is kept in
// g_sectionIndex and g_remaining, so calls must follow one transfer in order.
void IapGeneral::SendCertificateSection(IapRefPtr<IapMessage> m) {
    uint16_t length = 0;
    std::vector<uint8_t> certificate;
    IapAuthChip::GetInstance().ReadCertificate(&length, certificate);
    // The reported length can exceed the bytes delivered; the smaller of the two is used.
    length = uint16_t(std::min<size_t>(length, certificate.size()));
    if (g_remaining == 0) {
        g_remaining = length;
        g_sectionIndex = 0;
    }
    // The section index is one byte: a small payload size must still give at most 256 sections.
    size_t section = size_t(IapClampMaxPayload(IapGetLinkParams().maxPayloadSize)) - 6;
    // Rounded up: a 30000-byte certificate needs sections of at least 118 bytes, since 256 * 118 =
    // 30208.
    section = std::max<size_t>(section, (size_t(length) + 255) / 256);
    // Rounded up, and at least 1 for an empty certificate. 1000 bytes in sections of 400 make 3:
    // offsets 0, 400 and 800 with 400, 400 and 200 bytes, and the last index sent is 2.
    const size_t sections = std::max<size_t>(1, (size_t(length) + section - 1) / section);
    const size_t offset = size_t(g_sectionIndex) * section;
    const size_t n = std::min<size_t>({g_remaining, section, length > offset ? length - offset : 0});
    g_remaining = uint16_t(g_remaining - std::min<size_t>(g_remaining, section));
    std::vector<uint8_t> p{0x02, 0x00, g_sectionIndex, uint8_t(sections - 1)};
    p.insert(p.end(), certificate.begin() + long(offset), certificate.begin() + long(offset + n));
    IapSendAnswer(IAP_LINGO_GENERAL, 0x15, "GeneralRetAccessoryAuthenticationInfo-0x15", std::move(p),
                  m->TransactionId());
    // After the last section both variables are zero, so a further request sends the certificate
    // from the start.
    g_sectionIndex = g_remaining == 0 ? 0 : uint8_t(g_sectionIndex + 1);
}

void IapGeneral::OnGetAuthenticationSignature(IapRefPtr<IapMessage> m) {
    const auto& d = m->Data();
    if (d.size() < 3) return;
    // Drops lingo and command in front and one byte at the end, so 23 bytes of data give a 20-byte
    // challenge and 3 bytes an empty one.
    const std::vector<uint8_t> challenge(d.begin() + 2, d.end() - 1);
    std::vector<uint8_t> signature;
    // A failed signing is still answered, with an empty payload.
    if (!IapSignChallenge(challenge, signature)) signature.clear();
    IapSendAnswer(IAP_LINGO_GENERAL, 0x18, "GeneralRetAccessoryAuthenticationSignature-0x18",
                  std::move(signature), m->TransactionId());
}

void IapGeneral::OnAckAuthenticationSignature(IapRefPtr<IapMessage> m) {
    uint8_t status;
    if (!IapReadU8(*m, 2, &status)) return;
    // Listeners get 1 for status 0 and 0 for another status; a message without a status byte
    // notifies nobody.
    NotifyListeners(status == kStatusOk ? 1 : 0);
}

void IapGeneral::NotifyListeners(int result) {
    DebugPrintfA("###<IapGeneral::NotifyListeners> authentication %s\r\n", result ? "passed" : "failed");
    // Listeners are called in the order they were added, on the thread that dispatched the
    // message.
    for (IapGeneralListener* l : m_listeners)
        if (l) l->onNotifyAuthentication(result);
}

void IapGeneral::OnGetAccessoryInfo(IapRefPtr<IapMessage> m) {
    uint8_t type;
    if (!IapReadU8(*m, 2, &type)) return;
    // The answer repeats the requested type before the value, so the iPod can tell which one it
    // got.
    std::vector<uint8_t> p{type};
    switch (type) {
    case 0:
        Sleep(50); // the device reads the answer best after a short pause
        p.insert(p.end(), {0x00, 0x00, 0x00, 0xF3});
        break;
    case 1:
        PutText(&p, m_name);
        break;
    case 4:
        // Versions go out as three bare bytes, while the texts end with a zero byte.
        p.insert(p.end(), m_firmware.begin(), m_firmware.end());
        break;
    case 5:
        p.insert(p.end(), m_hardware.begin(), m_hardware.end());
        break;
    case 6:
        PutText(&p, m_manufacturer);
        break;
    case 7:
        PutText(&p, m_model);
        break;
    // A type not listed here gets no answer.
    default:
        return;
    }
    IapSendAnswer(IAP_LINGO_GENERAL, 0x28, "GeneralRetAccessoryInfo-0x28", std::move(p), m->TransactionId());
}
