// The program's command line: --unit DIR (default ./unit), --screen WxH (default 800x480),
// --com3 PATH (a real serial port for "COM3:" instead of the MCU simulator's pseudo-terminal),
// --screenshots DIR[,SECONDS] (a PNG of the program's window every SECONDS, default 5).
#pragma once

#include <string>

namespace plat {

struct ProgramOptions {
    std::string unitDir = "./unit";
    int screenWidth = 800;
    int screenHeight = 480;
    std::string com3; // empty: the simulator's pseudo-terminal
    std::string screenshotDir; // empty: no screenshots
    int screenshotSeconds = 5;
    bool help = false;
};

// "--opt value" and "--opt=value" forms. False with a message for an unknown option, a missing
// value or a bad screen size.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions* out, std::string* error);
const char* ProgramUsage();
// "800x480" -> 800, 480 (each 1 to 16384).
bool ParseScreenSize(const std::string& text, int* width, int* height);
// "DIR" or "DIR,SECONDS" (1 to 3600; the part after the last comma is the period) -> dir, seconds.
// seconds is left alone without a period.
bool ParseScreenshotOption(const std::string& text, std::string* dir, int* seconds);

// The options the program runs with: main stores them once, before any other thread starts.
void SetProgramOptions(const ProgramOptions& options);
const ProgramOptions& GetProgramOptions();

} // namespace plat
