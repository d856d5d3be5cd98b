// Resources compiled into the program from resources/: string tables (text id + 1000 x language
// index) and binary resources by type name or number ("TXT" 200, "TIFF" 136, the icon 3, ...).
#pragma once

#include "platform/Types.h"

#define MAKEINTRESOURCE(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

// Copies the text into the buffer (at most cchBufferMax - 1 units, always terminated) and returns
// its length. With cchBufferMax 0 the buffer argument receives a pointer to the read-only,
// 0-terminated text instead (pass the address of a const WCHAR*), as the unit's LoadString does.
// A missing id gives 0 (and a null pointer / an empty buffer), last error
// ERROR_RESOURCE_NAME_NOT_FOUND. hInstance: null or the program's module.
int LoadString(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
inline int LoadStringW(HINSTANCE h, UINT id, LPWSTR b, int n) {
    return LoadString(h, id, b, n);
}

// Type: a name ("TXT", compared without regard to case; "#200" is the number 200) or a number
// (MAKEINTRESOURCE). Name: a number. Null when missing (ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND).
HRSRC FindResource(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
inline HRSRC FindResourceW(HMODULE h, LPCWSTR n, LPCWSTR t) {
    return FindResource(h, n, t);
}
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// The resource's bytes, read-only, valid for the life of the program.
LPVOID LockResource(HGLOBAL hResData);
BOOL FreeResource(HGLOBAL hResData);

namespace plat {
// The text of a string resource, or null when the id does not exist; *length (optional) gets its
// length. The same as LoadString with a zero buffer size.
const WCHAR* LoadStringPointer(HINSTANCE hInstance, UINT id, int* length = nullptr);
} // namespace plat
