// A scripted media engine behind the engine interfaces: each file path has a script (opens or
// not, audio/video information, codec text, size, duration, how playback behaves), playback
// runs on the platform clock, events are posted as the real engine posts them, and every object
// made is counted so a test sees what was not released.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/engine/CSRMedia.h"
#include "platform/Windows.h"

namespace fake {

enum class Playback { Normal, NoState, Frozen };

struct FileScript {
    bool parses = true, opens = true, audio = true, video = false;
    std::u16string codec = u"h264";
    int width = 1280, height = 720;
    LONG durationMs = 10000;
    Playback playback = Playback::Normal;
    LONG frozenAtMs = 1000;
    std::map<std::u16string, std::u16string> tag; // empty: no tag information
    int coverBytes = 0;
    DWORD openDelayMs = 0; // the player's Open takes this long (platform clock)
};

struct Engine {
    std::mutex lock;
    std::map<std::u16string, FileScript> files;
    int createFailures = 0; // CSRCreateMedia fails this many more times
    int creations = 0;
    int liveObjects = 0; // players, parsers, infos not yet released
    int freedEvents = 0, postedEvents = 0;
    int plays = 0, pauses = 0, opens = 0;
    std::vector<LONG> seeks;
    std::vector<DWORD> volumes;
    std::u16string lastOpened;
    // What the players were asked, in order ("open PATH", "play", "pause", "seek MS"); the tests'
    // UI window adds the duck requests ("mute W L") so their order around the calls shows.
    std::vector<std::string> journal;
};
void Journal(const std::string& entry);

// The engine the entry below serves (one per test).
Engine& Current();
void Reset();
HRESULT CreateMedia(ICMMedia** root);
// The most recent player made (null after its release).
ICMPlayer* LastPlayer();

} // namespace fake
