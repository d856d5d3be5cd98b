// The steering-wheel key data: what the MCU learned of the wheel's keys, kept by the unit in
// "\ResidentFlash\STW\STWData.dat" (the 38 bytes below, no header, no checksum) and given back to the
// MCU whenever it reports that its key study or software is new.
//
//   offset 0       Resistance  last MCU_KEY_STUDY_RESISTANCE value
//   offset 1       Status      1 when the key values count as learned
//   offset 2 + 3i  Key_num     key index 32 + i (i = 0..11: volume down, volume up, mute, previous,
//                              next, seek, call, hang up, voice, navigation, mode, power)
//   offset 3 + 3i  Key_value   learned value, 255 = none
//   offset 4 + 3i  Key_line    line the key sits on (3 until learned)
#pragma once

#include "platform/Types.h"

#pragma pack(push, 1)
struct SteerWheelKey {
    BYTE Key_num;
    BYTE Key_value;
    BYTE Key_line;
};

struct SteerWheelData {
    static constexpr int kKeys = 12;
    static constexpr BYTE kFirstKey = 32; // volume down
    static constexpr BYTE kHomeKey = 44;  // has no entry
    static constexpr BYTE kNoValue = 255;
    static constexpr BYTE kDefaultLine = 3;

    BYTE Resistance;
    BYTE Status;
    SteerWheelKey keys[kKeys];

    void SetDefaults() {
        Resistance = 0;
        Status = 0;
        for (int i = 0; i < kKeys; ++i)
            keys[i] = SteerWheelKey{static_cast<BYTE>(kFirstKey + i), kNoValue, kDefaultLine};
    }
    // The entry of a key index, null for one the record does not hold (44 and all outside 32..43).
    SteerWheelKey* Find(int keyIndex) {
        return keyIndex >= kFirstKey && keyIndex < kFirstKey + kKeys ? &keys[keyIndex - kFirstKey] : nullptr;
    }
    // Every entry holds the key index of its place (what a file of this layout must show).
    bool IsWellFormed() const {
        for (int i = 0; i < kKeys; ++i)
            if (keys[i].Key_num != kFirstKey + i) return false;
        return true;
    }
};
#pragma pack(pop)
static_assert(sizeof(SteerWheelKey) == 3);
static_assert(sizeof(SteerWheelData) == 38, "the file's layout");

// Where the unit keeps it.
extern const WCHAR kSteerWheelFolder[];
extern const WCHAR kSteerWheelFile[];
