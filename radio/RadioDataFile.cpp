/*
 * Builds the paths of the radio's data files, moves their bytes to and from disk, and turns those
 * bytes into records. The parsers work on bytes already read, copy each record out with memcpy so
 * the buffer needs no alignment, and repair fields that later code relies on.
 */
#include "radio/RadioDataFile.h"

#include <cstring>

#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Text.h"

namespace {
const WCHAR kRadioDir[] = u"\\ResidentFlash\\Radio";
} // namespace

// Keeps at most RADIO_NAME_CHARS - 1 characters and zeroes the rest of the field, so no old text
// remains in it; a null name clears it.
void SetStationName(RadioStationRecord* rec, LPCWSTR name) {
    size_t i = 0;
    if (name)
        for (; i + 1 < RADIO_NAME_CHARS && name[i]; ++i)
            rec->szName[i] = name[i];
    for (; i < RADIO_NAME_CHARS; ++i)
        rec->szName[i] = 0;
}

// A name read from disk may fill the field without a terminator.
void TerminateStationName(RadioStationRecord* rec) {
    rec->szName[RADIO_NAME_CHARS - 1] = 0;
}

void RadioDataPath(LPCWSTR name, WCHAR* out, size_t outChars) {
    swprintf_s16(out, outChars, u"%s\\%s", kRadioDir, name);
}

void RadioPresetPath(int region, WCHAR* out, size_t outChars) {
    WCHAR name[32];
    swprintf_s16(name, 32, u"RadioPreset_%d.dat", region);
    RadioDataPath(name, out, outChars);
}

BOOL ReadRadioDataFile(LPCWSTR path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD size = GetFileSize(h, nullptr);
    BOOL ok = size != INVALID_FILE_SIZE;
    if (ok) {
        bytes->resize(size);
        DWORD got = 0;
        // An empty file is a success with no bytes; a short read is a failure.
        ok = size == 0 || (ReadFile(h, bytes->data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(h);
    if (!ok) bytes->clear();
    return ok;
}

BOOL WriteRadioDataFile(LPCWSTR path, const void* data, size_t size) {
    CreateDirectory(kRadioDir, nullptr); // an existing folder is fine
    return plat::WriteUnitFileAtomically(path, data, size);
}

// Bytes after the last whole record are ignored: 200 bytes hold two records of 84, and 32 are left
// over.
std::vector<RadioStationRecord> ParseStationRecords(const uint8_t* data, size_t size, int* whole) {
    std::vector<RadioStationRecord> out;
    const size_t n = size / sizeof(RadioStationRecord);
    for (size_t i = 0; i < n; ++i) {
        RadioStationRecord r;
        std::memcpy(&r, data + i * sizeof r, sizeof r);
        if (r.dwSize != RADIO_STATION_RECORD_SIZE) continue;
        TerminateStationName(&r);
        out.push_back(r);
    }
    if (whole) *whole = int(n);
    return out;
}

std::vector<RdsDatabaseRecord> ParseRdsRecords(const uint8_t* data, size_t size) {
    std::vector<RdsDatabaseRecord> out(size / sizeof(RdsDatabaseRecord));
    for (size_t i = 0; i < out.size(); ++i) {
        std::memcpy(&out[i], data + i * sizeof(RdsDatabaseRecord), sizeof(RdsDatabaseRecord));
        // The count comes from the file; without the limit, a loop over it could run past the
        // record's AF slots.
        if (out[i].bAFCount > RDS_AF_SLOTS) out[i].bAFCount = RDS_AF_SLOTS;
    }
    return out;
}
