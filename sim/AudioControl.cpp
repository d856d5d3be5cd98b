/*
 * Answers the control command with a description of the current codec view; arguments give a usage
 * error, and a codec that does not exist yet gives a failure.
 */
#include "sim/AudioControl.h"

#include "devices/audio/AudioCodec.h"
#include "sim/ControlServer.h"

namespace sim {

int RunAudioCommand(const std::vector<std::string>& args, std::string* reply) {
    if (!args.empty()) {
        *reply = "usage: audio   (the codec's owner source, stack, volumes, ducking and mute)\n";
        return CTL_USAGE;
    }
    AudioCodecView view;
    if (!GetAudioCodecView(&view)) {
        *reply = "no audio codec yet\n";
        return CTL_FAILED;
    }
    *reply = DescribeAudioCodecView(view);
    return CTL_OK;
}

} // namespace sim
