// Fuzz target: the window bus record decoder. A record that decodes must encode back to the same
// bytes.
#include <algorithm>
#include <cstdlib>

#include "tests/fuzz/FuzzDriver.h"
#include "platform/WindowBus.h"

namespace bus = plat::bus;

// The seeds come from the encoder itself rather than from hand-written bytes, so they follow the
// record layout when it changes. Between them they cover a post by class and title, a post to a
// window by name, a copy-data with a payload, and a reply.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    bus::Record post;
    post.kind = bus::kPost;
    post.flags = bus::kClassGiven | bus::kTitleGiven;
    post.className = u"MIREVOUI";
    post.title = u"MirevoUI";
    post.message = 0x8982;
    post.wParam = 3;
    bus::Record named;
    named.kind = bus::kPost;
    named.flags = bus::kToWindow | bus::kByName;
    named.window = 0x500000;
    named.name = u"UWM_VELSOR_CONNECTED-{7049499B-0480-44f9-BF71-4AE91FA0443C}";
    bus::Record copy;
    copy.kind = bus::kCopyData;
    copy.flags = bus::kToWindow;
    copy.window = 0x500001;
    copy.dwData = 7;
    copy.timeoutMs = 1000;
    copy.data.assign(32, 0x5A);
    bus::Record reply;
    reply.kind = bus::kReply;
    reply.seq = 9;
    reply.status = bus::kRefused;
    for (const bus::Record* r : {&post, &named, &copy, &reply}) {
        std::vector<uint8_t> b;
        bus::EncodeRecord(*r, &b);
        seeds.push_back(std::move(b));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bus::Record r;
    std::string why;
    // Refused input is a normal outcome and ends the run quietly; only bytes the decoder accepts
    // are held to the round trip.
    if (!bus::DecodeRecord(data, size, &r, &why)) return 0;
    std::vector<uint8_t> again;
    // The size test must come before std::equal, which reads again.size() bytes from data and
    // would run past a shorter input. It also catches ignored trailing bytes: 41 bytes in and 40
    // out aborts.
    if (!bus::EncodeRecord(r, &again) || again.size() != size ||
        !std::equal(again.begin(), again.end(), data))
        std::abort();
    return 0;
}

MIREVO_FUZZ_MAIN(200000)
