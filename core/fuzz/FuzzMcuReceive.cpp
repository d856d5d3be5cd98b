// Fuzz target: the MCU link's receive parser (CCommanderEx::OnMcuData). The first input byte picks
// how the rest is cut into batches, as the reader thread hands them over; a second link gets the
// same stream in one batch and must end with the same messages and tables. The notify window reads
// the link's buffers the way the program's handlers do.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "platform/Log.h"
#include "platform/Windows.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One message as a handler saw it. The digest is taken on arrival, because a later frame may
// overwrite the same buffer in the link before the two runs are compared.
struct Seen {
    UINT msg;
    WPARAM wParam;
    uint32_t digest;
    bool operator==(const Seen&) const = default;
};

// 32-bit FNV-1a. Passing an earlier result as h chains several fields into one digest, and n = 0
// returns h unchanged, so an empty text digests to the start value.
uint32_t Fnv(const void* p, size_t n, uint32_t h = 2166136261u) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 16777619u;
    return h;
}

// Aborts, so a broken rule ends the run as a crash. Being noreturn, it also lets ReadLink end its
// default case without a value.
[[noreturn]] void Fail(const char* what, unsigned long v) {
    std::fprintf(stderr, "fuzz_mcu_receive: %s (%lu)\n", what, v);
    std::abort();
}

// What a handler may read of the link for each message, digested.
uint32_t ReadLink(UINT msg, WPARAM w, const CCommanderEx& l) {
    switch (msg) {
    case WM_MCU_CMD: {
        // wParam 0 stands for a whole package, so the digest covers the whole status table.
        // Otherwise wParam is 0x10000 plus the status id: 0x10090 gives id 0x90 and reads
        // m_text90[0].
        if (w == 0) return Fnv(l.m_status, MCU_PACKAGE_STATUS_COUNT);
        if (w < 0x10000 || w > 0x100FF) Fail("status message of no status id", w);
        const UINT id = UINT(w & 0xFF);
        if (id >= 0x90 && id <= 0x93) {
            const char* line = l.m_text90[id - 0x90];
            // The bounded scan returns TEXT_LINE_SIZE when the line holds no zero byte, so a
            // missing terminator is reported without reading past the line.
            const size_t n = strnlen(line, CCommanderEx::TEXT_LINE_SIZE);
            if (n >= CCommanderEx::TEXT_LINE_SIZE) Fail("status text not terminated", id);
            return Fnv(line, n);
        }
        if (id == 0x8F) {
            if (l.m_data8F[8] != 0) Fail("8F data not terminated", id);
            return Fnv(l.m_data8F, 8);
        }
        // Other ids chain all three value tables and then the id's own status byte. A table that
        // differs between the links therefore shows even when the message's id does not belong to
        // it.
        uint32_t h = Fnv(l.m_data96, sizeof l.m_data96);
        h = Fnv(&l.m_wValue98, sizeof l.m_wValue98, h);
        h = Fnv(l.m_wValues95, sizeof l.m_wValues95, h);
        return Fnv(&l.m_status[id], 1, h);
    }
    case WM_MCU_DATA_7C:
        if (w > 255) Fail("7C length", w);
        return Fnv(l.m_blockData, w);
    case WM_MCU_CAN_DATA:
        if (w > 255) Fail("7D length", w);
        return Fnv(l.m_canData, w);
    case WM_MCU_STRING_7E:
        // The length test comes first, so the index stays at 255 or below. For an empty text the
        // terminator must be at index 0.
        if (w > 255 || l.m_textData[w] != 0) Fail("7E text not terminated", w);
        return Fnv(l.m_textData, w);
    case WM_MCU_UPDATE_ACK:
        // The acknowledged byte travels in wParam itself, which Seen compares, so there is no
        // buffer to digest.
        if (w > 255) Fail("7F ack byte", w);
        return 0;
    default:
        Fail("unexpected message", msg);
    }
}

// Records messages from 0x8000 to 0xBFFF, the WM_APP range. The user data is still null while
// CreateWindow runs, so messages of that time go to DefWindowProc.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* seen = reinterpret_cast<std::vector<Seen>*>(GetWindowLongPtr(h, GWLP_USERDATA));
    if (seen && m >= 0x8000 && m < 0xC000) {
        if (!l) Fail("message without the link", m);
        seen->push_back(Seen{m, w, ReadLink(m, w, *reinterpret_cast<const CCommanderEx*>(l))});
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// The windows stay for the whole run; each input gets fresh links.
HWND Window(int which) {
    // Created on first use, which must come after the window class is registered in
    // LLVMFuzzerTestOneInput.
    static HWND wnd[2] = {};
    if (!wnd[which])
        wnd[which] =
            CreateWindow(u"FuzzMcuReceiver", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    return wnd[which];
}

struct Receiver {
    // The user data is set before Open, so a message sent during Open already lands in this
    // input's list.
    Receiver(int which, std::vector<Seen>* seen) {
        SetWindowLongPtr(Window(which), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(seen));
        link.Open(nullptr, nullptr, u"NOPE9:", 115200, Window(which), 248); // no port: fed directly
    }
    CCommanderEx link;
};

// Digests what the link keeps between messages. The 7C, 7D and 7E buffers are not included;
// ReadLink digests those as each message arrives.
uint32_t Tables(const CCommanderEx& l) {
    uint32_t h = Fnv(l.m_status, sizeof l.m_status);
    h = Fnv(l.m_text90, sizeof l.m_text90, h);
    h = Fnv(l.m_data8F, sizeof l.m_data8F, h);
    h = Fnv(l.m_data96, sizeof l.m_data96, h);
    h = Fnv(&l.m_wValue98, sizeof l.m_wValue98, h);
    return Fnv(l.m_wValues95, sizeof l.m_wValues95, h);
}

void Add(Bytes& to, const BYTE* p, size_t n) {
    to.insert(to.end(), p, p + n);
}

// The builder fills f while the constructor's arguments are evaluated, so the bytes are in place
// before the vector copies them.
Bytes Status(BYTE id, BYTE v) {
    BYTE f[MCU_STATUS_FRAME_SIZE];
    return Bytes(f, f + McuBuildStatusFrame(f, sizeof f, id, v));
}

Bytes Long(BYTE id, BYTE fill) {
    BYTE data[64], f[MCU_MAX_DEVICE_FRAME_SIZE];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = BYTE(fill + i);
    // The text has 23 characters, so 24 bytes include its terminator. The fill pattern continues
    // behind it, which puts non-zero bytes after the end of the text.
    if (id >= 0x90 && id <= 0x93) std::memcpy(data, "FM 98.10 MHz Classic FM", 24);
    // Four bytes of the frame are not data. The remainder must fit the 64 bytes filled above.
    const size_t n = McuStatusFrameLength(id) - 4;
    return Bytes(f, f + McuBuildLongStatus(f, sizeof f, id, data, n));
}

// n may be at most 255. The bytes wrap at 256, and since 7 is odd, even 255 of them are all
// different, so a shifted or lost byte changes the digest.
Bytes Data(BYTE type, size_t n, BYTE fill) {
    BYTE data[255], f[MCU_MAX_DEVICE_FRAME_SIZE];
    for (size_t i = 0; i < n; ++i)
        data[i] = BYTE(fill + 7 * i);
    return Bytes(f, f + McuBuildDataFrame(f, sizeof f, type, data, n));
}

// A status package as the MCU sends it at start: the unit on, by day, volume 12.
Bytes Package() {
    BYTE status[MCU_PACKAGE_STATUS_COUNT] = {};
    status[MCU_POWER_STATE] = 1;
    status[MCU_VERSION_LOW] = 1;
    status[MCU_VERSION_HIGH] = 1;
    status[MCU_VOLUME] = 12;
    status[MCU_RADIO_STATE] = 1;
    status[MCU_CUR_BAND] = 1;
    status[MCU_CUR_FREQU] = 0x26;
    BYTE f[MCU_PACKAGE_SIZE];
    return Bytes(f, f + McuBuildPackage(f, sizeof f, status));
}

// Puts the batch selector in front, in the layout LLVMFuzzerTestOneInput expects.
Bytes WithSplit(BYTE split, const Bytes& stream) {
    Bytes s{split};
    s.insert(s.end(), stream.begin(), stream.end());
    return s;
}

} // namespace

std::vector<Bytes> FuzzSeeds() {
    std::vector<Bytes> seeds;
    // The start-up burst: brightness and update state, then the package.
    Bytes start = Status(MCU_SCREEN_BRIGHTNESS, MCU_SCREEN_DAY);
    Bytes more = Status(MCU_UPDATE_STATUS, 0);
    start.insert(start.end(), more.begin(), more.end());
    more = Package();
    start.insert(start.end(), more.begin(), more.end());
    seeds.push_back(WithSplit(0, start));
    seeds.push_back(WithSplit(1, start));

    Bytes longs;
    for (BYTE id : {0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x98, 0x99}) {
        Bytes f = Long(id, id);
        longs.insert(longs.end(), f.begin(), f.end());
    }
    seeds.push_back(WithSplit(2, longs));

    Bytes data;
    for (const Bytes& f :
         {Data(MCU_FRAME_BLOCK, 16, 1), Data(MCU_FRAME_CAN, 9, 0x2E), Data(MCU_FRAME_TEXT, 30, 'A'),
          Data(MCU_FRAME_BLOCK, 255, 3), Data(MCU_FRAME_TEXT, 0, 0), Data(MCU_FRAME_CAN, 1, 0xFF)})
        data.insert(data.end(), f.begin(), f.end());
    BYTE ack[MCU_UPDATE_ACK_SIZE];
    Add(data, ack, McuBuildUpdateAck(ack, sizeof ack, 7));
    more = Status(MCU_UPDATE_STATUS, MCU_UPDATE_STATUS_WAITING);
    data.insert(data.end(), more.begin(), more.end());
    more = Status(MCU_CODEC_ACK, 1);
    data.insert(data.end(), more.begin(), more.end());
    seeds.push_back(WithSplit(3, data));

    // Keys, reverse gear and volume between stray bytes and a damaged frame.
    Bytes mixed = {0x00, 0xF8, 0xF8, 0x70};
    for (const Bytes& f : {Status(MCU_KEY, 44), Status(MCU_KEY, MCU_KEY_RELEASE),
                           Status(MCU_REVERSE_STATE, 1), Status(MCU_VOLUME, 20)})
        mixed.insert(mixed.end(), f.begin(), f.end());
    more = Status(MCU_VOLUME, 21);
    // Flipping every bit is certain to change the frame's last byte, whatever it was.
    more.back() ^= 0xFF;
    mixed.insert(mixed.end(), more.begin(), more.end());
    more = Package();
    mixed.insert(mixed.end(), more.begin(), more.begin() + 90); // cut short, then a whole one
    more = Package();
    mixed.insert(mixed.end(), more.begin(), more.end());
    seeds.push_back(WithSplit(4, mixed));

    // One batch larger than the link's accumulation buffer.
    Bytes big;
    while (big.size() < CCommanderEx::ACCUM_BUFFER_SIZE + 3000)
        big.insert(big.end(), data.begin(), data.end());
    seeds.push_back(WithSplit(5, big));
    return seeds;
}

// Feeds one stream to link a in pieces and to link b whole, then compares. An empty input has no
// selector byte and is skipped; a single byte gives both links an empty stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        plat::SetLogToStderr(false);
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"FuzzMcuReceiver";
        RegisterClass(&wc);
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    // The lists are declared before the receivers, so they are destroyed after the links that
    // report into them.
    std::vector<Seen> split, whole;
    Receiver a(0, &split), b(1, &whole);

    fuzzdriver::FeedInBatches(
        data, size,
        [](fuzzdriver::Rng& rng) -> size_t {
            // Three draws in eight give 1 to 5 bytes, which cuts inside even a short frame. Three
            // give up to 300, one up to 12000, and one takes everything left.
            switch (rng.Below(8)) {
            case 0:
                return size_t(-1); // the rest
            case 1:
            case 2:
            case 3:
                return 1 + rng.Below(5);
            case 7:
                return 1 + rng.Below(12000);
            default:
                return 1 + rng.Below(300);
            }
        },
        [&a](Bytes& batch, fuzzdriver::Rng& rng) {
            a.link.OnMcuData(batch.data(), DWORD(batch.size()));
            // Link b gets no such extra call, so an empty batch in the middle of a frame must
            // leave the parser's state as it was.
            if (rng.Below(16) == 0) a.link.OnMcuData(nullptr, 0);
        });
    Bytes all(data + 1, data + size);
    // No message loop runs between this call and the comparison, so the messages must reach Proc
    // while OnMcuData runs.
    b.link.OnMcuData(all.data(), DWORD(all.size()));

    // Comparing the counts first also keeps whole[i] in range in the loop below.
    if (split.size() != whole.size()) Fail("message count depends on the batches", split.size());
    for (size_t i = 0; i < split.size(); ++i)
        if (!(split[i] == whole[i])) Fail("message depends on the batches", i);
    // Catches a stored value that differs although no message reported it.
    if (Tables(a.link) != Tables(b.link)) Fail("tables depend on the batches", 0);
    return 0;
}

MIREVO_FUZZ_MAIN(20000)
