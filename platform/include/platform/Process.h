// Modules and processes. LoadLibrary opens a unit path: "\ResidentFlash\BT\aud2_sdk.dll" is the
// shared object installed beside it as aud2_sdk.so. CreateProcess starts a program at a unit path
// with posix_spawn and an argument vector split from the command line, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

using FARPROC = void (*)();

// A bare name ("coredll.dll") is looked for in "\Windows". Null with the last error
// (ERROR_MOD_NOT_FOUND, or the path's own error) when it cannot be loaded.
HMODULE LoadLibrary(LPCWSTR lpLibFileName);
inline HMODULE LoadLibraryW(LPCWSTR n) {
    return LoadLibrary(n);
}
BOOL FreeLibrary(HMODULE hLibModule);
// The unit's GetProcAddress takes a wide name; the 8-bit form is there too.
FARPROC GetProcAddress(HMODULE hModule, LPCWSTR lpProcName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
inline FARPROC GetProcAddressW(HMODULE h, LPCWSTR n) {
    return GetProcAddress(h, n);
}
// Null: the program itself. Otherwise the module loaded under that name (its file name or path).
HMODULE GetModuleHandle(LPCWSTR lpModuleName);
inline HMODULE GetModuleHandleW(LPCWSTR n) {
    return GetModuleHandle(n);
}
// The unit path of a module; the program is "\ResidentFlash\MirevoUI\MirevoUI.exe". Returns the
// length copied; a short buffer gets the truncated, terminated name and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
inline DWORD GetModuleFileNameW(HMODULE h, LPWSTR f, DWORD n) {
    return GetModuleFileName(h, f, n);
}

struct STARTUPINFO {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
using LPSTARTUPINFO = STARTUPINFO*;
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

#define CREATE_NEW_CONSOLE 0x00000010
#define DEBUG_PROCESS 0x00000001
#define INHERIT_CALLER_PRIORITY 0x00020000
#define ERROR_BAD_EXE_FORMAT 193L

// As on the unit: lpCommandLine holds the arguments only when lpApplicationName is given;
// without lpApplicationName its first token names the program. The arguments are split as the
// unit's C runtime splits them (blanks; "quoted text"; backslashes before a quote). The program
// is the mapped path as named, else the same name without ".exe". hProcess and hThread are both
// waitable handles of the process; close both. The child's environment gets MIREVO_UNIT.
BOOL CreateProcess(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                   LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                   LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFO lpStartupInfo,
                   LPPROCESS_INFORMATION lpProcessInformation);
// STILL_ACTIVE while it runs; then the exit status (a signal n gives 128 + n), or the code given
// to TerminateProcess.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD GetProcessId(HANDLE hProcess);

// ShellExecuteEx for programs: starts lpFile with lpParameters as CreateProcess does (documents
// and verbs are not opened).
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFO = SHELLEXECUTEINFO*;
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO lpExecInfo);

namespace plat {
// The arguments of a command line, split as CreateProcess splits them.
std::vector<std::u16string> SplitCommandLine(const WCHAR* commandLine);
// Gives the free pages of the heap back to the system (what start-up freed stays resident
// otherwise); returns true when some went.
bool ReturnFreeHeapMemory();
// The same every periodMs on a thread of its own, from now on (0 stops it; a new period replaces
// the old): blocks freed between pages leave holes inside the heap that stay resident otherwise.
void ReturnFreeHeapMemoryEvery(DWORD periodMs);
// How many times that thread gave memory back since the process started.
unsigned HeapReturnRounds();
} // namespace plat
