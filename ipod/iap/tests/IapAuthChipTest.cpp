// The coprocessor over "I2C1:" against the unit's chip model.
#include <gtest/gtest.h>

#include "ipod/iap/IapAuthChip.h"
#include "platform/Driver.h"
#include "sim/drivers/I2cDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a new bus and chip model under a virtual clock, with the opened device handed to
// the IapAuthChip singleton. The model is both the control panel for faults and the witness: its
// counters show how many polls and transactions the code under test needed.
class IapAuthChipTest : public testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        // The driver has to be registered before Open can find "I2C1:".
        bus = sim::RegisterI2cDriver();
        model = bus->AuthChip();
        device = IapI2cDevice::Open(u"I2C1:", 0x23, 0x22, 100000);
        ASSERT_TRUE(device);
        IapAuthChip::GetInstance().SetDevice(device);
    }
    void TearDown() override {
        // The singleton outlives the test, so it must let go of the device first. Then the fixture
        // drops its own reference, and only after that does the driver go.
        IapAuthChip::GetInstance().SetDevice({});
        device.Reset();
        plat::UnregisterStreamDriver(u"I2C1:");
        plat::UseRealClock();
    }
    // Runs the signing on a platform thread and steps the clock until it ends; the virtual time
    // it took comes back.
    uint64_t Sign(const Bytes& challenge, Bytes* signature, bool* ok) {
        // Virtual time moves only through AdvanceClock, so signing that waits on it would never
        // end on the thread that steps the clock. The thread function captures nothing, as
        // CreateThread takes a plain function pointer, and everything passes through this struct.
        struct Job {
            Bytes challenge;
            Bytes* signature;
            bool ok = false;
        } job{challenge, signature};
        const uint64_t start = plat::NowMs();
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* j = static_cast<Job*>(p);
                j->ok = IapSignChallenge(j->challenge, *j->signature);
                return 0;
            },
            &job, 0, nullptr);
        // At most 200 steps of 10 ms, or 2000 ms of virtual time. The result is therefore a
        // multiple of 10 ms.
        for (int i = 0; i < 200 && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; ++i)
            plat::AdvanceClock(10);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
        CloseHandle(h);
        *ok = job.ok;
        return plat::NowMs() - start;
    }
    std::shared_ptr<sim::CI2cDriver> bus;
    std::shared_ptr<sim::CAuthChipModel> model;
    IapRefPtr<IapI2cDevice> device;
};

TEST_F(IapAuthChipTest, InfoAndCertificate) {
    model->SetDeviceId(0x0000024A);
    // The starting values differ from those expected, so a minor of 0 proves that the call wrote
    // it.
    uint8_t major = 0, minor = 9;
    uint32_t id = 0;
    IapAuthChip& chip = IapAuthChip::GetInstance();
    EXPECT_EQ(chip.ReadInfo(&major, &minor, &id), 1);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(id, 0x24Au);
    const int before = model->Transactions();
    uint16_t length = 0;
    Bytes cert;
    ASSERT_EQ(chip.ReadCertificate(&length, cert), 1);
    EXPECT_EQ(length, 0x0770);
    EXPECT_EQ(cert, model->Certificate());
    EXPECT_EQ(model->Transactions() - before, 4) << "one length read and one block read, two phases each";
}

TEST_F(IapAuthChipTest, LengthPollsUpTo21) {
    IapAuthChip& chip = IapAuthChip::GetInstance();
    // Twenty zero lengths leave one poll that can succeed. One more, as in the second half, uses
    // up all 21 and the read returns 0.
    model->ZeroLengthReads(20);
    uint16_t length = 0;
    Bytes cert;
    EXPECT_EQ(chip.ReadCertificate(&length, cert), 1) << "the 21st poll gives the length";
    EXPECT_EQ(cert.size(), 0x770u);
    model->ZeroLengthReads(21);
    length = 0;
    cert.clear();
    EXPECT_EQ(chip.ReadCertificate(&length, cert), 0);
    EXPECT_TRUE(cert.empty()) << "no block read without a length";
}

TEST_F(IapAuthChipTest, TransactionRetries) {
    uint8_t major = 7;
    // A read makes up to 100 attempts: 99 failures still leave one that succeeds, while 100 leave
    // none and the call returns 0.
    bus->FailCalls(0, 99);
    EXPECT_EQ(device->ReadByte(AUTH_REG_MAJOR, &major), 1) << "the hundredth call succeeds";
    EXPECT_EQ(major, 2);
    major = 7;
    const int calls = bus->Calls();
    bus->FailCalls(0, 100);
    EXPECT_EQ(device->ReadByte(AUTH_REG_MAJOR, &major), 0);
    EXPECT_EQ(bus->Calls() - calls, 100);
    EXPECT_EQ(major, 7) << "a failed read leaves the value";
    bus->FailCalls(0, 0);
    model->FailTransactions(0);
}

TEST_F(IapAuthChipTest, SigningReadyAtThirdCheck) {
    model->SetSigningReads(3);
    const Bytes challenge{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Bytes signature;
    bool ok = false;
    const uint64_t took = Sign(challenge, &signature, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(model->LastChallenge(), challenge);
    EXPECT_EQ(signature, model->SignatureOf(challenge));
    EXPECT_EQ(model->StatusReads(), 3);
    // Three checks have two pauses between them, so a time from 200 up to but not including 300 ms
    // fits pauses of about 100 ms.
    EXPECT_GE(took, 200u);
    EXPECT_LT(took, 300u);
}

TEST_F(IapAuthChipTest, SigningGivesUpAfter11Checks) {
    model->SetNeverReady(true);
    model->SetErrorCode(0x0A);
    // The signature starts filled and ok starts true, so the test sees that a failure empties the
    // one and clears the other.
    Bytes signature{9};
    bool ok = true;
    Sign({1, 2, 3}, &signature, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(signature.empty());
    EXPECT_EQ(model->StatusReads(), 11);
    // The chip still answers after the failed signing, so the reason can be read afterwards.
    EXPECT_EQ(IapAuthChip::GetInstance().ReadErrorCode(), 0x0A);
}

// Uses no fixture, because the fixture registers the driver whose absence is tested. The second
// half covers the chip with no device set: the read returns 0 and leaves the certificate empty.
TEST(IapAuthChipOpen, MissingDriver) {
    plat::UnregisterStreamDriver(u"I2C1:");
    EXPECT_FALSE(IapI2cDevice::Open(u"I2C1:", 0x23, 0x22, 100000));
    IapAuthChip& chip = IapAuthChip::GetInstance();
    chip.SetDevice({});
    uint16_t length = 0;
    Bytes cert;
    EXPECT_EQ(chip.ReadCertificate(&length, cert), 0);
    EXPECT_TRUE(cert.empty());
}

} // namespace
