// The skin file (.skn): a 72-byte header {reserved, 32-unit UTF-16LE name, record count} and then
// records {id, bytes per pixel, width, height, pixels} back to back, all integers 32-bit
// little-endian. Shared by the skin manager and tools/skinpack; no GL here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skinfile {

constexpr size_t kHeaderSize = 72;
constexpr size_t kNameOffset = 4;
constexpr size_t kNameUnits = 32;
constexpr size_t kCountOffset = 68;
constexpr size_t kRecordHeaderSize = 16;

inline uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct Record {
    int32_t id;
    int32_t bytesPerPixel;
    int32_t width;
    int32_t height;
    size_t pixelOffset; // from the start of the file
    uint64_t pixelBytes;
};

enum class Next {
    Ok,        // a record within the file
    End,       // no room for another record header
    Truncated, // the header claims more pixel bytes than the file holds
};

// Reads the record header at offset and checks its pixel block against the file size. Widths,
// heights and depths are reported as read; ValidShape tells whether such a record can be used.
inline Next ReadRecord(const uint8_t* file, size_t fileSize, size_t offset, Record& out)
{
    if (offset > fileSize || fileSize - offset < kRecordHeaderSize) return Next::End;
    const uint8_t* p = file + offset;
    out.id = static_cast<int32_t>(Le32(p));
    out.bytesPerPixel = static_cast<int32_t>(Le32(p + 4));
    out.width = static_cast<int32_t>(Le32(p + 8));
    out.height = static_cast<int32_t>(Le32(p + 12));
    out.pixelOffset = offset + kRecordHeaderSize;
    // Negative fields are taken as their unsigned value so a damaged record can never step backwards.
    out.pixelBytes = static_cast<uint64_t>(static_cast<uint32_t>(out.width)) * static_cast<uint32_t>(out.height) *
                     static_cast<uint32_t>(out.bytesPerPixel);
    if (out.pixelBytes > fileSize - out.pixelOffset) return Next::Truncated;
    return Next::Ok;
}

inline bool ValidShape(const Record& r)
{
    return r.width > 0 && r.height > 0 && (r.bytesPerPixel == 2 || r.bytesPerPixel == 3 || r.bytesPerPixel == 4);
}

// Record count of a header (0 or less: no records).
inline int32_t RecordCount(const uint8_t* header) { return static_cast<int32_t>(Le32(header + kCountOffset)); }

// Name field: stops at the first zero unit or after 32 units; out holds kNameUnits + 1 units.
inline size_t ReadName(const uint8_t* header, char16_t* out)
{
    size_t n = 0;
    for (; n < kNameUnits; ++n) {
        const char16_t u = static_cast<char16_t>(header[kNameOffset + 2 * n] | (header[kNameOffset + 2 * n + 1] << 8));
        if (u == 0) break;
        out[n] = u;
    }
    out[n] = 0;
    return n;
}

} // namespace skinfile
