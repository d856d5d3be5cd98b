// Reading and writing the radio's record files: read whole with one read, written whole through
// a temporary file and rename, so a power cut never leaves half a file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Types.h"
#include "radio/RadioRecords.h"

// "\ResidentFlash\Radio\" + name.
void RadioDataPath(LPCWSTR name, WCHAR* out, size_t outChars);
// "\ResidentFlash\Radio\RadioPreset_<region>.dat".
void RadioPresetPath(int region, WCHAR* out, size_t outChars);

// Reads a whole file. FALSE when it is missing or cannot be read (nothing is kept then).
BOOL ReadRadioDataFile(LPCWSTR path, std::vector<uint8_t>* bytes);
// Writes a whole file, creating "\ResidentFlash\Radio\" first. FALSE when the write failed; the
// file on disk is then the old one.
BOOL WriteRadioDataFile(LPCWSTR path, const void* data, size_t size);

// The whole 84-byte station records of a file's bytes whose size field is 84, with their names
// terminated; *whole gets the number of whole records, used or not.
std::vector<RadioStationRecord> ParseStationRecords(const uint8_t* data, size_t size, int* whole = nullptr);
// The whole 116-byte database records of a file's bytes, AF counts clamped to the slots held.
std::vector<RdsDatabaseRecord> ParseRdsRecords(const uint8_t* data, size_t size);
