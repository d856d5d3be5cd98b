// wsprintf-style formatting with Microsoft semantics.
// In a wide format: %s is a wide (char16_t*) text, %S an 8-bit (char*) text, %c a wide char, %C an 8-bit char.
// In an 8-bit format the reverse. %hs/%ls force 8-bit/wide. Supported: flags - + 0 space #, width,
// precision (also *), h l ll I64 length prefixes, conversions d i u x X o c C s S f F e E g G p %.
// A null text pointer prints "(null)". Output is always terminated and bounded by the buffer.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/Types.h"

// Unbounded as on the unit (the callers size their buffers); internally capped at 1024 units like wsprintf.
int wsprintf(WCHAR* out, const WCHAR* fmt, ...);
int wvsprintf(WCHAR* out, const WCHAR* fmt, va_list args);
// Bounded forms. Return the number of units written (without terminator), or -1 when truncated.
int swprintf_s16(WCHAR* out, size_t cchOut, const WCHAR* fmt, ...);
int vswprintf_s16(WCHAR* out, size_t cchOut, const WCHAR* fmt, va_list args);
int sprintf_ms(char* out, size_t cbOut, const char* fmt, ...); // 8-bit format, %s 8-bit, %S wide

namespace plat {
std::u16string FormatW(const WCHAR* fmt, ...);
std::u16string VFormatW(const WCHAR* fmt, va_list args);
std::string FormatA(const char* fmt, ...);
std::string VFormatA(const char* fmt, va_list args);
} // namespace plat
