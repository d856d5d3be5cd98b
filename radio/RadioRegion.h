// The band limits of the MCU's radio regions, as the tuner uses them and the radio pages show
// them. Regions 14..16 have no row: the pages keep the limits in force.
#pragma once

#include "platform/Types.h"

struct RadioRegionBand {
    DWORD dwFMMin, dwFMMax; // Hz
    DWORD dwFMStep;         // x 10 kHz
    DWORD dwAMMin, dwAMMax; // Hz
    DWORD dwAMStep;         // kHz
};

inline constexpr RadioRegionBand kRadioRegionBands[14] = {
    {87500000, 108000000, 5, 522000, 1620000, 9},   // 0 Europe
    {87500000, 107900000, 10, 530000, 1710000, 10}, // 1 America
    {65000000, 74000000, 1, 522000, 1629000, 9},    // 2 Eastern Europe
    {76000000, 90000000, 10, 522000, 1629000, 9},   // 3 Japan
    {87500000, 108000000, 5, 522000, 1620000, 9},   // 4 Europe & Eastern Europe
    {87500000, 108000000, 10, 531000, 1629000, 9},  // 5 Korea
    {87500000, 108000000, 10, 531000, 1629000, 9},  // 6 Taiwan
    {87500000, 107900000, 20, 530000, 1710000, 10}, // 7 America 2
    {87500000, 108000000, 10, 520000, 1600000, 5},  // 8 South America
    {87500000, 108000000, 10, 531000, 1602000, 9},  // 9 S. Arabia, Australia
    {87500000, 108000000, 10, 520000, 1620000, 5},  // 10 Latin America
    {87500000, 108000000, 10, 531000, 1602000, 9},  // 11 Middle East
    {87500000, 108000000, 10, 522000, 1710000, 9},  // 12 Australia
    {87500000, 108000000, 10, 520000, 1620000, 10}, // 13 Brazil
};

// The row of a region, or null for regions without one.
inline const RadioRegionBand* RadioRegionBandOf(int region) {
    return region >= 0 && region < 14 ? &kRadioRegionBands[region] : nullptr;
}
