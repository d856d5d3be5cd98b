// Built-in files of a fresh unit that the build makes: the default skin and the smart bars'
// skins, the ring tone, the guidance test sounds, the start-up logos and the default wallpaper.
#pragma once

#include <string>
#include <vector>

struct BuiltInUnitFile {
    const char16_t* unitPath;  // where the program looks for it
    const char* builtPath;     // below the build's unit-defaults folder
    bool program = false;      // a library of the unit's system: replaced whenever the build's differs
};

const std::vector<BuiltInUnitFile>& BuiltInUnitFiles();
// Folder the build wrote them to.
std::string BuiltInUnitFilesDir();
// Registers each as a default of the unit directory; call before plat::OpenUnit.
void RegisterBuiltInUnitFiles();
// The unit system's built-in registry parts (HKLM "Time Zones", TXT 205): registered beneath the
// unit's registry file; call before plat::OpenUnit. False when the part is missing or damaged.
bool RegisterBuiltInRegistryParts();
// After plat::OpenUnit: the unit's copies of the program files are brought in step with the build
// (a unit's own files are never overwritten, so a rebuilt library reaches an existing unit only
// this way). Returns the number of files replaced.
int RefreshBuiltInProgramFiles();
// Brings one unit file in step with a host file: written beside it and renamed over it when the
// bytes differ (a copy already loaded keeps its own bytes, and no moment leaves none). 1 when
// replaced, 0 when already the same, -1 when the host file is unreadable or empty or the write
// failed (logged under who).
int RefreshUnitProgramFile(const char16_t* unitPath, const std::string& hostSource, const char16_t* who);

