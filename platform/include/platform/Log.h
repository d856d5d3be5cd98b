// Debug output: the program's own lines, written as UTF-8 to stderr and to the unit's log file,
// with a hook that tests read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

void OutputDebugString(LPCWSTR lpOutputString);
void OutputDebugStringA(LPCSTR lpOutputString);
// Format and output in one call (the usual RETAILMSG/DEBUGMSG pattern).
void DebugPrintf(const WCHAR* fmt, ...);
void DebugPrintfA(const char* fmt, ...);
#define RETAILMSG(cond, printf_exp) ((cond) ? (DebugPrintf printf_exp), 1 : 0)
#define DEBUGMSG(cond, printf_exp) ((void)0)

namespace plat {
// Where log lines go besides stderr: a file path (UTF-8), empty to stop writing a file.
void SetLogFile(const std::string& path);
void SetLogToStderr(bool on);
// Tests: every line as UTF-8, exactly as output (the line's own "\r\n" included).
using LogHook = std::function<void(const std::string& line)>;
void SetLogHook(LogHook hook);
// Tests: capture every line from now on until the object dies.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& fragment) const;
    void Clear();

    struct Impl; // the logger keeps a list of these

private:
    Impl* m_impl;
};
} // namespace plat
