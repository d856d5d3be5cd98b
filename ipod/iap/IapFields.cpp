/*
 * Reads numbers and text from a message at a byte offset counted from its lingo byte, and appends
 * numbers to outgoing payloads high byte first.
 */
#include "ipod/iap/IapFields.h"

#include <algorithm>
#include <string_view>

#include "platform/Text.h"

bool IapReadU8(const IapMessage& m, size_t at, uint8_t* value) {
    if (at >= m.Data().size()) return false;
    *value = m.Data()[at];
    return true;
}

bool IapReadU16(const IapMessage& m, size_t at, uint16_t* value) {
    const auto& d = m.Data();
    // Two tests, so that the subtraction cannot wrap. In 5 bytes of data, offset 3 leaves 2 and
    // passes, while offset 4 leaves 1 and fails.
    if (at > d.size() || d.size() - at < 2) return false;
    *value = uint16_t(d[at] << 8 | d[at + 1]);
    return true;
}

bool IapReadU32(const IapMessage& m, size_t at, uint32_t* value) {
    const auto& d = m.Data();
    if (at > d.size() || d.size() - at < 4) return false;
    *value = uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
    return true;
}

std::u16string IapReadText(const IapMessage& m, size_t at) {
    const auto& d = m.Data();
    if (at >= d.size()) return {};
    const auto begin = d.begin() + long(at);
    // Without a zero byte the search returns d.end(), and the text runs to the end.
    const auto end = std::find(begin, d.end(), uint8_t(0));
    return plat::FromUtf8(
        std::string_view(reinterpret_cast<const char*>(d.data()) + at, size_t(end - begin)));
}

void IapPutU16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(uint8_t(x >> 8));
    v->push_back(uint8_t(x));
}

void IapPutU32(std::vector<uint8_t>* v, uint32_t x) {
    // Shifts by 24, 16, 8 and 0, so 0x419 becomes 00 00 04 19.
    for (int s = 24; s >= 0; s -= 8)
        v->push_back(uint8_t(x >> s));
}
