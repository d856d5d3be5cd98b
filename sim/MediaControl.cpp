/*
 * Turns the words of a media command into at most one request to the media controller and writes
 * the answer into the reply. Help, state and video size are answered first. What remains is
 * reduced to a command number and a parameter, and both are checked together before anything is
 * posted. A controller that does not answer gives CTL_FAILED, and words that fit no form give the
 * usage text with CTL_USAGE.
 */
#include "sim/MediaControl.h"

#include "media/MediaRemote.h"
#include "sim/ControlServer.h"

namespace sim {

namespace {

const char kUsage[] =
    "usage: media [state] | media select usb|usb2|card | media play|pause|next|prev|stop |\n"
    "       media video normal|full (the video window's size)\n";
const char kNoAnswer[] = "the media controller does not answer\n";

} // namespace

int RunMediaCommand(const std::vector<std::string>& args, std::string* reply) {
    if (!args.empty() && args[0] == "--help") {
        *reply = kUsage;
        return CTL_OK;
    }
    if (args.empty() || args[0] == "state") {
        std::string state;
        if (!DescribeMediaController(&state)) {
            *reply = "no media controller, or it does not answer\n";
            return CTL_FAILED;
        }
        *reply = state;
        return CTL_OK;
    }
    if (args[0] == "video" && args.size() == 2 && (args[1] == "normal" || args[1] == "full")) {
        if (!PostMediaVideoSize(args[1] == "full")) {
            *reply = kNoAnswer;
            return CTL_FAILED;
        }
        *reply = "ok\n";
        return CTL_OK;
    }
    int command = 0;
    long param = 0;
    const std::string& a = args[0];
    if (a == "select" && args.size() == 2) {
        command = 2;
        // Zero marks an unknown device: "select usb2" yields 14, while "select disk" yields 0 and
        // is refused below.
        param = args[1] == "usb" ? 8 : args[1] == "usb2" ? 14 : args[1] == "card" ? 9 : 0;
    } else if (args.size() == 1) {
        command = 4;
        // Stop is already 0, so an unknown word needs -1 to be told apart.
        param = a == "stop" ? 0 : a == "play" ? 1 : a == "pause" ? 2 : a == "next" ? 3 : a == "prev" ? 4 : -1;
    }
    if (command == 0 || param < 0 || (command == 2 && param == 0)) {
        *reply = kUsage;
        return CTL_USAGE;
    }
    if (!PostMediaControllerCommand(command, param)) {
        *reply = kNoAnswer;
        return CTL_FAILED;
    }
    *reply = "ok\n";
    return CTL_OK;
}

} // namespace sim
