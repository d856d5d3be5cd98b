// Built-in files of a fresh unit that the build makes: the default skin and the smart bars'
// skins, the ring tone, the guidance test sounds, the start-up logos and the default wallpaper.
#pragma once

#include <string>
#include <vector>

struct BuiltInUnitFile {
    const char16_t* unitPath;  // where the program looks for it
    const char* builtPath;     // below the build's unit-defaults folder
};

const std::vector<BuiltInUnitFile>& BuiltInUnitFiles();
// Folder the build wrote them to.
std::string BuiltInUnitFilesDir();
// Registers each as a default of the unit directory; call before plat::OpenUnit.
void RegisterBuiltInUnitFiles();

