// Windows CE base types as the program uses them. Text is UTF-16 (char16_t) as on the unit.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using BOOL = int32_t;
using LONG = int32_t;
using INT = int32_t;
using SHORT = int16_t;
using CHAR = char;
using WCHAR = char16_t;
using TCHAR = char16_t;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using INT_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using HRESULT = int32_t;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPTSTR = WCHAR*;
using LPCTSTR = const WCHAR*;

// Handles are opaque pointers; every kind is a distinct incomplete type so they do not mix by accident.
#define MIREVO_DECLARE_HANDLE(name)                                                                          \
    struct name##__;                                                                                         \
    using name = name##__*
using HANDLE = void*;
// Each use declares an incomplete struct and a pointer to it, so passing an HDC where an HWND is
// expected does not compile. Any of these still converts to HANDLE (void*) implicitly, but coming
// back needs a cast.
MIREVO_DECLARE_HANDLE(HWND);
MIREVO_DECLARE_HANDLE(HINSTANCE);
MIREVO_DECLARE_HANDLE(HKEY);
MIREVO_DECLARE_HANDLE(HDC);
MIREVO_DECLARE_HANDLE(HFONT);
MIREVO_DECLARE_HANDLE(HBITMAP);
MIREVO_DECLARE_HANDLE(HBRUSH);
MIREVO_DECLARE_HANDLE(HICON);
MIREVO_DECLARE_HANDLE(HCURSOR);
MIREVO_DECLARE_HANDLE(HMENU);
MIREVO_DECLARE_HANDLE(HRSRC);
MIREVO_DECLARE_HANDLE(HGLOBAL);
MIREVO_DECLARE_HANDLE(HLOCAL);
// A distinct type like the rest, so an HFONT, HBRUSH or HPEN needs a cast to become an HGDIOBJ.
MIREVO_DECLARE_HANDLE(HGDIOBJ);
MIREVO_DECLARE_HANDLE(HRGN);
MIREVO_DECLARE_HANDLE(HPEN);
using HMODULE = HINSTANCE;

// All bits set at pointer width, so it is not null: a plain null check does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)))

#ifndef TRUE
// BOOL is a 32-bit integer and any nonzero value counts as true, so test against FALSE rather than
// for equality with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
// The largest DWORD; adding it to a tick count wraps, so test for it before computing a deadline.
#define INFINITE 0xFFFFFFFFu

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 even of a 64-bit WPARAM: 0x12345678 gives 0x1234.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Each half is cut to 16 bits first, so a negative low half cannot spill into the high one.
// MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// The step through DWORD stops sign extension to 64 bits: MAKEWPARAM(0, 0x8000) stays 0x80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// Zero-extended too, so a packed coordinate of -1 reads back as 0xFFFF until its word is cast to
// SHORT.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. Components wrap at 256.
#define RGB(r, g, b) (static_cast<COLORREF>(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(static_cast<WORD>(rgb) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define S_OK 0
#define S_FALSE 1
// The cast makes the value negative, which is what FAILED tests.
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
// Only the sign counts, so S_FALSE (1) succeeds as well; comparing with S_OK would reject it.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Error codes (GetLastError).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define WAIT_TIMEOUT 258L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_PENDING 997L
#define ERROR_NOT_FOUND 1168L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
// Not the same number as WAIT_TIMEOUT (258), so the two cannot stand in for each other.
#define ERROR_TIMEOUT 1460L
#define ERROR_DEVICE_NOT_CONNECTED 1167L

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
// TIME_ZONE_INFORMATION embeds two of these and asserts its own size, so a change here breaks that
// layout as well.
static_assert(sizeof(SYSTEMTIME) == 16);
using LPSYSTEMTIME = SYSTEMTIME*;

// One 64-bit count of 100 ns steps in two halves. Join them by shifting the high half; the struct
// is only 4-byte aligned, so do not cast its pointer to ULONGLONG*.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
// right and bottom lie just outside the area, so the width is right - left with no added 1.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Only declared here: pointers to it can be passed on, but its fields and size need the full
// definition.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
