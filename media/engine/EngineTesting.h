// Test-only entries of the engine library (fetched with GetProcAddress by name):
//   CSRMediaSetFaults(list): the fault switches, a comma-separated list, the same names as the
//   environment variable MIREVO_MEDIA_FAULTS (read at CSRCreateMedia):
//     create       CSRCreateMedia fails
//     open         ICMPlayer::Open fails
//     nostate      Play is accepted but nothing starts: no state event, the position stays 0
//     frozen       playback stalls 1 s into the file: the position stops, the state stays playing
//     height1088   the video information gives the height 1088
//     nocodec      the video information has no codec text
//     slowwait     the parser never finishes: Wait runs into its 10 s bound
//     slowopen=MS  the first ICMPlayer::Open of the process takes MS more (platform clock; 20000)
//   CSRMediaGetStats(player, stats): what a player has done so far.
#pragma once

#include <cstdint>

struct ICMPlayer;

struct CSRMediaStats {
    uint64_t audioFrames;   // sample frames given to the sound output
    uint64_t audibleFrames; // of those, frames with a sample above 1/64 of full scale
    uint64_t videoFrames;   // pictures converted and drawn into the owner
    int videoWidth;         // size of the last picture drawn (the owner's client area)
    int videoHeight;
    int sinkKind; // 1 ALSA device, 2 the clock-paced sink (no sound device)
};

extern "C" {
using PFN_CSRMediaSetFaults = int (*)(const char* list);
using PFN_CSRMediaGetStats = int (*)(ICMPlayer* player, CSRMediaStats* stats);
}
