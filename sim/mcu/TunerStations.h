// The simulated tuner's stations: what is on air where, read from a small text file.
//
//   # band  frequency   key=value ...
//   FM      98.50       level=45 pi=D313 ps="POP 3" pty=10 tp=1 ta=30000,90000 af=97.30,99.40
//                       rt="First text|Second text" rtperiod=20000 stereo=1
//   AM      1602        level=55
//
// FM frequencies are in MHz, AM in kHz. level is the signal level the tuner reports (FM seek
// stops at 18..28, AM at 40..50); ta=ON,OFF repeats a traffic announcement of ON ms every
// ON+OFF ms; rt texts separated by '|' take turns every rtperiod ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace sim {

struct TunerStation {
    int band = 0; // 0 FM, 1 AM
    DWORD hz = 0;
    int level = 40;
    WORD pi = 0; // 0: no RDS
    std::string ps;
    int pty = 0;
    bool tp = false;
    DWORD taOnMs = 0; // 0: never an announcement
    DWORD taOffMs = 0;
    std::vector<DWORD> af; // Hz
    std::vector<std::string> rt;
    DWORD rtPeriodMs = 20000;
    bool stereo = true;
};

// False with a message naming the line when the text is malformed (nothing is returned then).
bool ParseTunerStations(const std::string& text, std::vector<TunerStation>* out, std::string* error);
// The table a fresh unit starts with: a dozen FM and AM stations, some with RDS, AF and TA.
const char* DefaultTunerStationsText();

} // namespace sim
