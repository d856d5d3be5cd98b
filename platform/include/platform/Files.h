// Files of the unit: paths such as "\ResidentFlash\MirevoUI\..." and "\USB Disk\..." live in the
// unit directory's volume folders. Every component is matched without regard to case (FAT), "/"
// is accepted as a separator, and no path reaches outside its volume: "..", links that point out
// and host paths are refused with ERROR_ACCESS_DENIED. The root "\" holds the present volumes.
// CreateFile of a device name ("OPD1:", "COM3:") opens that stream driver (platform/Driver.h).
#pragma once

#include <cstdio>
#include <string>

#include "platform/Types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// Further error codes of the file calls.
#define ERROR_WRITE_PROTECT 19L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_DISK_FULL 112L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIRECTORY 267L

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
using WIN32_FIND_DATAW = WIN32_FIND_DATA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATA*;

HANDLE CreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                  LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                  DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Generic over file objects: files, stream drivers, serial ports. Overlapped I/O is not supported
// (lpOverlapped must be null).
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LPLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL SetEndOfFile(HANDLE hFile);
BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime);

// Wildcards * and ? in the last component ("*.*" matches every name). "\" or "\*" lists the root:
// the present volumes (and the system folder "Windows"). "." and ".." are never returned.
HANDLE FindFirstFile(LPCWSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData);
BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

BOOL CreateDirectory(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectory(LPCWSTR lpPathName);
BOOL DeleteFile(LPCWSTR lpFileName);
BOOL CopyFile(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFile(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
DWORD GetFileAttributes(LPCWSTR lpFileName);
// READONLY is the host's write permission; HIDDEN, SYSTEM and ARCHIVE are kept in an extended
// attribute where the host file system has them.
BOOL SetFileAttributes(LPCWSTR lpFileName, DWORD dwFileAttributes);

// The wide-named forms the program also uses.
inline HANDLE CreateFileW(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t) {
    return CreateFile(n, a, s, sa, c, f, t);
}
inline HANDLE FindFirstFileW(LPCWSTR n, LPWIN32_FIND_DATA d) {
    return FindFirstFile(n, d);
}
inline BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATA d) {
    return FindNextFile(h, d);
}
inline BOOL DeleteFileW(LPCWSTR n) {
    return DeleteFile(n);
}
inline DWORD GetFileAttributesW(LPCWSTR n) {
    return GetFileAttributes(n);
}

// stdio on a unit path: mode as fopen's ("rb", "wb", "a+", ...). Null with the last error set
// when the path is refused or cannot be opened.
FILE* plat_wfopen(const WCHAR* path, const WCHAR* mode);

namespace plat {
// The host path (UTF-8) of a unit path. The final component need not exist (it keeps the given
// case); every folder above it must. False with the last error set when the path is refused,
// its volume is absent or a folder is missing.
bool MapUnitPath(const WCHAR* unitPath, std::string* hostPath);
} // namespace plat

namespace plat {
// Replaces a unit file with the given bytes through a temporary file beside it, fsync and rename,
// so a power cut leaves the old or the new file, never a damaged one. The folder must exist.
// FALSE with the last error set when the path is refused or the write fails (the old file stays).
BOOL WriteUnitFileAtomically(const WCHAR* unitPath, const void* data, size_t size);
} // namespace plat
