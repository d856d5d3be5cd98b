// The sound-file player: PlaySound of a PCM .wav file (or one in memory) on the wave mapper
// (platform/Wave.h), synchronously or in the background. One sound plays at a time: a new one
// stops the one before; PlaySound(nullptr, ...) stops it.
#pragma once

#include <string>

#include "platform/Types.h"
#include "platform/Wave.h"

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_FILENAME 0x00020000

// FALSE (with a log line) when the file cannot be read or is no PCM wave, when no device opens,
// or with SND_NOSTOP while a sound plays. SND_LOOP needs SND_ASYNC. With SND_MEMORY pszSound
// points at the file's bytes, which must stay valid while the sound plays.
BOOL PlaySound(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);

namespace plat {
// A parsed PCM wave file: the format and the place of its samples in the bytes given.
struct WaveFile {
    WAVEFORMATEX format{};
    size_t dataOffset = 0;
    size_t dataSize = 0;
};
// Reads the RIFF chunks within size bytes; false with the reason in *why when they are no PCM wave.
bool ParseWaveFile(const BYTE* bytes, size_t size, WaveFile* out, std::string* why);
// Is a sound of PlaySound playing now?
bool IsSoundPlaying();
} // namespace plat
