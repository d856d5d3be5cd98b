// The simulated iPod's General lingo, driven by frames the shared codec builds as the accessory
// sends them over "ZRV1:": IDPS with FID tokens, the older lingo identification, authentication
// against the coprocessor model (certificate sections, challenge, signature) and the
// accessory-info requests that follow a pass.
#include <gtest/gtest.h>

#include "ipod/iap/IapFrame.h"
#include "platform/Driver.h"
#include "platform/Windows.h"
#include "sim/IpodSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// High byte first, the order these messages use for numbers: 0x419 becomes 0, 0, 4, 0x19.
Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Joins the parts in the order given, so a payload can mix literal bytes with the results of Be32
// and TextToken.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first byte counts what follows it: two token bytes, the info type, the text and its closing
// zero, which is the text's length plus 4. "Model" gives 9. As the count is a single byte, a text
// can have at most 251 characters.
Bytes TextToken(uint8_t infoType, const std::string& s) {
    Bytes t{uint8_t(s.size() + 4), 0x00, 0x02, infoType};
    t.insert(t.end(), s.begin(), s.end());
    t.push_back(0);
    return t;
}

// The eleven tokens of the USB transport, with the accessory's default texts and versions.
Bytes UsbTokens(uint32_t deviceId) {
    // The leading 11 is the token count and must match the tokens after it, or the iPod refuses
    // the message as a whole. The first token's length, 0x0F, also covers the four device id bytes
    // appended by Be32: 11 bytes in the literal and 4 more. It names the lingoes 0, 3, 4 and 10,
    // then the options value 2.
    return Cat({{11},
                {0x0F, 0x00, 0x00, 0x04, 0x00, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x02},
                Be32(deviceId),
                {0x0A, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x15},
                TextToken(0x01, "Accessory"),
                {0x06, 0x00, 0x02, 0x04, 1, 0, 0},
                {0x06, 0x00, 0x02, 0x05, 1, 0, 0},
                TextToken(0x06, "Manufacturer"),
                TextToken(0x07, "Model"),
                {0x07, 0x00, 0x02, 0x0C, 0, 0, 0, 0},
                {0x05, 0x00, 0x03, 0x00, 0x01, 0x01},
                {0x05, 0x00, 0x03, 0x03, 0x01, 0x01},
                {0x05, 0x00, 0x03, 0x08, 0x01, 0x01}});
}

// A packet as the iPod's log holds it: lingo 0, command, [id], payload.
Bytes P(uint8_t command, int tid, const Bytes& payload) {
    // A negative tid leaves the id out, which is how packets look once the iPod has stopped using
    // ids.
    Bytes p{0x00, command};
    if (tid >= 0) p.insert(p.end(), {uint8_t(tid >> 8), uint8_t(tid)});
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

class IpodGeneralTest : public testing::Test {
  protected:
    void SetUp() override {
        zrv = sim::RegisterZrvDriver();
        ipod = std::make_unique<sim::CIpodSimulator>(zrv);
        // The iPod gets the same chip object that the tests ask for certificates and signatures.
        // Both sides therefore work from one device id and one key.
        ipod->SetAuthChip(chip);
        ipod->Plug();
        h = CreateFile(u"ZRV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandle(h);
        ipod.reset();
        plat::UnregisterStreamDriver(u"ZRV1:");
    }
    // Writes one accessory frame (lingo 0); returns what the iPod sent in answer.
    std::vector<Bytes> Send(uint8_t command, const Bytes& payload, int tid) {
        const size_t before = ipod->Log().size();
        const Bytes frame =
            IapBuildFrame(0, command, tid >= 0, uint16_t(tid < 0 ? 0 : tid), payload.data(), payload.size());
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, frame.data(), DWORD(frame.size()), &written, nullptr));
        std::vector<Bytes> answers;
        const auto log = ipod->Log();
        // The log holds both directions, so the accessory's own frame is skipped. What is left was
        // sent by the iPod during the write above.
        for (size_t i = before; i < log.size(); ++i)
            if (!log[i].fromAccessory) answers.push_back(log[i].packet);
        return answers;
    }
    // The id of a lingo with a one-byte command, from bytes 2 and 3. A packet too short to hold
    // one gives -1. It can't tell whether ids are in use: without them it would read payload
    // bytes.
    static int TidOf(const Bytes& p) { return p.size() >= 4 ? p[2] << 8 | p[3] : -1; }

    // IDPS up to the iPod's request for the certificate; returns that request's id.
    int Identify() {
        Send(0x38, {}, 1);
        Send(0x11, {}, 2);
        Send(0x4B, {0}, 3);
        Send(0x4B, {2}, 4);
        Send(0x39, UsbTokens(chip->DeviceId()), 5);
        const auto a = Send(0x3B, {0}, 6);
        EXPECT_EQ(a.size(), 2u);
        return a.size() == 2 ? TidOf(a[1]) : -1;
    }
    // The accessory's certificate answers, sections of the maximum payload less six.
    std::vector<Bytes> SendCertificate(Bytes cert, int tid, uint8_t major = 2, bool skipFirst = false) {
        const size_t s = 500 - 6;
        const size_t sections = (cert.size() + s - 1) / s;
        std::vector<Bytes> last;
        // With skipFirst the section numbers still start from the real position, so the iPod
        // receives number 1 first and sees the gap.
        for (size_t i = skipFirst ? 1 : 0; i < sections; ++i) {
            const size_t n = std::min(s, cert.size() - i * s);
            // The header is the version, major then minor, this section's index and the index of
            // the last section. That last value is one less than the count: 3 for four sections.
            Bytes p{major, 0x00, uint8_t(i), uint8_t(sections - 1)};
            p.insert(p.end(), cert.begin() + i * s, cert.begin() + i * s + n);
            last = Send(0x15, p, tid);
            // A section before the last must bring a plain acknowledgement with status 0. Anything
            // else means the iPod has already decided, so sending stops and the caller gets that
            // answer.
            if (i + 1 < sections && last != std::vector<Bytes>{P(0x02, tid, {0x00, 0x15})}) return last;
        }
        return last;
    }

    std::shared_ptr<sim::CAuthChipModel> chip = std::make_shared<sim::CAuthChipModel>();
    std::shared_ptr<sim::CZrvDriver> zrv;
    std::unique_ptr<sim::CIpodSimulator> ipod;
    HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(IpodGeneralTest, IdpsRequestsAndAnswers) {
    const Bytes opts0 = {0, 0, 0, 0, 0, 0, 0, 0x3F};
    struct Row {
        uint8_t command;
        Bytes payload;
        std::vector<Bytes> answers; // the iPod's own commands carry id -2: checked apart
    };
    const uint32_t id = chip->DeviceId();
    // The rows are sent in order with ids 1 to 7, and an expected packet names the id of its own
    // row, so a new row shifts the ids after it. The size answer 0x01F4 is 500, the figure
    // SendCertificate works from. In the answer to 0x39, a token takes its length, two token bytes
    // and a status, plus the info type for the 0x00, 0x02 tokens.
    const std::vector<Row> rows = {
        {0x38, {}, {P(0x02, 1, {0x00, 0x38})}},
        {0x11, {}, {P(0x12, 2, {0x01, 0xF4})}},
        {0x4B, {0x00}, {P(0x4C, 3, Cat({{0x00}, opts0}))}},
        {0x4B, {0x02}, {P(0x4C, 4, {0x02, 0, 0, 0, 0, 0, 0, 0, 0})}},
        {0x4B, {0x04}, {P(0x4C, 5, {0x04, 0, 0, 0, 0, 0, 0, 0, 0x41})}},
        {0x0F, {0x04}, {P(0x10, 6, {0x04, 1, 13})}},
        {0x39, UsbTokens(id), {P(0x3A, 7, {11, 3, 0, 0, 0,    3, 0, 1, 0, 4, 0, 2, 0, 1, 4, 0, 2,
                                           0,  4, 4, 0, 2,    0, 5, 4, 0, 2, 0, 6, 4, 0, 2, 0, 7,
                                           4,  0, 2, 0, 0x0C, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0})}},
    };
    int tid = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.command));
        EXPECT_EQ(Send(r.command, r.payload, tid++), r.answers);
    }
    // EndIDPS: the status, then the iPod asks for the certificate with an id of its own.
    const auto end = Send(0x3B, {0x00}, tid);
    // Must stop the test here if it fails, as the lines below index both packets.
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0], P(0x3C, tid, {0x00}));
    // The iPod picks this id, so the expected packet borrows it from the actual one. The check
    // then covers the command and the empty payload but not the id's value.
    EXPECT_EQ(end[1], P(0x14, TidOf(end[1]), {}));
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Certificate);

    const sim::IpodAccessory a = ipod->Accessory();
    EXPECT_TRUE(a.idps);
    EXPECT_TRUE(a.identified);
    // One bit per lingo number: 1 + 8 + 16 + 0x400 = 0x419.
    EXPECT_EQ(a.lingoes, 0x419u) << "lingoes 0, 3, 4 and 10";
    EXPECT_EQ(a.options, 2u);
    EXPECT_EQ(a.deviceId, id);
    EXPECT_EQ(a.tokens, 11);
    EXPECT_EQ(a.capabilities, (Bytes{0, 0, 0, 0, 0, 0, 0, 0x15}));
    EXPECT_EQ(a.name, "Accessory");
    EXPECT_EQ(a.manufacturer, "Manufacturer");
    EXPECT_EQ(a.model, "Model");
    EXPECT_EQ(a.firmware, (std::array<uint8_t, 3>{1, 0, 0}));
    EXPECT_EQ(a.preferences.size(), 3u);
    // Preferences keep the order of their tokens, which carry the classes 0, 3 and 8.
    EXPECT_EQ(a.preferences[1].cls, 3);
}

TEST_F(IpodGeneralTest, OlderIpodRefusesIdpsAndTakesTheLingoIdentification) {
    ipod->SetRefusesIdps(true);
    // The request carries id 1 but the refusal comes back without one. From here on the test sends
    // with -1, and the answers have no ids either.
    EXPECT_EQ(Send(0x38, {}, 1), std::vector<Bytes>{P(0x02, -1, {0x04, 0x38})}) << "four bytes: ids off";
    EXPECT_FALSE(ipod->IdsInUse());
    struct Row {
        uint8_t command;
        Bytes payload;
        std::vector<Bytes> answers;
    };
    const uint32_t id = chip->DeviceId();
    // Command 0x13 carries the lingo bits, the options and the device id, four bytes apiece. With
    // zero options it is just acknowledged; with options 2 the iPod also asks for the certificate.
    // The option request 0x4B is refused, while the older 0x24 still gives the same option bytes.
    const std::vector<Row> rows = {
        {0x11, {}, {P(0x12, -1, {0x01, 0xF4})}},
        {0x13, Cat({Be32(1), Be32(0), Be32(0)}), {P(0x02, -1, {0x00, 0x13})}}, // clear: no authentication
        {0x13, Cat({Be32(0x419), Be32(2), Be32(id)}), {P(0x02, -1, {0x00, 0x13}), P(0x14, -1, {})}},
        {0x4B, {0x00}, {P(0x02, -1, {0x04, 0x4B})}},
        {0x24, {}, {P(0x25, -1, {0, 0, 0, 0, 0, 0, 0, 0x3F})}},
        {0x0F, {0x04}, {P(0x10, -1, {0x04, 1, 13})}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.command));
        EXPECT_EQ(Send(r.command, r.payload, -1), r.answers);
    }
    const sim::IpodAccessory a = ipod->Accessory();
    EXPECT_FALSE(a.idps);
    EXPECT_TRUE(a.identified);
    EXPECT_EQ(a.lingoes, 0x419u);
    EXPECT_EQ(a.deviceId, id);
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Certificate);
}

TEST_F(IpodGeneralTest, AuthenticationPassesThenTheIpodReadsTheAccessoryInfo) {
    const int certTid = Identify();
    // Identify returns -1 when the iPod did not ask for a certificate; going on would send one
    // with a meaningless id.
    ASSERT_GT(certTid, 0);
    const Bytes cert = chip->Certificate();
    ASSERT_EQ(cert.size(), 0x770u); // four sections of 494, 494, 494 and 422 bytes
    const auto done = SendCertificate(cert, certTid);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], P(0x16, certTid, {0x00}));
    EXPECT_EQ(ipod->ReceivedCertificate(), cert);
    const Bytes challenge = ipod->LastChallenge();
    ASSERT_EQ(challenge.size(), 20u);
    // The last byte is 1 on the first attempt. The challenge itself is read back from the iPod, so
    // the comparison shows that what was sent is what it will check the signature against.
    EXPECT_EQ(done[1], P(0x17, TidOf(done[1]), Cat({challenge, {0x01}})))
        << "20 challenge bytes, the retry count";
    EXPECT_NE(TidOf(done[1]), certTid) << "the iPod's own request takes a new id";

    const int sigTid = TidOf(done[1]);
    // The signature answers the challenge request and so repeats its id, not the certificate's.
    const auto verdict = Send(0x18, chip->SignatureOf(challenge), sigTid);
    // A pass brings three packets in this order: the verdict, the request for info type 0, and a
    // lingo 10 request, which is there because the tokens named that lingo.
    ASSERT_EQ(verdict.size(), 3u);
    ASSERT_GE(verdict[2].size(), 2u);
    EXPECT_EQ(Bytes(verdict[2].begin(), verdict[2].begin() + 2), (Bytes{10, 0x02}))
        << "with lingo 10 identified the iPod asks for the accessory's sample rates";
    EXPECT_EQ(verdict[0], P(0x19, sigTid, {0x00}));
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Passed);
    EXPECT_EQ(verdict[1], P(0x27, TidOf(verdict[1]), {0x00})) << "which info types the accessory has";

    // The accessory's answers as it builds them: each brings the next supported type, 2 and 3
    // (which need a parameter) are never asked.
    struct Row {
        Bytes answer;
        // The next request follows from the first answer, whose last byte 0xFF marks the supported
        // types. Types 2 and 3 are marked as well and still skipped, so the order is 1, 4, 5, 6,
        // 7.
        int nextType; // -1: nothing more asked
    };
    const std::vector<Row> rows = {
        {{0x00, 0x00, 0x00, 0x00, 0xFF}, 1},
        {Cat({{0x01}, Bytes{'A', 'c', 'c'}, {0x00}}), 4},
        {{0x04, 1, 2, 3}, 5},
        {{0x05, 4, 5, 6}, 6},
        {{0x06, 'M', 0x00}, 7},
        {{0x07, 'X', 0x00}, -1},
    };
    // An answer must carry the id of the request it belongs to, so the id is taken from the type 0
    // request and then from the newest request at the end of each round.
    int tid = TidOf(verdict[1]);
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.answer[0]));
        const auto next = Send(0x28, r.answer, tid);
        if (r.nextType < 0) {
            EXPECT_TRUE(next.empty());
            continue;
        }
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0], P(0x27, TidOf(next[0]), {uint8_t(r.nextType)}));
        tid = TidOf(next[0]);
    }
    const sim::IpodAccessory a = ipod->Accessory();
    EXPECT_EQ(a.infoTypes, 0xFFu);
    EXPECT_EQ(a.infoAnswers, 6);
    // The token texts named the accessory "Accessory"; the info answers arrive later and replace
    // them, as they do for the maker and the model.
    EXPECT_EQ(a.name, "Acc");
    EXPECT_EQ(a.firmware, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(a.hardware, (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(a.manufacturer, "M");
    EXPECT_EQ(a.model, "X");
}

TEST_F(IpodGeneralTest, WrongCertificateOrSignatureFails) {
    enum class Sig { Right, Flipped, Empty };
    // A row changes one thing and leaves the rest right, so the status it expects can be put down
    // to that change. Where the certificate is already refused, the signature fields are not used.
    struct Row {
        const char* what;
        bool flipCertByte;
        uint8_t major;
        bool skipFirst;
        Sig sig;
        uint8_t certStatus; // the AckAccessoryAuthenticationInfo status
        uint8_t sigStatus;  // the AckAccessoryAuthenticationSignature status (when it comes)
    };
    for (const Row& r : {Row{"certificate byte changed", true, 2, false, Sig::Right, 0x0A, 0},
                         Row{"authentication version 1.0", false, 1, false, Sig::Right, 0x08, 0},
                         Row{"first section missing", false, 2, true, Sig::Right, 0x04, 0},
                         Row{"signature byte changed", false, 2, false, Sig::Flipped, 0x00, 0x02},
                         Row{"no signature", false, 2, false, Sig::Empty, 0x00, 0x02}}) {
        SCOPED_TRACE(r.what);
        // Without a new connection the failed state of the previous row would carry over. The port
        // handle from SetUp stays open and is used again.
        ipod->Plug(); // a fresh connection
        const int certTid = Identify();
        Bytes cert = chip->Certificate();
        // Three sections cover bytes 0 to 1481, so byte 1500 is in the fourth. The first three are
        // acknowledged as usual and the change can only show in the verdict after the last one.
        if (r.flipCertByte) cert[1500] ^= 0x01; // in the last section
        const auto done = SendCertificate(cert, certTid, r.major, r.skipFirst);
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], P(0x16, certTid, {r.certStatus}));
        if (r.certStatus != 0) {
            EXPECT_EQ(done.size(), 1u) << "no challenge after a refused certificate";
            EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Failed);
            // The signature's content doesn't matter here: no challenge is waiting for one after
            // the refusal, so the iPod answers with a General acknowledgement of status 4 instead
            // of the signature verdict 0x19.
            EXPECT_EQ(Send(0x18, chip->SignatureOf(ipod->LastChallenge()), 9),
                      std::vector<Bytes>{P(0x02, 9, {0x04, 0x18})})
                << "a signature nobody asked for is refused";
            continue;
        }
        ASSERT_EQ(done.size(), 2u);
        Bytes sig = chip->SignatureOf(ipod->LastChallenge());
        if (r.sig == Sig::Flipped) sig[0] ^= 0x80;
        // An empty signature is sent as a message with no payload and must count as a wrong one,
        // not as a malformed request: the verdict is the same 0x02 as for a changed byte.
        if (r.sig == Sig::Empty) sig.clear();
        const auto verdict = Send(0x18, sig, TidOf(done[1]));
        // A single packet is expected. The info and sample rate requests that follow a pass must
        // not appear.
        EXPECT_EQ(verdict, std::vector<Bytes>{P(0x19, TidOf(done[1]), {r.sigStatus})})
            << "a failed signature brings no info requests";
        EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Failed);
        EXPECT_EQ(ipod->AuthStatus(), r.sigStatus);
    }
}

TEST_F(IpodGeneralTest, MalformedOrUnexpectedRequestsAreRefused) {
    struct Row {
        const char* what;
        uint8_t command;
        Bytes payload;
        std::vector<Bytes> answers;
    };
    // Two kinds of refusal meet here. When the tokens don't fill the message exactly, as with a
    // length of 15 and three bytes left or a stray 0xEE at the end, the whole message is refused
    // with status 4. When the lengths add up, the iPod answers token by token, with status 1 for
    // an unknown token and for a capability token holding two bytes instead of eight.
    const std::vector<Row> rows = {
        {"lingo identification too short", 0x13, {0, 0, 0, 1}, {P(0x02, 1, {0x04, 0x13})}},
        {"EndIDPS without StartIDPS", 0x3B, {0x00}, {P(0x02, 1, {0x04, 0x3B})}},
        // The certificate verdict, not a General acknowledgement (which brings the next section).
        {"certificate nobody asked for", 0x15, {2, 0, 0, 0, 1, 2, 3}, {P(0x16, 1, {0x04})}},
        {"token longer than the message", 0x39, {1, 0x0F, 0x00, 0x00, 0x04}, {P(0x02, 1, {0x04, 0x39})}},
        {"bytes after the counted tokens",
         0x39,
         {1, 0x05, 0x00, 0x03, 0, 1, 1, 0xEE},
         {P(0x02, 1, {0x04, 0x39})}},
        {"unknown token and a bad capability token",
         0x39,
         {2, 0x03, 0x07, 0x01, 0xAA, 0x04, 0x00, 0x01, 1, 2},
         {P(0x3A, 1, {2, 3, 0x07, 0x01, 0x01, 3, 0x00, 0x01, 0x01})}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Send(r.command, r.payload, 1), r.answers);
    }
    // None of these requests may move the connection forward, not even the one whose tokens were
    // answered singly.
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::None);
    EXPECT_FALSE(ipod->Accessory().identified);
}

} // namespace
