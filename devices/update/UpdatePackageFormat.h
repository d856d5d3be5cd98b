// update.bin, the unit's software package: "INS", a file count, then entries of
// {name length, UTF-16LE name, data length, data, checksum}, all little-endian. The checksum is the
// sum of the CRC-32 of each of the four fields before it. The installer, the update-package tool and
// the tests share this one description.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#define UPDATE_PACKAGE_HEADER_SIZE 12
#define UPDATE_PACKAGE_MAX_NAME_BYTES 510

inline uint32_t UpdateCrc32(const void* data, size_t n) {
    return uint32_t(crc32_z(0, static_cast<const Bytef*>(data), n));
}

inline void UpdatePutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline uint32_t UpdateGetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// C1 + C2 + C3 + C4 modulo 2^32 over the fields as stored.
inline uint32_t UpdateEntryChecksum(const uint8_t nameLen[4], const uint8_t* name, uint32_t nameBytes,
                                    const uint8_t dataLen[4], const uint8_t* data, uint32_t dataBytes) {
    return UpdateCrc32(nameLen, 4) + UpdateCrc32(name, nameBytes) + UpdateCrc32(dataLen, 4) +
           UpdateCrc32(data, dataBytes);
}

struct UpdatePackageEntry {
    std::u16string name;
    std::vector<uint8_t> data;
};

// The name's UTF-16LE bytes.
inline std::vector<uint8_t> UpdateNameBytes(const std::u16string& name) {
    std::vector<uint8_t> b;
    for (char16_t c : name) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

// One entry's bytes with its correct checksum.
inline std::vector<uint8_t> BuildUpdateEntry(const UpdatePackageEntry& e) {
    const std::vector<uint8_t> name = UpdateNameBytes(e.name);
    uint8_t nl[4], dl[4], sum[4];
    UpdatePutLE32(nl, uint32_t(name.size()));
    UpdatePutLE32(dl, uint32_t(e.data.size()));
    UpdatePutLE32(sum, UpdateEntryChecksum(nl, name.data(), uint32_t(name.size()), dl, e.data.data(),
                                           uint32_t(e.data.size())));
    std::vector<uint8_t> out(nl, nl + 4);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), dl, dl + 4);
    out.insert(out.end(), e.data.begin(), e.data.end());
    out.insert(out.end(), sum, sum + 4);
    return out;
}

// A whole package; fileCount < 0 writes the number of entries.
inline std::vector<uint8_t> BuildUpdatePackage(const std::vector<UpdatePackageEntry>& entries,
                                               int fileCount = -1) {
    std::vector<uint8_t> out(UPDATE_PACKAGE_HEADER_SIZE, 0);
    out[0] = 'I', out[1] = 'N', out[2] = 'S';
    UpdatePutLE32(out.data() + 4, uint32_t(fileCount < 0 ? int(entries.size()) : fileCount));
    for (const UpdatePackageEntry& e : entries) {
        std::vector<uint8_t> b = BuildUpdateEntry(e);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}
