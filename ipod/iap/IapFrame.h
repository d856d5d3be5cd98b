// iAP1 frames: the one builder and the one scanner of the wire format, used by the packet codec,
// the simulated iPod, the tests and the fuzz target.
//
//   FF 55 LEN [LEN-HI LEN-LO] LINGO CMD [CMD-LO] [TID-HI TID-LO] PAYLOAD... SUM
//
// - LEN is one byte when L <= 252; otherwise 00 followed by L in two bytes (high first). L counts
//   lingo, command, transaction id and payload. A receiver takes any non-zero first length byte
//   (253..255 too) as a one-byte length; only 00 marks the long form.
// - The command is two bytes for lingo 4 (Extended Interface), one byte for every other lingo.
// - The transaction id is present while transaction ids are in use.
// - SUM makes the length byte(s), the L bytes and SUM add up to 0 modulo 256.
// - A receiver syncs on 0x55 alone (no FF needed before it); a frame whose sum fails is dropped
//   with everything read for it, and the scan starts again on the next 0x55.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t IAP_SYNC = 0xFF;
constexpr uint8_t IAP_START = 0x55;
constexpr uint32_t IAP_SHORT_LENGTH_MAX = 252;
constexpr uint32_t IAP_LENGTH_MAX = 0xFFFF;

// The frame for one packet. With a transaction id, tid follows the command. L is truncated to 16
// bits as the accessory always did; callers keep payloads far below that.
std::vector<uint8_t> IapBuildFrame(uint8_t lingo, uint16_t command, bool withTransactionId, uint16_t tid,
                                   const uint8_t* payload, size_t n);
// The checksum of the length field and body as the sender writes it.
uint8_t IapFrameChecksum(uint32_t length, const uint8_t* body, size_t n);

// Takes the transaction id out of a received packet (lingo, command, [tid], payload). A General
// acknowledgement of exactly 4 or 8 bytes clears *idsInUse first: the device has turned ids off.
// Returns the id (0 when none).
uint16_t IapStripTransactionId(std::vector<uint8_t>& packet, bool* idsInUse);
// True for a General acknowledgement of exactly 4 or 8 bytes.
bool IapIsIdOffAck(const std::vector<uint8_t>& packet);

// Push scanner: Need() says how many bytes the scan wants next (1 while syncing, 1 or 2 for the
// length, L for the body, 1 for the sum); the codec reads exactly that many with one read, the
// simulator feeds whatever arrived. Each complete, valid frame yields its L bytes.
class IapFrameScanner {
  public:
    enum class Result { More, Packet, BadChecksum };
    size_t Need() const;
    // Feeds up to Need() bytes; returns Packet with *packet filled when a valid frame ended.
    // Consumed bytes are reported through *used.
    Result Feed(const uint8_t* p, size_t n, size_t* used, std::vector<uint8_t>* packet);
    // Feeds a whole buffer, collecting every packet; bad checksums are counted.
    void FeedAll(const uint8_t* p, size_t n, std::vector<std::vector<uint8_t>>* packets, int* bad = nullptr);
    void Reset();
    // Bytes dropped while looking for 0x55.
    size_t Skipped() const { return m_nSkipped; }
    bool InFrame() const { return m_state != State::Sync; }

  private:
    enum class State { Sync, Length, LongLength, Body, Sum };
    State m_state = State::Sync;
    uint32_t m_length = 0;
    std::vector<uint8_t> m_lenBytes;
    std::vector<uint8_t> m_body;
    size_t m_nSkipped = 0;
};
