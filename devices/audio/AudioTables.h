// Start-up data of the DSPs: the AK7738 control-register table and RAM images, and the FM1388
// default mode tables. The tuning data proper comes with the unit's audio tuning; the build
// generates neutral tables of the unit's sizes (GenerateAudioTables.cmake).
#pragma once

#include "devices/audio/AspAK7738.h"

constexpr DWORD AK7738_CONTROL_REGISTER_COUNT = 141;
constexpr DWORD AK7738_RAM_IMAGE_COUNT = 7;

struct Ak7738RamImage {
    const BYTE* image; // command byte, big-endian address, data
    DWORD length;      // 3 + data bytes
};

extern const Ak7738RegParam g_ak7738ControlRegisters[AK7738_CONTROL_REGISTER_COUNT];
// In download order: 0xB8, 0xB4, 0xB9, 0xB5, 0xB3, 0xBA, 0xB6.
extern const Ak7738RamImage g_ak7738RamImages[AK7738_RAM_IMAGE_COUNT];

// FM1388 default register tables by table index (0..13); a (register, value) pair per two words.
struct Fm1388Table {
    const DWORD* words;
    DWORD lengthWords;
};
extern const Fm1388Table g_fm1388DefaultTables[14];
