// The iAP1 frame builder, scanner, transaction-id rule and the codec's receive side over an
// in-memory transport.
#include <gtest/gtest.h>

#include <deque>

#include "ipod/iap/IapFrame.h"
#include "ipod/iap/IapPacketCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Delivers queued byte runs, one per Read (at most the size asked), and records writes. Empty and
// closed: reads fail.
class MemoryTransport : public IapTransport {
  public:
    int Open() override { return 1; }
    // Queued runs are kept, but every later Read fails.
    void Close() override { closed = true; }
    // Hands out bytes from one run at most, even when more is asked for, so a reader has to loop.
    // Asking for 4 bytes of a 10-byte run returns 4 and leaves 6 at the front.
    int Read(uint8_t* buffer, DWORD size, DWORD* read) override {
        *read = 0;
        // Must come before front(), which is undefined on an empty deque. The caller sees a return
        // of 0 with a read count of 0.
        if (closed || runs.empty()) return 0;
        Bytes& run = runs.front();
        const size_t n = std::min<size_t>(size, run.size());
        std::copy_n(run.begin(), n, buffer);
        run.erase(run.begin(), run.begin() + long(n));
        // Used-up runs are removed at once, so a successful read of nonzero size delivers at least
        // one byte.
        if (run.empty()) runs.pop_front();
        *read = DWORD(n);
        // Counts successful reads; failed ones return earlier.
        ++reads;
        return 1;
    }
    // Keeps each call as its own entry, so the number of entries tells how many writes a frame
    // took.
    int Write(const uint8_t* buffer, DWORD size) override {
        writes.emplace_back(buffer, buffer + size);
        return 1;
    }
    // Cuts b into runs of piece bytes with a shorter last one: 7 bytes with piece 3 give 3, 3 and
    // 1. The piece must not be 0, or the loop would not advance.
    void Queue(const Bytes& b, size_t piece) {
        for (size_t i = 0; i < b.size(); i += piece)
            runs.emplace_back(b.begin() + long(i), b.begin() + long(std::min(b.size(), i + piece)));
    }
    std::deque<Bytes> runs;
    std::vector<Bytes> writes;
    bool closed = false;
    int reads = 0;
};

// The values run 1, 14, 27 and so on modulo 256. As 13 is odd, 256 neighbouring bytes all differ,
// so a lost or shifted byte shows in a comparison.
Bytes Payload(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(i * 13 + 1);
    return p;
}

// Starts after FF 55 and includes the checksum, so a valid frame gives 0. For FF 55 04 00 02 00 38
// C2 the bytes before the checksum add up to 0x3E, and 0x3E + 0xC2 = 0x100, which is 0 in a byte.
uint8_t Sum(const Bytes& f) {
    uint8_t s = 0;
    for (size_t i = 2; i < f.size(); ++i)
        s = uint8_t(s + f[i]);
    return s;
}

TEST(IapFrame, RoundTripTable) {
    struct Case {
        const char* what;
        uint8_t lingo;
        uint16_t command;
        bool ids;
        size_t payload;
        Bytes head; // expected bytes after FF 55 up to the lingo
    };
    // The length L counts the lingo, the command (two bytes for lingo 4), the two id bytes if
    // used, and the payload. A payload of 248 with ids gives 1 + 1 + 2 + 248 = 252, the last
    // one-byte length. One byte more needs the long form, a 0x00 followed by two length bytes;
    // 1000 gives 1004, or 00 03 EC.
    const Case cases[] = {
        {"empty payload, no ids", 0, 0x13, false, 0, {0x02}},
        {"short length with ids", 0, 0x38, true, 3, {0x07}},
        {"L = 252 stays one byte", 0, 0x15, true, 248, {0xFC}},
        {"L = 253 switches to three bytes", 0, 0x15, true, 249, {0x00, 0x00, 0xFD}},
        {"L = 255 three bytes", 0, 0x15, true, 251, {0x00, 0x00, 0xFF}},
        {"lingo 4 two command bytes, ids", 4, 0x0021, true, 7, {0x0C}},
        {"lingo 4 without ids", 4, 0x0012, false, 0, {0x03}},
        {"digital audio", 10, 0x04, true, 10, {0x0E}},
        {"largest certificate section", 0, 0x15, true, 1000, {0x00, 0x03, 0xEC}},
        {"largest L", 0, 0x43, false, IAP_LENGTH_MAX - 2, {0x00, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes payload = Payload(c.payload);
        const Bytes frame = IapBuildFrame(c.lingo, c.command, c.ids, 0x1234, payload.data(), payload.size());
        // Five bytes cover the sync pair and the longest head, which keeps the slice below inside
        // the frame.
        ASSERT_GE(frame.size(), 5u);
        EXPECT_EQ(frame[0], 0xFF);
        EXPECT_EQ(frame[1], 0x55);
        EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 2 + long(c.head.size())), c.head);
        EXPECT_EQ(Sum(frame), 0) << "length, body and checksum sum to 0";
        IapFrameScanner scanner;
        std::vector<Bytes> packets;
        int bad = 0;
        scanner.FeedAll(frame.data(), frame.size(), &packets, &bad);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(bad, 0);
        // The scanner returns the body without sync, length and checksum. The id sits between
        // command and payload, high byte first.
        Bytes expect{c.lingo};
        if (c.lingo == 4) expect.push_back(uint8_t(c.command >> 8));
        expect.push_back(uint8_t(c.command));
        if (c.ids) expect.insert(expect.end(), {0x12, 0x34});
        expect.insert(expect.end(), payload.begin(), payload.end());
        EXPECT_EQ(packets[0], expect);
        // A copy, because the strip function takes a pointer and may clear the flag.
        bool ids = c.ids;
        // Has to follow the comparison above, since stripping removes the id bytes from the packet
        // in place.
        EXPECT_EQ(IapStripTransactionId(packets[0], &ids), c.ids ? 0x1234 : 0);
    }
}

TEST(IapFrame, ScannerSyncAndErrors) {
    const Bytes good = IapBuildFrame(0, 0x12, false, 0, Bytes{0x01, 0xF9}.data(), 2);
    Bytes badSum = good;
    // Damages the checksum and leaves the length intact, so the scanner can consume exactly this
    // frame, count it as bad and find the next one.
    badSum.back() ^= 1;
    struct Case {
        const char* what;
        Bytes stream;
        size_t packets;
        int bad;
    };
    Bytes both = badSum;
    both.insert(both.end(), good.begin(), good.end());
    // The FF here is followed by 00 instead of 55, so it must not start a frame or hide the real
    // sync after it.
    Bytes garbage{0x12, 0x34, 0xFF, 0x00};
    garbage.insert(garbage.end(), good.begin(), good.end());
    // A 0x55 is enough to start a frame. The last stream announces 253 bytes that never come,
    // which yields neither a packet nor an error.
    const Case cases[] = {
        {"leading bytes without FF", {0x12, 0x34, 0x55, 0x04, 0x00, 0x02, 0x00, 0x38, 0xC2}, 1, 0},
        {"bad checksum then a good frame", both, 1, 1},
        {"garbage before the frame", garbage, 1, 0},
        {"253..255 as a first length byte is short form", {0x55, 0xFD}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IapFrameScanner s;
        std::vector<Bytes> packets;
        int bad = 0;
        s.FeedAll(c.stream.data(), c.stream.size(), &packets, &bad);
        EXPECT_EQ(packets.size(), c.packets);
        EXPECT_EQ(bad, c.bad);
    }
    // A fresh scanner, left in the middle of a frame so that its pending length can be read.
    IapFrameScanner s;
    std::vector<Bytes> none;
    s.FeedAll(Bytes{0x55, 0xFD}.data(), 2, &none);
    EXPECT_EQ(s.Need(), 253u) << "a first length byte of 0xFD is a one-byte length";
}

TEST(IapFrame, TransactionIdRule) {
    struct Case {
        const char* what;
        Bytes packet;
        bool idsBefore;
        bool idsAfter;
        uint16_t id;
        Bytes rest;
    };
    // The id is at offset 2, or at offset 3 for lingo 4 packets longer than 4 bytes. A General ACK
    // (00 02) of 4 or 8 bytes carries no id and switches ids off. A returned id of 0 can also mean
    // that none was present, as with the 3-byte packet, where ids stay on.
    const Case cases[] = {
        {"4-byte General ACK turns ids off",
         {0x00, 0x02, 0x00, 0x38},
         true,
         false,
         0,
         {0x00, 0x02, 0x00, 0x38}},
        {"8-byte General ACK turns ids off",
         {0, 2, 0, 0x38, 1, 2, 3, 4},
         true,
         false,
         0,
         {0, 2, 0, 0x38, 1, 2, 3, 4}},
        {"6-byte General ACK keeps them",
         {0x00, 0x02, 0x00, 0x07, 0x00, 0x38},
         true,
         true,
         0x0007,
         {0x00, 0x02, 0x00, 0x38}},
        {"lingo 4 id at offset 3",
         {0x04, 0x00, 0x21, 0xAB, 0xCD, 0x01, 0x02},
         true,
         true,
         0xABCD,
         {0x04, 0x00, 0x21, 0x01, 0x02}},
        {"ids off leaves the packet", {0x00, 0x12, 0x01, 0xF9}, false, false, 0, {0x00, 0x12, 0x01, 0xF9}},
        {"too short for an id", {0x00, 0x13, 0x01}, true, true, 0, {0x00, 0x13, 0x01}},
        {"lingo 4 of 4 bytes uses offset 2", {0x04, 0x00, 0x12, 0x34}, true, true, 0x1234, {0x04, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stripping edits the packet in place, so it works on a copy of the constant row.
        Bytes p = c.packet;
        bool ids = c.idsBefore;
        EXPECT_EQ(IapStripTransactionId(p, &ids), c.id);
        EXPECT_EQ(ids, c.idsAfter);
        EXPECT_EQ(p, c.rest);
    }
}

// The codec reads through a buffered reader: frames split across reads, one byte per read.
TEST(IapCodec, ReceivesAcrossReadSizes) {
    const Bytes p1 = IapBuildFrame(0, 0x12, true, 5, Bytes{0x01, 0xF9}.data(), 2);
    // The length is 1 + 2 + 2 + 300 = 305, so this frame also exercises the three-byte length
    // across reads.
    const Bytes p2 = IapBuildFrame(4, 0x0021, true, 6, Payload(300).data(), 300);
    // Two stray bytes, a good frame, a damaged one and a long one. The receiver has to skip the
    // first and third parts without reporting them to the caller.
    Bytes stream{0x00, 0x12};
    stream.insert(stream.end(), p1.begin(), p1.end());
    Bytes bad = p1;
    bad.back() ^= 0x40;
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), p2.begin(), p2.end());
    // The whole stream is 333 bytes, so 4096 delivers it in a single read, while 1 splits every
    // field.
    for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(4096)}) {
        SCOPED_TRACE(piece);
        IapRefPtr<MemoryTransport> t(new MemoryTransport);
        t->Queue(stream, piece);
        IapRefPtr<IapPacketCodec> codec(new IapPacketCodec(IapRefPtr<IapDispatcher>(new IapDispatcher)));
        codec->SetReader(IapRefPtr<IapReader>(new IapBufferedReader(t)));
        Bytes packet;
        ASSERT_TRUE(codec->ReceivePacket(packet));
        EXPECT_EQ(codec->StripTransactionId(packet), 5);
        EXPECT_EQ(packet, (Bytes{0x00, 0x12, 0x01, 0xF9}));
        ASSERT_TRUE(codec->ReceivePacket(packet)) << "the frame after the bad one";
        EXPECT_EQ(codec->StripTransactionId(packet), 6);
        // Lingo, two command bytes and 300 payload bytes remain once the id is gone.
        EXPECT_EQ(packet.size(), 303u);
        EXPECT_FALSE(codec->ReceivePacket(packet)) << "end of stream ends the receive";
    }
}

// A 4-byte General ACK received turns ids off for sending too; a 6-byte one keeps them.
TEST(IapCodec, IdsOffInBothDirections) {
    for (bool fourBytes : {true, false}) {
        SCOPED_TRACE(fourBytes ? "4-byte ack" : "6-byte ack");
        IapRefPtr<MemoryTransport> t(new MemoryTransport);
        const Bytes ack = fourBytes ? IapBuildFrame(0, 0x02, false, 0, Bytes{0x00, 0x38}.data(), 2)
                                    : IapBuildFrame(0, 0x02, true, 9, Bytes{0x00, 0x38}.data(), 2);
        t->Queue(ack, ack.size());
        IapRefPtr<IapPacketCodec> codec(new IapPacketCodec(IapRefPtr<IapDispatcher>(new IapDispatcher)));
        // No other transport is handed to the codec, so the frame sent below leaves through the
        // one behind this reader.
        codec->SetReader(IapRefPtr<IapReader>(new IapBufferedReader(t)));
        Bytes packet;
        ASSERT_TRUE(codec->ReceivePacket(packet));
        // This step, not the receive itself, applies the id rule and updates the codec's state, so
        // it must run before the flag is checked.
        codec->StripTransactionId(packet);
        EXPECT_EQ(codec->TransactionIdsInUse(), !fourBytes);
        IapCommand cmd(0, 0x13, "Test");
        cmd.packet.data = {0xAA};
        codec->Send(cmd);
        ASSERT_EQ(t->writes.size(), 1u);
        // Decodes the written frame back to its body: 00 13 AA is 3 bytes, and a two-byte id makes
        // it 5.
        IapFrameScanner s;
        std::vector<Bytes> sent;
        s.FeedAll(t->writes[0].data(), t->writes[0].size(), &sent);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), fourBytes ? 3u : 5u) << "the id is left out once ids are off";
    }
}

TEST(IapCodec, ReadersHonourRequestedSize) {
    IapRefPtr<MemoryTransport> t(new MemoryTransport);
    // One run of 10 bytes: the 2-byte request takes all of it from the transport and keeps 8 in
    // the buffer.
    t->Queue(Payload(10), 10);
    IapBufferedReader r(t);
    Bytes v;
    ASSERT_TRUE(r.ReadBytes(v, 0));
    EXPECT_EQ(t->reads, 0) << "0 bytes asked: no read";
    ASSERT_TRUE(r.ReadBytes(v, 2));
    EXPECT_EQ(v, (Bytes{Payload(10)[0], Payload(10)[1]}));
    EXPECT_EQ(r.Buffered(), 8u) << "the rest waits for the next request";
    IapRefPtr<MemoryTransport> t1(new MemoryTransport);
    // One-byte runs force the reader to go back to the transport three times for one request.
    t1->Queue(Payload(3), 1);
    IapBufferedReader r1(t1);
    ASSERT_TRUE(r1.ReadBytes(v, 3));
    EXPECT_EQ(t1->reads, 3);
    EXPECT_EQ(v, Payload(3));
    IapRefPtr<MemoryTransport> t2(new MemoryTransport);
    // Runs of 2, 2 and 1 bytes, which a single 5-byte request has to join. Nothing is left
    // afterwards, so the next request fails.
    t2->Queue(Payload(5), 2);
    IapPortReader pr(t2);
    ASSERT_TRUE(pr.ReadBytes(v, 5));
    EXPECT_EQ(v, Payload(5));
    EXPECT_FALSE(pr.ReadBytes(v, 1)) << "a failing read ends the loop";
}

} // namespace
