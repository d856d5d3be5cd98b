// UTF-16 text helpers (the unit's wide strings) and the conversion to UTF-8 at the Linux edge.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

// The C library's wide functions work on wchar_t, which is 32-bit here; these work on char16_t.
size_t wcslen16(const WCHAR* s);
// Length bounded by max units (a text without terminator is cut there).
size_t wcsnlen16(const WCHAR* s, size_t max);
// Copies at most cchDest-1 units and always terminates (when cchDest > 0). Returns dest.
WCHAR* wcscpy_s16(WCHAR* dest, size_t cchDest, const WCHAR* src);
WCHAR* wcsncpy16(WCHAR* dest, const WCHAR* src, size_t count); // C semantics (pads, may not terminate)
WCHAR* wcscat_s16(WCHAR* dest, size_t cchDest, const WCHAR* src);
int wcscmp16(const WCHAR* a, const WCHAR* b);
int wcsncmp16(const WCHAR* a, const WCHAR* b, size_t n);
// ASCII-range case folding, as the unit's FAT names and registry names compare.
int wcsicmp16(const WCHAR* a, const WCHAR* b);
int wcsnicmp16(const WCHAR* a, const WCHAR* b, size_t n);
const WCHAR* wcschr16(const WCHAR* s, WCHAR c);
const WCHAR* wcsrchr16(const WCHAR* s, WCHAR c);
const WCHAR* wcsstr16(const WCHAR* hay, const WCHAR* needle);
WCHAR towupper16(WCHAR c);
WCHAR towlower16(WCHAR c);
long wcstol16(const WCHAR* s, WCHAR** end, int base);
int wtoi16(const WCHAR* s);
double wtof16(const WCHAR* s);

namespace plat {
// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view s);
std::string ToUtf8(const WCHAR* s); // null gives ""
// UTF-8 -> UTF-16, bounded by the input; invalid or truncated sequences become U+FFFD;
// code points above U+FFFF become surrogate pairs.
std::u16string FromUtf8(std::string_view s);
// Latin-1 / ASCII bytes widened one to one (the "%S" 8-bit text of the logs).
std::u16string FromAscii(std::string_view s);
} // namespace plat
