// "unitctl radio ...": the simulated tuner's state and stations.
#pragma once

#include <string>
#include <vector>

namespace sim {

class TunerSimulator;

// radio                    the tuner's state
// radio stations FILE      load a station table (host path; see sim/mcu/TunerStations.h)
// radio stations default   back to the built-in table
// radio ber PERCENT        RDS block error rate 0..100
int RunRadioCommand(TunerSimulator& tuner, const std::vector<std::string>& args, std::string* reply);

// The station table the unit's tuner starts with: <unit>/state/tuner-stations.txt, written from
// the built-in table when missing. False (logged) when the file does not parse.
bool LoadUnitTunerStations(TunerSimulator& tuner);

} // namespace sim
