/*
 * Gives the simulated tuner its station table and carries out the "radio" command on it. Both
 * functions change only the TunerSimulator passed in, so a table or error rate set by command acts
 * on the same tuner the loader filled. LoadUnitTunerStations prefers the unit's state file and
 * falls back to the built-in text when there is no state path. RunRadioCommand picks a branch by
 * the first word and the argument count, fills *reply on each path and returns a CTL_ status.
 */
#include "sim/mcu/TunerControl.h"

#include <cstdlib>
#include <fstream>

#include "platform/Log.h"
#include "platform/Unit.h"
#include "sim/ControlServer.h"
#include "sim/mcu/Tuner.h"

namespace sim {
namespace {

const char* kUsage = "usage: radio | radio stations FILE|default | radio ber PERCENT\n";
constexpr char kStationsFile[] = "tuner-stations.txt";

} // namespace

bool LoadUnitTunerStations(TunerSimulator& tuner) {
    const std::string path = plat::UnitStatePath(kStationsFile);
    if (path.empty()) {
        std::vector<TunerStation> stations;
        std::string error;
        ParseTunerStations(DefaultTunerStationsText(), &stations, &error);
        tuner.SetStations(std::move(stations));
        return true;
    }
    {
        std::ifstream probe(path);
        // A file that opens is left alone, so edits to it survive. The temporary stream closes at
        // the end of this statement, which puts the text on disk before LoadStations reads it.
        if (!probe) std::ofstream(path, std::ios::binary) << DefaultTunerStationsText();
    }
    std::string error;
    if (!tuner.LoadStations(path, &error)) {
        DebugPrintfA("ERR:[sim]: tuner stations %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

int RunRadioCommand(TunerSimulator& tuner, const std::vector<std::string>& a, std::string* reply) {
    if (a.empty()) {
        *reply = tuner.Describe();
        return CTL_OK;
    }
    if (a[0] == "stations" && a.size() == 2) {
        if (a[1] == "default") {
            std::vector<TunerStation> stations;
            std::string error;
            ParseTunerStations(DefaultTunerStationsText(), &stations, &error);
            tuner.SetStations(std::move(stations));
            *reply = "built-in stations\n";
            return CTL_OK;
        }
        std::string error;
        if (!tuner.LoadStations(a[1], &error)) {
            *reply = error + "\n";
            return CTL_FAILED;
        }
        *reply = "stations loaded from " + a[1] + "\n";
        return CTL_OK;
    }
    if (a[0] == "ber" && a.size() == 2) {
        char* end = nullptr;
        long v = std::strtol(a[1].c_str(), &end, 10);
        // strtol turns "" into 0 without complaint, hence the separate empty check; *end catches
        // trailing text such as "5x". Overflow clamps to the limits of long and so fails the range
        // test.
        if (a[1].empty() || *end || v < 0 || v > 100) {
            *reply = "ber takes 0..100\n";
            return CTL_USAGE;
        }
        tuner.SetBlockErrorRate(int(v));
        *reply = "RDS block error rate " + a[1] + "%\n";
        return CTL_OK;
    }
    *reply = kUsage;
    return CTL_USAGE;
}

} // namespace sim
