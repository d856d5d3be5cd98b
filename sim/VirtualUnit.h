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
    // The MCU simulator's power cuts and resets end this process (sim/UnitPower.h): the program
    // sets it; tests that run the unit inside themselves leave it off.
    bool powerCycle = false;
};

// Starts what the options ask for; false when a part could not start (it is logged, the rest
// still runs). A second call starts only what is not running. StopVirtualUnit undoes it; it also
// runs at exit.
bool StartVirtualUnit(const std::string& unitDir, const VirtualUnitOptions& options);
void StopVirtualUnit();

// The running parts, null when not running. Other simulators add their unitctl commands with
// VirtualUnitControl()->RegisterCommand(...).
McuSimulator* VirtualUnitMcu();
class CRearCamera;
CRearCamera* VirtualUnitCamera();
ControlServer* VirtualUnitControl();

} // namespace sim
