// The registry: HKLM and HKCU trees in memory, saved to the unit's registry file in the Windows
// registry export text format (temporary file, sync, rename) when a written key is flushed or closed.
#pragma once

#include <string>

#include "platform/Types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_OPTION_NON_VOLATILE 0
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L // the key behind an open handle was deleted
#endif
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                    LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);
LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData);
LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName);
LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey);
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

namespace plat {
// Binds the registry to a file (UTF-8 path) and loads it; a missing or damaged file loads as empty
// with one log line and is not overwritten until the next successful save.
void RegistryOpenFile(const std::string& path);
// A built-in part of the registry, as the unit's system image brings it: registry export text
// (the file's format) merged beneath the file now and at every later RegistryOpenFile. A key or
// value the file lacks comes from the part; the file's own values win, and a part's keys are saved
// with the rest once anything is saved. A part of the same name is replaced. False (and a log
// line) for text that does not parse; nothing is merged then.
bool RegisterRegistryPart(const std::string& name, const std::u16string& exportText);
void UnregisterRegistryPart(const std::string& name);
// Drops every key in memory and forgets the file (tests: a fresh process state). Parts stay
// registered; they come back at the next RegistryOpenFile.
void RegistryReset();
// Saves now (as a flush does). Returns false when the write failed (the old file stays).
bool RegistrySave();
// Tests: make the next n writes of values fail (ERROR_WRITE_FAULT), or the next save fail after
// the temporary file was written (the rename does not happen).
void RegistryFailNextWrites(int n);
void RegistryFailNextSaveBeforeRename();
} // namespace plat
