// Fuzz target: arbitrary bytes as iPod frames dispatched to the browsing, playback, data-transfer
// and remote-control handlers, with browse operations of the UI thread in between (chosen by the
// input). Every frame the handlers write back must scan as exactly one valid frame, and the
// browse position must stay inside its table.
#include <cstdio>
#include <cstdlib>

#include "ipod/iap/IapBrowser.h"
#include "ipod/iap/IapDataTransfer.h"
#include "ipod/iap/IapFrame.h"
#include "ipod/iap/IapPacketCodec.h"
#include "ipod/iap/IapPlayer.h"
#include "ipod/iap/IapRemoteControl.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

// Aborts so that the fuzzing engine keeps the input as a crash.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_iap_handlers: %s\n", what);
    std::abort();
}

// A reader with nothing to read that checks every frame written through it.
class CheckingReader : public IapReader {
  public:
    // The transport is null, which works because Close, ReadBytes and Write are overridden here
    // and do not touch it.
    CheckingReader() : IapReader({}) {}
    void Close() override {}
    int ReadBytes(std::vector<uint8_t>&, size_t) override { return 0; }
    int Write(const std::vector<uint8_t>& v, size_t n) override {
        // A frame must be passed on whole, in one call, for the scan below to judge it.
        if (n != v.size()) Fail("frame written in part");
        IapFrameScanner s;
        std::vector<std::vector<uint8_t>> packets;
        int bad = 0;
        s.FeedAll(v.data(), v.size(), &packets, &bad);
        // One packet, no bad frame and no open frame at the end together mean that the buffer is a
        // single frame with no unfinished one behind it.
        if (packets.size() != 1 || bad != 0 || s.InFrame()) Fail("malformed frame written");
        return 1;
    }
};

// One listener for the four handlers. It reads the data it is given to the end, so a length beyond
// the real buffer shows up under a memory checker; sum gives those reads a use.
struct Listener : IapBrowserCallback, IapDataTransferCallback, IapRemoteControlCallback, IapPlayerCallback {
    void onNotifyRecord(uint32_t, const std::u16string& name) override {
        for (char16_t c : name)
            sum += c;
    }
    void onDataTransfer(const uint8_t* p, size_t n, uint16_t) override {
        for (size_t i = 0; i < n; ++i)
            sum += p[i]; // the whole length must be readable
    }
    unsigned sum = 0;
};

// Picks a browse operation from the last byte, so the packet must not be empty. For x = 16, 16 % 7
// is 2 and 16 >> 3 is 2, giving RequestItems(2, n) with n from the byte before it. Remainders 5
// and 6 do nothing.
void Operate(IapBrowser& b, const std::vector<uint8_t>& packet) {
    const uint8_t x = packet.back();
    const uint32_t n = packet.size() > 2 ? packet[packet.size() - 2] : 0;
    switch (x % 7) {
    case 0:
        b.Select(x >> 3);
        break;
    case 1:
        b.Back();
        break;
    case 2:
        b.RequestItems(x >> 3, n);
        break;
    case 3:
        b.ResetToRoot();
        break;
    case 4:
        // The raw packet becomes the name, zero bytes and invalid text included.
        b.LaunchApplication(std::string(packet.begin(), packet.end()), x & 8);
        break;
    default:
        break;
    }
    // Checked even when no operation ran, so a bad position left by the dispatch before it is
    // caught too.
    if (b.GetRow() >= IAP_BROWSE_ROWS || b.GetLevel() >= IAP_BROWSE_LEVELS || b.GetHierarchy() > 2)
        Fail("browse position outside its table");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The codec, with its reader and dispatcher, is installed before the handlers exist, because
    // IapRemoteControlHandler looks up the dispatcher in its constructor and registers nothing
    // without one.
    IapRefPtr<IapDispatcher> dispatcher(new IapDispatcher);
    IapRefPtr<IapPacketCodec> codec(new IapPacketCodec(dispatcher));
    codec->SetReader(IapRefPtr<IapReader>(new CheckingReader));
    codec->SetTransactionIdsInUse(data[0] & 1);
    IapSetCodec(codec);
    // Declared outside the block below, so it outlives the handlers that point to it.
    Listener listener;
    {
        IapRefPtr<IapBrowserHandler> browser(new IapBrowserHandler);
        IapRefPtr<IapDataTransferHandler> transfer(new IapDataTransferHandler);
        IapRefPtr<IapRemoteControlHandler> remote(new IapRemoteControlHandler);
        IapRefPtr<IapPlayer> player(new IapPlayer);
        browser->SetListener(&listener);
        transfer->SetListener(&listener);
        remote->SetListener(&listener);
        player->SetListener(&listener);
        IapFrameScanner scanner;
        std::vector<std::vector<uint8_t>> packets;
        scanner.FeedAll(data + 1, size - 1, &packets);
        for (auto& packet : packets) {
            // Strips the id from the packet itself, so the message is built from what remains and
            // gets the id back as a field, which answers such as OnAccessoryHidReport's send
            // along.
            const uint16_t id = codec->StripTransactionId(packet);
            IapRefPtr<IapMessage> m = IapMessage::FromPacket(packet);
            if (!m) continue;
            m->packet.transactionId = id;
            dispatcher->Dispatch(m);
            if (!packet.empty()) Operate(*browser, packet);
        }
    }
    // The block has released the handlers by now, so a registration still present would point to a
    // deleted object.
    if (dispatcher->Size() != 0) Fail("handlers left registrations behind");
    // Takes the codec out of global state, so the next input starts with its own.
    IapSetCodec({});
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto frame = [](uint8_t lingo, uint16_t cmd, std::vector<uint8_t> p) {
        return IapBuildFrame(lingo, cmd, false, 0, p.data(), p.size());
    };
    auto add = [&](std::vector<std::vector<uint8_t>> frames) {
        // The leading 0 is the mode byte; its clear low bit turns transaction ids off, matching
        // frames built without them.
        std::vector<uint8_t> s{0};
        for (auto& f : frames)
            s.insert(s.end(), f.begin(), f.end());
        seeds.push_back(std::move(s));
    };
    // Extended mode, a walk with counts and records, launch answers.
    add({frame(0, 0x51, {0, 0, 0, 0, 0, 0, 0x0F, 0x7C}), frame(0, 0x02, {0, 0x37}), frame(0, 0x02, {4, 0x4F}),
         frame(0, 0x02, {6, 0x05}), frame(0, 0x02, {0, 0x06})});
    // The later records are awkward on purpose of coverage: 0xE5 0xA4 is a UTF-8 character cut
    // short with no terminator, and the last one has index 0xFFFFFFFF and no text.
    add({frame(4, 0x0001, {0, 0x00, 0x3B}), frame(4, 0x0019, {0, 0, 0, 12}),
         frame(4, 0x0001, {0, 0x00, 0x17}), frame(4, 0x001B, {0, 0, 0, 0, 'A', 'b', 0}),
         frame(4, 0x001B, {0, 0, 0, 1, 0xE5, 0xA4}), frame(4, 0x001B, {0xFF, 0xFF, 0xFF, 0xFF})});
    add({frame(0, 0x02, {4, 0x64}), frame(0, 0x02, {0, 0x64}), frame(0, 0x2A, {12}), frame(0, 0x2A, {1, 2}),
         frame(0, 0x02, {0, 0x2B})});
    // Data sessions and the remote lingo.
    add({frame(0, 0x3F, {1, 2, 0}), frame(0, 0x43, {1, 2, 9, 9, 9}), frame(0, 0x43, {1}),
         frame(0, 0x40, {1, 2}), frame(0, 0x4A, {})});
    // Covers a successful registration, a failed removal, a HID report, and VoiceOver messages for
    // state and volume. The payload {5} is one byte short, so its handler returns early.
    add({frame(2, 0x01, {0, 0x0F}), frame(2, 0x01, {2, 0x12}), frame(2, 0x11, {1, 0, 4}),
         frame(2, 0x15, {0, 9}), frame(2, 0x1A, {2, 1}), frame(2, 0x1A, {0, 5}), frame(2, 0x1A, {5}),
         frame(2, 0x18, {})});
    return seeds;
}

MIREVO_FUZZ_MAIN(4000)
