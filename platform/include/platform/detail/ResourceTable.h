// Inside the platform layer: the layout of a compiled resource table, as the resource compiler
// (tools/rescomp) writes it. Every array is sorted as stated so lookups can bisect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::detail {

struct StringResource {
    uint32_t id;     // text id + 1000 x language index
    uint32_t offset; // into ResourceTable::text; the text is followed by a 0 unit
    uint32_t length; // in UTF-16 units, without the 0
};

struct BinaryResource {
    const char* typeName; // upper-case type name ("TXT", "TIFF"), or null for a numbered type
    uint32_t typeId;      // the type's number when typeName is null (RT_BITMAP 2, RT_ICON 3, ...)
    uint32_t id;
    const unsigned char* data;
    size_t size;
};

struct ResourceTable {
    const StringResource* strings; // sorted by id
    size_t stringCount;
    const char16_t* text;
    const BinaryResource* binaries;
    size_t binaryCount;
};

// Tables other than the program's own (tests); searched after it, in registration order.
void RegisterResourceTable(const ResourceTable* table);
void UnregisterResourceTable(const ResourceTable* table);

} // namespace plat::detail

// Defined by the generated resources of the program (the `resources` target). Programs that do
// not link it have no built-in resources.
const plat::detail::ResourceTable* MirevoBuiltinResources() __attribute__((weak));
