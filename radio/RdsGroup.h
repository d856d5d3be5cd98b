// One RDS group as the tuner hands it over (MCU status 150): blocks A-D and an error word, each
// 16 bits, high byte first on the wire. The bit layout is the RDS standard's (IEC 62106); the
// radio decodes with these helpers and the simulated tuner encodes with them (RdsStationGroup).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// What a station puts on air over RDS at one moment.
struct RdsStationContent {
    WORD pi = 0;
    std::string ps;
    int pty = 0;
    bool tp = false;
    bool ta = false;       // a traffic announcement now
    std::vector<DWORD> af; // Hz
    bool hasText = false;  // a radio text is on air
    std::string text;
    bool textB = false; // the text A/B flag, which changes with each new text
};

// Group number n of the station (no errors).
inline RdsGroupBlocks RdsStationGroup(const RdsStationContent& s, unsigned long long n) {
    RdsGroupBlocks g{};
    g.wA = s.pi;
    // Eight groups a cycle: 0A, 2A, 0A, 2A ... so the PS is whole every eight groups and a text
    // of 64 characters every 64.
    const unsigned long long cycle = n / 2;
    if (n % 2 == 0 || !s.hasText) {
        const int seg = int(cycle % 4);
        g.wB = RdsBlockB(RDS_GROUP_0A, s.tp, s.pty, (s.ta ? 0x10 : 0) | 0x08 | seg);
        // AF method A: the count first, then two codes a group.
        std::vector<int> codes{RDS_AF_COUNT_BASE + int(s.af.size())};
        for (DWORD hz : s.af)
            codes.push_back(RdsAfCode(hz));
        if (codes.size() % 2) codes.push_back(RDS_AF_FILLER);
        const size_t pair = size_t(cycle % (codes.size() / 2));
        g.wC = s.af.empty() ? WORD(RDS_AF_FILLER << 8 | RDS_AF_FILLER)
                            : WORD(codes[2 * pair] << 8 | codes[2 * pair + 1]);
        char ps[8];
        for (int i = 0; i < 8; ++i)
            ps[i] = i < int(s.ps.size()) ? s.ps[size_t(i)] : ' ';
        g.wD = WORD(BYTE(ps[2 * seg]) << 8 | BYTE(ps[2 * seg + 1]));
        return g;
    }
    std::string text = s.text;
    if (text.size() < 64) text += '\r'; // the end of a shorter text
    text.resize(((text.size() + 3) / 4) * 4, ' ');
    const int segments = int(text.size() / 4);
    const int seg = int(cycle % segments);
    g.wB = RdsBlockB(RDS_GROUP_2A, s.tp, s.pty, (s.textB ? 0x10 : 0) | seg);
    g.wC = WORD(BYTE(text[size_t(4 * seg)]) << 8 | BYTE(text[size_t(4 * seg + 1)]));
    g.wD = WORD(BYTE(text[size_t(4 * seg + 2)]) << 8 | BYTE(text[size_t(4 * seg + 3)]));
    return g;
}
