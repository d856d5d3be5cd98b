// The authentication coprocessor on the unit's I2C bus: versions, device id, a test certificate
// and a test signature of each challenge. The certificate and the signing key are made up for
// tests; they are no real key material. Fault hooks: refused transactions, slow signing, length
// registers that read 0, signing that never finishes.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ipod/iap/IapI2cBus.h"

namespace sim {

class CAuthChipModel {
  public:
    CAuthChipModel();
    // One bus transaction addressed to the chip; false is a NAK.
    bool Transact(I2cTransaction& t);

    // The certificate the chip hands out and the signature it makes of a challenge (the simulated
    // iPod checks both against these).
    std::vector<uint8_t> Certificate() const;
    std::vector<uint8_t> SignatureOf(const std::vector<uint8_t>& challenge) const;
    uint32_t DeviceId() const { return m_deviceId; }

    void SetDeviceId(uint32_t id);
    void SetCertificateLength(uint16_t n);
    // Status reads before a started signature reads as ready (1 = ready at the second check).
    void SetSigningReads(int n);
    void SetNeverReady(bool never);
    void SetErrorCode(uint8_t code);
    // The next n transactions are refused.
    void FailTransactions(int n);
    // The next n reads of a length register give 0.
    void ZeroLengthReads(int n);
    int Transactions() const;
    int StatusReads() const;
    std::vector<uint8_t> LastChallenge() const;

  private:
    std::vector<uint8_t> ReadRegister(uint8_t reg, size_t n);
    void WriteRegister(uint8_t reg, const uint8_t* p, size_t n);

    mutable std::mutex m_lock;
    uint32_t m_deviceId = 0x00000200;
    std::vector<uint8_t> m_certificate;
    std::vector<uint8_t> m_challenge;
    std::vector<uint8_t> m_signature;
    int m_selected = -1;
    int m_signingReads = 1;
    int m_pendingReads = -1; // status reads left until ready; -1 idle
    bool m_bNeverReady = false;
    uint8_t m_errorCode = 0;
    int m_failTransactions = 0;
    int m_zeroLengthReads = 0;
    int m_transactions = 0;
    int m_statusReads = 0;
};

} // namespace sim
