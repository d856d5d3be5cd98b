// One RDS group as the tuner hands it over (MCU status 150): blocks A-D and an error word, each
// 16 bits, high byte first on the wire. The bit layout is the RDS standard's (IEC 62106); the
// radio decodes with these helpers and the simulated tuner encodes with them.
#pragma once

#include <cstdint>

#include "platform/Types.h"

#define RDS_GROUP_WIRE_SIZE 10

struct RdsGroupBlocks {
    WORD wA;
    WORD wB;
    WORD wC;
    WORD wD;
    WORD wErrors; // two bits per block, A in bits 15-14 ... D in bits 9-8; non-zero = damaged
};

constexpr WORD RDS_ERR_A = 0xC000;
constexpr WORD RDS_ERR_B = 0x3000;
constexpr WORD RDS_ERR_C = 0x0C00;
constexpr WORD RDS_ERR_D = 0x0300;

// Group type code: block B bits 15-11 (type << 1 | version B): 0 = 0A, 1 = 0B, 4 = 2A, 5 = 2B.
constexpr int RdsGroupType(WORD b) {
    return b >> 11;
}
constexpr int RDS_GROUP_0A = 0;
constexpr int RDS_GROUP_0B = 1;
constexpr int RDS_GROUP_2A = 4;
constexpr int RDS_GROUP_2B = 5;
constexpr int RDS_GROUP_14A = 28;

constexpr bool RdsTP(WORD b) {
    return (b >> 10) & 1;
}
constexpr int RdsPTY(WORD b) {
    return (b >> 5) & 0x1F;
}
// Group 0: TA flag; group 2: the text A/B flag.
constexpr bool RdsBit4(WORD b) {
    return (b >> 4) & 1;
}

// Block B of a group: the type code, TP, PTY and the low five bits of the group's own.
constexpr WORD RdsBlockB(int groupType, bool tp, int pty, int low5) {
    return WORD((groupType & 0x1F) << 11 | (tp ? 1 : 0) << 10 | (pty & 0x1F) << 5 | (low5 & 0x1F));
}

// AF method A codes: 1..204 are 87.6..107.9 MHz, 224 + n announces n frequencies, 205 fills,
// 250 says the next byte is an LF/MF frequency (1..135), not an FM one.
constexpr int RDS_AF_FILLER = 205;
constexpr int RDS_AF_LFMF_FOLLOWS = 250;
constexpr int RDS_AF_COUNT_BASE = 224;
constexpr int RdsAfCode(DWORD hz) {
    return (hz >= 87600000 && hz <= 107900000) ? int((hz - 87500000) / 100000) : 0;
}
constexpr DWORD RdsAfHz(int code) {
    return 87500000u + DWORD(code) * 100000u;
}

inline void RdsPutGroup(const RdsGroupBlocks& g, BYTE out[RDS_GROUP_WIRE_SIZE]) {
    const WORD w[5] = {g.wA, g.wB, g.wC, g.wD, g.wErrors};
    for (int i = 0; i < 5; ++i) {
        out[2 * i] = BYTE(w[i] >> 8);
        out[2 * i + 1] = BYTE(w[i]);
    }
}

inline RdsGroupBlocks RdsGetGroup(const BYTE in[RDS_GROUP_WIRE_SIZE]) {
    auto w = [in](int i) { return WORD(in[2 * i] << 8 | in[2 * i + 1]); };
    return RdsGroupBlocks{w(0), w(1), w(2), w(3), w(4)};
}
