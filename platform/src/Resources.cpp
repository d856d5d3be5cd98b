/*
 * Finds string and binary resources in sorted tables linked into the program and hands out
 * pointers straight into them. A lookup first takes a snapshot of the built-in table and of the
 * tables registered at run time, then searches them in that order, so the first match wins. A
 * binary resource goes through find, load and lock: the first gives a handle that is the record's
 * address, the second checks that address and gives the data pointer, the third passes it on.
 * Failures are reported through the last error.
 */
#include "platform/Resources.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Text.h"
#include "platform/detail/ResourceTable.h"

namespace plat {
namespace detail {
bool IsLoadedLibrary(HMODULE module);
} // namespace detail

namespace {

struct Tables {
    std::mutex lock;
    std::vector<const detail::ResourceTable*> extra;
};
Tables& Extra() {
    // The object is never deleted, so tables can still be registered or looked up while other
    // statics are being destroyed at exit.
    static Tables* t = new Tables;
    return *t;
}

// Returns a copy of the list, so searches run without the lock. The pointers are copied, not the
// tables, so a table must stay alive as long as a lookup may be using it.
std::vector<const detail::ResourceTable*> AllTables() {
    std::vector<const detail::ResourceTable*> all;
    // The first test is on the function itself, the second on the table it returns, so either may
    // be absent.
    if (MirevoBuiltinResources) {
        if (const detail::ResourceTable* t = MirevoBuiltinResources()) all.push_back(t);
    }
    Tables& x = Extra();
    std::lock_guard<std::mutex> g(x.lock);
    all.insert(all.end(), x.extra.begin(), x.extra.end());
    return all;
}

// Resources live in the program; a library loaded with LoadLibrary has none of its own here.
bool IsProgramModule(HINSTANCE h) {
    return !h || !detail::IsLoadedLibrary(reinterpret_cast<HMODULE>(h));
}

// Binary search: each table's strings must be sorted by ascending id. With ids 5, 9 and 12,
// looking for 10 stops at 12, which is not equal, so the search moves on to the next table.
const detail::StringResource* FindString(UINT id, const char16_t** text) {
    for (const detail::ResourceTable* t : AllTables()) {
        const detail::StringResource* begin = t->strings;
        const detail::StringResource* end = t->strings + t->stringCount;
        auto it = std::lower_bound(begin, end, id,
                                   [](const detail::StringResource& s, UINT v) { return s.id < v; });
        if (it != end && it->id == id) {
            *text = t->text + it->offset;
            return it;
        }
    }
    return nullptr;
}

// Only name is folded to upper case, so upper must already be in capitals or it cannot match.
// Folding covers a to z alone: 'w' is 119, less 32 gives 87, 'W'.
bool UpperEquals(const char* upper, LPCWSTR name) {
    size_t i = 0;
    for (; upper[i] && name[i]; ++i) {
        WCHAR c = name[i];
        if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
        if (c != static_cast<unsigned char>(upper[i])) return false;
    }
    // Both strings must end together, so "WAVE" does not match "WAV".
    return !upper[i] && !name[i];
}

// "#123" names the number 123.
bool ParseNumberName(LPCWSTR s, uint32_t* v) {
    if (!s || s[0] != u'#' || !s[1]) return false;
    uint32_t n = 0;
    for (size_t i = 1; s[i]; ++i) {
        // At most six digits pass, so n stays at or below 999999 and cannot overflow. "#123"
        // builds 1, 12, 123.
        if (s[i] < u'0' || s[i] > u'9' || i > 6) return false;
        n = n * 10 + static_cast<uint32_t>(s[i] - u'0');
    }
    *v = n;
    // The value is stored even when it is too large for 16 bits ("#70000"), so callers must test
    // the result before using it.
    return n <= 0xFFFF;
}

// A handle is good only while it points into the records of a table that is still listed. After a
// table is unregistered, its old handles are refused here instead of being read.
const detail::BinaryResource* CheckResource(HRSRC h) {
    auto* p = reinterpret_cast<const detail::BinaryResource*>(h);
    for (const detail::ResourceTable* t : AllTables())
        if (p >= t->binaries && p < t->binaries + t->binaryCount) return p;
    return nullptr;
}

} // namespace

namespace detail {

void RegisterResourceTable(const ResourceTable* table) {
    Tables& x = Extra();
    std::lock_guard<std::mutex> g(x.lock);
    // Null and repeated registrations are ignored, so one unregister call is enough to remove a
    // table.
    if (table && std::find(x.extra.begin(), x.extra.end(), table) == x.extra.end()) x.extra.push_back(table);
}

void UnregisterResourceTable(const ResourceTable* table) {
    Tables& x = Extra();
    std::lock_guard<std::mutex> g(x.lock);
    x.extra.erase(std::remove(x.extra.begin(), x.extra.end(), table), x.extra.end());
}

} // namespace detail

// The text is not copied and its end is given by length, so the result is good only as long as the
// table that holds it.
const WCHAR* LoadStringPointer(HINSTANCE hInstance, UINT id, int* length) {
    if (length) *length = 0;
    const char16_t* text = nullptr;
    const detail::StringResource* s = IsProgramModule(hInstance) ? FindString(id, &text) : nullptr;
    if (!s) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (length) *length = static_cast<int>(s->length);
    return text;
}

} // namespace plat

int LoadString(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    int len = 0;
    const WCHAR* text = plat::LoadStringPointer(hInstance, uID, &len);
    // With a size of zero the buffer is not text: it is taken as a pointer variable that receives
    // the address of the string in the table, or null if there is none. It must have room for a
    // whole pointer.
    if (cchBufferMax == 0) {
        if (lpBuffer) *reinterpret_cast<const WCHAR**>(lpBuffer) = text;
        return text ? len : 0;
    }
    if (!lpBuffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // LoadStringPointer has already set the error; the buffer still becomes an empty string.
    if (!text) {
        lpBuffer[0] = 0;
        return 0;
    }
    // One unit is kept for the terminator: a string of 10 with a buffer of 8 copies 7, ends at
    // index 7 and returns 7.
    int n = std::min(len, cchBufferMax - 1);
    memcpy(lpBuffer, text, static_cast<size_t>(n) * sizeof(WCHAR));
    lpBuffer[n] = 0;
    return n;
}

HRSRC FindResource(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    uint32_t id = 0;
    // A name of 16 bits or less is the number itself carried in a pointer, so it must not be read
    // as a string.
    if (IS_INTRESOURCE(lpName))
        id = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(lpName));
    else if (!plat::ParseNumberName(lpName, &id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (!lpType || !plat::IsProgramModule(reinterpret_cast<HINSTANCE>(hModule))) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    uint32_t typeId = 0;
    const bool byNumber = IS_INTRESOURCE(lpType) || plat::ParseNumberName(lpType, &typeId);
    // For a numeric type the parse above was skipped and typeId is still 0, so it is filled in
    // here.
    if (IS_INTRESOURCE(lpType)) typeId = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(lpType));
    bool typeSeen = false;
    for (const plat::detail::ResourceTable* t : plat::AllTables()) {
        for (size_t i = 0; i < t->binaryCount; ++i) {
            const plat::detail::BinaryResource& r = t->binaries[i];
            // A numeric type matches only records without a type name, a textual one only records
            // that have one; the two kinds never meet.
            bool typeMatch = byNumber ? (!r.typeName && r.typeId == typeId)
                                      : (r.typeName && plat::UpperEquals(r.typeName, lpType));
            if (!typeMatch) continue;
            // Remembered so that the error tells a missing id within a known type from an unknown
            // type.
            typeSeen = true;
            if (r.id == id) return reinterpret_cast<HRSRC>(const_cast<plat::detail::BinaryResource*>(&r));
        }
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
    const plat::detail::BinaryResource* r = plat::CheckResource(hResInfo);
    if (!r) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The memory handle is the data pointer itself, which is why LockResource only casts.
    return reinterpret_cast<HGLOBAL>(const_cast<unsigned char*>(r->data));
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
    const plat::detail::BinaryResource* r = plat::CheckResource(hResInfo);
    if (!r) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(r->size);
}

LPVOID LockResource(HGLOBAL hResData) {
    return reinterpret_cast<LPVOID>(hResData);
}

// LoadResource allocates nothing, so there is nothing to release; for this call FALSE is the value
// that means success.
BOOL FreeResource(HGLOBAL) {
    return FALSE;
}
