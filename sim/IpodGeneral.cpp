// The simulated iPod's General lingo: identification (IDPS with FID tokens, or the older
// IdentifyLingos), authentication of the accessory against the coprocessor model, and the
// accessory-info requests an iPod makes once the accessory has passed.
#include "sim/IpodSimulator.h"

namespace sim {
namespace {

constexpr uint8_t kAck = 0x02;
constexpr uint8_t kRequestLingoVersion = 0x0F;
constexpr uint8_t kReturnLingoVersion = 0x10;
constexpr uint8_t kRequestMaxPayload = 0x11;
constexpr uint8_t kReturnMaxPayload = 0x12;
constexpr uint8_t kIdentifyLingos = 0x13;
constexpr uint8_t kGetAuthInfo = 0x14;
constexpr uint8_t kRetAuthInfo = 0x15;
constexpr uint8_t kAckAuthInfo = 0x16;
constexpr uint8_t kGetAuthSignature = 0x17;
constexpr uint8_t kRetAuthSignature = 0x18;
constexpr uint8_t kAckAuthSignature = 0x19;
constexpr uint8_t kGetiPodOptions = 0x24;
constexpr uint8_t kRetiPodOptions = 0x25;
constexpr uint8_t kGetAccessoryInfo = 0x27;
constexpr uint8_t kRetAccessoryInfo = 0x28;
constexpr uint8_t kStartIdps = 0x38;
constexpr uint8_t kSetFidTokens = 0x39;
constexpr uint8_t kAckFidTokens = 0x3A;
constexpr uint8_t kEndIdps = 0x3B;
constexpr uint8_t kIdpsStatus = 0x3C;
constexpr uint8_t kGetOptionsForLingo = 0x4B;
constexpr uint8_t kRetOptionsForLingo = 0x4C;

// The signature request carries one more byte than this, because a retry counter follows the
// challenge.
constexpr size_t kChallengeBytes = 20;
// Identification options, bits 1..0: 2 asks for authentication at once.
constexpr uint32_t kAuthenticateNow = 2;

// Big-endian read without a bounds check: the caller must have made sure that at + 4 bytes exist.
// The bytes 00 00 04 00 give 0x400, which is bit 10.
uint32_t Be32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// Appends exactly eight bytes, highest first, after whatever the vector already holds.
void PutBe64(std::vector<uint8_t>* v, uint64_t x) {
    for (int i = 7; i >= 0; --i)
        v->push_back(uint8_t(x >> (8 * i)));
}

// A zero-terminated text; false when the terminator is missing.
bool TakeText(const uint8_t* p, size_t n, std::string* out) {
    // The first zero ends the text and later bytes are ignored. When none is found, or n is 0, out
    // keeps its old value.
    for (size_t i = 0; i < n; ++i)
        if (p[i] == 0) {
            out->assign(reinterpret_cast<const char*>(p), i);
            return true;
        }
    return false;
}

} // namespace

// The status goes before the command it refers to, and tid repeats the request's transaction id so
// the accessory can match the two.
CIpodSimulator::Out CIpodSimulator::Ack(uint8_t command, uint8_t status, uint16_t tid) const {
    return Out{0, kAck, {status, command}, tid};
}

// For commands the iPod starts itself: each takes a new id from m_deviceTid, while answers reuse
// the id of the request.
CIpodSimulator::Out CIpodSimulator::DeviceCommand(uint16_t command, std::vector<uint8_t> payload) {
    return Out{0, command, std::move(payload), ++m_deviceTid};
}

// Dispatches on pk[1]; the payload starts at pk[2]. The packet must have at least two bytes, or
// the read of pk[1] and the subtraction for n go wrong. Answers are only appended to outs, in the
// order in which they are to be sent.
void CIpodSimulator::General(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    const uint8_t cmd = pk[1];
    const size_t n = pk.size() - 2; // payload bytes
    switch (cmd) {
    case kRequestMaxPayload: {
        // High byte first: 500 goes out as 01 F4, the fault setting's 6 as 00 06.
        const uint16_t max = m_fault.maxPayload6 ? 6 : 500;
        outs->push_back(Out{0, kReturnMaxPayload, {uint8_t(max >> 8), uint8_t(max)}, tid});
        return;
    }
    case kRequestLingoVersion:
        // Every lingo gets the same version, 1 and 13. A request without a lingo byte is answered
        // for lingo 0.
        outs->push_back(Out{0, kReturnLingoVersion, {n ? pk[2] : uint8_t(0), 1, 13}, tid});
        return;
    case kStartIdps:
        if (m_bRefusesIdps) {
            // An iPod without IDPS knows no transaction ids either: its 4-byte refusal turns them off.
            outs->push_back(Out{0, kAck, {IPOD_BAD_PARAMETER, kStartIdps}, 0, true});
            return;
        }
        // A new start drops everything an earlier identification stored, so old tokens cannot mix
        // with the new ones. The idps flag is what lets EndIDPS through later.
        m_accessory = IpodAccessory{};
        m_accessory.idps = true;
        m_auth = IpodAuth::None;
        outs->push_back(Ack(kStartIdps, IPOD_OK, tid));
        return;
    case kGetOptionsForLingo: {
        if (m_bRefusesIdps || n < 1) {
            outs->push_back(Ack(kGetOptionsForLingo, IPOD_BAD_PARAMETER, tid));
            return;
        }
        std::vector<uint8_t> p{pk[2]};
        const auto it = m_lingoOptions.find(pk[2]);
        // A lingo without configured options is answered with zero, not refused. The lingo byte in
        // front tells the accessory which one the answer is for.
        PutBe64(&p, it == m_lingoOptions.end() ? 0 : it->second);
        outs->push_back(Out{0, kRetOptionsForLingo, p, tid});
        return;
    }
    case kGetiPodOptions: {
        std::vector<uint8_t> p;
        // Looking with count first keeps operator[] from adding an entry for lingo 0 on a mere
        // query.
        PutBe64(&p, m_lingoOptions.count(0) ? m_lingoOptions[0] : 0);
        outs->push_back(Out{0, kRetiPodOptions, p, tid});
        return;
    }
    case kIdentifyLingos: {
        // Three 32-bit words are needed: with n at 12 the packet has 14 bytes, and the last read
        // below ends at index 13.
        if (n < 12) {
            outs->push_back(Ack(kIdentifyLingos, IPOD_BAD_PARAMETER, tid));
            return;
        }
        m_accessory = IpodAccessory{};
        m_accessory.lingoes = Be32(pk, 2);
        m_accessory.options = Be32(pk, 6);
        m_accessory.deviceId = Be32(pk, 10);
        m_accessory.identified = true;
        m_auth = IpodAuth::None;
        outs->push_back(Ack(kIdentifyLingos, IPOD_OK, tid));
        // Only the low two bits decide: options 0x0A give 2 and start authentication, 0x0B gives 3
        // and does not. The acknowledgement is already queued, so it precedes the certificate
        // request.
        if ((m_accessory.options & 3) == kAuthenticateNow) BeginAuthentication(outs);
        return;
    }
    case kSetFidTokens:
        SetFidTokens(pk, tid, outs);
        return;
    case kEndIdps: {
        if (!m_accessory.idps || n < 1) {
            outs->push_back(Ack(kEndIdps, IPOD_BAD_PARAMETER, tid));
            return;
        }
        // Status 0 of EndIDPS: the accessory is done and wants to go on. Identified means the
        // identify token came.
        const bool ready = pk[2] == 0 && m_accessory.lingoes != 0;
        outs->push_back(Out{0, kIdpsStatus, {ready ? IPOD_OK : IPOD_BAD_PARAMETER}, tid});
        // Nothing is reset here, so the accessory can still send its tokens and end again without
        // a new StartIDPS.
        if (!ready) return;
        m_accessory.identified = true;
        if ((m_accessory.options & 3) == kAuthenticateNow) BeginAuthentication(outs);
        return;
    }
    case kRetAuthInfo:
        TakeCertificateSection(pk, tid, outs);
        return;
    case kRetAuthSignature:
        TakeSignature(pk, tid, outs);
        return;
    case kRetAccessoryInfo:
        TakeAccessoryInfo(pk, outs);
        return;
    default:
        // GeneralData is tried only when GeneralBrowse declines the command. What neither takes is
        // acknowledged as OK, so unknown commands do not stall the accessory.
        if (GeneralBrowse(pk, tid, outs) || GeneralData(pk, tid, outs)) return;
        outs->push_back(Ack(cmd, IPOD_OK, tid));
        return;
    }
}

// Parses all tokens into a copy and stores it only if the packet as a whole is well formed. There
// are two levels of failure: broken framing refuses the entire packet, while a token with bad
// content only gets a non-OK status in its own entry of the acknowledgement.
void CIpodSimulator::SetFidTokens(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    if (pk.size() < 3) {
        outs->push_back(Ack(kSetFidTokens, IPOD_BAD_PARAMETER, tid));
        return;
    }
    const int count = pk[2];
    // Starting from the present state lets tokens arrive over several packets, each adding to what
    // came before.
    IpodAccessory a = m_accessory;
    a.tokens = count;
    std::vector<uint8_t> acks{uint8_t(count)};
    size_t at = 3;
    // The checks run in this order for a reason: the position is tested before the length byte is
    // read, and a length under 2 would make the data size below wrap around.
    for (int i = 0; i < count; ++i) {
        // length (bytes after it), FID type, FID subtype, data
        if (at >= pk.size() || pk[at] < 2 || at + 1 + pk[at] > pk.size()) {
            outs->push_back(Ack(kSetFidTokens, IPOD_BAD_PARAMETER, tid));
            return;
        }
        const uint8_t type = pk[at + 1], sub = pk[at + 2];
        // With a length of exactly 2 there is no data and d must not be read, so each branch tests
        // dn before it touches d.
        const uint8_t* d = pk.data() + at + 3;
        const size_t dn = pk[at] - 2;
        // Moves on before the content is judged, so a bad token does not stop the ones after it. A
        // length of 13 advances by 14, counting the length byte itself.
        at += 1 + pk[at];
        // Stays false for a token kind not handled below, which is then reported with status 1.
        bool ok = false;
        uint8_t infoType = 0;
        if (type == 0 && sub == 0) { // identify: lingo count, lingoes, options, device id
            // The size must fit the lingo count exactly. Lingoes 0 and 10 need 1 + 2 + 8 = 11 data
            // bytes and produce the mask 0x401.
            if (dn >= 1 && dn == size_t(1 + d[0] + 8)) {
                a.lingoes = 0;
                // Lingo numbers from 32 up are skipped, because shifting a 32-bit value that far
                // is undefined.
                for (int l = 0; l < d[0]; ++l)
                    if (d[1 + l] < 32) a.lingoes |= 1u << d[1 + l];
                const std::vector<uint8_t> rest(d + 1 + d[0], d + dn);
                a.options = Be32(rest, 0);
                a.deviceId = Be32(rest, 4);
                ok = true;
            }
        } else if (type == 0 && sub == 1) { // capabilities
            ok = dn == 8;
            if (ok) a.capabilities.assign(d, d + dn);
        } else if (type == 0 && sub == 2 && dn >= 1) { // accessory info: type, value
            // Echoed in the acknowledgement. A token with no data never gets here, so its entry
            // carries type 0.
            infoType = d[0];
            const uint8_t* v = d + 1;
            const size_t vn = dn - 1;
            switch (infoType) {
            case 1:
                ok = TakeText(v, vn, &a.name);
                break;
            case 6:
                ok = TakeText(v, vn, &a.manufacturer);
                break;
            case 7:
                ok = TakeText(v, vn, &a.model);
                break;
            case 4:
            case 5:
                ok = vn == 3;
                if (ok) std::copy(v, v + 3, (infoType == 4 ? a.firmware : a.hardware).begin());
                break;
            default:
                ok = vn > 0;
                break; // kept as given, nothing this iPod reads
            }
        } else if (type == 0 && sub == 3) { // preference: class, setting, restore on exit
            ok = dn == 3;
            // Preferences accumulate across packets; the list starts afresh only when the
            // accessory is reset by StartIDPS or IdentifyLingos.
            if (ok) a.preferences.push_back({d[0], d[1], d[2]});
        }
        // The entry's length excludes itself: type, subtype and status make 3, and accessory info
        // adds its info type for 4. A preference token is answered with 3, 0, 3 and its status.
        acks.push_back(type == 0 && sub == 2 ? 4 : 3);
        acks.insert(acks.end(), {type, sub, uint8_t(ok ? IPOD_OK : 1)});
        if (type == 0 && sub == 2) acks.push_back(infoType);
    }
    if (at != pk.size()) { // bytes after the last counted token
        outs->push_back(Ack(kSetFidTokens, IPOD_BAD_PARAMETER, tid));
        return;
    }
    // The only place where the parsed tokens take effect; every refusal above returns before it.
    m_accessory = a;
    outs->push_back(Out{0, kAckFidTokens, acks, tid});
}

// Restarts the exchange from any state. The later steps are driven by the accessory's answers:
// certificate sections first, then the signature. A last section of -1 means none has been
// announced yet.
void CIpodSimulator::BeginAuthentication(std::vector<Out>* outs) {
    m_auth = IpodAuth::Certificate;
    m_certificate.clear();
    m_nextSection = 0;
    m_lastSection = -1;
    outs->push_back(DeviceCommand(kGetAuthInfo, {}));
}

// Collects the certificate section by section. After the last one it compares the whole and, on a
// match, moves to the Signature state and sends the challenge.
void CIpodSimulator::TakeCertificateSection(const std::vector<uint8_t>& pk, uint16_t tid,
                                            std::vector<Out>* outs) {
    // major, minor, section index, last section index, certificate bytes
    // A section nobody asked for gets the certificate verdict, not a General acknowledgement: an
    // accessory sends its next section on every acknowledgement of 0x15.
    if (m_auth != IpodAuth::Certificate || pk.size() < 6) {
        outs->push_back(Out{0, kAckAuthInfo, {IPOD_BAD_PARAMETER}, tid});
        return;
    }
    // Leaving the Certificate state makes any further section run into the check above, so only
    // BeginAuthentication can start another attempt.
    auto fail = [&](uint8_t status) {
        m_auth = IpodAuth::Failed;
        m_authStatus = status;
        outs->push_back(Out{0, kAckAuthInfo, {status}, tid});
    };
    if (pk[2] != 2 || pk[3] != 0) return fail(IPOD_BAD_AUTH_VERSION);
    const int index = pk[4], last = pk[5];
    // Sections must come in order without gaps or repeats, and all must name the same last index.
    // With last at 2 the indices 0, 1, 2 pass, while a second 1 fails because 2 is expected.
    if (index != m_nextSection || (m_lastSection >= 0 && last != m_lastSection) || index > last)
        return fail(IPOD_BAD_PARAMETER);
    m_lastSection = last;
    m_certificate.insert(m_certificate.end(), pk.begin() + 6, pk.end());
    ++m_nextSection;
    if (index < last) {
        // A General acknowledgement, not the certificate verdict, prompts the accessory for the
        // next section.
        outs->push_back(Ack(kRetAuthInfo, IPOD_OK, tid));
        return;
    }
    // The bytes must equal the chip model's certificate exactly. Without a chip, or with no bytes
    // collected, the verdict is invalid; the null test has to come first.
    if (!m_chip || m_certificate.empty() || m_certificate != m_chip->Certificate())
        return fail(IPOD_CERTIFICATE_INVALID);
    m_authStatus = IPOD_OK;
    m_auth = IpodAuth::Signature;
    outs->push_back(Out{0, kAckAuthInfo, {IPOD_OK}, tid});
    // A fresh challenge each time, then the retry counter.
    m_challenge.clear();
    // A xorshift generator whose seed carries over from one challenge to the next; each step gives
    // its low byte. The seed must not be zero, since zero would stay zero for good.
    for (size_t i = 0; i < kChallengeBytes; ++i) {
        m_challengeSeed ^= m_challengeSeed << 13;
        m_challengeSeed ^= m_challengeSeed >> 17;
        m_challengeSeed ^= m_challengeSeed << 5;
        m_challenge.push_back(uint8_t(m_challengeSeed));
    }
    std::vector<uint8_t> p = m_challenge;
    p.push_back(1);
    outs->push_back(DeviceCommand(kGetAuthSignature, p));
}

// Compares the answer with what the chip model computes for the stored challenge. Either result
// leaves the Signature state, so one challenge accepts one signature and a second is refused.
void CIpodSimulator::TakeSignature(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    if (m_auth != IpodAuth::Signature) {
        outs->push_back(Ack(kRetAuthSignature, IPOD_BAD_PARAMETER, tid));
        return;
    }
    const std::vector<uint8_t> signature(pk.begin() + 2, pk.end());
    const bool ok = m_chip && !signature.empty() && signature == m_chip->SignatureOf(m_challenge);
    m_auth = ok ? IpodAuth::Passed : IpodAuth::Failed;
    m_authStatus = ok ? IPOD_OK : IPOD_FAILED;
    outs->push_back(Out{0, kAckAuthSignature, {m_authStatus}, tid});
    if (!ok) return;
    // Passed: the iPod asks which accessory info types it can read.
    m_infoToAsk.clear();
    // Type 0 asks for the word of supported types; its answer lets TakeAccessoryInfo build the
    // list of further questions.
    outs->push_back(DeviceCommand(kGetAccessoryInfo, {0x00}));
    // Audio over USB: the iPod asks which rates the accessory takes.
    if (m_accessory.lingoes & (1u << 10)) outs->push_back(Out{10, 0x02, {}, ++m_deviceTid});
}

// Each usable answer is stored and triggers the next question, so the requests run one at a time.
// An unusable one returns early, leaving the queue as it is and sending nothing.
void CIpodSimulator::TakeAccessoryInfo(const std::vector<uint8_t>& pk, std::vector<Out>* outs) {
    if (pk.size() < 3) return;
    const uint8_t type = pk[2];
    const uint8_t* v = pk.data() + 3;
    const size_t vn = pk.size() - 3;
    bool ok = false;
    switch (type) {
    case 0: // the supported-types word
        ok = vn == 4;
        if (ok) {
            m_accessory.infoTypes = Be32(pk, 3);
            m_infoToAsk.clear();
            // Bit t of the word stands for type t: 0x12 has bits 1 and 4 set, so the name and the
            // firmware version are asked for.
            for (uint8_t t : {1, 4, 5, 6, 7}) // the types that need no parameter
                if (m_accessory.infoTypes & (1u << t)) m_infoToAsk.push_back(t);
        }
        break;
    case 1:
        ok = TakeText(v, vn, &m_accessory.name);
        break;
    case 6:
        ok = TakeText(v, vn, &m_accessory.manufacturer);
        break;
    case 7:
        ok = TakeText(v, vn, &m_accessory.model);
        break;
    case 4:
    case 5:
        ok = vn == 3;
        if (ok) std::copy(v, v + 3, (type == 4 ? m_accessory.firmware : m_accessory.hardware).begin());
        break;
    default:
        break;
    }
    if (!ok) return;
    // The supported-types word counts too, so an accessory offering all five types ends at 6.
    ++m_accessory.infoAnswers;
    AskNextInfo(outs);
}

// A type leaves the queue when it is asked, not when it is answered. An empty queue ends the
// chain.
void CIpodSimulator::AskNextInfo(std::vector<Out>* outs) {
    if (m_infoToAsk.empty()) return;
    const uint8_t t = m_infoToAsk.front();
    m_infoToAsk.erase(m_infoToAsk.begin());
    outs->push_back(DeviceCommand(kGetAccessoryInfo, {t}));
}

// The request is built and the port copied under the lock, but sending happens after its release,
// so the lock is not held during output.
void CIpodSimulator::StartAuthentication() {
    std::vector<Out> outs;
    IpodPort port;
    {
        std::lock_guard<std::mutex> g(m_lock);
        BeginAuthentication(&outs);
        port = m_current;
    }
    for (const auto& o : outs)
        SendOn(port, o);
}

void CIpodSimulator::SetRefusesIdps(bool refuses) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bRefusesIdps = refuses;
}

bool CIpodSimulator::RefusesIdps() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bRefusesIdps;
}

// The chip is consulted at each comparison, so a change during an exchange affects its remaining
// steps. A null chip makes them fail.
void CIpodSimulator::SetAuthChip(std::shared_ptr<CAuthChipModel> chip) {
    std::lock_guard<std::mutex> g(m_lock);
    m_chip = std::move(chip);
}

// The entry for lingo 0 also answers GetiPodOptions.
void CIpodSimulator::SetLingoOptions(uint8_t lingo, uint64_t options) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lingoOptions[lingo] = options;
}

IpodAccessory CIpodSimulator::Accessory() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_accessory;
}

IpodAuth CIpodSimulator::AuthState() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_auth;
}

uint8_t CIpodSimulator::AuthStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_authStatus;
}

// After a failure this holds the sections accepted up to then; the next BeginAuthentication
// empties it.
std::vector<uint8_t> CIpodSimulator::ReceivedCertificate() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_certificate;
}

// The challenge without its retry counter. It stays readable after the signature was judged, until
// a new one is made.
std::vector<uint8_t> CIpodSimulator::LastChallenge() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_challenge;
}

} // namespace sim
