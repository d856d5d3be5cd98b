// The window bus records: fixed little-endian header, then texts and data, every length checked
// against the bytes that arrived.
#include "platform/WindowBus.h"

namespace plat::bus {
namespace {

// Header offsets.
constexpr size_t kOffMagic = 0;
constexpr size_t kOffVersion = 4;
constexpr size_t kOffKind = 6;
constexpr size_t kOffSeq = 8;
constexpr size_t kOffFlags = 12;
constexpr size_t kOffMessage = 16;
constexpr size_t kOffTimeout = 20;
constexpr size_t kOffWParam = 24;
constexpr size_t kOffLParam = 32;
constexpr size_t kOffWindow = 40;
constexpr size_t kOffDwData = 48;
constexpr size_t kOffClassLen = 56;
constexpr size_t kOffTitleLen = 58;
constexpr size_t kOffNameLen = 60;
constexpr size_t kOffStatus = 62;
constexpr size_t kOffDataLen = 64;
constexpr size_t kOffReserved = 68;
// Ties the offsets to the header size: the last field starts at 68 and takes 4 bytes, so
// kHeaderSize must be 72.
static_assert(kOffReserved + 4 == kHeaderSize);

// DecodeRecord refuses a record with any bit outside this mask, so a new flag has to be added here
// before it can be received.
constexpr uint32_t kKnownFlags = kClassGiven | kTitleGiven | kByName | kToWindow;

// Writes the low bytes of v, least significant first: 0x1234 in 2 bytes becomes 34 12. The vector
// must already reach at + bytes, because nothing is grown here.
void Put(std::vector<uint8_t>* out, size_t at, uint64_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The caller has checked that the bytes exist.
uint64_t Get(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// No terminator is written; the reader finds the end from the character count in the header.
void PutText(std::vector<uint8_t>* out, const std::u16string& s) {
    for (char16_t c : s) {
        out->push_back(static_cast<uint8_t>(c & 0xFF));
        out->push_back(static_cast<uint8_t>(c >> 8));
    }
}

// A text of n characters at p; a NUL inside would cut the name short on the other side.
bool GetText(const uint8_t* p, size_t n, std::u16string* s) {
    s->clear();
    s->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (c == 0) return false;
        s->push_back(c);
    }
    return true;
}

// A new record kind must be listed here too, or DecodeRecord turns it away.
bool KnownKind(uint16_t k) {
    return k == kFindWindow || k == kFindChild || k == kPost || k == kSend || k == kCopyData ||
           k == kRegisterWindow || k == kUnregisterWindow || k == kReply || k == kDeliver;
}

} // namespace

// Appends to out instead of replacing its contents. The size checks come first, so a refused
// record leaves out untouched.
bool EncodeRecord(const Record& r, std::vector<uint8_t>* out) {
    if (r.className.size() > kMaxText || r.title.size() > kMaxText || r.name.size() > kMaxText ||
        r.data.size() > kMaxCopyData)
        return false;
    size_t start = out->size();
    // The zero fill also sets the reserved bytes, which DecodeRecord requires to be 0.
    out->resize(start + kHeaderSize, 0);
    Put(out, start + kOffMagic, kMagic, 4);
    Put(out, start + kOffVersion, kVersion, 2);
    Put(out, start + kOffKind, r.kind, 2);
    Put(out, start + kOffSeq, r.seq, 4);
    Put(out, start + kOffFlags, r.flags, 4);
    Put(out, start + kOffMessage, r.message, 4);
    Put(out, start + kOffTimeout, r.timeoutMs, 4);
    Put(out, start + kOffWParam, r.wParam, 8);
    Put(out, start + kOffLParam, r.lParam, 8);
    Put(out, start + kOffWindow, r.window, 8);
    Put(out, start + kOffDwData, r.dwData, 8);
    Put(out, start + kOffClassLen, r.className.size(), 2);
    Put(out, start + kOffTitleLen, r.title.size(), 2);
    Put(out, start + kOffNameLen, r.name.size(), 2);
    Put(out, start + kOffStatus, r.status, 2);
    Put(out, start + kOffDataLen, r.data.size(), 4);
    PutText(out, r.className);
    PutText(out, r.title);
    PutText(out, r.name);
    out->insert(out->end(), r.data.begin(), r.data.end());
    return true;
}

// Fields are stored as they are read, so after a false return r may be partly overwritten and must
// not be used. why may be null.
bool DecodeRecord(const uint8_t* p, size_t size, Record* r, std::string* why) {
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!p || size < kHeaderSize) return fail("shorter than a header");
    if (Get(p + kOffMagic, 4) != kMagic) return fail("bad magic");
    if (Get(p + kOffVersion, 2) != kVersion) return fail("unknown version");
    r->kind = static_cast<uint16_t>(Get(p + kOffKind, 2));
    if (!KnownKind(r->kind)) return fail("unknown kind");
    r->seq = static_cast<uint32_t>(Get(p + kOffSeq, 4));
    r->flags = static_cast<uint32_t>(Get(p + kOffFlags, 4));
    if (r->flags & ~kKnownFlags) return fail("unknown flags");
    r->message = static_cast<uint32_t>(Get(p + kOffMessage, 4));
    r->timeoutMs = static_cast<uint32_t>(Get(p + kOffTimeout, 4));
    r->wParam = Get(p + kOffWParam, 8);
    r->lParam = Get(p + kOffLParam, 8);
    r->window = Get(p + kOffWindow, 8);
    r->dwData = Get(p + kOffDwData, 8);
    r->status = static_cast<uint16_t>(Get(p + kOffStatus, 2));
    const size_t classLen = Get(p + kOffClassLen, 2);
    const size_t titleLen = Get(p + kOffTitleLen, 2);
    const size_t nameLen = Get(p + kOffNameLen, 2);
    const size_t dataLen = Get(p + kOffDataLen, 4);
    if (Get(p + kOffReserved, 4) != 0) return fail("reserved bytes set");
    if (classLen > kMaxText || titleLen > kMaxText || nameLen > kMaxText) return fail("text too long");
    if (dataLen > kMaxCopyData) return fail("data too long");
    // The lengths count characters for texts and bytes for data. A class of 3, a title of 2, no
    // name and 4 data bytes give 72 + 2 * 5 + 4 = 86. The limits above were applied first, which
    // keeps the sum small.
    const size_t expected = kHeaderSize + 2 * (classLen + titleLen + nameLen) + dataLen;
    if (size < expected) return fail("truncated");
    if (size > expected) return fail("bytes after the record");
    // From here size equals expected exactly, so q can step through the three texts and the data
    // without further bounds checks. The order must match EncodeRecord.
    const uint8_t* q = p + kHeaderSize;
    if (!GetText(q, classLen, &r->className)) return fail("NUL in the class");
    q += 2 * classLen;
    if (!GetText(q, titleLen, &r->title)) return fail("NUL in the title");
    q += 2 * titleLen;
    if (!GetText(q, nameLen, &r->name)) return fail("NUL in the message name");
    q += 2 * nameLen;
    r->data.assign(q, q + dataLen);
    return true;
}

} // namespace plat::bus
