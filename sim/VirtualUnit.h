// The virtual unit inside the program: the MCU simulator on a pseudo-terminal bound to "COM3:",
// and the unitctl control socket.
#pragma once

#include <string>

namespace sim {

class ControlServer;
class McuSimulator;

struct VirtualUnitOptions {
    // --com3 PATH: "COM3:" opens this tty (a real MCU) and no MCU simulator runs.
    std::string com3Path;
    bool controlSocket = true;
};

// Starts what the options ask for; false when a part could not start (it is logged, the rest
// still runs). Safe to call once; StopVirtualUnit undoes it.
bool StartVirtualUnit(const std::string& unitDir, const VirtualUnitOptions& options);
// Reads --unit DIR (default ./unit) and --com3 PATH from the command line, then starts the unit
// and stops it again at exit.
bool StartVirtualUnitFromArgs(int argc, char** argv);
void StopVirtualUnit();

// The running parts, null when not running. Other simulators add their unitctl commands with
// VirtualUnitControl()->RegisterCommand(...).
McuSimulator* VirtualUnitMcu();
ControlServer* VirtualUnitControl();

} // namespace sim
