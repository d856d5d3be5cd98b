// Fuzz target: arbitrary bytes through the frame scanner (fed in pieces of varying size), each
// packet through the transaction-id rule and the message factory and dispatch keys. Every packet
// must rebuild into a frame that scans back to the same packet.
#include <cstdio>
#include <cstdlib>

#include "ipod/iap/IapDispatcher.h"
#include "ipod/iap/IapFrame.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

// Aborts so that the fuzzing engine records the current input as a crash.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_iap_frames: %s\n", what);
    std::abort();
}

// Takes the packet by value because the id removal edits it. ids points at state that the caller
// keeps from one packet to the next.
void Check(std::vector<uint8_t> packet, bool* ids) {
    // Round trip: the packet's own bytes framed again scan back unchanged.
    if (packet.size() >= 2 && !(packet[0] == 4 && packet.size() < 3)) {
        // Lingo 4 has a two-byte command, high byte first: {4, 0x00, 0x21, ...} gives command
        // 0x0021 and a payload from offset 3. Other lingoes have one command byte and a payload
        // from offset 2.
        const bool ext = packet[0] == 4 && packet.size() >= 3;
        const size_t head = ext ? 3 : 2;
        const uint16_t cmd = ext ? uint16_t(packet[1] << 8 | packet[2]) : packet[1];
        auto frame = IapBuildFrame(packet[0], cmd, false, 0, packet.data() + head, packet.size() - head);
        IapFrameScanner s;
        std::vector<std::vector<uint8_t>> back;
        s.FeedAll(frame.data(), frame.size(), &back);
        if (back.size() != 1 || back[0] != packet) Fail("frame does not round-trip");
    }
    const size_t before = packet.size();
    IapStripTransactionId(packet, ids);
    // A transaction id is two bytes, so the size may stay the same or drop by exactly 2.
    if (packet.size() != before && packet.size() + 2 != before) Fail("id removal took a wrong amount");
    IapRefPtr<IapMessage> m = IapMessage::FromPacket(packet);
    if (!m) {
        // A refusal is right just for packets too short to hold their command: under 2 bytes, or
        // under 3 for lingo 4.
        if (packet.size() >= 3 || (packet.size() == 2 && packet[0] != 4)) Fail("long packet refused");
        return;
    }
    if (!m->Data().empty() && m->Data() != packet) Fail("message data differs from its packet");
    IapDispatchKey key;
    // The key is not examined; the call is here to run the code on odd packets.
    IapDispatcher::MakeKey(*m, &key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    IapFrameScanner scanner;
    bool ids = data[0] & 1;
    size_t pos = 1;
    // The first byte sets up the run: 9 turns ids on by its low bit and makes the first piece 1 +
    // 4 = 5 bytes.
    size_t piece = 1 + (data[0] >> 1);
    while (pos < size) {
        const size_t n = std::min(piece, size - pos);
        size_t off = 0;
        // Feed may stop early, at the end of a packet, so the rest of the piece is offered again.
        while (off < n) {
            size_t used = 0;
            std::vector<uint8_t> packet;
            const auto r = scanner.Feed(data + pos + off, n - off, &used, &packet);
            // Without this check a scanner that used no bytes would keep the loop running forever.
            if (used == 0) Fail("scanner made no progress");
            off += used;
            if (r == IapFrameScanner::Result::Packet) Check(std::move(packet), &ids);
        }
        pos += n;
        // After the first piece, sizes cycle through 1 to 13, so frames get cut at many different
        // places.
        piece = piece % 13 + 1;
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](uint8_t mode, std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), mode);
        seeds.push_back(std::move(bytes));
    };
    // Two stray bytes precede the frame at 0x55. Its length 4 covers 00 02 00 38, and 04 + 00 + 02
    // + 00 + 38 + C2 is 0x100, so the checksum leaves a low byte of zero.
    add(1, {0x12, 0x34, 0x55, 0x04, 0x00, 0x02, 0x00, 0x38, 0xC2});
    const uint8_t title[] = {0x00, 0x00, 0x00, 0x05, 0x41, 0x42, 0x00};
    add(3, IapBuildFrame(4, 0x0021, true, 7, title, sizeof title));
    std::vector<uint8_t> big(251, 0xA5);
    // Lingo, command, two id bytes and 251 payload bytes make a packet of 255 bytes.
    add(5, IapBuildFrame(0, 0x15, true, 9, big.data(), big.size()));
    add(0, IapBuildFrame(3, 0x00, false, 0, nullptr, 0));
    auto two = IapBuildFrame(0, 0x02, true, 1, title, 2);
    auto more = IapBuildFrame(10, 0x04, true, 2, title, 7);
    // Two frames back to back, so one piece can hold the end of the first and the start of the
    // second.
    two.insert(two.end(), more.begin(), more.end());
    add(9, two);
    return seeds;
}

MIREVO_FUZZ_MAIN(4000)
