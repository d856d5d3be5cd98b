// The General lingo against the simulated iPod: identification both ways, the FID tokens, the
// certificate in sections, the challenge and signature, the accessory information, failures.
#include <atomic>

#include "IapSimFixture.h"

namespace {

// The result is stored before the count goes up, so a test that waits for calls to rise and then
// reads result gets the value of that notification.
struct AuthListener : IapGeneralListener {
    std::atomic<int> calls{0};
    std::atomic<int> result{-1};
    void onNotifyAuthentication(int r) override {
        result = r;
        ++calls;
    }
};

// The tests either run the whole identification with StartIdentification or play the iPod
// themselves with SendFrame, so that a single handler can be checked without the exchange before
// it.
class IapGeneralTest : public IapSimFixture {
  protected:
    void Make(int transport = IAP_TRANSPORT_USB) {
        general = IapRefPtr<IapGeneral>(new IapGeneral(transport));
        general->AddListener(&first);
        general->AddListener(&second);
    }
    // The handler was given the addresses of first and second. Members are destroyed in reverse
    // order of declaration, so the listeners would go before general if this reference were not
    // dropped earlier.
    void Destroy() override { general.Reset(); }
    // The accessory's commands (lingo 0 only) in order.
    std::vector<uint8_t> Commands(bool withIds) const {
        std::vector<uint8_t> c;
        // Byte 0 of a packet is the lingo and byte 1 the command, so a packet shorter than two
        // bytes is skipped.
        for (const Bytes& p : FromAccessory(withIds))
            if (p.size() >= 2 && p[0] == 0) c.push_back(p[1]);
        return c;
    }
    IapRefPtr<IapGeneral> general;
    AuthListener first, second;
};

TEST_F(IapGeneralTest, IdpsIdentifiesAndAuthenticates) {
    chip->SetDeviceId(0x0000024A);
    Make();
    general->StartIdentification();
    // The verdict and the accessory information come separately. Waiting for the verdict alone
    // would let the checks on name, model and infoTypes run before those answers are in.
    ASSERT_TRUE(Until([&] { return first.calls > 0 && ipod->Accessory().infoAnswers >= 5; }));
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(second.result, 1) << "every listener learns the result";
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Passed);
    EXPECT_EQ(ipod->ReceivedCertificate(), chip->Certificate());
    EXPECT_EQ(ipod->LastChallenge(), chip->LastChallenge()) << "the 20 challenge bytes, not the retry byte";

    const sim::IpodAccessory a = ipod->Accessory();
    EXPECT_TRUE(a.idps);
    EXPECT_TRUE(a.identified);
    // One identify token, one for capabilities, six of accessory information and three preferences
    // make 11. FidTokensOnBothTransports spells out the same set byte by byte.
    EXPECT_EQ(a.tokens, 11);
    // Bits 0, 3, 4 and 10 add up to 1 + 8 + 16 + 1024 = 0x419, the value the fallback test expects
    // as a number.
    EXPECT_EQ(a.lingoes, (1u << 0) | (1u << 3) | (1u << 4) | (1u << 10));
    EXPECT_EQ(a.deviceId, 0x24Au);
    EXPECT_EQ(a.name, "Accessory");
    EXPECT_EQ(a.manufacturer, "Manufacturer");
    EXPECT_EQ(a.model, "Model");
    EXPECT_EQ(a.preferences.size(), 3u);
    // 0xF3 has bits 0, 1, 4, 5, 6 and 7 set, one for each information type that gets an answer in
    // SignatureVerdictsAndInfoAnswers.
    EXPECT_EQ(a.infoTypes, 0xF3u);
    EXPECT_EQ(a.capabilities, (Bytes{0, 0, 0, 0, 0, 0, 0, 0x15}));
    EXPECT_TRUE(codec->TransactionIdsInUse());
    EXPECT_EQ(IapGetLinkParams().maxPayloadSize, 500);

    const std::vector<uint8_t> c = Commands(true);
    ASSERT_GE(c.size(), 8u);
    // StartIDPS, then max payload and options for lingo 0 in that order, lingo 2, tokens, EndIDPS.
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 6),
              (std::vector<uint8_t>{0x38, 0x11, 0x4B, 0x4B, 0x39, 0x3B}));
    EXPECT_EQ(LastFromAccessory(0, 0x4B), (Bytes{0x00, 0x4B, 0x02}));
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapGeneralTest, RefusedIdpsFallsBackToLingoIdentification) {
    ipod->SetRefusesIdps(true);
    Make();
    general->StartIdentification();
    ASSERT_TRUE(Until([&] { return first.calls > 0; }));
    EXPECT_EQ(first.result, 1);
    EXPECT_FALSE(codec->TransactionIdsInUse()) << "the 4-byte refusal turned ids off";
    const sim::IpodAccessory a = ipod->Accessory();
    EXPECT_FALSE(a.idps);
    EXPECT_TRUE(a.identified);
    EXPECT_EQ(a.lingoes, 0x419u);
    EXPECT_EQ(a.options, 2u);
    EXPECT_EQ(a.deviceId, chip->DeviceId());

    // Frames after the StartIDPS carry no id.
    const auto frames = FromAccessory(false);
    // The checks below index up to frames[3], so this has to stop the test when too few frames
    // were sent.
    ASSERT_GE(frames.size(), 6u);
    EXPECT_EQ(frames[1], (Bytes{0x00, 0x11}));
    // After the command come three four-byte fields, high byte first: lingoes 1 (lingo 0 alone),
    // options 0 and device id 0. The real identification follows in the next frame.
    EXPECT_EQ(frames[2], (Bytes{0x00, 0x13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})) << "identify-lingos clear";
    EXPECT_EQ(frames[3][1], 0x13);
    // Bytes 2 to 5 are the lingo mask 0x419 and bytes 6 to 9 the options, 2. The device id behind
    // them is checked through a.deviceId above.
    EXPECT_EQ(Bytes(frames[3].begin() + 2, frames[3].begin() + 10), (Bytes{0, 0, 0x04, 0x19, 0, 0, 0, 2}));
    // The refused options request for lingo 0 brings GetiPodOptions.
    std::vector<uint8_t> c = Commands(false);
    EXPECT_NE(std::find(c.begin(), c.end(), 0x24), c.end());
    EXPECT_EQ(std::find(c.begin(), c.end(), 0x39), c.end()) << "no FID tokens without IDPS";
}

TEST_F(IapGeneralTest, FidTokensOnBothTransports) {
    Make(IAP_TRANSPORT_USB);
    // The token list is built directly, with no exchange running. The id passed in comes back as
    // the last four bytes of the identify token, 00 00 02 4A.
    const Bytes usb = general->FidTokens(0x0000024A);
    // The first byte counts the tokens. Each token then starts with a length that leaves out the
    // length byte itself: the name has 13, for three header bytes, nine letters and the closing
    // zero. A changed text therefore needs its length changed too.
    const Bytes expectUsb =
        {
            11, // tokens
            0x0F, 0x00, 0x00, 0x04, 0x00, 0x03, 0x04, 0x0A, 0,    0,    0,    2,    0,    0,
            2,    0x4A,                                                                      // identify
            0x0A, 0x00, 0x01, 0,    0,    0,    0,    0,    0,    0,    0x15,                // capabilities
            13,   0x00, 0x02, 0x01, 'A',  'c',  'c',  'e',  's',  's',  'o',  'r',  'y',  0, // name
            0x06, 0x00, 0x02, 0x04, 1,    0,    0,                                           // firmware
            0x06, 0x00, 0x02, 0x05, 1,    0,    0,                                           // hardware
            16,   0x00, 0x02, 0x06, 'M',  'a',  'n',  'u',  'f',  'a',  'c',  't',  'u',  'r',
            'e',  'r',  0,    9,    0x00, 0x02, 0x07, 'M',  'o',  'd',  'e',  'l',  0,    0x07,
            0x00, 0x02, 0x0C, 0,    0,    0,    0,    0x05, 0x00, 0x03, 0x00, 0x01, 0x01, 0x05,
            0x00, 0x03, 0x03, 0x01, 0x01, 0x05, 0x00, 0x03, 0x08, 0x01, 0x01,
        };
    EXPECT_EQ(usb, expectUsb);
    // Make constructs the new handler before its assignment lets go of the old one, so without
    // this reset two handlers would exist for a moment.
    general.Reset();
    Make(IAP_TRANSPORT_SERIAL);
    const Bytes serial = general->FidTokens(0x0000024A);
    ASSERT_GT(serial.size(), 28u);
    EXPECT_EQ(serial[0], 8);
    // The lingo list starts at offset 5, behind the token count, the length, two token bytes and
    // the number of lingoes. Both transports name four lingoes, so the capabilities start at
    // offset 20 in both lists.
    EXPECT_EQ(Bytes(serial.begin() + 5, serial.begin() + 9), (Bytes{0x00, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Bytes(serial.begin() + 20, serial.begin() + 28), (Bytes{0, 0, 0, 0, 0, 0x84, 0, 0}));
    // Each of the three preference tokens takes 6 bytes, a length of 5 and the five bytes it
    // counts, which gives the 18.
    EXPECT_EQ(serial.size(), usb.size() - 18) << "no preference tokens on the serial port";
}

TEST_F(IapGeneralTest, CertificateGoesOutInSectionsOfTheMaximumPayload) {
    struct Case {
        uint16_t reported;
        uint16_t certificate;
        std::vector<size_t> sections;
    };
    // A section holds the accepted payload less 6 header bytes, and the last one takes the rest.
    // For 505 that is 499, and 1904 - 3 * 499 leaves 407.
    const Case cases[] = {
        {505, 1904, {499, 499, 499, 407}},
        {384, 800, {378, 378, 44}},
        {6, 130, {58, 58, 14}}, // 6 would give sections of 0: the payload is taken as 64
        {0, 60, {58, 2}},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        chip->SetCertificateLength(c.certificate);
        ipod->SendFrame(0, 0x12, {uint8_t(c.reported >> 8), uint8_t(c.reported)}, 7);
        // Authentication must not start before the new limit is in force, or the sections would be
        // cut to the previous case's size. The last case is clamped to the same 64 as the one
        // before it, so its wait ends at once.
        ASSERT_TRUE(
            Until([&] { return IapGetLinkParams().maxPayloadSize == IapClampMaxPayload(c.reported); }));
        // The frames of earlier cases stay in the record, so only those from this position on
        // belong to the current case.
        const size_t before = FromAccessory().size();
        ipod->StartAuthentication();
        ASSERT_TRUE(Until([&] { return ipod->AuthState() != sim::IpodAuth::Certificate; }));
        EXPECT_EQ(ipod->ReceivedCertificate(), chip->Certificate());
        const auto frames = FromAccessory();
        std::vector<size_t> sizes;
        for (size_t i = before; i < frames.size(); ++i) {
            const Bytes& p = frames[i];
            // The size check comes first because p[5] is read below. A certificate packet has six
            // bytes ahead of its data: lingo, command, two version bytes, section index and last
            // index.
            if (p.size() < 6 || p[1] != 0x15) continue;
            EXPECT_EQ(p[2], 0x02);
            EXPECT_EQ(p[4], sizes.size()) << "section index";
            EXPECT_EQ(p[5], c.sections.size() - 1) << "last section index";
            sizes.push_back(p.size() - 6);
        }
        EXPECT_EQ(sizes, c.sections);
    }
    EXPECT_EQ(IapClampMaxPayload(0xFFFF), IAP_MAX_MAX_PAYLOAD);
}

TEST_F(IapGeneralTest, SectionAnswersCarryTheRequestsId) {
    chip->SetCertificateLength(700);
    Make();
    ipod->SendFrame(0, 0x14, {}, 0x0203);
    ASSERT_TRUE(Until([&] { return !WithTid(0x0203).empty(); }));
    // Status 0 for command 0x15 accepts the first section, and that is what brings the second. The
    // id differs from the first request's, so an answer that reused the old id would leave this
    // wait unfulfilled.
    ipod->SendFrame(0, 0x02, {0x00, 0x15}, 0x0301);
    ASSERT_TRUE(Until([&] { return !WithTid(0x0301).empty(); }));
    // These two locals hide the listeners of the same names for the rest of the test.
    const Bytes first = WithTid(0x0203), second = WithTid(0x0301);
    EXPECT_EQ(first[4], 0);
    EXPECT_EQ(second[4], 1);
    EXPECT_EQ(first.size() - 6 + second.size() - 6, 700u);
}

TEST_F(IapGeneralTest, ShortCertificateFaultStillAuthenticates) {
    // The iPod now reports a maximum payload of 6, which leaves no room for data behind the six
    // header bytes. The limit is raised to the minimum instead, and the certificate still gets
    // through.
    ipod->SetFault({.maxPayload6 = true});
    Make();
    general->StartIdentification();
    ASSERT_TRUE(Until([&] { return first.calls > 0; }));
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(IapGetLinkParams().maxPayloadSize, IAP_MIN_MAX_PAYLOAD);
}

TEST_F(IapGeneralTest, SigningFailureStillAnswersAndReportsZero) {
    // The coprocessor never becomes ready, so there is no signature to send. The empty answer lets
    // the iPod reach a verdict, and that verdict is what ends the wait below.
    chip->SetNeverReady(true);
    Make();
    general->StartIdentification();
    ASSERT_TRUE(Until([&] { return first.calls > 0; }));
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(ipod->AuthState(), sim::IpodAuth::Failed);
    EXPECT_EQ(LastFromAccessory(0, 0x18), (Bytes{0x00, 0x18}))
        << "the answer goes out without signature bytes";
}

TEST_F(IapGeneralTest, SignatureVerdictsAndInfoAnswers) {
    Make();
    struct Verdict {
        uint8_t status;
        int result;
    };
    for (const Verdict& v : {Verdict{0, 1}, Verdict{8, 0}, Verdict{2, 0}}) {
        // Statuses 8 and 2 both give 0, so the result alone would not show that the second of them
        // had arrived. The count does.
        const int calls = first.calls;
        ipod->SendFrame(0, 0x19, {v.status}, 9);
        ASSERT_TRUE(Until([&] { return first.calls > calls; }));
        EXPECT_EQ(first.result, v.result) << int(v.status);
    }
    struct Info {
        uint8_t type;
        Bytes answer; // empty: no answer
    };
    const Info infos[] = {
        {0, {0x00, 0x28, 0, 0, 0, 0, 0xF3}},
        {1, {0x00, 0x28, 1, 'A', 'c', 'c', 'e', 's', 's', 'o', 'r', 'y', 0}},
        {4, {0x00, 0x28, 4, 1, 0, 0}},
        {5, {0x00, 0x28, 5, 1, 0, 0}},
        {6, {0x00, 0x28, 6, 'M', 'a', 'n', 'u', 'f', 'a', 'c', 't', 'u', 'r', 'e', 'r', 0}},
        {7, {0x00, 0x28, 7, 'M', 'o', 'd', 'e', 'l', 0}},
        {2, {}},
        {9, {}},
    };
    for (const Info& i : infos) {
        SCOPED_TRACE(int(i.type));
        // Each type gets its own id, 0x4404 for type 4 for example, so WithTid cannot pick up the
        // answer to an earlier request.
        const uint16_t tid = uint16_t(0x4400 + i.type);
        ipod->SendFrame(0, 0x27, {i.type}, tid);
        // For types 2 and 9 the wait is meant to run out, so it gets a short limit. The empty
        // result then equals the empty expected answer.
        Until([&] { return !WithTid(tid).empty(); }, i.answer.empty() ? 40 : 2000);
        EXPECT_EQ(WithTid(tid), i.answer) << "answered under the request's id";
    }
    // Messages too short for the byte their handler reads are ignored.
    const size_t before = FromAccessory().size();
    for (uint8_t cmd : {0x27, 0x19, 0x4C, 0x10, 0x12, 0x17})
        ipod->SendFrame(0, cmd, {}, 3);
    plat::AdvanceClock(200);
    EXPECT_EQ(FromAccessory().size(), before);
    // The three verdicts above account for all three calls; a fourth would mean that the empty
    // 0x19 had been taken for a verdict.
    EXPECT_EQ(first.calls, 3);
}

TEST_F(IapGeneralTest, LingoFourOptionsAndVersion) {
    Make();
    // 0x41 has bits 0 and 6 set, and the two option flags checked below both become true from it.
    ipod->SendFrame(0, 0x4C, {0x04, 0, 0, 0, 0, 0, 0, 0, 0x41}, 1);
    ipod->SendFrame(0, 0x10, {0x04, 1, 19}, 2);
    ipod->SendFrame(0, 0x10, {0x03, 9, 9}, 3); // another lingo: ignored
    ASSERT_TRUE(Until([] { return IapGetLinkParams().extendedMinor == 19; }));
    // The wait ends with version 1.19. This extra time lets the lingo 3 message be handled as
    // well, and if it were taken by mistake it would overwrite the version with 9.9.
    plat::AdvanceClock(50);
    EXPECT_TRUE(IapGetLinkParams().extendedOptionA);
    EXPECT_TRUE(IapGetLinkParams().extendedOptionB);
    EXPECT_EQ(IapGetLinkParams().extendedMajor, 1);
    EXPECT_EQ(IapGetLinkParams().extendedMinor, 19);
    // A refusal of the options request outside the first stage asks for the lingo-4 version.
    ipod->SendFrame(0, 0x02, {0x04, 0x4B}, 4);
    ASSERT_TRUE(Until([&] { return !LastFromAccessory(0, 0x0F).empty(); }));
    EXPECT_EQ(LastFromAccessory(0, 0x0F), (Bytes{0x00, 0x0F, 0x04}));
}

} // namespace
