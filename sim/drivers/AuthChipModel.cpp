/*
 * Plays an authentication chip at register level. Transact takes one bus transaction, works out
 * which access form it has and passes it to ReadRegister or WriteRegister. Writing a challenge and
 * then 1 to the control register makes the signature; status reads of the control register count
 * down until it shows as ready. The mutex is taken in Transact and in the setters, while the two
 * register methods rely on the caller holding it.
 */
#include "sim/drivers/AuthChipModel.h"

#include <cstring>

#include "ipod/iap/IapAuthChip.h"

namespace sim {
namespace {

// The made-up signing key of the model (no real key).
constexpr char kTestKey[] = "mirevo-sim-test-key";
// Overlaid on the front of the certificate, without its terminating zero.
constexpr char kCertHeader[] = "MIREVO TEST CERTIFICATE - NOT A REAL KEY";

// FNV-1a: xor the byte in, then multiply by the 32-bit FNV prime, wrapping modulo 2^32. The
// running hash comes in as h, so several pieces can be chained into one hash.
uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

} // namespace

CAuthChipModel::CAuthChipModel() {
    SetCertificateLength(0x0770);
}

void CAuthChipModel::SetCertificateLength(uint16_t n) {
    std::lock_guard<std::mutex> g(m_lock);
    m_certificate.assign(n, 0);
    // Filler that depends on the position, so shifted or cut data shows up in a comparison. The
    // text covers the first 40 bytes; byte 40 is 40 * 7 + 3 = 283, stored as 27.
    for (size_t i = 0; i < n; ++i)
        m_certificate[i] = uint8_t(i * 7 + 3);
    // The smaller of the two sizes is copied, so a certificate shorter than the text holds just
    // its beginning.
    std::memcpy(m_certificate.data(), kCertHeader, std::min<size_t>(n, sizeof kCertHeader - 1));
}

std::vector<uint8_t> CAuthChipModel::Certificate() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_certificate;
}

// Hashes the key, then the challenge, then stirs in the index before each of the 128 output bytes
// and keeps the top byte of the state. The same challenge gives the same signature, which lets a
// test recompute it. It uses no member and takes no lock, so WriteRegister can call it with the
// lock held.
std::vector<uint8_t> CAuthChipModel::SignatureOf(const std::vector<uint8_t>& challenge) const {
    std::vector<uint8_t> sig(128);
    uint32_t h = Fnv(2166136261u, reinterpret_cast<const uint8_t*>(kTestKey), sizeof kTestKey - 1);
    h = Fnv(h, challenge.data(), challenge.size());
    for (size_t i = 0; i < sig.size(); ++i) {
        const uint8_t b = uint8_t(i);
        h = Fnv(h, &b, 1);
        sig[i] = uint8_t(h >> 24);
    }
    return sig;
}

void CAuthChipModel::SetDeviceId(uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    m_deviceId = id;
}
void CAuthChipModel::SetSigningReads(int n) {
    std::lock_guard<std::mutex> g(m_lock);
    m_signingReads = n;
}
void CAuthChipModel::SetNeverReady(bool never) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bNeverReady = never;
}
void CAuthChipModel::SetErrorCode(uint8_t code) {
    std::lock_guard<std::mutex> g(m_lock);
    m_errorCode = code;
}
void CAuthChipModel::FailTransactions(int n) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failTransactions = n;
}
void CAuthChipModel::ZeroLengthReads(int n) {
    std::lock_guard<std::mutex> g(m_lock);
    m_zeroLengthReads = n;
}
int CAuthChipModel::Transactions() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_transactions;
}
int CAuthChipModel::StatusReads() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_statusReads;
}
std::vector<uint8_t> CAuthChipModel::LastChallenge() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_challenge;
}

bool CAuthChipModel::Transact(I2cTransaction& t) {
    std::unique_lock<std::mutex> g(m_lock);
    // Counted before the refusal below, so Transactions() includes refused attempts.
    ++m_transactions;
    if (m_failTransactions > 0) {
        --m_failTransactions;
        return false;
    }
    if (t.reg > 0xFF || (t.dataCount && !t.pData)) return false;
    if (t.pRead1Word && t.pRead2Word) { // a whole register access in one call (the CarPlay library's)
        static const uint8_t kRead[4] = {0xA1, 0x23, 0xA2, 0x54}, kWrite[3] = {0xA1, 0x23, 0x54};
        // Both sequences must match whatever the direction; the direction then decides between
        // read and write.
        if (t.read2Count != 4 || t.read1Count != 3 || std::memcmp(t.pRead2Word, kRead, 4) != 0 ||
            std::memcmp(t.pRead1Word, kWrite, 3) != 0)
            return false;
        if (t.direction == 1) {
            const std::vector<uint8_t> v = ReadRegister(uint8_t(t.reg), t.dataCount);
            std::memcpy(t.pData, v.data(), t.dataCount);
        } else {
            WriteRegister(uint8_t(t.reg), t.pData, t.dataCount);
        }
        return true;
    }
    if (t.pRead1Word) { // address phase of a read
        if (*t.pRead1Word != I2C_SUBADDR_READ1) return false;
        // Remembers the register for the data phase that follows. Nothing is read yet.
        m_selected = int(t.reg);
        return true;
    }
    if (t.direction == 1) { // data phase
        // The data phase must name the register chosen by the address phase. A refusal here or
        // above leaves m_selected as it was, so the data phase can be repeated; a successful one
        // clears it, and the next read needs a new address phase.
        if (!t.pRead2Word || *t.pRead2Word != I2C_SUBADDR_READ2 || m_selected != int(t.reg)) return false;
        m_selected = -1;
        const std::vector<uint8_t> v = ReadRegister(uint8_t(t.reg), t.dataCount);
        std::memcpy(t.pData, v.data(), t.dataCount);
        return true;
    }
    WriteRegister(uint8_t(t.reg), t.pData, t.dataCount);
    return true;
}

std::vector<uint8_t> CAuthChipModel::ReadRegister(uint8_t reg, size_t n) {
    std::vector<uint8_t> v(n, 0);
    // Length registers go out high byte first: 0x0770 reads as 07 70. A planned zero read is used
    // up here, whichever of the two length registers is asked for.
    auto put16 = [&](uint16_t x) {
        if (m_zeroLengthReads > 0) {
            --m_zeroLengthReads;
            x = 0;
        }
        if (n > 0) v[0] = uint8_t(x >> 8);
        if (n > 1) v[1] = uint8_t(x);
    };
    switch (reg) {
    case AUTH_REG_MAJOR:
        if (n) v[0] = 2;
        break;
    case AUTH_REG_MINOR:
        if (n) v[0] = 0;
        break;
    case AUTH_REG_DEVICE_ID:
        // High byte first: device id 0x00000200 reads as 00 00 02 00. Bytes past the fourth stay
        // 0.
        for (size_t i = 0; i < n && i < 4; ++i)
            v[i] = uint8_t(m_deviceId >> (24 - 8 * i));
        break;
    case AUTH_REG_ERROR:
        if (n) v[0] = m_errorCode;
        break;
    case AUTH_REG_CONTROL: {
        ++m_statusReads;
        uint8_t status = 0x00;
        // With m_signingReads at 3, two status reads give 0x00 and the third gives 0x10. The count
        // then rests at 0, so later reads stay at 0x10 until a new start. Idle is -1 and gives
        // 0x00; m_bNeverReady stops the countdown.
        if (m_pendingReads > 0 && !m_bNeverReady && --m_pendingReads == 0) m_pendingReads = 0;
        if (m_pendingReads == 0 && !m_bNeverReady) status = 0x10;
        if (n) v[0] = status;
        break;
    }
    case AUTH_REG_SIGNATURE_LENGTH:
        put16(m_signature.empty() ? 0 : uint16_t(m_signature.size()));
        break;
    case AUTH_REG_SIGNATURE:
        for (size_t i = 0; i < n && i < m_signature.size(); ++i)
            v[i] = m_signature[i];
        break;
    case AUTH_REG_CERTIFICATE_LENGTH:
        put16(uint16_t(m_certificate.size()));
        break;
    default:
        // The certificate is read in one transaction from its first register on.
        if (reg >= AUTH_REG_CERTIFICATE)
            for (size_t i = 0; i < n && i < m_certificate.size(); ++i)
                v[i] = m_certificate[i];
        break;
    }
    return v;
}

// Signing works on the challenge held at that moment, so the challenge must be written first. The
// signature is made at once; m_pendingReads delays just the status. Writes to other registers are
// accepted and have no effect.
void CAuthChipModel::WriteRegister(uint8_t reg, const uint8_t* p, size_t n) {
    if (reg == AUTH_REG_CHALLENGE) {
        m_challenge.assign(p, p + n);
    } else if (reg == AUTH_REG_CONTROL && n >= 1 && p[0] == 1) {
        m_signature = SignatureOf(m_challenge);
        m_pendingReads = m_signingReads;
    }
}

} // namespace sim
