// Bounded reads of message fields: every read stays inside the message, numbers are big-endian,
// texts are UTF-8 and end at their zero byte or at the end of the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipod/iap/IapMessage.h"

// False (value untouched) when the field does not fit in the message's data.
bool IapReadU8(const IapMessage& m, size_t at, uint8_t* value);
bool IapReadU16(const IapMessage& m, size_t at, uint16_t* value);
bool IapReadU32(const IapMessage& m, size_t at, uint32_t* value);
// The text from data offset at: up to its zero byte, or to the end of the message when the
// terminator is missing; broken UTF-8 sequences become U+FFFD. Empty past the end.
std::u16string IapReadText(const IapMessage& m, size_t at);
// The offset where a command's payload starts in a message's data (after lingo and command).
inline size_t IapPayloadOffset(const IapMessage& m) {
    return 1 + size_t(IapPacket::CommandWidth(m.Lingo()));
}

void IapPutU16(std::vector<uint8_t>* v, uint16_t x);
void IapPutU32(std::vector<uint8_t>* v, uint32_t x);
