// The radio's lasting records: station records (favourites, presets, quick favourites, RDS names)
// and RDS database records, stored byte for byte, little-endian, in "\ResidentFlash\Radio\".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Types.h"

#define RADIO_BAND_FM 0
#define RADIO_BAND_AM 1
#define RADIO_REGION_COUNT 16
#define RADIO_STATION_RECORD_SIZE 84
#define RADIO_NAME_CHARS 32
#define RDS_AF_SLOTS 25

struct RadioStationRecord {
    uint32_t dwSize; // always 84; records with another value are skipped when read
    uint32_t dwBand; // 0 FM, 1 AM
    uint32_t dwRegion;
    WCHAR szName[RADIO_NAME_CHARS];
    uint32_t dwFreq; // Hz, the key
    uint32_t dwPI;   // low 16 bits
};
static_assert(sizeof(RadioStationRecord) == 84);
static_assert(offsetof(RadioStationRecord, szName) == 12);
static_assert(offsetof(RadioStationRecord, dwFreq) == 76);
static_assert(offsetof(RadioStationRecord, dwPI) == 80);

struct RdsDatabaseRecord {
    uint32_t dwFreq;
    uint32_t dwPassCount;
    uint16_t wPI; // the key
    uint16_t wReserved;
    uint8_t bTP;
    uint8_t bTA;
    uint8_t bPTY;
    uint8_t bReserved[2];
    char szPS[8];  // not terminated
    char szRT[64]; // not terminated
    uint8_t bAFTotal;
    uint8_t bAFCount; // valid codes in byAF
    uint8_t byAF[RDS_AF_SLOTS];
};
static_assert(sizeof(RdsDatabaseRecord) == 116);
static_assert(offsetof(RdsDatabaseRecord, bTP) == 12);
static_assert(offsetof(RdsDatabaseRecord, szPS) == 17);
static_assert(offsetof(RdsDatabaseRecord, szRT) == 25);
static_assert(offsetof(RdsDatabaseRecord, bAFTotal) == 89);
static_assert(offsetof(RdsDatabaseRecord, byAF) == 91);

// Copies a name into a record's field, cut to fit with its terminator.
void SetStationName(RadioStationRecord* rec, LPCWSTR name);
// A record read from a file: the name ends within its field whatever the file held.
void TerminateStationName(RadioStationRecord* rec);
