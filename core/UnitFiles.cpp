#include "core/UnitFiles.h"

#include <cstdlib>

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

