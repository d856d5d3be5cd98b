#include "core/UnitFiles.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"

#ifndef MIREVO_UNIT_DEFAULTS_DIR
#define MIREVO_UNIT_DEFAULTS_DIR "unit-defaults"
#endif

const std::vector<BuiltInUnitFile>& BuiltInUnitFiles() {
    static const std::vector<BuiltInUnitFile> files = {
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn", "ResidentFlash/MirevoUI/Skins/skin_mirevo.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_vol.skn", "ResidentFlash/MirevoUI/Skins/skin_vol.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\Skin_phone.skn", "ResidentFlash/MirevoUI/Skins/Skin_phone.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_media.skn", "ResidentFlash/MirevoUI/Skins/skin_media.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\Skin_drop.skn", "ResidentFlash/MirevoUI/Skins/Skin_drop.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\skin_topbanner.skn", "ResidentFlash/MirevoUI/Skins/skin_topbanner.skn"},
        {u"\\ResidentFlash\\MirevoUI\\Ring\\Ring.wav", "ResidentFlash/MirevoUI/Ring/Ring.wav"},
        {u"\\ResidentFlash\\Media\\navi_guidance.wav", "ResidentFlash/Media/navi_guidance.wav"},
        {u"\\ResidentFlash\\Media\\navi_guidance2.wav", "ResidentFlash/Media/navi_guidance2.wav"},
        {u"\\ResidentFlash\\Media\\navi_guidance3.wav", "ResidentFlash/Media/navi_guidance3.wav"},
        {u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg", "ResidentFlash/MirevoUI/Car logo/IMAGES/logo.jpg"},
        {u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg", "ResidentFlash/MirevoUI/Car logo/IMAGES/logo2.jpg"},
        {u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\MIREVO.jpg", "ResidentFlash/MirevoUI/background/IMAGES/MIREVO.jpg"},
        // The virtual unit's Bluetooth stack library.
        {u"\\ResidentFlash\\BT\\aud2_sdk.so", "ResidentFlash/BT/aud2_sdk.so", true},
    };
    return files;
}

std::string BuiltInUnitFilesDir() {
    // An installed program can point at its data elsewhere.
    const char* env = std::getenv("MIREVO_UNIT_DEFAULTS");
    return env && *env ? env : MIREVO_UNIT_DEFAULTS_DIR;
}

void RegisterBuiltInUnitFiles() {
    const std::string dir = BuiltInUnitFilesDir();
    for (const BuiltInUnitFile& f : BuiltInUnitFiles()) plat::RegisterUnitDefaultCopy(f.unitPath, dir + "/" + f.builtPath);
}


namespace {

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

int RefreshBuiltInProgramFiles() {
    const std::string dir = BuiltInUnitFilesDir();
    int replaced = 0;
    for (const BuiltInUnitFile& f : BuiltInUnitFiles()) {
        if (!f.program) continue;
        std::string built, held;
        if (!ReadHostFile(dir + "/" + f.builtPath, &built) || built.empty()) continue; // not built here
        std::string host;
        if (plat::MapUnitPath(f.unitPath, &host) && ReadHostFile(host, &held) && held == built) continue;
        if (plat::WriteUnitFileAtomically(f.unitPath, built.data(), built.size())) {
            DebugPrintf(u"MSG:[RefreshBuiltInProgramFiles]: %s refreshed\r\n", f.unitPath);
            ++replaced;
        } else {
            DebugPrintf(u"ERR:[RefreshBuiltInProgramFiles]: %s not written, error %u\r\n", f.unitPath,
                        static_cast<unsigned>(GetLastError()));
        }
    }
    return replaced;
}
