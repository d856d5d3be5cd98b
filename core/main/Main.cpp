// Linux entry of the program: reads the options, prepares the unit, then runs the unit's entry.
#include "core/WinMain.h"
#include "platform/Windows.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    DebugPrintf(u"MSG:[main]: MirevoUI starting\r\n");
    static WCHAR cmdLine[] = u"";
    return WinMain(nullptr, nullptr, cmdLine, SW_SHOW);
}
