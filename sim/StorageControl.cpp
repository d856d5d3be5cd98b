/*
 * Plays the insertion and removal of storage volumes for the control server. RunStorageCommand
 * parses the words, finds the volume by its short name in kVolumes, sets up its state in the
 * platform layer and then announces the change to the windows. The presence of a volume is kept by
 * the platform layer, not here.
 */
#include "sim/StorageControl.h"

#include "platform/Unit.h"
#include "platform/Window.h"
#include "sim/ControlServer.h"

namespace sim {
namespace {

struct VolumeName {
    const char* shortName;
    const char16_t* volume;
    const char16_t* device; // the driver name the device-change broadcast carries
};
// One row ties together the word typed, the volume name the plat calls take and the device name
// for the broadcast; a new volume needs all three.
constexpr VolumeName kVolumes[] = {{"usb", u"USB Disk", u"DSK2:"},
                                   {"usb2", u"USB Disk2", u"DSK3:"},
                                   {"card", u"MEDIA CARD", u"DSK9:"},
                                   {"gps", u"GPS CARD", u"DSK8:"}};

// The result points into the static table, so it stays valid; nullptr means an unknown name.
const VolumeName* Find(const std::string& name) {
    for (const VolumeName& v : kVolumes)
        if (name == v.shortName) return &v;
    return nullptr;
}

std::string Usage() {
    return "usage: storage insert usb|usb2|card|gps [FOLDER] [--read-only] | storage remove "
           "usb|usb2|card|gps | "
           "storage list\n";
}

} // namespace

int RunStorageCommand(const std::vector<std::string>& given, std::string* reply) {
    // "--read-only": the stick's write-protect switch is on.
    std::vector<std::string> args;
    bool readOnly = false;
    for (const std::string& a : given) {
        if (a == "--read-only")
            readOnly = true;
        else
            args.push_back(a);
    }
    if (args.size() == 1 && args[0] == "list") {
        reply->clear();
        for (const VolumeName& v : kVolumes)
            *reply += std::string(v.shortName) + (!plat::IsVolumePresent(v.volume)   ? " removed\n"
                                                  : plat::IsVolumeReadOnly(v.volume) ? " inserted read-only\n"
                                                                                     : " inserted\n");
        return CTL_OK;
    }
    const bool insert = !args.empty() && args[0] == "insert";
    const bool remove = !args.empty() && args[0] == "remove";
    const VolumeName* v = args.size() >= 2 ? Find(args[1]) : nullptr;
    // An insert may carry a folder as third word, a removal may not, and the read-only switch goes
    // with an insert only.
    if ((!insert && !remove) || !v || args.size() > (insert ? 3u : 2u) || (readOnly && !insert)) {
        *reply = Usage();
        return CTL_USAGE;
    }
    // Equal values mean there is nothing to change: inserting what is present, or removing what is
    // absent.
    if (insert == plat::IsVolumePresent(v->volume)) {
        *reply = std::string(v->shortName) + (insert ? " is inserted already\n" : " is not inserted\n");
        return CTL_FAILED;
    }
    if (insert) {
        // Folder and write protection are set before the volume appears, so its first user already
        // sees them. Protection is set on each insert, also to false.
        plat::SetVolumeFolder(v->volume, args.size() == 3 ? args[2] : std::string());
        plat::SetVolumeReadOnly(v->volume, readOnly);
    }
    plat::SetVolumePresent(v->volume, insert);
    // Sent last, so a window that reacts by looking at the volume finds the new state.
    plat::BroadcastDeviceChange(insert, v->device);
    *reply = std::string(insert ? "inserted " : "removed ") + v->shortName + "\n";
    return CTL_OK;
}

} // namespace sim
