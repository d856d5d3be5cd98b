/*
 * Brings the files made by the build into the unit's file system, in two stages around the opening
 * of the unit. Before it, every row of one table is registered as a default copy, and the time
 * zone text from the program's resources is registered as a registry part. After it, the rows
 * marked as programs are compared byte for byte with the unit's copies and rewritten where they
 * differ. Both stages join the same source folder with the path in the row, so a file is described
 * in one place.
 */
#include "core/UnitFiles.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/Unit.h"

#ifndef MIREVO_UNIT_DEFAULTS_DIR
// A relative path, so unless the build defines another one it is looked up from the current
// working directory.
#define MIREVO_UNIT_DEFAULTS_DIR "unit-defaults"
#endif

// The table is built on the first call and the same object is returned from then on, so references
// into it stay valid. Rows without a third value keep program false and are only registered as
// defaults.
const std::vector<BuiltInUnitFile>& BuiltInUnitFiles() {
    static const std::vector<BuiltInUnitFile> files = {
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn",
         "ResidentFlash/MirevoUI/Skins/skin_mirevo.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_vol.skn", "ResidentFlash/MirevoUI/Skins/skin_vol.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\Skin_phone.skn", "ResidentFlash/MirevoUI/Skins/Skin_phone.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_media.skn", "ResidentFlash/MirevoUI/Skins/skin_media.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\Skin_drop.skn", "ResidentFlash/MirevoUI/Skins/Skin_drop.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_topbanner.skn",
         "ResidentFlash/MirevoUI/Skins/skin_topbanner.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Ring\\Ring.wav", "ResidentFlash/MirevoUI/Ring/Ring.wav"},
        {u"\\ResidentFlash\\Media\\navi_guidance.wav", "ResidentFlash/Media/navi_guidance.wav"},
        {u"\\ResidentFlash\\Media\\navi_guidance2.wav", "ResidentFlash/Media/navi_guidance2.wav"},
        {u"\\ResidentFlash\\Media\\navi_guidance3.wav", "ResidentFlash/Media/navi_guidance3.wav"},
        {u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg",
         "ResidentFlash/MirevoUI/Car logo/IMAGES/logo.jpg"},
        {u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg",
         "ResidentFlash/MirevoUI/Car logo/IMAGES/logo2.jpg"},
        {u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\MIREVO.jpg",
         "ResidentFlash/MirevoUI/background/IMAGES/MIREVO.jpg"},
        // The virtual unit's Bluetooth stack library.
        {u"\\ResidentFlash\\BT\\aud2_sdk.so", "ResidentFlash/BT/aud2_sdk.so", true},
        // The virtual unit's CarPlay library.
        {u"\\Windows\\CarplayAPI.so", "Windows/CarplayAPI.so", true},
        // The virtual unit's Android Auto library.
        {u"\\Windows\\AndroidAutoAPI.so", "Windows/AndroidAutoAPI.so", true},
        // The virtual unit's mirroring client programs.
        {u"\\ResidentFlash\\Velsor\\HMI\\VelsorClient", "ResidentFlash/Velsor/HMI/VelsorClient", true},
        {u"\\ResidentFlash\\ferrimo\\Ferrimo", "ResidentFlash/ferrimo/Ferrimo", true},
        {u"\\ResidentFlash\\NubRel\\NubRelClientApp", "ResidentFlash/NubRel/NubRelClientApp", true},
    };
    return files;
}

std::string BuiltInUnitFilesDir() {
    // An installed program can point at its data elsewhere.
    const char* env = std::getenv("MIREVO_UNIT_DEFAULTS");
    // A variable that is set but empty counts as not set; otherwise the joined paths would start
    // at the root of the host's file system.
    return env && *env ? env : MIREVO_UNIT_DEFAULTS_DIR;
}

void RegisterBuiltInUnitFiles() {
    // Only the two paths are handed over; whether the source file exists is not checked at this
    // point.
    const std::string dir = BuiltInUnitFilesDir();
    for (const BuiltInUnitFile& f : BuiltInUnitFiles())
        plat::RegisterUnitDefaultCopy(f.unitPath, dir + "/" + f.builtPath);
}

bool RegisterBuiltInRegistryParts() {
    constexpr int kTimeZonesPart = 205;
    HRSRC res = FindResource(nullptr, MAKEINTRESOURCE(kTimeZonesPart), u"TXT");
    // Each step runs only if the one before it succeeded, so a missing resource ends as a null
    // text and a size of 0, and the single test below covers every failure.
    HGLOBAL mem = res ? LoadResource(nullptr, res) : nullptr;
    const char* text = mem ? static_cast<const char*>(LockResource(mem)) : nullptr;
    const DWORD size = res ? SizeofResource(nullptr, res) : 0;
    if (!text || !size) {
        DebugPrintf(u"ERR:[RegisterBuiltInRegistryParts]: no Time Zones part (TXT %d)\r\n", kTimeZonesPart);
        return false;
    }
    // Resource data has no terminating zero to rely on, so the string is built with the explicit
    // size.
    return plat::RegisterRegistryPart("Time Zones", plat::FromUtf8(std::string(text, size)));
}

namespace {

// Appends to out, so callers pass an empty string. A read error returns false and may leave part
// of the file in out; the content counts only when the result is true.
bool ReadHostFile(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

} // namespace

int RefreshUnitProgramFile(const char16_t* unitPath, const std::string& hostSource, const char16_t* who) {
    std::string built, held;
    // An empty source is refused like an unreadable one, so that a broken build output does not
    // replace a working copy on the unit.
    if (hostSource.empty() || !ReadHostFile(hostSource, &built) || built.empty()) {
        DebugPrintf(u"ERR:[%s]: cannot read %S\r\n", who, hostSource.c_str());
        return -1;
    }
    std::string host;
    // Only a full match stops here. A path that cannot be mapped or a copy that cannot be read
    // falls through to the write, just like different bytes.
    if (plat::MapUnitPath(unitPath, &host) && ReadHostFile(host, &held) && held == built) return 0;
    // The folder of a unit that never had the file.
    std::u16string dir(unitPath);
    // The search starts at 1 to skip the leading backslash, and the file name itself is never made
    // a folder. \ResidentFlash\BT\aud2_sdk.so creates \ResidentFlash, then \ResidentFlash\BT.
    // Results are ignored because the folders usually exist; if one is really missing, the write
    // below fails and is logged.
    for (size_t at = dir.find(u'\\', 1); at != std::u16string::npos; at = dir.find(u'\\', at + 1))
        CreateDirectory(dir.substr(0, at).c_str(), nullptr);
    if (!plat::WriteUnitFileAtomically(unitPath, built.data(), built.size())) {
        DebugPrintf(u"ERR:[%s]: %s not written, error %u\r\n", who, unitPath,
                    static_cast<unsigned>(GetLastError()));
        return -1;
    }
    DebugPrintf(u"MSG:[%s]: %s refreshed\r\n", who, unitPath);
    return 1;
}

int RefreshBuiltInProgramFiles() {
    const std::string dir = BuiltInUnitFilesDir();
    int replaced = 0;
    for (const BuiltInUnitFile& f : BuiltInUnitFiles()) {
        if (!f.program) continue;
        const std::string built = dir + "/" + f.builtPath;
        if (access(built.c_str(), R_OK) != 0) continue; // not built here
        const int r = RefreshUnitProgramFile(f.unitPath, built, u"RefreshBuiltInProgramFiles");
        // A failed file is already logged and does not stop the loop, so the others are still
        // refreshed; it is just not counted.
        if (r > 0) ++replaced;
        // A program the build made runnable stays runnable on the unit (its owner only).
        std::string host;
        // A result of 0 is included, so a copy with the right bytes but without the execute
        // permission is put right as well.
        if (r >= 0 && access(built.c_str(), X_OK) == 0 && plat::MapUnitPath(f.unitPath, &host))
            chmod(host.c_str(), 0700);
    }
    return replaced;
}
