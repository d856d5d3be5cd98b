// The handler registry: keys of acknowledgements, first registration wins, removal, and
// registrations from another thread while messages are dispatched.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ipod/iap/IapDispatcher.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Recorder {
    std::vector<Bytes> got;
    void On(IapRefPtr<IapMessage> m) { got.push_back(m->Data()); }
};

IapRefPtr<IapMessage> Msg(const Bytes& b) {
    return IapMessage::FromPacket(b);
}

TEST(IapDispatcher, AcknowledgementKeys) {
    IapRefPtr<IapDispatcher> d(new IapDispatcher);
    Recorder general, extended, first, second;
    d->RegisterGeneralAck(0x38, IapHandler::Bind(&general, &Recorder::On));
    d->RegisterExtendedAck(0x0029, IapHandler::Bind(&extended, &Recorder::On));
    d->Register(0, 0x27, IapHandler::Bind(&first, &Recorder::On));
    d->Register(0, 0x27, IapHandler::Bind(&second, &Recorder::On));
    struct Case {
        Bytes packet;
        Recorder* to; // null: dropped
    };
    const Case cases[] = {
        {{0x00, 0x02, 0x00, 0x38}, &general},
        {{0x00, 0x02, 0x04, 0x38}, &general}, // the status is not part of the key
        {{0x00, 0x02, 0x00, 0x13}, nullptr},
        {{0x00, 0x02, 0x00}, nullptr}, // too short to name the command
        {{0x04, 0x00, 0x01, 0x00, 0x00, 0x29}, &extended},
        {{0x04, 0x00, 0x01, 0x00, 0x00}, nullptr},
        {{0x00, 0x27, 0x01}, &first}, // first registration wins
        {{0x00, 0x11}, nullptr},      // placeholder message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.packet));
        const size_t before = c.to ? c.to->got.size() : 0;
        const size_t all = general.got.size() + extended.got.size() + first.got.size() + second.got.size();
        EXPECT_EQ(d->Dispatch(Msg(c.packet)), c.to != nullptr);
        if (c.to) {
            ASSERT_EQ(c.to->got.size(), before + 1);
            EXPECT_EQ(c.to->got.back(), c.packet);
        } else {
            EXPECT_EQ(general.got.size() + extended.got.size() + first.got.size() + second.got.size(), all);
        }
    }
    EXPECT_TRUE(second.got.empty());
    d->UnregisterExtendedAck(0x0029);
    EXPECT_FALSE(d->Dispatch(Msg({0x04, 0x00, 0x01, 0x00, 0x00, 0x29})));
    d->Unregister(0, 0x99); // absent: nothing happens
    EXPECT_EQ(d->Size(), 2u);
    d->Clear();
    EXPECT_FALSE(d->Dispatch(Msg({0x00, 0x27, 0x01})));
}

// A handler that registers another while it runs, and registrations from a second thread during
// dispatch, neither deadlock nor corrupt the map.
TEST(IapDispatcher, ChangesWhileDispatching) {
    IapRefPtr<IapDispatcher> d(new IapDispatcher);
    struct Chain {
        IapDispatcher* d;
        int calls = 0;
        void On(IapRefPtr<IapMessage>) {
            ++calls;
            d->RegisterGeneralAck(0x13, IapHandler::Bind(this, &Chain::On));
        }
    } chain{d.Get()};
    d->Register(0, 0x27, IapHandler::Bind(&chain, &Chain::On));
    EXPECT_TRUE(d->Dispatch(Msg({0x00, 0x27})));
    EXPECT_TRUE(d->Dispatch(Msg({0x00, 0x02, 0x00, 0x13})));
    EXPECT_EQ(chain.calls, 2);

    std::atomic<bool> stop{false};
    Recorder r;
    std::thread changer([&] {
        for (int i = 0; !stop; ++i) {
            d->RegisterExtendedAck(uint16_t(i & 0xFF), IapHandler::Bind(&r, &Recorder::On));
            d->UnregisterExtendedAck(uint16_t(i & 0xFF));
        }
    });
    for (int i = 0; i < 20000; ++i)
        d->Dispatch(Msg({0x00, 0x27}));
    stop = true;
    changer.join();
    EXPECT_EQ(chain.calls, 20002);
}

} // namespace
