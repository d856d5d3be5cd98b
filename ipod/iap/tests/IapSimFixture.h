// A connection to the simulated iPod over "ZRV1:" with the coprocessor on "I2C1:": the stream
// chain, the codec's receive thread and the virtual clock, for the lingo handlers' tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ipod/iap/IapAuthChip.h"
#include "ipod/iap/IapGeneral.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Driver.h"
#include "sim/IpodSimulator.h"
#include "sim/drivers/I2cDriver.h"

class IapSimFixture : public testing::Test {
  protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override {
        plat::UseVirtualClock(1000);
        IapGetLinkParams() = IapLinkParams{};
        IapResetCertificateTransfer();
        zrv = sim::RegisterZrvDriver();
        bus = sim::RegisterI2cDriver();
        chip = bus->AuthChip();
        i2c = IapI2cDevice::Open(u"I2C1:", 0x23, 0x22, 100000);
        ASSERT_TRUE(i2c);
        IapAuthChip::GetInstance().SetDevice(i2c);
        ipod = std::make_shared<sim::CIpodSimulator>(zrv);
        ipod->SetAuthChip(chip);
        ipod->Plug();
        device = IapRefPtr<IapStreamDevice>(new IapStreamDevice(u"ZRV1:"));
        queued = IapRefPtr<IapQueuedTransport>(new IapQueuedTransport(device));
        ASSERT_EQ(queued->Open(), 1);
        dispatcher = IapRefPtr<IapDispatcher>(new IapDispatcher);
        codec = IapRefPtr<IapPacketCodec>(new IapPacketCodec(dispatcher));
        codec->SetReader(IapRefPtr<IapReader>(new IapBufferedReader(queued)));
        IapStartReceiver(codec);
        ASSERT_TRUE(Until([] { return IapIsReceiving(); }));
    }
    void TearDown() override {
        if (codec) {
            HANDLE h = CreateThread(
                nullptr, 0,
                [](LPVOID p) -> DWORD {
                    static_cast<IapPacketCodec*>(p)->Close();
                    return 0;
                },
                codec.Get(), 0, nullptr);
            for (int i = 0; i < 400 && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; ++i)
                plat::AdvanceClock(5);
            CloseHandle(h);
        }
        Until([] { return !IapIsReceiving(); });
        IapJoinReceiver();
        Destroy();
        codec.Reset();
        ipod.reset();
        IapAuthChip::GetInstance().SetDevice({});
        i2c.Reset();
        plat::UnregisterStreamDriver(u"ZRV1:");
        plat::UnregisterStreamDriver(u"I2C1:");
        plat::UseRealClock();
    }
    // The handlers made by the test go before the codec.
    virtual void Destroy() {}

    bool Until(const std::function<bool()>& done, int steps = 2000) {
        for (int i = 0; i < steps && !done(); ++i)
            plat::AdvanceClock(5);
        return done();
    }
    // The accessory's frames as packets without transaction ids (ids were in use for them unless
    // the iPod turned them off first).
    std::vector<Bytes> FromAccessory(bool withIds = true) const {
        std::vector<Bytes> out;
        for (const auto& f : ipod->Log()) {
            if (!f.fromAccessory) continue;
            Bytes p = f.packet;
            bool ids = withIds;
            IapStripTransactionId(p, &ids);
            out.push_back(p);
        }
        return out;
    }
    // The newest accessory packet of a lingo and command (empty when none).
    Bytes LastFromAccessory(uint8_t lingo, uint16_t command, bool withIds = true) const {
        Bytes last;
        for (const Bytes& p : FromAccessory(withIds)) {
            if (p.empty() || p[0] != lingo) continue;
            const uint16_t c = lingo == 4 ? (p.size() >= 3 ? uint16_t(p[1] << 8 | p[2]) : 0xFFFF) : p[1];
            if (c == command) last = p;
        }
        return last;
    }
    // The accessory packet sent under a transaction id, without the id (empty when none).
    Bytes WithTid(uint16_t tid) const {
        Bytes found;
        for (const auto& f : ipod->Log()) {
            if (!f.fromAccessory || f.packet.size() < 4) continue;
            const size_t at = f.packet[0] == 4 ? 3 : 2;
            if (f.packet.size() < at + 2 || (f.packet[at] << 8 | f.packet[at + 1]) != tid) continue;
            found = f.packet;
            found.erase(found.begin() + long(at), found.begin() + long(at) + 2);
        }
        return found;
    }
    // The transaction id of the newest accessory frame of a command (ids in use).
    int LastTid(uint8_t lingo, uint16_t command) const {
        int tid = -1;
        for (const auto& f : ipod->Log()) {
            if (!f.fromAccessory || f.packet.empty() || f.packet[0] != lingo) continue;
            const size_t at = lingo == 4 ? 3 : 2;
            if (f.packet.size() < at + 2) continue;
            const uint16_t c = lingo == 4 ? uint16_t(f.packet[1] << 8 | f.packet[2]) : f.packet[1];
            if (c == command) tid = f.packet[at] << 8 | f.packet[at + 1];
        }
        return tid;
    }

    std::shared_ptr<sim::CZrvDriver> zrv;
    std::shared_ptr<sim::CI2cDriver> bus;
    std::shared_ptr<sim::CAuthChipModel> chip;
    IapRefPtr<IapI2cDevice> i2c;
    std::shared_ptr<sim::CIpodSimulator> ipod;
    IapRefPtr<IapStreamDevice> device;
    IapRefPtr<IapQueuedTransport> queued;
    IapRefPtr<IapDispatcher> dispatcher;
    IapRefPtr<IapPacketCodec> codec;
};
