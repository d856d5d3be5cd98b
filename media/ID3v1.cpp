#include "media/ID3v1.h"

#include <cstring>

#include "gl/CodePage.h"
#include "platform/Files.h"

int GetID3v1Tag(const WCHAR* path, BYTE* buffer) {
    if (!path || !buffer) return 0;
    std::memset(buffer, 0, kID3v1Size);
    FILE* f = plat_wfopen(path, u"rb");
    if (!f) return 0;
    BYTE block[128];
    const bool read =
        std::fseek(f, -128, SEEK_END) == 0 && std::fread(block, 1, sizeof(block), f) == sizeof(block);
    std::fclose(f);
    if (!read || block[0] != 'T' || block[1] != 'A' || block[2] != 'G') return 0;
    std::memcpy(buffer, block + 3, kID3v1Size);
    return 1;
}

void ID3v1FieldToWide(const BYTE* tag, ID3v1Field field, BOOL russian, WCHAR* out) {
    if (!out) return;
    out[0] = 0;
    if (!tag) return;
    // A field of 30 characters has no terminator: convert from a terminated copy so that the
    // conversion sees all 30 bytes and nothing of the next field.
    char text[31];
    std::memcpy(text, tag + field, 30);
    text[30] = 0;
    int len = static_cast<int>(std::strlen(text));
    while (len > 0 && text[len - 1] == ' ')
        text[--len] = 0;
    AnsiToWide(text, 31, out, 31, russian ? 1 : 0);
}
